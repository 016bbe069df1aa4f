// The hot spots of every device picture and what a click on each of them selects.
#include "umcConsts.h"
#include "umcHotSpots.h"
#include "umcPictureTable.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <tuple>
#include <vector>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// One expected hot-spot row; a nullptr Hint means its hint is not compared.
struct ExpectedSpot {
    const char *Name;
    int ID;
    const char *Hint;
    const char *ElementId;
};

// A picture class and its rows, in the order the data lists them.
struct ExpectedPicture {
    const char *Class;
    std::vector<ExpectedSpot> Spots;
};

// Shared because TfmBrisk and TfmBriskPlus must have the same rows.
const std::vector<ExpectedSpot> BriskSpots{
    {"button", 0, "Programmable Push Button", "hs-button"},
    {"usb", 0, "USB Cable for Power-On-Initialization", "hs-usb"},
    {"mic", 0, "Microphone", "hs-mic"},
};

// Covers every picture class; the empty lists are pictures with no hot spots. TfmCalder has three
// rows all named "button", told apart only by ID and element id.
const std::vector<ExpectedPicture> Expected{
    {"TfmAldor", {
        {"usb0", 0, "USB Poweron Initialization", "hs-usb0"},
        {"mic1", 0, "Microphone", "hs-mic1"},
        {"button0", 0, "Push Button", "hs-button0"},
        {"led0", 0, "Light normally used for power on status", "hs-led0"},
        {"led1", 0, "Light normally used for mute status", "hs-led1"},
    }},
    {"TfmAldorPro", {
        {"usb", 0, "USB port is used for initialization.  Actions assigned to this port are carried "
                   "out when Aldor Pro is first attached to a host computer, or when connected host "
                   "computer is first powered up.", "hs-usb"},
        {"mic1", 0, "Internal microphone at the end of the gooseneck.", "hs-mic1"},
        {"button13", 12, "Microphone Jack", "hs-button13"},
        {"button12", 11, "Speaker Jack", "hs-button12"},
        {"spk1", 0, "Left Built-In Speaker", "hs-spk1"},
        {"spk2", 1, "Right Built-In Speaker", "hs-spk2"},
        {"ps2", 0, nullptr, "hs-ps2"},   // the warning text: checked on its own below
        {"led1", 0, "Left RGB 7 color led light", "hs-led1"},
        {"led2", 1, "Middle RGB 7 color led light", "hs-led2"},
        {"led3", 2, "Right RGB 7 color led light", "hs-led3"},
        {"button1", 0, "Button 1, Top Left Button", "hs-button1"},
        {"button2", 1, "Button 2, Left Middle button", "hs-button2"},
        {"button3", 2, "Button 3, Left Lower button", "hs-button3"},
        {"button4", 3, "Button 4, Lower Middle button", "hs-button4"},
        {"button5", 4, "Button 5, Lower Right button", "hs-button5"},
        {"button6", 5, "Button 6, Right Middle button", "hs-button6"},
        {"button7", 6, "Button 7, Right Top button", "hs-button7"},
        {"trackball", 0, "Trackball mouse", "hs-trackball"},
    }},
    {"TfmBrisk", BriskSpots},
    {"TfmBriskPlus", BriskSpots},
    {"TfmCalder", {
        {"button", 0, "Button 1 - Top, First Programmable Button", "hs-button-0"},
        {"button", 1, "Button 2 - Middle Programmable Button", "hs-button-1"},
        {"button", 2, "Button 3 - Bottom, Programmable Button", "hs-button-2"},
        {"mic", 0, "Microphone", "hs-mic"},
        {"speaker", 0, "Speaker", "hs-speaker"},
        {"usb", 0, "USB connector - Use to program Actions performed on device intialization or "
                   "Power up ", "hs-usb"},
    }},
    {"TfmFennel", {
        {"mic", 0, "Microphone", "hs-mic"},
        {"init", 0, "USB connector for initialization", "hs-init"},
    }},
    {"TfmQuillon", {
        {"mic1", 1, "Microphone", "hs-mic1"},
        {"led1", 1, "Light on Quillon body ", "hs-led1"},
        {"button1", 1, "Top half of top button #1", "hs-button1"},
        {"button2", 2, "Bottom half of top button #2", "hs-button2"},
        {"button4", 4, "This button is Wacom Stylus button #4.  This button can not be programmed.",
         "hs-button4"},
        {"button5", 5, "This button is Wacom Stylus button #5.  This button can not be programmed.",
         "hs-button5"},
        {"init1", 1, "This hotpoint is used to trigger actions on initialization \n"
                     "(when power is turned on or microphone is plugged in.)", "hs-init1"},
        {"led2", 2, "Light (LED) on USB box.", "hs-led2"},
        {"button3", 3, "Quillon push button on USB box #3", "hs-button3"},
    }},
    {"TfmPedalo", {
        {"button4", 3, "Right Button", "hs-button4"},
        {"button2", 2, "Left Center Button", "hs-button2"},
        {"button3", 3, "Right Center Button", "hs-button3"},
        {"led1", 1, "RGB Light (7 Colors)", "hs-led1"},
        {"ps2Conn", 1, "PS2 Connector for Aldor", "hs-ps2Conn"},
        {"usbConn", 1, "USB Connector", "hs-usbConn"},
        {"button1", 1, "Left Button", "hs-button1"},
    }},
    {"TfmNudger", {
        {"init", 1, "", "hs-init"},
        {"button1", 1, "", "hs-button1"},
    }},
    {"TfmCorvel", {
        {"init", 1, "This hotpoint is used to trigger actions on initialization \n"
                    "(when power is turned on or adapter is plugged in.)", "hs-init"},
        {"led2", 2, "RGB light normally used for mute status", "hs-led2"},
        {"button1", 1, "Programmable push button normally used for muting microphone.", "hs-button1"},
        {"mic1", 1, "3.5mm mono microphone connector.", "hs-mic1"},
        {"spk1", 1, "3.5mm mono/stero speaker connector.", "hs-spk1"},
        {"led1", 1, "Green light normally used for power status", "hs-led1"},
    }},
    {"TfmCalderDuo", {}},
    {"TfmHalden", {}},
    {"TfmPocco", {}},
    {"TfmDorvan", {}},
    {"TfmQuillonT", {}},
};

class PictureHotSpotRows : public ::testing::TestWithParam<ExpectedPicture> {};

// Checks order as well as content, since rows are compared index by index.
TEST_P(PictureHotSpotRows, NamesIdsHintsAndElementsInTheirOrder)
{
    const ExpectedPicture &want = GetParam();
    const TPictureHotSpots *picture = PictureHotSpots(QString::fromLatin1(want.Class));
    // PictureHotSpots gives nullptr for a class it does not know.
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->PictureClass, QString::fromLatin1(want.Class));
    // The sizes must match before the loop, so that indexing both lists stays in range.
    ASSERT_EQ(picture->HotSpots.size(), want.Spots.size());
    for (size_t i = 0; i < want.Spots.size(); ++i) {
        const THotSpotRow &row = picture->HotSpots[i];
        const ExpectedSpot &spot = want.Spots[i];
        SCOPED_TRACE(spot.Name);
        EXPECT_EQ(row.Name, QString::fromLatin1(spot.Name));
        EXPECT_EQ(row.ID, spot.ID);
        // The AldorPro ps2 hint is skipped here and checked by keywords in its own test.
        if (spot.Hint) {
            EXPECT_EQ(row.Hint, QString::fromLatin1(spot.Hint));
        }
        EXPECT_EQ(row.ElementId, QString::fromLatin1(spot.ElementId));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPicture, PictureHotSpotRows, ::testing::ValuesIn(Expected),
                         [](const auto &info) { return std::string(info.param.Class); });

// Checks keywords rather than the whole warning, so rewording keeps the test passing as long as
// the point stays.
TEST(HotSpotData, ThePs2ConnectorWarnsThatItIsForFootAndElbowSwitchesOnly)
{
    const TPictureHotSpots *picture = PictureHotSpots(QStringLiteral("TfmAldorPro"));
    ASSERT_NE(picture, nullptr);
    const auto ps2 = std::find_if(picture->HotSpots.begin(), picture->HotSpots.end(),
                                  [](const THotSpotRow &r) { return r.Name == QLatin1String("ps2"); });
    ASSERT_NE(ps2, picture->HotSpots.end());
    // The match is case-sensitive, so each word must appear in lower case.
    for (const char *word : {"foot", "elbow", "only", "damage"})
        EXPECT_TRUE(ps2->Hint.contains(QLatin1String(word))) << word;
}

// The sets must be equal both ways. Every class in the picture table needs hot-spot data, and the
// data may hold no class the table lacks.
TEST(HotSpotData, EveryPictureClassOfThePictureTableHasItsHotSpotsAndNoOther)
{
    QSet<QString> inTable;
    for (const TPictureRow &row : PictureTable())
        inTable.insert(QString::fromLatin1(row.PictureClass));
    QSet<QString> inData;
    for (const TPictureHotSpots &picture : AllPictureHotSpots())
        inData.insert(picture.PictureClass);
    EXPECT_EQ(inData, inTable);
    // A class listed twice collapses in the set, so the set ends up smaller than the list.
    EXPECT_EQ(size_t(inData.size()), AllPictureHotSpots().size()) << "a class listed twice";
    EXPECT_EQ(PictureHotSpots(QStringLiteral("TfmUnknown")), nullptr);
}

// A duplicate element id within one picture would collapse in the set and make it smaller than the
// row count.
TEST(HotSpotData, ElementIdsAreUniqueWithinAPicture)
{
    for (const TPictureHotSpots &picture : AllPictureHotSpots()) {
        QSet<QString> ids;
        for (const THotSpotRow &row : picture.HotSpots)
            ids.insert(row.ElementId);
        // The failure message names the picture class.
        EXPECT_EQ(size_t(ids.size()), picture.HotSpots.size()) << qPrintable(picture.PictureClass);
    }
}

// Name, ID and Selected are passed to ClickSelection; ObjectType and Index are the expected
// result.
struct ClickCase {
    const char *Class;
    const char *Name;
    int ID;
    bool Selected;
    int ObjectType;
    int Index;
};

class ClickRules : public ::testing::TestWithParam<ClickCase> {};

// ClickSelection takes the first of its substring tests that the clicked name passes, so the order
// of those tests decides the result.
TEST_P(ClickRules, SelectTheObjectOfTheFirstMatchingTest)
{
    const ClickCase &c = GetParam();
    const TPictureHotSpots *picture = PictureHotSpots(QString::fromLatin1(c.Class));
    ASSERT_NE(picture, nullptr);
    const auto got = ClickSelection(*picture, QString::fromLatin1(c.Name), c.ID, c.Selected);
    // Every picture in these cases has a click handler, so a result must come back.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ObjectType, c.ObjectType);
    EXPECT_EQ(got->Index, c.Index);
}

// A selected connector with no object gives ot_none and index -1. AldorPro, Aldor, Brisk, Calder,
// Fennel and Nudger use the ID as index, while Pedalo, Quillon and Corvel use ID minus one, so
// Pedalo button3 with ID 3 gives index 2. For names holding two matches, "usbbutton" on TfmAldor
// gives System and "initbutton" on TfmQuillon gives Button. "BUTTON7" still selects a button. When
// deselected, the type is ot_none but the index keeps its computed value, so deselecting ps2 gives
// 0, not -1.
INSTANTIATE_TEST_SUITE_P(Cases, ClickRules, ::testing::Values(
    // Connectors without an object select nothing.
    ClickCase{"TfmAldorPro", "ps2", 0, true, ot_none, -1},
    ClickCase{"TfmAldorPro", "trackball", 0, true, ot_none, -1},
    ClickCase{"TfmPedalo", "ps2Conn", 1, true, ot_none, -1},
    ClickCase{"TfmCorvel", "spk1", 1, true, ot_none, -1},
    ClickCase{"TfmFennel", "usb", 0, true, ot_none, -1},
    // Index = ID.
    ClickCase{"TfmAldorPro", "button2", 1, true, ot_Button, 1},
    ClickCase{"TfmAldorPro", "button13", 12, true, ot_Button, 12},
    ClickCase{"TfmAldorPro", "spk2", 1, true, ot_Speaker, 1},
    ClickCase{"TfmAldorPro", "led3", 2, true, ot_LED, 2},
    ClickCase{"TfmAldorPro", "mic1", 0, true, ot_Mic, 0},
    ClickCase{"TfmAldorPro", "usb", 0, true, ot_System, 0},
    ClickCase{"TfmAldor", "usb0", 0, true, ot_System, 0},
    ClickCase{"TfmAldor", "led1", 0, true, ot_LED, 0},
    ClickCase{"TfmBrisk", "button", 0, true, ot_Button, 0},
    ClickCase{"TfmBriskPlus", "mic", 0, true, ot_Mic, 0},
    ClickCase{"TfmCalder", "button", 2, true, ot_Button, 2},
    ClickCase{"TfmCalder", "speaker", 0, true, ot_Speaker, 0},
    ClickCase{"TfmFennel", "init", 0, true, ot_System, 0},
    ClickCase{"TfmNudger", "button1", 1, true, ot_Button, 1},
    // Index = ID - 1.
    ClickCase{"TfmPedalo", "button3", 3, true, ot_Button, 2},
    ClickCase{"TfmPedalo", "button1", 1, true, ot_Button, 0},
    ClickCase{"TfmPedalo", "usbConn", 1, true, ot_System, 0},
    ClickCase{"TfmQuillon", "button4", 4, true, ot_Button, 3},
    ClickCase{"TfmQuillon", "init1", 1, true, ot_System, 0},
    ClickCase{"TfmQuillon", "led2", 2, true, ot_LED, 1},
    ClickCase{"TfmCorvel", "init", 1, true, ot_System, 0},
    ClickCase{"TfmCorvel", "mic1", 1, true, ot_Mic, 0},
    // Test order decides between two matching substrings.
    ClickCase{"TfmAldor", "usbbutton", 0, true, ot_System, 0},
    ClickCase{"TfmQuillon", "initbutton", 1, true, ot_Button, 0},
    ClickCase{"TfmFennel", "micinit", 0, true, ot_System, 0},
    ClickCase{"TfmAldor", "BUTTON7", 0, true, ot_Button, 0},
    // Deselected: no object, the index as computed.
    ClickCase{"TfmAldorPro", "button2", 1, false, ot_none, 1},
    ClickCase{"TfmAldorPro", "ps2", 0, false, ot_none, 0},
    ClickCase{"TfmQuillon", "led2", 2, false, ot_none, 1},
    ClickCase{"TfmPedalo", "button3", 3, false, ot_none, 2}));

// These two pictures have hot-spot data but no click handler, so the result is empty whether
// selected or not.
TEST(ClickRules, PicturesWithoutAHandlerReportNothing)
{
    for (const char *cls : {"TfmDorvan", "TfmQuillonT"}) {
        const TPictureHotSpots *picture = PictureHotSpots(QString::fromLatin1(cls));
        ASSERT_NE(picture, nullptr);
        for (bool selected : {true, false})
            EXPECT_FALSE(ClickSelection(*picture, QStringLiteral("button1"), 1, selected).has_value())
                << cls;
    }
}

// The name is "button" plus the index plus one, so index 12 gives "button13".
TEST(HotSpotData, ButtonHotSpotNamesCountFromOne)
{
    for (auto [index, name] : {std::tuple{0, "button1"}, {6, "button7"}, {12, "button13"}})
        EXPECT_EQ(ButtonHotSpotName(index), QString::fromLatin1(name));
}

} // namespace

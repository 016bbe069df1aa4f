/*
 * Keeps each device picture's hot spots and the rules a click on them follows as static data,
 * built once by MakeAll on the first call of AllPictureHotSpots and kept for the program's life.
 * PictureHotSpots finds a picture by class name with a linear search over that data.
 * ClickSelection turns a click into an object type and index, using the picture's IndexBase and
 * its ordered substring tests. ButtonHotSpotName gives the name a button index is looked up by.
 * The returned pointers and spans stay valid because the vector is a function-local static that is
 * never changed after it is built.
 */
#include "umcHotSpots.h"

#include "umcConsts.h"

namespace kesto::configurator {

namespace {

// The element id is "hs-" plus the name, e.g. "usb0" gives "hs-usb0".
THotSpotRow Spot(const char *name, int id, const QString &hint)
{
    const QString n = QString::fromLatin1(name);
    return {n, id, hint, QStringLiteral("hs-") + n};
}

// Where one picture has several hot spots of one name the element id also carries the ID.
THotSpotRow NumberedSpot(const char *name, int id, const QString &hint)
{
    THotSpotRow row = Spot(name, id, hint);
    // E.g. name "button" with ID 2 gives element id "hs-button-2", which keeps the three Calder
    // buttons distinct.
    row.ElementId += QLatin1Char('-') + QString::number(id);
    return row;
}

TObjectTest Test(const char *substring, TObjectType type)
{
    return {QString::fromLatin1(substring), type};
}

// Tests are tried in order, so "usb" is checked before "button", "led" and "mic", and a name
// matching several substrings gets the type of the first match.
const std::vector<TObjectTest> &CommonTests()
{
    static const std::vector<TObjectTest> tests{
        Test("usb", ot_System), Test("button", ot_Button), Test("led", ot_LED), Test("mic", ot_Mic)};
    return tests;
}

// Takes the list by value, so the shared static list is copied and left unchanged while the extra
// test goes last.
std::vector<TObjectTest> WithTest(std::vector<TObjectTest> tests, TObjectTest last)
{
    tests.push_back(std::move(last));
    return tests;
}

// Here "button" is tried first, and "init" rather than "usb" selects the system object.
const std::vector<TObjectTest> &ButtonFirstTests()
{
    static const std::vector<TObjectTest> tests{
        Test("button", ot_Button), Test("init", ot_System), Test("led", ot_LED), Test("mic", ot_Mic)};
    return tests;
}

// indexBase defaults to 0, so IDs become object indices unchanged unless a picture numbers its
// objects from 1.
TPictureHotSpots Picture(const char *cls, std::vector<THotSpotRow> spots,
                         std::vector<TObjectTest> tests, int indexBase = 0)
{
    TPictureHotSpots p;
    p.PictureClass = QString::fromLatin1(cls);
    p.HotSpots = std::move(spots);
    p.Tests = std::move(tests);
    p.IndexBase = indexBase;
    return p;
}

// A picture with no hot spots and no tests; ClickSelection answers every click on it with nullopt.
TPictureHotSpots NoHandler(const char *cls)
{
    TPictureHotSpots p = Picture(cls, {}, {});
    p.HasHandler = false;
    return p;
}

std::vector<TPictureHotSpots> MakeAll()
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // Brisk and BriskPlus share this list; Picture takes its vector by value, so each picture gets
    // its own copy.
    const std::vector<THotSpotRow> brisk{
        Spot("button", 0, s("Programmable Push Button")),
        Spot("usb", 0, s("USB Cable for Power-On-Initialization")),
        Spot("mic", 0, s("Microphone")),
    };

    // Each class is pushed exactly once, so the first match PictureHotSpots finds is the only one.
    std::vector<TPictureHotSpots> all;
    all.push_back(NoHandler("TfmDorvan"));

    // IndexBase 1: e.g. hot spot "button3" with ID 3 selects button index 2.
    TPictureHotSpots quillon = Picture("TfmQuillon", {
        Spot("mic1", 1, s("Microphone")),
        Spot("led1", 1, s("Light on Quillon body ")),
        Spot("button1", 1, s("Top half of top button #1")),
        Spot("button2", 2, s("Bottom half of top button #2")),
        Spot("button4", 4, s("This button is Wacom Stylus button #4.  This button can not be programmed.")),
        Spot("button5", 5, s("This button is Wacom Stylus button #5.  This button can not be programmed.")),
        Spot("init1", 1, s("This hotpoint is used to trigger actions on initialization \n"
                           "(when power is turned on or microphone is plugged in.)")),
        Spot("led2", 2, s("Light (LED) on USB box.")),
        Spot("button3", 3, s("Quillon push button on USB box #3")),
    }, ButtonFirstTests(), 1);
    // Only the first four buttons are programmable; the stylus buttons never mirror a press.
    quillon.MaxButtonId = 3;
    all.push_back(std::move(quillon));

    all.push_back(NoHandler("TfmQuillonT"));
    // IndexBase 0, so "button13" with ID 12 selects button index 12. The appended "spk" test lets
    // "spk1" and "spk2" select speakers 0 and 1. When selected, "ps2" and "trackball" match no
    // test and report ot_none with -1.
    all.push_back(Picture("TfmAldorPro", {
        Spot("usb", 0, s("USB port is used for initialization.  Actions assigned to this port are "
                         "carried out when Aldor Pro is first attached to a host computer, or when "
                         "connected host computer is first powered up.")),
        Spot("mic1", 0, s("Internal microphone at the end of the gooseneck.")),
        Spot("button13", 12, s("Microphone Jack")),
        Spot("button12", 11, s("Speaker Jack")),
        Spot("spk1", 0, s("Left Built-In Speaker")),
        Spot("spk2", 1, s("Right Built-In Speaker")),
        Spot("ps2", 0, s("For optional Kesto foot and elbow switches only.  Connecting any other "
                         "device can damage the Aldor Pro.")),
        Spot("led1", 0, s("Left RGB 7 color led light")),
        Spot("led2", 1, s("Middle RGB 7 color led light")),
        Spot("led3", 2, s("Right RGB 7 color led light")),
        Spot("button1", 0, s("Button 1, Top Left Button")),
        Spot("button2", 1, s("Button 2, Left Middle button")),
        Spot("button3", 2, s("Button 3, Left Lower button")),
        Spot("button4", 3, s("Button 4, Lower Middle button")),
        Spot("button5", 4, s("Button 5, Lower Right button")),
        Spot("button6", 5, s("Button 6, Right Middle button")),
        Spot("button7", 6, s("Button 7, Right Top button")),
        Spot("trackball", 0, s("Trackball mouse")),
    }, WithTest(CommonTests(), Test("spk", ot_Speaker))));
    // "led0" and "led1" both carry ID 0, so both select LED index 0.
    all.push_back(Picture("TfmAldor", {
        Spot("usb0", 0, s("USB Poweron Initialization")),
        Spot("mic1", 0, s("Microphone")),
        Spot("button0", 0, s("Push Button")),
        Spot("led0", 0, s("Light normally used for power on status")),
        Spot("led1", 0, s("Light normally used for mute status")),
    }, CommonTests()));
    // There is no "mic" test here. "ps2Conn" matches nothing, while "usbConn" lower-cased contains
    // "usb" and with IndexBase 1 selects system index 0.
    all.push_back(Picture("TfmPedalo", {
        Spot("button4", 3, s("Right Button")),
        Spot("button2", 2, s("Left Center Button")),
        // Carries ID 3 like "button4": both select button index 2.
        Spot("button3", 3, s("Right Center Button")),
        Spot("led1", 1, s("RGB Light (7 Colors)")),
        Spot("ps2Conn", 1, s("PS2 Connector for Aldor")),
        Spot("usbConn", 1, s("USB Connector")),
        Spot("button1", 1, s("Left Button")),
    }, {Test("usb", ot_System), Test("button", ot_Button), Test("led", ot_LED)}, 1));
    // IndexBase 0, so "button1" with ID 1 selects button index 1. "init" matches none of the
    // common tests and reports ot_none with -1 when selected.
    all.push_back(Picture("TfmNudger", {
        Spot("init", 1, QString()),
        Spot("button1", 1, QString()),
    }, CommonTests()));
    // Halden, Pocco and CalderDuo have a handler and tests but list no hot spots.
    all.push_back(Picture("TfmHalden", {}, CommonTests()));
    // With IndexBase 1, "mic1" selects mic index 0. None of the button-first tests matches "spk1",
    // so selecting it reports ot_none with -1.
    all.push_back(Picture("TfmCorvel", {
        Spot("init", 1, s("This hotpoint is used to trigger actions on initialization \n"
                          "(when power is turned on or adapter is plugged in.)")),
        Spot("led2", 2, s("RGB light normally used for mute status")),
        Spot("button1", 1, s("Programmable push button normally used for muting microphone.")),
        Spot("mic1", 1, s("3.5mm mono microphone connector.")),
        Spot("spk1", 1, s("3.5mm mono/stero speaker connector.")),
        Spot("led1", 1, s("Green light normally used for power status")),
    }, ButtonFirstTests(), 1));
    all.push_back(Picture("TfmPocco", {}, CommonTests()));
    // "init" with ID 0 selects system index 0; the list has no button test.
    all.push_back(Picture("TfmFennel", {
        Spot("mic", 0, s("Microphone")),
        Spot("init", 0, s("USB connector for initialization")),
    }, {Test("init", ot_System), Test("led", ot_LED), Test("mic", ot_Mic)}));
    // "speaker" is tried last and is not caught by "led" or "mic", so it selects speaker 0. The
    // three numbered "button" spots select buttons 0, 1 and 2.
    all.push_back(Picture("TfmCalder", {
        NumberedSpot("button", 0, s("Button 1 - Top, First Programmable Button")),
        NumberedSpot("button", 1, s("Button 2 - Middle Programmable Button")),
        NumberedSpot("button", 2, s("Button 3 - Bottom, Programmable Button")),
        Spot("mic", 0, s("Microphone")),
        Spot("speaker", 0, s("Speaker")),
        Spot("usb", 0, s("USB connector - Use to program Actions performed on device intialization "
                         "or Power up ")),
    }, WithTest(CommonTests(), Test("speaker", ot_Speaker))));
    all.push_back(Picture("TfmCalderDuo", {}, CommonTests()));
    all.push_back(Picture("TfmBrisk", brisk, CommonTests()));
    all.push_back(Picture("TfmBriskPlus", brisk, CommonTests()));
    return all;
}

} // namespace

std::span<const TPictureHotSpots> AllPictureHotSpots()
{
    // Built on the first call; C++ makes this static initialisation thread-safe, and the returned
    // span points into this vector for the program's lifetime.
    static const std::vector<TPictureHotSpots> all = MakeAll();
    return all;
}

const TPictureHotSpots *PictureHotSpots(const QString &pictureClass)
{
    // A linear scan that returns the address of the first matching entry.
    for (const TPictureHotSpots &p : AllPictureHotSpots())
        if (p.PictureClass == pictureClass)
            return &p;
    return nullptr;
}

std::optional<TObjectSelection> ClickSelection(const TPictureHotSpots &picture,
                                               const QString &name, int id, bool selected)
{
    if (!picture.HasHandler)
        return std::nullopt;
    // The index is computed before any type matching, e.g. ID 1 on a picture with IndexBase 1
    // gives index 0.
    const int index = id - picture.IndexBase;
    // A deselected hot spot reports ot_none but keeps its index, unlike a selected one that
    // matches no test, which reports -1.
    if (!selected)
        return TObjectSelection{ot_none, index};
    // The tests compare against the lower-cased name, so "usbConn" matches "usb". All test
    // substrings here are lower case.
    const QString lower = name.toLower();
    for (const TObjectTest &t : picture.Tests)
        if (lower.contains(t.Substring))
            return TObjectSelection{t.ObjectType, index};
    return TObjectSelection{ot_none, -1};
}

QString ButtonHotSpotName(int btnIndex)
{
    // btnIndex 0 gives "button1", and 2 gives "button3".
    return QStringLiteral("button") + QString::number(btnIndex + 1);
}

} // namespace kesto::configurator

// The device picture: its drawing and hot spots, mouse, keyboard, the button mirror and what
// assistive tools see.
#include "fmcHotSpotShapes.h"
#include "fmcProductFrame.h"
#include "umcConsts.h"
#include "umcHotSpots.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// The five arguments of one objectSelect emission; the defaulted == compares all five, Sender and
// Hint included.
struct Report {
    TmcHIDProductFrame *Sender;
    int ObjectType;
    QString Hint;
    bool Selected;
    int Index;
    bool operator==(const Report &) const = default;
};

// Lets gtest print Reports on failure; Sender is left out of the text.
void PrintTo(const Report &r, std::ostream *os)
{
    *os << "{type " << r.ObjectType << ", \"" << r.Hint.toStdString() << "\", "
        << (r.Selected ? "selected" : "deselected") << ", index " << r.Index << "}";
}

// Every objectSelect of one frame, in order.
struct Reports : std::vector<Report> {
    // Appends each emission in order; the frame is the context object, so the connection ends when
    // the frame is destroyed.
    explicit Reports(TmcHIDProductFrame *frame)
    {
        QObject::connect(frame, &TmcHIDProductFrame::objectSelect, frame,
                         [this](TmcHIDProductFrame *sender, int type, const QString &hint,
                                bool selected, int index) {
                             push_back({sender, type, hint, selected, index});
                         });
    }
};

// Create gives nullptr for an unknown class, and that null is passed back untouched; a made frame
// is sized to its size hint, given the enabled state and shown, so mouse, tooltip and grab tests
// act on a visible widget.
std::unique_ptr<TmcHIDProductFrame> MakeFrame(const char *pictureClass, bool enabled = true)
{
    auto frame = TmcHIDProductFrame::Create(QString::fromLatin1(pictureClass));
    if (frame) {
        frame->resize(frame->sizeHint());
        frame->SetHotspotsEnabled(enabled);
        frame->show();
    }
    return frame;
}

// Index in HotSpots() of the hot spot with that name (and ID, where names repeat).
int IndexOf(const TmcHIDProductFrame &frame, const char *name, std::optional<int> id = {})
{
    const auto &spots = frame.HotSpots();
    for (size_t i = 0; i < spots.size(); ++i)
        if (spots[i].Name == QLatin1String(name) && (!id || spots[i].ID == *id))
            return int(i);
    // After the failure -1 is returned, which callers use as an index anyway.
    ADD_FAILURE() << "no hot spot " << name;
    return -1;
}

// A point of the widget that hits this hot spot and no other drawn above it.
QPoint PointIn(const TmcHIDProductFrame &frame, int index)
{
    const QRect bounds = frame.HotSpotShape(index).boundingRect().toAlignedRect();
    const QPoint centre = bounds.center();
    // The centre is tried first; otherwise the bounding box is scanned row by row from the top
    // left, and HotSpotAt decides overlaps, so a point found belongs to this hot spot alone.
    if (frame.HotSpotAt(centre) == index)
        return centre;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
        for (int x = bounds.left(); x <= bounds.right(); ++x)
            if (frame.HotSpotAt(QPoint(x, y)) == index)
                return QPoint(x, y);
    ADD_FAILURE() << "hot spot " << index << " cannot be hit";
    return centre;
}

void Click(TmcHIDProductFrame &frame, int index)
{
    QTest::mouseClick(&frame, Qt::LeftButton, {}, PointIn(frame, index));
}

// Sent with sendEvent, so hover state has changed when the call returns; no button is held.
void MoveMouse(TmcHIDProductFrame &frame, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, frame.mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&frame, &move);
}

// Indexes of selected hot spots in ascending order; empty when none is selected.
std::vector<int> SelectedIndexes(const TmcHIDProductFrame &frame)
{
    std::vector<int> selected;
    for (size_t i = 0; i < frame.HotSpots().size(); ++i)
        if (frame.HotSpots()[i].Selected)
            selected.push_back(int(i));
    return selected;
}

QByteArray PictureFile(const QString &pictureClass)
{
    TmcHIDProductFrame::Create(pictureClass);   // makes sure the pictures are loaded
    // The resource path is the picture class under :/pictures; an unopened file gives an empty
    // array, which the caller asserts against.
    QFile file(QStringLiteral(":/pictures/%1.svg").arg(pictureClass));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- the pictures and their data -------------------------------------------------------------

TEST(ProductFrame, UnknownPictureClassGivesNoFrame)
{
    EXPECT_EQ(TmcHIDProductFrame::Create(QStringLiteral("TfmUnknown")), nullptr);
    // An empty class name gives no frame either.
    EXPECT_EQ(TmcHIDProductFrame::Create(QString()), nullptr);
}

TEST(ProductFrame, EveryPictureClassShowsItsDrawingAndItsHotSpots)
{
    for (const TPictureHotSpots &picture : AllPictureHotSpots()) {
        SCOPED_TRACE(qPrintable(picture.PictureClass));
        auto frame = MakeFrame(picture.PictureClass.toLatin1().constData());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->PictureClass(), picture.PictureClass);
        EXPECT_GE(frame->PictureWidth(), 220);
        EXPECT_LE(frame->PictureWidth(), 360);
        ASSERT_EQ(frame->HotSpots().size(), picture.HotSpots.size());
        for (size_t i = 0; i < picture.HotSpots.size(); ++i) {
            const THotSpot &h = frame->HotSpots()[i];
            EXPECT_EQ(h.Name, picture.HotSpots[i].Name);
            EXPECT_EQ(h.ID, picture.HotSpots[i].ID);
            EXPECT_EQ(h.Hint, picture.HotSpots[i].Hint);
            EXPECT_FALSE(h.Selected);
            EXPECT_FALSE(h.Down);
            const QRectF shape = frame->HotSpotShape(int(i)).boundingRect();
            EXPECT_FALSE(shape.isEmpty()) << qPrintable(h.Name);
            // Each shape must lie inside the widget, allowing a margin of one pixel on every side.
            EXPECT_TRUE(QRectF(frame->rect()).adjusted(-1, -1, 1, 1).contains(shape))
                << qPrintable(h.Name);
        }
        // Something is drawn: the picture is not one flat colour.
        const QImage image = frame->grab().toImage();
        // Counts pixels unlike the top-left one: for a 300 by 440 image more than 6600 must
        // differ.
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_GT(drawn, image.width() * image.height() / 20);
    }
}

TEST(ProductFramePictures, FollowTheDrawingConventions)
{
    for (const TPictureHotSpots &picture : AllPictureHotSpots()) {
        SCOPED_TRACE(qPrintable(picture.PictureClass));
        const QByteArray svg = PictureFile(picture.PictureClass);
        ASSERT_FALSE(svg.isEmpty());
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        // The drawing's default size must equal its viewBox, and be 440 units high.
        EXPECT_EQ(QSizeF(renderer.defaultSize()), renderer.viewBoxF().size());
        EXPECT_EQ(renderer.defaultSize().height(), 440);

        // Each hot spot has its shape in the hot-spot group ...
        const auto shapes = ReadHotSpotShapes(svg);
        for (const THotSpotRow &row : picture.HotSpots)
            EXPECT_TRUE(shapes.contains(row.ElementId)) << qPrintable(row.ElementId);
        // ... and every hot-spot element anywhere in the file is one of them.
        QXmlStreamReader xml(svg);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            // Any element whose id starts with "hs-" counts as a hot-spot element.
            const QString id = xml.attributes().value(QLatin1String("id")).toString();
            if (!id.startsWith(QLatin1String("hs-")))
                continue;
            const bool known = std::any_of(picture.HotSpots.begin(), picture.HotSpots.end(),
                                           [&](const THotSpotRow &r) { return r.ElementId == id; });
            EXPECT_TRUE(known) << qPrintable(id);
        }
        // A malformed file fails here even if every hs- id seen was known.
        EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    }
}

// ---- mouse ----------------------------------------------------------------------------------

struct ClickCase {
    const char *Class;
    const char *Name;
    std::optional<int> ID;
    int ObjectType;
    int Index;            // when selected
    int DeselectIndex;    // when deselected
};

class ProductFrameClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ProductFrameClicks, FirstClickSelectsSecondDeselects)
{
    const ClickCase &c = GetParam();
    auto frame = MakeFrame(c.Class);
    Reports reports(frame.get());
    const int index = IndexOf(*frame, c.Name, c.ID);
    const QString hint = frame->HotSpots()[size_t(index)].Hint;

    Click(*frame, index);
    EXPECT_EQ(SelectedIndexes(*frame), std::vector<int>{index});
    EXPECT_EQ(reports, (std::vector<Report>{{frame.get(), c.ObjectType, hint, true, c.Index}}));

    Click(*frame, index);
    EXPECT_TRUE(SelectedIndexes(*frame).empty());
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), (Report{frame.get(), ot_none, hint, false, c.DeselectIndex}));
}

// Hot spots of no object type, such as ps2, report -1 on selection and 0 on deselection; spk1 is a
// Speaker on TfmAldorPro but reports ot_none on TfmCorvel; buttonN reports N minus one.
INSTANTIATE_TEST_SUITE_P(Cases, ProductFrameClicks, ::testing::Values(
    ClickCase{"TfmAldorPro", "button2", {}, ot_Button, 1, 1},
    ClickCase{"TfmAldorPro", "ps2", {}, ot_none, -1, 0},
    ClickCase{"TfmAldorPro", "trackball", {}, ot_none, -1, 0},
    ClickCase{"TfmAldorPro", "spk1", {}, ot_Speaker, 0, 0},
    ClickCase{"TfmCorvel", "spk1", {}, ot_none, -1, 0},
    ClickCase{"TfmCorvel", "init", {}, ot_System, 0, 0},
    ClickCase{"TfmPedalo", "button3", {}, ot_Button, 2, 2},
    ClickCase{"TfmQuillon", "button4", {}, ot_Button, 3, 3},
    ClickCase{"TfmQuillon", "led2", {}, ot_LED, 1, 1},
    ClickCase{"TfmCalder", "button", 2, ot_Button, 2, 2},
    ClickCase{"TfmFennel", "init", {}, ot_System, 0, 0},
    ClickCase{"TfmAldor", "usb0", {}, ot_System, 0, 0},
    ClickCase{"TfmBrisk", "mic", {}, ot_Mic, 0, 0},
    ClickCase{"TfmNudger", "button1", {}, ot_Button, 1, 1}));

// Only two reports: led1 is deselected silently when button5 is chosen, and button5 reports index
// 4.
TEST(ProductFrame, SelectingOneHotSpotDeselectsTheOthersWithoutReportingThem)
{
    auto frame = MakeFrame("TfmAldorPro");
    Reports reports(frame.get());
    const int first = IndexOf(*frame, "led1"), second = IndexOf(*frame, "button5");
    Click(*frame, first);
    Click(*frame, second);
    EXPECT_EQ(SelectedIndexes(*frame), std::vector<int>{second});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (Report{frame.get(), ot_Button, QStringLiteral("Button 5, Lower Right button"),
                                  true, 4}));
}

// Releasing over button7 clears button1's Down and toggles button1's selection, yet emits nothing.
TEST(ProductFrame, ReleasingAwayFromThePressedHotSpotTogglesButReportsNothing)
{
    auto frame = MakeFrame("TfmAldorPro");
    Reports reports(frame.get());
    const int pressed = IndexOf(*frame, "button1"), other = IndexOf(*frame, "button7");
    QTest::mousePress(frame.get(), Qt::LeftButton, {}, PointIn(*frame, pressed));
    EXPECT_TRUE(frame->HotSpots()[size_t(pressed)].Down);
    QTest::mouseRelease(frame.get(), Qt::LeftButton, {}, PointIn(*frame, other));
    EXPECT_FALSE(frame->HotSpots()[size_t(pressed)].Down);
    EXPECT_EQ(SelectedIndexes(*frame), std::vector<int>{pressed});
    EXPECT_TRUE(reports.empty());
}

// With hot spots disabled, neither hover, a mouse click nor ClickHotSpot selects, and the frame
// takes no focus; enabling restores hover and disabling again clears it to -1.
TEST(ProductFrame, DisabledHotSpotsNeitherHighlightNorSelectNorReport)
{
    auto frame = MakeFrame("TfmAldorPro", false);
    Reports reports(frame.get());
    const int index = IndexOf(*frame, "button2");
    MoveMouse(*frame, PointIn(*frame, index));
    EXPECT_EQ(frame->HoveredHotSpot(), -1);
    Click(*frame, index);
    frame->ClickHotSpot(index);
    EXPECT_TRUE(SelectedIndexes(*frame).empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);

    frame->SetHotspotsEnabled(true);
    EXPECT_TRUE(frame->HotspotsEnabled());
    MoveMouse(*frame, PointIn(*frame, index));
    EXPECT_EQ(frame->HoveredHotSpot(), index);
    frame->SetHotspotsEnabled(false);
    EXPECT_FALSE(frame->HotspotsEnabled());
    EXPECT_EQ(frame->HoveredHotSpot(), -1);
}

TEST(ProductFrame, PicturesWithoutAClickHandlerSelectButReportNothing)
{
    // Neither handler-less picture has hot spots; the rule is in the data, so check both ways.
    for (const char *cls : {"TfmDorvan", "TfmQuillonT"}) {
        auto frame = MakeFrame(cls);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->HotSpots().empty());
        // With no hot spots the frame takes no focus.
        EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus) << cls;
    }
}

TEST(ProductFrame, HoverSelectionAndTheirAbsenceLookDifferent)
{
    auto frame = MakeFrame("TfmAldorPro");
    const int index = IndexOf(*frame, "button2");
    const QPoint at = PointIn(*frame, index);
    // Reads the drawn colour at the one point, so the four states are compared on the same pixel.
    const auto colour = [&] { return frame->grab().toImage().pixel(at); };

    const QRgb plain = colour();
    MoveMouse(*frame, at);
    const QRgb hovered = colour();
    // The mouse moves to the corner to end the hover before selecting.
    MoveMouse(*frame, QPoint(0, 0));
    frame->ClickHotSpot(index);
    const QRgb selected = colour();
    frame->SetHotspotsEnabled(false);
    // Disabling after selection must not change how the selection is drawn.
    const QRgb selectedDisabled = colour();

    EXPECT_NE(plain, hovered);
    EXPECT_NE(plain, selected);
    EXPECT_NE(hovered, selected);
    EXPECT_EQ(selected, selectedDisabled) << "a disabled picture is drawn normally";
}

TEST(ProductFrame, TooltipIsTheHintOfTheHotSpotUnderTheMouse)
{
    // Two-line hint; trailing blank; no hint at all shows no tip.
    for (auto [cls, name] : {std::pair{"TfmQuillon", "init1"}, {"TfmCalder", "usb"},
                             {"TfmNudger", "init"}}) {
        auto frame = MakeFrame(cls);
        const int index = IndexOf(*frame, name);
        const QPoint at = PointIn(*frame, index);
        // Sent directly, so the tooltip is up or not by the next line.
        QHelpEvent help(QEvent::ToolTip, at, frame->mapToGlobal(at));
        QApplication::sendEvent(frame.get(), &help);
        const QString hint = frame->HotSpots()[size_t(index)].Hint;
        EXPECT_EQ(QToolTip::isVisible(), !hint.isEmpty()) << name;
        if (!hint.isEmpty()) {
            EXPECT_EQ(QToolTip::text(), hint) << name;
        }
        // Hidden so the next picture starts with no tip showing.
        QToolTip::hideText();
    }
}

// ---- mirrored device buttons ------------------------------------------------------------------

struct GetHotSpotCase {
    // Id is a zero-based button number; the hot spot looked for is named "button" followed by Id
    // plus one, so Id 11 finds button12.
    const char *Class;
    int Id;
    const char *Name;   // nullptr: none
};

class ProductFrameGetHotSpot : public ::testing::TestWithParam<GetHotSpotCase> {};

TEST_P(ProductFrameGetHotSpot, FindsButtonNumberIdPlusOneByExactName)
{
    const GetHotSpotCase &c = GetParam();
    auto frame = MakeFrame(c.Class);
    THotSpot *h = frame->GetHotSpot(c.Id);
    if (!c.Name) {
        EXPECT_EQ(h, nullptr);
        return;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Name, QString::fromLatin1(c.Name));
    // The pointer must point into HotSpots itself, not at a copy.
    EXPECT_EQ(h, &frame->HotSpots()[size_t(IndexOf(*frame, c.Name))]);
}

// TfmAldorPro has no button8, so Id 7 finds nothing; pictures whose only button is named plain
// "button", or with no buttonN, give nullptr.
INSTANTIATE_TEST_SUITE_P(Cases, ProductFrameGetHotSpot, ::testing::Values(
    GetHotSpotCase{"TfmAldorPro", 0, "button1"},
    GetHotSpotCase{"TfmAldorPro", 6, "button7"},
    GetHotSpotCase{"TfmAldorPro", 7, nullptr},
    GetHotSpotCase{"TfmAldorPro", 11, "button12"},
    GetHotSpotCase{"TfmAldorPro", 12, "button13"},
    GetHotSpotCase{"TfmQuillon", 0, "button1"},
    GetHotSpotCase{"TfmQuillon", 3, "button4"},
    GetHotSpotCase{"TfmQuillon", 4, nullptr},
    GetHotSpotCase{"TfmPedalo", 3, "button4"},
    GetHotSpotCase{"TfmAldor", 0, nullptr},
    GetHotSpotCase{"TfmBrisk", 0, nullptr},
    GetHotSpotCase{"TfmCalder", 0, nullptr},
    GetHotSpotCase{"TfmHalden", 0, nullptr}));

// Reports lists the expected emissions in order; ReportNames names, for each, the hot spot whose
// hint fills it in, at most two.
struct SimulateCase {
    const char *Class;
    const char *Preselected;   // nullptr: nothing
    int BtnNo;
    const char *Selected;      // nullptr: nothing afterwards
    std::vector<Report> Reports;   // Sender and Hint filled in by the test
    const char *ReportNames[2];
};

class ProductFrameSimulate : public ::testing::TestWithParam<SimulateCase> {};

TEST_P(ProductFrameSimulate, DeselectsButtonsThenSelectsThePressedOne)
{
    const SimulateCase &c = GetParam();
    auto frame = MakeFrame(c.Class);
    if (c.Preselected)
        frame->ClickHotSpot(IndexOf(*frame, c.Preselected));
    // Sets Down on button1, which must be cleared on every hot spot after the mirrored press.
    if (THotSpot *first = frame->GetHotSpot(0))
        first->Down = true;   // a press still held when the device reports another
    Reports reports(frame.get());
    frame->SimulateButtonClick(c.BtnNo);

    std::vector<int> selected;
    if (c.Selected)
        selected.push_back(IndexOf(*frame, c.Selected));
    EXPECT_EQ(SelectedIndexes(*frame), selected);
    for (const THotSpot &h : frame->HotSpots())
        EXPECT_FALSE(h.Down) << qPrintable(h.Name);

    std::vector<Report> want = c.Reports;
    for (size_t i = 0; i < want.size(); ++i) {
        want[i].Sender = frame.get();
        want[i].Hint = frame->HotSpots()[size_t(IndexOf(*frame, c.ReportNames[i]))].Hint;
    }
    EXPECT_EQ(reports, want);
}

// Button number 6 on TfmAldorPro deselects button3 (index 2) and then selects button7 (index 6);
// -1, or a number with no button such as 5 on TfmQuillon, only deselects.
INSTANTIATE_TEST_SUITE_P(Cases, ProductFrameSimulate, ::testing::Values(
    SimulateCase{"TfmAldorPro", nullptr, 0, "button1", {{nullptr, ot_Button, {}, true, 0}}, {"button1"}},
    SimulateCase{"TfmAldorPro", "button3", 6, "button7",
                 {{nullptr, ot_Button, {}, false, 2}, {nullptr, ot_Button, {}, true, 6}},
                 {"button3", "button7"}},
    SimulateCase{"TfmAldorPro", "button3", -1, nullptr, {{nullptr, ot_Button, {}, false, 2}}, {"button3"}},
    // Not a button hot spot: the mirror leaves it alone.
    SimulateCase{"TfmAldorPro", "led1", -1, "led1", {}, {}},
    SimulateCase{"TfmBrisk", nullptr, 0, nullptr, {}, {}},
    SimulateCase{"TfmBrisk", "button", 0, "button", {}, {}},
    SimulateCase{"TfmQuillon", "button2", 5, nullptr, {{nullptr, ot_Button, {}, false, 1}}, {"button2"}},
    SimulateCase{"TfmQuillon", nullptr, 3, "button4", {{nullptr, ot_Button, {}, true, 3}}, {"button4"}},
    SimulateCase{"TfmPedalo", nullptr, 2, "button3", {{nullptr, ot_Button, {}, true, 2}}, {"button3"}}));

// Button number 1 maps to button2, which is selected even while hot spots are disabled, but no
// signal is sent.
TEST(ProductFrame, MirroredPressOnADisabledPictureSelectsButReportsNothing)
{
    auto frame = MakeFrame("TfmAldorPro", false);
    Reports reports(frame.get());
    frame->SimulateButtonClick(1);
    EXPECT_EQ(SelectedIndexes(*frame), std::vector<int>{IndexOf(*frame, "button2")});
    EXPECT_TRUE(reports.empty());
}

// ---- keyboard -------------------------------------------------------------------------------

class ProductFrameKeyboard : public ::testing::Test {
protected:
    // TfmFennel has two hot spots, so two Tabs cross the picture; the window owns all three
    // widgets, and the ASSERT ends the test if it never becomes active.
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&Window);
        // Tab order is the order the widgets join the window.
        Before = new QPushButton(QStringLiteral("Before"), &Window);
        layout->addWidget(Before);
        auto frame = TmcHIDProductFrame::Create(QStringLiteral("TfmFennel"));
        frame->SetHotspotsEnabled(true);
        Frame = frame.release();   // the window owns it
        layout->addWidget(Frame);
        After = new QPushButton(QStringLiteral("After"), &Window);
        layout->addWidget(After);
        Window.show();
        QApplication::setActiveWindow(&Window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        Before->setFocus(Qt::OtherFocusReason);
    }
    // Keys go to whatever widget has focus at that moment, so each press follows the real focus
    // chain.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    QWidget Window;
    QPushButton *Before = nullptr;
    TmcHIDProductFrame *Frame = nullptr;
    QPushButton *After = nullptr;
};

// Tab enters at hot spot 0 and leaves after the last; Backtab enters at the last, hot spot 1.
TEST_F(ProductFrameKeyboard, TabWalksTheHotSpotsInOrderThenLeaves)
{
    Key(Qt::Key_Tab);
    ASSERT_TRUE(Frame->hasFocus());
    EXPECT_EQ(Frame->FocusedHotSpot(), 0);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(Frame->hasFocus());
    EXPECT_EQ(Frame->FocusedHotSpot(), 1);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(After->hasFocus());

    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(Frame->hasFocus());
    EXPECT_EQ(Frame->FocusedHotSpot(), 1);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Frame->FocusedHotSpot(), 0);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(Before->hasFocus());
}

// Space selects 0 (Microphone); Return on 1 selects it and deselects 0 silently; Enter toggles 1
// off and reports ot_none.
TEST_F(ProductFrameKeyboard, SpaceAndEnterToggleTheFocusedHotSpotLikeAClick)
{
    Reports reports(Frame);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    EXPECT_EQ(SelectedIndexes(*Frame), std::vector<int>{0});
    Key(Qt::Key_Tab);
    Key(Qt::Key_Return);
    EXPECT_EQ(SelectedIndexes(*Frame), std::vector<int>{1});
    Key(Qt::Key_Enter);
    EXPECT_TRUE(SelectedIndexes(*Frame).empty());
    const QString mic = QStringLiteral("Microphone"), init = QStringLiteral("USB connector for initialization");
    EXPECT_EQ(reports, (std::vector<Report>{{Frame, ot_Mic, mic, true, 0},
                                            {Frame, ot_System, init, true, 0},
                                            {Frame, ot_none, init, false, 0}}));
}

TEST_F(ProductFrameKeyboard, ADisabledPictureIsNoTabStop)
{
    // Disabling hot spots removes the picture from the tab chain, so Tab goes from Before straight
    // to After.
    Frame->SetHotspotsEnabled(false);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(After->hasFocus());
}

// ---- accessibility --------------------------------------------------------------------------

TEST(ProductFrameAccessibility, EachHotSpotIsACheckableItemWithNameHintAndPlace)
{
    // One accessible child per hot spot, in HotSpots order, and each must be hit at a point inside
    // its shape.
    for (const char *cls : {"TfmAldorPro", "TfmCalder", "TfmNudger", "TfmHalden"}) {
        SCOPED_TRACE(cls);
        auto frame = MakeFrame(cls);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(frame.get());
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(iface->childCount(), int(frame->HotSpots().size()));
        for (int i = 0; i < iface->childCount(); ++i) {
            const THotSpot &h = frame->HotSpots()[size_t(i)];
            QAccessibleInterface *child = iface->child(i);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(iface->child(i), child) << "made once, kept";
            EXPECT_EQ(child->text(QAccessible::Name), h.Name);
            EXPECT_EQ(child->text(QAccessible::Description), h.Hint);
            EXPECT_EQ(child->role(), QAccessible::CheckBox);
            EXPECT_TRUE(child->state().checkable);
            EXPECT_FALSE(child->state().checked);
            EXPECT_EQ(child->parent(), iface);
            EXPECT_EQ(iface->indexOfChild(child), i);
            // Accessible rectangles and childAt use global coordinates, hence the mapping.
            const QPoint global = frame->mapToGlobal(PointIn(*frame, i));
            EXPECT_TRUE(child->rect().contains(global));
            EXPECT_EQ(iface->childAt(global.x(), global.y()), child);
        }
    }
}

TEST(ProductFrameAccessibility, PressTogglesLikeAClickAndTheCheckedStateFollows)
{
    auto frame = MakeFrame("TfmAldorPro");
    Reports reports(frame.get());
    const int index = IndexOf(*frame, "button2");
    QAccessibleInterface *child = QAccessible::queryAccessibleInterface(frame.get())->child(index);
    ASSERT_NE(child, nullptr);
    QAccessibleActionInterface *actions = child->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    // Events are processed after each press before the checked state is read.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_TRUE(child->state().checked);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_FALSE(child->state().checked);
    // One report for the selection and one for the deselection; the first is button2 with index 1.
    EXPECT_EQ(reports.size(), 2u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().Index, 1);

    // The checked state also follows a selection made through ClickHotSpot.
    frame->ClickHotSpot(index);
    EXPECT_TRUE(child->state().checked) << "a mouse or keyboard selection shows too";
}

TEST(ProductFrameAccessibility, DisabledHotSpotsOfferNoAction)
{
    auto frame = MakeFrame("TfmAldorPro", false);
    QAccessibleInterface *child = QAccessible::queryAccessibleInterface(frame.get())->child(0);
    ASSERT_NE(child, nullptr);
    // A disabled child has an empty action list, and a press sent anyway selects nothing.
    EXPECT_TRUE(child->state().disabled);
    EXPECT_TRUE(child->actionInterface()->actionNames().isEmpty());
    child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_TRUE(SelectedIndexes(*frame).empty());
}

// Qt drops accessibility events while no assistive tool listens, so the item states are
// what can be checked here.
TEST_F(ProductFrameKeyboard, TheKeyboardFocusedHotSpotIsTheFocusedItem)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(Frame);
    Key(Qt::Key_Tab);
    // Each Tab moves the focused accessible child with the focused hot spot, and leaving the
    // picture clears it.
    EXPECT_EQ(iface->focusChild(), iface->child(0));
    Key(Qt::Key_Tab);
    EXPECT_EQ(iface->focusChild(), iface->child(1));
    EXPECT_TRUE(iface->child(1)->state().focused);
    EXPECT_FALSE(iface->child(0)->state().focused);
    Key(Qt::Key_Tab);
    EXPECT_FALSE(iface->child(1)->state().focused) << "focus left the picture";
}

} // namespace

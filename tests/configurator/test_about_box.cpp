/*
 * Tests the About box: its fixed frameless size, its centring, the balloon-shaped mask checked at
 * sample points, its texts, its two link labels, and which clicks and keys close it. AboutBed
 * builds a box with two addresses and swaps its link opener for a recorder, so a click on a link
 * only appends to `opened`. The parameterised suites take their test names from each case's name
 * field through CaseName, and PrintTo makes failures print that name instead of the struct's
 * bytes.
 */
#include "fmcAbout.h"

#include "TestCaseName.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <ostream>

using namespace kesto::configurator;

namespace {

const QUrl ProductPage(QStringLiteral("https://www.example.com/MyKestoMic.aspx"));
const QUrl Forum(QStringLiteral("https://www.example.com/Boards/Forum.aspx?ForumID=8"));

// An About box whose links are recorded instead of opened.
struct AboutBed {
    // The two addresses passed at construction are the ones the link labels open and show.
    TfmAbout about{ProductPage, Forum};
    std::vector<QUrl> opened;

    AboutBed()
    {
        // Set before any click, so every link click appends its address here and opens nothing.
        about.SetLinkOpener([this](const QUrl &url) { opened.push_back(url); });
    }
    // nullptr when the box has no label of that object name.
    QLabel *label(const char *name) { return about.findChild<QLabel *>(QLatin1String(name)); }
    // Matches the shown text exactly and returns the first match in findChildren order; the
    // captions have no object names the tests use, so they are found this way.
    QLabel *labelWithText(const QString &text)
    {
        for (QLabel *l : about.findChildren<QLabel *>()) {
            if (l->text() == text)
                return l;
        }
        return nullptr;
    }
};

TEST(AboutBox, IsAFramelessBoxOfItsSize)
{
    AboutBed bed;
    EXPECT_EQ(bed.about.size(), QSize(410, 310));
    // Equal minimum and maximum sizes mean the box cannot be resized.
    EXPECT_EQ(bed.about.minimumSize(), bed.about.maximumSize());
    EXPECT_TRUE(bed.about.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(bed.about.isWindow());
}

TEST(AboutBox, IsCentredOnTheScreen)
{
    AboutBed bed;
    bed.about.show();
    const QPoint screenCentre = bed.about.screen()->availableGeometry().center();
    // Up to 2 pixels of difference is allowed, so that rounding of the two centres does not fail
    // the test.
    EXPECT_LE((bed.about.frameGeometry().center() - screenCentre).manhattanLength(), 2);
}

// A point in the box's coordinates and whether the mask should contain it.
struct MaskCase {
    const char *name;
    QPointF at;
    bool inside;
};
void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }

class AboutBalloon : public ::testing::TestWithParam<MaskCase> {};

constexpr qreal W = TfmAbout::BoxWidth;
constexpr qreal H = TfmAbout::BoxHeight;
// The y where the rounded body ends; below it only the tail belongs to the balloon.
constexpr qreal BodyBottom = H - TfmAbout::TailHeight;
// The middle of the tail, a little above its tip.
constexpr qreal TailX = TfmAbout::TailIndent + 6;
// 8 pixels above the bottom edge, still inside the narrowing tail.
constexpr qreal TailY = H - 8;

TEST_P(AboutBalloon, MaskIsTheBalloon)
{
    const MaskCase &c = GetParam();
    AboutBed bed;
    // toPoint rounds the fractional coordinates to whole pixels, since the mask is a pixel region.
    EXPECT_EQ(bed.about.mask().contains(c.at.toPoint()), c.inside);
}

// Inside: the body's centre, the tail near its tip, and the tail just below the body. Outside:
// corners cut off by the body's rounding, the strip below the body right of the tail, and the
// bottom edge left of the tip.
INSTANTIATE_TEST_SUITE_P(
    Points, AboutBalloon,
    ::testing::Values(MaskCase{"BodyCentre", {W / 2, BodyBottom / 2}, true},
                      MaskCase{"NearTailTip", {TailX, TailY}, true},
                      MaskCase{"WhereTailMeetsBody", {TfmAbout::CornerRadius + 6 + TfmAbout::TailWidth / 2.0, BodyBottom + 2}, true},
                      MaskCase{"TopLeftCorner", {1, 1}, false},
                      MaskCase{"TopRightCorner", {W - 2, 1}, false},
                      MaskCase{"BodysBottomRightCorner", {W - 2, BodyBottom - 2}, false},
                      MaskCase{"BelowBodyRightOfTail", {W / 2, H - 5}, false},
                      MaskCase{"LeftOfTheTip", {2, H - 2}, false}),
    CaseName<MaskCase>);

TEST(AboutBox, ShowsTheBuildsVersionAndTheTexts)
{
    AboutBed bed;
    QLabel *version = bed.label("lblVersion");
    ASSERT_NE(version, nullptr);
    // Both macros are string literals given at build time; the literals join with a dot between,
    // so "1.2" and "34" would give "1.2.34".
    EXPECT_EQ(version->text(), QStringLiteral(KESTO_TEST_PROJECT_VERSION "." KESTO_TEST_BUILD_NUMBER));

    // Each caption must be the whole text of some label, not a part of it.
    for (const char *text : {"version", "Product Web Page", "Product Support Forum"})
        EXPECT_NE(bed.labelWithText(QLatin1String(text)), nullptr) << text;
    QLabel *notice = bed.label("lblCopyright");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Vantrel Speech")));
}

// label is the link's object name, caption the exact text of the label that stands above it,
// address what a click must record.
struct LinkCase {
    const char *name;
    const char *label;
    const char *caption;
    QUrl address;
};
void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

class AboutLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AboutLinks, ClickOpensTheAddressAndKeepsTheBox)
{
    const LinkCase &c = GetParam();
    AboutBed bed;
    bed.about.show();
    QSignalSpy closed(&bed.about, &TfmAbout::closed);
    QLabel *link = bed.label(c.label);
    ASSERT_NE(link, nullptr);
    // The tooltip carries the full display form of the address even when the label's text shows it
    // shortened.
    EXPECT_EQ(link->toolTip(), c.address.toDisplayString()) << "the whole address, however it fits";
    EXPECT_FALSE(link->text().isEmpty());
    QAccessibleInterface *readout = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(readout, nullptr);
    // Screen readers read the label's shown text as its name and get the address as its
    // description.
    EXPECT_EQ(readout->text(QAccessible::Name), link->text()) << "read as shown";
    EXPECT_EQ(readout->text(QAccessible::Description), c.address.toDisplayString());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QLabel *caption = bed.labelWithText(QLatin1String(c.caption));
    ASSERT_NE(caption, nullptr);
    EXPECT_LT(caption->y(), link->y()) << "the caption stands above its link";

    QTest::mouseClick(link, Qt::LeftButton);
    // Exactly one address is recorded per click, and a link click neither hides the box nor emits
    // closed.
    EXPECT_EQ(bed.opened, std::vector<QUrl>{c.address});
    EXPECT_TRUE(bed.about.isVisible());
    EXPECT_EQ(closed.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, AboutLinks,
                         ::testing::Values(LinkCase{"ProductPage", "lblProdPage", "Product Web Page", ProductPage},
                                           LinkCase{"Forum", "lblForum", "Product Support Forum", Forum}),
                         CaseName<LinkCase>);

// A box made without addresses: clicking its forum label records nothing and leaves the box open.
TEST(AboutBox, LinkWithoutAddressOpensNothing)
{
    TfmAbout about;
    std::vector<QUrl> opened;
    about.SetLinkOpener([&](const QUrl &url) { opened.push_back(url); });
    about.show();
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("lblForum")), Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(about.isVisible());
}

// Where a click closes the box: the background, or any label that is not a link.
struct CloseCase {
    const char *name;
    const char *label; // nullptr: the background beside the microphone
};
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class AboutCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(AboutCloses, ClickElsewhereClosesTheBox)
{
    const CloseCase &c = GetParam();
    AboutBed bed;
    bed.about.show();
    QSignalSpy closed(&bed.about, &TfmAbout::closed);
    if (c.label) {
        QLabel *label = bed.label(c.label);
        ASSERT_NE(label, nullptr);
        QTest::mouseClick(label, Qt::LeftButton);
    } else {
        // The point is first checked to have no child widget, so the click lands on the box itself
        // and not on a label.
        const QPoint background(TfmAbout::BoxWidth - 60, 80);
        ASSERT_EQ(bed.about.childAt(background), nullptr);
        QTest::mouseClick(&bed.about, Qt::LeftButton, {}, background);
    }
    EXPECT_FALSE(bed.about.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(bed.opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, AboutCloses,
                         ::testing::Values(CloseCase{"Background", nullptr}, CloseCase{"Version", "lblVersion"},
                                           CloseCase{"VersionCaption", "lblVersionCaption"}, CloseCase{"Notice", "lblCopyright"},
                                           CloseCase{"LinkCaption", "lblForumCaption"}),
                         CaseName<CloseCase>);

class AboutKeys : public ::testing::TestWithParam<Qt::Key> {};

// Each of the three keys must hide the box and emit closed exactly once.
TEST_P(AboutKeys, KeyClosesTheBox)
{
    AboutBed bed;
    bed.about.show();
    QSignalSpy closed(&bed.about, &TfmAbout::closed);
    QTest::keyClick(&bed.about, GetParam());
    EXPECT_FALSE(bed.about.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutKeys, ::testing::Values(Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter));

TEST(AboutBox, ShowModalReturnsWhenClosed)
{
    AboutBed bed;
    bool wasModal = false;
    // A zero-delay timer runs only once ShowModal's event loop is turning; it records whether the
    // box is then the active modal widget and clicks the background, which closes the box and lets
    // ShowModal return.
    QTimer::singleShot(0, [&] {
        wasModal = QApplication::activeModalWidget() == &bed.about;
        QTest::mouseClick(&bed.about, Qt::LeftButton, {}, QPoint(TfmAbout::BoxWidth - 60, 80));
    });
    bed.about.ShowModal();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(bed.about.isVisible());
    // After ShowModal returns the box's modality is cleared again.
    EXPECT_FALSE(bed.about.isModal()) << "shown without modality afterwards, as the splash";
}

} // namespace

/*
 * Tests the help panel that TfmHelp::PlugIn places on a form. Each test builds a bare QWidget
 * form, calls PlugIn, and then finds the panel's parts by object name: "gbHelp" for the group box,
 * "lbHelp" for the label and "imHelp" for the picture. The text cases write help.dat into a
 * ProgramFolder of their own and pass that folder to PlugIn. They then read the label back through
 * shown(), so they compare what a reader sees rather than the raw markup. The other tests check
 * where the panel lands in a layout, how its caption follows the form's title, and how the label
 * and picture are laid out.
 */
#include "fmcHelp.h"

#include "TestCaseName.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <optional>
#include <ostream>

using namespace kesto::configurator;

namespace {

// A program folder of the test's own, with or without help.dat.
struct ProgramFolder {
    // Lives as long as the ProgramFolder, and QTemporaryDir removes the folder and help.dat when
    // it goes.
    QTemporaryDir dir;

    // Without a help file the folder stays empty, so the panel can only fall back to its built-in
    // text or the red notice. If the file cannot be opened, nothing is written; the test only
    // checks that the folder itself is valid.
    explicit ProgramFolder(const std::optional<QByteArray> &helpFile)
    {
        if (!helpFile)
            return;
        QFile file(QDir(dir.path()).filePath(QStringLiteral("help.dat")));
        if (file.open(QIODevice::WriteOnly))
            file.write(*helpFile);
    }
    QString path() const { return dir.path(); }
};

// Each returns nullptr when no child has that name and type; the tests dereference the result
// directly.
QGroupBox *groupOf(TfmHelp *panel) { return panel->findChild<QGroupBox *>(QStringLiteral("gbHelp")); }
QLabel *labelOf(TfmHelp *panel) { return panel->findChild<QLabel *>(QStringLiteral("lbHelp")); }

// What the label shows, as a reader sees it: the text with its line breaks, and whether
// any of it is red.
struct Shown {
    QString text;
    bool red = false;
};

// Parses the label's HTML the way a rich-text label would, so entities and tags such as &amp; and
// <B> are resolved before comparing.
Shown shown(QLabel *label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    Shown out;
    // Line breaks in the label come back as line separators in the plain text; turning them into
    // \n lets the expected texts be written with \n.
    out.text = doc.toPlainText().replace(QChar::LineSeparator, u'\n');
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Only an exact #FF0000 foreground in some fragment counts as red; any other colour
            // leaves red false.
            if (it.fragment().charFormat().foreground().color() == QColor(0xFF, 0, 0))
                out.red = true;
        }
    }
    return out;
}

// One text case: helpFile is std::nullopt for a folder with no help.dat, and red expects at least
// one red fragment.
struct PanelCase {
    const char *name;
    std::optional<QByteArray> helpFile;
    const char *formName;
    const char *text; // as shown, line breaks as "\n"
    bool red;
};
// gtest prints the case by its name in failure messages instead of dumping its bytes.
void PrintTo(const PanelCase &c, std::ostream *os) { *os << c.name; }

class HelpPanelText : public ::testing::TestWithParam<PanelCase> {};

TEST_P(HelpPanelText, ShowsTheFormsTextFromTheProgramFolder)
{
    const PanelCase &c = GetParam();
    ProgramFolder folder(c.helpFile);
    ASSERT_TRUE(folder.dir.isValid());
    QWidget form;
    form.setWindowTitle(QStringLiteral("Led"));
    // Gives the form a layout, owned by the form, for PlugIn to add the panel to when no container
    // is passed.
    new QVBoxLayout(&form);

    // Passing nullptr as the container puts the panel in the form's own layout, and the last
    // argument is the folder searched for help.dat.
    TfmHelp *panel = TfmHelp::PlugIn(&form, QLatin1String(c.formName), nullptr, folder.path());
    const Shown s = shown(labelOf(panel));
    EXPECT_EQ(s.text, QLatin1String(c.text));
    EXPECT_EQ(s.red, c.red);
}

// The upper-case header matches fmActionLed, and the section stops at the next header. A space
// before "[" makes the line no header, so the built-in Led text is shown. fmActionWildCard has no
// built-in text, so it gets the red notice.
INSTANTIATE_TEST_SUITE_P(
    Texts, HelpPanelText,
    ::testing::Values(
        PanelCase{"SectionLinesAreLines", QByteArray("[FMACTIONLED]\r\nLine one\r\nLine two\r\n[fmActionMouse]\r\nMouse\r\n"),
                  "fmActionLed", "Line one\nLine two\n\n", false},
        PanelCase{"MarkupInTheFile", QByteArray("[fmActionLed]\n<B>Bold</B> &amp; <FONT color=\"#FF0000\">red</FONT>\n"),
                  "fmActionLed", "Bold & red\n\n", true},
        PanelCase{"BlankBeforeBracketIsNoHeader", QByteArray(" [fmActionLed]\nLine one\n"), "fmActionLed", "Led Action Help...\n",
                  false},
        PanelCase{"BuiltInWithoutTheFile", std::nullopt, "fmActionMouse", "Mouse Action Help...\n", false},
        PanelCase{"RedNoticeForAFormWithoutText", std::nullopt, "fmActionWildCard",
                  "Could not retrieve help text for \"fmActionWildCard\".\n", true}),
    CaseName<PanelCase>);

// Here the form already has a label in its layout, so the panel must be appended after it rather
// than replace it.
TEST(HelpPanel, PlugInFillsTheFormsLayoutUnderItsCaption)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Device Properties"));
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(new QLabel(QStringLiteral("above")));

    TfmHelp *panel = TfmHelp::PlugIn(&form, QStringLiteral("fmProductProps"));
    EXPECT_EQ(panel->parentWidget(), &form);
    EXPECT_EQ(panel->OwnerForm(), &form);
    // Index 1: the "above" label keeps index 0.
    EXPECT_EQ(layout->indexOf(panel), 1);
    EXPECT_EQ(panel->objectName(), QStringLiteral("fmcHelp"));
    // The caption is the form's window title plus " Help", and screen readers get the same text as
    // the group box's accessible name.
    EXPECT_EQ(groupOf(panel)->title(), QStringLiteral("Device Properties Help"));
    QAccessibleInterface *readout = QAccessible::queryAccessibleInterface(groupOf(panel));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->text(QAccessible::Name), QStringLiteral("Device Properties Help"));

    // An embedded form gets its title late; the panel follows it.
    form.setWindowTitle(QStringLiteral("Device Details"));
    // The caption is still taken from the form, so a later title change shows up without calling
    // PlugIn again.
    EXPECT_EQ(groupOf(panel)->title(), QStringLiteral("Device Details Help"));
}

// With a container given, the panel goes into that container instead of the form's layout.
TEST(HelpPanel, PlugInFillsAGivenContainer)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Actions"));
    auto *formLayout = new QVBoxLayout(&form);
    auto *container = new QWidget;
    formLayout->addWidget(container);

    TfmHelp *panel = TfmHelp::PlugIn(&form, QStringLiteral("fmActionEditor"), container);
    EXPECT_EQ(panel->parentWidget(), container);
    // The container had no layout, so PlugIn must have given it one.
    ASSERT_NE(container->layout(), nullptr);
    EXPECT_EQ(container->layout()->indexOf(panel), 0);
    EXPECT_EQ(formLayout->indexOf(panel), -1);

    form.resize(500, 400);
    form.show();
    // Geometry only settles once the form is shown; the panel must then fill the container
    // exactly.
    EXPECT_EQ(panel->geometry(), container->rect());
    EXPECT_EQ(groupOf(panel)->title(), QStringLiteral("Actions Help"));
}

// A caption passed to PlugIn replaces the window title as the caption's base.
TEST(HelpPanel, FixedCaptionIsKept)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Title"));
    TfmHelp *panel = TfmHelp::PlugIn(&form, QStringLiteral("fmActionString"), QStringLiteral("String Action"));
    EXPECT_EQ(groupOf(panel)->title(), QStringLiteral("String Action Help"));
    // Unlike in the title-following case, changing the title must leave the fixed caption alone.
    form.setWindowTitle(QStringLiteral("Other"));
    EXPECT_EQ(groupOf(panel)->title(), QStringLiteral("String Action Help"));
}

// The minimum size keeps the panel readable when the form is small.
TEST(HelpPanel, LabelSpansThePanelAndThePictureSitsLowerLeft)
{
    QWidget form;
    TfmHelp *panel = TfmHelp::PlugIn(&form, QStringLiteral("fmActionKeyboard"));
    EXPECT_GE(panel->minimumWidth(), 200);
    EXPECT_GE(panel->minimumHeight(), 140);

    form.resize(420, 320);
    form.show();
    QLabel *label = labelOf(panel);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->openExternalLinks());
    // The label must take more than four fifths of the panel's width; for a panel 400 pixels wide,
    // that means more than 320.
    EXPECT_GT(label->width(), panel->width() * 8 / 10);

    QWidget *picture = panel->findChild<QWidget *>(QStringLiteral("imHelp"));
    ASSERT_NE(picture, nullptr);
    // The picture's rectangle in panel coordinates. For a 400 by 280 panel, its left edge must be
    // under 50 and its bottom over 245.
    const QRect at(picture->mapTo(panel, QPoint(0, 0)), picture->size());
    EXPECT_LT(at.left(), panel->width() / 8);
    EXPECT_GT(at.bottom(), panel->height() - panel->height() / 8);
    // The label's last pixel row is its top plus its height minus one, so the picture must start
    // strictly under the text.
    EXPECT_GT(at.top(), label->mapTo(panel, QPoint(0, 0)).y() + label->height() - 1) << "below the text";
}

} // namespace

/*
 * These tests check the ribbon widget. SetButtonText puts a caption on one line when it fits the
 * given width, and otherwise breaks it at the blank nearest the middle. A group's button takes its
 * object name, text, tips, visibility and enabled state from its QAction, follows later changes to
 * the action, and triggers the action when clicked. The ribbon's buttons take keyboard focus, the
 * help button answers to Space, and the ribbon's own icons are found by name.
 */
#include "fmcRibbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kesto::configurator;

TEST(Ribbon, LongCaptionsBreakAtTheBlankNearestTheMiddle)
{
    QToolButton button;
    const QFontMetrics metrics = button.fontMetrics();
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("Close"), QStringLiteral("Close")},
        {QStringLiteral("Restore factory settings"), QStringLiteral("Restore factory\nsettings")},
        {QStringLiteral("Check for Updates"), QStringLiteral("Check for\nUpdates")},
        {QStringLiteral("Vantrel  Speech"), QStringLiteral("Vantrel\nSpeech")},
        {QStringLiteral("Averyveryverylongcaptionwithoutblanks"), QStringLiteral("Averyveryverylongcaptionwithoutblanks")},
        {QStringLiteral("Tom & Jerry's microphone"), QStringLiteral("Tom && Jerry's\nmicrophone")},
    };
    for (const Case &c : cases) {
        // The width that decides: just below the caption's own, so every caption with a
        // blank breaks; the table's one-line entries have none or fit anyway.
        const int width = c.shown.contains(QLatin1Char('\n')) ? metrics.horizontalAdvance(c.text) - 1 : metrics.horizontalAdvance(c.text);
        TRibbon::SetButtonText(&button, c.text, width);
        EXPECT_EQ(button.text(), c.shown) << c.text.toStdString();
    }
    // With room to spare, even a caption that has blanks stays on one line.
    TRibbon::SetButtonText(&button, QStringLiteral("Restore factory settings"), 10000);
    EXPECT_EQ(button.text(), QStringLiteral("Restore factory settings")) << "fits in one line";
}

TEST(Ribbon, GroupButtonsFollowTheirActionsAndAreReachableByKeyboard)
{
    TRibbon ribbon;
    const int page = ribbon.AddPage(QStringLiteral("Page"));
    TRibbonGroup *group = ribbon.AddGroup(page, QStringLiteral("Group"));
    QAction action(QStringLiteral("&Do It"));
    action.setObjectName(QStringLiteral("acDoIt"));
    action.setToolTip(QStringLiteral("Does it"));
    action.setStatusTip(QStringLiteral("Does it"));
    QToolButton *button = group->AddAction(&action);
    QMenu menu;
    QToolButton *drop = group->AddDropDown(QStringLiteral("btDrop"), &menu, QIcon(), QStringLiteral("Drops down"));
    ribbon.show();

    EXPECT_EQ(button->objectName(), QStringLiteral("acDoIt"));
    // The action's '&' mnemonic marker does not appear in the button text.
    EXPECT_EQ(button->text(), QStringLiteral("Do It"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Does it"));
    EXPECT_EQ(button->statusTip(), QStringLiteral("Does it"));
    EXPECT_EQ(drop->toolTip(), QStringLiteral("Drops down"));
    EXPECT_EQ(drop->statusTip(), QStringLiteral("Drops down"));
    EXPECT_EQ(drop->menu(), &menu);
    EXPECT_EQ(group->Title(), QStringLiteral("Group"));
    EXPECT_EQ(ribbon.PageCaption(page), QStringLiteral("Page"));
    // The ribbon's height is fixed at RibbonHeight.
    EXPECT_EQ(ribbon.height(), TRibbon::RibbonHeight);

    action.setText(QStringLiteral("&Do It Again With A Much Longer Caption"));
    // A new text on the action is measured and broken again.
    EXPECT_TRUE(button->text().contains(QLatin1Char('\n'))) << "broken again after the change";
    action.setVisible(false);
    // isVisibleTo is asked relative to the shown ribbon, so it follows only the action's
    // visibility.
    EXPECT_FALSE(button->isVisibleTo(&ribbon));
    action.setVisible(true);
    EXPECT_TRUE(button->isVisibleTo(&ribbon));
    action.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());

    QSignalSpy triggered(&action, &QAction::triggered);
    // The action is enabled again first, since a disabled button does not trigger it.
    action.setEnabled(true);
    button->click();
    EXPECT_EQ(triggered.count(), 1);

    for (QWidget *w : {static_cast<QWidget *>(button), static_cast<QWidget *>(drop), static_cast<QWidget *>(ribbon.HelpButton()),
                       static_cast<QWidget *>(ribbon.ApplicationButton())})
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();

    QSignalSpy help(&ribbon, &TRibbon::helpRequested);
    ribbon.HelpButton()->setFocus();
    // Space on the focused help button must emit helpRequested exactly once.
    QTest::keyClick(ribbon.HelpButton(), Qt::Key_Space);
    EXPECT_EQ(help.count(), 1);
}

TEST(Ribbon, OwnIconsAreThere)
{
    for (const char *name : {"appmenu", "close", "commands", "deviceinfo", "exit", "firmware", "help", "product", "restore",
                             "update", "website"}) {
        const QIcon icon = TRibbon::Icon(QLatin1String(name));
        // A null pixmap at 32x32 would mean the icon was not found under this name.
        EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << name;
    }
}

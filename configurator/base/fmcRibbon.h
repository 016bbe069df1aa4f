// A small office-style ribbon: a caption bar, a round application-menu button at the corner,
// page tabs with a help button at their right, and pages of titled groups of large buttons
// (icon above caption). Hints show as tooltips and status tips.
#pragma once

#include <QFrame>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace kesto::configurator {

// One group of a page: its buttons in a row, its title below them.
class TRibbonGroup : public QFrame {
    Q_OBJECT
public:
    explicit TRibbonGroup(const QString &title, QWidget *parent = nullptr);
    QString Title() const;

    // A large button that follows the action (caption, icon, hint, enabled, visible); it
    // carries the action's objectName.
    QToolButton *AddAction(QAction *action);
    // A large button that opens menu when pressed; its caption is set with SetButtonText.
    QToolButton *AddDropDown(const QString &objectName, QMenu *menu, const QIcon &icon, const QString &hint);

private:
    QHBoxLayout *m_buttons;
    QLabel *m_title;
};

class TRibbon : public QWidget {
    Q_OBJECT
public:
    static constexpr int RibbonHeight = 150;

    explicit TRibbon(QWidget *parent = nullptr);

    void SetCaption(const QString &caption);
    QString Caption() const;

    // Appends a page with a tab of this caption; returns its index.
    int AddPage(const QString &caption);
    QString PageCaption(int page) const;
    TRibbonGroup *AddGroup(int page, const QString &title);

    // The round button's menu (the ribbon does not own it).
    void SetApplicationMenu(QMenu *menu);
    QToolButton *ApplicationButton() const { return m_appButton; }
    QToolButton *HelpButton() const { return m_helpButton; }

    // A large button's caption, shown literally in at most two lines, broken at the blank
    // nearest the middle when one line would be wider than oneLineWidth pixels.
    static constexpr int OneLineWidth = 84;
    static void SetButtonText(QToolButton *button, const QString &text, int oneLineWidth = OneLineWidth);

    // One of the program's own icons (":/base-icons/<name>.svg"), drawn for this program so
    // that no icon theme is needed.
    static QIcon Icon(const QString &name);

Q_SIGNALS:
    void helpRequested();

private:
    QLabel *m_caption;
    QToolButton *m_appButton;
    QToolButton *m_helpButton;
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
};

} // namespace kesto::configurator

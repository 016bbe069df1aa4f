/*
 * Builds a ribbon from a header grid (round menu button, caption, tabs, help button) over a stack
 * of pages, where tab i shows stacked page i. Each page is a row of groups ending in a stretch,
 * and each group is a row of large tool buttons above a title label. Buttons made from actions
 * keep their two-line caption, accessible name and visibility in step with the action through its
 * changed signal.
 */
#include "fmcRibbon.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// The icons live in a static library: its resources are registered by hand.
static void initBaseIcons() { Q_INIT_RESOURCE(base); }

namespace kesto::configurator {

namespace {

constexpr int LargeIcon = 32;
// Floor for a large button's width, so a short caption still gives a button wide enough to hit.
constexpr int MinButtonWidth = 60;

// Returns text unchanged when it fits or has no blank; otherwise the blank nearest the middle
// becomes a line break, the earlier blank winning a tie. For "Save all devices" (16 characters,
// middle 8) the blanks at 4 and 8 are compared and 8 wins, giving "Save all" over "devices".
QString breakInTwo(const QString &text, const QFontMetrics &metrics, int oneLineWidth)
{
    if (metrics.horizontalAdvance(text) <= oneLineWidth)
        return text;
    const int middle = int(text.size()) / 2;
    int best = -1;
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char(' ') && (best < 0 || qAbs(i - middle) < qAbs(best - middle)))
            best = i;
    if (best < 0)
        return text;
    return text.left(best).trimmed() + QLatin1Char('\n') + text.mid(best + 1).trimmed();
}

// Never narrower than its caption (a squeezed button would elide it), nor than a minimum.
class TLargeButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override
    {
        QSize size = QToolButton::sizeHint();
        size.setWidth(qMax(size.width(), MinButtonWidth));
        return size;
    }
    // Returning the full hint keeps layouts from squeezing the button below its caption.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QToolButton *largeButton(QWidget *parent)
{
    auto *button = new TLargeButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(LargeIcon, LargeIcon));
    button->setAutoRaise(true);
    // Minimum lets the button grow sideways but not shrink below its hint; Expanding fills the
    // group's height.
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

TRibbonGroup::TRibbonGroup(const QString &title, QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    // Stretch factor 1 gives the buttons all spare height and keeps the title at the bottom.
    layout->addLayout(m_buttons, 1);
    m_title = new QLabel(title, this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_title);
}

QString TRibbonGroup::Title() const { return m_title->text(); }

QToolButton *TRibbonGroup::AddAction(QAction *action)
{
    QToolButton *button = largeButton(this);
    button->setObjectName(action->objectName());
    button->setDefaultAction(action);
    // Each change of the action resets the caption to one line; break it again after. A
    // tool button does not follow its action's visibility by itself.
    const auto caption = [button, action] {
        TRibbon::SetButtonText(button, action->iconText());
        button->setAccessibleName(action->iconText());
        button->setVisible(action->isVisible());
    };
    caption();
    // The button is the connection's context, so the connection ends when the button is destroyed
    // and the lambda's raw pointers are not used after that.
    connect(action, &QAction::changed, button, caption);
    m_buttons->addWidget(button);
    return button;
}

QToolButton *TRibbonGroup::AddDropDown(const QString &objectName, QMenu *menu, const QIcon &icon, const QString &hint)
{
    QToolButton *button = largeButton(this);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    m_buttons->addWidget(button);
    return button;
}

void TRibbon::SetButtonText(QToolButton *button, const QString &text, int oneLineWidth)
{
    // Shown as it is: an ampersand in a device's name is no mnemonic.
    QString shown = breakInTwo(text, button->fontMetrics(), oneLineWidth);
    // The break is chosen on the original text, before each '&' is doubled, so breakInTwo measures
    // the characters that are actually drawn.
    button->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QIcon TRibbon::Icon(const QString &name)
{
    // The static's initialiser runs initBaseIcons once, at the first call, before any icon path is
    // resolved; Q_INIT_RESOURCE sits in a file-scope function because it cannot be used inside a
    // namespace.
    static const bool registered = (initBaseIcons(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/base-icons/%1.svg").arg(name));
}

TRibbon::TRibbon(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(RibbonHeight);
    setAutoFillBackground(true);

    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QStringLiteral("ribbonApplicationButton"));
    // A 38 pixel square with the 19 pixel border radius of the style sheet below draws as a
    // circle; the sheet also hides the menu arrow.
    m_appButton->setFixedSize(38, 38);
    m_appButton->setIcon(Icon(QStringLiteral("appmenu")));
    m_appButton->setIconSize(QSize(24, 24));
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    m_appButton->setFocusPolicy(Qt::StrongFocus);
    m_appButton->setToolTip(tr("Application menu"));
    m_appButton->setAccessibleName(tr("Application menu"));
    m_appButton->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid #1f4f94; border-radius: 19px;"
        " background: qradialgradient(cx:0.5, cy:0.35, radius:0.7, fx:0.5, fy:0.3, stop:0 #7fb2f0, stop:1 #2b5fa8); }"
        "QToolButton:hover, QToolButton:focus { border: 2px solid #f0b429; }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"));

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("ribbonCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    QFont captionFont = m_caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 1.1);
    m_caption->setFont(captionFont);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("ribbonTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);

    m_helpButton = new QToolButton(this);
    m_helpButton->setObjectName(QStringLiteral("ribbonHelpButton"));
    m_helpButton->setIcon(Icon(QStringLiteral("help")));
    m_helpButton->setAutoRaise(true);
    m_helpButton->setFocusPolicy(Qt::StrongFocus);
    m_helpButton->setToolTip(tr("Help"));
    m_helpButton->setAccessibleName(tr("Help"));
    connect(m_helpButton, &QToolButton::clicked, this, &TRibbon::helpRequested);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("ribbonPages"));
    m_pages->setFrameShape(QFrame::StyledPanel);
    // Tabs and pages are matched by index, which holds because AddPage appends one of each in the
    // same call.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    auto *header = new QGridLayout;
    header->setContentsMargins(4, 2, 4, 0);
    header->setHorizontalSpacing(6);
    header->setVerticalSpacing(0);
    // Column 0 holds the application button across both rows; row 0 has the caption over columns 1
    // and 2; row 1 has the tabs on the left and help on the right; column 1 takes the spare width.
    header->addWidget(m_appButton, 0, 0, 2, 1, Qt::AlignTop);
    header->addWidget(m_caption, 0, 1, 1, 2);
    header->addWidget(m_tabs, 1, 1, Qt::AlignLeft | Qt::AlignBottom);
    header->addWidget(m_helpButton, 1, 2, Qt::AlignRight | Qt::AlignBottom);
    header->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_pages, 1);
}

void TRibbon::SetCaption(const QString &caption) { m_caption->setText(caption); }

QString TRibbon::Caption() const { return m_caption->text(); }

int TRibbon::AddPage(const QString &caption)
{
    auto *page = new QWidget(m_pages);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    // The closing stretch pushes groups to the left; AddGroup counts on it being the row's last
    // item.
    row->addStretch(1);
    m_pages->addWidget(page);
    return m_tabs->addTab(caption);
}

QString TRibbon::PageCaption(int page) const { return m_tabs->tabText(page); }

// page must be an index returned by AddPage, as its widget and row layout are used unchecked. On
// an empty page the row holds only the stretch, so at is 0: group at 0, line at 1, stretch at 2;
// the next group goes in at 2.
TRibbonGroup *TRibbon::AddGroup(int page, const QString &title)
{
    QWidget *host = m_pages->widget(page);
    auto *row = static_cast<QHBoxLayout *>(host->layout());
    auto *group = new TRibbonGroup(title, host);
    // Groups sit left to right before the closing stretch, a thin line after each.
    const int at = row->count() - 1;
    row->insertWidget(at, group);
    auto *line = new QFrame(host);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->insertWidget(at + 1, line);
    return group;
}

void TRibbon::SetApplicationMenu(QMenu *menu) { m_appButton->setMenu(menu); }

} // namespace kesto::configurator

/*
 * Builds the settings window: actions first, then the ribbon and application menu that show them,
 * the status bar, and the product window as the central widget. The product menu (m_menu) is the
 * hub: the kit's device events feed it, and its signals set the ribbon caption, window title,
 * product button and the product window's device. Construction order matters, because the ribbon
 * adds the actions and the product window must exist before the kit lists devices, so that the
 * first selection reaches it. Placement is read from an INI file before the window is shown and
 * written back on close and on destruction.
 */
#include "fmcConfig.h"

#include "fmcActionEditor.h"
#include "fmcFirmwareBasic.h"
#include "fmcFirmwareDevice.h"
#include "fmcFirmwareUpdate.h"
#include "fmcMessageBox.h"
#include "fmcProduct.h"
#include "fmcRibbon.h"
#include "umcExceptionHandler.h"
#include "umcUtils.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kesto::configurator {

namespace {

// Each constructor sets this and the destructor clears it only while it still points at that
// window, so Instance() returns the last window created that still exists.
TfmConfig *s_instance = nullptr;

// Title of the message boxes this window shows.
const QString ProgramTitle = QStringLiteral("MyKestoMic");

// The window's minimum of 760 x 610 is of the framed window; Qt sizes the client area. A frame of
// 4 pixels a side and a 26-pixel caption make the minimum 760 x 610 framed.
constexpr QSize ClientSize(752, 626);
// 760 - 8 by 610 - 34 gives a client minimum of 752 x 576.
constexpr QSize MinimumClientSize(760 - 8, 610 - 34);

// Three fixed, sunken panels; buildStatusBar adds a fourth that takes the remaining width.
constexpr int StatusPanelWidths[] = {80, 100, 130};

// The product button is wider than the others: a device's description is long.
constexpr int ProductButtonWidth = 220;
// The product button shrinks no narrower than this when the window is narrow; it keeps
// ProductButtonWidth as its maximum.
constexpr int ProductButtonMinimumWidth = 120;
// Line width handed to TRibbon::SetButtonText for the product button's text.
constexpr int ProductButtonLineWidth = 160;

// QMenu reads a single '&' as a mnemonic marker, so a description "A&B" becomes "A&&B" and is
// shown with its ampersand.
QString menuText(const QString &caption)
{
    QString text = caption;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TfmConfig::TfmConfig(TKitObjects &kit, QWidget *parent) : QMainWindow(parent)
{
    // Registered before anything that can fail, so Instance() works while the kit is being
    // connected.
    s_instance = this;

    setObjectName(QStringLiteral("fmConfig"));
    setMinimumSize(MinimumClientSize);
    resize(ClientSize);
    // After the minimum and default size are set, so that a stored size can replace the default
    // and is still raised to the minimum.
    restorePlacement();

    // Must run before buildRibbon, which adds these actions to its groups and menus.
    buildActions();
    buildRibbon();
    buildStatusBar();

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnClient"));
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    // Created before connectKit, so the selection of the first device reaches a product window.
    m_product = new TfmProduct(kit, client);
    clientLayout->addWidget(m_product);
    setCentralWidget(client);

    connect(&m_menu, &TProductMenu::itemsChanged, this, &TfmConfig::rebuildProductMenu);
    // A selection change may ask the user questions and touch the device; its exceptions go to the
    // exception handler rather than out of the signal.
    connect(&m_menu, &TProductMenu::selectionChanged, this, HandlingExceptions(&TfmConfig::showSelection, this));
    connect(&m_menu, &TProductMenu::buttonTextChanged, this, &TfmConfig::setProductButtonText);
    // The ribbon's caption is the window's: what the task bar and a screen reader name.
    connect(&m_menu, &TProductMenu::captionChanged, m_ribbon, &TRibbon::SetCaption);
    connect(&m_menu, &TProductMenu::captionChanged, this, &QWidget::setWindowTitle);
    // The connections above only cover later changes, so caption, title and button text are set
    // once from the menu's current state.
    m_ribbon->SetCaption(m_menu.Caption());
    setWindowTitle(m_menu.Caption());
    setProductButtonText(m_menu.ButtonText(), m_menu.ButtonBold());

    // Enabled states follow the state of things whenever the event loop has nothing to do.
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            HandlingExceptions(&TfmConfig::UpdateActions, this));

    // When connecting fails, the window is still fully built; the error goes to the exception
    // handler and the menu keeps whatever was added before the failure.
    try {
        connectKit(kit);
    } catch (const std::exception &e) {
        HandleException(e);
    }
}

// The product window is detached from its device and deleted before the event object is reset, so
// no device event reaches it half-destroyed; the manager is released afterwards with the other
// members.
TfmConfig::~TfmConfig()
{
    savePlacement();
    if (m_product) {
        m_product->SetProduct(ProductPtr());
        delete m_product;
        m_product = nullptr;
    }
    m_events.reset();
    // Only clears the registration if no later window has replaced it.
    if (s_instance == this)
        s_instance = nullptr;
}

TfmConfig *TfmConfig::Instance() { return s_instance; }

QString TfmConfig::RibbonCaption() const { return m_ribbon->Caption(); }

QString TfmConfig::PlacementFile() { return AppDataFolder(false) + QStringLiteral("/fmcConfig.ini"); }

// The hint serves as both tooltip and status tip, so QMainWindow also shows it in the status bar.
// With a null icon name the action has no icon.
QAction *TfmConfig::makeAction(const char *name, const QString &caption, const QString &hint, const char *icon)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    if (icon)
        action->setIcon(TRibbon::Icon(QLatin1String(icon)));
    return action;
}

void TfmConfig::buildActions()
{
    acDeviceInfo = makeAction("acDeviceInfo", QStringLiteral("&Device Information"),
                              QStringLiteral("Show information about selected device"), "deviceinfo");
    // Kept disabled and hidden; UpdateActions repeats both on every idle pass.
    acDeviceInfo->setEnabled(false);
    acDeviceInfo->setVisible(false);
    acDownload = makeAction("acDownload", QStringLiteral("&Firmware Upgrade"),
                            QStringLiteral("Check for new versions of firmware and allow download to device"), "firmware");
    acCommandDB = makeAction("acCommandDB", QStringLiteral("&Voice Commands"), QStringLiteral("Edit voice commands database"),
                             "commands");
    acRestoreProfile = makeAction("acRestoreProfile", QStringLiteral("&Restore factory settings"),
                                  QStringLiteral("Reset selected profile to factory settings"), "restore");
    acWebSite = makeAction("acWebSite", QStringLiteral("&Vantrel  Speech"), QStringLiteral("Open Vantrel Speech website"),
                           "website");
    acWebUpdate = makeAction("acWebUpdate", QStringLiteral("Check for &Updates"),
                             QStringLiteral("Check for new version of program"), "update");
    acClose = makeAction("acClose", QStringLiteral("&Close"), QStringLiteral("Close this window"), "close");
    acExit = makeAction("acExit", QStringLiteral("E&xit"), QStringLiteral("Terminate program"), "exit");

    // Only download, restore and exit are wrapped for exceptions; the request actions just forward
    // to signals that the owner connects.
    connect(acDownload, &QAction::triggered, this, HandlingExceptions(&TfmConfig::download, this));
    connect(acCommandDB, &QAction::triggered, this, &TfmConfig::commandDBRequested);
    // m_product is null only outside a finished constructor, so the check only matters during
    // construction or destruction.
    connect(acRestoreProfile, &QAction::triggered, this, HandlingExceptions([this] {
                if (m_product)
                    m_product->RestoreProfile();
            }));
    connect(acWebSite, &QAction::triggered, this, &TfmConfig::webSiteRequested);
    connect(acWebUpdate, &QAction::triggered, this, &TfmConfig::checkUpdatesRequested);
    // close() runs closeEvent, which may ask about unsaved changes and only hides the window.
    connect(acClose, &QAction::triggered, this, &QWidget::close);
    connect(acExit, &QAction::triggered, this, HandlingExceptions(&TfmConfig::exitProgram, this));
}

void TfmConfig::buildRibbon()
{
    m_ribbon = new TRibbon(this);
    m_ribbon->setObjectName(QStringLiteral("atbMain"));
    // The ribbon has a single page, which holds all four groups.
    const int page = m_ribbon->AddPage(QStringLiteral("MyKestoMic"));

    m_popProducts = new QMenu(this);
    m_popProducts->setObjectName(QStringLiteral("popProducts"));
    TRibbonGroup *product = m_ribbon->AddGroup(page, QStringLiteral("Product"));
    // The drop-down shows m_popProducts, which rebuildProductMenu refills whenever the menu's
    // entries change.
    m_btProduct = product->AddDropDown(QStringLiteral("btProduct"), m_popProducts,
                                       TRibbon::Icon(QStringLiteral("product")),
                                       QStringLiteral("Selected product (list connected devices)"));
    // The one button that gives way when a long description meets a narrow window.
    m_btProduct->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_btProduct->setMinimumWidth(ProductButtonMinimumWidth);
    // Together with the minimum, this keeps the button between 120 and 220 pixels wide.
    m_btProduct->setMaximumWidth(ProductButtonWidth);
    product->AddAction(acDeviceInfo);
    product->AddAction(acDownload);

    TRibbonGroup *tools = m_ribbon->AddGroup(page, QStringLiteral("Tools"));
    tools->AddAction(acRestoreProfile);
    tools->AddAction(acCommandDB);

    TRibbonGroup *help = m_ribbon->AddGroup(page, QStringLiteral("Help"));
    help->AddAction(acWebSite);
    help->AddAction(acWebUpdate);

    TRibbonGroup *options = m_ribbon->AddGroup(page, QStringLiteral("Options"));
    options->AddAction(acClose);
    options->AddAction(acExit);

    // The application menu reuses the same QAction objects, so their enabled states and handlers
    // are shared with the ribbon buttons.
    m_appMenu = new QMenu(this);
    m_appMenu->setObjectName(QStringLiteral("appMenu"));
    QMenu *helpMenu = m_appMenu->addMenu(QStringLiteral("Help"));
    helpMenu->setObjectName(QStringLiteral("appMenuHelp"));
    helpMenu->addAction(acWebSite);
    helpMenu->addAction(acWebUpdate);
    m_appMenu->addAction(acClose);
    m_appMenu->addAction(acExit);
    m_ribbon->SetApplicationMenu(m_appMenu);

    connect(m_ribbon, &TRibbon::helpRequested, this, &TfmConfig::helpContentsRequested);
    // F1 opens the manual from the window too, as it does from the tray menu.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setObjectName(QStringLiteral("scHelpContents"));
    connect(f1, &QShortcut::activated, this, &TfmConfig::helpContentsRequested);
    // The ribbon takes the place of the main window's menu bar.
    setMenuWidget(m_ribbon);
}

void TfmConfig::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // Panels of 80, 100 and 130 pixels, then the stretching one.
    for (int width : StatusPanelWidths) {
        auto *panel = new QLabel(bar);
        panel->setFixedWidth(width);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        bar->addWidget(panel);
    }
    auto *rest = new QLabel(bar);
    rest->setFrameShape(QFrame::Panel);
    rest->setFrameShadow(QFrame::Sunken);
    bar->addWidget(rest, 1);
}

// Creates this window's own kit manager and event object. Added and removed devices go to the
// menu; joystick buttons go to NotifyJoystickButtons. Devices already present are added in the
// kit's order, and the first one is selected, or a null product when there are none. Any exception
// escapes to the constructor's catch.
void TfmConfig::connectKit(TKitObjects &kit)
{
    m_manager = kit.CreateManager();
    m_events = std::make_unique<TKitEvents>(m_manager);
    connect(m_events.get(), &TKitEvents::productAdded, &m_menu, HandlingExceptions(&TProductMenu::ProductArrived, &m_menu));
    connect(m_events.get(), &TKitEvents::productRemoved, &m_menu, HandlingExceptions(&TProductMenu::ProductRemoved, &m_menu));
    connect(m_events.get(), &TKitEvents::jsButtonEvent, this, HandlingExceptions(&TfmConfig::NotifyJoystickButtons, this));
    // Connected with the others, but the slot does nothing; the product window follows button
    // presses itself.
    connect(m_events.get(), &TKitEvents::buttonEvent, this, &TfmConfig::onButtonEvent);

    ComPtr<IkdProducts> products;
    KitCheck(m_manager->get_Products(products.Put()), "Products");
    const LONG count = KitValue(products.Get(), &IkdProducts::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ProductPtr product;
        KitCheck(products->get_Item(i, product.Put()), "Item");
        m_menu.AddProduct(product);
    }
    m_menu.SelectProduct(m_menu.Entries().empty() ? ProductPtr() : m_menu.Entries().front().Product);
}

// Old items are removed and each entry gets a checkable item in an exclusive group, so exactly one
// shows a check. Each item's triggered handler keeps the entry's position, so a click with index 2
// calls ClickItem(2); the UID is stored as item data.
void TfmConfig::rebuildProductMenu()
{
    m_popProducts->clear();
    auto *group = new QActionGroup(m_popProducts);
    group->setExclusive(true);
    const auto &entries = m_menu.Entries();
    for (int i = 0; i < int(entries.size()); ++i) {
        QAction *item = m_popProducts->addAction(menuText(entries[size_t(i)].Description));
        item->setCheckable(true);
        item->setChecked(entries[size_t(i)].Checked);
        item->setData(int(entries[size_t(i)].UID));
        group->addAction(item);
        connect(item, &QAction::triggered, this, HandlingExceptions([this, i] { m_menu.ClickItem(i); }));
    }
}

// Three cases: when the device shown is still listed and the user cancels the question about
// unsaved changes, the menu's selection goes back to that device; when it has gone from the list,
// saving the profile is offered and then the new product is shown; when nothing was shown, the new
// product is shown directly.
void TfmConfig::showSelection(const ProductPtr &product)
{
    // m_keepingSelection makes the re-selection below return here at once instead of asking again.
    if (!m_product || m_keepingSelection)
        return;
    // Another device (or the same one read again) replaces the working profile: unsaved
    // changes are not dropped without a question while the device shown is still there.
    const ProductPtr shown = m_product->Product();
    const bool shownListed = shown && std::any_of(m_menu.Entries().begin(), m_menu.Entries().end(),
                                                  [&](const auto &entry) { return entry.Product.Get() == shown.Get(); });
    if (shownListed && !m_product->ConfirmCloseProduct()) {
        m_keepingSelection = true;
        // The scope guard clears the flag even when SelectProduct throws.
        const auto done = qScopeGuard([this] { m_keepingSelection = false; });
        m_menu.SelectProduct(shown);
        return;
    }
    if (shown && !shownListed)
        m_product->OfferToSaveProfile();
    m_product->SetProduct(product);
}

// Only the action editor inside the product window is refreshed. It is left alone when it is
// missing, has unsaved changes, holds an invalid product, or shows a device with another serial
// number. Otherwise, setting the same product again makes it read the device's actions anew.
void TfmConfig::DeviceActionsWritten(const QString &serial)
{
    auto *editor = m_product ? m_product->findChild<TfmActionEditor *>() : nullptr;
    if (!editor || editor->Modified())
        return;
    const ProductPtr shown = editor->Product();
    // Validity is checked first, because the serial number is read from the product only when it
    // passes.
    if (!ProductIsValid(shown.Get()) || KitText(shown.Get(), &IkdProduct::get_SerialNumber, "SerialNumber") != serial)
        return;
    editor->SetProduct(shown);
}

void TfmConfig::setProductButtonText(const QString &text, bool bold)
{
    QFont font = m_btProduct->font();
    font.setBold(bold);
    m_btProduct->setFont(font);
    TRibbon::SetButtonText(m_btProduct, text, ProductButtonLineWidth);
    // The accessible name holds the full text, however SetButtonText lays it out on the button.
    m_btProduct->setAccessibleName(text);
}

void TfmConfig::NotifyJoystickButtons(const TIkdProductInfo &info, int btnMask)
{
    // Acts only when the menu maps the info and mask to a button index and a product window
    // exists.
    const std::optional<int> index = m_menu.ButtonIndexFor(info, btnMask);
    if (index && m_product)
        m_product->PerformButtonClick(*index);
}

void TfmConfig::onButtonEvent(const ProductPtr &, int, int)
{
    // Subscribed like the other events; the product window follows presses itself.
}

// Runs each time the event loop is about to wait, so it has to stay cheap. Firmware download needs
// a selected product, and restore needs a non-empty current profile.
void TfmConfig::UpdateActions()
{
    acDeviceInfo->setEnabled(false);
    acDeviceInfo->setVisible(false);
    acDownload->setEnabled(bool(m_menu.SelectedProduct()));
    acRestoreProfile->setEnabled(m_product && !m_product->CurrentProfile().isEmpty());
}

void TfmConfig::download()
{
    if (!m_menu.SelectedProduct()) {
        ShowMessageBox({.Parent = this,
                        .Icon = QMessageBox::Warning,
                        .Title = ProgramTitle,
                        .Text = QStringLiteral("No product selected."),
                        .Default = QMessageBox::Ok});
        return;
    }
    // Modifiers are read at the moment of the click: Ctrl+Shift together opens the basic firmware
    // window, and any other combination opens the update window.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    // Without options handed in by SetFirmwareManagerOptions, FirmwareManagerOptions() supplies
    // the default.
    const TmcHIDManagerOptions options = m_firmwareManagerOptions.value_or(FirmwareManagerOptions());
    if (held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::ShiftModifier)) {
        TformFirmwareBasic window(options, this);
        window.SetProduct(m_menu.SelectedProduct());
        window.exec();
    } else {
        TfmFirmwareUpdate window(options, this);
        // Only the update window takes the online check; an empty function means it offers none.
        window.SetOnlineCheck(m_firmwareOnlineCheck);
        window.SetProduct(m_menu.SelectedProduct());
        window.exec();
    }
}

// Only emits exitRequested; the receiver ends the program. A cancelled question leaves everything
// as it was.
void TfmConfig::exitProgram()
{
    if (!m_product || m_product->ConfirmCloseProduct())
        Q_EMIT exitRequested();
}

void TfmConfig::closeEvent(QCloseEvent *event)
{
    // A session that ends is never held up by a question.
    if (qApp->isSavingSession() || !m_product || m_product->ConfirmCloseProduct()) {
        savePlacement();
        event->accept(); // hides: the window lives until the program ends
    } else {
        event->ignore();
    }
}

void TfmConfig::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The timer defers the work until Qt has finished handling the state change. The minimised
    // flag is cleared first, so the next show is not minimised. If closeEvent then refuses, the
    // window stays visible and restored.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Minimising closes (hides) the window instead; the program stays in the tray.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            close();
        });
    }
}

// Each key counts only if it converts to an integer, and keys are applied in pairs: both Width and
// Height, or both Left and Top. A stored 600 x 500 is raised to the 752 x 576 minimum. When the
// stored rectangle meets no screen's available area, it is centred on the primary screen and its
// top-left is pushed right and down into that area, so the caption stays reachable.
void TfmConfig::restorePlacement()
{
    QSettings ini(PlacementFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("fmConfig"));
    bool haveLeft = false, haveTop = false, haveWidth = false, haveHeight = false;
    const int left = ini.value(QStringLiteral("Left")).toInt(&haveLeft);
    const int top = ini.value(QStringLiteral("Top")).toInt(&haveTop);
    const int width = ini.value(QStringLiteral("Width")).toInt(&haveWidth);
    const int height = ini.value(QStringLiteral("Height")).toInt(&haveHeight);
    // A missing key means not maximised.
    const bool maximized = ini.value(QStringLiteral("Maximized"), false).toBool();
    ini.endGroup();
    if (haveWidth && haveHeight)
        resize(QSize(width, height).expandedTo(minimumSize()));
    if (haveLeft && haveTop) {
        QRect placed(QPoint(left, top), size());
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(placed);
        // A placement left from a screen that is gone comes back to the primary one.
        if (!onScreen && QGuiApplication::primaryScreen()) {
            const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
            placed.moveCenter(available.center());
            placed.moveTopLeft(QPoint(qMax(placed.left(), available.left()), qMax(placed.top(), available.top())));
        }
        move(placed.topLeft());
    }
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Writes the left, top, width and height of the normal (unmaximised) placement plus the maximised
// flag; restorePlacement reads them back.
void TfmConfig::savePlacement() const
{
    QSettings ini(PlacementFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("fmConfig"));
    // The frame's place and the client's size, also of a maximised window's normal state.
    QRect normal(pos(), size());
    if (isMaximized())
        normal = QRect(normalGeometry().topLeft() - (geometry().topLeft() - pos()), normalGeometry().size());
    ini.setValue(QStringLiteral("Left"), normal.left());
    ini.setValue(QStringLiteral("Top"), normal.top());
    ini.setValue(QStringLiteral("Width"), normal.width());
    ini.setValue(QStringLiteral("Height"), normal.height());
    ini.setValue(QStringLiteral("Maximized"), isMaximized());
    ini.endGroup();
    // Errors are ignored: a placement that cannot be kept is not worth a message.
    ini.sync();
}

} // namespace kesto::configurator

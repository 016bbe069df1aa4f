/*
 * A widget that edits a device's action list through profiles. A profile bar sits at the top;
 * below it is the list of the actions for the chosen object, with add, remove and move buttons;
 * under that is either the editor frame for the selected action's type or the help panel.
 * SetProduct resets everything and reads the device's ids to find its profile files. It creates a
 * Default profile from the device when there are none, then opens the first profile that matches
 * the device's actions, or saves a new Unknown one. FActions is the working list that every button
 * edits, FModified marks unsaved edits, and FCurrentProfile names the open profile. UpdateActions
 * derives the buttons' states from these whenever the event loop is about to wait.
 */
#include "fmcActionEditor.h"

#include "fmcActionFrame.h"
#include "fmcHelp.h"
#include "fmcInputBox.h"
#include "fmcMessageBox.h"
#include "fmcNewAction.h"
#include "umcActionFrames.h"
#include "umcActionRows.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"
#include "umcProfiles.h"
#include "umcUtils.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

// Q_INIT_RESOURCE has to be used outside any namespace. It runs at the start of the constructor,
// before any button loads its icon.
static void initActionIcons() { Q_INIT_RESOURCE(actions); }

namespace kesto::configurator {

namespace {

const QString BoxTitle = QStringLiteral("MyKestoMic");
constexpr int ProfileBarMinimumWidth = 425;
constexpr int MinimumColumnWidth = 75;
// Room a cell leaves around its text (frame and margins of the usual styles).
constexpr int CellPadding = 8;

// The hint also becomes the accessible name, since these buttons show only an icon. StrongFocus
// lets a click focus them as well as Tab.
QToolButton *IconButton(const char *name, const QString &hint, const char *icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(QStringLiteral(":/actions-icons/%1.svg").arg(QLatin1String(icon))));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// No is both the default and the escape button, so neither Enter nor Esc confirms. Plain text
// keeps names containing "<" from being read as markup.
bool AskYesNo(QWidget *parent, const QString &text)
{
    return ShowMessageBox({.Parent = parent,
                           .Icon = QMessageBox::Question,
                           .Title = BoxTitle,
                           .Text = text,
                           .Buttons = QMessageBox::Yes | QMessageBox::No,
                           .Default = QMessageBox::No,
                           .Escape = QMessageBox::No,
                           .Format = Qt::PlainText})
        == QMessageBox::Yes;
}

void Tell(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    ShowMessageBox({.Parent = parent, .Icon = icon, .Title = BoxTitle, .Text = text, .Default = QMessageBox::Ok,
                    .Format = Qt::PlainText});
}

} // namespace

// FCurrentObj starts at ot_none, so no object's actions show and the add button stays off until
// ShowActions picks one. FNewActionDialog starts as ExecNewAction; AddAction calls it through the
// member.
TfmActionEditor::TfmActionEditor(TKitObjects &kit, QWidget *parent)
    : QWidget(parent), FKit(kit), FCurrentObj(ot_none), FNewActionDialog(&ExecNewAction),
      FRows(new TmcActionRowsModel(this))
{
    initActionIcons();
    setObjectName(QStringLiteral("fmActionEditor"));
    setWindowTitle(QStringLiteral("Device Actions"));

    // The profile tool bar.
    pnProfiles = new QWidget(this);
    pnProfiles->setObjectName(QStringLiteral("pnProfiles"));
    pnProfiles->setMinimumWidth(ProfileBarMinimumWidth);
    lbProfiles = new QLabel(QStringLiteral(" &Profile:"), pnProfiles);
    lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
    cbProfiles = new QComboBox(pnProfiles);
    cbProfiles->setObjectName(QStringLiteral("cbProfiles"));
    cbProfiles->setEditable(false);
    cbProfiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbProfiles->setMinimumContentsLength(12);
    cbProfiles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lbProfiles->setBuddy(cbProfiles);
    btNewProfile = IconButton("btNewProfile", QStringLiteral("Create new profile"), "profile-new", pnProfiles);
    btSaveProfile = IconButton("btSaveProfile", QStringLiteral("Save current profile"), "profile-save", pnProfiles);
    btDiscardChanges = IconButton("btDiscardChanges", QStringLiteral("Discard changes"), "profile-discard", pnProfiles);
    btDeleteProfile = IconButton("btDeleteProfile", QStringLiteral("Delete current profile"), "profile-delete", pnProfiles);
    btLoadFromDevice = IconButton("btLoadFromDevice", QStringLiteral("Load actions from device"), "device-load", pnProfiles);
    btSaveToDevice = IconButton("btSaveToDevice", QStringLiteral("Save actions to device"), "device-save", pnProfiles);
    auto *bar = new QHBoxLayout(pnProfiles);
    bar->setContentsMargins(0, 2, 0, 2);
    bar->addWidget(lbProfiles);
    bar->addWidget(cbProfiles, 1);
    for (QToolButton *button : {btNewProfile, btSaveProfile, btDiscardChanges, btDeleteProfile})
        bar->addWidget(button);
    bar->addSpacing(8);
    bar->addWidget(btLoadFromDevice);
    bar->addWidget(btSaveToDevice);

    // The action list with its buttons, and below it the panel of the type editor or help.
    spEditor = new QSplitter(Qt::Vertical, this);
    spEditor->setObjectName(QStringLiteral("spEditor"));
    spEditor->setChildrenCollapsible(false);
    gbActions = new QGroupBox(spEditor);
    gbActions->setObjectName(QStringLiteral("gbActions"));
    lvActions = new QTableView(gbActions);
    lvActions->setObjectName(QStringLiteral("lvActions"));
    lvActions->setModel(FRows);
    lvActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvActions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvActions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvActions->setShowGrid(true);
    lvActions->setWordWrap(false);
    lvActions->setTabKeyNavigation(false);
    lvActions->verticalHeader()->hide();
    // Rows are the font's height plus 8 pixels, and the list is always at least three such rows
    // tall.
    lvActions->verticalHeader()->setDefaultSectionSize(lvActions->fontMetrics().height() + 8);
    lvActions->horizontalHeader()->setStretchLastSection(true);
    lvActions->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    lvActions->horizontalHeader()->setMinimumSectionSize(MinimumColumnWidth);
    lvActions->setMinimumHeight(lvActions->verticalHeader()->defaultSectionSize() * 3);
    btAddAction = IconButton("btAddAction", QStringLiteral("Add new action"), "action-add", gbActions);
    btDeleteAction = IconButton("btDeleteAction", QStringLiteral("Remove selected action"), "action-delete", gbActions);
    btActionUp = IconButton("btActionUp", QStringLiteral("Move action up"), "action-up", gbActions);
    btActionDown = IconButton("btActionDown", QStringLiteral("Move action down"), "action-down", gbActions);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QToolButton *button : {btAddAction, btDeleteAction, btActionUp, btActionDown})
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto *group = new QHBoxLayout(gbActions);
    group->addWidget(lvActions, 1);
    group->addLayout(buttons);

    // The keyboard editor is taller and wider than this panel at the window's default size:
    // the panel scrolls rather than pushing the window past the screen or cutting it off.
    scActionFrame = new QScrollArea(spEditor);
    scActionFrame->setObjectName(QStringLiteral("scActionFrame"));
    scActionFrame->setFrameShape(QFrame::NoFrame);
    scActionFrame->setWidgetResizable(true);
    pnActionFrame = new QWidget;
    pnActionFrame->setObjectName(QStringLiteral("pnActionFrame"));
    auto *frameLayout = new QVBoxLayout(pnActionFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    FHelpForm = TfmHelp::PlugIn(this, QStringLiteral("fmActionEditor"), pnActionFrame);
    scActionFrame->setWidget(pnActionFrame);
    spEditor->addWidget(gbActions);
    spEditor->addWidget(scActionFrame);
    spEditor->setStretchFactor(0, 2);
    spEditor->setStretchFactor(1, 3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnProfiles);
    layout->addWidget(spEditor, 1);

    setTabOrder(cbProfiles, btNewProfile);
    setTabOrder(btNewProfile, btSaveProfile);
    setTabOrder(btSaveProfile, btDiscardChanges);
    setTabOrder(btDiscardChanges, btDeleteProfile);
    setTabOrder(btDeleteProfile, btLoadFromDevice);
    setTabOrder(btLoadFromDevice, btSaveToDevice);
    setTabOrder(btSaveToDevice, lvActions);
    setTabOrder(lvActions, btAddAction);
    setTabOrder(btAddAction, btDeleteAction);
    setTabOrder(btDeleteAction, btActionUp);
    setTabOrder(btActionUp, btActionDown);

    // QComboBox::activated fires only for the user's choice, so the setCurrentIndex calls in this
    // class never re-enter ProfileChosen.
    connect(cbProfiles, &QComboBox::activated, this, HandlingExceptions(&TfmActionEditor::ProfileChosen, this));
    connect(btNewProfile, &QToolButton::clicked, this, HandlingExceptions([this] { NewProfile(); }));
    connect(btSaveProfile, &QToolButton::clicked, this, HandlingExceptions([this] { SaveProfile(); }));
    connect(btDiscardChanges, &QToolButton::clicked, this, HandlingExceptions([this] { DiscardChanges(); }));
    connect(btDeleteProfile, &QToolButton::clicked, this, HandlingExceptions([this] { DeleteProfile(); }));
    connect(btLoadFromDevice, &QToolButton::clicked, this, HandlingExceptions([this] { LoadFromDevice(); }));
    connect(btSaveToDevice, &QToolButton::clicked, this, HandlingExceptions([this] { SaveToDevice(); }));
    connect(btAddAction, &QToolButton::clicked, this, HandlingExceptions([this] { AddAction(); }));
    connect(btDeleteAction, &QToolButton::clicked, this, HandlingExceptions([this] { RemoveAction(); }));
    connect(btActionUp, &QToolButton::clicked, this, HandlingExceptions([this] { MoveAction(-1); }));
    connect(btActionDown, &QToolButton::clicked, this, HandlingExceptions([this] { MoveAction(1); }));
    connect(lvActions->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            HandlingExceptions([this] { SelectionChanged(); }));
    // Every time the thread's event loop is about to wait, the buttons are brought up to date, so
    // handlers need not call UpdateActions after each change.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, HandlingExceptions([this] { UpdateActions(); }));

    // When the kit cannot create the list, the error is shown and FActions stays null; SetProduct
    // tries again.
    CallHandlingExceptions([this] { FActions = FKit.CreateActions(); });
    RebuildList();
}

TfmActionEditor::~TfmActionEditor()
{
    delete std::exchange(FActionFrame, nullptr);
}

// The prefix is set only by SetProduct and only for a product that was valid and not a bootloader.
// A product that becomes invalid later keeps its prefix until the next SetProduct.
bool TfmActionEditor::HasProduct() const
{
    return !FPrefix.isEmpty();
}

QString TfmActionEditor::ProfileFile(const QString &Name) const
{
    if (!HasProduct())
        return {};
    return ProfileFileName(ProfilesFolder(true), FPrefix, Name);
}

// A product in bootloader mode is treated as no product. The order is: reset the state and empty
// the list, then set the prefix, list the profiles (which may write Default), and match the
// device. Finally the view returns to no object.
void TfmActionEditor::SetProduct(const ProductPtr &value)
{
    FProduct = value;
    // Short-circuiting means IsBootloader is read only from a valid product.
    if (ProductIsValid(FProduct.Get()) && KitBool(FProduct.Get(), &IkdProduct::get_IsBootloader, "IsBootloader"))
        FProduct = nullptr;

    FCurrentObj = ot_none;
    FCurrentIdx = -1;
    FHint.clear();
    FCurrentProfile.clear();
    FModified = false;
    FPrefix.clear();
    FProfiles.clear();
    cbProfiles->clear();
    if (!FActions)
        FActions = FKit.CreateActions();
    KitCheck(FActions->Clear(), "Clear");
    RebuildList();
    if (ProductIsValid(FProduct.Get())) {
        FVendorID = std::uint16_t(KitValue(FProduct.Get(), &IkdProduct::get_VendorID, "VendorID"));
        FProductID = std::uint16_t(KitValue(FProduct.Get(), &IkdProduct::get_ProductID, "ProductID"));
        FPrefix = ProfilePrefix(FVendorID, FProductID);
    }
    RefreshProfileList();
    if (ProductIsValid(FProduct.Get()))
        MatchDevice();
    ShowActions(ot_none, -1, QString());
}

void TfmActionEditor::ShowActions(int AObj, int AIdx, const QString &Hint)
{
    FCurrentObj = AObj;
    FCurrentIdx = AIdx;
    FHint = Hint;
    RebuildList();
}

// --- profiles ---------------------------------------------------------------------------

void TfmActionEditor::RefreshProfileList()
{
    // Default is written only when no file is listed and the product is valid. A current profile
    // that is not listed leaves the combo box showing nothing (index -1).
    FProfiles = HasProduct() ? ListProfiles(ProfilesFolder(true), FPrefix) : QStringList();
    if (HasProduct() && FProfiles.isEmpty() && ProductIsValid(FProduct.Get())) {
        CreateDefaultProfile();
        FProfiles = ListProfiles(ProfilesFolder(true), FPrefix);
    }
    cbProfiles->clear();
    cbProfiles->addItems(FProfiles);
    cbProfiles->setCurrentIndex(IndexOfProfile(FProfiles, FCurrentProfile));
}

// This replaces the working list's contents with the device's actions, then writes them as
// Default. The second listing keeps an existing profile from being overwritten.
void TfmActionEditor::CreateDefaultProfile()
{
    if (!ListProfiles(ProfilesFolder(true), FPrefix).isEmpty())
        return;
    LoadDeviceActions();
    KitCheck(FActions->SaveToFile(BStr(ProfileFile(DefaultProfileName)).Get()), "SaveToFile");
}

// FProduct is dereferenced, so callers check ProductIsValid first.
void TfmActionEditor::LoadDeviceActions()
{
    Variant data;
    KitCheck(FProduct->GetDeviceActionsData(data.Put()), "GetDeviceActionsData");
    KitCheck(FActions->SetRawData(*data.Get()), "SetRawData");
}

// The scope guard restores the cursor even when a kit call throws. Profiles are tried in FProfiles
// order, the file system's, and the first match wins.
void TfmActionEditor::MatchDevice()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    Variant data;
    KitCheck(FProduct->GetDeviceActionsData(data.Put()), "GetDeviceActionsData");
    TProfileMatcher matcher(FKit, *data.Get());
    for (const QString &name : std::as_const(FProfiles)) {
        if (matcher.Matches(ProfileFile(name))) {
            SelectProfile(name);
            return;
        }
    }
    CreateUnknownProfile(matcher.DeviceList());
}

// The working list becomes the device's list from the matcher, saved under the first free Unknown
// name and then opened.
void TfmActionEditor::CreateUnknownProfile(const ActionsPtr &DeviceList)
{
    if (!ProductIsValid(FProduct.Get()))
        return;
    const QString name = FreeUnknownProfileName(FProfiles);
    FActions = DeviceList;
    SaveAs(name);
    RefreshProfileList();
    SelectProfile(name);
    // Written so that it can be listed, but the user has not named or kept it yet.
    FModified = true;
}

// FCurrentProfile is cleared first, so when nothing opens, no profile is current. Example: "Work"
// is asked for and is also the last used, so it enters once. If it is damaged, "Default" is tried
// next.
void TfmActionEditor::SelectProfile(const QString &Name)
{
    FCurrentProfile.clear();
    if (!HasProduct())
        return;
    // The name asked for, the last used, "Default", the first: a damaged file gives way to
    // the next of these instead of leaving no profile.
    std::vector<int> candidates;
    for (const QString &name : {Name, MCRegistry().GetLastUsedProfile(FVendorID, FProductID), DefaultProfileName}) {
        const int index = name.isEmpty() ? -1 : IndexOfProfile(FProfiles, name);
        if (index >= 0 && std::find(candidates.begin(), candidates.end(), index) == candidates.end())
            candidates.push_back(index);
    }
    // Falls back to the first listed profile only when none of the three names is listed.
    if (candidates.empty() && !FProfiles.isEmpty())
        candidates.push_back(0);

    bool opened = false;
    for (int index : candidates) {
        // The box shows each candidate while it is tried, including while a damage message is up.
        cbProfiles->setCurrentIndex(index);
        if (OpenProfile(FProfiles[index]) != TOpenResult::Damaged) {
            opened = true;
            break;
        }
    }
    if (!opened) {
        cbProfiles->setCurrentIndex(-1);
        // With nothing listed the list is emptied; after damaged files it keeps what it held.
        if (candidates.empty())
            KitCheck(FActions->Clear(), "Clear");
    }
    ShowActions(FCurrentObj, FCurrentIdx, FHint);
}

// Damaged returns before FCurrentProfile or the last-used setting change. Missing still makes the
// name current with the working list unchanged, and SelectProfile accepts that. A failing
// LoadFromFile throws out through SelectProfile.
TfmActionEditor::TOpenResult TfmActionEditor::OpenProfile(const QString &Name)
{
    const QString file = ProfileFile(Name);
    const TProfileFileData data = ReadProfileFile(file);
    if (data.State == TProfileFileData::Damaged) {
        Tell(this, QMessageBox::Critical,
             QStringLiteral("Profile \"%1\" cannot be loaded: the file \"%2\" is damaged or is not a profile of this device.")
                 .arg(Name, file));
        return TOpenResult::Damaged;
    }
    TOpenResult result = TOpenResult::Missing;
    if (data.State == TProfileFileData::Missing) {
        Tell(this, QMessageBox::Critical, QStringLiteral("File not found: \"%1\"").arg(file));
    } else {
        // Loaded beside the working list, which it replaces only when it fits the device.
        ActionsPtr loaded = FKit.CreateActions();
        KitCheck(loaded->LoadFromFile(BStr(file).Get()), "LoadFromFile");
        if (!FitsProduct(loaded.Get())) {
            Tell(this, QMessageBox::Critical,
                 QStringLiteral("Profile \"%1\" cannot be loaded: the file \"%2\" is damaged or is not a profile of this device.")
                     .arg(Name, file));
            return TOpenResult::Damaged;
        }
        FActions = loaded;
        result = TOpenResult::Opened;
    }
    FCurrentProfile = Name;
    MCRegistry().SetLastUsedProfile(FVendorID, FProductID, Name);
    FModified = false;
    return result;
}

bool TfmActionEditor::FitsProduct(IkdActions *List)
{
    return ActionsFitProduct(List, FProduct.Get());
}

// Writes the working list only. The open profile's name stays, so saving under another name does
// not switch profiles by itself.
void TfmActionEditor::SaveAs(const QString &Name)
{
    KitCheck(FActions->SaveToFile(BStr(ProfileFile(Name)).Get()), "SaveToFile");
    FModified = false;
}

// Returns false when no profile is open or the name question is cancelled. An Unknown profile is
// saved under the name given, its Unknown file is removed, and the named one is opened.
bool TfmActionEditor::SaveCurrentProfile()
{
    if (FCurrentProfile.isEmpty())
        return false;
    if (FCurrentProfile != UnknownProfileName) {
        SaveAs(FCurrentProfile);
        return true;
    }
    const std::optional<QString> name = AskProfileName();
    if (!name)
        return false;
    SaveAs(*name);
    QFile::remove(ProfileFile(UnknownProfileName));
    RefreshProfileList();
    SelectProfile(*name);
    return true;
}

void TfmActionEditor::SaveProfile()
{
    SaveCurrentProfile();
}

// Starts from a proposed free name such as "Profile2". A rejected answer stays in the box for
// correction, and only cancelling leaves the loop without a name.
std::optional<QString> TfmActionEditor::AskProfileName()
{
    QString text = ProposedProfileName(FProfiles);
    for (;;) {
        const std::optional<QString> answer = AskText({.Parent = this,
                                                       .Title = QStringLiteral("New Profile"),
                                                       .Prompt = QStringLiteral("Select the name for the new profile"),
                                                       .Text = text,
                                                       .ObjectName = QStringLiteral("NewProfileBox")});
        if (!answer)
            return std::nullopt;
        text = *answer;
        if (!IsValidProfileName(text))
            Tell(this, QMessageBox::Warning, QStringLiteral("Invalid profile name. Use only alphanumeric characters."));
        else if (IndexOfProfile(FProfiles, text) >= 0)
            Tell(this, QMessageBox::Warning, QStringLiteral("A profile with name \"%1\" already exists.").arg(text));
        else
            return text;
    }
}

// The working list, unsaved edits included, is written under the new name and opened. The previous
// profile's file keeps what it last saved.
void TfmActionEditor::NewProfile()
{
    if (!ProductIsValid(FProduct.Get()))
        return;
    const std::optional<QString> name = AskProfileName();
    if (!name)
        return;
    SaveAs(*name);
    RefreshProfileList();
    SelectProfile(*name);
}

// Without unsaved edits there is no question. A damaged file keeps the working list and FModified
// as they were.
void TfmActionEditor::DiscardChanges()
{
    if (!ProductIsValid(FProduct.Get()) || FCurrentProfile.isEmpty())
        return;
    if (FModified && !AskYesNo(this, QStringLiteral("Are you sure you want to discard current changes and reload profile?")))
        return;
    if (OpenProfile(FCurrentProfile) != TOpenResult::Damaged)
        FModified = false;
    RebuildList();
}

// Default can never be deleted. The later SelectProfile falls through to the last used profile (no
// longer listed once deleted), then Default, then the first.
void TfmActionEditor::DeleteProfile()
{
    if (!ProductIsValid(FProduct.Get()) || FCurrentProfile.isEmpty() || FCurrentProfile == DefaultProfileName)
        return;
    if (!AskYesNo(this, QStringLiteral("Are you sure you want to delete profile \"%1\"?").arg(FCurrentProfile)))
        return;
    const QString file = ProfileFile(FCurrentProfile);
    // A file that is already gone counts as deleted.
    if (QFile::exists(file) && !QFile::remove(file))
        throw EFileError(QStringLiteral("Cannot delete file \"%1\".").arg(file));
    RefreshProfileList();
    SelectProfile(QString());
}

// Only the working list changes; the profile's file keeps its contents until it is saved.
void TfmActionEditor::LoadFromDevice()
{
    if (!ProductIsValid(FProduct.Get()))
        return;
    if (FModified
        && !AskYesNo(this, QStringLiteral("Do you want to discard current configuration and load the settings from device?")))
        return;
    LoadDeviceActions();
    SetModified();
    RebuildList();
}

// Sends the working list whether or not it has been saved to its profile.
void TfmActionEditor::SaveToDevice()
{
    if (!ProductIsValid(FProduct.Get()))
        return;
    Variant data;
    KitCheck(FActions->GetRawData(data.Put()), "GetRawData");
    KitCheck(FProduct->SetDeviceActionsData(*data.Get()), "SetDeviceActionsData");
    Tell(this, QMessageBox::Information, QStringLiteral("Device updated."));
}

// An index outside the list falls back through SelectProfile's choices. Choosing the open profile
// does nothing, and a refusal puts the box back on the open profile.
void TfmActionEditor::ProfileChosen(int Index)
{
    if (Index < 0 || Index >= FProfiles.size()) {
        SelectProfile(QString());
        return;
    }
    const QString name = FProfiles[Index];
    if (name == FCurrentProfile)
        return;
    if (ConfirmCloseProfile()) {
        SelectProfile(name);
        if (FRows->rowCount() > 0)
            SelectRow(0);
    } else {
        cbProfiles->setCurrentIndex(IndexOfProfile(FProfiles, FCurrentProfile));
    }
}

// Cancel is offered and is the default, so closing the question keeps the profile open.
bool TfmActionEditor::ConfirmCloseProfile()
{
    return AskToSaveProfile(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
}

void TfmActionEditor::OfferToSaveProfile()
{
    // The device has gone, so Cancel could keep nothing: the changes are saved or dropped.
    if (!FCurrentProfile.isEmpty())
        AskToSaveProfile(QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

// Returns true when the caller may go on (nothing changed, No, or saved) and false when it must
// stay (Cancel, a failed save, or a cancelled name). Escape means Cancel where Cancel is offered,
// and No otherwise.
bool TfmActionEditor::AskToSaveProfile(QMessageBox::StandardButtons Buttons, QMessageBox::StandardButton Default)
{
    if (!FModified)
        return true;
    const QString text = FCurrentProfile == UnknownProfileName
        ? QStringLiteral("Profile \"%1\" has not been saved.\nDo you want to save it?").arg(FCurrentProfile)
        : QStringLiteral("Profile \"%1\" has been modified.\nDo you want to save changes?").arg(FCurrentProfile);
    const QMessageBox::StandardButton answer = ShowMessageBox({.Parent = this,
                                                               .Icon = QMessageBox::Question,
                                                               .Title = BoxTitle,
                                                               .Text = text,
                                                               .Buttons = Buttons,
                                                               .Default = Default,
                                                               .Escape = Buttons.testFlag(QMessageBox::Cancel)
                                                                   ? QMessageBox::Cancel
                                                                   : QMessageBox::No,
                                                               .Format = Qt::PlainText});
    if (answer == QMessageBox::No)
        return true;
    if (answer != QMessageBox::Yes)
        return false;
    // A save that fails or whose name question is cancelled keeps the changes and the window.
    try {
        // The exception is shown here rather than passed up, so the caller just sees false.
        return SaveCurrentProfile();
    } catch (const std::exception &e) {
        HandleException(e);
        return false;
    }
}

// RestoreFactoryActions may return a new product object, which replaces FProduct. A null result
// keeps the old one.
void TfmActionEditor::RestoreProfile()
{
    if (!ProductIsValid(FProduct.Get()))
        return;
    if (!AskYesNo(this, QStringLiteral("Are you sure you want to restore profile \"%1\" to factory settings?").arg(FCurrentProfile)))
        return;
    ProductPtr restored;
    KitCheck(FProduct->RestoreFactoryActions(restored.Put()), "RestoreFactoryActions");
    if (restored)
        FProduct = restored;
    // The list shows what the device now holds; the profile's file changes only when saved.
    LoadDeviceActions();
    SetModified();
    RebuildList();
}

void TfmActionEditor::SetModified()
{
    FModified = true;
}

// --- the action list ----------------------------------------------------------------------

int TfmActionEditor::SelectedRow() const
{
    const QModelIndexList rows = lvActions->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// 0 when nothing is selected, the UID for which FindAction finds nothing.
LONG TfmActionEditor::SelectedUID() const
{
    const int row = SelectedRow();
    return row < 0 || row >= int(FRows->Rows().size()) ? 0 : FRows->Rows()[std::size_t(row)].UID;
}

// Searches the whole working list for the UID, so rows find their action whatever its position.
ActionPtr TfmActionEditor::FindAction(LONG UID) const
{
    if (!FActions || UID == 0)
        return {};
    const LONG count = KitValue(FActions.Get(), &IkdActions::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ActionPtr action;
        KitCheck(FActions->get_Item(i, action.Put()), "Item");
        if (action && KitValue(action.Get(), &IkdAction::get_UID, "UID") == UID)
            return action;
    }
    return {};
}

// While the flag is set, selection signals are ignored, so SelectionChanged runs once after the
// change. The scope guard clears the flag even if a call throws.
void TfmActionEditor::SelectRow(int Row)
{
    {
        FActionListChanging = true;
        const auto done = qScopeGuard([this] { FActionListChanging = false; });
        if (Row >= 0 && Row < FRows->rowCount()) {
            const QModelIndex index = FRows->index(Row, 0);
            lvActions->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            lvActions->scrollTo(index);
        } else {
            lvActions->selectionModel()->clearSelection();
        }
    }
    SelectionChanged();
}

// The selection is kept by UID. A nonzero SelectUID picks that action instead, as after adding
// one, and a UID not found leaves no row selected.
void TfmActionEditor::RebuildList(LONG SelectUID)
{
    // The caption names the object even when reading its actions fails.
    gbActions->setTitle(ActionListCaption(FCurrentObj, FHint));
    const LONG keep = SelectUID != 0 ? SelectUID : SelectedUID();
    {
        FActionListChanging = true;
        const auto done = qScopeGuard([this] { FActionListChanging = false; });
        FRows->SetRows({});
        FRows->SetRows(ReadActionRows(FActions.Get(), FCurrentObj, FCurrentIdx));
    }
    int row = -1;
    for (std::size_t i = 0; keep != 0 && i < FRows->Rows().size(); ++i)
        if (FRows->Rows()[i].UID == keep)
            row = int(i);
    FitColumns();
    SelectRow(row);
    UpdateActions();
}

// Example: a header hint of 60 and a widest text of 100 give 100 + 16 = 116. When every width is
// under 75, the column is 75.
void TfmActionEditor::FitColumns()
{
    // Never narrower than the texts they show, nor than the list's usual width.
    for (int column : {0, 1}) {
        int text = lvActions->horizontalHeader()->sectionSizeHint(column);
        const QFontMetrics metrics(lvActions->font());
        for (const TActionRow &row : FRows->Rows())
            text = std::max(text, metrics.horizontalAdvance(column == 0 ? row.Event : row.Action) + 2 * CellPadding);
        lvActions->setColumnWidth(column, std::max(MinimumColumnWidth, text));
    }
}

// Ignored while the list is being changed programmatically. A selection without a matching action
// hides the frame, which lets help show again.
void TfmActionEditor::SelectionChanged()
{
    if (FActionListChanging)
        return;
    const ActionPtr action = FindAction(SelectedUID());
    if (action) {
        ShowActionFrame(action);
        FitColumns();
    } else {
        HideActionFrame();
    }
    UpdateActions();
}

// An existing frame is reused when its class name matches the kind needed for this action type.
// Otherwise it is deleted and a new one is created and connected.
void TfmActionEditor::ShowActionFrame(const ActionPtr &Action)
{
    const int type = int(KitValue(Action.Get(), &IkdAction::get_ActionType, "ActionType"));
    const TActionFrameKind &kind = ActionFrameKindFor(type);
    if (FActionFrame && std::strcmp(FActionFrameClass, kind.ClassName) != 0)
        delete std::exchange(FActionFrame, nullptr);
    if (!FActionFrame) {
        FActionFrame = kind.Create(pnActionFrame);
        FActionFrameClass = kind.ClassName;
        pnActionFrame->layout()->addWidget(FActionFrame);
        connect(FActionFrame, &TmcActionFrame::modified, this, HandlingExceptions([this] { FrameModified(); }));
    }
    FActionFrame->SetAction(FProduct, Action);
    FHelpForm->hide();
    FActionFrame->show();
    GiveRoomToActionFrame();
}

// Example: sizes 300 and 200 (total 500), a wanted height of 350 and a list minimum of 120 give
// lower = min(350, 380) = 350, so the sizes become 150 and 350. With a wanted height of 180, 180 ≤
// 200 and nothing changes.
void TfmActionEditor::GiveRoomToActionFrame()
{
    // The lower panel grows to the editor's height where the list keeps its few rows; it never
    // shrinks, so a height the user dragged to stays.
    QList<int> sizes = spEditor->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0)
        return;
    const int wanted = pnActionFrame->sizeHint().height();
    const int listLeast = gbActions->minimumSizeHint().height();
    const int lower = std::min(wanted, sizes[0] + sizes[1] - listLeast);
    if (lower <= sizes[1])
        return;
    sizes[0] -= lower - sizes[1];
    sizes[1] = lower;
    spEditor->setSizes(sizes);
}

void TfmActionEditor::HideActionFrame()
{
    if (FActionFrame)
        FActionFrame->hide();
}

// Marks the list modified even when no row is selected, then refreshes only the selected row's
// texts from its action.
void TfmActionEditor::FrameModified()
{
    SetModified();
    const int row = SelectedRow();
    const ActionPtr action = FindAction(SelectedUID());
    if (row < 0 || !action)
        return;
    FRows->UpdateRow(row, {KitText(action.Get(), &IkdAction::get_EventDesc, "EventDesc"),
                           KitText(action.Get(), &IkdAction::get_ActionDesc, "ActionDesc"),
                           KitText(action.Get(), &IkdAction::get_ActionDetail, "ActionDetail"),
                           KitValue(action.Get(), &IkdAction::get_UID, "UID")});
    FitColumns();
}

// The device's record limit is checked before Add, so a full list never gets a new action. The
// scope guard deletes the new action when the dialog is cancelled or anything after Add throws.
void TfmActionEditor::AddAction()
{
    if (!ProductIsValid(FProduct.Get()) || FCurrentProfile.isEmpty() || FCurrentObj == ot_none)
        return;
    const LONG limit = KitValue(FProduct.Get(), &IkdProduct::get_MaxActionCount, "MaxActionCount");
    if (KitValue(FActions.Get(), &IkdActions::get_DeviceActionCount, "DeviceActionCount") >= limit) {
        Tell(this, QMessageBox::Warning, QStringLiteral("Cannot insert new action. Maximum limit: %1 items.").arg(limit));
        return;
    }
    ActionPtr action;
    KitCheck(FActions->Add(KDOBJECTTYPE(FCurrentObj), action.Put()), "Add");
    // Taken out again unless the dialog ends with OK, also when it fails.
    bool kept = false;
    const auto drop = qScopeGuard([&] {
        if (!kept && action)
            action->Delete();
    });
    KitCheck(action->put_ObjectIndex(FCurrentIdx), "ObjectIndex");
    // A null dialog function counts as a cancel.
    if (!FNewActionDialog || !FNewActionDialog(this, action))
        return;
    kept = true;
    SetModified();
    RebuildList(KitValue(action.Get(), &IkdAction::get_UID, "UID"));
}

// The same row position is selected again, or row 0 when the removed row was the last. For
// example, removing row 4 of 5 leaves 4 rows, so row 0 is selected.
void TfmActionEditor::RemoveAction()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    if (!AskYesNo(this, QStringLiteral("Remove selected action?")))
        return;
    const ActionPtr action = FindAction(SelectedUID());
    if (!action)
        return;
    KitCheck(action->Delete(), "Delete");
    SetModified();
    RebuildList();
    const int rows = FRows->rowCount();
    if (rows > 0)
        SelectRow(row < rows ? row : 0);
}

// The rows show only the current object's actions. Neighbouring rows may therefore sit apart in
// the full list, so the two actions are exchanged by their Index in the whole list.
void TfmActionEditor::MoveAction(int Step)
{
    const int row = SelectedRow();
    const int other = row + Step;
    if (row < 0 || other < 0 || other >= FRows->rowCount())
        return;
    const ActionPtr a = FindAction(FRows->Rows()[std::size_t(row)].UID);
    const ActionPtr b = FindAction(FRows->Rows()[std::size_t(other)].UID);
    if (!a || !b)
        return;
    KitCheck(FActions->Exchange(KitValue(a.Get(), &IkdAction::get_Index, "Index"),
                                KitValue(b.Get(), &IkdAction::get_Index, "Index")),
             "Exchange");
    SetModified();
    RebuildList();
}

// Help shows only while a profile is open and no action frame is visible. Save and Discard need
// both an open profile and unsaved edits.
void TfmActionEditor::UpdateActions()
{
    const bool profile = !FCurrentProfile.isEmpty();
    const int row = SelectedRow();
    cbProfiles->setEnabled(cbProfiles->count() > 0);
    btActionUp->setEnabled(row > 0);
    btActionDown->setEnabled(row >= 0 && row < FRows->rowCount() - 1);
    btDeleteAction->setEnabled(row >= 0);
    btSaveProfile->setEnabled(FModified && profile);
    btDiscardChanges->setEnabled(FModified && profile);
    btNewProfile->setEnabled(profile);
    btLoadFromDevice->setEnabled(profile);
    btSaveToDevice->setEnabled(profile);
    btDeleteProfile->setEnabled(profile && FCurrentProfile != DefaultProfileName);
    btAddAction->setEnabled(profile && FCurrentObj != ot_none);
    FHelpForm->setVisible(profile && !(FActionFrame && !FActionFrame->isHidden()));
}

} // namespace kesto::configurator

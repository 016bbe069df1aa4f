// The "&Configuration" tab: the working copy of one device's action list, the actions of the
// object chosen on the picture, their editors, and the named profiles kept for the device
// model in the Profiles folder.
#pragma once

#include "umcKitClient.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QScrollArea;
class QSplitter;
class QTableView;
class QToolButton;

namespace kesto::configurator {

class TfmHelp;
class TmcActionFrame;
class TmcActionRowsModel;

class TfmActionEditor : public QWidget {
    Q_OBJECT
public:
    // The working action list is made through Kit now; a failure goes to the application's
    // handler and the list is made again when a product is given.
    explicit TfmActionEditor(TKitObjects &kit, QWidget *parent = nullptr);
    ~TfmActionEditor() override;

    // Replaces the working list without asking: lists the device's profiles (making "Default"
    // for a device that has none), selects the profile that holds the device's actions (or a
    // new "Unknown" one) and lists no object. A bootloader is never kept. Kit errors are thrown.
    void SetProduct(const ProductPtr &value);
    ProductPtr Product() const { return FProduct; }

    // Lists the actions of that object; ot_none clears the list. Kit errors are thrown.
    void ShowActions(int AObj, int AIdx, const QString &Hint);
    int CurrentObject() const { return FCurrentObj; }
    int CurrentIndex() const { return FCurrentIdx; }

    // False when the user cancels the question about unsaved changes.
    bool ConfirmCloseProfile();
    // For a device that has gone: the same question without Cancel, Yes the default.
    void OfferToSaveProfile();
    // Asks, then gives the device its factory actions and lists them.
    void RestoreProfile();
    QString CurrentProfile() const { return FCurrentProfile; }
    bool Modified() const { return FModified; }
    // The profile names in the order the combo box lists them.
    QStringList Profiles() const { return FProfiles; }
    // The profile file of Name for the product kept now; empty without one.
    QString ProfileFile(const QString &Name) const;

    // Enabled states and the help panel; runs whenever the event loop goes idle.
    void UpdateActions();

    // The New Action dialog for a freshly added action: true on OK. Tests put a stand-in here.
    using TNewActionDialog = std::function<bool(QWidget *Owner, const ActionPtr &Action)>;
    void SetNewActionDialog(TNewActionDialog Dialog) { FNewActionDialog = std::move(Dialog); }

    TmcActionFrame *ActionFrame() const { return FActionFrame; }
    // The working list (tests compare it with files and the device).
    IkdActions *Actions() const { return FActions.Get(); }

    // The buttons' work; kit and file errors are thrown.
    void NewProfile();
    void SaveProfile();
    void DiscardChanges();
    void DeleteProfile();
    void LoadFromDevice();
    void SaveToDevice();
    void AddAction();
    void RemoveAction();
    void MoveAction(int Step);
    // A choice in the profile box (the index the user picked).
    void ProfileChosen(int Index);

private:
    bool HasProduct() const;
    void RefreshProfileList();
    void CreateDefaultProfile();
    void MatchDevice();
    void CreateUnknownProfile(const ActionsPtr &DeviceList);
    void SelectProfile(const QString &Name);
    enum class TOpenResult { Opened, Missing, Damaged };
    TOpenResult OpenProfile(const QString &Name);
    void SaveAs(const QString &Name);
    bool SaveCurrentProfile();
    // The device's own table into the working list. Kit errors are thrown.
    void LoadDeviceActions();
    void GiveRoomToActionFrame();
    bool AskToSaveProfile(QMessageBox::StandardButtons Buttons, QMessageBox::StandardButton Default);
    std::optional<QString> AskProfileName();
    bool FitsProduct(IkdActions *List);
    void SetModified();

    void RebuildList(LONG SelectUID = 0);
    void SelectionChanged();
    void ShowActionFrame(const ActionPtr &Action);
    void HideActionFrame();
    void FrameModified();
    int SelectedRow() const;
    LONG SelectedUID() const;
    ActionPtr FindAction(LONG UID) const;
    void SelectRow(int Row);
    void FitColumns();

    TKitObjects &FKit;
    ProductPtr FProduct;
    ActionsPtr FActions;
    int FCurrentObj;
    int FCurrentIdx = -1;
    QString FHint;
    QString FCurrentProfile;
    bool FModified = false;
    bool FActionListChanging = false;
    // Taken from the product when it is given: the files stay reachable after it is gone.
    QString FPrefix;
    std::uint16_t FVendorID = 0;
    std::uint16_t FProductID = 0;
    QStringList FProfiles;
    TNewActionDialog FNewActionDialog;

    TmcActionFrame *FActionFrame = nullptr;
    const char *FActionFrameClass = nullptr;
    TfmHelp *FHelpForm = nullptr;

    TmcActionRowsModel *FRows;
    QWidget *pnProfiles;
    QLabel *lbProfiles;
    QComboBox *cbProfiles;
    QToolButton *btNewProfile;
    QToolButton *btSaveProfile;
    QToolButton *btDiscardChanges;
    QToolButton *btDeleteProfile;
    QToolButton *btLoadFromDevice;
    QToolButton *btSaveToDevice;
    QSplitter *spEditor;
    QGroupBox *gbActions;
    QTableView *lvActions;
    QToolButton *btAddAction;
    QToolButton *btDeleteAction;
    QToolButton *btActionUp;
    QToolButton *btActionDown;
    QScrollArea *scActionFrame;
    QWidget *pnActionFrame;
};

} // namespace kesto::configurator

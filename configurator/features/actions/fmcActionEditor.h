// The "&Configuration" tab: the actions the device holds for the object chosen on the
// picture, read from the device through the kit and listed read-only. Profiles and editing
// come later behind the same members; until then there is never anything to lose.
#pragma once

#include "umcKitClient.h"

#include <QString>
#include <QWidget>

class QGroupBox;
class QTableView;

namespace kesto::configurator {

class TmcActionRowsModel;

class TfmActionEditor : public QWidget {
    Q_OBJECT
public:
    // The working action list is made through Kit now; a failure goes to the application's
    // handler and the list is made again when a product is given.
    explicit TfmActionEditor(TKitObjects &kit, QWidget *parent = nullptr);

    // Replaces the working list with the device's own actions (nothing for a product in
    // bootloader mode, which is never kept) and lists no object. Kit errors are thrown.
    void SetProduct(const ProductPtr &value);
    ProductPtr Product() const { return FProduct; }

    // Lists the actions of that object; ot_none clears the list. Kit errors are thrown.
    void ShowActions(int AObj, int AIdx, const QString &Hint);
    int CurrentObject() const { return FCurrentObj; }
    int CurrentIndex() const { return FCurrentIdx; }

    // No profiles yet: nothing can be lost, nothing to restore, no profile name.
    bool ConfirmCloseProfile() { return true; }
    void RestoreProfile() {}
    QString CurrentProfile() const { return FCurrentProfile; }

private:
    void RebuildList();

    TKitObjects &FKit;
    ProductPtr FProduct;
    ActionsPtr FActions;
    int FCurrentObj;
    int FCurrentIdx = -1;
    QString FHint;
    QString FCurrentProfile;

    TmcActionRowsModel *FRows;
    QGroupBox *gbActions;
    QTableView *lvActions;
};

} // namespace kesto::configurator

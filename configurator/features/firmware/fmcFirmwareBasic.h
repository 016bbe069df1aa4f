// The "Firmware Upgrade" window: a package file name and a button that downloads it into
// the device, with no list, history, status or progress. The settings window opens it
// instead of the update window when Control and Shift are held.
#pragma once

#include "umcFirmware.h"
#include "umcFirmwareDownload.h"
#include "umcHIDManager.h"
#include "umcKitClient.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace kesto::configurator {

class TformFirmwareBasic : public QDialog {
    Q_OBJECT
public:
    // Options: the window's own device manager (FirmwareManagerOptions() in the program).
    explicit TformFirmwareBasic(TmcHIDManagerOptions Options, QWidget *Parent = nullptr);
    ~TformFirmwareBasic() override;

    // The window learns its device as the update window does: the settings window's kit
    // product, found again in the window's own manager. Throws the kit's error.
    void SetProduct(const ProductPtr &Value);
    // nullptr when none was found or it has left.
    TmcHIDProduct *Product() const { return FProduct; }
    TmcHIDManager &Manager() const { return *FManager; }
    TmcFirmwareDownload &Download() const { return *FDownload; }

    QString FileName() const;
    void SetFileName(const QString &FileName);

    // During a download a close is only noted: the window closes once the download has ended.
    void done(int Result) override;

private:
    void buildForm();
    void browse();
    void btnDownloadFirmwareClick();

    std::unique_ptr<TmcHIDManager> FManager;
    TmcFirmware FFirmware;
    std::unique_ptr<TmcFirmwareDownload> FDownload;
    TmcHIDProduct *FProduct = nullptr;
    // The kit product's identity, to find the device again after it restarted.
    TIkdProductInfo FIdentity;
    // A close that came during the download.
    std::optional<int> FCloseWhenDone;

    QLineEdit *afneFirmware = nullptr;
    QToolButton *btnBrowse = nullptr;
    QPushButton *btnDownloadFirmware = nullptr;
};

} // namespace kesto::configurator

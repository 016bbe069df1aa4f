// The product window: one connected device, its details, actions and properties in tabs on
// the left and its picture with clickable parts on the right. The settings window embeds it
// and hands it the selected product.
#pragma once

#include "umcKitClient.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QSplitter;
class QTabWidget;

namespace kesto::configurator {

class TfmActionEditor;
class TfmProductDetails;
class TfmProductProps;
class TmcHIDProductFrame;

class TfmProduct : public QWidget {
    Q_OBJECT
public:
    explicit TfmProduct(TKitObjects &kit, QWidget *parent = nullptr);
    ~TfmProduct() override;

    // Shows the product, or nothing for nullptr, an invalid product or one without a
    // picture. Kit errors while reading it are thrown on to the application's handler.
    void SetProduct(const ProductPtr &value);
    ProductPtr Product() const;
    // Mirrors a press of the device's button on the picture.
    void PerformButtonClick(int btnIndex);
    // False when the user cancels the question about unsaved actions or properties.
    bool ConfirmCloseProduct();
    QString CurrentProfile() const;
    // The device shown has gone: offers to save unsaved profile changes (Yes or No).
    void OfferToSaveProfile();
    void RestoreProfile();
    TmcHIDProductFrame *Picture() const;        // the picture shown, or nullptr

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ClearProduct();
    void FitPicturePanel();
    TmcHIDProductFrame *PictureFor(LONG productId);
    void ObjectSelected(int objectType, const QString &hint, bool selected, int index);
    void ShowConfiguration();

    TKitObjects &FKit;
    ProductPtr FProduct;
    bool FDestroying = false;
    int FPictureWidth = 0;      // what the picture panel is given when the picture shows
    bool FFitPending = false;

    QTabWidget *pcMain;
    QWidget *tsDevice;
    QWidget *tsConfiguration;
    QWidget *tsProperties;
    QSplitter *splitter;
    QWidget *pnRight;
    QLabel *pnMissingFirmware;
    QWidget *pnPicture;

    TfmProductDetails *FDetailsForm;
    TfmActionEditor *FActionEditor;
    TfmProductProps *FProductProps;

    // One instance per picture-table row, made on first use and kept with the window.
    std::vector<std::unique_ptr<TmcHIDProductFrame>> FPictures;
    TmcHIDProductFrame *FPicture = nullptr;
};

} // namespace kesto::configurator

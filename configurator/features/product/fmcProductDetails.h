// The "&Device" tab: the identity and capabilities of the shown device as a read-only grid,
// read once when the product is given.
#pragma once

#include "umcKitClient.h"

#include <QWidget>

class QTableWidget;

namespace kesto::configurator {

class TfmProductDetails : public QWidget {
    Q_OBJECT
public:
    explicit TfmProductDetails(QWidget *parent = nullptr);

    // Keeps the product and fills the grid from it. A failed read leaves the rows read so
    // far and throws the kit's error on to the application's handler.
    void SetProduct(const ProductPtr &value);
    ProductPtr Product() const { return FProduct; }

private:
    void Refresh();

    ProductPtr FProduct;
    QTableWidget *grProperties;
};

} // namespace kesto::configurator

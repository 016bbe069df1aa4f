// The settings window's product list and selection, without widgets: one entry per known
// product in arrival order, at most one of them checked. The window shows the entries as the
// radio items of its product menu and hands the selection to the product window.
#pragma once

#include "umcKitClient.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace kesto::configurator {

class TProductMenu : public QObject {
    Q_OBJECT
public:
    // One menu item: caption and tag taken from the product when it was added.
    struct TEntry {
        LONG UID = 0;
        QString Description;
        ProductPtr Product;
        bool Checked = false;
    };

    static const QString InitialCaption;    // "Zuvurez KX Settings"
    static const QString NoDeviceText;      // "No device connected"

    explicit TProductMenu(QObject *parent = nullptr);

    const std::vector<TEntry> &Entries() const { return m_entries; }
    int CheckedIndex() const;                 // -1 when no entry is checked

    // Appends an entry for p (its Description and UID are read now; a failing read throws
    // kesto::Exception and adds nothing).
    void AddProduct(const ProductPtr &p);
    // A device arrived: it is added and becomes the selected one.
    void ProductArrived(const ProductPtr &p);
    // A device left: every entry with its UID goes; if the checked one went, the first
    // remaining entry is selected, or nothing.
    void ProductRemoved(const ProductPtr &p);
    // Checks the entry tagged with p's UID (p null: checks nothing new), then applies.
    void SelectProduct(const ProductPtr &p);
    // A click on the menu item at index: checks it and applies, also when it was checked.
    void ClickItem(int index);
    // Hands the selected product (or null) on through selectionChanged and updates the
    // product button's text.
    void ApplySelection();

    // The product of the checked entry: the first entry that is valid and carries its UID.
    ProductPtr SelectedProduct() const;
    QString Caption() const { return m_caption; }
    QString ButtonText() const { return m_buttonText; }
    bool ButtonBold() const { return m_buttonBold; }

    // Position (1..16) of the lowest set bit among bits 0..15, or 0 when none is set.
    static int ButtonNumberOfMask(int btnMask);
    // The picture's button index a joystick-button notification asks for, or nothing when
    // it does not apply: the selected product must be valid and have the record's product
    // id, bootloader flag and serial number, and the mask must be greater than 0.
    std::optional<int> ButtonIndexFor(const TIkdProductInfo &info, int btnMask) const;

Q_SIGNALS:
    void selectionChanged(kesto::configurator::ProductPtr product);
    void captionChanged(const QString &caption);
    void buttonTextChanged(const QString &text, bool bold);
    void itemsChanged();

private:
    void updateCaption();
    void check(int index);

    std::vector<TEntry> m_entries;
    QString m_caption = InitialCaption;
    QString m_buttonText = NoDeviceText;
    bool m_buttonBold = false;
};

} // namespace kesto::configurator

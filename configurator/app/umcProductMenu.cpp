/*
 * Keeps the product menu's entries in a vector and turns arrivals, removals, clicks and selections
 * into Qt signals. AddProduct reads Description and UID once, and later lookups compare against
 * those stored values. ProductArrived, ProductRemoved and ClickItem all go through check and
 * ApplySelection, which emit itemsChanged, selectionChanged and buttonTextChanged in that order.
 * The caption depends only on how many entries there are and is worked out again after each add or
 * removal.
 */
#include "umcProductMenu.h"

#include <algorithm>

namespace kesto::configurator {

const QString TProductMenu::InitialCaption = QStringLiteral("Zuvurez KX Settings");
const QString TProductMenu::NoDeviceText = QStringLiteral("No device connected");

TProductMenu::TProductMenu(QObject *parent) : QObject(parent) {}

int TProductMenu::CheckedIndex() const
{
    // check() leaves at most one entry checked, so the first checked entry found is the only one.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [](const TEntry &e) { return e.Checked; });
    return it == m_entries.end() ? -1 : int(it - m_entries.begin());
}

void TProductMenu::AddProduct(const ProductPtr &p)
{
    TEntry entry;
    // Both reads come before push_back, so a throw from either leaves m_entries unchanged and
    // emits nothing.
    entry.Description = KitText(p.Get(), &IkdProduct::get_Description, "Description");
    entry.UID = KitValue(p.Get(), &IkdProduct::get_UID, "UID");
    entry.Product = p;
    m_entries.push_back(std::move(entry));
    Q_EMIT itemsChanged();
    updateCaption();
}

void TProductMenu::ProductArrived(const ProductPtr &p)
{
    // If AddProduct throws, SelectProduct is never reached and the selection stays as it was.
    AddProduct(p);
    SelectProduct(p);
}

void TProductMenu::ProductRemoved(const ProductPtr &p)
{
    const LONG uid = ProductUID(p.Get());
    bool checkedWent = false;
    // The loop walks backwards so that erasing index i does not shift entries not yet visited.
    // Example: UIDs [5,7,5] with uid 5: i=2 is erased, i=1 is kept, i=0 is erased, leaving [7].
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        if (m_entries[size_t(i)].UID != uid)
            continue;
        checkedWent = checkedWent || m_entries[size_t(i)].Checked;
        m_entries.erase(m_entries.begin() + i);
    }
    Q_EMIT itemsChanged();
    // When the checked entry stays, no selectionChanged is emitted. When the list is now empty,
    // the null product checks nothing, and ApplySelection hands on null with NoDeviceText.
    if (checkedWent)
        SelectProduct(m_entries.empty() ? ProductPtr() : m_entries.front().Product);
    updateCaption();
}

void TProductMenu::SelectProduct(const ProductPtr &p)
{
    // If p is null or its UID is in no entry, the current checks stay, but the selection is still
    // applied and signalled.
    if (p) {
        const LONG uid = ProductUID(p.Get());
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [uid](const TEntry &e) { return e.UID == uid; });
        if (it != m_entries.end())
            check(int(it - m_entries.begin()));
    }
    ApplySelection();
}

void TProductMenu::ClickItem(int index)
{
    // An out-of-range index is ignored without emitting any signal.
    if (index < 0 || index >= int(m_entries.size()))
        return;
    check(index);
    ApplySelection();
}

void TProductMenu::check(int index)
{
    // One radio group: checking an item unchecks the others.
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].Checked = int(i) == index;
    // Emitted even when the same index was already checked.
    Q_EMIT itemsChanged();
}

ProductPtr TProductMenu::SelectedProduct() const
{
    const int checked = CheckedIndex();
    if (checked < 0)
        return {};
    const LONG tag = m_entries[size_t(checked)].UID;
    // All entries are searched, not just the checked one, so with duplicate UIDs a valid sibling
    // can stand in for a checked entry whose product is no longer valid.
    for (const TEntry &e : m_entries)
        if (ProductIsValid(e.Product.Get()) && ProductUID(e.Product.Get()) == tag)
            return e.Product;
    return {};
}

void TProductMenu::ApplySelection()
{
    const ProductPtr selected = SelectedProduct();
    // Emitted on every apply, also when the product is unchanged.
    Q_EMIT selectionChanged(selected);
    if (selected) {
        // The text is read again from the live product, not taken from the entry's stored
        // Description.
        m_buttonText = KitText(selected.Get(), &IkdProduct::get_Description, "Description");
        m_buttonBold = true;
    } else {
        m_buttonText = NoDeviceText;
        m_buttonBold = false;
    }
    Q_EMIT buttonTextChanged(m_buttonText, m_buttonBold);
}

void TProductMenu::updateCaption()
{
    // One entry gives "<Description> Configuration Program". Zero or several give "MyKestoMic", so
    // InitialCaption is only shown before the first add or removal.
    m_caption = m_entries.size() == 1 ? m_entries.front().Description + QStringLiteral(" Configuration Program")
                                      : QStringLiteral("MyKestoMic");
    Q_EMIT captionChanged(m_caption);
}

int TProductMenu::ButtonNumberOfMask(int btnMask)
{
    // Example: mask 0x0C has bit 2 as its lowest set bit, giving 3. Bits from 16 up are ignored,
    // so 0x10000 gives 0.
    for (int bit = 0; bit < 16; ++bit)
        if (btnMask & (1 << bit))
            return bit + 1;
    return 0;
}

std::optional<int> TProductMenu::ButtonIndexFor(const TIkdProductInfo &info, int btnMask) const
{
    const ProductPtr s = SelectedProduct();
    if (!s || !ProductIsValid(s.Get()))
        return std::nullopt;
    IkdProduct *p = s.Get();
    // All three identity fields of the live product must match the notification's record.
    if (KitValue(p, &IkdProduct::get_ProductID, "ProductID") != info.ProductId
        || KitBool(p, &IkdProduct::get_IsBootloader, "IsBootloader") != info.IsBootloader
        || KitText(p, &IkdProduct::get_SerialNumber, "SerialNumber") != info.SerialNumber)
        return std::nullopt;
    if (btnMask <= 0)
        return std::nullopt;
    // Turns the 1-based button number into a 0-based index: mask 0x04 gives number 3 and index 2.
    return ButtonNumberOfMask(btnMask) - 1;
}

} // namespace kesto::configurator

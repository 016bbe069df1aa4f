/*
 * Holds the kit's run time and the manager it creates, and resolves a device argument to a
 * product: first as a list index, then by serial number. If neither matches, it fails with the
 * counts of connected devices and of unopened nodes. unopenedNodes asks the manager's optional
 * diagnostics interface, and label and flag read product properties through getText and getValue.
 */
#include "Session.h"

#include "kdkDiagnostics.h"

#include <QRegularExpression>

namespace kestoctl {

bool isDigits(const QString &text)
{
    // One to nine digits, so toInt cannot overflow an int; "007" counts as 7, while "-1" and
    // "10000000000" are not indices.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    return digits.match(text).hasMatch();
}

QList<UnopenedNode> unopenedNodes(IkdManager *manager)
{
    QList<UnopenedNode> nodes;
    ComPtr<IkdManagerDiagnostics> diagnostics;
    if (FAILED(manager->QueryInterface(IID_IkdManagerDiagnostics, diagnostics.PutVoid())) || !diagnostics)
        return nodes;
    LONG count = 0;
    check(diagnostics->GetUnopenedCount(&count), QStringLiteral("asking for the device nodes that could not be opened"));
    for (LONG i = 0; i < count; ++i) {
        UnopenedNode n;
        BStr path, product, reason;
        check(diagnostics->GetUnopened(i, path.Put(), &n.vendorId, &n.productId, product.Put(), &n.kind, &n.errnum, reason.Put()),
              QStringLiteral("asking for device node %1 that could not be opened").arg(i));
        n.path = path.ToQString();
        n.product = product.ToQString();
        n.reason = reason.ToQString();
        nodes.append(n);
    }
    return nodes;
}

Session::Session() : m_manager(m_runTime.create<IkdManager>(ProgID_kdManager, CLSID_kdManager, IID_IkdManager)) {}

ComPtr<IkdProducts> Session::products() const { return getObject(m_manager.Get(), &IkdManager::get_Products, "Products"); }

ComPtr<IkdActions> Session::newActions() { return m_runTime.create<IkdActions>(ProgID_kdActions, CLSID_kdActions, IID_IkdActions); }

ComPtr<IkdProduct> Session::device(const QString &which) const
{
    const ComPtr<IkdProducts> list = products();
    const LONG count = getValue(list.Get(), &IkdProducts::get_Count, "Count");
    // A digit string past the end, such as "5" with 3 devices, falls through to the serial search,
    // so a numeric serial can still match.
    if (isDigits(which) && which.toInt() < count)
        return item(list.Get(), which.toInt());
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IkdProduct> p = item(list.Get(), i);
        if (getText(p.Get(), &IkdProduct::get_SerialNumber, "SerialNumber") == which)
            return p;
    }
    // The device asked for may be one whose nodes stay closed.
    const qsizetype closed = unopenedNodes(m_manager.Get()).size();
    // The node count is added only when it is nonzero, as in "(1 device connected, 2 device
    // node(s) that cannot be opened; see kestoctl list)".
    fail(QStringLiteral("no device \"%1\" (%2 connected%3; see kestoctl list)")
             .arg(which, count == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(count),
                  closed == 0 ? QString() : QStringLiteral(", %1 device node(s) that cannot be opened").arg(closed)));
}

ComPtr<IkdProduct> Session::item(IkdProducts *list, LONG index)
{
    ComPtr<IkdProduct> p;
    check(list->get_Item(index, p.Put()), QStringLiteral("Item(%1)").arg(index));
    // A call that succeeds but returns no object fails with ExitGone instead of a general error.
    if (!p)
        fail(QStringLiteral("device %1 is gone").arg(index), ExitGone);
    return p;
}

QString label(IkdProduct *p)
{
    return QStringLiteral("%1 (serial %2)")
        .arg(getText(p, &IkdProduct::get_Description, "Description"), getText(p, &IkdProduct::get_SerialNumber, "SerialNumber"));
}

bool flag(IkdProduct *p, HRESULT (IkdProduct::*getter)(VARIANT_BOOL *), const char *member)
{
    // Any value other than VARIANT_FALSE counts as true.
    return getValue(p, getter, member) != VARIANT_FALSE;
}

} // namespace kestoctl

// The kit for the life of one command: the run time, its manager object, and the devices
// as <dev> names them (an index in the list, or a serial number).
#pragma once

#include "Kit.h"

#include <QList>
#include <QString>

namespace kestoctl {

bool isDigits(const QString &text);

// A node of a Kesto device that the kit found but could not open.
struct UnopenedNode {
    QString path;
    LONG vendorId = 0;
    LONG productId = 0;
    QString product;
    LONG kind = 0;
    LONG errnum = 0;
    QString reason;
};

// What the manager's diagnostics tell of them; nothing from a kit without that interface.
QList<UnopenedNode> unopenedNodes(IkdManager *manager);

class Session {
public:
    Session();

    IkdManager *manager() const { return m_manager.Get(); }
    ComPtr<IkdProducts> products() const;
    ComPtr<IkdActions> newActions();

    // By index in the list or by serial number.
    ComPtr<IkdProduct> device(const QString &which) const;
    static ComPtr<IkdProduct> item(IkdProducts *list, LONG index);

private:
    RunTime m_runTime;
    ComPtr<IkdManager> m_manager;
};

// "description (serial ...)"
QString label(IkdProduct *p);
bool flag(IkdProduct *p, HRESULT (IkdProduct::*getter)(VARIANT_BOOL *), const char *member);

} // namespace kestoctl

// The monitor's sink for the manager's events. Input-report events arrive on the kit's
// reading threads, the others on the main thread: lines are written whole under one lock.
#pragma once

#include "Kit.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <mutex>

namespace kestoctl {

// Writes one line per event to standard output until the limit (0: none) is reached, then
// calls onLimit once (from whichever thread wrote the last line).
class EventPrinter {
public:
    EventPrinter(bool json, int limit, std::function<void()> onLimit)
        : m_json(json), m_limit(limit), m_onLimit(std::move(onLimit))
    {
    }
    void print(const QString &text, const QJsonObject &json);

private:
    std::mutex m_mutex;
    const bool m_json;
    const int m_limit;
    int m_printed = 0;
    std::function<void()> m_onLimit;
};

class EventSink final : public ComObject<IDispatch> {
public:
    explicit EventSink(std::shared_ptr<EventPrinter> printer) : m_printer(std::move(printer)) {}

    HRESULT GetTypeInfoCount(UINT *pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid, DISPID *rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams, VARIANT *pVarResult,
                   EXCEPINFO *pExcepInfo, UINT *puArgErr) override;

protected:
    void *FindInterface(REFIID riid) override;

private:
    ~EventSink() override = default;

    // Shared: the kit may hold the sink past the end of the command.
    const std::shared_ptr<EventPrinter> m_printer;
};

// Names of the kit's enumeration values as the tool prints them ("press", "micon").
QString eventTypeName(LONG value);
QString micActionName(LONG value);

} // namespace kestoctl

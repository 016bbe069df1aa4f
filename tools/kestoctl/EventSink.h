// The monitor's sink for the manager's events. Input-report events arrive on the kit's
// reading threads, the others on the main thread: lines are written whole under one lock.
#pragma once

#include "Kit.h"
#include "kdkEventSink.h"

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

class EventSink final : public TkdManagerEventSink {
public:
    explicit EventSink(std::shared_ptr<EventPrinter> printer) : m_printer(std::move(printer)) {}

protected:
    void OnProductAdded(IkdProduct *product) override;
    void OnProductRemoved(IkdProduct *product) override;
    void OnButtonEvent(IkdProduct *product, LONG event, LONG button) override;
    void OnVoiceCommand(IkdProduct *product, LONG commandId, LONG data) override;
    void OnMicControl(IkdProduct *product, LONG micAction, LONG data) override;
    void OnJSButtonEvent(IkdProduct *product, LONG mask) override;

private:
    ~EventSink() override = default;
    void print(IkdProduct *product, const QString &event, const QString &text, QJsonObject json);

    // Shared: the kit may hold the sink past the end of the command.
    const std::shared_ptr<EventPrinter> m_printer;
};

// Names of the kit's enumeration values as the tool prints them ("press", "micon").
QString eventTypeName(LONG value);
QString micActionName(LONG value);

} // namespace kestoctl

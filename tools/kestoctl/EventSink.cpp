/*
 * Turns each product and input event from the kit's manager into one output line, either plain
 * text or a compact JSON object. Each On handler builds its own text and JSON fields, and the
 * shared print step adds the product's serial, description and uid, read at the moment of the
 * event. It then hands both forms to the EventPrinter, which keeps only the one its json flag
 * selects. The printer writes and counts lines under its mutex, so lines from different threads
 * never interleave, and it drops every line once the limit is reached.
 */
#include "EventSink.h"

#include <QJsonDocument>

#include <cstdio>

namespace kestoctl {

namespace {

// The defaults (empty strings, uid 0) are what gets printed for a null product or for any fact
// that could not be read.
struct ProductFacts {
    QString serial;
    QString description;
    LONG uid = 0;
};

// A product passed with an event answers during the call; a failure leaves a blank.
ProductFacts productFacts(IkdProduct *product)
{
    ProductFacts facts;
    if (!product)
        return facts;
    // One try covers all three reads, so a failure keeps what was already read and leaves the rest
    // blank: if Description throws, serial stays set and uid stays 0.
    try {
        facts.serial = getText(product, &IkdProduct::get_SerialNumber, "SerialNumber");
        facts.description = getText(product, &IkdProduct::get_Description, "Description");
        facts.uid = getValue(product, &IkdProduct::get_UID, "UID");
    } catch (const Failure &) {
    }
    return facts;
}

// Backslashes are escaped before quotes, so the backslashes added for quotes are not doubled
// again: a"b\c becomes "a\"b\\c".
QString quoted(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

QString eventTypeName(LONG value)
{
    // Indexed by the event code, so the thirteen names cover codes 0 to 12; any other code,
    // negative included, prints as its number.
    static const char *const names[] = {"none",   "press", "release", "dblclick", "volchange", "mute",   "unmute",
                                        "plug",   "unplug", "click",  "init",     "hold",      "holdend"};
    if (value >= 0 && value < LONG(std::size(names)))
        return QString::fromLatin1(names[value]);
    return QString::number(value);
}

QString micActionName(LONG value)
{
    // Codes 0 to 3 get a name; any other value, such as 7, prints as "7".
    static const char *const names[] = {"none", "micon", "micoff", "micsleep"};
    if (value >= 0 && value < LONG(std::size(names)))
        return QString::fromLatin1(names[value]);
    return QString::number(value);
}

void EventPrinter::print(const QString &text, const QJsonObject &json)
{
    // The line is formatted before the lock is taken, so the lock covers only the limit check, the
    // write and the count.
    const QByteArray line = (m_json ? QJsonDocument(json).toJson(QJsonDocument::Compact) : text.toUtf8()) + '\n';
    std::lock_guard lock(m_mutex);
    if (m_limit > 0 && m_printed >= m_limit)
        return; // the end is on its way to the main thread
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
    // onLimit runs with the mutex still held, so it must not call print on this printer, because
    // std::mutex is not recursive.
    if (++m_printed == m_limit && m_onLimit)
        m_onLimit();
}

void EventSink::print(IkdProduct *product, const QString &event, const QString &text, QJsonObject json)
{
    // Facts are read afresh for every event, so a product that no longer answers prints blanks
    // rather than failing the event.
    const ProductFacts facts = productFacts(product);
    json.insert(QStringLiteral("serial"), facts.serial);
    json.insert(QStringLiteral("description"), facts.description);
    json.insert(QStringLiteral("uid"), qint64(facts.uid));
    json.insert(QStringLiteral("event"), event);
    QString line = event + QStringLiteral(" serial=") + facts.serial;
    // Added and removed events pass no text, so their line ends in the quoted description; the
    // other events show their own fields instead.
    if (text.isEmpty())
        line += QStringLiteral(" description=") + quoted(facts.description);
    else
        line += QLatin1Char(' ') + text;
    m_printer->print(line, json);
}

void EventSink::OnProductAdded(IkdProduct *product) { print(product, QStringLiteral("added"), QString(), {}); }

void EventSink::OnProductRemoved(IkdProduct *product) { print(product, QStringLiteral("removed"), QString(), {}); }

void EventSink::OnButtonEvent(IkdProduct *product, LONG event, LONG button)
{
    // Both the name and the raw code go into the JSON, so a code with no name can still be told
    // apart.
    print(product, QStringLiteral("button"), QStringLiteral("type=%1 button=%2").arg(eventTypeName(event)).arg(button),
          {{QStringLiteral("type"), eventTypeName(event)},
           {QStringLiteral("typeCode"), qint64(event)},
           {QStringLiteral("button"), qint64(button)}});
}

void EventSink::OnVoiceCommand(IkdProduct *product, LONG commandId, LONG data)
{
    print(product, QStringLiteral("voice"), QStringLiteral("command=%1 data=%2").arg(commandId).arg(data),
          {{QStringLiteral("command"), qint64(commandId)}, {QStringLiteral("data"), qint64(data)}});
}

void EventSink::OnMicControl(IkdProduct *product, LONG micAction, LONG data)
{
    print(product, QStringLiteral("mic"), QStringLiteral("action=%1 data=%2").arg(micActionName(micAction)).arg(data),
          {{QStringLiteral("action"), micActionName(micAction)},
           {QStringLiteral("actionCode"), qint64(micAction)},
           {QStringLiteral("data"), qint64(data)}});
}

void EventSink::OnJSButtonEvent(IkdProduct *product, LONG mask)
{
    // The mask is printed in decimal, in the text line and in the JSON alike.
    print(product, QStringLiteral("joystick"), QStringLiteral("mask=%1").arg(mask), {{QStringLiteral("mask"), qint64(mask)}});
}

} // namespace kestoctl

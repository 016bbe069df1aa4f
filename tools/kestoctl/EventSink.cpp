#include "EventSink.h"

#include <QJsonDocument>

#include <cstdio>

namespace kestoctl {

namespace {

// Arguments come last first, as in every DISPPARAMS.
const VARIANT &argument(const DISPPARAMS &params, UINT position) { return params.rgvarg[params.cArgs - 1 - position]; }

bool longArgument(const DISPPARAMS &params, UINT position, LONG *out)
{
    const VARIANT &v = argument(params, position);
    if (v.vt == VT_I4) {
        *out = v.lVal;
        return true;
    }
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_I4)))
        return false;
    *out = converted.lVal;
    VariantClear(&converted);
    return true;
}

struct ProductFacts {
    QString serial;
    QString description;
    LONG uid = 0;
};

bool productArgument(const DISPPARAMS &params, UINT position, ProductFacts *out)
{
    const VARIANT &v = argument(params, position);
    IUnknown *unknown = nullptr;
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN)
        unknown = v.punkVal;
    else if (v.vt == (VT_DISPATCH | VT_BYREF) || v.vt == (VT_UNKNOWN | VT_BYREF))
        unknown = v.ppunkVal ? *v.ppunkVal : nullptr;
    else
        return false;
    if (!unknown)
        return true; // no product: nothing to tell about it
    ComPtr<IkdProduct> product;
    if (FAILED(unknown->QueryInterface(IID_IkdProduct, product.PutVoid())))
        return false;
    // A product passed with an event answers during the call; a failure leaves a blank.
    try {
        out->serial = getText(product.Get(), &IkdProduct::get_SerialNumber, "SerialNumber");
        out->description = getText(product.Get(), &IkdProduct::get_Description, "Description");
        out->uid = getValue(product.Get(), &IkdProduct::get_UID, "UID");
    } catch (const Failure &) {
    }
    return true;
}

QString quoted(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

QString eventTypeName(LONG value)
{
    static const char *const names[] = {"none",   "press", "release", "dblclick", "volchange", "mute",   "unmute",
                                        "plug",   "unplug", "click",  "init",     "hold",      "holdend"};
    if (value >= 0 && value < LONG(std::size(names)))
        return QString::fromLatin1(names[value]);
    return QString::number(value);
}

QString micActionName(LONG value)
{
    static const char *const names[] = {"none", "micon", "micoff", "micsleep"};
    if (value >= 0 && value < LONG(std::size(names)))
        return QString::fromLatin1(names[value]);
    return QString::number(value);
}

void EventPrinter::print(const QString &text, const QJsonObject &json)
{
    const QByteArray line = (m_json ? QJsonDocument(json).toJson(QJsonDocument::Compact) : text.toUtf8()) + '\n';
    std::lock_guard lock(m_mutex);
    if (m_limit > 0 && m_printed >= m_limit)
        return; // the end is on its way to the main thread
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
    if (++m_printed == m_limit && m_onLimit)
        m_onLimit();
}

void *EventSink::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_IkdManagerEvents)
        return static_cast<IDispatch *>(this);
    return nullptr;
}

HRESULT EventSink::GetTypeInfoCount(UINT *pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR *, UINT cNames, LCID, DISPID *rgDispId)
{
    for (UINT i = 0; rgDispId && i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT EventSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS *pDispParams, VARIANT *pVarResult,
                          EXCEPINFO *, UINT *puArgErr)
{
    if (pVarResult)
        VariantInit(pVarResult);
    if (!(wFlags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!pDispParams || (pDispParams->cArgs > 0 && !pDispParams->rgvarg))
        return E_INVALIDARG;
    if (pDispParams->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;

    UINT expected = 0;
    switch (dispIdMember) {
    case DISPID_OnProductAdded:
    case DISPID_OnProductRemoved: expected = 1; break;
    case DISPID_OnJSButtonEvent: expected = 2; break;
    case DISPID_OnButtonEvent:
    case DISPID_OnVoiceCommand:
    case DISPID_OnMicControl: expected = 3; break;
    default: return DISP_E_MEMBERNOTFOUND;
    }
    if (pDispParams->cArgs != expected)
        return DISP_E_BADPARAMCOUNT;

    ProductFacts product;
    if (!productArgument(*pDispParams, 0, &product)) {
        if (puArgErr)
            *puArgErr = expected - 1;
        return DISP_E_TYPEMISMATCH;
    }
    LONG values[2] = {0, 0};
    for (UINT i = 1; i < expected; ++i) {
        if (!longArgument(*pDispParams, i, &values[i - 1])) {
            if (puArgErr)
                *puArgErr = expected - 1 - i;
            return DISP_E_TYPEMISMATCH;
        }
    }

    QJsonObject json{{QStringLiteral("serial"), product.serial},
                     {QStringLiteral("description"), product.description},
                     {QStringLiteral("uid"), qint64(product.uid)}};
    QString text;
    const QString who = QStringLiteral("serial=") + product.serial;
    switch (dispIdMember) {
    case DISPID_OnProductAdded:
    case DISPID_OnProductRemoved: {
        const QString name = dispIdMember == DISPID_OnProductAdded ? QStringLiteral("added") : QStringLiteral("removed");
        json.insert(QStringLiteral("event"), name);
        text = name + QLatin1Char(' ') + who + QStringLiteral(" description=") + quoted(product.description);
        break;
    }
    case DISPID_OnButtonEvent:
        json.insert(QStringLiteral("event"), QStringLiteral("button"));
        json.insert(QStringLiteral("type"), eventTypeName(values[0]));
        json.insert(QStringLiteral("typeCode"), qint64(values[0]));
        json.insert(QStringLiteral("button"), qint64(values[1]));
        text = QStringLiteral("button %1 type=%2 button=%3").arg(who, eventTypeName(values[0])).arg(values[1]);
        break;
    case DISPID_OnVoiceCommand:
        json.insert(QStringLiteral("event"), QStringLiteral("voice"));
        json.insert(QStringLiteral("command"), qint64(values[0]));
        json.insert(QStringLiteral("data"), qint64(values[1]));
        text = QStringLiteral("voice %1 command=%2 data=%3").arg(who).arg(values[0]).arg(values[1]);
        break;
    case DISPID_OnMicControl:
        json.insert(QStringLiteral("event"), QStringLiteral("mic"));
        json.insert(QStringLiteral("action"), micActionName(values[0]));
        json.insert(QStringLiteral("actionCode"), qint64(values[0]));
        json.insert(QStringLiteral("data"), qint64(values[1]));
        text = QStringLiteral("mic %1 action=%2 data=%3").arg(who, micActionName(values[0])).arg(values[1]);
        break;
    case DISPID_OnJSButtonEvent:
        json.insert(QStringLiteral("event"), QStringLiteral("joystick"));
        json.insert(QStringLiteral("mask"), qint64(values[0]));
        text = QStringLiteral("joystick %1 mask=%2").arg(who).arg(values[0]);
        break;
    }
    m_printer->print(text, json);
    return S_OK;
}

} // namespace kestoctl

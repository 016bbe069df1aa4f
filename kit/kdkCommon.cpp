/*
 * Converts between Qt and automation types: BSTR strings, VARIANT_BOOL, and byte arrays held as
 * one-dimensional VT_UI1 safe arrays, read directly, by reference, or through a
 * VT_BYREF|VT_VARIANT reference.
 */
#include "kdkCommon.h"

#include <cstring>

namespace kesto::kdk {

BSTR ToBstr(const QString &Text)
{
    // The length comes from the QString, so embedded NUL characters are kept.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(Text.utf16()), static_cast<UINT>(Text.size()));
}

QString FromBstr(BSTR Text)
{
    if (!Text)
        return {};
    // SysStringLen gives the length in characters, so a BSTR that holds NULs converts whole.
    return QString::fromUtf16(Text, static_cast<qsizetype>(SysStringLen(Text)));
}

VARIANT_BOOL ToVariantBool(bool Value) { return Value ? VARIANT_TRUE : VARIANT_FALSE; }

void BytesToVariant(const QByteArray &Bytes, VARIANT *Result)
{
    // Clearing first frees whatever Result owned, so Result must already be initialised.
    VariantClear(Result);
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(Bytes.size()));
    if (!array)
        throw EOleSysError(QStringLiteral("Out of memory"), E_OUTOFMEMORY);
    // An empty input still yields a valid zero-length array; its data is never locked.
    if (!Bytes.isEmpty()) {
        void *data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) {
            SafeArrayDestroy(array);
            throw EOleSysError(QStringLiteral("Out of memory"), E_OUTOFMEMORY);
        }
        std::memcpy(data, Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
        SafeArrayUnaccessData(array);
    }
    Result->vt = VT_ARRAY | VT_UI1;
    Result->parray = array;
}

namespace {
// The value behind references: VT_BYREF|VT_VARIANT points at another VARIANT.
const VARIANT &Deref(const VARIANT &Value)
{
    if (Value.vt == (VT_BYREF | VT_VARIANT) && Value.pvarVal)
        return *Value.pvarVal;
    return Value;
}
} // namespace

bool VariantToBytes(const VARIANT &AValue, QByteArray &Bytes)
{
    const VARIANT &value = Deref(AValue);
    SAFEARRAY *array = nullptr;
    if (value.vt == (VT_ARRAY | VT_UI1))
        array = value.parray;
    else if (value.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && value.pparray)
        array = *value.pparray;
    if (!array || SafeArrayGetDim(array) != 1)
        return false;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return false;
    // Bounds are inclusive: lower 0 and upper 4 give 5 bytes, while upper below lower gives 0.
    // Widening to qsizetype before subtracting keeps the difference from overflowing LONG.
    const qsizetype count = upper >= lower ? static_cast<qsizetype>(upper) - lower + 1 : 0;
    Bytes = QByteArray(count, '\0');
    if (count == 0)
        return true;
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return false;
    std::memcpy(Bytes.data(), data, static_cast<std::size_t>(count));
    SafeArrayUnaccessData(array);
    return true;
}

QVariant RawDataVariant(const VARIANT &AValue)
{
    const VARIANT &value = Deref(AValue);
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return {};
    QByteArray bytes;
    if (VariantToBytes(value, bytes))
        return QVariant(bytes);
    // The type number stands in for the value, so a value that is present but not raw data stays
    // apart from the invalid QVariant of empty or null.
    return QVariant(static_cast<int>(value.vt)); // not raw data: the list ignores it
}

} // namespace kesto::kdk

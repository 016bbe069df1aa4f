/*
 * Implements per-object property values with a lazy cache: each TmcProductProp keeps a value, a
 * loaded flag and a modified flag for each of MaxObjects objects. Value reads through the getter
 * only while the loaded flag is clear. SetDispValue stores edits and sets the modified flag, and
 * SaveChanges pushes modified values through the setter, then clears both flags so the next read
 * asks the product again. TmcProductProps owns its properties through unique_ptr, and each
 * property refers back to it to reach the current product.
 */
#include "umcProductProps.h"

#include "umcExceptions.h"

#include <utility>

namespace kesto::configurator {

namespace {

// Getter for properties the device cannot report: every object reads 0.
void ReadZero(TmcProductProp &, IkdProduct *, int, TPropValue &Value)
{
    Value = 0;
}

// Reports the object's own index, e.g. object 2 reads 2, which "Button property 1" shows as
// "Option2".
void ReadObjectIndex(TmcProductProp &, IkdProduct *, int ObjIndex, TPropValue &Value)
{
    Value = ObjIndex;
}

void WriteNothing(TmcProductProp &, IkdProduct *, int, TPropValue) {}

QStringList Words(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *word : words)
        list << QString::fromLatin1(word);
    return list;
}

} // namespace

TmcProductProp::TmcProductProp(TmcProductProps &Props, QString Caption, TObjectType ObjType, QStringList DispValues,
                               TmcProductPropGetProc Getter, TmcProductPropSetProc Setter)
    : FProps(Props), FCaption(std::move(Caption)), FObjType(ObjType), FDispValues(std::move(DispValues)),
      FGetter(std::move(Getter)), FSetter(std::move(Setter))
{
}

void TmcProductProp::CheckIndex(int ObjIndex)
{
    // Valid indices are 0..31, checked before any array access.
    if (ObjIndex < 0 || ObjIndex >= MaxObjects)
        throw Exception(QStringLiteral("Object index %1 is out of range.").arg(ObjIndex));
}

TPropValue TmcProductProp::Value(int ObjIndex)
{
    CheckIndex(ObjIndex);
    const auto i = size_t(ObjIndex);
    // A value is fetched once and then served from the cache until SaveChanges clears its loaded
    // flag.
    if (!FValueLoaded[i]) {
        TPropValue value = 0;
        IkdProduct *product = FProps.Product().Get();
        // Without a valid product or a getter the value stays 0 but is still cached as loaded.
        if (ProductIsValid(product) && FGetter)
            FGetter(*this, product, ObjIndex, value);
        FValues[i] = value;
        FValueLoaded[i] = true;
    }
    return FValues[i];
}

QString TmcProductProp::GetDispValue(int ObjIndex)
{
    try {
        const TPropValue value = Value(ObjIndex);
        if (PropType() == TmcPropType::ptInteger)
            return QString::number(value);
        // A list value is its position in the display values: 1 in {"Disabled","Enabled"} shows
        // "Enabled", while -1 or 3 gives an empty text.
        return value >= 0 && value < FDispValues.size() ? FDispValues.at(value) : QString();
    } catch (const std::exception &) {
        return {};
    }
}

void TmcProductProp::SetDispValue(int ObjIndex, const QString &AValue)
{
    CheckIndex(ObjIndex);
    TPropValue value = 0;
    if (PropType() == TmcPropType::ptInteger) {
        bool ok = false;
        // Blanks are trimmed before parsing, so " 42 " stores 42.
        value = AValue.trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("\"%1\" is not a whole number.").arg(AValue));
    } else {
        // indexOf is case-sensitive and returns -1 for an unknown text, which is stored as the
        // value.
        value = TPropValue(FDispValues.indexOf(AValue));
    }
    const auto i = size_t(ObjIndex);
    // An unloaded value counts as changed even if it equals what the device holds, since it was
    // never read.
    if (!FValueLoaded[i] || FValues[i] != value)
        FModified[i] = true;
    FValues[i] = value;
    FValueLoaded[i] = true;
}

bool TmcProductProp::IsLoaded(int ObjIndex) const
{
    CheckIndex(ObjIndex);
    return FValueLoaded[size_t(ObjIndex)];
}

bool TmcProductProp::IsModified(int ObjIndex) const
{
    CheckIndex(ObjIndex);
    return FModified[size_t(ObjIndex)];
}

bool TmcProductProp::Modified() const
{
    for (bool modified : FModified) {
        if (modified)
            return true;
    }
    return false;
}

void TmcProductProp::SaveChanges()
{
    IkdProduct *product = FProps.Product().Get();
    for (size_t i = 0; i < FModified.size(); ++i) {
        if (!FModified[i])
            continue;
        if (ProductIsValid(product) && FSetter)
            FSetter(*this, product, int(i), FValues[i]);
        // Flags are cleared even when no setter ran, so the edit is dropped and the next read goes
        // through the getter.
        FModified[i] = false;
        FValueLoaded[i] = false;
    }
}

void TmcProductProps::LoadProductProperties(const ProductPtr &Product)
{
    // The old properties are destroyed first, so pointers returned by GetItem before a reload must
    // not be used afterwards.
    FProps.clear();
    FProduct = Product;
    // With an invalid product the list stays empty and Count is 0.
    if (!ProductIsValid(FProduct.Get()))
        return;
    // Every property gets WriteNothing as its setter.
    const auto add = [this](const char *caption, TObjectType type, QStringList values, TmcProductPropGetProc getter) {
        FProps.push_back(std::make_unique<TmcProductProp>(*this, QString::fromLatin1(caption), type, std::move(values),
                                                          std::move(getter), WriteNothing));
    };
    add("DSP Noise reduction", ot_Mic, Words({"Disabled", "Enabled"}), ReadZero);
    add("General Property", ot_none, {}, ReadZero);
    add("Event triggers", ot_Button, Words({"Disabled", "Enabled"}), ReadZero);
    add("Button property 1", ot_Button, Words({"Option0", "Option1", "Option2"}), ReadObjectIndex);
    add("Button property 2", ot_Button, Words({"AOption0", "AOption1", "AOption2"}), ReadZero);
}

void TmcProductProps::SaveChanges()
{
    for (const auto &prop : FProps)
        prop->SaveChanges();
}

TmcProductProp *TmcProductProps::GetItem(int Index) const
{
    // Throws for any index outside 0..Count-1, e.g. for every index when no product is loaded.
    if (Index < 0 || Index >= Count())
        throw Exception(QStringLiteral("Property index %1 is out of range.").arg(Index));
    return FProps[size_t(Index)].get();
}

bool TmcProductProps::Modified() const
{
    for (const auto &prop : FProps) {
        if (prop->Modified())
            return true;
    }
    return false;
}

} // namespace kesto::configurator

// Named device properties with one value per device object (up to 32 objects of a type),
// read from the product on first use and written back on SaveChanges. The properties
// defined for now neither read from nor write to the device: the kit's product offers no
// operation for them yet, so their getters give fixed values and their setters do nothing.
#pragma once

#include "umcConsts.h"
#include "umcKitClient.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kesto::configurator {

class TmcProductProps;
class TmcProductProp;

using TPropValue = int;

// Shown as a decimal number, or as the display text at the value's position.
enum class TmcPropType { ptInteger, ptList };

// Reads or writes one object's value on the product.
using TmcProductPropGetProc = std::function<void(TmcProductProp &Prop, IkdProduct *Product, int ObjIndex, TPropValue &Value)>;
using TmcProductPropSetProc = std::function<void(TmcProductProp &Prop, IkdProduct *Product, int ObjIndex, TPropValue Value)>;

class TmcProductProp {
public:
    static constexpr int MaxObjects = 32;

    TmcProductProp(TmcProductProps &Props, QString Caption, TObjectType ObjType, QStringList DispValues,
                   TmcProductPropGetProc Getter, TmcProductPropSetProc Setter);

    const QString &Caption() const { return FCaption; }
    TObjectType ObjType() const { return FObjType; }
    TmcPropType PropType() const { return FDispValues.isEmpty() ? TmcPropType::ptInteger : TmcPropType::ptList; }
    TmcProductProps &Props() const { return FProps; }

    // The value of object ObjIndex, read through the getter on first use (0 without a valid
    // product). Throws kesto::Exception for an index outside 0..31.
    TPropValue Value(int ObjIndex);
    // Display text of the value; empty on any failure (index, getter, value out of the list).
    QString GetDispValue(int ObjIndex);
    // Stores the value the text stands for (a number, or its position in the display values,
    // -1 when not there); marks it modified when it was not loaded or differs. Throws
    // kesto::Exception for a bad index or, for a number, a text that is none.
    void SetDispValue(int ObjIndex, const QString &AValue);
    void GetDispValues(QStringList &ADispValues) const { ADispValues = FDispValues; }
    const QStringList &DispValues() const { return FDispValues; }

    bool IsLoaded(int ObjIndex) const;
    bool IsModified(int ObjIndex) const;
    bool Modified() const;
    // Writes the modified values through the setter (with a valid product) and forgets them
    // with their loaded marks, so the next read asks the product again.
    void SaveChanges();

private:
    static void CheckIndex(int ObjIndex);

    TmcProductProps &FProps;
    QString FCaption;
    TObjectType FObjType;
    QStringList FDispValues;
    TmcProductPropGetProc FGetter;
    TmcProductPropSetProc FSetter;
    std::array<TPropValue, MaxObjects> FValues{};
    std::array<bool, MaxObjects> FValueLoaded{};
    std::array<bool, MaxObjects> FModified{};
};

class TmcProductProps {
public:
    TmcProductProps() = default;
    TmcProductProps(const TmcProductProps &) = delete;
    TmcProductProps &operator=(const TmcProductProps &) = delete;

    // Drops all properties; for a valid product creates the five defined ones, in order.
    void LoadProductProperties(const ProductPtr &Product);
    void SaveChanges();

    const ProductPtr &Product() const { return FProduct; }
    int Count() const { return int(FProps.size()); }
    TmcProductProp *GetItem(int Index) const;
    TmcProductProp *Items(int Index) const { return GetItem(Index); }
    bool Modified() const;

private:
    ProductPtr FProduct;
    std::vector<std::unique_ptr<TmcProductProp>> FProps;
};

} // namespace kesto::configurator

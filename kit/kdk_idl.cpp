// The type library as an interface-definition listing, written from the same tables that
// serve dispatch, so the published listing cannot drift from what clients get.
#include "kdk_typelib.h"

#include "ComApi.h"

#include <QStringList>

namespace kesto::kdk {

namespace {

using namespace automation;

QString text(const char16_t *s) { return QString::fromUtf16(s); }

QString guidText(const GUID &g)
{
    OLECHAR buf[40];
    StringFromGUID2(g, buf, 40);
    // StringFromGUID2 writes the braced form, 38 characters plus the terminator, into the 40
    // slots; mid(1, 36) drops both braces.
    return QString::fromUtf16(buf).mid(1, 36); // without braces
}

// The listing's spelling of a C++ parameter type.
QString idlType(const ParamInfo &p)
{
    // Spaces are dropped first, so a pointer spelled "IkdProduct *" in the member list comes out
    // as "IkdProduct*".
    const QString t = text(p.typeName).remove(QLatin1Char(' '));
    if (t == QLatin1String("LONG"))
        return QStringLiteral("long");
    if (t == QLatin1String("SHORT"))
        return QStringLiteral("short");
    if (t == QLatin1String("BYTE"))
        return QStringLiteral("unsigned char");
    // Other spellings, such as BSTR, VARIANT_BOOL, VARIANT and the enumeration names, pass through
    // unchanged.
    return t;
}

QString dispidText(DISPID id)
{
    // The result always has eight upper-case hex digits: DISPID 201 gives 0x000000C9, and a
    // negative id is printed through its unsigned 32-bit value.
    return QStringLiteral("0x") + QString::number(static_cast<quint32>(id), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString memberLine(const MemberInfo &m, const InterfaceInfo &iface)
{
    QStringList attrs;
    if (m.kind == MemberKind::PropertyGet)
        attrs << QStringLiteral("propget");
    if (m.kind == MemberKind::PropertyPut)
        attrs << QStringLiteral("propput");
    attrs << QStringLiteral("id(%1)").arg(dispidText(m.dispid));
    // Only a getter is marked; a put sharing the Item getter's DISPID never is.
    if (m.dispid == iface.defaultCollectionItem && m.kind == MemberKind::PropertyGet)
        attrs << QStringLiteral("defaultcollelem");
    QStringList params;
    for (const ParamInfo &p : m.params)
        params << QStringLiteral("[in] %1 %2").arg(idlType(p), text(p.name));
    // A member with a result lists it last as an out pointer, so a get of a LONG reads "[out,
    // retval] long* Value".
    if (m.result.vt != VT_EMPTY)
        params << QStringLiteral("[out, retval] %1* %2").arg(idlType(m.result), text(m.result.name));
    return QStringLiteral("    [%1]\n    HRESULT %2(%3);\n").arg(attrs.join(QStringLiteral(", ")), text(m.name), params.join(QStringLiteral(", ")));
}

} // namespace

QString KdkIdl()
{
    const TypeLibInfo &lib = KdkTypeLib();
    QString out;
    out += QStringLiteral("// kdk.idl: the kit's type library. Generated from kit/kdk_members.def and kit/kdk_enums.def\n"
                          "// by kdk_idlgen; a test keeps this file equal to what the library serves.\n\n");
    out += QStringLiteral("[\n  uuid(%1),\n  version(%2.%3),\n  lcid(0x%4),\n  helpstring(\"%5\")\n]\nlibrary %6\n{\n  importlib(\"stdole2.tlb\");\n\n")
               .arg(guidText(lib.libid))
               .arg(lib.verMajor)
               .arg(lib.verMinor)
               .arg(lib.lcid, 4, 16, QLatin1Char('0'))
               .arg(text(lib.helpString), text(lib.name));
    // Every interface is declared first, so the definitions below may refer to one another in any
    // order.
    for (const InterfaceInfo *i : lib.interfaces)
        out += QStringLiteral("  %1 %2;\n").arg(i->dual ? QStringLiteral("interface") : QStringLiteral("dispinterface"), text(i->name));
    out += QLatin1Char('\n');

    for (const EnumInfo &e : lib.enums) {
        out += QStringLiteral("  [uuid(%1), version(%2.%3)]\n  typedef enum %4\n  {\n").arg(guidText(e.guid)).arg(e.verMajor).arg(e.verMinor).arg(text(e.name));
        QStringList values;
        for (const EnumValue &v : e.values)
            values << QStringLiteral("    %1 = %2").arg(text(v.name)).arg(v.value);
        out += values.join(QStringLiteral(",\n")) + QStringLiteral("\n  } %1;\n\n").arg(text(e.name));
    }

    for (const InterfaceInfo *i : lib.interfaces) {
        if (i->dual) {
            out += QStringLiteral("  [\n    uuid(%1),\n    helpstring(\"%2\"),\n    dual,\n    oleautomation\n  ]\n  interface %3 : IDispatch\n  {\n")
                       .arg(guidText(i->iid), text(i->helpString), text(i->name));
            for (const MemberInfo &m : i->members)
                out += QStringLiteral("    // member %1, function-table entry %2\n").arg(m.slot - 6).arg(m.slot) + memberLine(m, *i);
        } else {
            out += QStringLiteral("  [\n    uuid(%1),\n    helpstring(\"%2\")\n  ]\n  dispinterface %3\n  {\n  properties:\n  methods:\n")
                       .arg(guidText(i->iid), text(i->helpString), text(i->name));
            for (const MemberInfo &m : i->members)
                out += memberLine(m, *i).replace(QLatin1String("HRESULT"), QLatin1String("void"));
        }
        out += QStringLiteral("  };\n\n");
    }

    for (const CoClassInfo &c : lib.coclasses) {
        // A noncreatable coclass gets that attribute on its own line after the help string; a
        // creatable one gets an empty string there.
        out += QStringLiteral("  [\n    uuid(%1),\n    helpstring(\"%2\")%3\n  ]\n  coclass %4\n  {\n    [default] interface %5;\n")
                   .arg(guidText(c.clsid), text(c.helpString), c.creatable ? QString() : QStringLiteral(",\n    noncreatable"),
                        text(c.name), text(c.defaultInterface->name));
        // In the typelib's coclass table only kdManager names an event source, so only it gets a
        // source line.
        if (c.sourceInterface)
            out += QStringLiteral("    [default, source] dispinterface %1;\n").arg(text(c.sourceInterface->name));
        out += QStringLiteral("  };\n\n");
    }
    out += QStringLiteral("};\n");
    return out;
}

} // namespace kesto::kdk

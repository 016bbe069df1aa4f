// Writes the kit's interface-definition listing: `kdk_idlgen > kit/kdk.idl`.
#include "kdk_typelib.h"

#include <cstdio>

int main()
{
    const QByteArray idl = kesto::kdk::KdkIdl().toUtf8();
    std::fwrite(idl.constData(), 1, static_cast<std::size_t>(idl.size()), stdout);
    return 0;
}

// The names of the devices on the session bus: one path element per serial number, the
// same for the same serial, never the same for two, always a valid element.
#include "umcBusNames.h"

#include "kdkDiagnostics.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QSet>

namespace kesto::configurator {
namespace {

TEST(BusNames, ASerialBecomesAPathElementThatReadsBackToIt)
{
    struct Case {
        const char *serial;
        const char *id;
    } const cases[] = {
        {"ROAD1", "ROAD1"},        // letters and digits stay
        {"BUS-1", "BUS_2d1"},      // anything else is "_" and its hex byte
        {"A_B", "A_5fB"},          // "_" too, so no escape can be faked
        {"a b/c", "a_20b_2fc"},
        {"\xc3\xa9", "_c3_a9"},    // UTF-8 bytes, one escape each
        {"", "_"},                 // no serial
    };
    for (const Case &c : cases) {
        const QString id = BusDeviceId(QString::fromUtf8(c.serial));
        EXPECT_EQ(id, QLatin1String(c.id)) << c.serial;
        EXPECT_FALSE(QDBusObjectPath(BusDevicePathPrefix + id).path().isEmpty()) << c.serial << " gives no valid path";
    }
}

TEST(BusNames, SerialsThatLookAlikeAndTakenIdsNeverShareAPath)
{
    const QStringList serials = {QStringLiteral("A-1"), QStringLiteral("A_1"), QStringLiteral("A_2d1"), QStringLiteral("A 1"),
                                 QStringLiteral("A1"), QString()};
    QSet<QString> ids;
    for (const QString &serial : serials)
        ids.insert(BusDeviceId(serial));
    EXPECT_EQ(ids.size(), serials.size());
    // The second device with a serial already shown: a suffix no serial encodes to.
    for (const QString &serial : serials) {
        const QString taken = BusDeviceIdTaken(BusDeviceId(serial), 2);
        EXPECT_FALSE(ids.contains(taken)) << taken.toStdString();
        EXPECT_TRUE(taken.contains(QLatin1String("__")));
        EXPECT_FALSE(QDBusObjectPath(BusDevicePathPrefix + taken).path().isEmpty());
    }
}

TEST(BusNames, EachKitErrorKindHasItsErrorName)
{
    using namespace kesto::kdk;
    const std::pair<long, QString> cases[] = {
        {KDERR_GONE, BusError::DeviceGone},   {KDERR_DENIED, BusError::AccessDenied},
        {KDERR_BUSY, BusError::Busy},         {KDERR_INVALID, BusError::InvalidArguments},
        {KDERR_NOTFOUND, BusError::NotFound}, {KDERR_PROTOCOL, BusError::Failed},
        {KDERR_IO, BusError::Failed},         {KDERR_NONE, BusError::Failed},
        {99, BusError::Failed},
    };
    for (const auto &[kind, name] : cases) {
        EXPECT_EQ(BusErrorNameOfKind(kind), name) << kind;
        EXPECT_TRUE(name.startsWith(QLatin1String("com.vantrelspeech.Kesto.Error.")));
    }
}

} // namespace
} // namespace kesto::configurator

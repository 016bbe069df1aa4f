// The details keys of kesto-devsim's device list, as the product reads the record back from
// the simulated device in process.
#include "DevsimOptions.h"

#include "../core/device/DeviceTestBed.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kesto;
using namespace kesto::test;

namespace {

// The expected value of a date field: the days from 1899-12-30 to the given date, as a double, so
// dayCount(1900, 1, 1) is 2.0 and an earlier date would be negative.
double dayCount(int y, int m, int d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

// Copies text into a zero-filled field of N bytes, stopping at the first NUL or after N bytes,
// whichever comes first. A shorter text leaves zeros after it, and chars<8>("12345678") fills all
// eight bytes with no terminator. Because i < N is tested before text[i], nothing past the field
// is read.
template <std::size_t N>
std::array<std::uint8_t, N> chars(const char *text)
{
    std::array<std::uint8_t, N> field{};
    for (std::size_t i = 0; i < N && text[i]; ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
    return field;
}

// A product made from "<spec>" in a test bed of its own.
struct SpecBed {
    // Members are destroyed in reverse order, so bed outlives device and product, which both come
    // from it.
    DeviceTestBed bed;
    std::shared_ptr<sim::SimDevice> device;
    // Stays null when the spec is refused. Every test ASSERTs it before use.
    TmcHIDProduct *product = nullptr;

    explicit SpecBed(const QString &spec)
    {
        // A constructor cannot hold ASSERT_*, so a refused spec is only recorded as a failure, and
        // device and product stay unset.
        QString why;
        const auto config = devsim::parseDeviceSpec(spec, &why);
        EXPECT_TRUE(config) << why.toStdString();
        if (!config)
            return;
        // The device is plugged before the bed starts, and only() then takes the single product
        // made from it.
        device = bed.plug(*config);
        bed.start();
        product = bed.only();
        EXPECT_NE(product, nullptr);
    }
};

// Every spec starts from this one device with a fixed serial. Cases append ",key=value" to it.
const QString Base = QStringLiteral("0x7203,serial=D1");

// Each case builds a fresh bed from Base plus its keys. It expects the defaults with only that
// case's fields changed, so a key that also touched another field fails.
TEST(DevsimDetails, EachKeySetsItsFieldOfTheRecordTheProductReads)
{
    SpecBed plain(Base);
    ASSERT_NE(plain.product, nullptr);
    // The record read back for Base alone; every case's expected record starts from it.
    const TDevDetailRec defaults = plain.product->GetDevDetails();

    // Both GUID spellings below, braced lowercase and bare uppercase, must give this value.
    const QUuid guid = QUuid::fromString(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
    // hardwareVersion 2.15 is expected as 215. bootloaderVersion 1.3.612 is expected as major and
    // minor packed into 0x0103 with build 612, and 3.0.12 as 0x0300 with build 12. An empty text
    // value is expected as an all-zero field.
    const struct {
        const char *keys;
        std::function<void(TDevDetailRec &)> expect;
    } cases[] = {
        {"detailsSerial=REC-42", [](TDevDetailRec &r) { r.DevSerialNumber = chars<10>("REC-42"); }},
        {"detailsSerial=", [](TDevDetailRec &r) { r.DevSerialNumber = {}; }},
        {"productGuid={01234567-89ab-cdef-0123-456789abcdef}", [&](TDevDetailRec &r) { r.ProductGUID = guid; }},
        {"productGuid=01234567-89AB-CDEF-0123-456789ABCDEF", [&](TDevDetailRec &r) { r.ProductGUID = guid; }},
        {"hardwareVersion=2.15", [](TDevDetailRec &r) { r.HardwareVersion = 215; }},
        {"bootloaderVersion=1.3.612", [](TDevDetailRec &r) { r.BLVersion = 0x0103; r.BLBuildNo = 612; }},
        {"bootloaderVersion=3.0.12", [](TDevDetailRec &r) { r.BLVersion = 0x0300; r.BLBuildNo = 12; }},
        {"dateManufactured=2024-02-29", [](TDevDetailRec &r) { r.DateManufactured = dayCount(2024, 2, 29); }},
        {"dateMicFreqTest=2024-03-01", [](TDevDetailRec &r) { r.DateMicFreqTest = dayCount(2024, 3, 1); }},
        {"dateMicDragonTest=2024-03-02", [](TDevDetailRec &r) { r.DateMicDragonTest = dayCount(2024, 3, 2); }},
        {"dateShipped=1999-12-31", [](TDevDetailRec &r) { r.DateShipped = dayCount(1999, 12, 31); }},
        {"dateFirstUsed=2025-01-01", [](TDevDetailRec &r) { r.DateFirstUsed = dayCount(2025, 1, 1); }},
        {"dateFactoryTest=2023-11-30", [](TDevDetailRec &r) { r.DateFactoryTest = dayCount(2023, 11, 30); }},
        {"manufactureTestBy=ANNA,frequencyTestBy=,dragonTestBy=12345678",
         [](TDevDetailRec &r) {
             r.ManufactureTestBy = chars<8>("ANNA");
             // An empty value clears the field to zeros.
             r.FrequencyTestBy = {};
             // Exactly eight characters fill the field, leaving no terminator.
             r.DragonTestBy = chars<8>("12345678");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SpecBed given(Base + QLatin1Char(',') + QString::fromUtf8(c.keys));
        ASSERT_NE(given.product, nullptr);
        EXPECT_TRUE(given.product->DevDetailsValid());
        // The case's lambda edits a copy of the defaults, so only the fields it names differ.
        TDevDetailRec expected = defaults;
        c.expect(expected);
        TDevDetailRec got = given.product->GetDevDetails();
        got.Checksum = expected.Checksum; // a sum over the fields: it follows them
        EXPECT_EQ(got, expected);
        // The stored image must differ from the plain encoding, so the product's correct values
        // cannot come from an undecoded copy.
        EXPECT_NE(given.device->detailsImage(), encodeDevDetails(given.product->GetDevDetails())); // kept scrambled
    }
}

// Together with the first test, this checks that the stored 215 reads as "2.15", and 0x0103 with
// build 612 as "1.3.612".
TEST(DevsimDetails, VersionsReadAsTheDetailsViewShowsThem)
{
    SpecBed given(Base + QStringLiteral(",hardwareVersion=2.15,bootloaderVersion=1.3.612"));
    ASSERT_NE(given.product, nullptr);
    EXPECT_EQ(given.product->HardwareVersionStr(), QStringLiteral("2.15"));
    EXPECT_EQ(given.product->BootloaderVersionStr(), QStringLiteral("1.3.612"));
}

TEST(DevsimDetails, BlankZeroAndInvalidRecordsAreNeverValid)
{
    // The third case shows that a field key does not alter a blank record: every stored byte stays
    // 0xFF.
    const struct {
        const char *keys;
        int fill; // every stored byte, or -1: a scrambled record
    } cases[] = {
        {"details=blank", 0xFF},
        {"details=zero", 0x00},
        {"details=blank,dateShipped=2020-01-02", 0xFF},
        {"details=invalid", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SpecBed given(Base + QLatin1Char(',') + QString::fromUtf8(c.keys));
        ASSERT_NE(given.product, nullptr);
        // Loaded but not valid: the read worked, and the content was refused.
        EXPECT_TRUE(given.product->DevDetailsLoaded());
        EXPECT_FALSE(given.product->DevDetailsValid());
        // The count is exact: such a record is asked for three times, no more and no fewer.
        EXPECT_EQ(given.device->commandCount(cmdReadDevDetails), 3);
        const TDevDetailImage stored = given.device->detailsImage();
        // A fill of -1 skips the byte check, since a scrambled record has no single byte value.
        if (c.fill >= 0) {
            EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [&](std::uint8_t b) { return b == c.fill; }));
        }
    }

    // An invalid record still carries the other fields; only its magic is wrong.
    SpecBed invalid(Base + QStringLiteral(",details=invalid,dateShipped=2020-01-02"));
    ASSERT_NE(invalid.device, nullptr);
    // details() gives the device's own record, not the product's, so an invalid record can still
    // be checked field by field.
    const TDevDetailRec rec = invalid.device->details();
    EXPECT_FALSE(IsValidDetails(rec));
    EXPECT_EQ(rec.DateShipped, dayCount(2020, 1, 2));
    // The product id from the spec is kept even where the magic is wrong.
    EXPECT_EQ(rec.ProductID, 0x7203);
}

TEST(DevsimDetails, BadValuesAreRefusedNamingTheKey)
{
    // Refused cases: a date that does not exist, a one-digit month, another date order, a time
    // appended, a GUID with an unclosed brace or a non-hex digit, a version without a dot, with
    // three parts or with a four-digit minor, a bootloader version with two parts or a major of
    // 256, texts one character over their field, and a character outside Latin-1.
    const struct {
        const char *keys;
        const char *reason;
    } cases[] = {
        {"dateShipped=2023-02-30", "dateShipped: expected a date YYYY-MM-DD"},
        {"dateManufactured=2023-3-15", "dateManufactured: expected a date YYYY-MM-DD"},
        {"dateFirstUsed=15.03.2023", "dateFirstUsed: expected a date YYYY-MM-DD"},
        {"dateFactoryTest=2023-03-15T10:00", "dateFactoryTest: expected a date YYYY-MM-DD"},
        {"productGuid=xyz", "productGuid: expected a GUID"},
        {"productGuid={01234567-89ab-cdef-0123-456789abcdef", "productGuid: expected a GUID"},
        {"productGuid=01234567-89ab-cdef-0123-456789abcdeg", "productGuid: expected a GUID"},
        {"hardwareVersion=12", "hardwareVersion: expected major.minor"},
        {"hardwareVersion=1.2.3", "hardwareVersion: expected major.minor"},
        {"hardwareVersion=7.0000", "hardwareVersion: expected major.minor"},
        {"bootloaderVersion=1.2", "bootloaderVersion: expected major.minor.build"},
        {"bootloaderVersion=256.0.1", "bootloaderVersion: expected major.minor.build"},
        {"detailsSerial=ELEVENCHARS", "detailsSerial: expected up to 10 Latin-1 characters"},
        {"manufactureTestBy=NINECHARS", "manufactureTestBy: expected up to 8 Latin-1 characters"},
        {"dragonTestBy=\xC5\x81ukasz", "dragonTestBy: expected up to 8 Latin-1 characters"},
        {"details=fresh", "details: expected valid, blank, zero or invalid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        QString why;
        EXPECT_FALSE(devsim::parseDeviceSpec(Base + QLatin1Char(',') + QString::fromUtf8(c.keys), &why));
        // The reason is matched as a substring, so the key and what was expected must both appear
        // in why.
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
    }

    // JSON objects take the same keys, as texts only.
    QString why;
    // A JSON number where a text is expected is refused, and the message names the key.
    const auto number = sim::SimDeviceConfig::fromJson(QJsonObject{{QStringLiteral("hardwareVersion"), 12}}, &why);
    EXPECT_FALSE(number);
    EXPECT_TRUE(why.startsWith(QStringLiteral("hardwareVersion: expected"))) << why.toStdString();
}

} // namespace

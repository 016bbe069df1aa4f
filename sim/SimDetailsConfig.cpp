// The details keys of a simulated device's configuration and the record they make.
#include "SimDevice.h"

#include <QRegularExpression>

#include <algorithm>

namespace kesto::sim {

namespace {

// Latin-1 text of at most size characters, as the record's character fields hold it.
std::optional<QByteArray> latin1Field(const QString &text, std::size_t size)
{
    // The length is counted in UTF-16 units. NUL and anything above U+00FF are refused, so the
    // conversion that follows is lossless and cannot cut a field short.
    if (static_cast<std::size_t>(text.size()) > size)
        return std::nullopt;
    for (const QChar ch : text)
        if (ch.unicode() == 0 || ch.unicode() > 0xFF)
            return std::nullopt;
    return text.toLatin1();
}

template <std::size_t N>
void putText(std::array<std::uint8_t, N> &field, const QByteArray &text)
{
    // The field is zeroed first so that shorter text leaves no bytes from the record's earlier
    // contents. Text longer than N is cut at N.
    field.fill(0);
    std::copy_n(text.constData(), std::min<std::size_t>(static_cast<std::size_t>(text.size()), N), field.begin());
}

bool fullMatch(const QString &pattern, const QString &text)
{
    // The pattern is anchored, so it must cover the whole text; a valid prefix followed by junk
    // does not match.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

} // namespace

// Returns true when the key was recognised and stored, false when it was recognised but its value
// is bad (the error is then set), and nullopt when the key is not a details key, so the caller can
// tell an unknown key from a bad value.
std::optional<bool> SimDetailsConfig::take(const QString &key, const QJsonValue &value, QString *error)
{
    const auto bad = [&](const QString &expected) {
        if (error)
            *error = QStringLiteral("%1: expected %2").arg(key, expected);
        return false;
    };
    const QString text = value.toString();
    const bool isText = value.isString();

    const struct {
        const char *key;
        std::optional<QDate> SimDetailsConfig::*field;
    } dates[] = {
        {"dateManufactured", &SimDetailsConfig::manufactured},   {"dateMicFreqTest", &SimDetailsConfig::micFreqTested},
        {"dateMicDragonTest", &SimDetailsConfig::micDragonTested}, {"dateShipped", &SimDetailsConfig::shipped},
        {"dateFirstUsed", &SimDetailsConfig::firstUsed},         {"dateFactoryTest", &SimDetailsConfig::factoryTested},
    };
    for (const auto &d : dates) {
        if (key != QLatin1String(d.key))
            continue;
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        // The regex enforces exactly four, two and two digits, and isValid rejects impossible
        // dates such as 2023-02-30, which match the pattern.
        if (!isText || !fullMatch(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"), text) || !date.isValid())
            return bad(QStringLiteral("a date YYYY-MM-DD"));
        this->*d.field = date;
        return true;
    }

    const struct {
        const char *key;
        std::optional<QByteArray> SimDetailsConfig::*field;
        std::size_t size;
    } texts[] = {
        {"detailsSerial", &SimDetailsConfig::serialNumber, std::tuple_size_v<DevSNoType>},
        {"manufactureTestBy", &SimDetailsConfig::manufactureTestBy, std::tuple_size_v<TestNameType>},
        {"frequencyTestBy", &SimDetailsConfig::frequencyTestBy, std::tuple_size_v<TestNameType>},
        {"dragonTestBy", &SimDetailsConfig::dragonTestBy, std::tuple_size_v<TestNameType>},
    };
    for (const auto &t : texts) {
        if (key != QLatin1String(t.key))
            continue;
        // A non-string value is refused here, because toString would give empty text that
        // latin1Field would otherwise accept.
        const auto field = isText ? latin1Field(text, t.size) : std::nullopt;
        if (!field)
            return bad(QStringLiteral("up to %1 Latin-1 characters").arg(t.size));
        this->*t.field = *field;
        return true;
    }

    if (key == QLatin1String("details")) {
        const struct {
            const char *name;
            Kind kind;
        } kinds[] = {{"valid", Valid}, {"blank", Blank}, {"zero", Zero}, {"invalid", Invalid}};
        for (const auto &k : kinds) {
            if (isText && text == QLatin1String(k.name)) {
                kind = k.kind;
                return true;
            }
        }
        return bad(QStringLiteral("valid, blank, zero or invalid"));
    }
    if (key == QLatin1String("productGuid")) {
        static const QString hex = QStringLiteral("[0-9A-Fa-f]");
        const QString form = QStringLiteral("\\{?%1{8}-%1{4}-%1{4}-%1{4}-%1{12}\\}?").arg(hex);
        const bool braced = text.startsWith(QLatin1Char('{'));
        // The braces must appear both or not at all. "{01234567-...}" and the bare form pass, but
        // a text with only an opening brace matches the pattern with optional braces and is
        // refused by the braced comparison.
        if (!isText || !fullMatch(form, text) || braced != text.endsWith(QLatin1Char('}')))
            return bad(QStringLiteral("a GUID such as {01234567-89ab-cdef-0123-456789abcdef}"));
        productGuid = QUuid::fromString(text);
        return true;
    }
    if (key == QLatin1String("hardwareVersion")) {
        // The record holds the digits of "major.minor" as one decimal number.
        bool ok = false;
        // Example: "1.2" becomes 12, and "6.5535" becomes 65535, which is accepted. "6.5536"
        // becomes 65536, which is above 0xFFFF and is refused. The regex allows only one digit
        // before the dot.
        const uint number = QString(text).remove(QLatin1Char('.')).toUInt(&ok);
        if (!isText || !fullMatch(QStringLiteral("[1-9]\\.\\d{1,4}"), text) || !ok || number > 0xFFFF)
            return bad(QStringLiteral("major.minor such as 1.2 (one digit, then up to 65535 in all)"));
        hardwareVersion = static_cast<std::uint16_t>(number);
        return true;
    }
    if (key == QLatin1String("bootloaderVersion")) {
        // SimVersion::parse also accepts two parts, so the regex is what makes the build number
        // required here. parse still limits major and minor to 255 and build to 65535.
        const auto version = isText && fullMatch(QStringLiteral("\\d+\\.\\d+\\.\\d+"), text) ? SimVersion::parse(text)
                                                                                            : std::nullopt;
        if (!version)
            return bad(QStringLiteral("major.minor.build such as 1.2.700"));
        bootloaderVersion = *version;
        return true;
    }
    return std::nullopt;
}

TDevDetailImage SimDetailsConfig::storedImage(TDevDetailRec d) const
{
    TDevDetailImage image;
    // Blank and Zero images skip every override, the checksum and the scrambling, and come back as
    // uniform 0xFF or 0x00 bytes.
    if (kind == Blank || kind == Zero) {
        image.fill(kind == Blank ? 0xFF : 0x00);
        return image;
    }
    if (serialNumber)
        putText(d.DevSerialNumber, *serialNumber);
    if (productGuid)
        d.ProductGUID = *productGuid;
    if (hardwareVersion)
        d.HardwareVersion = *hardwareVersion;
    if (bootloaderVersion) {
        // Major goes in the high byte and minor in the low byte: 1.2.700 stores 0x0102 (258) with
        // build 700.
        d.BLVersion = static_cast<std::uint16_t>(bootloaderVersion->major << 8 | bootloaderVersion->minor);
        d.BLBuildNo = bootloaderVersion->build;
    }
    const std::pair<const std::optional<QDate> *, TDateTime *> dates[] = {
        {&manufactured, &d.DateManufactured}, {&micFreqTested, &d.DateMicFreqTest},
        {&micDragonTested, &d.DateMicDragonTest}, {&shipped, &d.DateShipped},
        {&firstUsed, &d.DateFirstUsed}, {&factoryTested, &d.DateFactoryTest},
    };
    for (const auto &[date, field] : dates)
        if (*date)
            *field = dateToDayCount(**date);
    if (manufactureTestBy)
        putText(d.ManufactureTestBy, *manufactureTestBy);
    if (frequencyTestBy)
        putText(d.FrequencyTestBy, *frequencyTestBy);
    if (dragonTestBy)
        putText(d.DragonTestBy, *dragonTestBy);
    if (kind == Invalid)
        d.MagicID = {'B', 'A', 'D', '!'};

    // The record is encoded once to sum the first DataSize bytes as plain bytes. It is then
    // encoded again so the image carries that sum, and scrambled only at the end.
    image = encodeDevDetails(d);
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < devdetail::DataSize; ++i)
        sum += image[i];
    d.Checksum = sum;
    image = encodeDevDetails(d);
    ScrambleRecord(image);
    return image;
}

} // namespace kesto::sim

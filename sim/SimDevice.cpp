// Construction, configuration, identity, faults and observation: the state the other SimDevice*.cpp files share.
#include "SimDevice.h"

#include "SimLog.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

namespace kesto::sim {

namespace {

// Atomic so devices built on different threads still draw distinct default serials. The first one
// gets "SIM00001".
std::atomic<int> g_nextSerial{1};

constexpr int DefaultActionRecords = 532;
constexpr std::uint16_t SimMCUPartNo = 0x4A21;
constexpr std::uint32_t AllLedColors = 0xFF;

std::uint32_t steadyMs()
{
    using namespace std::chrono;
    // Milliseconds on the steady clock, cut to 32 bits, so the value wraps after about 49.7 days.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Only the digits are upper-cased and the prefix stays "0x", so 0x4a21 prints as "0x4A21".
QString hex4(std::uint16_t v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

bool isBootloaderId(std::uint16_t pid)
{
    // Outside the two fixed ids, the product model's flag decides. An id with no model counts as
    // an application id.
    if (pid == SimBootloaderProductID || pid == SimLegacyBootloaderID)
        return true;
    const TmcProductModel *model = ProductClassFor(pid);
    return model && model->IsBootloader;
}

QString deviceText(std::uint16_t pid)
{
    const TmcProductModel *model = ProductClassFor(pid);
    return model ? QString::fromLatin1(model->DeviceDescription) : QStringLiteral("device");
}

// A deterministic GUID per name, so that a device's records stay the same between runs.
QUuid nameGuid(const QString &name)
{
    // Version 5 GUIDs are name-based, so the same name always yields the same GUID. The prefixes
    // ("mcu:", "product:", "unit:", "key:") keep the GUIDs of one serial distinct from each other.
    static const QUuid ns(QStringLiteral("{6f1c2d0e-3a4b-4c5d-9e8f-0a1b2c3d4e5f}"));
    return QUuid::createUuidV5(ns, name);
}

TDevCapabilityRec capsFor(std::uint16_t pid, bool bootloader)
{
    // For an id with no product model, only CapVersion and IsBootloader are set, and the counts
    // and feature bits keep the record's defaults.
    TDevCapabilityRec caps;
    caps.CapVersion = 1;
    caps.IsBootloader = bootloader ? 1 : 0;
    if (const TmcProductModel *model = ProductClassFor(pid)) {
        caps.NumMicChannels = model->HasMicrophone ? 1 : 0;
        caps.NumSpkChannels = model->HasSpeaker ? 1 : 0;
        caps.NumLeds = static_cast<std::uint8_t>(model->LedCount);
        caps.LedColors = model->LedCount > 0 ? AllLedColors : 0;
        caps.NumButtons = static_cast<std::uint8_t>(model->ButtonCount);
        caps.Features = static_cast<std::uint16_t>((model->HasMicrophone ? 1u << cfMicrophone : 0u)
                                                   | (model->HasSpeaker ? 1u << cfSpeaker : 0u)
                                                   | (model->ButtonCount > 0 ? 1u << cfJoystick : 0u));
    }
    return caps;
}

QJsonObject audioJson(const SimAudio &a) { return {{QStringLiteral("muted"), a.muted}, {QStringLiteral("level"), a.level}}; }

std::optional<std::uint16_t> jsonId(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Numbers must be whole and within 0..65535, so 4660.5 and -1 are refused.
        if (d >= 0 && d <= 0xFFFF && d == static_cast<int>(d))
            return static_cast<std::uint16_t>(d);
        return std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
        // Base 0 follows C conventions: "0x1234" reads as hex, "4660" as decimal, and a leading
        // zero as octal, so "011" gives 9.
        const uint n = v.toString().trimmed().toUInt(&ok, 0);
        if (ok && n <= 0xFFFF)
            return static_cast<std::uint16_t>(n);
    }
    return std::nullopt;
}

} // namespace

// --- small value types ---

QString SimVersion::toString() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build); }

std::optional<SimVersion> SimVersion::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = true;
    const uint major = parts[0].toUInt(&ok1);
    const uint minor = parts[1].toUInt(&ok2);
    const uint build = parts.size() == 3 ? parts[2].toUInt(&ok3) : 0;
    if (!ok1 || !ok2 || !ok3 || major > 0xFF || minor > 0xFF || build > 0xFFFF)
        return std::nullopt;
    return SimVersion{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor), static_cast<std::uint16_t>(build)};
}

QString SimReturnPlan::toString() const
{
    switch (kind) {
    case Immediately: return QStringLiteral("immediately");
    case AfterScans: return QStringLiteral("after %1 scans").arg(amount);
    case AfterMs: return QStringLiteral("after %1 ms").arg(amount);
    case Never: return QStringLiteral("never");
    }
    return {};
}

QString SimBusy::toString() const
{
    switch (kind) {
    case Polls: return QStringLiteral("%1 polls").arg(amount);
    case Millis: return QStringLiteral("%1 ms").arg(amount);
    case Forever: return QStringLiteral("forever");
    }
    return {};
}

std::optional<SimDeviceConfig> SimDeviceConfig::fromJson(const QJsonObject &json, QString *error)
{
    // Keys are taken one by one, and the first bad one ends parsing with its reason in error. Keys
    // the device does not know are handed to the details config.
    const auto bad = [error](const QString &why) -> std::optional<SimDeviceConfig> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    SimDeviceConfig c;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == QLatin1String("productId") || key == QLatin1String("vendorId")
            || key == QLatin1String("applicationProductId")) {
            const auto id = jsonId(v);
            if (!id)
                return bad(QStringLiteral("%1: not a 16-bit id").arg(key));
            (key == QLatin1String("productId") ? c.productId
             : key == QLatin1String("vendorId") ? c.vendorId
                                                : c.applicationProductId) = *id;
        } else if (key == QLatin1String("serial") || key == QLatin1String("product")
                   || key == QLatin1String("bootloaderProduct") || key == QLatin1String("manufacturer")) {
            if (!v.isString())
                return bad(QStringLiteral("%1: not a text").arg(key));
            (key == QLatin1String("serial") ? c.serial
             : key == QLatin1String("product") ? c.product
             : key == QLatin1String("bootloaderProduct") ? c.bootloaderProduct
                                                          : c.manufacturer) = v.toString();
        } else if (key == QLatin1String("version")) {
            const auto version = SimVersion::parse(v.toString());
            // parse runs on toString, which is empty for a non-string, so both checks reject a
            // number given for version.
            if (!v.isString() || !version)
                return bad(QStringLiteral("version: expected \"major.minor.build\""));
            c.version = *version;
        } else if (key == QLatin1String("featureReportLength")) {
            // A value that is not a number gives -1, which falls below the allowed range.
            const int n = v.toInt(-1);
            if (n < ParamRecHeaderSize + 2 || n > SimFeatureReportLength)
                return bad(QStringLiteral("featureReportLength: expected 10..265"));
            c.featureReportLength = n;
        } else if (key == QLatin1String("bootloaderHasInput")) {
            if (!v.isBool())
                return bad(QStringLiteral("bootloaderHasInput: not a boolean"));
            c.bootloaderHasInput = v.toBool();
        } else if (const auto taken = c.details.take(key, v, error); !taken) {
            return bad(QStringLiteral("unknown key: %1").arg(key));
        } else if (!*taken) {
            return std::nullopt;
        }
    }
    return c;
}

// --- construction ---

SimDevice::SimDevice(const SimDeviceConfig &config)
    : m_clock(steadyMs), m_vendorId(config.vendorId), m_featureLength(config.featureReportLength),
      m_bootHasInput(config.bootloaderHasInput), m_version(config.version)
{
    // Configs built in code skip fromJson's range check, so the constructor enforces the same
    // bounds itself.
    if (m_featureLength < ParamRecHeaderSize + 2 || m_featureLength > SimFeatureReportLength)
        throw std::invalid_argument("SimDevice: feature report length outside 10..265");
    // A bootloader id starts the device in bootloader mode. Its application id then comes from the
    // config, else from the legacy pair, else from the default. An application id is paired with
    // the legacy or the standard bootloader id.
    if (isBootloaderId(config.productId)) {
        m_mode = SimMode::Bootloader;
        m_bootPid = config.productId;
        m_appPid = config.applicationProductId != 0 ? config.applicationProductId
                   : config.productId == SimLegacyBootloaderID ? SimLegacyProductID
                                                               : SimDefaultApplicationID;
    } else {
        m_mode = SimMode::Application;
        m_appPid = config.productId;
        m_bootPid = config.productId == SimLegacyProductID ? SimLegacyBootloaderID : SimBootloaderProductID;
    }
    // The shared counter is advanced only when no serial is given, and the result is padded to
    // five digits.
    m_serial = config.serial.isEmpty() ? QStringLiteral("SIM%1").arg(g_nextSerial.fetch_add(1), 5, 10, QLatin1Char('0'))
                                       : config.serial;
    m_product = config.product.isEmpty() ? QStringLiteral("Kesto %1 %2").arg(deviceText(m_appPid), m_serial)
                                         : config.product;
    m_bootProduct = config.bootloaderProduct.isEmpty()
        ? QStringLiteral("Kesto %1 %2").arg(deviceText(m_bootPid), m_serial)
        : config.bootloaderProduct;
    m_manufacturer = config.manufacturer.isEmpty() ? QStringLiteral("Vantrel Speech") : config.manufacturer;

    const TmcProductModel *model = ProductClassFor(m_appPid);
    const int buttons = model ? model->ButtonCount : 0;
    const int leds = model ? model->LedCount : 0;
    // Without a model, or with a MaxActionCount of 0, the table gets 532 records, and firmware
    // bounds fall back to the TmcAldor model.
    const int records = model && model->MaxActionCount > 0 ? model->MaxActionCount : DefaultActionRecords;
    m_bounds = (model ? model : &model::TmcAldor)->FirmwareBounds;

    m_appCaps = capsFor(m_appPid, false);
    m_mcu.MCUSerialNo = nameGuid(QStringLiteral("mcu:") + m_serial);
    m_mcu.MCUPartNo = SimMCUPartNo;

    // The details record as production leaves it.
    TDevDetailRec d;
    const QByteArray sn = m_serial.toLatin1();
    // The serial is cut to the field's size when longer.
    std::copy_n(sn.constData(), std::min<std::size_t>(sn.size(), d.DevSerialNumber.size()), d.DevSerialNumber.begin());
    d.ProductGUID = nameGuid(QStringLiteral("product:") + (model ? QString::fromLatin1(model->ClassName) : hex4(m_appPid)));
    d.UniqueGUID = nameGuid(QStringLiteral("unit:") + m_serial);
    d.ProductID = m_appPid;
    d.BootloaderID = m_bootPid;
    d.HardwareID = 1;
    d.HardwareVersion = 12;
    // Each bool counts as one: 4 buttons, 2 LEDs and a microphone without a speaker give 7.
    d.NumConfigComp = static_cast<std::uint16_t>(buttons + leds + (model && model->HasMicrophone) + (model && model->HasSpeaker));
    d.NumUSBEnums = 1;
    d.MagicID = {'V', 'N', 'T', '2'};
    d.DateManufactured = 45000.0; // 15 March 2023
    d.DateMicFreqTest = 45001.0;
    d.DateMicDragonTest = 45001.0;
    d.DateShipped = 45010.0;
    d.DateFirstUsed = 0;
    d.MicGainSetting = 0x20;
    d.BLVersion = SimBLVersion;
    d.BLBuildNo = SimBLBuildNo;
    d.MCUPartNumber = SimMCUPartNo;
    d.MCUPartUniqueID = m_mcu.MCUSerialNo;
    d.DateFactoryTest = 45002.0;
    const char tester[] = "SIMULAT";
    std::copy_n(tester, 7, d.ManufactureTestBy.begin());
    std::copy_n(tester, 7, d.FrequencyTestBy.begin());
    std::copy_n(tester, 7, d.DragonTestBy.begin());
    // A key without zero bytes: a zero byte would leave the magic readable when scrambled.
    const QByteArray keySeed = nameGuid(QStringLiteral("key:") + m_serial).toRfc4122();
    for (std::size_t i = 0; i < d.DevEncryptKey.size(); ++i) {
        const auto k = static_cast<std::uint8_t>(keySeed[static_cast<qsizetype>(i)]);
        d.DevEncryptKey[i] = k != 0 ? k : 0xA5;
    }
    // storedImage applies the config's details overrides. The pending copy starts equal, so
    // nothing counts as staged until a write changes it.
    m_details = config.details.storedImage(d);
    m_pendingDetails = m_details;

    m_factory = factoryTableFor(buttons, records);
    m_table = m_factory;
    m_pendingTable = m_table;
    m_leds.resize(static_cast<std::size_t>(leds));
    // The bounds are inclusive, hence the +1, and the flash starts erased as 0xFF bytes.
    m_flash.assign(m_bounds.FWEnd - m_bounds.FWStart + 1, 0xFF);
}

SimDevice::~SimDevice() = default;

std::shared_ptr<SimDevice> SimDevice::create(std::uint16_t productId)
{
    // Every other setting keeps its SimDeviceConfig default, so ids, names and the serial are
    // derived as in the constructor.
    SimDeviceConfig config;
    config.productId = productId;
    return std::make_shared<SimDevice>(config);
}

std::shared_ptr<SimDevice> SimDevice::create(const SimDeviceConfig &config) { return std::make_shared<SimDevice>(config); }

std::shared_ptr<SimDevice> SimDevice::fromJson(const QJsonObject &json, QString *error)
{
    const auto config = SimDeviceConfig::fromJson(json, error);
    // On a bad config the result is null and error holds the reason.
    return config ? std::make_shared<SimDevice>(*config) : nullptr;
}

// --- identity and state accessors ---

std::uint16_t SimDevice::vendorId() const { std::lock_guard l(m_mutex); return m_vendorId; }
std::uint16_t SimDevice::productId() const
{
    std::lock_guard l(m_mutex);
    // The id reported follows the current mode, so it changes when the device switches between
    // application and bootloader.
    return m_mode == SimMode::Bootloader ? m_bootPid : m_appPid;
}
std::uint16_t SimDevice::applicationProductId() const { std::lock_guard l(m_mutex); return m_appPid; }
std::uint16_t SimDevice::bootloaderProductId() const { std::lock_guard l(m_mutex); return m_bootPid; }
QString SimDevice::product() const
{
    std::lock_guard l(m_mutex);
    return m_mode == SimMode::Bootloader ? m_bootProduct : m_product;
}
QString SimDevice::manufacturer() const { std::lock_guard l(m_mutex); return m_manufacturer; }
QString SimDevice::serial() const { std::lock_guard l(m_mutex); return m_serial; }
SimMode SimDevice::mode() const { std::lock_guard l(m_mutex); return m_mode; }
bool SimDevice::isLegacy() const
{
    std::lock_guard l(m_mutex);
    // Either id of the legacy pair makes the device legacy, whatever the current mode.
    return m_appPid == SimLegacyProductID || m_bootPid == SimLegacyBootloaderID;
}
int SimDevice::featureReportLength() const { std::lock_guard l(m_mutex); return m_featureLength; }

TDevCapabilityRec SimDevice::capabilities() const { std::lock_guard l(m_mutex); return capabilitiesLocked(); }
// Only the application capabilities are stored. In bootloader mode capabilitiesLocked builds fresh
// ones from capsFor, so this setter has no effect there.
void SimDevice::setCapabilities(const TDevCapabilityRec &application) { std::lock_guard l(m_mutex); m_appCaps = application; }
TMCUInfoRec SimDevice::mcuInfo() const { std::lock_guard l(m_mutex); return m_mcu; }
void SimDevice::setMcuInfo(const TMCUInfoRec &info) { std::lock_guard l(m_mutex); m_mcu = info; }
SimVersion SimDevice::version() const { std::lock_guard l(m_mutex); return m_version; }
void SimDevice::setVersion(SimVersion version) { std::lock_guard l(m_mutex); m_version = version; }

// The Locked suffix means the caller already holds m_mutex, as capabilities() and state() do.
TDevCapabilityRec SimDevice::capabilitiesLocked() const
{
    return m_mode == SimMode::Application ? m_appCaps : capsFor(m_bootPid, true);
}

// --- observation ---

QStringList SimDevice::log() const { std::lock_guard l(m_mutex); return m_log; }
void SimDevice::clearLog() { std::lock_guard l(m_mutex); m_log.clear(); }
std::vector<TParamRec> SimDevice::receivedCommands() const { std::lock_guard l(m_mutex); return m_commands; }
int SimDevice::commandCount(std::uint8_t command) const
{
    std::lock_guard l(m_mutex);
    // Only commands recorded in m_commands are counted, and a count of 0 means the command never
    // arrived.
    return static_cast<int>(std::count_if(m_commands.begin(), m_commands.end(),
                                          [command](const TParamRec &r) { return r.Command == command; }));
}
int SimDevice::setFeatureCount() const { std::lock_guard l(m_mutex); return m_setCount; }
int SimDevice::getFeatureCount() const { std::lock_guard l(m_mutex); return m_getCount; }

QJsonObject SimDevice::state() const
{
    // Every field is read under one lock, so the snapshot is consistent even while another thread
    // drives the device.
    std::lock_guard l(m_mutex);
    QJsonArray leds;
    for (const SimLed &led : m_leds)
        leds.append(QJsonObject{{QStringLiteral("color"), led.color}, {QStringLiteral("blinkRate"), led.blinkRate}});
    QJsonArray ids;
    // Instance ids are listed only while the device is on the bus, and only for the nodes that
    // exist.
    for (const auto *node : {&m_featureNode, &m_inputNode})
        if (m_onBus && *node)
            ids.append(static_cast<qint64>((*node)->info().instanceId));
    int actions = 0;
    // Records are counted from the start until the first record whose first byte is ot_none, or
    // until the table ends. A table whose second record starts with ot_none counts 1.
    for (std::size_t ofs = 0; ofs + ActionRecSize <= m_table.size() && m_table[ofs] != ot_none; ofs += ActionRecSize)
        ++actions;
    const bool boot = m_mode == SimMode::Bootloader;
    return {
        {QStringLiteral("vendorId"), hex4(m_vendorId)},
        {QStringLiteral("productId"), hex4(boot ? m_bootPid : m_appPid)},
        {QStringLiteral("applicationProductId"), hex4(m_appPid)},
        {QStringLiteral("bootloaderProductId"), hex4(m_bootPid)},
        {QStringLiteral("product"), boot ? m_bootProduct : m_product},
        {QStringLiteral("manufacturer"), m_manufacturer},
        {QStringLiteral("serial"), m_serial},
        {QStringLiteral("mode"), boot ? QStringLiteral("bootloader") : QStringLiteral("application")},
        {QStringLiteral("onBus"), m_onBus},
        {QStringLiteral("instanceIds"), ids},
        {QStringLiteral("featureReportLength"), m_featureLength},
        {QStringLiteral("version"), m_version.toString()},
        {QStringLiteral("leds"), leds},
        {QStringLiteral("mic"), audioJson(m_mic)},
        {QStringLiteral("speaker"), audioJson(m_speaker)},
        {QStringLiteral("actionCount"), actions},
        {QStringLiteral("faults"), faultsJsonLocked()},
        {QStringLiteral("log"), QJsonArray::fromStringList(m_log)},
    };
}

QJsonObject SimDevice::faultsJsonLocked() const
{
    QJsonArray commands;
    for (const CommandFault &f : m_commandFaults) {
        QJsonObject o{{QStringLiteral("remaining"), f.remaining}};
        // A fault carries either a return code or a busy spec, so the object shows retCode when
        // one is set and busy otherwise.
        if (f.onlyCommand)
            o.insert(QStringLiteral("command"), *f.onlyCommand);
        if (f.retCode)
            o.insert(QStringLiteral("retCode"), *f.retCode);
        else
            o.insert(QStringLiteral("busy"), f.busy.toString());
        commands.append(o);
    }
    const auto request = [](const RequestFault &f) {
        return QJsonObject{{QStringLiteral("remaining"), f.remaining}, {QStringLiteral("errno"), f.errorCode}};
    };
    return {
        {QStringLiteral("commands"), commands},
        {QStringLiteral("setFeature"), request(m_setFault)},
        {QStringLiteral("getFeature"), request(m_getFault)},
        {QStringLiteral("unplugAfterRequests"), m_unplugAfter},
        {QStringLiteral("returnPlan"), m_returnPlan.toString()},
    };
}

// --- faults ---

void SimDevice::failNextCommands(int count, std::uint8_t retCode, std::optional<std::uint8_t> onlyCommand)
{
    std::lock_guard l(m_mutex);
    // Faults queue in the order added. A return-code fault leaves its busy spec at its default.
    m_commandFaults.push_back({count, onlyCommand, retCode, {}});
}

void SimDevice::busyNextCommands(int count, SimBusy busy, std::optional<std::uint8_t> onlyCommand)
{
    std::lock_guard l(m_mutex);
    m_commandFaults.push_back({count, onlyCommand, std::nullopt, busy});
}

void SimDevice::failSetFeature(int times, int errorCode) { std::lock_guard l(m_mutex); m_setFault = {times, errorCode}; }
void SimDevice::failGetFeature(int times, int errorCode) { std::lock_guard l(m_mutex); m_getFault = {times, errorCode}; }
void SimDevice::unplugAfterRequests(int requests)
{
    std::lock_guard l(m_mutex);
    // Negative counts are clamped to 0, and the request counter restarts, so the count runs from
    // this call.
    m_unplugAfter = std::max(requests, 0);
    m_requestCount = 0;
}
void SimDevice::setReturnPlan(SimReturnPlan plan) { std::lock_guard l(m_mutex); m_returnPlan = plan; }
SimReturnPlan SimDevice::returnPlan() const { std::lock_guard l(m_mutex); return m_returnPlan; }

// Every fault, the unplug countdown, the return plan and any busy state in progress are reset. The
// log and the request counters are kept.
void SimDevice::clearFaults()
{
    std::lock_guard l(m_mutex);
    m_commandFaults.clear();
    m_setFault = {};
    m_getFault = {};
    m_unplugAfter = 0;
    m_returnPlan = {};
    m_busy.reset();
}

void SimDevice::setClock(Clock clock)
{
    std::lock_guard l(m_mutex);
    // An empty clock restores the steady millisecond clock, so m_clock is never left empty.
    m_clock = clock ? std::move(clock) : Clock(steadyMs);
}

std::uint32_t SimDevice::now() const { return m_clock(); }

void SimDevice::logLocked(QString line)
{
    // Each line goes both to the categorised Qt log, tagged with the serial, and to the in-memory
    // list that log() and state() return.
    qCInfo(lcKestoSim, "device %s: %s", qUtf8Printable(m_serial), qUtf8Printable(line));
    m_log.append(std::move(line));
}

} // namespace kesto::sim

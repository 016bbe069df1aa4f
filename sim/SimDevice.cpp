#include "SimDevice.h"

#include "SimHidPlatform.h"
#include "SimLog.h"
#include "kfwImage.h"
#include "umcActions.h"
#include "umcByteCodec.h"
#include "umcCharTable.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace kesto::sim {

namespace {

namespace Off = ActionRecOffset;

std::atomic<std::uint32_t> g_nextInstanceId{0x5100};
std::atomic<int> g_nextSerial{1};

constexpr int DefaultActionRecords = 532;
constexpr std::uint16_t SimMCUPartNo = 0x4A21;
constexpr std::uint32_t AllLedColors = 0xFF;
constexpr int MaxLevel = 255;

std::uint32_t steadyMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString hex4(std::uint16_t v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

QString hexBytes(std::span<const std::uint8_t> bytes)
{
    QString s;
    for (std::uint8_t b : bytes)
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

bool isBootloaderId(std::uint16_t pid)
{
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
    static const QUuid ns(QStringLiteral("{6f1c2d0e-3a4b-4c5d-9e8f-0a1b2c3d4e5f}"));
    return QUuid::createUuidV5(ns, name);
}

TDevCapabilityRec capsFor(std::uint16_t pid, bool bootloader)
{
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

TmcDeviceActionRec commandRecord(std::uint8_t button, std::uint8_t event, const TJoystickReports &report)
{
    TmcDeviceActionRec rec{};
    rec[Off::ObjectID] = ot_Button;
    rec[Off::ObjectIx] = button;
    rec[Off::EventID] = event;
    rec[Off::ActionType] = at_Command;
    const TJoystickReportImage image = encodeJoystickReport(report);
    std::copy(image.begin(), image.end(), rec.begin() + Off::Payload);
    return rec;
}

void applyAudio(SimAudio &audio, std::uint8_t action, std::uint8_t inc, std::uint8_t dec, std::uint8_t level)
{
    switch (action) {
    case vtMute: audio.muted = true; break;
    case vtUnmute: audio.muted = false; break;
    case vtToggle: audio.muted = !audio.muted; break;
    case vtSetLevel: audio.level = level; break;
    default: break;
    }
    // A step up wins over a step down, as the host reads the pair.
    if (inc != 0)
        audio.level = std::min(MaxLevel, audio.level + inc);
    else if (dec != 0)
        audio.level = std::max(0, audio.level - dec);
}

// The characters of one string record: codes up to the first 0, unknown codes left out.
QString textOf(std::span<const std::uint8_t, ActionRecSize> rec)
{
    QString text;
    for (int i = Off::Payload; i < ActionRecSize && rec[i] != 0; ++i)
        if (const QChar c = KeyCodeToChar(rec[i]); !c.isNull())
            text += c;
    return text;
}

QJsonObject audioJson(const SimAudio &a) { return {{QStringLiteral("muted"), a.muted}, {QStringLiteral("level"), a.level}}; }

std::optional<std::uint16_t> jsonId(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d >= 0 && d <= 0xFFFF && d == static_cast<int>(d))
            return static_cast<std::uint16_t>(d);
        return std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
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
            if (!v.isString() || !version)
                return bad(QStringLiteral("version: expected \"major.minor.build\""));
            c.version = *version;
        } else if (key == QLatin1String("featureReportLength")) {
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
    if (m_featureLength < ParamRecHeaderSize + 2 || m_featureLength > SimFeatureReportLength)
        throw std::invalid_argument("SimDevice: feature report length outside 10..265");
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
    const int records = model && model->MaxActionCount > 0 ? model->MaxActionCount : DefaultActionRecords;
    m_bounds = (model ? model : &model::TmcAldor)->FirmwareBounds;

    m_appCaps = capsFor(m_appPid, false);
    m_mcu.MCUSerialNo = nameGuid(QStringLiteral("mcu:") + m_serial);
    m_mcu.MCUPartNo = SimMCUPartNo;

    // The details record as production leaves it.
    TDevDetailRec d;
    const QByteArray sn = m_serial.toLatin1();
    std::copy_n(sn.constData(), std::min<std::size_t>(sn.size(), d.DevSerialNumber.size()), d.DevSerialNumber.begin());
    d.ProductGUID = nameGuid(QStringLiteral("product:") + (model ? QString::fromLatin1(model->ClassName) : hex4(m_appPid)));
    d.UniqueGUID = nameGuid(QStringLiteral("unit:") + m_serial);
    d.ProductID = m_appPid;
    d.BootloaderID = m_bootPid;
    d.HardwareID = 1;
    d.HardwareVersion = 12;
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
    m_details = config.details.storedImage(d);
    m_pendingDetails = m_details;

    m_factory = factoryTableFor(buttons, records);
    m_table = m_factory;
    m_pendingTable = m_table;
    m_leds.resize(static_cast<std::size_t>(leds));
    m_flash.assign(m_bounds.FWEnd - m_bounds.FWStart + 1, 0xFF);
}

SimDevice::~SimDevice() = default;

std::shared_ptr<SimDevice> SimDevice::create(std::uint16_t productId)
{
    SimDeviceConfig config;
    config.productId = productId;
    return std::make_shared<SimDevice>(config);
}

std::shared_ptr<SimDevice> SimDevice::create(const SimDeviceConfig &config) { return std::make_shared<SimDevice>(config); }

std::shared_ptr<SimDevice> SimDevice::fromJson(const QJsonObject &json, QString *error)
{
    const auto config = SimDeviceConfig::fromJson(json, error);
    return config ? std::make_shared<SimDevice>(*config) : nullptr;
}

std::vector<std::uint8_t> SimDevice::factoryTableFor(int buttons, int maxRecords)
{
    std::vector<TmcDeviceActionRec> records;
    for (int b = 0; b < buttons; ++b) {
        const auto mask = static_cast<std::int16_t>(b < 16 ? 1u << b : 0u);
        records.push_back(commandRecord(static_cast<std::uint8_t>(b), et_Press, TJoystickReports::button(et_Press, mask)));
        records.push_back(commandRecord(static_cast<std::uint8_t>(b), et_Release, TJoystickReports::button(et_Release, mask)));
    }
    if (buttons > 0) {
        records.push_back(commandRecord(0, et_DblClick, TJoystickReports::voiceCommand(1)));
        records.push_back(commandRecord(0, et_Hold, TJoystickReports::micControl(sreMicOff)));
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(std::max(maxRecords, 0)) * ActionRecSize, 0);
    const std::size_t n = std::min(records.size(), table.size() / ActionRecSize);
    for (std::size_t i = 0; i < n; ++i)
        std::copy(records[i].begin(), records[i].end(), table.begin() + static_cast<std::ptrdiff_t>(i * ActionRecSize));
    return table;
}

// --- identity and state accessors ---

std::uint16_t SimDevice::vendorId() const { std::lock_guard l(m_mutex); return m_vendorId; }
std::uint16_t SimDevice::productId() const
{
    std::lock_guard l(m_mutex);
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
    return m_appPid == SimLegacyProductID || m_bootPid == SimLegacyBootloaderID;
}
bool SimDevice::isOnBus() const { std::lock_guard l(m_mutex); return m_onBus; }
bool SimDevice::hasInterface(SimInterface iface) const { std::lock_guard l(m_mutex); return hasInterfaceLocked(iface); }
int SimDevice::featureReportLength() const { std::lock_guard l(m_mutex); return m_featureLength; }

hid::HidDeviceInfo SimDevice::interfaceInfo(SimInterface iface) const
{
    std::lock_guard l(m_mutex);
    const auto &node = iface == SimInterface::Feature ? m_featureNode : m_inputNode;
    return m_onBus && node ? node->info() : nodeInfoLocked(iface, 0);
}

TDevDetailImage SimDevice::detailsImage() const { std::lock_guard l(m_mutex); return m_details; }
TDevDetailRec SimDevice::details() const
{
    TDevDetailImage image = detailsImage();
    UnscrambleDetails(image);
    return decodeDevDetails(image);
}
void SimDevice::setDetails(const TDevDetailRec &plain)
{
    TDevDetailImage image = encodeDevDetails(plain);
    ScrambleDetails(image);
    setDetailsImage(image);
}
void SimDevice::setDetailsImage(const TDevDetailImage &image)
{
    std::lock_guard l(m_mutex);
    m_details = image;
    m_pendingDetails = image;
}
TDevCapabilityRec SimDevice::capabilities() const { std::lock_guard l(m_mutex); return capabilitiesLocked(); }
void SimDevice::setCapabilities(const TDevCapabilityRec &application) { std::lock_guard l(m_mutex); m_appCaps = application; }
TMCUInfoRec SimDevice::mcuInfo() const { std::lock_guard l(m_mutex); return m_mcu; }
void SimDevice::setMcuInfo(const TMCUInfoRec &info) { std::lock_guard l(m_mutex); m_mcu = info; }
SimVersion SimDevice::version() const { std::lock_guard l(m_mutex); return m_version; }
void SimDevice::setVersion(SimVersion version) { std::lock_guard l(m_mutex); m_version = version; }
void SimDevice::setNextFirmwareVersion(std::optional<SimVersion> version) { std::lock_guard l(m_mutex); m_nextVersion = version; }

std::vector<std::uint8_t> SimDevice::actionTable() const { std::lock_guard l(m_mutex); return m_table; }
void SimDevice::setActionTable(std::span<const std::uint8_t> raw)
{
    std::lock_guard l(m_mutex);
    std::fill(m_table.begin(), m_table.end(), 0);
    std::copy_n(raw.begin(), std::min(raw.size(), m_table.size()), m_table.begin());
    m_pendingTable = m_table;
}
std::vector<std::uint8_t> SimDevice::factoryTable() const { std::lock_guard l(m_mutex); return m_factory; }
int SimDevice::actionTableSize() const { std::lock_guard l(m_mutex); return static_cast<int>(m_table.size()); }
int SimDevice::actionCount() const
{
    std::lock_guard l(m_mutex);
    int n = 0;
    for (std::size_t ofs = 0; ofs + ActionRecSize <= m_table.size() && m_table[ofs] != ot_none; ofs += ActionRecSize)
        ++n;
    return n;
}

int SimDevice::ledCount() const { std::lock_guard l(m_mutex); return static_cast<int>(m_leds.size()); }
SimLed SimDevice::led(int index) const
{
    std::lock_guard l(m_mutex);
    return index >= 0 && index < static_cast<int>(m_leds.size()) ? m_leds[static_cast<std::size_t>(index)] : SimLed{};
}
SimAudio SimDevice::mic() const { std::lock_guard l(m_mutex); return m_mic; }
SimAudio SimDevice::speaker() const { std::lock_guard l(m_mutex); return m_speaker; }
TFirmwareBounds SimDevice::firmwareBounds() const { std::lock_guard l(m_mutex); return m_bounds; }
std::vector<std::uint8_t> SimDevice::flash() const { std::lock_guard l(m_mutex); return m_flash; }
bool SimDevice::downloadStarted() const { std::lock_guard l(m_mutex); return m_downloading; }

QStringList SimDevice::log() const { std::lock_guard l(m_mutex); return m_log; }
void SimDevice::clearLog() { std::lock_guard l(m_mutex); m_log.clear(); }
std::vector<TParamRec> SimDevice::receivedCommands() const { std::lock_guard l(m_mutex); return m_commands; }
int SimDevice::commandCount(std::uint8_t command) const
{
    std::lock_guard l(m_mutex);
    return static_cast<int>(std::count_if(m_commands.begin(), m_commands.end(),
                                          [command](const TParamRec &r) { return r.Command == command; }));
}
int SimDevice::setFeatureCount() const { std::lock_guard l(m_mutex); return m_setCount; }
int SimDevice::getFeatureCount() const { std::lock_guard l(m_mutex); return m_getCount; }

QJsonObject SimDevice::state() const
{
    std::lock_guard l(m_mutex);
    QJsonArray leds;
    for (const SimLed &led : m_leds)
        leds.append(QJsonObject{{QStringLiteral("color"), led.color}, {QStringLiteral("blinkRate"), led.blinkRate}});
    QJsonArray ids;
    for (const auto *node : {&m_featureNode, &m_inputNode})
        if (m_onBus && *node)
            ids.append(static_cast<qint64>((*node)->info().instanceId));
    int actions = 0;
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
    m_unplugAfter = std::max(requests, 0);
    m_requestCount = 0;
}
void SimDevice::setReturnPlan(SimReturnPlan plan) { std::lock_guard l(m_mutex); m_returnPlan = plan; }
SimReturnPlan SimDevice::returnPlan() const { std::lock_guard l(m_mutex); return m_returnPlan; }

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
    m_clock = clock ? std::move(clock) : Clock(steadyMs);
}

std::uint32_t SimDevice::now() const { return m_clock(); }

// --- buttons and input ---

void SimDevice::press(int button) { trigger(ot_Button, static_cast<std::uint8_t>(button), et_Press); }
void SimDevice::release(int button) { trigger(ot_Button, static_cast<std::uint8_t>(button), et_Release); }
void SimDevice::click(int button)
{
    std::lock_guard l(m_mutex);
    const auto b = static_cast<std::uint8_t>(button);
    runEventLocked(ot_Button, b, et_Press);
    runEventLocked(ot_Button, b, et_Release);
    runEventLocked(ot_Button, b, et_Click);
}

void SimDevice::trigger(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event)
{
    std::lock_guard l(m_mutex);
    runEventLocked(objectType, objectIndex, event);
}

void SimDevice::sendInputReport(const TJoystickReports &report)
{
    const TJoystickReportImage image = encodeJoystickReport(report);
    sendRawInput(image);
}

void SimDevice::sendRawInput(std::span<const std::uint8_t> payload)
{
    std::lock_guard l(m_mutex);
    sendInputLocked(payload);
}

void SimDevice::sendInputLocked(std::span<const std::uint8_t> payload)
{
    logLocked(QStringLiteral("input %1").arg(hexBytes(payload)));
    if (m_onBus && m_inputNode)
        m_inputNode->deliver(payload);
}

void SimDevice::logLocked(QString line)
{
    qCInfo(lcKestoSim, "device %s: %s", qUtf8Printable(m_serial), qUtf8Printable(line));
    m_log.append(std::move(line));
}

void SimDevice::runEventLocked(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event)
{
    if (m_mode != SimMode::Application)
        return;
    // The table ends at its first empty record; the records of one text follow each other.
    QString text;
    bool inText = false;
    for (std::size_t ofs = 0; ofs + ActionRecSize <= m_table.size() && m_table[ofs] != ot_none; ofs += ActionRecSize) {
        const std::span<const std::uint8_t, ActionRecSize> rec(m_table.data() + ofs, ActionRecSize);
        const bool match = rec[Off::ObjectID] == objectType && rec[Off::ObjectIx] == objectIndex
            && (rec[Off::EventID] == event || rec[Off::EventID] == et_All);
        const bool isText = match && rec[Off::ActionType] == at_String;
        if (inText && !isText) {
            performStringLocked(text);
            text.clear();
        }
        inText = isText;
        if (isText)
            text += textOf(rec);
        else if (match)
            performLocked(rec);
    }
    if (inText)
        performStringLocked(text);
}

void SimDevice::performStringLocked(const QString &text) { logLocked(QStringLiteral("string \"%1\"").arg(text)); }

void SimDevice::performLocked(std::span<const std::uint8_t, ActionRecSize> rec)
{
    const std::span<const std::uint8_t> b = rec;
    switch (rec[Off::ActionType]) {
    case at_Command:
        sendInputLocked(b.subspan(Off::Payload, JoystickReportSize));
        break;
    case at_Led: {
        const std::uint8_t index = rec[Off::LedIndex];
        if (index < m_leds.size()) {
            m_leds[index] = {rec[Off::LedColor], rec[Off::LedBlinkRate]};
            logLocked(QStringLiteral("led %1 color %2 blink %3").arg(index).arg(rec[Off::LedColor]).arg(rec[Off::LedBlinkRate]));
        } else {
            logLocked(QStringLiteral("led %1 ignored: no such LED").arg(index));
        }
        break;
    }
    case at_Volume:
        applyAudio(m_mic, rec[Off::VolMicAction], rec[Off::VolMicInc], rec[Off::VolMicDec], rec[Off::VolMicLevel]);
        applyAudio(m_speaker, rec[Off::VolSpeakerAction], rec[Off::VolSpkInc], rec[Off::VolSpkDec], rec[Off::VolSpeakerLevel]);
        logLocked(QStringLiteral("volume mic %1 %2 speaker %3 %4")
                      .arg(m_mic.muted ? QStringLiteral("muted") : QStringLiteral("on"))
                      .arg(m_mic.level)
                      .arg(m_speaker.muted ? QStringLiteral("muted") : QStringLiteral("on"))
                      .arg(m_speaker.level));
        break;
    case at_Keyboard:
        logLocked(QStringLiteral("keyboard op %1 modifier %2 keys %3")
                      .arg(rec[Off::KBOperation])
                      .arg(rec[Off::KBModifier])
                      .arg(hexBytes(b.subspan(Off::KBKeys, std::min<std::size_t>(rec[Off::KBLength], Off::KBKeyCount)))));
        break;
    case at_Mouse:
        logLocked(QStringLiteral("mouse button %1 x %2 y %3 z %4")
                      .arg(rec[Off::MouseButton])
                      .arg(rec[Off::MouseX])
                      .arg(rec[Off::MouseY])
                      .arg(rec[Off::MouseZ]));
        break;
    case at_String:
        performStringLocked(textOf(rec));
        break;
    default:
        logLocked(QStringLiteral("action type %1 %2").arg(rec[Off::ActionType]).arg(hexBytes(b.subspan(Off::Payload))));
        break;
    }
}

// --- the bus ---

bool SimDevice::hasInterfaceLocked(SimInterface iface) const
{
    return iface == SimInterface::Feature || m_mode == SimMode::Application || m_bootHasInput;
}

hid::HidDeviceInfo SimDevice::nodeInfoLocked(SimInterface iface, std::uint32_t instanceId) const
{
    const bool boot = m_mode == SimMode::Bootloader;
    hid::HidDeviceInfo info;
    info.vendorId = m_vendorId;
    info.productId = boot ? m_bootPid : m_appPid;
    info.product = boot ? m_bootProduct : m_product;
    info.manufacturer = m_manufacturer;
    info.serialNumber = m_serial;
    info.instanceId = instanceId;
    info.path = QStringLiteral("sim:%1:%2").arg(m_serial).arg(static_cast<int>(iface));
    return info;
}

std::vector<hid::HidDeviceInfo> SimDevice::comeOnBusLocked()
{
    std::vector<hid::HidDeviceInfo> infos;
    m_onBus = true;
    m_featureNode = std::make_shared<SimNode>(nodeInfoLocked(SimInterface::Feature, g_nextInstanceId.fetch_add(1)),
                                              SimInterface::Feature);
    infos.push_back(m_featureNode->info());
    m_inputNode.reset();
    if (hasInterfaceLocked(SimInterface::Input)) {
        m_inputNode = std::make_shared<SimNode>(nodeInfoLocked(SimInterface::Input, g_nextInstanceId.fetch_add(1)),
                                                SimInterface::Input);
        infos.push_back(m_inputNode->info());
    }
    // A fresh start: no command in progress.
    m_request = {};
    m_answer = {};
    m_busy.reset();
    return infos;
}

std::vector<hid::HidDeviceInfo> SimDevice::goOffBusLocked()
{
    std::vector<hid::HidDeviceInfo> infos;
    if (!m_onBus)
        return infos;
    for (auto *node : {&m_featureNode, &m_inputNode}) {
        if (*node) {
            (*node)->markGone();
            infos.push_back((*node)->info());
            node->reset();
        }
    }
    m_onBus = false;
    m_offSince = now();
    m_scansAbsent = 0;
    return infos;
}

std::shared_ptr<SimNode> SimDevice::findNode(const hid::HidDeviceInfo &info) const
{
    std::lock_guard l(m_mutex);
    if (!m_onBus)
        return nullptr;
    for (const auto *node : {&m_featureNode, &m_inputNode})
        if (*node && (*node)->info().sameNode(info))
            return *node;
    return nullptr;
}

std::vector<hid::HidDeviceInfo> SimDevice::attach(SimHidPlatform *platform)
{
    std::lock_guard l(m_mutex);
    if (m_platform && m_platform != platform)
        throw std::logic_error("SimDevice: already plugged into another platform");
    m_platform = platform;
    m_activePlan = SimReturnPlan::never();
    if (m_onBus)
        return {};
    if (m_transition) {
        // Unplugged while a restart was on its way: it comes up in the new mode.
        m_mode = m_transition->target;
        m_transition.reset();
    }
    return comeOnBusLocked();
}

std::vector<hid::HidDeviceInfo> SimDevice::detach(SimHidPlatform *platform)
{
    std::lock_guard l(m_mutex);
    if (m_platform != platform)
        return {};
    m_platform = nullptr;
    m_activePlan = SimReturnPlan::never();
    return goOffBusLocked();
}

void SimDevice::requestLeaveLocked(SimMode target)
{
    if (m_transition)
        return; // already on its way out
    if (!m_platform || !m_onBus) {
        m_mode = target; // no bus to leave
        return;
    }
    m_transition = Transition{target, m_returnPlan, ++m_transitions};
    m_platform->postLeave(weak_from_this(), m_transition->id, m_returnPlan.kind == SimReturnPlan::Immediately);
}

std::vector<hid::HidDeviceInfo> SimDevice::completeLeave(SimHidPlatform *platform, std::uint64_t transition, SimReturnPlan *plan)
{
    std::lock_guard l(m_mutex);
    if (m_platform != platform || !m_transition || m_transition->id != transition)
        return {};
    const Transition t = *m_transition;
    m_transition.reset();
    std::vector<hid::HidDeviceInfo> gone = goOffBusLocked();
    if (t.target == SimMode::Application && m_mode == SimMode::Bootloader) {
        // The new application: the version asked for, else the one the written image
        // carries, else one build more when flashed.
        if (m_nextVersion) {
            m_version = *m_nextVersion;
        } else if (m_flashWritten) {
            if (const auto carried = readImageVersion(m_flash))
                m_version = SimVersion{carried->Major, carried->Minor, carried->Build};
            else
                ++m_version.build;
        }
        m_nextVersion.reset();
        m_flashWritten = false;
        m_downloading = false;
    }
    m_mode = t.target;
    m_activePlan = t.plan;
    *plan = t.plan;
    return gone;
}

bool SimDevice::returnDueLocked() const
{
    switch (m_activePlan.kind) {
    case SimReturnPlan::Immediately: return true;
    case SimReturnPlan::AfterScans: return m_scansAbsent >= m_activePlan.amount;
    case SimReturnPlan::AfterMs: return now() - m_offSince >= m_activePlan.amount;
    case SimReturnPlan::Never: return false;
    }
    return false;
}

std::vector<hid::HidDeviceInfo> SimDevice::tryReturn(SimHidPlatform *platform, bool scan, bool immediate)
{
    std::lock_guard l(m_mutex);
    if (m_platform != platform || m_onBus || m_transition)
        return {};
    if (immediate != (m_activePlan.kind == SimReturnPlan::Immediately))
        return {};
    if (!returnDueLocked()) {
        if (scan && m_activePlan.kind == SimReturnPlan::AfterScans)
            ++m_scansAbsent;
        return {};
    }
    m_activePlan = SimReturnPlan::never();
    return comeOnBusLocked();
}

std::vector<hid::HidDeviceInfo> SimDevice::scan(SimHidPlatform *platform, std::vector<hid::HidDeviceInfo> *arrived)
{
    *arrived = tryReturn(platform, true, false);
    std::lock_guard l(m_mutex);
    std::vector<hid::HidDeviceInfo> present;
    if (m_platform != platform || !m_onBus)
        return present;
    for (const auto *node : {&m_featureNode, &m_inputNode})
        if (*node)
            present.push_back((*node)->info());
    return present;
}

// --- feature requests ---

int SimDevice::payloadCapacityLocked() const { return std::min(ParamRecDataSize, m_featureLength - 1 - ParamRecHeaderSize); }

int SimDevice::takeRequestFault(RequestFault &fault)
{
    if (fault.remaining == 0)
        return 0;
    if (fault.remaining > 0)
        --fault.remaining;
    return fault.errorCode;
}

void SimDevice::countRequestLocked()
{
    if (m_unplugAfter == 0 || ++m_requestCount < m_unplugAfter)
        return;
    // Pulled out in the middle of whatever the host was doing.
    m_unplugAfter = 0;
    m_transition.reset();
    std::vector<hid::HidDeviceInfo> gone = goOffBusLocked();
    m_activePlan = SimReturnPlan::never();
    logLocked(QStringLiteral("unplugged after %1 requests").arg(m_requestCount));
    if (m_platform)
        m_platform->postRemoval(std::move(gone));
}

int SimDevice::featureSet(const SimNode &node, std::span<const std::uint8_t> report)
{
    std::lock_guard l(m_mutex);
    if (node.isGone())
        return ENODEV;
    if (node.iface() != SimInterface::Feature)
        return EPIPE; // the input interface has no feature report: the device stalls
    ++m_setCount;
    if (const int err = takeRequestFault(m_setFault)) {
        countRequestLocked();
        return err;
    }
    if (report.empty() || report[0] != 0) {
        countRequestLocked();
        return EINVAL;
    }
    // What travels: the id byte and the first L-1 bytes of the record.
    TParamRecImage image{};
    const std::size_t n = std::min(report.size(), static_cast<std::size_t>(m_featureLength)) - 1;
    std::copy_n(report.begin() + 1, std::min(n, image.size()), image.begin());
    const TParamRec request = decodeParamRec(image);
    m_commands.push_back(request);
    m_request = request;
    m_busy.reset();

    std::optional<std::uint8_t> failWith;
    for (auto it = m_commandFaults.begin(); it != m_commandFaults.end(); ++it) {
        if (it->onlyCommand && *it->onlyCommand != request.Command)
            continue;
        if (it->retCode)
            failWith = it->retCode;
        else {
            m_busy = it->busy;
            m_busyStart = now();
            m_busyPolls = it->busy.amount;
        }
        if (it->remaining > 0 && --it->remaining == 0)
            m_commandFaults.erase(it);
        break;
    }
    if (failWith) {
        m_answer = request;
        m_answer.RetCode = *failWith;
    } else {
        m_answer = executeLocked(request);
    }
    qCDebug(lcKestoSim, "device %s: command 0x%02x, Param1 %u, Param2 %u: status %u%s%s", qUtf8Printable(m_serial),
            unsigned(request.Command), unsigned(request.Param1), unsigned(request.Param2), unsigned(m_answer.RetCode),
            failWith ? " (fault)" : "", m_busy ? ", busy first (fault)" : "");
    countRequestLocked();
    return 0;
}

int SimDevice::featureGet(const SimNode &node, std::span<std::uint8_t> report)
{
    std::lock_guard l(m_mutex);
    if (node.isGone())
        return ENODEV;
    if (node.iface() != SimInterface::Feature)
        return EPIPE;
    ++m_getCount;
    if (const int err = takeRequestFault(m_getFault)) {
        countRequestLocked();
        return err;
    }
    if (report.empty()) {
        countRequestLocked();
        return EINVAL;
    }
    bool busy = false;
    if (m_busy) {
        switch (m_busy->kind) {
        case SimBusy::Polls:
            busy = m_busyPolls > 0;
            if (busy)
                --m_busyPolls;
            break;
        case SimBusy::Millis: busy = now() - m_busyStart < m_busy->amount; break;
        case SimBusy::Forever: busy = true; break;
        }
        if (!busy)
            m_busy.reset();
    }
    TParamRec answer = busy ? m_request : m_answer;
    if (busy)
        answer.RetCode = rcBusy;
    // The answer to a command that restarts the device has been read: it may go now.
    if (!busy && m_transition && m_platform)
        m_platform->postLeaveAnswered(weak_from_this(), m_transition->id, m_transition->plan.kind == SimReturnPlan::Immediately);
    const TParamRecImage image = encodeParamRec(answer);
    std::fill(report.begin(), report.end(), 0);
    report[0] = 0;
    const std::size_t n = std::min(report.size(), static_cast<std::size_t>(m_featureLength)) - 1;
    std::copy_n(image.begin(), std::min(n, image.size()), report.begin() + 1);
    countRequestLocked();
    return 0;
}

TDevCapabilityRec SimDevice::capabilitiesLocked() const
{
    return m_mode == SimMode::Application ? m_appCaps : capsFor(m_bootPid, true);
}

TParamRec SimDevice::blockReadLocked(const TParamRec &request, std::span<const std::uint8_t> source) const
{
    TParamRec answer = request;
    const std::size_t total = source.size();
    const std::size_t offset = request.Param2;
    if (offset > total) {
        answer.RetCode = rcParamError;
        return answer;
    }
    const std::size_t n = std::min({static_cast<std::size_t>(request.Param1), total - offset,
                                    static_cast<std::size_t>(payloadCapacityLocked())});
    answer.RetCode = rcDone;
    answer.Param1 = static_cast<std::uint16_t>(n);
    answer.Param2 = static_cast<std::uint32_t>(total - offset - n);
    answer.Data.fill(0);
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), n, answer.Data.begin());
    return answer;
}

TParamRec SimDevice::blockWriteLocked(const TParamRec &request, std::span<std::uint8_t> target, bool *complete)
{
    TParamRec answer = request;
    const std::size_t total = target.size();
    const std::size_t offset = request.Param2;
    const std::size_t n = request.Param1;
    *complete = false;
    if (n > static_cast<std::size_t>(payloadCapacityLocked()) || offset > total || n > total - offset) {
        answer.RetCode = rcParamError;
        return answer;
    }
    std::copy_n(request.Data.begin(), n, target.begin() + static_cast<std::ptrdiff_t>(offset));
    *complete = offset + n == total;
    answer.RetCode = rcDone;
    return answer;
}

TParamRec SimDevice::flashWriteLocked(const TParamRec &request)
{
    TParamRec answer = request;
    if (!m_downloading) {
        answer.RetCode = rcFault; // no download begun: the flash is not erased
        return answer;
    }
    const std::uint64_t n = request.Param1;
    const std::uint64_t addr = request.Param2;
    if (n > static_cast<std::uint64_t>(payloadCapacityLocked()) || addr < m_bounds.FWStart
        || addr + n > static_cast<std::uint64_t>(m_bounds.FWEnd) + 1) {
        answer.RetCode = rcParamError;
        return answer;
    }
    std::copy_n(request.Data.begin(), n, m_flash.begin() + static_cast<std::ptrdiff_t>(addr - m_bounds.FWStart));
    m_flashWritten = true;
    answer.RetCode = rcDone;
    return answer;
}

TParamRec SimDevice::executeLocked(const TParamRec &request)
{
    TParamRec answer = request;
    answer.RetCode = rcDone;
    const auto paramError = [&answer] {
        answer.RetCode = rcParamError;
        return answer;
    };
    const bool app = m_mode == SimMode::Application;
    const bool legacy = m_appPid == SimLegacyProductID || m_bootPid == SimLegacyBootloaderID;
    switch (request.Command) {
    case cmdGetVersion: {
        // The running bootloader answers its own version.
        const SimVersion v = app ? m_version : m_bootVersion;
        answer.Data.fill(0);
        answer.Data[0] = v.major;
        answer.Data[1] = v.minor;
        answer.Data[2] = static_cast<std::uint8_t>(v.build >> 8);
        answer.Data[3] = static_cast<std::uint8_t>(v.build);
        return answer;
    }
    case cmdGetCapabilities: {
        if (legacy)
            return paramError();
        const auto image = encodeDevCapabilityRec(capabilitiesLocked());
        answer.Data.fill(0);
        std::copy(image.begin(), image.end(), answer.Data.begin());
        return answer;
    }
    case cmdGetMCUInfo: {
        const auto image = encodeMCUInfoRec(m_mcu);
        answer.Data.fill(0);
        std::copy(image.begin(), image.end(), answer.Data.begin());
        return answer;
    }
    case cmdReadDevDetails:
        if (legacy)
            return paramError();
        return blockReadLocked(request, m_details);
    case cmdWriteDevDetails: {
        if (legacy)
            return paramError();
        if (request.Param2 == 0)
            m_pendingDetails = m_details;
        bool complete = false;
        answer = blockWriteLocked(request, m_pendingDetails, &complete);
        if (complete) {
            m_details = m_pendingDetails; // kept as sent: the host scrambles
            logLocked(QStringLiteral("details written"));
        }
        return answer;
    }
    case cmdRestart:
        logLocked(QStringLiteral("restart"));
        requestLeaveLocked(SimMode::Application);
        return answer;
    default:
        break;
    }

    if (app) {
        switch (request.Command) {
        case cmdReadActions:
            return blockReadLocked(request, m_table);
        case cmdWriteActions: {
            // A new upload starts at offset 0 on an empty table.
            if (request.Param2 == 0)
                std::fill(m_pendingTable.begin(), m_pendingTable.end(), 0);
            bool complete = false;
            return blockWriteLocked(request, m_pendingTable, &complete);
        }
        case cmdStoreActions:
            m_table = m_pendingTable;
            logLocked(QStringLiteral("actions stored"));
            return answer;
        case cmdRestoreFactoryActions:
            m_table = m_factory;
            m_pendingTable = m_table;
            logLocked(QStringLiteral("factory actions restored"));
            return answer;
        case cmdExecuteAction:
            performLocked(std::span<const std::uint8_t, ActionRecSize>(request.Data.data(), ActionRecSize));
            return answer;
        case cmdEnterBootloader:
            logLocked(QStringLiteral("enter bootloader"));
            requestLeaveLocked(SimMode::Bootloader);
            return answer;
        default:
            return paramError();
        }
    }
    switch (request.Command) {
    case cmdBeginDownload:
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        m_downloading = true;
        m_flashWritten = false;
        logLocked(QStringLiteral("download begun"));
        return answer;
    case cmdWriteFlashBlock:
        return flashWriteLocked(request);
    default:
        return paramError();
    }
}

} // namespace kesto::sim

// A firmware model of one Kesto device: its identity, its records, its action table, the
// commands it answers on the feature interface, the input reports its buttons send, its
// bootloader, and the faults a test can make it show. Thread-safe: feature requests,
// button presses and test controls may come from any thread.
#pragma once

#include "HidPlatform.h"
#include "SimNode.h"
#include "umcActions.h"
#include "umcConsts.h"
#include "umcDevDetails.h"
#include "umcDeviceRecords.h"
#include "umcProductModels.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kesto::sim {

class SimHidPlatform;
class SimHidDevice;

constexpr std::uint16_t SimBootloaderProductID = 0x7002;
constexpr std::uint16_t SimLegacyProductID = 0x7101;
constexpr std::uint16_t SimLegacyBootloaderID = 0x7102;
// The application a bootloader identity belongs to when the configuration names none.
constexpr std::uint16_t SimDefaultApplicationID = 0x7203;
// The bootloader of every simulated device: version 1.2, build 700.
constexpr std::uint16_t SimBLVersion = 0x0102;
constexpr std::uint16_t SimBLBuildNo = 700;
constexpr int SimFeatureReportLength = MaxFeatureReportSize; // 265
constexpr int SimInputReportLength = 1 + JoystickReportSize; // 9

enum class SimMode { Application, Bootloader };

struct SimVersion {
    std::uint8_t major = 2;
    std::uint8_t minor = 1;
    std::uint16_t build = 300;

    QString toString() const;
    // "2.1.300" or "2.1"; nullopt for anything else.
    static std::optional<SimVersion> parse(const QString &text);
    friend bool operator==(const SimVersion &, const SimVersion &) = default;
};

struct SimLed {
    std::uint8_t color = lcOff;
    std::uint8_t blinkRate = 0;
    friend bool operator==(const SimLed &, const SimLed &) = default;
};

struct SimAudio {
    bool muted = false;
    int level = 100; // 0..255
    friend bool operator==(const SimAudio &, const SimAudio &) = default;
};

// When a device that left the bus by itself (restart, bootloader) comes back.
struct SimReturnPlan {
    enum Kind { Immediately, AfterScans, AfterMs, Never };
    Kind kind = AfterScans;
    std::uint32_t amount = 1;

    // Removal and arrival are posted together: the device is back within one event cycle.
    static SimReturnPlan immediately() { return {Immediately, 0}; }
    // Absent from the next n enumerate() calls, present from the one after.
    static SimReturnPlan afterScans(std::uint32_t n) { return {AfterScans, n}; }
    // Back once the device clock has advanced ms since it left: seen by the next
    // enumerate(), or announced by a timer of ms on the platform's thread.
    static SimReturnPlan afterMs(std::uint32_t ms) { return {AfterMs, ms}; }
    static SimReturnPlan never() { return {Never, 0}; }
    QString toString() const;
    friend bool operator==(const SimReturnPlan &, const SimReturnPlan &) = default;
};

// Busy answers (RetCode 1) that a command gives before its real answer.
struct SimBusy {
    enum Kind { Polls, Millis, Forever };
    Kind kind = Polls;
    std::uint32_t amount = 0;

    static SimBusy polls(std::uint32_t n) { return {Polls, n}; }
    // Measured on the device clock from the set-feature request of the command.
    static SimBusy millis(std::uint32_t ms) { return {Millis, ms}; }
    static SimBusy forever() { return {Forever, 0}; }
    QString toString() const;
};

// What production wrote into the details record; unset fields keep the simulator's values.
struct SimDetailsConfig {
    // Valid: a genuine record. Blank, Zero: every byte 0xFF or 0, as a factory-fresh device
    // has it. Invalid: a record whose magic is wrong, so the host never takes it as genuine.
    enum Kind { Valid, Blank, Zero, Invalid };
    Kind kind = Valid;
    std::optional<QByteArray> serialNumber; // up to 10 Latin-1 characters; default: serial
    std::optional<QUuid> productGuid;
    std::optional<std::uint16_t> hardwareVersion; // 12 for "1.2"
    std::optional<SimVersion> bootloaderVersion;  // BLVersion major.minor, BLBuildNo build
    std::optional<QDate> manufactured, micFreqTested, micDragonTested, shipped, firstUsed, factoryTested;
    std::optional<QByteArray> manufactureTestBy, frequencyTestBy, dragonTestBy; // up to 8 each

    // Takes one key of the device configuration; nullopt when the key is not a details key,
    // false with the reason in *error when the value is bad.
    std::optional<bool> take(const QString &key, const QJsonValue &value, QString *error);
    // The record as the device stores it: these fields over the defaults, checksummed and
    // scrambled with the record's own key.
    TDevDetailImage storedImage(TDevDetailRec defaults) const;
};

struct SimDeviceConfig {
    // The USB product id the device starts with; a bootloader id (0x7002, 0x7102) starts it
    // in bootloader mode. Ids outside the catalogue are allowed (a device the host ignores).
    std::uint16_t productId = SimDefaultApplicationID;
    std::uint16_t vendorId = KestoVendorID;
    // The application of a device started as bootloader; 0: 0x7101 for 0x7102, else 0x7203.
    std::uint16_t applicationProductId = 0;
    QString serial;            // empty: a fresh "SIMnnnnn"
    QString product;           // empty: "Kesto <model device> <serial>", unique per device
    QString bootloaderProduct; // empty: "Kesto <bootloader device> <serial>"
    QString manufacturer;      // empty: "Vantrel Speech"
    SimVersion version;
    int featureReportLength = SimFeatureReportLength; // 10..265
    bool bootloaderHasInput = false;
    SimDetailsConfig details;

    // Keys: productId, vendorId, applicationProductId (numbers or "0x..." texts), serial,
    // product, bootloaderProduct, manufacturer, version ("2.1.300"), featureReportLength,
    // bootloaderHasInput, and the details keys (SimDetailsConfig::take). Unknown keys and
    // bad values are errors.
    static std::optional<SimDeviceConfig> fromJson(const QJsonObject &json, QString *error = nullptr);
};

// Create with std::make_shared (or create()): the device posts work to its platform
// through a weak reference to itself.
class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    using Clock = std::function<std::uint32_t()>;

    explicit SimDevice(const SimDeviceConfig &config = {});
    ~SimDevice();
    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    static std::shared_ptr<SimDevice> create(std::uint16_t productId);
    static std::shared_ptr<SimDevice> create(const SimDeviceConfig &config);
    // nullptr with the reason in *error for a bad configuration.
    static std::shared_ptr<SimDevice> fromJson(const QJsonObject &json, QString *error = nullptr);

    // The factory table of a model with this many buttons, padded with empty records to
    // maxRecords. All its records are command actions (type 9) of ot_Button:
    //   for each button b (0-based): et_Press and et_Release, each sending the joystick
    //   button report of that event with mask 1 << b (bit n = button n+1);
    //   then on button 0: et_DblClick sends voice command 1, et_Hold sends the speech
    //   microphone mode sreMicOff.
    // So a model with B buttons has 2B+2 records (none without buttons).
    static std::vector<std::uint8_t> factoryTableFor(int buttons, int maxRecords);

    // --- identity (of the mode the device is in now) ---
    std::uint16_t vendorId() const;
    std::uint16_t productId() const; // USB id: the bootloader's in bootloader mode
    std::uint16_t applicationProductId() const;
    std::uint16_t bootloaderProductId() const;
    QString product() const;
    QString manufacturer() const;
    QString serial() const;
    SimMode mode() const;
    bool isLegacy() const; // 0x7101/0x7102: no capability and no details query
    bool isOnBus() const;
    bool hasInterface(SimInterface iface) const;
    // The node of an interface while on the bus; instanceId 0 when absent.
    hid::HidDeviceInfo interfaceInfo(SimInterface iface) const;
    int featureReportLength() const;

    // --- records ---
    TDevDetailImage detailsImage() const; // as stored: scrambled
    TDevDetailRec details() const;        // unscrambled
    void setDetails(const TDevDetailRec &plain); // stored scrambled
    void setDetailsImage(const TDevDetailImage &image); // stored byte for byte
    TDevCapabilityRec capabilities() const;             // of the mode the device is in
    void setCapabilities(const TDevCapabilityRec &application);
    TMCUInfoRec mcuInfo() const;
    void setMcuInfo(const TMCUInfoRec &info);
    SimVersion version() const;
    void setVersion(SimVersion version);
    // The version the application reports after the next restart from the bootloader.
    // Without one, a restart after flash writes reports the version the written image
    // carries (a firmware package's image), else one build more; a restart without flash
    // writes keeps the version.
    void setNextFirmwareVersion(std::optional<SimVersion> version);

    // --- action table (committed form) ---
    std::vector<std::uint8_t> actionTable() const;
    void setActionTable(std::span<const std::uint8_t> raw); // zero-padded or cut to size
    std::vector<std::uint8_t> factoryTable() const;
    int actionTableSize() const;
    int actionCount() const; // records before the first empty one

    // --- run-time state ---
    int ledCount() const;
    SimLed led(int index) const;
    SimAudio mic() const;
    SimAudio speaker() const;
    TFirmwareBounds firmwareBounds() const;
    // Flash of the application area, FWStart .. FWEnd.
    std::vector<std::uint8_t> flash() const;
    bool downloadStarted() const;

    // --- observation ---
    QStringList log() const; // actions performed and reports sent, oldest first
    void clearLog();
    std::vector<TParamRec> receivedCommands() const; // every set-feature record that reached the firmware
    int commandCount(std::uint8_t command) const;
    int setFeatureCount() const; // requests on the feature interface, failed ones included
    int getFeatureCount() const;
    QJsonObject state() const;

    // --- buttons and input (the device must be on the bus with an input interface) ---
    // Runs the action table for (ot_Button, button, event); button from 0. Each answers
    // what the device did: one object per action run, in the order run (the records of
    // one text make one), each with its "event" and "action" and the fields of that kind
    // of action; empty in bootloader mode or when no action matches. The log keeps its
    // lines as before.
    QJsonArray press(int button);
    QJsonArray release(int button);
    // Press, release, then the click event.
    QJsonArray click(int button);
    QJsonArray trigger(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event);
    void sendInputReport(const TJoystickReports &report);
    // Any payload length: 8 is a real report, 7 or 9 a broken one.
    void sendRawInput(std::span<const std::uint8_t> payload);

    // --- faults ---
    // The next count commands (only those with code onlyCommand when given; count < 0:
    // every one) answer retCode and are not carried out.
    void failNextCommands(int count, std::uint8_t retCode, std::optional<std::uint8_t> onlyCommand = {});
    // The next count commands are carried out but answer busy first.
    void busyNextCommands(int count, SimBusy busy, std::optional<std::uint8_t> onlyCommand = {});
    // Feature requests fail times times (< 0: always) with errno errorCode.
    void failSetFeature(int times, int errorCode);
    void failGetFeature(int times, int errorCode);
    // The device leaves the bus right after its requests-th feature request (set or get).
    void unplugAfterRequests(int requests);
    void setReturnPlan(SimReturnPlan plan); // default afterScans(1)
    SimReturnPlan returnPlan() const;
    void clearFaults();

    // Milliseconds; default the steady clock. Called under the device lock.
    void setClock(Clock clock);

private:
    friend class SimHidPlatform;
    friend class SimHidDevice;

    struct CommandFault {
        int remaining;
        std::optional<std::uint8_t> onlyCommand;
        std::optional<std::uint8_t> retCode; // else busy
        SimBusy busy;
    };
    struct RequestFault {
        int remaining = 0;
        int errorCode = 0;
    };
    struct Transition {
        SimMode target;
        SimReturnPlan plan;
        std::uint64_t id = 0; // a leave posted for an earlier transition does not end this one
    };
    struct Arrival {
        std::vector<hid::HidDeviceInfo> infos;
    };

    // --- bus, called by the platform and its handles ---
    int featureSet(const SimNode &node, std::span<const std::uint8_t> report);
    int featureGet(const SimNode &node, std::span<std::uint8_t> report);
    std::shared_ptr<SimNode> findNode(const hid::HidDeviceInfo &info) const;
    // Plugs into a platform: on the bus with new nodes; their infos.
    std::vector<hid::HidDeviceInfo> attach(SimHidPlatform *platform);
    // Off the bus and away from the platform; the infos of the nodes that went.
    std::vector<hid::HidDeviceInfo> detach(SimHidPlatform *platform);
    // The pending restart takes effect; the infos of the nodes that went.
    std::vector<hid::HidDeviceInfo> completeLeave(SimHidPlatform *platform, std::uint64_t transition, SimReturnPlan *plan);
    // Comes back if its plan says so now; the infos of the new nodes.
    std::vector<hid::HidDeviceInfo> tryReturn(SimHidPlatform *platform, bool scan, bool immediate);
    // The nodes present, after counting one scan.
    std::vector<hid::HidDeviceInfo> scan(SimHidPlatform *platform, std::vector<hid::HidDeviceInfo> *arrived);

    // --- under m_mutex ---
    std::uint32_t now() const;
    std::vector<hid::HidDeviceInfo> comeOnBusLocked();
    std::vector<hid::HidDeviceInfo> goOffBusLocked();
    bool returnDueLocked() const;
    int takeRequestFault(RequestFault &fault);
    void countRequestLocked();
    TParamRec executeLocked(const TParamRec &request);
    TParamRec blockReadLocked(const TParamRec &request, std::span<const std::uint8_t> source) const;
    TParamRec blockWriteLocked(const TParamRec &request, std::span<std::uint8_t> target, bool *complete);
    TParamRec flashWriteLocked(const TParamRec &request);
    // The details and action-table commands; those of the bootloader's download. answer:
    // the request echoed as done, which the command then changes.
    TParamRec memoryCommandLocked(const TParamRec &request, TParamRec answer);
    TParamRec bootloaderCommandLocked(const TParamRec &request, TParamRec answer);
    void requestLeaveLocked(SimMode target);
    // Appends what each action run did to *ran.
    void runEventLocked(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event, QJsonArray *ran);
    QJsonObject performLocked(std::span<const std::uint8_t, ActionRecSize> rec);
    QJsonObject performStringLocked(const QString &text);
    void sendInputLocked(std::span<const std::uint8_t> payload);
    void logLocked(QString line);
    int payloadCapacityLocked() const;
    hid::HidDeviceInfo nodeInfoLocked(SimInterface iface, std::uint32_t instanceId) const;
    bool hasInterfaceLocked(SimInterface iface) const;
    TDevCapabilityRec capabilitiesLocked() const;
    QJsonObject faultsJsonLocked() const;

    mutable std::mutex m_mutex;
    Clock m_clock;

    // identity
    std::uint16_t m_vendorId;
    std::uint16_t m_appPid;
    std::uint16_t m_bootPid;
    QString m_product;
    QString m_bootProduct;
    QString m_manufacturer;
    QString m_serial;
    int m_featureLength;
    bool m_bootHasInput;
    SimMode m_mode;

    // records
    TDevDetailImage m_details{};
    TDevDetailImage m_pendingDetails{};
    TDevCapabilityRec m_appCaps;
    TMCUInfoRec m_mcu;
    SimVersion m_version;
    SimVersion m_bootVersion{SimBLVersion >> 8, SimBLVersion & 0xFF, SimBLBuildNo};
    std::optional<SimVersion> m_nextVersion;
    std::vector<std::uint8_t> m_table;
    std::vector<std::uint8_t> m_pendingTable;
    std::vector<std::uint8_t> m_factory;
    std::vector<SimLed> m_leds;
    SimAudio m_mic;
    SimAudio m_speaker;
    TFirmwareBounds m_bounds;
    std::vector<std::uint8_t> m_flash;
    bool m_downloading = false;
    bool m_flashWritten = false;

    // the command in progress
    TParamRec m_request;
    TParamRec m_answer;
    std::optional<SimBusy> m_busy;
    std::uint32_t m_busyStart = 0;
    std::uint32_t m_busyPolls = 0;

    // faults
    std::vector<CommandFault> m_commandFaults;
    RequestFault m_setFault;
    RequestFault m_getFault;
    int m_unplugAfter = 0; // 0: off
    SimReturnPlan m_returnPlan;

    // the bus
    SimHidPlatform *m_platform = nullptr;
    bool m_onBus = false;
    std::shared_ptr<SimNode> m_featureNode;
    std::shared_ptr<SimNode> m_inputNode;
    std::optional<Transition> m_transition; // a restart posted, not yet off the bus
    std::uint64_t m_transitions = 0;
    SimReturnPlan m_activePlan = SimReturnPlan::never(); // while off the bus
    std::uint32_t m_offSince = 0;
    std::uint32_t m_scansAbsent = 0;

    // observation
    QStringList m_log;
    std::vector<TParamRec> m_commands;
    int m_setCount = 0;
    int m_getCount = 0;
    int m_requestCount = 0; // for unplugAfterRequests
};

} // namespace kesto::sim

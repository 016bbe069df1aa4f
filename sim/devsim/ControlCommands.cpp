/*
 * Parses and runs the simulator's text control commands against the devices in m_devices, whose
 * position is the device number clients use. execute splits a line on whitespace and hands the
 * words to run, which picks a method by the lowercased first word and turns any std::exception
 * into an error answer. Answers start with "ok" or "error:", except state, which answers with bare
 * JSON. Plugging, unplugging and adding go through SimHidPlatform and are each followed by
 * UmockdevBridge::sync; every command is logged with its answer cut to 200 characters.
 */
#include "ControlCommands.h"

#include "DevsimOptions.h"
#include "SimLog.h"
#include "UmockdevBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <exception>
#include <optional>

namespace kesto::devsim {

namespace {

// The longest report hidraw hands over whole.
constexpr int MaxInputBytes = 4096;

// Appended to the answers for an empty or unknown command.
const QString kUsage = QStringLiteral(
    "commands: list, press|release|click|dblclick|hold <dev> <button>, input <dev> <hex bytes>, plug|unplug <dev>, "
    "add <pid>[,key=value...], state <dev>, fault <dev> status|busy|setfail|getfail|unplug-after|return|deny|clear ..., quit");

QString error(const QString &why) { return QStringLiteral("error: ") + why; }

// Four uppercase hex digits after a lowercase "0x": id 0x00ab gives "0x00AB".
QString hexId(std::uint16_t id) { return QStringLiteral("0x") + QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper(); }

// Decimal, or hexadecimal after 0x; never octal.
std::optional<std::uint32_t> number(const QString &text)
{
    bool ok = false;
    // The prefix matches in either case: "0X10" gives 16 and "010" gives 10; a bare "0x", a sign
    // or a value beyond 32 bits fails.
    const uint value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

std::optional<int> errnoValue(const QString &text)
{
    static const std::pair<const char *, int> names[] = {
        {"EPERM", EPERM},   {"EINTR", EINTR},       {"EIO", EIO},          {"ENXIO", ENXIO},   {"EAGAIN", EAGAIN},
        {"ENOMEM", ENOMEM}, {"EACCES", EACCES},     {"EBUSY", EBUSY},      {"ENODEV", ENODEV}, {"EINVAL", EINVAL},
        {"EPIPE", EPIPE},   {"EPROTO", EPROTO},     {"ESHUTDOWN", ESHUTDOWN}, {"ETIMEDOUT", ETIMEDOUT},
        {"EOVERFLOW", EOVERFLOW},
    };
    // Names match in any case, so "eio" gives EIO; otherwise a number from 1 to 4095 is taken as
    // it is, and 0 is refused.
    for (const auto &[name, value] : names)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    const auto n = number(text);
    if (n && *n > 0 && *n < 4096)
        return int(*n);
    return std::nullopt;
}

// "<count>" or "always" (every one from now on: -1).
std::optional<int> countValue(const QString &text)
{
    // Only the exact lowercase word; "Always" falls through to number and fails.
    if (text == QLatin1String("always"))
        return -1;
    const auto n = number(text);
    // 0 is refused; the top bound keeps the cast to int positive.
    if (n && *n > 0 && *n <= 0x7FFFFFFF)
        return int(*n);
    return std::nullopt;
}

std::optional<std::uint8_t> byteValue(const QString &text)
{
    const auto n = number(text);
    // "0xff" gives 255; "256" is refused.
    return n && *n <= 0xFF ? std::optional<std::uint8_t>(std::uint8_t(*n)) : std::nullopt;
}

} // namespace

ControlCommands::ControlCommands(sim::SimHidPlatform &platform, UmockdevBridge &bridge, std::uint32_t returnMs)
    : m_platform(platform), m_bridge(bridge), m_returnMs(returnMs)
{
}

int ControlCommands::addDevice(const sim::SimDeviceConfig &config, QString *why)
{
    // Two devices with one serial would share a product string, and the host would take
    // them for one device.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        // A device with an empty configured serial is not checked against the others.
        if (!config.serial.isEmpty() && m_devices[i]->serial() == config.serial) {
            *why = QStringLiteral("serial %1 is taken by device %2").arg(config.serial).arg(i);
            return -1;
        }
    }
    auto device = sim::SimDevice::create(config);
    // The default return plan, which fault clear puts back.
    device->setReturnPlan(sim::SimReturnPlan::afterMs(m_returnMs));
    m_devices.push_back(device);
    m_platform.plug(device);
    m_bridge.sync();
    // Devices are only ever appended here, so an index stays valid and keeps naming the same
    // device after unplugs.
    return int(m_devices.size()) - 1;
}

QString ControlCommands::execute(const QString &line)
{
    // Runs of whitespace separate words and empty pieces are skipped, so a line of blanks gives no
    // words.
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return error(QStringLiteral("empty command; ") + kUsage);
    QString answer;
    try {
        // Any std::exception raised by a device or the bridge becomes an error answer instead of
        // leaving the handler.
        answer = run(words, line);
    } catch (const std::exception &e) {
        answer = error(QString::fromLocal8Bit(e.what()));
    }
    qCInfo(lcKestoSim, "control: %s -> %s", qUtf8Printable(line.trimmed()), qUtf8Printable(answer.left(200)));
    return answer;
}

QString ControlCommands::run(const QStringList &words, const QString &line)
{
    // Only the command word is lowercased; arguments keep their case, and serials are compared
    // exactly.
    const QString command = words[0].toLower();
    if (command == QLatin1String("list"))
        return words.size() == 1 ? list() : error(QStringLiteral("usage: list"));
    if (command == QLatin1String("press") || command == QLatin1String("release") || command == QLatin1String("click")
        || command == QLatin1String("dblclick") || command == QLatin1String("hold"))
        return button(command, words);
    if (command == QLatin1String("input"))
        return input(words);
    if (command == QLatin1String("plug") || command == QLatin1String("unplug"))
        return plug(words, command == QLatin1String("plug"));
    if (command == QLatin1String("add")) {
        // The rest of the line as it was: product names may hold spaces.
        const QString spec = line.trimmed().mid(words[0].size()).trimmed();
        return spec.isEmpty() ? error(QStringLiteral("usage: add <pid>[,key=value...]")) : add(spec);
    }
    if (command == QLatin1String("state"))
        return state(words);
    if (command == QLatin1String("fault"))
        return fault(words);
    if (command == QLatin1String("quit")) {
        if (words.size() != 1)
            return error(QStringLiteral("usage: quit"));
        // The callback runs before the answer is returned, so the asking client still gets "ok
        // quitting".
        if (m_onQuit)
            m_onQuit();
        return QStringLiteral("ok quitting");
    }
    return error(QStringLiteral("unknown command \"%1\"; ").arg(words[0]) + kUsage);
}

bool ControlCommands::plugged(const sim::SimDevice &device) const
{
    // Compares by identity against the platform's devices, not by serial.
    for (const auto &d : m_platform.devices())
        if (d.get() == &device)
            return true;
    return false;
}

std::shared_ptr<sim::SimDevice> ControlCommands::device(const QString &token, int *index, QString *why) const
{
    // An index first; any other word is a serial.
    bool isNumber = false;
    const uint n = token.toUInt(&isNumber, 10);
    // A number in range is taken as an index; a number out of range is then tried as a serial, so
    // with three devices "7" finds a device with serial 7 if one exists, and an all-digit serial
    // that is also a valid index is reached only by its index.
    if (isNumber && n < m_devices.size()) {
        *index = int(n);
        return m_devices[n];
    }
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i]->serial() == token) {
            *index = int(i);
            return m_devices[i];
        }
    }
    *why = isNumber ? QStringLiteral("no device %1 (there are %2)").arg(token).arg(m_devices.size())
                    : QStringLiteral("no device with serial %1").arg(token);
    return nullptr;
}

QString ControlCommands::list() const
{
    QJsonArray array;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const sim::SimDevice &d = *m_devices[i];
        array.append(QJsonObject{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("serial"), d.serial()},
            {QStringLiteral("productId"), hexId(d.productId())},
            {QStringLiteral("product"), d.product()},
            {QStringLiteral("mode"), d.mode() == sim::SimMode::Bootloader ? QStringLiteral("bootloader") : QStringLiteral("application")},
            {QStringLiteral("plugged"), plugged(d)},
            {QStringLiteral("onBus"), d.isOnBus()},
            {QStringLiteral("nodes"), QJsonArray::fromStringList(m_bridge.nodePaths(d))},
        });
    }
    // One compact JSON array on a single line after "ok ".
    return QStringLiteral("ok ") + QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString ControlCommands::button(const QString &command, const QStringList &words)
{
    if (words.size() != 3)
        return error(QStringLiteral("usage: %1 <dev> <button>").arg(command));
    int index = 0;
    QString why;
    const auto d = device(words[1], &index, &why);
    if (!d)
        return error(why);
    bool ok = false;
    // Decimal only, unlike number(): "0x1" is refused.
    const uint b = words[2].toUInt(&ok, 10);
    if (!ok)
        return error(QStringLiteral("button \"%1\" is not a number (buttons count from 0)").arg(words[2]));
    // The checks come in this order, so a device off the bus is reported as such even when the
    // button number is out of range.
    if (!d->isOnBus())
        return error(QStringLiteral("device %1 is not on the bus").arg(index));
    if (d->mode() == sim::SimMode::Bootloader)
        return error(QStringLiteral("device %1 is in bootloader mode: its buttons do nothing").arg(index));
    const int buttons = d->capabilities().NumButtons;
    if (buttons == 0)
        return error(QStringLiteral("device %1 has no buttons").arg(index));
    if (int(b) >= buttons)
        return error(QStringLiteral("device %1 has %2 buttons (0 to %3)").arg(index).arg(buttons).arg(buttons - 1));
    QJsonArray ran;
    if (command == QLatin1String("press"))
        ran = d->press(int(b));
    else if (command == QLatin1String("release"))
        ran = d->release(int(b));
    else if (command == QLatin1String("dblclick"))
        ran = d->trigger(ot_Button, std::uint8_t(b), et_DblClick);
    else if (command == QLatin1String("hold"))
        ran = d->trigger(ot_Button, std::uint8_t(b), et_Hold);
    else
        ran = d->click(int(b));
    // The answer is the JSON the device returns for what it ran.
    return QStringLiteral("ok ") + QString::fromUtf8(QJsonDocument(ran).toJson(QJsonDocument::Compact));
}

QString ControlCommands::input(const QStringList &words)
{
    if (words.size() < 3)
        return error(QStringLiteral("usage: input <dev> <hex bytes>"));
    int index = 0;
    QString why;
    const auto d = device(words[1], &index, &why);
    if (!d)
        return error(why);
    // The bytes may be split over words: "01 00 02" and "010002" join into the same text before
    // the even-length and hex checks.
    const QString hex = words.mid(2).join(QString());
    if (hex.size() % 2 != 0 || !QRegularExpression(QStringLiteral("^[0-9A-Fa-f]+$")).match(hex).hasMatch())
        return error(QStringLiteral("input: expected hex bytes such as \"01 00 02\" or \"010002\""));
    // Example: 8194 hex digits are 4097 bytes, one over the limit.
    if (hex.size() / 2 > MaxInputBytes)
        return error(QStringLiteral("input: at most %1 bytes").arg(MaxInputBytes));
    if (!d->isOnBus() || !d->hasInterface(sim::SimInterface::Input))
        return error(QStringLiteral("device %1 has no input interface on the bus").arg(index));
    // The checks above let only whole hex pairs reach fromHex.
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    d->sendRawInput(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
    return QStringLiteral("ok");
}

QString ControlCommands::plug(const QStringList &words, bool in)
{
    if (words.size() != 2)
        return error(in ? QStringLiteral("usage: plug <dev>") : QStringLiteral("usage: unplug <dev>"));
    int index = 0;
    QString why;
    const auto d = device(words[1], &index, &why);
    if (!d)
        return error(why);
    if (in) {
        // Plugging is refused while the device is on the bus; unplugging is refused while the
        // platform does not list it.
        if (d->isOnBus())
            return error(QStringLiteral("device %1 is already on the bus").arg(index));
        m_platform.plug(d);
    } else {
        if (!plugged(*d))
            return error(QStringLiteral("device %1 is not plugged in").arg(index));
        m_platform.unplug(*d);
    }
    m_bridge.sync();
    const QStringList nodes = m_bridge.nodePaths(*d);
    // The node paths are read after sync, so the answer shows what the bridge holds now; with none
    // it is a bare "ok".
    return nodes.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + nodes.join(QLatin1Char(' '));
}

QString ControlCommands::add(const QString &spec)
{
    QString why;
    const auto config = parseDeviceSpec(spec, &why);
    if (!config)
        return error(why);
    const int index = addDevice(*config, &why);
    if (index < 0)
        return error(why);
    // The answer carries the new index and the serial the created device reports.
    return QStringLiteral("ok %1 %2").arg(index).arg(m_devices[std::size_t(index)]->serial());
}

QString ControlCommands::state(const QStringList &words)
{
    if (words.size() != 2)
        return error(QStringLiteral("usage: state <dev>"));
    int index = 0;
    QString why;
    const auto d = device(words[1], &index, &why);
    if (!d)
        return error(why);
    // Unlike the other commands, the JSON comes without an "ok" prefix.
    return QString::fromUtf8(QJsonDocument(d->state()).toJson(QJsonDocument::Compact));
}

QString ControlCommands::fault(const QStringList &words)
{
    if (words.size() < 3)
        return error(QStringLiteral("usage: fault <dev> status|busy|setfail|getfail|unplug-after|return|deny|clear ..."));
    int index = 0;
    QString why;
    const auto d = device(words[1], &index, &why);
    if (!d)
        return error(why);
    const QString kind = words[2].toLower();
    const QStringList args = words.mid(3);
    const QString ok = QStringLiteral("ok");

    // [<count>|always [<command>]] after the position given.
    const auto countAndCommand = [&](qsizetype at, int *count, std::optional<std::uint8_t> *only) -> bool {
        *count = 1;
        if (args.size() > at) {
            const auto c = countValue(args[at]);
            if (!c)
                return false;
            *count = *c;
        }
        if (args.size() > at + 1) {
            const auto cmd = byteValue(args[at + 1]);
            if (!cmd)
                return false;
            *only = *cmd;
        }
        return args.size() <= at + 2;
    };

    if (kind == QLatin1String("status")) {
        const QString usage = QStringLiteral("usage: fault <dev> status <code> [<count>|always [<command>]]");
        int count = 1;
        std::optional<std::uint8_t> only;
        // The status code must fit in one byte.
        const auto code = args.isEmpty() ? std::nullopt : byteValue(args[0]);
        if (!code || !countAndCommand(1, &count, &only))
            return error(usage);
        d->failNextCommands(count, *code, only);
        return ok;
    }
    if (kind == QLatin1String("busy")) {
        const QString usage = QStringLiteral("usage: fault <dev> busy polls <n>|ms <n>|forever [<count>|always [<command>]]");
        if (args.isEmpty())
            return error(usage);
        // "forever" takes no number, so the optional count starts at position 1; "polls" and "ms"
        // take one, moving it to 2.
        sim::SimBusy busy = sim::SimBusy::forever();
        qsizetype next = 1;
        if (args[0] == QLatin1String("polls") || args[0] == QLatin1String("ms")) {
            // Any 32-bit value is accepted here, 0 included.
            const auto n = args.size() > 1 ? number(args[1]) : std::nullopt;
            if (!n)
                return error(usage);
            busy = args[0] == QLatin1String("polls") ? sim::SimBusy::polls(*n) : sim::SimBusy::millis(*n);
            next = 2;
        } else if (args[0] != QLatin1String("forever")) {
            return error(usage);
        }
        int count = 1;
        std::optional<std::uint8_t> only;
        if (!countAndCommand(next, &count, &only))
            return error(usage);
        d->busyNextCommands(count, busy, only);
        return ok;
    }
    if (kind == QLatin1String("setfail") || kind == QLatin1String("getfail")) {
        const QString usage = QStringLiteral("usage: fault <dev> %1 <errno> [<times>|always]").arg(kind);
        const auto code = args.isEmpty() ? std::nullopt : errnoValue(args[0]);
        // One failure when no count is given; these faults take no command filter, so a third word
        // is refused.
        const auto times = args.size() > 1 ? countValue(args[1]) : std::optional<int>(1);
        if (!code || !times || args.size() > 2)
            return error(usage);
        if (kind == QLatin1String("setfail"))
            d->failSetFeature(*times, *code);
        else
            d->failGetFeature(*times, *code);
        return ok;
    }
    if (kind == QLatin1String("unplug-after")) {
        const auto n = args.size() == 1 ? number(args[0]) : std::nullopt;
        // 0 is allowed and turns the fault off; the bound keeps the cast to int non-negative.
        if (!n || *n > 0x7FFFFFFF)
            return error(QStringLiteral("usage: fault <dev> unplug-after <requests> (0: off)"));
        d->unplugAfterRequests(int(*n));
        return ok;
    }
    if (kind == QLatin1String("return")) {
        const QString usage = QStringLiteral("usage: fault <dev> return immediately|ms <n>|scans <n>|never");
        // The words are matched exactly, in lowercase.
        if (args.size() == 1 && args[0] == QLatin1String("immediately"))
            d->setReturnPlan(sim::SimReturnPlan::immediately());
        else if (args.size() == 1 && args[0] == QLatin1String("never"))
            d->setReturnPlan(sim::SimReturnPlan::never());
        else if (args.size() == 2 && (args[0] == QLatin1String("ms") || args[0] == QLatin1String("scans"))) {
            const auto n = number(args[1]);
            if (!n)
                return error(usage);
            d->setReturnPlan(args[0] == QLatin1String("ms") ? sim::SimReturnPlan::afterMs(*n) : sim::SimReturnPlan::afterScans(*n));
        } else {
            return error(usage);
        }
        return ok;
    }
    if (kind == QLatin1String("deny")) {
        // With no argument every interface is denied; an empty iface means all.
        const QString which = args.isEmpty() ? QStringLiteral("all") : args[0].toLower();
        std::optional<sim::SimInterface> iface;
        if (which == QLatin1String("feature"))
            iface = sim::SimInterface::Feature;
        else if (which == QLatin1String("input"))
            iface = sim::SimInterface::Input;
        if ((!iface && which != QLatin1String("all")) || args.size() > 1)
            return error(QStringLiteral("usage: fault <dev> deny [feature|input|all]"));
        // The bridge may refuse, and then its reason becomes the answer.
        return m_bridge.deny(*d, iface, &why) ? ok : error(why);
    }
    if (kind == QLatin1String("clear")) {
        if (!args.isEmpty())
            return error(QStringLiteral("usage: fault <dev> clear"));
        // Undoes deny and every device fault, and puts back the return plan the device got when it
        // was added.
        m_bridge.allow(*d);
        d->clearFaults();
        d->setReturnPlan(sim::SimReturnPlan::afterMs(m_returnMs));
        return ok;
    }
    // Quotes the kind as typed, before lowercasing.
    return error(QStringLiteral("unknown fault \"%1\" (status, busy, setfail, getfail, unplug-after, return, deny, clear)").arg(words[2]));
}

} // namespace kesto::devsim

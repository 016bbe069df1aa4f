/*
 * Runs each kestoctl command against the kit's automation objects, and runCommand picks the cmd
 * function by command name. A device command opens a Session, turns its first operand into a
 * product and reads from or writes to that product. Action tables pass between device, files and
 * the profile store as action lists: readTable and loadProfile bring them in, and writeTable sends
 * them out. The code treats check, fail and failUsage as ending the command, so later steps assume
 * the earlier test passed. Text tables or --json documents report results, and only monitor runs
 * the Qt event loop.
 */
#include "Commands.h"

#include "EventSink.h"
#include "FirmwareCommands.h"
#include "Kit.h"
#include "Output.h"
#include "ProfileStore.h"
#include "Session.h"
#include "kdkClient.h"
#include "kdkDiagnostics.h"
#include "umcKeyTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kestoctl {

namespace {

// Action records are 12 bytes on the device.
constexpr int ActionRecordSize = 12;

// A whole number in [low, high] or a usage error naming what it was for.
int numberOperand(const QString &text, int low, int high, const QString &what)
{
    // Two tests must both pass: toInt rejects text it cannot parse or that is out of int range,
    // and isDigits is required as well. With low 0 and high 255, "300" parses but fails the range
    // test, and "abc" fails toInt.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || !isDigits(text) || n < low || n > high)
        failUsage(QStringLiteral("%1 \"%2\" is not a number from %3 to %4").arg(what, text).arg(low).arg(high));
    return n;
}

// One line that lets the logged-in user open the nodes: the udev rule of doc/program.md, and
// what applies it to the devices present.
const QString AccessFix = QStringLiteral(
    "echo 'SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"2e5a\", TAG+=\"uaccess\"' | sudo tee /etc/udev/rules.d/70-kesto.rules"
    " && sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw");

// Pads to four upper-case hex digits, so 255 gives "00FF". Unopened nodes only come with numeric
// IDs, while opened products supply their own ...Str texts.
QString hex4(LONG value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

// The device's actions in a new action list.
ComPtr<IkdActions> readTable(Session &session, IkdProduct *p)
{
    // The label is taken once so every message and failure below names the device the same way.
    const QString who = label(p);
    progress(QStringLiteral("reading the action table of %1...").arg(who));
    Variant data;
    // The variant's type decides the outcome: VT_EMPTY is reported as bootloader mode, VT_NULL as
    // a device that has gone, and any other type is passed to SetRawData as the table.
    check(p->GetDeviceActionsData(data.Put()), QStringLiteral("reading the action table"));
    if (data.Type() == VT_EMPTY)
        fail(QStringLiteral("%1 is in bootloader mode: it has no action table").arg(who));
    if (data.Type() == VT_NULL)
        fail(QStringLiteral("%1 is no longer connected").arg(who), ExitGone);
    // The bytes go into a fresh list from the session, which the caller can then list, save or
    // write.
    ComPtr<IkdActions> actions = session.newActions();
    check(actions->SetRawData(*data.Get()), QStringLiteral("SetRawData"));
    return actions;
}

// Produces a list from a profile file, and refuses one that loads successfully but holds zero
// actions.
ComPtr<IkdActions> loadProfile(Session &session, const QString &path)
{
    ComPtr<IkdActions> actions = session.newActions();
    const BStr name(path);
    check(actions->LoadFromFile(name.Get()), QStringLiteral("loading %1").arg(path));
    // A damaged file loads nothing; writing that would wipe the device's table.
    if (getValue(actions.Get(), &IkdActions::get_Count, "Count") == 0)
        fail(QStringLiteral("%1 holds no actions (not a profile file, or damaged); nothing written").arg(path));
    return actions;
}

// Asks the product's IsBootloader flag before any write, because a device in that mode has no
// action table to replace.
void refuseBootloader(IkdProduct *p)
{
    if (flag(p, &IkdProduct::get_IsBootloader, "IsBootloader"))
        fail(QStringLiteral("%1 is in bootloader mode: it has no action table").arg(label(p)));
}

// Every check comes before SetDeviceActionsData, so a refused write leaves the device's table
// untouched.
void writeTable(IkdProduct *p, IkdActions *actions)
{
    const QString who = label(p);
    refuseBootloader(p);
    Variant raw;
    check(actions->GetRawData(raw.Put()), QStringLiteral("GetRawData"));
    QByteArray bytes;
    if (FAILED(Variant::ToBytes(*raw.Get(), &bytes)))
        fail(QStringLiteral("the kit gave no byte array for the action table"));
    // Room is counted in 12-byte records of the raw data, not in the list's Count. For example,
    // 1200 bytes make 100 records, and against a MaxActionCount of 64 the write is refused.
    // Integer division drops any trailing partial record.
    const LONG records = LONG(bytes.size() / ActionRecordSize);
    const LONG room = getValue(p, &IkdProduct::get_MaxActionCount, "MaxActionCount");
    if (records > room)
        fail(QStringLiteral("the actions need %1 records; %2 holds %3").arg(records).arg(who).arg(room));
    progress(QStringLiteral("writing %1 actions to %2...").arg(getValue(actions, &IkdActions::get_Count, "Count")).arg(who));
    // This is the only call in the write path that changes the device.
    check(p->SetDeviceActionsData(*raw.Get()), QStringLiteral("writing the action table"));
}

// The store is built from the default folder plus the product's vendor and product IDs, which
// profiles, profile-save and profile-apply all go through.
ProfileStore profilesOf(IkdProduct *p)
{
    return ProfileStore(ProfileStore::defaultFolder(), getValue(p, &IkdProduct::get_VendorID, "VendorID"),
                        getValue(p, &IkdProduct::get_ProductID, "ProductID"));
}

// An empty refusal means the name is accepted, and any other text becomes the usage error. Callers
// run this before opening a Session, so a bad name fails without touching any device.
QString checkedProfileName(const QString &name)
{
    const QString why = ProfileStore::refusal(name);
    if (!why.isEmpty())
        failUsage(why);
    return name;
}

// --- commands ---

int cmdRegister(const Invocation &inv, bool unregister)
{
    // Without --kit the kit is expected as libkdk.so next to the executable. A relative --kit path
    // is made absolute against the working directory.
    const QString path = QFileInfo(inv.kitPath.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/libkdk.so")
                                                         : inv.kitPath)
                             .absoluteFilePath();
    if (!QFileInfo::exists(path))
        fail(QStringLiteral("no kit at %1").arg(path));
    RunTime runTime;
    // entry is used only in messages, and unregister alone picks the call.
    const QString entry = unregister ? QStringLiteral("DllUnregisterServer") : QStringLiteral("DllRegisterServer");
    const kesto::kdk::client::TServerRegistration call = kesto::kdk::client::CallServerRegistration(path, unregister);
    using Stage = kesto::kdk::client::TServerRegistration::TStage;
    // Stage tells how far the call got. Result is only meaningful once loading and the entry
    // lookup have both succeeded, so it is tested last.
    if (call.Stage == Stage::NotLoaded)
        fail(QStringLiteral("cannot load %1: %2").arg(path, call.LoadError));
    if (call.Stage == Stage::NoEntry)
        fail(QStringLiteral("%1 exports no %2: not an automation server").arg(path, entry));
    if (FAILED(call.Result))
        fail(QStringLiteral("%1 in %2 failed: %3").arg(entry, path, hresultText(call.Result)));
    out(QStringLiteral("%1 %2\n").arg(unregister ? QStringLiteral("Unregistered") : QStringLiteral("Registered"), path));
    return ExitOk;
}

// Opened products and unopened nodes both go into one JSON array, while the text output shows them
// as two separate tables.
int cmdList(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProducts> list = session.products();
    const LONG count = getValue(list.Get(), &IkdProducts::get_Count, "Count");
    QJsonArray array;
    QList<QStringList> rows{{QStringLiteral("INDEX"), QStringLiteral("DESCRIPTION"), QStringLiteral("SERIAL"), QStringLiteral("VID:PID"),
                             QStringLiteral("FIRMWARE"), QStringLiteral("BOOTLOADER")}};
    for (LONG i = 0; i < count; ++i) {
        const ComPtr<IkdProduct> p = Session::item(list.Get(), i);
        const QString description = getText(p.Get(), &IkdProduct::get_Description, "Description");
        const QString serial = getText(p.Get(), &IkdProduct::get_SerialNumber, "SerialNumber");
        const LONG vid = getValue(p.Get(), &IkdProduct::get_VendorID, "VendorID");
        const LONG pid = getValue(p.Get(), &IkdProduct::get_ProductID, "ProductID");
        const QString vidStr = getText(p.Get(), &IkdProduct::get_VendorIDStr, "VendorIDStr");
        const QString pidStr = getText(p.Get(), &IkdProduct::get_ProductIDStr, "ProductIDStr");
        const QString firmware = getText(p.Get(), &IkdProduct::get_FirmwareVersionStr, "FirmwareVersionStr");
        const bool boot = flag(p.Get(), &IkdProduct::get_IsBootloader, "IsBootloader");
        array.append(QJsonObject{{QStringLiteral("index"), qint64(i)},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("serial"), serial},
                                 {QStringLiteral("vendorId"), qint64(vid)},
                                 {QStringLiteral("productId"), qint64(pid)},
                                 {QStringLiteral("vendorIdStr"), vidStr},
                                 {QStringLiteral("productIdStr"), pidStr},
                                 {QStringLiteral("firmwareVersion"), firmware},
                                 {QStringLiteral("bootloader"), boot}});
        rows.append({QString::number(i), description, serial, vidStr + QLatin1Char(':') + pidStr, firmware,
                     boot ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    // These are device nodes the kit found but could not open. denied becomes true if any of them
    // failed for lack of permission, and only then is the access hint printed.
    const QList<UnopenedNode> unopened = unopenedNodes(session.manager());
    bool denied = false;
    QList<QStringList> unopenedRows{{QStringLiteral("NODE"), QStringLiteral("VID:PID"), QStringLiteral("DESCRIPTION"), QStringLiteral("PROBLEM")}};
    for (const UnopenedNode &n : unopened) {
        denied = denied || n.kind == KDERR_DENIED;
        QJsonObject object{{QStringLiteral("node"), n.path},
                           {QStringLiteral("description"), n.product},
                           {QStringLiteral("vendorId"), qint64(n.vendorId)},
                           {QStringLiteral("productId"), qint64(n.productId)},
                           {QStringLiteral("vendorIdStr"), hex4(n.vendorId)},
                           {QStringLiteral("productIdStr"), hex4(n.productId)},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("kind"), kindName(n.kind)},
                                                                 {QStringLiteral("errno"), qint64(n.errnum)},
                                                                 {QStringLiteral("message"), n.reason}}}};
        // Only permission failures carry the fix line, since it only grants access.
        if (n.kind == KDERR_DENIED)
            object.insert(QStringLiteral("fix"), AccessFix);
        array.append(object);
        unopenedRows.append({n.path, hex4(n.vendorId) + QLatin1Char(':') + hex4(n.productId), n.product,
                             QStringLiteral("cannot be opened (%1): %2").arg(kindName(n.kind), n.reason)});
    }
    if (inv.json) {
        outJson(QJsonDocument(array));
    } else {
        // A table is printed only when it has rows beyond its header, and a blank line separates
        // the two tables when both appear.
        if (count > 0)
            out(table(rows));
        if (!unopened.isEmpty())
            out((count > 0 ? QStringLiteral("\n") : QString()) + table(unopenedRows));
        if (denied)
            out(QStringLiteral("To let the logged-in user open them (the udev rule of doc/program.md): %1\n").arg(AccessFix));
        if (count == 0 && unopened.isEmpty())
            progress(QStringLiteral("no devices connected"));
    }
    // Nodes that stay closed are the user's devices all the same: a script must not take
    // them for success when nothing else is there.
    return count == 0 && !unopened.isEmpty() ? ExitFailure : ExitOk;
}

// Every value is read once into the JSON object, and the text view is rendered from that same
// object, so both outputs always agree.
int cmdInfo(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProduct> ref = session.device(inv.operands[0]);
    IkdProduct *p = ref.Get();
    const LONG ledCount = getValue(p, &IkdProduct::get_LedCount, "LedCount");
    QJsonArray leds;
    // LED descriptions are read by index from 0 to LedCount - 1, and a failed read stops the
    // command.
    for (LONG i = 0; i < ledCount; ++i) {
        BStr text;
        check(p->get_LedDescription(i, text.Put()), QStringLiteral("LedDescription(%1)").arg(i));
        leds.append(text.ToQString());
    }
    const QJsonObject info{
        {QStringLiteral("description"), getText(p, &IkdProduct::get_Description, "Description")},
        {QStringLiteral("manufacturer"), getText(p, &IkdProduct::get_Manufacturer, "Manufacturer")},
        {QStringLiteral("serial"), getText(p, &IkdProduct::get_SerialNumber, "SerialNumber")},
        {QStringLiteral("vendorId"), qint64(getValue(p, &IkdProduct::get_VendorID, "VendorID"))},
        {QStringLiteral("vendorIdStr"), getText(p, &IkdProduct::get_VendorIDStr, "VendorIDStr")},
        {QStringLiteral("productId"), qint64(getValue(p, &IkdProduct::get_ProductID, "ProductID"))},
        {QStringLiteral("productIdStr"), getText(p, &IkdProduct::get_ProductIDStr, "ProductIDStr")},
        {QStringLiteral("firmwareVersion"), getText(p, &IkdProduct::get_FirmwareVersionStr, "FirmwareVersionStr")},
        {QStringLiteral("hardwareVersion"), getText(p, &IkdProduct::get_HardwareVersionStr, "HardwareVersionStr")},
        {QStringLiteral("bootloaderVersion"), getText(p, &IkdProduct::get_BootloaderVersionStr, "BootloaderVersionStr")},
        {QStringLiteral("bootloader"), flag(p, &IkdProduct::get_IsBootloader, "IsBootloader")},
        {QStringLiteral("valid"), flag(p, &IkdProduct::get_IsValid, "IsValid")},
        {QStringLiteral("hasMicrophone"), flag(p, &IkdProduct::get_HasMicrophone, "HasMicrophone")},
        {QStringLiteral("hasSpeaker"), flag(p, &IkdProduct::get_HasSpeaker, "HasSpeaker")},
        {QStringLiteral("buttonCount"), qint64(getValue(p, &IkdProduct::get_ButtonCount, "ButtonCount"))},
        {QStringLiteral("ledCount"), qint64(ledCount)},
        {QStringLiteral("leds"), leds},
        {QStringLiteral("maxActionCount"), qint64(getValue(p, &IkdProduct::get_MaxActionCount, "MaxActionCount"))},
        {QStringLiteral("configurablePartCount"), qint64(getValue(p, &IkdProduct::get_ConfigurablePartCount, "ConfigurablePartCount"))},
        {QStringLiteral("uid"), qint64(getValue(p, &IkdProduct::get_UID, "UID"))},
    };
    if (inv.json) {
        outJson(QJsonDocument(info));
        return ExitOk;
    }
    // These helpers read back from info, so JSON and text share one conversion per field.
    const auto yesNo = [&](const char *key) { return info[QLatin1String(key)].toBool() ? QStringLiteral("yes") : QStringLiteral("no"); };
    const auto text = [&](const char *key) { return info[QLatin1String(key)].toString(); };
    const auto number = [&](const char *key) { return QString::number(info[QLatin1String(key)].toInteger()); };
    QList<QStringList> rows{
        {QStringLiteral("Description:"), text("description")},
        {QStringLiteral("Manufacturer:"), text("manufacturer")},
        {QStringLiteral("Serial number:"), text("serial")},
        {QStringLiteral("Vendor ID:"), text("vendorIdStr") + QStringLiteral(" (") + number("vendorId") + QLatin1Char(')')},
        {QStringLiteral("Product ID:"), text("productIdStr") + QStringLiteral(" (") + number("productId") + QLatin1Char(')')},
        {QStringLiteral("Firmware version:"), text("firmwareVersion")},
        {QStringLiteral("Hardware version:"), text("hardwareVersion")},
        {QStringLiteral("Bootloader version:"), text("bootloaderVersion")},
        {QStringLiteral("Bootloader mode:"), yesNo("bootloader")},
        {QStringLiteral("Valid:"), yesNo("valid")},
        {QStringLiteral("Microphone:"), yesNo("hasMicrophone")},
        {QStringLiteral("Speaker:"), yesNo("hasSpeaker")},
        {QStringLiteral("Buttons:"), number("buttonCount")},
        {QStringLiteral("LEDs:"), number("ledCount")},
    };
    // One indented row per LED follows the LED count, for example "  LED 0:".
    for (qsizetype i = 0; i < leds.size(); ++i)
        rows.append({QStringLiteral("  LED %1:").arg(i), leds[i].toString()});
    rows.append({QStringLiteral("Max. actions:"), number("maxActionCount")});
    rows.append({QStringLiteral("Configurable parts:"), number("configurablePartCount")});
    rows.append({QStringLiteral("UID:"), number("uid")});
    out(table(rows));
    return ExitOk;
}

// The usage codes a keyboard action sends, as the kit holds them.
std::vector<std::uint8_t> keyUsages(IkdAction *a)
{
    // A keyboard record holds at most five keys, so a KBLength of 7 reads only indexes 0 to 4.
    constexpr LONG KeysInARecord = 5;
    const BYTE length = getValue(a, &IkdAction::get_KBLength, "KBLength");
    std::vector<std::uint8_t> usages;
    for (LONG i = 0; i < std::min<LONG>(length, KeysInARecord); ++i) {
        BYTE usage = 0;
        check(a->get_KBKeys(i, &usage), QStringLiteral("KBKeys(%1)").arg(i));
        usages.push_back(usage);
    }
    return usages;
}

int cmdActions(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    const ComPtr<IkdActions> actions = readTable(session, p.Get());
    const LONG count = getValue(actions.Get(), &IkdActions::get_Count, "Count");
    QJsonArray array;
    QList<QStringList> rows{{QStringLiteral("#"), QStringLiteral("OBJECT"), QStringLiteral("EVENT"), QStringLiteral("ACTION"),
                             QStringLiteral("DETAIL"), QStringLiteral("RAW")}};
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IkdAction> a;
        check(actions->get_Item(i, a.Put()), QStringLiteral("Item(%1)").arg(i));
        // A successful get_Item that still yields a null action is reported rather than used.
        if (!a)
            fail(QStringLiteral("action %1 is missing from the list").arg(i));
        const QString object = getText(a.Get(), &IkdAction::get_ObjectName, "ObjectName");
        const QString event = getText(a.Get(), &IkdAction::get_EventDesc, "EventDesc");
        const QString action = getText(a.Get(), &IkdAction::get_ActionDesc, "ActionDesc");
        const QString detail = getText(a.Get(), &IkdAction::get_ActionDetail, "ActionDetail");
        const QString raw = getText(a.Get(), &IkdAction::get_AsString, "AsString");
        QJsonObject row{{QStringLiteral("index"), qint64(i)},
                        {QStringLiteral("object"), object},
                        {QStringLiteral("event"), event},
                        {QStringLiteral("action"), action},
                        {QStringLiteral("detail"), detail},
                        {QStringLiteral("raw"), raw}};
        QString shownDetail = detail;
        // The detail names only the key operation; the keys themselves are what a reader wants.
        if (getValue(a.Get(), &IkdAction::get_ActionType, "ActionType") == KDAC_KEYBOARD) {
            const std::vector<std::uint8_t> usages = keyUsages(a.Get());
            QJsonArray names;
            QJsonArray codes;
            for (const std::uint8_t usage : usages) {
                names.append(kesto::KeyText(std::span<const std::uint8_t>(&usage, 1)));
                codes.append(usage);
            }
            row.insert(QStringLiteral("keys"), names);
            row.insert(QStringLiteral("usages"), codes);
            // An action with no key usages keeps its detail unchanged.
            if (!usages.empty())
                shownDetail += QStringLiteral(": ") + kesto::KeyText(usages);
        }
        array.append(row);
        rows.append({QString::number(i), object, event, action, shownDetail, raw});
    }
    if (inv.json)
        outJson(QJsonDocument(array));
    else
        out(table(rows));
    return ExitOk;
}

int cmdRead(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    const ComPtr<IkdActions> actions = readTable(session, p.Get());
    // The raw device table is saved to the second operand exactly as given, with no profile-name
    // checks.
    const BStr file(inv.operands[1]);
    check(actions->SaveToFile(file.Get()), QStringLiteral("saving %1").arg(inv.operands[1]));
    progress(QStringLiteral("saved %1 actions to %2").arg(getValue(actions.Get(), &IkdActions::get_Count, "Count")).arg(inv.operands[1]));
    return ExitOk;
}

int cmdWrite(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    // The file is loaded and checked for actions before writeTable, so a damaged or empty file
    // never reaches the device.
    const ComPtr<IkdActions> actions = loadProfile(session, inv.operands[1]);
    writeTable(p.Get(), actions.Get());
    progress(QStringLiteral("done"));
    return ExitOk;
}

int cmdProfiles(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    const ProfileStore store = profilesOf(p.Get());
    QJsonArray array;
    QString text;
    // Text output lists names only, one per line, while JSON also gives each profile's file path.
    for (const StoredProfile &profile : store.list()) {
        array.append(QJsonObject{{QStringLiteral("name"), profile.name}, {QStringLiteral("file"), profile.path}});
        text += profile.name + QLatin1Char('\n');
    }
    if (inv.json)
        outJson(QJsonDocument(array));
    else
        out(text);
    return ExitOk;
}

int cmdProfileSave(const Invocation &inv)
{
    const QString name = checkedProfileName(inv.operands[1]);
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    const ProfileStore store = profilesOf(p.Get());
    // The table is read before the folder is made, so a bootloader or gone device fails without
    // creating a folder.
    const ComPtr<IkdActions> actions = readTable(session, p.Get());
    if (!QDir().mkpath(store.folder()))
        fail(QStringLiteral("cannot create the folder %1").arg(store.folder()));
    // Saving over a name that differs only in case replaces that profile.
    const StoredProfile existing = store.find(name);
    // An empty path from find means no stored profile matches, so a new file from pathFor is used.
    // Otherwise the matching file is overwritten and its stored spelling of the name is reported.
    const QString path = existing.path.isEmpty() ? store.pathFor(name) : existing.path;
    const BStr file(path);
    check(actions->SaveToFile(file.Get()), QStringLiteral("saving %1").arg(path));
    progress(QStringLiteral("saved profile \"%1\" to %2").arg(existing.path.isEmpty() ? name : existing.name, path));
    return ExitOk;
}

int cmdProfileApply(const Invocation &inv)
{
    const QString name = checkedProfileName(inv.operands[1]);
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    // Checked before the profile lookup, so a bootloader device reports that reason rather than a
    // missing profile. writeTable checks it again.
    refuseBootloader(p.Get());
    const StoredProfile profile = profilesOf(p.Get()).find(name);
    if (profile.path.isEmpty())
        fail(QStringLiteral("%1 has no profile \"%2\" (see kestoctl profiles %3)").arg(label(p.Get()), name, inv.operands[0]));
    const ComPtr<IkdActions> actions = loadProfile(session, profile.path);
    writeTable(p.Get(), actions.Get());
    progress(QStringLiteral("applied profile \"%1\"").arg(profile.name));
    return ExitOk;
}

int cmdLed(const Invocation &inv)
{
    // A color's position in this array is its value for KDLEDCOLOR: "off" is 0, "red" is 4 and
    // "white" is 7. Names match case-insensitively.
    static const char *const colors[] = {"off", "blue", "green", "cyan", "red", "magenta", "yellow", "white"};
    const int index = numberOperand(inv.operands[1], 0, 255, QStringLiteral("LED index"));
    int color = -1;
    for (int c = 0; c < 8; ++c)
        if (inv.operands[2].compare(QLatin1String(colors[c]), Qt::CaseInsensitive) == 0)
            color = c;
    // When no name matches, a digit string from 0 to 7 is taken as the value, so "5" gives 5 and
    // "9" is refused.
    if (color < 0) {
        if (!isDigits(inv.operands[2]) || inv.operands[2].toInt() > 7)
            failUsage(QStringLiteral("color \"%1\" is none of off, blue, green, cyan, red, magenta, yellow, white or 0..7")
                          .arg(inv.operands[2]));
        color = inv.operands[2].toInt();
    }
    // The blink rate is an optional fourth operand that defaults to 0.
    const int blink = inv.operands.size() > 3 ? numberOperand(inv.operands[3], 0, 255, QStringLiteral("blink rate")) : 0;

    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    const LONG count = getValue(p.Get(), &IkdProduct::get_LedCount, "LedCount");
    // The index can only be checked against the device once it is open: with 3 LEDs, 0 to 2 are
    // accepted, and a device with none gets its own message.
    if (index >= count)
        fail(count == 0 ? QStringLiteral("%1 has no LEDs").arg(label(p.Get()))
                        : QStringLiteral("%1 has %2 LEDs (0 to %3)").arg(label(p.Get())).arg(count).arg(count - 1));
    check(p->UpdateLed(index, KDLEDCOLOR(color), blink), QStringLiteral("UpdateLed"));
    return ExitOk;
}

int cmdAudio(const Invocation &inv, bool speaker)
{
    const QString verb = inv.operands[1];
    const QString usage = QStringLiteral("usage: kestoctl %1 <dev> mute|unmute|toggle|volume <0..100>").arg(inv.command);
    const bool volume = verb == QLatin1String("volume");
    if (!volume && verb != QLatin1String("mute") && verb != QLatin1String("unmute") && verb != QLatin1String("toggle"))
        failUsage(usage);
    // "volume" needs exactly three operands, and every other verb must not have three. For
    // example, "mute" with two operands passes, while "volume" with two is refused.
    if (volume != (inv.operands.size() == 3))
        failUsage(usage);
    const int level = volume ? numberOperand(inv.operands[2], 0, 100, QStringLiteral("volume")) : 0;

    Session session;
    const ComPtr<IkdProduct> ref = session.device(inv.operands[0]);
    IkdProduct *p = ref.Get();
    // The device must have the part named by the command before any audio call is made.
    if (speaker ? !flag(p, &IkdProduct::get_HasSpeaker, "HasSpeaker") : !flag(p, &IkdProduct::get_HasMicrophone, "HasMicrophone"))
        fail(QStringLiteral("%1 has no %2").arg(label(p), speaker ? QStringLiteral("speaker") : QStringLiteral("microphone")));
    // level matters only for the volume branch, and every branch's result goes through the single
    // check below.
    HRESULT hr = S_OK;
    if (verb == QLatin1String("mute"))
        hr = speaker ? p->SpeakerMute() : p->MicrophoneMute();
    else if (verb == QLatin1String("unmute"))
        hr = speaker ? p->SpeakerUnmute() : p->MicrophoneUnmute();
    else if (verb == QLatin1String("toggle"))
        hr = speaker ? p->SpeakerToggleMute() : p->MicrophoneToggleMute();
    else
        hr = speaker ? p->SpeakerSetVolume(level) : p->MicrophoneSetVolume(level);
    check(hr, QStringLiteral("%1 %2").arg(inv.command, verb));
    return ExitOk;
}

int cmdRestoreFactory(const Invocation &inv)
{
    Session session;
    const ComPtr<IkdProduct> p = session.device(inv.operands[0]);
    // The label is taken before the restart, while p still refers to the running device.
    const QString who = label(p.Get());
    progress(QStringLiteral("restoring the factory actions of %1; the device restarts...").arg(who));
    ComPtr<IkdProduct> after;
    // After its restart the device is a new product object, returned in after. Its description is
    // printed from that object, not from p.
    check(p->RestoreFactoryActions(after.Put()), QStringLiteral("restoring the factory actions"));
    if (!after)
        fail(QStringLiteral("%1 did not come back after restoring its factory actions").arg(who));
    out(getText(after.Get(), &IkdProduct::get_Description, "Description") + QLatin1Char('\n'));
    return ExitOk;
}

// SIGINT and SIGTERM end the event loop, through a pipe the handler may write to.
class StopSignals {
public:
    // This is a self-pipe: the handler only writes one byte, and the notifier on the read end
    // calls QCoreApplication::exit in the event loop's thread. O_NONBLOCK means a full pipe drops
    // the byte instead of blocking inside the handler.
    StopSignals()
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            fail(QStringLiteral("cannot watch for signals"));
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
        struct sigaction action{};
        // A capture-less lambda converts to the plain function pointer sa_handler needs, which is
        // why the pipe is static rather than a member.
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto n = ::write(s_pipe[1], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls that the signal interrupts resume instead of failing.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
    }
    // The previous handlers come back first, and the notifier is removed before its descriptor is
    // closed, so no handler writes to a closed pipe.
    ~StopSignals()
    {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        m_notifier.reset();
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    // One pipe pair is shared by the whole process, so only one StopSignals object may exist at a
    // time.
    static inline int s_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldInt{};
    struct sigaction m_oldTerm{};
};

int cmdMonitor(const Invocation &inv)
{
    Session session;
    // Without --count the printer gets 0. Its stop callback queues exit onto the main thread,
    // because it may run on a reading thread.
    const auto printer = std::make_shared<EventPrinter>(inv.json, inv.count.value_or(0), [] {
        // Called under the printer's lock, possibly on a reading thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    ComPtr<IDispatch> sink;
    // Attach takes over the new sink's initial reference without adding another.
    sink.Attach(new EventSink(printer));
    ComPtr<IConnectionPointContainer> container;
    check(session.manager()->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()),
          QStringLiteral("asking the manager for its connection points"));
    ComPtr<IConnectionPoint> point;
    check(container->FindConnectionPoint(DIID_IkdManagerEvents, point.Put()), QStringLiteral("FindConnectionPoint"));
    DWORD cookie = 0;
    // cookie identifies this subscription for the Unadvise after the loop.
    check(point->Advise(sink.Get(), &cookie), QStringLiteral("connecting to the manager's events"));

    // Declared after Advise, so the signal handlers are restored only after Unadvise has run on
    // return.
    StopSignals signals;
    // The timeout is in seconds and is converted to milliseconds, so 2.5 gives 2500.
    if (inv.timeout)
        QTimer::singleShot(std::chrono::milliseconds(qint64(*inv.timeout * 1000)), QCoreApplication::instance(),
                           [] { QCoreApplication::exit(0); });
    const LONG count = getValue(session.products().Get(), &IkdProducts::get_Count, "Count");
    progress(QStringLiteral("monitoring the events of %1 device(s); Ctrl+C ends").arg(count));
    // Signals, the timeout and the printer's limit all end the loop with status 0.
    const int status = QCoreApplication::exec();
    check(point->Unadvise(cookie), QStringLiteral("disconnecting from the manager's events"));
    return status;
}

} // namespace

// Commands are matched by exact name. Firmware commands arrive as two words such as "firmware
// ...", so they are matched by that prefix and handed on whole.
int runCommand(const Invocation &inv)
{
    const QString &c = inv.command;
    if (c == QLatin1String("register") || c == QLatin1String("unregister"))
        return cmdRegister(inv, c == QLatin1String("unregister"));
    if (c == QLatin1String("list"))
        return cmdList(inv);
    if (c == QLatin1String("info"))
        return cmdInfo(inv);
    if (c == QLatin1String("actions"))
        return cmdActions(inv);
    if (c == QLatin1String("read"))
        return cmdRead(inv);
    if (c == QLatin1String("write"))
        return cmdWrite(inv);
    if (c == QLatin1String("profiles"))
        return cmdProfiles(inv);
    if (c == QLatin1String("profile-save"))
        return cmdProfileSave(inv);
    if (c == QLatin1String("profile-apply"))
        return cmdProfileApply(inv);
    if (c == QLatin1String("led"))
        return cmdLed(inv);
    if (c == QLatin1String("mic") || c == QLatin1String("speaker"))
        return cmdAudio(inv, c == QLatin1String("speaker"));
    if (c == QLatin1String("restore-factory"))
        return cmdRestoreFactory(inv);
    if (c == QLatin1String("monitor"))
        return cmdMonitor(inv);
    if (c.startsWith(QLatin1String("firmware ")))
        return runFirmwareCommand(inv);
    // Any name not matched above is a usage error, and no return follows because failUsage does
    // not come back.
    failUsage(QStringLiteral("unknown command \"%1\"").arg(c));
}

} // namespace kestoctl

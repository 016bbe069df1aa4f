// Writes the seed corpus of every fuzz target from what the simulated devices and the code
// itself produce, so that the committed seeds can be made again after a format changes:
//   fuzz_seeds <corpus folder>      (one subfolder per target)
#include "ElfExports.h"
#include "SampleDescriptors.h"
#include "SimHidPlatform.h"
#include "SimReportDescriptor.h"
#include "umcActions.h"
#include "umcCommandDB.h"
#include "umcConsts.h"
#include "umcDevDetails.h"
#include "umcProductModels.h"
#include "kfwReaderAnswer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

using namespace kesto;

namespace {

// Set once in main before any seed is written. Every path below is relative to it.
QDir g_root;

// Creates the target's subfolder on demand, then truncates and writes the file. Any failure
// throws; main catches it and exits with 1.
void write(const QString &target, const QString &name, std::span<const std::uint8_t> bytes)
{
    if (!g_root.mkpath(target))
        throw std::runtime_error("cannot make the folder " + target.toStdString());
    QFile file(g_root.filePath(target + QLatin1Char('/') + name));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
}

// Views the array's bytes without copying and writes them through the span overload.
void write(const QString &target, const QString &name, const QByteArray &bytes)
{
    write(target, name, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
}

// Four lower-case hex digits, zero-padded: 0x7203 gives "7203", 0x2e gives "002e".
QString hex4(std::uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

// One action of each kind a user sets up, a text over several records among them.
void fillMixed(TmcDeviceActions &list)
{
    TmcDeviceAction *keys = list.Add(ot_Button);
    keys->SetObjectIndex(0);
    keys->SetEventType(et_Press);
    keys->SetActionType(at_Keyboard);
    // The length is set before the two key slots are filled.
    keys->SetKBLength(2);
    keys->SetKBKeys(0, 0x04);
    keys->SetKBKeys(1, 0x05);
    keys->SetKBOperation(koClick);

    TmcDeviceAction *text = list.Add(ot_Button);
    text->SetObjectIndex(1);
    text->SetEventType(et_Click);
    text->SetActionType(at_String);
    text->SetDataStr(QStringLiteral("Dear Sir or Madam, thank you."));

    TmcDeviceAction *mouse = list.Add(ot_Button);
    mouse->SetObjectIndex(2);
    mouse->SetEventType(et_DblClick);
    mouse->SetActionType(at_MouseClick);
    mouse->SetMouseButton(mb_Right);

    TmcDeviceAction *led = list.Add(ot_Button);
    led->SetObjectIndex(3);
    led->SetEventType(et_Hold);
    led->SetActionType(at_Led);
    led->SetLedIndex(1);
    led->SetLedColor(lcRed);
    led->SetLedBlinkRate(5);

    // The microphone action gets no object index, unlike the button actions.
    TmcDeviceAction *volume = list.Add(ot_Mic);
    volume->SetEventType(et_VolChange);
    volume->SetActionType(at_Volume);
    volume->SetVolMicAction(vtSetLevel);
    volume->SetVolMicIncrement(-3);
    volume->SetVolMicLevel(80);

    TmcDeviceAction *voice = list.Add(ot_Button);
    voice->SetObjectIndex(4);
    voice->SetEventType(et_Release);
    voice->SetActionType(at_Command);
    voice->SetCmdType(ct_VoiceCommand);
    voice->SetCmdVoiceID(7);
}

void actionSeeds(const std::vector<std::shared_ptr<sim::SimDevice>> &devices)
{
    for (const auto &device : devices) {
        // Bootloader devices are skipped, so only the three application devices give factory
        // tables.
        if (device->mode() != sim::SimMode::Application)
            continue; // a bootloader runs no actions
        // Each table becomes two seeds under one name, such as factory-7203: the raw bytes for
        // raw_actions and, after a load, a saved profile for profile_file.
        const std::vector<std::uint8_t> table = device->factoryTable();
        const QString name = QStringLiteral("factory-") + hex4(device->applicationProductId());
        write(QStringLiteral("raw_actions"), name + QStringLiteral(".bin"), table);

        TmcDeviceActions list;
        list.LoadFromBuffer(table);
        // SaveToFile does not go through write, so its folder is not created here. main makes
        // profile_file before any seed.
        list.SaveToFile(g_root.filePath(QStringLiteral("profile_file/") + name + QStringLiteral(".kpo")));
    }

    TmcDeviceActions mixed;
    fillMixed(mixed);
    write(QStringLiteral("raw_actions"), QStringLiteral("mixed.bin"), mixed.GetRawData());
    mixed.SaveToFile(g_root.filePath(QStringLiteral("profile_file/mixed.kpo")));

    // A list with no actions, saved as is, gives the profile with a header and nothing more.
    TmcDeviceActions empty;
    empty.SaveToFile(g_root.filePath(QStringLiteral("profile_file/empty.kpo")));
}

void detailsSeeds(const sim::SimDevice &device)
{
    // Two images of one device: the bytes it stores and the plain encoding of its details record.
    const QString name = hex4(device.applicationProductId());
    write(QStringLiteral("dev_details"), name + QStringLiteral("-stored.bin"), device.detailsImage());
    write(QStringLiteral("dev_details"), name + QStringLiteral("-plain.bin"), encodeDevDetails(device.details()));
}

// The descriptor of each kind of interface, as kesto-devsim gives it to its hidraw nodes.
void descriptorSeeds(sim::SimHidPlatform &platform)
{
    // Every interface of every plugged device is opened. The descriptor is rebuilt from the one
    // report length the handle reports: the feature length when it is positive, otherwise the
    // input length.
    for (const hid::HidDeviceInfo &info : platform.enumerate()) {
        Error error;
        const auto handle = platform.open(info, &error);
        if (!handle)
            throw std::runtime_error("cannot open " + info.path.toStdString() + ": " + error.message().toStdString());
        const bool feature = handle->featureReportLength() > 0;
        const auto iface = feature ? sim::SimInterface::Feature : sim::SimInterface::Input;
        const auto bytes =
            sim::simReportDescriptor(iface, feature ? handle->featureReportLength() : handle->inputReportLength());
        // One file per kind of interface: every application presents the same two.
        const bool bootloader = IsKnownProductID(info.productId) && ProductClassFor(info.productId)->IsBootloader;
        const QString name =
            QLatin1String(bootloader ? "bootloader-" : "") + QLatin1String(feature ? "feature" : "input");
        write(QStringLiteral("report_descriptor"), name + QStringLiteral(".bin"), bytes);
    }
    // Devices of other makers beside ours: numbered reports, several collections.
    write(QStringLiteral("report_descriptor"), QStringLiteral("keyboard.bin"), hid::samples::hex(hid::samples::kKeyboard));
    write(QStringLiteral("report_descriptor"), QStringLiteral("keyboard-consumer.bin"),
          hid::samples::hex(hid::samples::kKeyboardAndConsumer));
    write(QStringLiteral("report_descriptor"), QStringLiteral("input-numbered.bin"),
          hid::samples::hex(hid::samples::kVendorInputNumbered));
}

// commands.dat: the one-command file of the manual, an empty one, and one with every type,
// every field and the strings that need codes, continuations or both.
void commandSeeds()
{
    namespace db = kesto::configurator;
    // One command with only a name and a description; every other field keeps its default.
    db::TDeviceCommands list;
    db::TDeviceCommand *next = list.Add();
    next->CommandName = QStringLiteral("Next Field");
    next->Description = QStringLiteral("Jump to the next field");
    write(QStringLiteral("command_db"), QStringLiteral("example.dat"), db::WriteCommandDB(list));
    write(QStringLiteral("command_db"), QStringLiteral("empty.dat"), db::WriteCommandDB(db::TDeviceCommands()));

    // Makes 200 characters: letters cycling a to z, with a newline at every i where i % 40 is 39.
    // That is i = 39, 79, 119, 159 and 199, so five newlines, the last one ending the text.
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += i % 40 == 39 ? QChar(u'\n') : QChar(char16_t(u'a' + i % 26));
    // A quote, a CRLF, non-ASCII UTF-8 and the long wrapped text.
    const QString texts[] = {QStringLiteral("Don't"), QStringLiteral("first\r\nsecond"),
                             QString::fromUtf8("caf\xC3\xA9 5\xE2\x82\xAC \xF0\x9F\x98\x80"), longText};
    // The type's value picks the name's text. Each further field takes the next text, modulo 4, so
    // the four commands pair the fields with the texts in four rotations.
    for (db::TDeviceCommandType type : {db::ctHeardword, db::ctKeystrokes, db::ctScript, db::ctString}) {
        db::TDeviceCommand *c = list.Add();
        c->CommandName = texts[type];
        c->Description = texts[(type + 1) % 4];
        c->CommandText = texts[(type + 2) % 4];
        c->CommandWindow = texts[(type + 3) % 4];
        c->CommandType = type;
    }
    // Item 0 is the "Next Field" command, so this gives a negative id to the first of the four
    // typed commands.
    list.GetItem(1)->CommandID = -7;
    write(QStringLiteral("command_db"), QStringLiteral("mixed.dat"), db::WriteCommandDB(list));
}

// The help panel's markup: each section of the shipped help.dat, the built-in red notice, and
// markup the panel must not render (an image, a file link, a style, broken nesting).
void helpSeeds()
{
    // The path is a build-time macro pointing at the shipped help.dat.
    QFile file(QStringLiteral(KESTO_HELP_DAT));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.fileName().toStdString());
    // Lines starting with '[' close the current section and are not written themselves. Any text
    // before the first such line is a section too. Empty sections are skipped and do not use a
    // number, so files are section-01.txt, section-02.txt and so on.
    int n = 0;
    QByteArray section;
    const auto flush = [&] {
        if (!section.isEmpty())
            write(QStringLiteral("help_markup"), QStringLiteral("section-%1.txt").arg(++n, 2, 10, QLatin1Char('0')), section);
        section.clear();
    };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith('['))
            flush();
        else
            section += line;
    }
    flush();
    // Markup the panel must drop or repair: uppercase tags, unknown tags, a file link, an image, a
    // style, a table, crossed nesting, an unquoted colour, entities and a quote inside an href.
    const char *const crafted[][2] = {
        {"notice.txt", "<SHAD><FONT color=\"#FF0000\">Could not retrieve help text for \"x\".</FONT><BR></SHAD>"},
        {"hostile.txt", "<IMG src=\"file:///etc/passwd\"><A HREF=\"file:///etc\">x</A><style>p{}</style><table><tr><td>t</td></tr></table>"},
        {"nesting.txt", "<B><I>a</B>b</I><U><P>c<FONT color=clRed>d</U>&amp;&lt;&#65;&bogus;<a href=\"https://x/?a=\"b\">"},
    };
    for (const auto &c : crafted)
        write(QStringLiteral("help_markup"), QString::fromLatin1(c[0]), QByteArray(c[1]));
}

// The update control file's target: a mode byte (see fuzz_update_control.cpp), then the
// control file; the files are signed in the target itself, with a key it makes at start.
void updateControlSeeds()
{
    // Two files: one named by a relative URL and one by a full https URL, with the same digest
    // written in lower and upper case hex.
    const QByteArray program = "[Update]\n"
        "For=program\n"
        "Issued=2027-01-10T09:00:00Z\n"
        "Expires=2027-04-10T09:00:00Z\n"
        "Version=1.2.0\n"
        "Date=2027-01-10\n"
        "Description=Foot switch fixes\n"
        "Restart=true\n"
        "Files=2\n"
        "\n"
        "[File1]\n"
        "URL=MyKestoMic_1.2.0_amd64.deb\n"
        "Target=program\n"
        "Name=MyKestoMic_1.2.0_amd64.deb\n"
        "Size=123456\n"
        "SHA256=2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n"
        "Version=1.2.0\n"
        "\n"
        "[File2]\n"
        "URL=https://downloads.example/MyKestoMic/help.dat\n"
        "Target=data\n"
        "Name=help.dat\n"
        "Size=20480\n"
        "SHA256=2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824\n"
        "Version=1.2.0\n"
        "";
    const QByteArray firmware = "[Update]\n"
        "For=firmware\n"
        "VID=2E5A\n"
        "PID=7217\n"
        "Issued=2027-01-20T09:00:00+01:00\n"
        "Expires=2027-03-01T00:00:00Z\n"
        "Version=3.6.951\n"
        "Date=2027-01-20\n"
        "Description=KestoMic KX\n"
        "Restart=false\n"
        "Files=1\n"
        "[File1]\n"
        "URL=KestoFWF_7217_3.6.951.kfw\n"
        "Target=firmware\n"
        "Name=KestoFWF_7217_3.6.951.kfw\n"
        "Size=3000\n"
        "SHA256=2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n"
        "Version=3.6.951\n"
        "";
    // A control file that is already past its expiry, with no files and a numeric Restart.
    const QByteArray expired = "[Update]\n"
        "For=program\n"
        "Issued=2027-01-10T09:00:00Z\n"
        "Expires=2027-01-20T09:00:00Z\n"
        "Version=1\n"
        "Date=2027-01-10\n"
        "Description=x\n"
        "Restart=0\n"
        "Files=0\n"
        "";
    // Base64 text that is not a signature made by the target's key, used for the served form.
    const QByteArray badSignature = "c2lnbmF0dXJlIHRoYXQgZG9lcyBub3QgbWF0Y2ggYW55dGhpbmcgYXQgYWxsIDAxMjM0NTY3ODkwMTIzNDU2Nzg5MDEyMw==\n"
        "";
    const QString target = QStringLiteral("update_control");
    // The first byte is the target's mode; the values are interpreted there. The served seed is
    // mode 0, the control file, a NUL, then the signature text.
    write(target, QStringLiteral("signed-program.bin"), '\x01' + program);
    write(target, QStringLiteral("signed-program-newest.bin"), '\x09' + program);
    write(target, QStringLiteral("signed-firmware-7217.bin"), '\x03' + firmware);
    write(target, QStringLiteral("signed-firmware-asked-7653.bin"), '\x05' + firmware);
    write(target, QStringLiteral("signed-expired.bin"), '\x01' + expired);
    write(target, QStringLiteral("served-bad-signature.bin"), QByteArray(1, '\0') + program + QByteArray(1, '\0') + badSignature);
}

// The package reader's answers: a package with history and image, one without history, a
// failure.
void answerSeeds()
{
    using namespace kfwreader;
    // RevMsgs is 3, matching the three history records appended below.
    TFWInfo info;
    info.VID = 0x2E5A;
    info.PID = 0x7217;
    info.BLPID = 0x7002;
    info.RevMsgs = 3;
    info.VersMaj = 3;
    info.VersMin = 6;
    info.VersBld = 951;
    info.RelYear = 2021;
    info.RelMonth = 2;
    info.RelDay = 14;
    TFWInfoBytes infoBytes{};
    encodeFWInfo(info, infoBytes);

    std::vector<std::uint8_t> full;
    AppendHeader(full);
    AppendRecord(full, Record::Info, infoBytes.Bytes, sizeof infoBytes.Bytes);
    // Copied after the Info record only, so bare is header, Info and End, with no history or
    // image.
    std::vector<std::uint8_t> bare = full;
    const char *notes[] = {"First", "", "Caf\xE9"};
    for (int i = 0; i < 3; ++i) {
        TRevHistoryBytes entry{};
        encodeRevHistory(1, std::uint8_t(i), std::uint16_t(100 * i), notes[i], entry);
        AppendRecord(full, Record::History, entry.Bytes, sizeof entry.Bytes);
    }
    // 600 bytes whose values wrap modulo 256. They are sent as one 512-byte and one 88-byte Image
    // record.
    std::vector<std::uint8_t> image(600);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 7);
    AppendRecord(full, Record::Image, image.data(), 512);
    AppendRecord(full, Record::Image, image.data() + 512, image.size() - 512);
    AppendRecord(full, Record::End, nullptr, 0);
    AppendRecord(bare, Record::End, nullptr, 0);
    std::vector<std::uint8_t> failure;
    AppendHeader(failure);
    // sizeof why - 1 leaves out the terminating NUL.
    const char why[] = "cannot be loaded: libneighbour.so: cannot open shared object file";
    AppendRecord(failure, Record::Failure, why, sizeof why - 1);
    AppendRecord(failure, Record::End, nullptr, 0);
    write(QStringLiteral("kfw_answer"), QStringLiteral("package.bin"), full);
    write(QStringLiteral("kfw_answer"), QStringLiteral("no-history.bin"), bare);
    write(QStringLiteral("kfw_answer"), QStringLiteral("failure.bin"), failure);
}

// A shared object as small as the ELF reader accepts: the header, a dynamic symbol table
// and its strings, and their section headers.
std::vector<std::uint8_t> smallSharedObject(std::initializer_list<const char *> exports, Elf64_Half machine)
{
    // Index 0 of both tables is the null entry, so every name offset and symbol index is non-zero.
    // The layout is the header, strings padded to 8, symbols, then three section headers. Example:
    // for the exports "ab" and "c", strings are "\0ab\0c\0" padded to 8, with st_name 1 and 4.
    // That gives stringsAt 64, symbolsAt 72, sectionsAt 72 + 3 × 24 = 144, and a file of 144 + 3 ×
    // 64 = 336 bytes.
    std::vector<char> strings(1, '\0');
    std::vector<Elf64_Sym> symbols(1);
    for (const char *name : exports) {
        Elf64_Sym sym{};
        sym.st_name = Elf64_Word(strings.size());
        sym.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        // A non-zero section index makes each symbol defined rather than undefined.
        sym.st_shndx = 1;
        symbols.push_back(sym);
        strings.insert(strings.end(), name, name + std::strlen(name) + 1);
    }
    while (strings.size() % 8)
        strings.push_back('\0');
    const std::size_t stringsAt = sizeof(Elf64_Ehdr);
    const std::size_t symbolsAt = stringsAt + strings.size();
    const std::size_t sectionsAt = symbolsAt + symbols.size() * sizeof(Elf64_Sym);
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = machine;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shoff = sectionsAt;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    Elf64_Shdr sections[3]{};
    sections[1].sh_type = SHT_DYNSYM;
    sections[1].sh_offset = symbolsAt;
    sections[1].sh_size = symbols.size() * sizeof(Elf64_Sym);
    // The symbol table's strings are section 2.
    sections[1].sh_link = 2;
    sections[1].sh_entsize = sizeof(Elf64_Sym);
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = stringsAt;
    sections[2].sh_size = strings.size();
    std::vector<std::uint8_t> file(sectionsAt + sizeof sections);
    std::memcpy(file.data(), &eh, sizeof eh);
    std::memcpy(file.data() + stringsAt, strings.data(), strings.size());
    std::memcpy(file.data() + symbolsAt, symbols.data(), symbols.size() * sizeof(Elf64_Sym));
    std::memcpy(file.data() + sectionsAt, sections, sizeof sections);
    return file;
}

// Files offered as packages: one with the three exports, one without GetData, one of
// another machine.
void elfSeeds()
{
    // The other of x86-64 and AArch64, whichever the native one is not.
    const Elf64_Half foreign = automation::NativeMachine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    write(QStringLiteral("elf_exports"), QStringLiteral("package.so"),
          smallSharedObject({GetVersInfoExport, GetVersStringExport, GetDataExport}, automation::NativeMachine));
    write(QStringLiteral("elf_exports"), QStringLiteral("no-data.so"),
          smallSharedObject({GetVersInfoExport, GetVersStringExport}, automation::NativeMachine));
    write(QStringLiteral("elf_exports"), QStringLiteral("foreign.so"),
          smallSharedObject({GetVersInfoExport, GetVersStringExport, GetDataExport}, foreign));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 for a usage error, 1 for a failed seed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = QDir(QString::fromLocal8Bit(argv[1]));
    try {
        if (!g_root.mkpath(QStringLiteral("profile_file")))
            throw std::runtime_error("cannot make the corpus folder");

        // A microphone, a foot switch, an elbow switch and a bootloader of the KX generation.
        std::vector<std::shared_ptr<sim::SimDevice>> devices;
        // Three application devices and a bootloader. The serials are made from each product id,
        // so runs give the same bytes.
        for (const std::uint16_t pid : {std::uint16_t(0x7203), std::uint16_t(0x7301), std::uint16_t(0x7401),
                                        sim::SimBootloaderProductID}) {
            sim::SimDeviceConfig config;
            config.productId = pid;
            config.serial = QStringLiteral("SEED") + hex4(pid);
            devices.push_back(sim::SimDevice::create(config));
        }

        sim::SimHidPlatform platform;
        // Plugging makes the devices visible to enumerate in descriptorSeeds.
        for (const auto &device : devices)
            platform.plug(device);

        actionSeeds(devices);
        // The front device, 0x7203, gives the details seeds.
        detailsSeeds(*devices.front());
        descriptorSeeds(platform);
        commandSeeds();
        helpSeeds();
        updateControlSeeds();
        answerSeeds();
        elfSeeds();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}

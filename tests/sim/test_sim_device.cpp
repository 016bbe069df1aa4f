// The firmware model driven through raw feature reports, as the transport sends them.
#include "SimTestSupport.h"

#include "umcActions.h"
#include "umcByteCodec.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

using namespace kesto;
using namespace kesto::sim;
using namespace kesto::sim::test;

namespace {

// Returns a zeroed action record that only sets the LED type, index, colour and blink rate. The
// object and event bytes stay zero, which is enough for cmdExecuteAction; the table test at 576
// sets those bytes itself.
TmcDeviceActionRec ledRecord(std::uint8_t index, std::uint8_t color, std::uint8_t blink)
{
    // Value-initialisation zeroes every byte that the lines below leave unset.
    TmcDeviceActionRec r{};
    r[ActionRecOffset::ActionType] = at_Led;
    r[ActionRecOffset::LedIndex] = index;
    r[ActionRecOffset::LedColor] = color;
    r[ActionRecOffset::LedBlinkRate] = blink;
    return r;
}

// Sets the kind of change for the microphone and for the speaker, the mic step sizes and the
// target levels. For example, a mic decrement of 30 with both actions vtNone takes the mic level
// from 100 to 70 (case "mic step down" below).
TmcDeviceActionRec volumeRecord(std::uint8_t micAction, std::uint8_t spkAction, std::uint8_t micInc, std::uint8_t micDec,
                                std::uint8_t micLevel, std::uint8_t spkLevel)
{
    TmcDeviceActionRec r{};
    r[ActionRecOffset::ActionType] = at_Volume;
    r[ActionRecOffset::VolMicAction] = micAction;
    r[ActionRecOffset::VolSpeakerAction] = spkAction;
    r[ActionRecOffset::VolMicInc] = micInc;
    r[ActionRecOffset::VolMicDec] = micDec;
    r[ActionRecOffset::VolMicLevel] = micLevel;
    r[ActionRecOffset::VolSpeakerLevel] = spkLevel;
    return r;
}

// Stores a table through the device's memory, as the host writes one: the raw records first,
// then the list's records with its closing empty one.
void storeActions(Rig &rig, const TmcDeviceActions &list, const QByteArray &rawRecords = {})
{
    // The order of concatenation sets the order in the table: hand-written records come before the
    // list's records, so the device reads them first.
    const QByteArray raw = rawRecords + list.GetRawData();
    // writeBlock sends the bytes in pieces of featureReportLength() - 9 bytes. ASSERT_EQ inside a
    // helper only leaves this function, so the calling test goes on with the failure recorded.
    ASSERT_EQ(writeBlock(*rig.feature, cmdWriteActions, std::span(reinterpret_cast<const std::uint8_t *>(raw.constData()), raw.size())),
              rcDone);
    // The store step is what moves the written bytes into the live table. Without it, the test at
    // 571 shows the factory table stays in place.
    ASSERT_EQ(command(*rig.feature, cmdStoreActions).RetCode, rcDone);
}

// Builds an execute request whose payload starts with the action record. Param1 and Param2 keep
// their cleared values, and the bytes after the record stay as cleared() left them.
TParamRec executeRecord(const TmcDeviceActionRec &action)
{
    TParamRec rec = TParamRec::cleared(cmdExecuteAction);
    std::copy(action.begin(), action.end(), rec.Data.begin());
    return rec;
}

} // namespace

// Build 300 is 0x012C, so the big-endian answer puts 0x01 in Data[2] and 0x2C in Data[3]. Major
// and minor each take one byte before it.
TEST(SimDevice, VersionAnswerCarriesMajorMinorAndBigEndianBuild)
{
    SimDeviceConfig config;
    config.version = {2, 1, 300};
    Rig rig(config);
    const TParamRec answer = command(*rig.feature, cmdGetVersion);
    EXPECT_EQ(answer.Command, cmdGetVersion);
    EXPECT_EQ(answer.RetCode, rcDone);
    EXPECT_EQ(answer.Data[0], 2);
    EXPECT_EQ(answer.Data[1], 1);
    EXPECT_EQ(answer.Data[2], 0x01);
    EXPECT_EQ(answer.Data[3], 0x2C);
}

// Decodes only the first MCUInfoRecSize bytes of the payload and compares them with the record the
// simulator keeps. The serial must be non-null so the comparison checks a real value.
TEST(SimDevice, MCUInfoAnswerDecodesToTheDeviceRecord)
{
    Rig rig;
    const TParamRec answer = command(*rig.feature, cmdGetMCUInfo);
    ASSERT_EQ(answer.RetCode, rcDone);
    EXPECT_EQ(decodeMCUInfoRec(std::span<const std::uint8_t, MCUInfoRecSize>(answer.Data.data(), MCUInfoRecSize)),
              rig.device->mcuInfo());
    EXPECT_FALSE(rig.device->mcuInfo().MCUSerialNo.isNull());
}

// --- every catalogued product id ---

class SimCatalogue : public ::testing::TestWithParam<std::uint16_t> {};

// Runs once for each product id in the catalogue. It checks the interface lengths, then the
// capability and detail answers against the product model.
TEST_P(SimCatalogue, IdentityCapabilitiesAndDetailsFollowTheCatalogue)
{
    const std::uint16_t pid = GetParam();
    Rig rig(configFor(pid));
    const TmcProductModel *model = ProductClassFor(pid);
    ASSERT_NE(model, nullptr);
    // These two ids answer both the capability and the details command with rcParamError, so the
    // test stops after the interface checks.
    const bool legacy = pid == 0x7101 || pid == 0x7102;

    const hid::HidDeviceInfo info = rig.device->interfaceInfo(SimInterface::Feature);
    EXPECT_EQ(info.vendorId, KestoVendorID);
    EXPECT_EQ(info.productId, pid);
    EXPECT_TRUE(info.product.startsWith(QStringLiteral("Kesto ")));
    // 265 is one report-id byte plus a 264-byte payload, which is the length the descriptor test
    // gives kVendorFeature.
    EXPECT_EQ(rig.feature->featureReportLength(), 265);
    EXPECT_EQ(rig.feature->inputReportLength(), 0);
    // A bootloader exposes no input interface, so Rig::reopen leaves input null.
    if (model->IsBootloader) {
        EXPECT_EQ(rig.input, nullptr) << "a bootloader has only its feature interface";
    } else {
        ASSERT_NE(rig.input, nullptr);
        // The 9 bytes are the id byte plus the 8-byte joystick report that the button tests
        // decode.
        EXPECT_EQ(rig.input->inputReportLength(), 9);
        EXPECT_EQ(rig.input->featureReportLength(), 0);
        EXPECT_EQ(rig.device->interfaceInfo(SimInterface::Input).product, info.product) << "the product string groups";
    }

    const TParamRec caps = command(*rig.feature, cmdGetCapabilities);
    // With a 265-byte report, one piece is 265 - 9 = 256 bytes, so the whole 256-byte details
    // record fits in one answer at offset 0.
    const TParamRec details = command(*rig.feature, cmdReadDevDetails, 256, 0);
    if (legacy) {
        EXPECT_EQ(caps.RetCode, rcParamError);
        EXPECT_EQ(details.RetCode, rcParamError);
        // Returns early because the remaining checks rely on answers that a legacy device refuses.
        return;
    }
    ASSERT_EQ(caps.RetCode, rcDone);
    const TDevCapabilityRec c = decodeDevCapabilityRec(std::span<const std::uint8_t, DevCapabilityRecSize>(caps.Data.data(), DevCapabilityRecSize));
    EXPECT_EQ(c.CapVersion, 1);
    EXPECT_EQ(c.IsBootloader, model->IsBootloader ? 1 : 0);
    EXPECT_EQ(c.NumButtons, model->ButtonCount);
    EXPECT_EQ(c.NumLeds, model->LedCount);
    EXPECT_EQ(c.hasFeature(cfMicrophone), model->HasMicrophone);
    EXPECT_EQ(c.hasFeature(cfSpeaker), model->HasSpeaker);

    ASSERT_EQ(details.RetCode, rcDone);
    ASSERT_EQ(details.Param1, 256);
    TDevDetailImage image{};
    std::copy_n(details.Data.begin(), 256, image.begin());
    // The image is unscrambled in place before decoding. Decoding the raw bytes would give a
    // record that IsValidDetails rejects.
    EXPECT_FALSE(IsPlainDetails(image)) << "the device keeps the record scrambled";
    UnscrambleDetails(image);
    const TDevDetailRec rec = decodeDevDetails(image);
    EXPECT_TRUE(IsValidDetails(rec));
    EXPECT_EQ(rec.BootloaderID, 0x7002);
    // A bootloader reports the application id it serves, SimDefaultApplicationID, not its own
    // product id.
    EXPECT_EQ(rec.ProductID, model->IsBootloader ? SimDefaultApplicationID : pid);
    EXPECT_EQ(DetailText(rec.DevSerialNumber), rig.device->serial());

    if (!model->IsBootloader) {
        EXPECT_EQ(rig.device->actionTableSize(), model->MaxActionCount * ActionRecSize);
        // For the default device, with 10 buttons, this gives 2 * 10 + 2 = 22, the actionCount the
        // state dump shows at 1056.
        EXPECT_EQ(rig.device->actionCount(), 2 * model->ButtonCount + 2) << "press and release per button, voice, mic";
    }
}

// Each catalogue entry becomes one parameter, in catalogue order, so every known id gets its own
// test instance.
std::vector<std::uint16_t> cataloguePids()
{
    std::vector<std::uint16_t> pids;
    for (const TKnownProductID &k : KnownProductIDs())
        pids.push_back(k.ProductID);
    return pids;
}

// The instance name is the id in hex with field width 4. For example, 0x7203 gives "pid7203".
INSTANTIATE_TEST_SUITE_P(EveryKnownProductID, SimCatalogue, ::testing::ValuesIn(cataloguePids()),
                         [](const auto &info) { return QStringLiteral("pid%1").arg(info.param, 4, 16).toStdString(); });

// Two devices created from the same product id get different product strings. A product string
// given in the config is used exactly, so two devices built from it match.
TEST(SimDevice, DevicesGetDistinctProductStringsUnlessConfigured)
{
    const auto a = SimDevice::create(0x7203);
    const auto b = SimDevice::create(0x7203);
    EXPECT_NE(a->product(), b->product());
    SimDeviceConfig same;
    same.product = QStringLiteral("Kesto desk microphone");
    EXPECT_EQ(SimDevice::create(same)->product(), SimDevice::create(same)->product());
}

// --- block transfers ---

struct BlockReadCase {
    // Feature report length that the simulated device declares.
    int featureLength;
    // Expected piece size, which is the report length minus 9 (the id byte and the 8-byte command
    // header).
    int piece;
    // Expected number of read requests needed to cover the 6384-byte table.
    int exchanges;
};

class SimBlockRead : public ::testing::TestWithParam<BlockReadCase> {};

// readBlock keeps asking for min(remaining, piece) until the device reports 0 bytes remaining.
TEST_P(SimBlockRead, WholeActionTableArrivesInPiecesOfTheReportPayload)
{
    SimDeviceConfig config;
    config.featureReportLength = GetParam().featureLength;
    Rig rig(config);
    // Clears what the device recorded before the read, so the commands checked below belong to
    // this read.
    rig.device->clearLog();
    int exchanges = 0;
    const std::vector<std::uint8_t> table = readBlock(*rig.feature, cmdReadActions, 6384, &exchanges);
    EXPECT_EQ(table, rig.device->actionTable());
    EXPECT_EQ(exchanges, GetParam().exchanges);

    const std::vector<TParamRec> sent = rig.device->receivedCommands();
    ASSERT_GE(sent.size(), 2u);
    // The second request asks at the offset where the first piece ended, which is one full piece
    // into the table.
    EXPECT_EQ(sent[1].Param2, static_cast<std::uint32_t>(GetParam().piece)) << "offset of the second piece";
}

// With 265 bytes, pieces are 256: 24 full pieces give 6144, and a 25th carries the last 240. With
// 65 bytes, pieces are 56, and 6384 / 56 is exactly 114.
INSTANTIATE_TEST_SUITE_P(ReportLengths, SimBlockRead,
                         ::testing::Values(BlockReadCase{265, 256, 25}, BlockReadCase{65, 56, 114}),
                         [](const auto &info) { return "length" + std::to_string(info.param.featureLength); });

// Each answer puts the bytes delivered in Param1 and what is left after them in Param2. Remaining
// is 6384 - offset - delivered, for example 6384 - 0 - 256 = 6128.
TEST(SimDevice, BlockReadAnswerCountsDeliveredAndRemainingBytes)
{
    Rig rig;
    struct Case {
        std::uint16_t want;
        std::uint32_t offset;
        std::uint8_t status;
        std::uint16_t delivered;
        std::uint32_t remaining;
    };
    // Offset 6300 leaves 84 bytes. A request of 300 is capped at the 256 bytes one report carries.
    // Offset 6384 is the end exactly and is accepted with nothing to send. Offset 6385 lies past
    // the end and is refused.
    const Case cases[] = {
        {256, 0, rcDone, 256, 6384 - 256},
        {100, 6300, rcDone, 84, 0},     // the end cuts the piece
        {300, 0, rcDone, 256, 6384 - 256}, // no more than one report holds
        {0, 6384, rcDone, 0, 0},
        {256, 6385, rcParamError, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "want " << c.want << " at " << c.offset);
        const TParamRec answer = command(*rig.feature, cmdReadActions, c.want, c.offset);
        EXPECT_EQ(answer.RetCode, c.status);
        if (c.status == rcDone) {
            EXPECT_EQ(answer.Param1, c.delivered);
            EXPECT_EQ(answer.Param2, c.remaining);
        }
    }
}

// The upload is 300 bytes: button-press LED records in the first 24 bytes, then zeros.
TEST(SimDevice, WrittenActionsTakeEffectOnlyWhenStored)
{
    Rig rig;
    const std::vector<std::uint8_t> factory = rig.device->factoryTable();
    std::vector<std::uint8_t> mine(300, 0);
    const TmcDeviceActionRec led = ledRecord(1, lcRed, 0);
    // The loop adds a record only while a whole one still fits inside 24 bytes. With ActionRecSize
    // 12 that makes two records, matching actionCount() at 591.
    for (std::size_t ofs = 0; ofs + ActionRecSize <= 24; ofs += ActionRecSize) {
        std::copy(led.begin(), led.end(), mine.begin() + static_cast<std::ptrdiff_t>(ofs));
        mine[ofs + ActionRecOffset::ObjectID] = ot_Button;
        mine[ofs + ActionRecOffset::EventID] = et_Press;
    }

    ASSERT_EQ(writeBlock(*rig.feature, cmdWriteActions, mine), rcDone);
    // Writes go to a buffer. The live table stays the factory table until the store command.
    EXPECT_EQ(rig.device->actionTable(), factory) << "written but not stored";

    ASSERT_EQ(command(*rig.feature, cmdStoreActions).RetCode, rcDone);
    std::vector<std::uint8_t> expected(6384, 0);
    std::copy(mine.begin(), mine.end(), expected.begin());
    // Every byte past the 300 uploaded ones becomes zero, because the store replaces the whole
    // 6384-byte table.
    EXPECT_EQ(rig.device->actionTable(), expected) << "an upload replaces the whole table";
    EXPECT_EQ(readBlock(*rig.feature, cmdReadActions, 6384), expected);
    EXPECT_EQ(rig.device->actionCount(), 2);

    // Restoring brings back the same bytes factoryTable() held at the start.
    ASSERT_EQ(command(*rig.feature, cmdRestoreFactoryActions).RetCode, rcDone);
    EXPECT_EQ(rig.device->actionTable(), factory);
}

// Each case is refused, and none of them changes the table, as the last check shows.
TEST(SimDevice, BlockWritesOutsideTheirRecordAreParamErrors)
{
    Rig rig;
    struct Case {
        std::uint8_t code;
        std::uint16_t count;
        std::uint32_t offset;
    };
    // 6284 + 256 runs past 6384. A count of 257 is more than one report's 256 data bytes. For the
    // 256-byte details record, 250 + 10 = 260 overruns it, and offset 257 starts beyond its end.
    const Case cases[] = {
        {cmdWriteActions, 256, 6384 - 100},
        {cmdWriteActions, 257, 0},
        {cmdWriteDevDetails, 10, 250},
        {cmdWriteDevDetails, 1, 257},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.code) << " count " << c.count << " at " << c.offset);
        TParamRec rec = TParamRec::cleared(c.code);
        rec.Param1 = c.count;
        rec.Param2 = c.offset;
        EXPECT_EQ(exchange(*rig.feature, rec).RetCode, rcParamError);
    }
    EXPECT_EQ(rig.device->actionTable(), rig.device->factoryTable());
}

// The host writes the details scrambled. Reading back gives the same scrambled bytes, while
// details() shows the decoded record, so the device unscrambles it on its side.
TEST(SimDevice, DetailsWrittenScrambledReadBackTheSame)
{
    Rig rig;
    TDevDetailRec rec = rig.device->details();
    rec.HardwareVersion = 105;
    // A five-character serial checks that the text field round-trips.
    rec.DevSerialNumber = {'A', 'B', ' ', '1', '2'};
    TDevDetailImage image = encodeDevDetails(rec);
    ScrambleDetails(image);

    ASSERT_EQ(writeBlock(*rig.feature, cmdWriteDevDetails, image), rcDone);
    const std::vector<std::uint8_t> back = readBlock(*rig.feature, cmdReadDevDetails, 256);
    ASSERT_EQ(back.size(), 256u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin()));
    EXPECT_EQ(rig.device->details(), rec);
}

// --- immediate actions ---

TEST(SimDevice, ExecutedLedAndVolumeActionsChangeTheState)
{
    struct Case {
        const char *name;
        TmcDeviceActionRec action;
        SimLed led1;
        SimAudio mic;
        SimAudio speaker;
    };
    // Start state of both audio channels on a fresh device: not muted, level 100. The expected
    // values are worked from this state.
    const SimAudio normal{false, 100};
    // Toggling an unmuted mic mutes it. A step up of 200 from 100 would reach 300, so it clamps to
    // 255. A step down of 30 gives 70. An LED index of 7 leaves LED 1 in its default state.
    const Case cases[] = {
        {"led 1 blue blinking", ledRecord(1, lcBlue, 3), {lcBlue, 3}, normal, normal},
        {"led out of range", ledRecord(7, lcRed, 0), {}, normal, normal},
        {"mic mute", volumeRecord(vtMute, vtNone, 0, 0, 0, 0), {}, {true, 100}, normal},
        {"mic toggle", volumeRecord(vtToggle, vtNone, 0, 0, 0, 0), {}, {true, 100}, normal},
        {"speaker mute, mic level", volumeRecord(vtSetLevel, vtMute, 0, 0, 40, 0), {}, {false, 40}, {true, 100}},
        {"speaker level", volumeRecord(vtNone, vtSetLevel, 0, 0, 0, 7), {}, normal, {false, 7}},
        {"mic step down", volumeRecord(vtNone, vtNone, 0, 30, 0, 0), {}, {false, 70}, normal},
        {"mic step up stops at 255", volumeRecord(vtNone, vtNone, 200, 0, 0, 0), {}, {false, 255}, normal},
    };
    // A new Rig for each case lets every case start from the normal state, instead of the previous
    // case's result.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Sent without waiting for an answer, as the host does.
        ASSERT_TRUE(sendRecord(*rig.feature, executeRecord(c.action)));
        // The state is read right after set-feature with no get-feature in between, so the action
        // must take effect while the request is handled.
        EXPECT_EQ(rig.device->led(1), c.led1);
        EXPECT_EQ(rig.device->mic(), c.mic);
        EXPECT_EQ(rig.device->speaker(), c.speaker);
    }
}

// A command action carries a ready joystick report in its payload, and running it sends that
// report on the input interface.
TEST(SimDevice, ExecutedCommandActionSendsItsInputReport)
{
    InputCollector collector;
    Rig rig;
    rig.input->setInputHandler(collector.handler());
    TmcDeviceActionRec action{};
    action[ActionRecOffset::ActionType] = at_Command;
    const TJoystickReportImage report = encodeJoystickReport(TJoystickReports::voiceCommand(42));
    std::copy(report.begin(), report.end(), action.begin() + ActionRecOffset::Payload);

    ASSERT_TRUE(sendRecord(*rig.feature, executeRecord(action)));
    const auto got = collector.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::equal(report.begin(), report.end(), got[0].data.begin(), got[0].data.end()));
}

// --- statuses ---

TEST(SimDevice, CommandsOutsideTheirModeOrUnknownAreParamErrors)
{
    struct Case {
        std::uint16_t pid;
        std::uint8_t code;
        std::uint8_t status;
    };
    // The application 0x7203 refuses unknown codes and bootloader download commands. The
    // bootloader 0x7002 refuses action commands but answers capabilities and details. The legacy
    // 0x7101 answers only the version here.
    const Case cases[] = {
        {0x7203, 0x02, rcParamError},
        {0x7203, 0xFF, rcParamError},
        {0x7203, cmdBeginDownload, rcParamError},
        {0x7203, cmdWriteFlashBlock, rcParamError},
        {0x7002, cmdReadActions, rcParamError},
        {0x7002, cmdStoreActions, rcParamError},
        {0x7002, cmdExecuteAction, rcParamError},
        {0x7002, cmdEnterBootloader, rcParamError},
        {0x7002, cmdGetCapabilities, rcDone},
        {0x7002, cmdReadDevDetails, rcDone},
        {0x7101, cmdGetVersion, rcDone},
        {0x7101, cmdGetCapabilities, rcParamError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "pid " << c.pid << " command " << int(c.code));
        Rig rig(configFor(c.pid));
        // Param1 256 and offset 0 are valid arguments for the block reads, so any refusal comes
        // from the mode or from an unknown code.
        EXPECT_EQ(command(*rig.feature, c.code, 256, 0).RetCode, c.status);
    }
}

// An injected status replaces the real answer, and the command's work is skipped.
TEST(SimDevice, InjectedStatusesAnswerTheNextMatchingCommandsWithoutRunningThem)
{
    Rig rig;
    // With no command filter, the next two commands of any kind fail. The third command runs
    // normally.
    rig.device->failNextCommands(2, rcFault);
    EXPECT_EQ(command(*rig.feature, cmdGetVersion).RetCode, rcFault);
    EXPECT_EQ(command(*rig.feature, cmdRestoreFactoryActions).RetCode, rcFault);
    EXPECT_EQ(command(*rig.feature, cmdGetVersion).RetCode, rcDone);

    // With a filter, only cmdStoreActions counts toward the one failure, so the version and write
    // commands before it pass.
    rig.device->failNextCommands(1, 7, cmdStoreActions);
    EXPECT_EQ(command(*rig.feature, cmdGetVersion).RetCode, rcDone) << "another command passes";
    ASSERT_EQ(writeBlock(*rig.feature, cmdWriteActions, std::vector<std::uint8_t>(12, 0)), rcDone);
    EXPECT_EQ(command(*rig.feature, cmdStoreActions).RetCode, 7);
    EXPECT_EQ(rig.device->actionTable(), rig.device->factoryTable()) << "the failed store stored nothing";

    // A count of -1 keeps failing matching commands, as three in a row show here.
    rig.device->failNextCommands(-1, rcParamError, cmdGetCapabilities);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(command(*rig.feature, cmdGetCapabilities).RetCode, rcParamError);
}

// Sends once, then reads by hand instead of through exchange(), so each busy poll can be counted.
TEST(SimDevice, BusyByPollsAnswersBusyThatManyTimesThenTheAnswer)
{
    Rig rig;
    // polls(3) makes the first three get-feature reads answer rcBusy. The fourth read returns the
    // real answer.
    rig.device->busyNextCommands(1, SimBusy::polls(3));
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdGetVersion)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(receiveRecord(*rig.feature).RetCode, rcBusy) << "poll " << i;
    const TParamRec answer = receiveRecord(*rig.feature);
    EXPECT_EQ(answer.RetCode, rcDone);
    EXPECT_EQ(answer.Data[0], rig.device->version().major);
    EXPECT_EQ(command(*rig.feature, cmdGetVersion).RetCode, rcDone) << "only the next command was busy";
}

// The busy time starts from the injected clock at the time of the send: 1000 + 5000 = 6000. So
// 5999 is still busy and 6000 answers.
TEST(SimDevice, BusyByTimeFollowsTheDeviceClock)
{
    Rig rig;
    std::atomic<std::uint32_t> clock{1000};
    rig.device->setClock([&clock] { return clock.load(); });
    rig.device->busyNextCommands(1, SimBusy::millis(5000));
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdGetVersion)));
    EXPECT_EQ(receiveRecord(*rig.feature).RetCode, rcBusy);
    clock = 5999;
    EXPECT_EQ(receiveRecord(*rig.feature).RetCode, rcBusy);
    clock = 6000;
    EXPECT_EQ(receiveRecord(*rig.feature).RetCode, rcDone);
}

// exchange() stops after its 500 polls and returns the last answer, which is still rcBusy.
TEST(SimDevice, BusyForeverNeverAnswers)
{
    Rig rig;
    rig.device->busyNextCommands(1, SimBusy::forever(), cmdGetCapabilities);
    EXPECT_EQ(exchange(*rig.feature, TParamRec::cleared(cmdGetCapabilities), 500).RetCode, rcBusy);
}

// --- request failures ---

TEST(SimDevice, FeatureRequestsFailWithTheInjectedErrno)
{
    // The first two set-feature calls fail with EPIPE. lastErrorText() gives the system text for
    // that errno.
    Rig rig;
    rig.device->failSetFeature(2, EPIPE);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(sendRecord(*rig.feature, TParamRec::cleared(cmdGetVersion)));
        EXPECT_EQ(rig.feature->lastErrorCode(), EPIPE);
        EXPECT_EQ(rig.feature->lastErrorText(), QString::fromLocal8Bit(std::strerror(EPIPE)));
    }
    EXPECT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdGetVersion)));
    // setFeatureCount() counts all three attempts, but the firmware handled only the one that
    // succeeded.
    EXPECT_EQ(rig.device->commandCount(cmdGetVersion), 1) << "failed requests never reached the firmware";
    EXPECT_EQ(rig.device->setFeatureCount(), 3);

    // A count of -1 keeps failing every later get-feature read with errno 31. The handle stays
    // usable and is not reported as gone.
    rig.device->failGetFeature(-1, 31);
    for (int i = 0; i < 5; ++i) {
        bool ok = true;
        receiveRecord(*rig.feature, &ok);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(rig.feature->lastErrorCode(), 31);
    EXPECT_FALSE(rig.feature->isGone());
}

// A report id other than 0 gets EINVAL. A feature request on the input interface gets EPIPE.
// Neither request reaches the firmware.
TEST(SimDevice, MalformedRequestsAreRefused)
{
    Rig rig;
    std::vector<std::uint8_t> report(265, 0);
    report[0] = 1; // the devices use report id 0 only
    report[1] = cmdGetVersion;
    EXPECT_FALSE(rig.feature->setFeature(report));
    EXPECT_EQ(rig.feature->lastErrorCode(), EINVAL);
    EXPECT_FALSE(rig.input->setFeature(std::vector<std::uint8_t>(265, 0))) << "the input interface has no feature report";
    EXPECT_EQ(rig.input->lastErrorCode(), EPIPE);
    EXPECT_EQ(rig.device->commandCount(cmdGetVersion), 0);
}

// The report carries the id byte plus 64 bytes of the image: the 8-byte header and 56 data bytes.
// So Data[55] arrives as written, and Data[56] onward reads 0.
TEST(SimDevice, ShortReportsCarryOnlyTheirPartOfTheRecord)
{
    Rig rig;
    // A 65-byte report carries the header and 56 data bytes; the rest reads 0 on the device.
    TParamRec rec = TParamRec::cleared(cmdWriteActions);
    rec.Param1 = 12;
    rec.Data.fill(0x11);
    const TParamRecImage image = encodeParamRec(rec);
    std::vector<std::uint8_t> report(65, 0);
    std::copy_n(image.begin(), 64, report.begin() + 1);
    ASSERT_TRUE(rig.feature->setFeature(report));
    const TParamRec seen = rig.device->receivedCommands().back();
    EXPECT_EQ(seen.Data[55], 0x11);
    EXPECT_EQ(seen.Data[56], 0);

    // A 10-byte get-feature buffer still holds the id, command, status and Param1 at bytes 3 and
    // 4. That is enough for the answer to be read.
    std::vector<std::uint8_t> answer(10, 0xEE);
    ASSERT_TRUE(rig.feature->getFeature(answer));
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(answer[1], cmdWriteActions);
    EXPECT_EQ(answer[2], rcDone);
    EXPECT_EQ(getU16(answer, 3), 12);
}

// --- buttons ---

TEST(SimDevice, FactoryTableRecordsOfEachButtonSendItsJoystickReports)
{
    struct Case {
        const char *name;
        std::function<void(SimDevice &)> act;
        std::vector<TJoystickReports> expected;
    };
    // Each button n has its own bit, 1 << n. Button 2 is 0x0004 and button 9 is 0x0200. In the
    // factory table, double-click on button 0 sends voice command 1 and hold sends mic off.
    const Case cases[] = {
        {"press button 2", [](SimDevice &d) { d.press(2); }, {TJoystickReports::button(et_Press, 0x0004)}},
        {"release button 0", [](SimDevice &d) { d.release(0); }, {TJoystickReports::button(et_Release, 0x0001)}},
        {"click button 9",
         [](SimDevice &d) { d.click(9); },
         {TJoystickReports::button(et_Press, 0x0200), TJoystickReports::button(et_Release, 0x0200)}},
        {"double click button 0", [](SimDevice &d) { d.trigger(ot_Button, 0, et_DblClick); }, {TJoystickReports::voiceCommand(1)}},
        {"hold button 0", [](SimDevice &d) { d.trigger(ot_Button, 0, et_Hold); }, {TJoystickReports::micControl(sreMicOff)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector and Rig for each case, with the collector declared first so it outlives
        // the reader thread.
        InputCollector collector;
        Rig rig;
        rig.input->setInputHandler(collector.handler());
        c.act(*rig.device);
        const auto got = collector.waitFor(c.expected.size());
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Reports arrive with id 0 and the 8 data bytes of the 9-byte input report.
            EXPECT_EQ(got[i].id, 0);
            ASSERT_EQ(got[i].data.size(), 8u);
            EXPECT_EQ(decodeJoystickReport(std::span<const std::uint8_t, 8>(got[i].data.data(), 8)), c.expected[i]);
            EXPECT_NE(got[i].thread, std::this_thread::get_id()) << "delivered on the reader thread";
        }
        // The handler is cleared first. The count then shows that no report arrived beyond the
        // expected ones.
        rig.input->setInputHandler({});
        EXPECT_EQ(collector.reports().size(), c.expected.size()) << "nothing more";
    }
}

// Both records of button 1's press run in list order, each adding one log line. The release record
// then sets LED 2 green, with the blink rate left at 0.
TEST(SimDevice, ButtonsRunStoredTextKeyboardAndLedActionsIntoStateAndLog)
{
    Rig rig;
    TmcDeviceActions list;
    TmcDeviceAction *text = list.Add(ot_Button);
    text->SetObjectIndex(1);
    text->SetEventType(et_Press);
    text->SetActionType(at_String);
    text->SetDataStr(QStringLiteral("Hello, world"));
    TmcDeviceAction *key = list.Add(ot_Button);
    key->SetObjectIndex(1);
    key->SetEventType(et_Press);
    key->SetActionType(at_Keyboard);
    key->SetKBLength(1);
    key->SetKBKeys(0, 0x04);
    TmcDeviceAction *led = list.Add(ot_Button);
    led->SetObjectIndex(1);
    led->SetEventType(et_Release);
    led->SetActionType(at_Led);
    led->SetLedIndex(2);
    led->SetLedColor(lcGreen);
    storeActions(rig, list);
    rig.device->clearLog();

    rig.device->press(1);
    EXPECT_EQ(rig.device->log(), QStringList({QStringLiteral("string \"Hello, world\""), QStringLiteral("keyboard op 0 modifier 0 keys 04")}));
    rig.device->release(1);
    EXPECT_EQ(rig.device->led(2), (SimLed{lcGreen, 0}));
}

TEST(SimDevice, ButtonEventsAnswerWhatEachActionRunDid)
{
    Rig rig;
    TmcDeviceActions list;
    // Adds a button record with the given button, event and action type, and returns it so the
    // caller can set the type's own fields.
    const auto add = [&](int button, int event, int type) {
        TmcDeviceAction *a = list.Add(ot_Button);
        a->SetObjectIndex(button);
        a->SetEventType(event);
        a->SetActionType(type);
        return a;
    };
    // Button 1 press: a text longer than one record, then Ctrl+Shift+F5.
    add(1, et_Press, at_String)->SetDataStr(QStringLiteral("Hello, world"));
    TmcDeviceAction *keys = add(1, et_Press, at_Keyboard);
    // Left Ctrl, Left Shift and F5, which the run reports by name as LCtrl, LShift and F5.
    const int usages[] = {0xE0, 0xE1, 0x3E};
    keys->SetKBLength(3);
    for (int i = 0; i < 3; ++i)
        keys->SetKBKeys(i, usages[i]);
    keys->SetKBOperation(koClick);
    // Button 1 release: an LED the device has and one it lacks.
    TmcDeviceAction *led = add(1, et_Release, at_Led);
    led->SetLedIndex(2);
    led->SetLedColor(lcGreen);
    led->SetLedBlinkRate(3);
    // LED index 200 is beyond the device's LEDs. Its run shows color and blink 0 and "ignored":
    // true.
    add(1, et_Release, at_Led)->SetLedIndex(200);
    // Button 2: volume on press, mouse on release.
    TmcDeviceAction *volume = add(2, et_Press, at_Volume);
    volume->SetVolMicAction(vtMute);
    volume->SetVolSpeakerAction(vtSetLevel);
    volume->SetVolSpeakerLevel(40);
    TmcDeviceAction *mouse = add(2, et_Release, at_Mouse);
    mouse->SetMouseButton(mb_Right);
    mouse->SetMouseX(5);
    mouse->SetMouseY(250);
    // Button 4: its click runs press, release and click in that order.
    add(4, et_Click, at_Led)->SetLedIndex(1);
    // This press record comes after the click record in the list, yet the answer shows it first.
    // The order of events in a click decides the order, not the list.
    add(4, et_Press, at_Led)->SetLedIndex(0);
    // Button 3, written byte for byte: a key press with a modifier byte and a usage the key
    // table lacks, and a type the device does not know.
    const std::uint8_t raw[][ActionRecSize] = {
        {ot_Button, 3, et_DblClick, at_Keyboard, 0x05, 2, 0x04, 0x03, 0, 0, 0, koPress},
        {ot_Button, 3, et_Hold, at_Joystick, 1, 2, 3, 4, 5, 6, 7, 8},
    };
    // The raw records go ahead of the list's records in the stored table.
    storeActions(rig, list, QByteArray(reinterpret_cast<const char *>(raw), sizeof raw));

    // Each case has a name, the event to cause, and the JSON array it should return.
    const struct {
        const char *name;
        std::function<QJsonArray(SimDevice &)> act;
        const char *expected;
    } cases[] = {
        {"text and keys", [](SimDevice &d) { return d.press(1); },
         R"([{"event":"press","action":"string","text":"Hello, world"},
             {"event":"press","action":"keyboard","operation":"click","keys":["LCtrl","LShift","F5"],"usages":[224,225,62],"modifier":0}])"},
        {"LEDs", [](SimDevice &d) { return d.release(1); },
         R"([{"event":"release","action":"led","led":2,"color":2,"blink":3},
             {"event":"release","action":"led","led":200,"color":0,"blink":0,"ignored":true}])"},
        {"volume", [](SimDevice &d) { return d.press(2); },
         R"([{"event":"press","action":"volume","mic":{"muted":true,"level":100},"speaker":{"muted":false,"level":40}}])"},
        {"mouse", [](SimDevice &d) { return d.release(2); },
         R"([{"event":"release","action":"mouse","button":3,"x":5,"y":250,"z":0}])"},
        {"click", [](SimDevice &d) { return d.click(4); },
         R"([{"event":"press","action":"led","led":0,"color":0,"blink":0},
             {"event":"click","action":"led","led":1,"color":0,"blink":0}])"},
        {"raw keyboard record", [](SimDevice &d) { return d.trigger(ot_Button, 3, et_DblClick); },
         R"([{"event":"dblclick","action":"keyboard","operation":"press","keys":["A",null],"usages":[4,3],"modifier":5}])"},
        {"unknown type", [](SimDevice &d) { return d.trigger(ot_Button, 3, et_Hold); },
         R"([{"event":"hold","action":"other","type":3,"payload":"0102030405060708"}])"},
        {"no action", [](SimDevice &d) { return d.press(5); }, "[]"},
        {"another object", [](SimDevice &d) { return d.trigger(ot_Mic, 1, et_Press); }, "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonParseError error{};
        // Parses the expected text. A parse error stops the case instead of comparing against an
        // empty array.
        const QJsonArray expected = QJsonDocument::fromJson(QByteArray(c.expected), &error).array();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.expected;
        // The Rig is shared by all cases. Clearing the log lets its size count only this case's
        // actions, while the device state carries over.
        rig.device->clearLog();
        const QJsonArray ran = c.act(*rig.device);
        EXPECT_EQ(ran, expected) << QJsonDocument(ran).toJson(QJsonDocument::Compact).toStdString();
        // The log keeps one line per action run.
        EXPECT_EQ(rig.device->log().size(), expected.size()) << rig.device->log().join(QLatin1Char('\n')).toStdString();
    }
    // The mic was muted by the "volume" case and LED 2 by the "LEDs" case. Both remain because the
    // Rig was never rebuilt.
    EXPECT_EQ(rig.device->mic().muted, true);
    EXPECT_EQ(rig.device->led(2), (SimLed{lcGreen, 3}));
}

// A bootloader runs no actions, whatever its table holds.
TEST(SimDevice, ButtonEventsOfABootloaderRunNothing)
{
    // 0x7002 starts in bootloader mode.
    Rig rig(configFor(0x7002));
    ASSERT_EQ(rig.device->mode(), SimMode::Bootloader);
    // Installs a table holding records, so empty results show that the mode blocks actions, not
    // that the table is empty.
    rig.device->setActionTable(SimDevice::factoryTableFor(4, 64));
    rig.device->clearLog();
    EXPECT_EQ(rig.device->press(0), QJsonArray());
    EXPECT_EQ(rig.device->click(0), QJsonArray());
    EXPECT_EQ(rig.device->trigger(ot_Button, 0, et_DblClick), QJsonArray());
    EXPECT_TRUE(rig.device->log().isEmpty()) << rig.device->log().join(QLatin1Char('\n')).toStdString();
}

// Lengths of 7 and 9 differ from the declared 9-byte report, but both arrive unchanged and in
// order.
TEST(SimDevice, RawInputOfAnyLengthReachesTheHandlerAsSent)
{
    InputCollector collector;
    Rig rig;
    rig.input->setInputHandler(collector.handler());
    const std::vector<std::uint8_t> seven(7, 0x01), nine(9, 0x02);
    rig.device->sendRawInput(seven);
    rig.device->sendRawInput(nine);
    const auto got = collector.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, seven);
    EXPECT_EQ(got[1].data, nine);
}

// --- configuration and state ---

TEST(SimDevice, ConfigurationFromJson)
{
    QString error;
    // productId may be a hex string, and version is written as "major.minor.build".
    const auto device = SimDevice::fromJson(
        QJsonDocument::fromJson(R"({"productId": "0x7A11", "serial": "X1", "product": "Kesto test", "version": "3.0.12"})").object(),
        &error);
    ASSERT_NE(device, nullptr) << error.toStdString();
    EXPECT_EQ(device->productId(), 0x7A11);
    EXPECT_EQ(device->serial(), QStringLiteral("X1"));
    EXPECT_EQ(device->product(), QStringLiteral("Kesto test"));
    EXPECT_EQ(device->version(), (SimVersion{3, 0, 12}));

    // Here productId is a plain number, 28674 (0x7002), a bootloader id. applicationProductId sets
    // the ProductID its details report.
    const auto boot = SimDevice::fromJson(QJsonDocument::fromJson(R"({"productId": 28674, "applicationProductId": "0x7601"})").object());
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->mode(), SimMode::Bootloader);
    EXPECT_EQ(boot->details().ProductID, 0x7601);

    // Each entry is rejected with a reason: an id wider than 16 bits, a non-numeric id, a serial
    // given as a number, a non-numeric version part, a feature length of 300, and an unknown key.
    const char *bad[] = {
        R"({"productId": "0x1FFFF"})",
        R"({"productId": "seven"})",
        R"({"serial": 5})",
        R"({"version": "1.x"})",
        R"({"featureReportLength": 300})",
        R"({"colour": "red"})",
    };
    for (const char *json : bad) {
        SCOPED_TRACE(json);
        QString why;
        EXPECT_EQ(SimDevice::fromJson(QJsonDocument::fromJson(json).object(), &why), nullptr);
        EXPECT_FALSE(why.isEmpty());
    }
}

// The dump reflects a default device: product id 0x7203, version 2.1.300, and 22 factory actions.
// It also shows the LED set by the executed action, the armed get-feature fault, and the log line
// that action added.
TEST(SimDevice, StateDumpShowsIdentityStateFaultsAndLog)
{
    SimDeviceConfig config;
    config.serial = QStringLiteral("DUMP1");
    Rig rig(config);
    ASSERT_TRUE(sendRecord(*rig.feature, executeRecord(ledRecord(0, lcCyan, 2))));
    rig.device->failGetFeature(3, EPIPE);
    const QJsonObject s = rig.device->state();
    EXPECT_EQ(s[QStringLiteral("productId")].toString(), QStringLiteral("0x7203"));
    EXPECT_EQ(s[QStringLiteral("serial")].toString(), QStringLiteral("DUMP1"));
    EXPECT_EQ(s[QStringLiteral("mode")].toString(), QStringLiteral("application"));
    EXPECT_EQ(s[QStringLiteral("version")].toString(), QStringLiteral("2.1.300"));
    EXPECT_EQ(s[QStringLiteral("actionCount")].toInt(), 22);
    EXPECT_EQ(s[QStringLiteral("leds")].toArray()[0].toObject()[QStringLiteral("color")].toInt(), lcCyan);
    EXPECT_EQ(s[QStringLiteral("instanceIds")].toArray().size(), 2);
    EXPECT_EQ(s[QStringLiteral("faults")].toObject()[QStringLiteral("getFeature")].toObject()[QStringLiteral("errno")].toInt(), EPIPE);
    EXPECT_EQ(s[QStringLiteral("log")].toArray().last().toString(), QStringLiteral("led 0 color 3 blink 2"));
}

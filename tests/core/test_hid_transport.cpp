/*
 * Tests the HID transport TmcHIDDevice against a ScriptedHidDevice, which records each set-feature
 * report and replays scripted answers, and a FakeClock, which records sleeps and moves the tick
 * count. DeviceSendFeature writes the record as one feature report; when asked to wait, it polls
 * get-feature until the status is no longer busy, replaces the record with that answer and turns a
 * failing status into an EHIDException. ReadBlock and WriteBlock split a transfer into records
 * whose Param1 carries the chunk length and Param2 the offset. Failed requests are retried with
 * sleeps, and every exception carries a Detail with a kind, an errno and the device's identity.
 * WithErrorContext and the routing of input reports to TmcHIDProduct are tested at the end.
 */
#include "FakeClock.h"
#include "ScriptedHidDevice.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcHIDDevice.h"
#include "umcHIDProduct.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>

using namespace kesto;
using namespace kesto::test;

namespace {

class TransportTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Built with a null first argument and the fake clock, so all timing in these tests comes from
    // the clock.
    TmcHIDDevice transport{nullptr, clock};
    // A non-owning pointer into the device the transport owns after Attach; each attach call
    // replaces it.
    ScriptedHidDevice *dev = nullptr;

    // The feature length includes the report id byte; an input length of 0 means the device has no
    // input report.
    void attach(int featureLength = MaxFeatureReportSize, int inputLength = 0)
    {
        auto d = std::make_unique<ScriptedHidDevice>();
        d->deviceInfo.vendorId = 0x2E5A;
        d->deviceInfo.productId = 0x7203;
        d->deviceInfo.path = QStringLiteral("/dev/hidraw3");
        d->featureLength = featureLength;
        d->inputLength = inputLength;
        // The raw pointer is taken before the unique_ptr moves into the transport.
        dev = d.get();
        transport.Attach(std::move(d));
    }

    // Returns the message of the EHIDException thrown by call, or "<no exception>" when none is
    // thrown, so cases can compare plain strings; other exception types are not caught.
    QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const EHIDException &e) {
            return e.Message();
        }
        return QStringLiteral("<no exception>");
    }

    // Builds a device answer; every field not set here keeps the value a default TParamRec has.
    static TParamRec answer(std::uint8_t retCode, std::uint16_t p1 = 0, std::uint32_t p2 = 0)
    {
        TParamRec r;
        r.RetCode = retCode;
        r.Param1 = p1;
        r.Param2 = p2;
        return r;
    }
};

} // namespace

TEST_F(TransportTest, SendWithoutWaitIsOneReportWithTheRecordAfterIdZero)
{
    // 65 bytes: 1 report id byte, 8 header bytes, and 56 data bytes.
    attach(65);
    TParamRec rec = TParamRec::cleared(cmdExecuteAction);
    rec.Param1 = 0x1234;
    rec.Param2 = 0xA1B2C3D4;
    // Data bytes 1 to 256 make the cut visible: report[9] carries Data[0] = 1 and report[64]
    // carries Data[55] = 56.
    for (int i = 0; i < 256; ++i)
        rec.Data[i] = static_cast<std::uint8_t>(i + 1);
    const TParamRec before = rec;
    transport.DeviceSendFeature(rec, false);

    // Without waiting, the caller's record is left as it was.
    EXPECT_EQ(rec, before);
    ASSERT_EQ(dev->setReports.size(), 1u);
    EXPECT_EQ(dev->getRequests, 0);
    const auto &report = dev->setReports[0];
    ASSERT_EQ(report.size(), 65u);
    const std::vector<std::uint8_t> header(report.begin(), report.begin() + 9);
    // Report id 0, the command byte, the cleared RetCode, then Param1 0x1234 as 34 12 and Param2
    // as D4 C3 B2 A1, both little-endian.
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 0x20, 0, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(report[9], 1);
    EXPECT_EQ(report[64], 56); // only the first 56 payload bytes fit
}

TEST_F(TransportTest, WaitingReplacesTheRecordWithTheFinalAnswer)
{
    attach();
    // One queued answer is used per get request: two busy answers and then done make three
    // requests.
    dev->answers = {answer(rcBusy), answer(rcBusy), answer(rcDone, 7, 9)};
    TParamRec rec = TParamRec::cleared(cmdGetVersion);
    transport.DeviceSendFeature(rec, true);
    EXPECT_EQ(dev->getRequests, 3);
    EXPECT_EQ(rec.Command, 0); // the answer replaces everything, the command byte too
    EXPECT_EQ(rec.Param1, 7);
    EXPECT_EQ(rec.Param2, 9u);
    EXPECT_TRUE(clock.sleeps.empty()); // the busy wait polls without pause
}

TEST_F(TransportTest, StatusOfTheFinalAnswerNamesTheError)
{
    struct Case {
        std::uint8_t retCode;
        QString errorMsg;
        QString expected;
    };
    // Status 7 has no name, so the parentheses stay empty; a non-empty errorMsg replaces the
    // default message text in front of them.
    const Case cases[] = {
        {rcParamError, QString(), QStringLiteral("Error while sending feature report. (Param Error)")},
        {rcFault, QString(), QStringLiteral("Error while sending feature report. (Fault Error)")},
        {7, QString(), QStringLiteral("Error while sending feature report. ()")},
        {rcFault, QStringLiteral("Writing failed."), QStringLiteral("Writing failed. (Fault Error)")},
    };
    attach();
    for (const Case &c : cases) {
        dev->answers = {answer(c.retCode)};
        TParamRec rec = TParamRec::cleared(cmdStoreActions);
        EXPECT_EQ(errorOf([&] { transport.DeviceSendFeature(rec, true, c.errorMsg); }), c.expected);
    }
}

TEST_F(TransportTest, BusyForMoreThanFiveSecondsTimesOut)
{
    attach();
    // Each clock reading moves 100 ms on.
    clock.tickStep = 100;
    // The responder answers every request, however many there are, unlike a finite answer queue.
    dev->responder = [](const TParamRec &) { return answer(rcBusy); };
    TParamRec rec = TParamRec::cleared(cmdStoreActions);
    EXPECT_EQ(errorOf([&] { transport.DeviceSendFeature(rec, true); }),
              QStringLiteral("Error while sending feature report. (Timeout Error)"));
    // 100 ms per reading: the request after 5000 ms is the last one.
    EXPECT_EQ(dev->getRequests, 51);
}

TEST_F(TransportTest, AWrappingTickCounterEndsTheBusyWait)
{
    attach();
    // The counter starts 16 ms short of the 32-bit wrap and moves 8 ms per reading, so it wraps
    // within two readings; the wait still has to end with a time-out by the third request.
    clock.now = 0xFFFFFFF0u;
    clock.tickStep = 8;
    dev->responder = [](const TParamRec &) { return answer(rcBusy); };
    TParamRec rec = TParamRec::cleared(cmdStoreActions);
    EXPECT_EQ(errorOf([&] { transport.DeviceSendFeature(rec, true); }),
              QStringLiteral("Error while sending feature report. (Timeout Error)"));
    EXPECT_LE(dev->getRequests, 3);
}

TEST_F(TransportTest, FailedRequestsAreRetriedHalfASecondApart)
{
    struct Case {
        const char *why;
        int failSets, failGets;
        int sleeps;
        QString error;
    };
    // The error code 31 appears in hexadecimal as 1F.
    const QString setErr = QStringLiteral("SET FEATURE ERROR: Broken pipe (1F)");
    const QString getErr = QStringLiteral("GET FEATURE ERROR: Broken pipe (1F)");
    // A set request is attempted at most 101 times and a get request at most 51 times, with a 500
    // ms sleep before each retry; one failure fewer than the limit still succeeds after the same
    // number of sleeps.
    const Case cases[] = {
        {"set fails 101 times", 101, 0, 100, setErr},
        {"set fails 100 times, then works", 100, 0, 100, QString()},
        {"get fails 51 times", 0, 51, 50, getErr},
        {"get fails 50 times, then works", 0, 50, 50, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The clock is shared by all cases, so its sleeps are cleared; attach gives each case a
        // new device.
        clock.sleeps.clear();
        attach();
        dev->failSets = c.failSets;
        dev->failGets = c.failGets;
        dev->errorCode = 31;
        dev->errorText = QStringLiteral("Broken pipe");
        TParamRec rec = TParamRec::cleared(cmdGetVersion);
        const QString error = errorOf([&] { transport.DeviceSendFeature(rec, true); });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no exception>") : c.error);
        EXPECT_EQ(clock.sleeps.size(), static_cast<std::size_t>(c.sleeps));
        EXPECT_EQ(clock.totalSleptMs(), c.sleeps * 500);
    }
}

TEST_F(TransportTest, ADeviceThatLeftIsNotRetried)
{
    attach();
    // A device that is gone gets a single attempt and no sleep; errno 19 appears as 13 in
    // hexadecimal.
    dev->gone = true;
    dev->errorCode = 19;
    dev->errorText = QStringLiteral("No such device");
    TParamRec rec = TParamRec::cleared(cmdGetVersion);
    EXPECT_EQ(errorOf([&] { transport.DeviceSendFeature(rec, true); }), QStringLiteral("SET FEATURE ERROR: No such device (13)"));
    EXPECT_EQ(dev->setReports.size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(TransportTest, NoFeatureReportRaisesAtOnce)
{
    // No feature report but an input report: the call raises before anything is sent.
    attach(0, 9);
    TParamRec rec = TParamRec::cleared(cmdGetVersion);
    EXPECT_EQ(errorOf([&] { transport.DeviceSendFeature(rec, true); }),
              QStringLiteral("SET FEATURE ERROR: Invalid feature report size."));
    EXPECT_TRUE(dev->setReports.empty());
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(TransportTest, BlockReadRequestsOneReportPayloadAtATime)
{
    attach(65); // 56 payload bytes per report
    const int total = 300;
    // Plays a 300-byte source: it returns up to Param1 bytes from offset Param2, reports the bytes
    // delivered in Param1 and the bytes still left in Param2.
    dev->responder = [&](const TParamRec &req) {
        TParamRec a = answer(rcDone);
        const int offset = static_cast<int>(req.Param2);
        const int n = std::min<int>(req.Param1, total - offset);
        for (int i = 0; i < n; ++i)
            a.Data[i] = static_cast<std::uint8_t>(offset + i);
        a.Param1 = static_cast<std::uint16_t>(n);
        a.Param2 = static_cast<std::uint32_t>(total - offset - n);
        return a;
    };
    // Filled with 0xEE so any byte the read does not write shows up in the final check.
    std::vector<std::uint8_t> buf(total, 0xEE);
    EXPECT_EQ(transport.ReadBlock(buf, cmdReadActions, total), total);
    std::vector<std::uint16_t> requested;
    std::vector<std::uint32_t> offsets;
    for (const auto &r : dev->setReports) {
        const TParamRec rec = ScriptedHidDevice::recordOf(r);
        EXPECT_EQ(rec.Command, cmdReadActions);
        requested.push_back(rec.Param1);
        offsets.push_back(rec.Param2);
    }
    // Five full chunks make 280 bytes, so the last request asks for the remaining 20.
    EXPECT_EQ(requested, (std::vector<std::uint16_t>{56, 56, 56, 56, 56, 20}));
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 56, 112, 168, 224, 280}));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(buf[i], static_cast<std::uint8_t>(i)) << i;
}

TEST_F(TransportTest, BlockReadTakesWhatEachAnswerSays)
{
    struct Case {
        const char *why;
        std::vector<TParamRec> answers;
        int bufferSize;
        int expected;
    };
    // Traced: 10 bytes and nothing left ends after one request; 5 then 3 gives 8; with a 100-byte
    // buffer the second 56-byte answer is cut to 44; a count of 0xFFFF is cut to the 256 bytes a
    // record's Data holds.
    const Case cases[] = {
        {"nothing remaining after the first answer", {answer(rcDone, 10, 0)}, 300, 10},
        {"fewer bytes than asked", {answer(rcDone, 5, 3), answer(rcDone, 3, 0)}, 300, 8},
        {"more than the caller's buffer is cut", {answer(rcDone, 56, 56), answer(rcDone, 56, 0)}, 100, 100},
        {"a count beyond one record is cut to the record", {answer(rcDone, 0xFFFF, 0)}, 1000, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        attach(65);
        dev->answers.assign(c.answers.begin(), c.answers.end());
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(c.bufferSize));
        EXPECT_EQ(transport.ReadBlock(buf, cmdReadDevDetails, static_cast<std::uint32_t>(c.bufferSize)), c.expected);
        EXPECT_EQ(dev->setReports.size(), c.answers.size());
    }
}

TEST_F(TransportTest, BlockWriteSendsChunksWithTheirOffsets)
{
    struct Case {
        int size;
        std::vector<std::uint16_t> chunks;
    };
    // Write chunks are 256 bytes at the default report length: 600 splits as 256, 256 and 88, and
    // an empty block still sends one record with length 0.
    for (const Case &c : {Case{0, {0}}, Case{256, {256}}, Case{600, {256, 256, 88}}}) {
        SCOPED_TRACE(c.size);
        attach();
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.size));
        std::iota(data.begin(), data.end(), std::uint8_t{1});
        transport.WriteBlock(data, cmdWriteActions);
        ASSERT_EQ(dev->setReports.size(), c.chunks.size());
        std::uint32_t offset = 0;
        for (std::size_t k = 0; k < c.chunks.size(); ++k) {
            const TParamRec rec = ScriptedHidDevice::recordOf(dev->setReports[k]);
            EXPECT_EQ(rec.Command, cmdWriteActions);
            EXPECT_EQ(rec.Param1, c.chunks[k]);
            EXPECT_EQ(rec.Param2, offset);
            // Each record's first Param1 data bytes must equal the source bytes at its offset.
            EXPECT_TRUE(std::equal(rec.Data.begin(), rec.Data.begin() + c.chunks[k], data.begin() + offset));
            offset += c.chunks[k];
        }
    }
}

TEST_F(TransportTest, ABlockTransferStopsAtTheFirstRefusedChunk)
{
    attach();
    // The second chunk is refused, so the remaining chunks of the 1000-byte write are never sent.
    dev->answers = {answer(rcDone), answer(rcParamError)};
    std::vector<std::uint8_t> data(1000);
    EXPECT_EQ(errorOf([&] { transport.WriteBlock(data, cmdWriteActions); }),
              QStringLiteral("Error while sending feature report. (Param Error)"));
    EXPECT_EQ(dev->setReports.size(), 2u);
}

TEST_F(TransportTest, AReportTooShortForAnyPayloadIsRefusedInsteadOfLooping)
{
    // A 9-byte report is only id and header, with no room for any payload, so both directions
    // raise instead of repeating zero-length chunks.
    attach(9);
    std::vector<std::uint8_t> data(10);
    EXPECT_EQ(errorOf([&] { transport.WriteBlock(data, cmdWriteActions); }),
              QStringLiteral("SET FEATURE ERROR: Invalid feature report size."));
    EXPECT_EQ(errorOf([&] { transport.ReadBlock(data, cmdReadActions, 10); }),
              QStringLiteral("GET FEATURE ERROR: Invalid feature report size."));
    EXPECT_TRUE(dev->setReports.empty());
}

TEST_F(TransportTest, NothingAttachedMeansNoTransfer)
{
    std::vector<std::uint8_t> buf(10);
    // With no device attached, a read returns 0 bytes and a write returns without throwing.
    EXPECT_EQ(transport.ReadBlock(buf, cmdReadActions, 10), 0);
    EXPECT_NO_THROW(transport.WriteBlock(buf, cmdWriteActions));
}

TEST_F(TransportTest, FailuresCarryTheKindAndADetailNamingTheDevice)
{
    struct Case {
        const char *why;
        std::function<void(ScriptedHidDevice &)> script;
        int featureLength;
        QString message; // exactly as before: the detail travels beside it
        ErrorKind kind;
        int errnum;
        QString detail;
    };
    // status(code) gives a script that queues one answer with that status.
    const auto status = [](std::uint8_t code) { return [code](ScriptedHidDevice &d) { d.answers = {answer(code)}; }; };
    const Case cases[] = {
        {"unplugged", [](ScriptedHidDevice &d) { d.gone = true, d.errorCode = ENODEV, d.errorText = QStringLiteral("No such device"); },
         MaxFeatureReportSize, QStringLiteral("SET FEATURE ERROR: No such device (13)"), ErrorKind::Gone, ENODEV,
         QStringLiteral("device 2E5A:7203 on /dev/hidraw3: No such device")},
        {"failing requests",
         [](ScriptedHidDevice &d) { d.failSets = 101, d.errorCode = EPIPE, d.errorText = QStringLiteral("Broken pipe"); },
         MaxFeatureReportSize, QStringLiteral("SET FEATURE ERROR: Broken pipe (20)"), ErrorKind::IO, EPIPE,
         QStringLiteral("device 2E5A:7203 on /dev/hidraw3: Broken pipe (101 attempts)")},
        {"fault status", status(rcFault), MaxFeatureReportSize, QStringLiteral("Error while sending feature report. (Fault Error)"),
         ErrorKind::Protocol, 0, QStringLiteral("device 2E5A:7203 on /dev/hidraw3: command 0x06 answered status 3 (Fault Error)")},
        {"unknown status", status(7), MaxFeatureReportSize, QStringLiteral("Error while sending feature report. ()"), ErrorKind::Protocol,
         0, QStringLiteral("device 2E5A:7203 on /dev/hidraw3: command 0x06 answered status 7")},
        {"busy past the time-out", [](ScriptedHidDevice &d) { d.responder = [](const TParamRec &) { return answer(rcBusy); }; },
         MaxFeatureReportSize, QStringLiteral("Error while sending feature report. (Timeout Error)"), ErrorKind::Busy, 0,
         QStringLiteral("device 2E5A:7203 on /dev/hidraw3: command 0x06 was still busy after 5000 ms")},
        {"no feature report", [](ScriptedHidDevice &) {}, 0, QStringLiteral("SET FEATURE ERROR: Invalid feature report size."),
         ErrorKind::Invalid, 0, QStringLiteral("device 2E5A:7203 on /dev/hidraw3: the interface has no feature report long enough for a command")},
    };
    // The busy case needs the clock to move; at 100 ms per reading the time-out comes after 5000
    // ms.
    clock.tickStep = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        attach(c.featureLength);
        c.script(*dev);
        // Command 0x06 in the expected details is this cmdStoreActions.
        TParamRec rec = TParamRec::cleared(cmdStoreActions);
        try {
            transport.DeviceSendFeature(rec, true);
            ADD_FAILURE() << "no exception";
        } catch (const EHIDException &e) {
            EXPECT_EQ(e.Message(), c.message);
            ASSERT_TRUE(e.HasDetail());
            EXPECT_EQ(e.Detail().kind(), c.kind);
            EXPECT_EQ(e.Detail().errnum(), c.errnum);
            EXPECT_EQ(e.Detail().message(), c.detail);
        }
    }
}

TEST_F(TransportTest, ABlockReadThatNeverEndsIsCutOffWithAnError)
{
    struct Case {
        const char *why;
        TParamRec reply;
        std::size_t requests; // reads the transport makes before it gives up
        QString message;
    };
    // Each reply delivers 256 bytes and announces 256 more, so the first case makes one request
    // beyond what MaxBlockReadSize holds at 256 bytes each; the second is cut off after
    // MaxEmptyBlockAnswers replies.
    const Case cases[] = {
        // Always a full report delivered and as much again announced.
        {"growing without end", answer(rcDone, 256, 256), MaxBlockReadSize / 256 + 1,
         QStringLiteral("Block read ended: the device sent more than 65536 bytes.")},
        // Nothing delivered, more announced: the buffer never grows, only the time spent.
        {"no progress", answer(rcDone, 0, 256), std::size_t(MaxEmptyBlockAnswers),
         QStringLiteral("Block read ended: the device sent no data.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        attach();
        // The reply is captured by value, so every request gets the same answer.
        dev->responder = [reply = c.reply](const TParamRec &) { return reply; };
        std::vector<std::uint8_t> buf(256);
        ErrorKind kind = ErrorKind::None;
        try {
            transport.ReadBlock(buf, cmdReadActions, 256);
        } catch (const EHIDException &e) {
            kind = e.Detail().kind();
            EXPECT_EQ(e.Message(), c.message);
            // Command 0x04 in the detail is the cmdReadActions passed to ReadBlock.
            EXPECT_TRUE(e.Detail().message().startsWith(QStringLiteral("device 2E5A:7203 on /dev/hidraw3: command 0x04"))) << qPrintable(e.Detail().message());
        }
        // kind stays None when nothing is thrown, so this check also fails in that case.
        EXPECT_EQ(kind, ErrorKind::Protocol);
        EXPECT_EQ(dev->setReports.size(), c.requests);
    }
}

TEST_F(TransportTest, ABlockReadWaitsOutAFewEmptyAnswers)
{
    attach();
    // A device still gathering its data may answer empty a few times before it sends.
    int calls = 0;
    // MaxEmptyBlockAnswers - 1 empty answers come before the data, one fewer than the count that
    // ends a read in the test above.
    dev->responder = [&calls](const TParamRec &) {
        ++calls;
        if (calls < MaxEmptyBlockAnswers)
            return answer(rcDone, 0, 4);
        TParamRec last = answer(rcDone, 4, 0);
        last.Data[0] = 0xA5;
        return last;
    };
    std::vector<std::uint8_t> buf(4);
    EXPECT_EQ(transport.ReadBlock(buf, cmdReadActions, 4), 4);
    EXPECT_EQ(buf[0], 0xA5);
}

// WithErrorContext puts "context: " in front of the detail message but keeps the exception's
// message and kind.
TEST(ErrorContext, LayersAddTheirContextInFrontOfTheDetail)
{
    try {
        WithErrorContext(QStringLiteral("reading the action table"), [] {
            throw EHIDException(QStringLiteral("GET FEATURE ERROR: No such device (13)"),
                                Error(ErrorKind::Gone, QStringLiteral("device 2E5A:7203 on /dev/hidraw3: get-feature request: No such device"), ENODEV));
        });
        ADD_FAILURE() << "no exception";
    } catch (const EHIDException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("GET FEATURE ERROR: No such device (13)"));
        EXPECT_EQ(e.Detail().message(),
                  QStringLiteral("reading the action table: device 2E5A:7203 on /dev/hidraw3: get-feature request: No such device"));
        EXPECT_EQ(e.Detail().kind(), ErrorKind::Gone);
    }
    // An exception raised without a detail gets one from its message.
    try {
        // EFileError is thrown without a detail and is caught through the Exception base.
        WithErrorContext(QStringLiteral("loading x.kpo"), [] { throw EFileError(QStringLiteral("Cannot open file \"x.kpo\".")); });
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Detail().message(), QStringLiteral("loading x.kpo: Cannot open file \"x.kpo\"."));
    }
}

TEST(TransportInput, OnlyEightBytePayloadsReachTheProduct)
{
    FakeClock clock;
    TmcHIDProduct product(nullptr, model::TmcAldor, clock);
    std::vector<TJoystickReports> seen;
    product.SetOnInput([&](void *, TmcHIDProduct *p, TmcHIDDevice *, const TJoystickReports &r, int size) {
        EXPECT_EQ(p, &product);
        EXPECT_EQ(size, 8);
        seen.push_back(r);
    });
    auto d = std::make_unique<ScriptedHidDevice>();
    // An input-only interface: no feature report, 9-byte input reports.
    d->featureLength = 0;
    d->inputLength = 9;
    ScriptedHidDevice *dev = d.get();
    product.AddHidDevice(std::move(d));
    // AddHidDevice has to install an input handler on the device for any report to reach the
    // product.
    ASSERT_TRUE(dev->handler);

    const std::uint8_t bytes[9] = {1, 0, 0x2A, 0, 0, 0, 0, 0, 9};
    // Reports of 7 and 9 bytes are dropped; only the 8-byte one reaches the callback, as a voice
    // command whose id is 42, the 0x2A in byte 2.
    dev->handler(0, std::span(bytes, 7));
    dev->handler(0, std::span(bytes, 9));
    dev->handler(0, std::span(bytes, 8));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].CmdType, ct_VoiceCommand);
    EXPECT_EQ(seen[0].CommandID(), 42);
}

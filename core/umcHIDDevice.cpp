/*
 * Drives one HID interface of a product: Attach takes the platform device and records its report
 * lengths, and every command then goes out as a feature report with id 0 followed by the encoded
 * TParamRec. DeviceSendFeature sets the record and, when an answer is wanted, polls with gets
 * until the status leaves busy or the busy timeout passes. ReadBlock and WriteBlock split longer
 * transfers into records that carry a byte count in Param1 and an offset in Param2. Input reports
 * of exactly eight bytes are decoded and handed to the owning product. Failures throw
 * EHIDException with a message in the tools' format and an Error detail.
 */
#include "umcHIDDevice.h"

#include "HidPlatform.h"
#include "KestoError.h"
#include "umcClock.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcHIDProduct.h"
#include "umcLog.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kesto {

TmcHIDDevice::TmcHIDDevice(TmcHIDProduct *AProduct, TmcClock &AClock) : FProduct(AProduct), FClock(AClock) {}

TmcHIDDevice::~TmcHIDDevice()
{
    // The reader must be stopped before anything it could call into goes away.
    if (FJvDevice)
        FJvDevice->setInputHandler({});
    // FProduct may be null; when it is set, the product drops this object here, after input has
    // stopped and while FJvDevice still exists.
    if (FProduct)
        FProduct->RemoveDevice(this);
    FJvDevice.reset();
}

void TmcHIDDevice::Attach(std::unique_ptr<hid::HidDevice> ADevice)
{
    FJvDevice = std::move(ADevice);
    // The lengths are kept as 16 bits; a feature length of 0 later makes every request fail
    // through raiseNoFeatureReport.
    FInputReportSize = static_cast<std::uint16_t>(FJvDevice->inputReportLength());
    FOutputReportSize = static_cast<std::uint16_t>(FJvDevice->outputReportLength());
    FFeatureReportSize = static_cast<std::uint16_t>(FJvDevice->featureReportLength());
}

void TmcHIDDevice::AttachInput()
{
    // Without input reports no handler is installed, so HandleInputData is never called.
    if (FJvDevice && FInputReportSize != 0)
        FJvDevice->setInputHandler([this](std::uint8_t id, std::span<const std::uint8_t> data) { HandleInputData(id, data); });
}

std::uint32_t TmcHIDDevice::InstanceId() const { return FJvDevice ? FJvDevice->info().instanceId : 0; }

QString TmcHIDDevice::Name() const { return FJvDevice ? FJvDevice->info().describe() : QStringLiteral("a detached interface"); }

namespace {
QString commandText(std::uint8_t command) { return QStringLiteral("command 0x%1").arg(command, 2, 16, QLatin1Char('0')); }
} // namespace

// The message reads "SET FEATURE ERROR: text (CODE)" with the code in upper-case hex; only the
// detail mentions the number of attempts, and only when more than one was made.
void TmcHIDDevice::raiseRequestError(const char *who, int attempts) const
{
    const Error cause = FJvDevice->lastError();
    QString message = cause.message();
    if (attempts > 1)
        message += QStringLiteral(" (%1 attempts)").arg(attempts);
    throw EHIDException(QStringLiteral("%1 FEATURE ERROR: %2 (%3)")
                            .arg(QLatin1String(who), FJvDevice->lastErrorText(),
                                 QString::number(static_cast<unsigned>(FJvDevice->lastErrorCode()), 16).toUpper()),
                        Error(cause.kind(), message, cause.errnum()).context(Name()));
}

void TmcHIDDevice::raiseNoFeatureReport(const char *who) const
{
    throw EHIDException(QStringLiteral("%1 FEATURE ERROR: Invalid feature report size.").arg(QLatin1String(who)),
                        Error(ErrorKind::Invalid, QStringLiteral("%1: the interface has no feature report long enough for a command")
                                                      .arg(Name())));
}

void TmcHIDDevice::RaiseGone(const char *Who)
{
    // The message repeats the platform's text for ENODEV with the code in hex, while the detail is
    // of kind Gone.
    const Error gone = Error::fromErrno(ENODEV, QString());
    throw EHIDException(QStringLiteral("%1 FEATURE ERROR: %2 (%3)")
                            .arg(QLatin1String(Who), gone.message(), QString::number(ENODEV, 16).toUpper()),
                        Error(ErrorKind::Gone, QStringLiteral("the device left the bus"), ENODEV));
}

template <typename Request>
void TmcHIDDevice::withRetries(int Attempts, const char *Who, Request &&request)
{
    // With Attempts 3, a request that keeps failing is tried three times with two sleeps between,
    // then raised with 3 attempts; the report-size check runs on each attempt.
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1)
            FClock.Sleep(FeatureRetryDelayMs);
        if (FFeatureReportSize == 0 || !FJvDevice)
            raiseNoFeatureReport(Who);
        if (request())
            return;
        // A device that has left the bus will not answer a retry either.
        if (attempt >= Attempts || FJvDevice->isGone())
            raiseRequestError(Who, attempt);
    }
}

void TmcHIDDevice::SetFeatureReport(std::uint8_t ReportID, const TParamRec &Record)
{
    const TParamRecImage image = encodeParamRec(Record);
    withRetries(SetFeatureAttempts, "SET", [&] {
        // The buffer is the full feature length: byte 0 is the report id and the record follows,
        // cut to length-1 or 264 bytes, whichever is shorter, with the rest left zero; with a
        // 65-byte report, the header and 56 data bytes go out.
        std::vector<std::uint8_t> buf(FFeatureReportSize, 0);
        std::copy_n(image.begin(), std::min<int>(FFeatureReportSize - 1, ParamRecSize), buf.begin() + 1);
        buf[0] = ReportID;
        return FJvDevice->setFeature(buf);
    });
}

void TmcHIDDevice::GetFeatureReport(std::uint8_t ReportID, TParamRec &Record)
{
    withRetries(GetFeatureAttempts, "GET", [&] {
        std::vector<std::uint8_t> buf(FFeatureReportSize, 0);
        buf[0] = ReportID;
        if (!FJvDevice->getFeature(buf))
            return false;
        // Starting from the current Record's image keeps the bytes that a short report cannot
        // carry at their old values instead of zeroing them.
        TParamRecImage image = encodeParamRec(Record);
        std::copy_n(buf.begin() + 1, std::min<int>(FFeatureReportSize - 1, ParamRecSize), image.begin());
        Record = decodeParamRec(image);
        return true;
    });
}

void TmcHIDDevice::DeviceSendFeature(TParamRec &ParamRec, bool AWaitResponse, const QString &AErrorMsg)
{
    const std::uint8_t command = ParamRec.Command;
    qCDebug(lcKestoTransport, "%s: send %s, Param1 %u, Param2 %u%s", qUtf8Printable(Name()), qUtf8Printable(commandText(command)),
            unsigned(ParamRec.Param1), unsigned(ParamRec.Param2), AWaitResponse ? "" : ", no answer wanted");
    SetFeatureReport(0, ParamRec);
    if (!AWaitResponse)
        return;

    const std::uint32_t start = FClock.GetTickCount();
    // Polls without a pause, since each get does its own retries; the wait also ends once the tick
    // count has wrapped below start.
    for (;;) {
        GetFeatureReport(0, ParamRec);
        const std::uint32_t now = FClock.GetTickCount();
        const bool wrapped = now < start;
        if (ParamRec.RetCode != rcBusy || now - start > BusyTimeoutMs || wrapped)
            break;
    }
    qCDebug(lcKestoTransport, "%s: %s answered status %u, Param1 %u, Param2 %u", qUtf8Printable(Name()), qUtf8Printable(commandText(command)),
            unsigned(ParamRec.RetCode), unsigned(ParamRec.Param1), unsigned(ParamRec.Param2));
    if (ParamRec.RetCode == rcDone)
        return;

    // An unknown status leaves status empty, and the detail then gives only the number.
    QString status;
    switch (ParamRec.RetCode) {
    case rcBusy:
        status = QStringLiteral("Timeout Error");
        break;
    case rcParamError:
        status = QStringLiteral("Param Error");
        break;
    case rcFault:
        status = QStringLiteral("Fault Error");
        break;
    default:
        break;
    }
    const QString first = AErrorMsg.isEmpty() ? QStringLiteral("Error while sending feature report.") : AErrorMsg;
    const Error detail = ParamRec.RetCode == rcBusy
        ? Error(ErrorKind::Busy, QStringLiteral("%1: %2 was still busy after %3 ms").arg(Name(), commandText(command)).arg(BusyTimeoutMs))
        : Error(ErrorKind::Protocol, QStringLiteral("%1: %2 answered status %3%4")
                                         .arg(Name(), commandText(command))
                                         .arg(ParamRec.RetCode)
                                         .arg(status.isEmpty() ? QString() : QStringLiteral(" (") + status + QLatin1Char(')')));
    throw EHIDException(QStringLiteral("%1 (%2)").arg(first, status), detail);
}

int TmcHIDDevice::payloadPerReport(const char *who) const
{
    // A report too short for the header and one payload byte could never make progress.
    const int m = static_cast<int>(FFeatureReportSize) - 1 - ParamRecHeaderSize;
    // Example: a 65-byte feature report leaves 65 - 1 - 8 = 56 payload bytes per record; a 9-byte
    // one leaves 0 and raises.
    if (m <= 0)
        raiseNoFeatureReport(who);
    return m;
}

int TmcHIDDevice::ReadBlock(std::span<std::uint8_t> Buffer, std::uint8_t Command, std::uint32_t InitialSize)
{
    if (!FJvDevice)
        return 0;
    const auto m = static_cast<std::uint32_t>(payloadPerReport("GET"));
    std::vector<std::uint8_t> received;
    received.reserve(InitialSize);
    // The first request asks for a full record's payload. After that, the Param2 in the device's
    // answer says how much is still to come, capped at m, while the Param2 sent is the offset
    // reached so far.
    std::uint32_t request = m;
    int emptyAnswers = 0;
    for (;;) {
        TParamRec rec = TParamRec::cleared(Command);
        rec.Param1 = static_cast<std::uint16_t>(request);
        rec.Param2 = static_cast<std::uint32_t>(received.size());
        DeviceSendFeature(rec, true);
        // Never trust a count beyond what one record can carry.
        const std::size_t delivered = std::min<std::size_t>(rec.Param1, rec.Data.size());
        // A device that keeps announcing more would grow the buffer without end.
        if (received.size() + delivered > MaxBlockReadSize)
            throw EHIDException(QStringLiteral("Block read ended: the device sent more than %1 bytes.").arg(MaxBlockReadSize),
                                Error(ErrorKind::Protocol, QStringLiteral("%1: %2 kept announcing more data past %3 bytes")
                                                               .arg(Name(), commandText(Command))
                                                               .arg(MaxBlockReadSize)));
        received.insert(received.end(), rec.Data.begin(), rec.Data.begin() + static_cast<std::ptrdiff_t>(delivered));
        request = std::min(rec.Param2, m);
        if (rec.RetCode != rcDone || request == 0)
            break;
        // Counts answers in a row that delivered nothing yet still announced more; any delivery
        // resets the count.
        emptyAnswers = delivered == 0 ? emptyAnswers + 1 : 0;
        if (emptyAnswers >= MaxEmptyBlockAnswers)
            throw EHIDException(QStringLiteral("Block read ended: the device sent no data."),
                                Error(ErrorKind::Protocol, QStringLiteral("%1: %2 announced more data %3 times in a row without sending any")
                                                               .arg(Name(), commandText(Command))
                                                               .arg(MaxEmptyBlockAnswers)));
    }
    // Returns how many bytes were copied: the least of what arrived, the room in Buffer and
    // InitialSize; anything beyond that is dropped.
    const std::size_t copied = std::min({received.size(), Buffer.size(), static_cast<std::size_t>(InitialSize)});
    std::copy_n(received.begin(), copied, Buffer.begin());
    return static_cast<int>(copied);
}

void TmcHIDDevice::WriteBlock(std::span<const std::uint8_t> Buffer, std::uint8_t Command)
{
    if (!FJvDevice)
        return;
    const auto m = static_cast<std::size_t>(payloadPerReport("SET"));
    std::size_t sent = 0;
    std::size_t remaining = Buffer.size();
    // Runs at least once: a write of nothing still tells the device.
    do {
        // Example: 256 bytes with m = 56 go out as chunks of 56, 56, 56, 56 and 32 at offsets 0,
        // 56, 112, 168 and 224.
        const std::size_t chunk = std::min(remaining, m);
        TParamRec rec = TParamRec::cleared(Command);
        rec.Param1 = static_cast<std::uint16_t>(chunk);
        rec.Param2 = static_cast<std::uint32_t>(sent);
        std::copy_n(Buffer.begin() + static_cast<std::ptrdiff_t>(sent), chunk, rec.Data.begin());
        DeviceSendFeature(rec, true);
        remaining -= chunk;
        sent += chunk;
        if (rec.RetCode != rcDone)
            break;
    } while (remaining > 0);
}

// Copies the details image as the device sends it; no unscrambling happens here.
void TmcHIDDevice::ReadDevDetails(std::span<std::uint8_t, 256> Rec)
{
    if (FJvDevice)
        ReadBlock(Rec, cmdReadDevDetails, 256);
}

void TmcHIDDevice::WriteDevDetails(std::span<const std::uint8_t, 256> Rec)
{
    if (FJvDevice)
        WriteBlock(Rec, cmdWriteDevDetails);
}

void TmcHIDDevice::HandleInputData(std::uint8_t ReportID, std::span<const std::uint8_t> Data)
{
    (void)ReportID;
    // Only reports of exactly eight bytes get through; the report id is not looked at.
    if (!FJvDevice || !FProduct || Data.size() != JoystickReportSize) {
        qCDebug(lcKestoTransport, "%s: input report of %zu bytes ignored (not %d)", qUtf8Printable(Name()), Data.size(), int(JoystickReportSize));
        return;
    }
    const TJoystickReports report = decodeJoystickReport(Data.first<JoystickReportSize>());
    // The size passed on is always 8 here.
    FProduct->HandleTransportInput(this, report, static_cast<int>(Data.size()));
}

} // namespace kesto

/*
 * Holds the update check's plain rules: whether a deferred offer is due again, what a deferral
 * stores, where the download progress bar stands, the firmware check's status text and the
 * control-file addresses. None of them touches a window, the network or the settings.
 */
#include "umcUpdateRules.h"

#include "umcWebUpdateClient.h"

#include <cmath>

namespace kesto::configurator {

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
constexpr double MillisecondsPerWeek = 604800000.0;

} // namespace

bool UpdateIsDue(TUpdateLaterOption Option, TDateTime RefDate, TDateTime Now, QDate NewVersionDate)
{
    switch (Option) {
    case uloNextWeek: {
        // The difference is taken in days, turned into milliseconds, and counted as a magnitude,
        // so a RefDate after Now counts like one before it. Example: 6.9 days give 596,160,000 ms,
        // 0.986 weeks, truncated to 0, so not due; 7.0 days give one whole week, so due.
        const double Milliseconds = std::fabs(Now - RefDate) * MillisecondsPerDay;
        return std::trunc(Milliseconds / MillisecondsPerWeek) > 0;
    }
    case uloSkipVersion:
        // A skipped version stays skipped only while the announced date equals the stored one; any
        // other date makes the offer due.
        return dayCountToDate(RefDate) != NewVersionDate;
    default:
        return true;
    }
}

TUpdateDeferral DeferralFor(TUpdateLaterOption Chosen, QDate Today, QDate NewVersionDate)
{
    switch (Chosen) {
    case uloNextWeek:
        return {uloNextWeek, dateToDayCount(Today)};
    case uloSkipVersion:
        return {uloSkipVersion, dateToDayCount(NewVersionDate)};
    default:
        return {uloNone, 0};
    }
}

TUpdateProgress FileProgress(qint64 Pos, qint64 Size, int FileIndex, int FileCount)
{
    // A file of no length has nothing left to load.
    const double Fraction = Size > 0 ? double(Pos) / double(Size) : 0.0;
    // Example: Pos 512 of Size 1024 in file 1 of 3 gives Maximum 300 and Position 50 + 100 = 150.
    return {100 * FileCount, int(std::lround(Fraction * 100)) + 100 * FileIndex};
}

QString FirmwareCheckStatusText(TFirmwareCheckOutcome Outcome, int ErrorCode)
{
    switch (Outcome) {
    case TFirmwareCheckOutcome::NotRun:
        return QStringLiteral("Another update check is running; try again in a moment.");
    case TFirmwareCheckOutcome::NoneNewer:
        return QStringLiteral("No newer firmware is available online.");
    case TFirmwareCheckOutcome::Failed: {
        const QString Text = QStringLiteral("Error while checking for firmware updates. Error code: %1").arg(ErrorCode);
        // The newer codes say what they mean; the others stay as they always read.
        return ErrorCode >= wueNoKey && ErrorCode <= wueCancelled ? Text + QLatin1Char(' ') + WebUpdateErrorText(ErrorCode)
                                                                 : Text;
    }
    case TFirmwareCheckOutcome::Cancelled:
        return QStringLiteral("The check for firmware updates was cancelled.");
    // An offer leaves the switch and gets the empty string below.
    case TFirmwareCheckOutcome::Offered:
        break;
    }
    return {};
}

QString ProgramControlURL(const QString &BaseURL)
{
    return QStringLiteral("%1/mkesm.inf").arg(BaseURL);
}

QString FirmwareControlURL(const QString &BaseURL, std::uint16_t VendorID, std::uint16_t ProductID)
{
    return FirmwareControlURL(BaseURL, HexID(VendorID), HexID(ProductID));
}

QString FirmwareControlURL(const QString &BaseURL, const QString &VendorIDStr, const QString &ProductIDStr)
{
    // Example: vendor "1234" and product "00AB" give BaseURL + "/firmware/123400AB_update.inf".
    // The strings are inserted as given, with no separator between them.
    return QStringLiteral("%1/firmware/%2%3_update.inf").arg(BaseURL, VendorIDStr, ProductIDStr);
}

} // namespace kesto::configurator

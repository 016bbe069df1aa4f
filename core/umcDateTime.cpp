#include "umcDateTime.h"

#include <cmath>

namespace kesto {

namespace {
constexpr double kMsPerDay = 86400000.0;
// Beyond this the day count cannot name a date QDate can hold.
constexpr double kMaxAbsDays = 1.0e9;
} // namespace

QDate dayCountEpoch() { return QDate(1899, 12, 30); }

QDate dayCountToDate(TDateTime value)
{
    if (!std::isfinite(value) || std::fabs(value) > kMaxAbsDays)
        return {};
    return dayCountEpoch().addDays(static_cast<qint64>(std::trunc(value)));
}

TDateTime dateToDayCount(QDate date)
{
    if (!date.isValid())
        return 0;
    return static_cast<TDateTime>(dayCountEpoch().daysTo(date));
}

QDateTime dayCountToDateTime(TDateTime value)
{
    const QDate day = dayCountToDate(value);
    if (!day.isValid())
        return {};
    const double fraction = std::fabs(value - std::trunc(value));
    auto ms = static_cast<qint64>(std::llround(fraction * kMsPerDay));
    if (ms >= static_cast<qint64>(kMsPerDay))
        ms = static_cast<qint64>(kMsPerDay) - 1;
    // The device's wall-clock time has no zone: carried as UTC, since a local time in a
    // daylight-saving gap would make QDateTime invalid.
    return QDateTime(day, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

TDateTime dateTimeToDayCount(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const double days = dateToDayCount(value.date());
    const double fraction = value.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction still counts forward within the day.
    return days >= 0 ? days + fraction : days - fraction;
}

} // namespace kesto

// Date-times as the devices and the settings store keep them: a double counting days since
// 30 December 1899, the fraction being the time of day.
#pragma once

#include <QDate>
#include <QDateTime>

namespace kesto {

using TDateTime = double;

QDate dayCountEpoch();

// The calendar day of a day count (the time of day is dropped). Days before the epoch
// keep their fraction as a positive time of day, so -1.25 is 29 December 1899, 06:00.
QDate dayCountToDate(TDateTime value);
TDateTime dateToDayCount(QDate date);

// Local date and time without a time zone, as the device stores it; an invalid QDateTime
// for values that are not finite or fall outside the calendar.
QDateTime dayCountToDateTime(TDateTime value);
TDateTime dateTimeToDayCount(const QDateTime &value);

} // namespace kesto

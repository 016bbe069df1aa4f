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

// Wall-clock date and time without a time zone, as the device stores it, carried in a
// Qt::UTC QDateTime whose fields are the stored ones (do not convert it to local time);
// an invalid QDateTime for values that are not finite or fall outside the calendar.
// dateTimeToDayCount takes the date and time fields of any QDateTime as they are.
QDateTime dayCountToDateTime(TDateTime value);
TDateTime dateTimeToDayCount(const QDateTime &value);

} // namespace kesto

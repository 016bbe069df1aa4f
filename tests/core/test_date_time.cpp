/*
 * Tests conversion between QDate/QDateTime and a floating day count whose day 0 is 30 December
 * 1899. The whole part counts days and the fraction is the time of day. Conversions run both ways
 * and must agree to the millisecond. Non-finite or out-of-range counts give invalid results, and
 * invalid dates give 0. The local wall-clock time is kept even where the local zone skips it.
 */
#include "umcDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace kesto;

namespace {
// Runs the test body under another local time zone and restores the original one.
class ScopedTimeZone {
public:
    // Records whether TZ was set, and its value, before overwriting it, so the destructor can
    // restore exactly the earlier state.
    explicit ScopedTimeZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ; without it the new zone need not take effect.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
} // namespace

TEST(DateTimeDayCount, DayCountToDateAndTime)
{
    struct Case {
        double value;
        QDate date;
        QTime time;
    };
    // 2.75 is day 2 (1 January 1900) plus three quarters of a day, which is 18:00. For negative
    // values the sign applies to the whole part only: -1.25 is day -1 plus 0.25 of a day, 06:00 on
    // 29 December 1899.
    const Case cases[] = {
        {0, QDate(1899, 12, 30), QTime(0, 0)},
        {1, QDate(1899, 12, 31), QTime(0, 0)},
        {2, QDate(1900, 1, 1), QTime(0, 0)},
        {2.75, QDate(1900, 1, 1), QTime(18, 0)},
        {0.5, QDate(1899, 12, 30), QTime(12, 0)},
        // Before the epoch the day counts back, the fraction still forward from midnight.
        {-1, QDate(1899, 12, 29), QTime(0, 0)},
        {-1.25, QDate(1899, 12, 29), QTime(6, 0)},
        {-0.5, QDate(1899, 12, 30), QTime(12, 0)},
        {-2.75, QDate(1899, 12, 28), QTime(18, 0)},
        {36526, QDate(2000, 1, 1), QTime(0, 0)},
        {36526.0625, QDate(2000, 1, 1), QTime(1, 30)},
        {45000 + 1.0 / 86400, QDate(2023, 3, 15), QTime(0, 0, 1)},
        {2958465, QDate(9999, 12, 31), QTime(0, 0)},
        {-693593, QDate(1, 1, 1), QTime(0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(dayCountToDate(c.value), c.date);
        const QDateTime dt = dayCountToDateTime(c.value);
        ASSERT_TRUE(dt.isValid());
        EXPECT_EQ(dt.date(), c.date);
        EXPECT_EQ(dt.time(), c.time);
    }
}

TEST(DateTimeDayCount, DateAndTimeToDayCount)
{
    struct Case {
        QDate date;
        QTime time;
        double value;
    };
    const Case cases[] = {
        {QDate(1899, 12, 30), QTime(0, 0), 0},
        {QDate(1900, 1, 1), QTime(0, 0), 2},
        {QDate(1900, 1, 1), QTime(18, 0), 2.75},
        {QDate(1899, 12, 29), QTime(6, 0), -1.25},
        {QDate(1899, 12, 28), QTime(18, 0), -2.75},
        {QDate(2000, 1, 1), QTime(1, 30), 36526.0625},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        // dateToDayCount drops the time, so it must equal the whole part truncated toward zero: -1
        // for -1.25 and -2 for -2.75.
        EXPECT_EQ(dateToDayCount(c.date), static_cast<double>(static_cast<long long>(c.value)));
        EXPECT_DOUBLE_EQ(dateTimeToDayCount(QDateTime(c.date, c.time)), c.value);
    }
}

TEST(DateTimeDayCount, RoundTripToTheMillisecond)
{
    for (double value : {0.0, 1.5, -1.25, -400.125, 45123.4567891, 36526.999, -36526.001, 2958465.5}) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        const QDateTime dt = dayCountToDateTime(value);
        ASSERT_TRUE(dt.isValid());
        // The allowed error is half a millisecond, the finest step a QDateTime holds, plus a small
        // margin for floating-point rounding.
        EXPECT_NEAR(dateTimeToDayCount(dt), value, 0.5 / 86400000.0 + 1e-9);
        EXPECT_EQ(dayCountToDateTime(dateTimeToDayCount(dt)), dt);
    }
}

TEST(DateTimeDayCount, NonFiniteAndHugeValuesAreInvalid)
{
    // 1e10 days lie far beyond the last valid day, 31 December 9999 (2958465), so such counts are
    // rejected like NaN and infinity.
    for (double value : {NaN, Inf, -Inf, 1e10, -1e10, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        EXPECT_FALSE(dayCountToDate(value).isValid());
        EXPECT_FALSE(dayCountToDateTime(value).isValid());
    }
    EXPECT_EQ(dateToDayCount(QDate()), 0);
    EXPECT_EQ(dateTimeToDayCount(QDateTime()), 0);
}

TEST(DateTimeDayCount, FractionJustBelowMidnightGivesAValidTime)
{
    // Each value lies less than a millisecond below a whole day. Rounding its fraction to
    // milliseconds would therefore reach 24:00, which QTime cannot hold. The result must still be
    // valid and within a millisecond of the value.
    for (double value : {std::nextafter(3.0, 0.0), std::nextafter(-3.0, 0.0), 3 - 0.4 / 86400000.0}) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        const QDateTime dt = dayCountToDateTime(value);
        ASSERT_TRUE(dt.isValid());
        EXPECT_NEAR(dateTimeToDayCount(dt), value, 1.0 / 86400000.0);
    }
}

TEST(DateTimeDayCount, WallClockTimeInADaylightSavingGapSurvives)
{
    // 28 March 2021, 02:30 does not exist in Berlin local time; the device may still hold it.
    const ScopedTimeZone berlin("Europe/Berlin");
    // Day 44283 is 28 March 2021, and 2.5 / 24 of a day is 02:30.
    const double value = 44283 + 2.5 / 24;
    const QDateTime dt = dayCountToDateTime(value);
    ASSERT_TRUE(dt.isValid());
    EXPECT_EQ(dt.date(), QDate(2021, 3, 28));
    EXPECT_EQ(dt.time(), QTime(2, 30));
    EXPECT_NEAR(dateTimeToDayCount(dt), value, 1e-9);
}

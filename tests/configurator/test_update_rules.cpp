/*
 * Checks the update rules as plain functions: when a deferred update becomes due for each deferral
 * option, which reference date each deferral choice stores, how download progress maps onto a bar,
 * and how control-file addresses are built from a base address. TDateTime values are day counts
 * whose fraction is the time of day. DeferralFor's output is fed back into UpdateIsDue to show
 * that the two agree.
 */
#include "umcUpdateRules.h"

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// A fixed day with a time of day, as a start-up check would see it.
const QDate Today(2027, 3, 15);
// The hour becomes the day fraction: hour 9 adds 9 / 24 = 0.375 to the day count.
TDateTime NowAt(int Hour) { return dateToDayCount(Today) + Hour / 24.0; }

} // namespace

TEST(UpdateDueRule, NextWeekNeedsOneWholeWeekBetweenTheChoiceAndNow)
{
    struct Case {
        int DaysAgo;
        int Hour;
        bool Due;
    };
    // The rule counts seven whole days from the reference: 6 days at 23 h is not due, 7 days at 0
    // h is. A reference in the future counts by its distance, so -8 is due and -6 is not.
    const Case Cases[] = {
        {0, 9, false}, {6, 0, false}, {6, 23, false}, {7, 0, true}, {7, 9, true}, {30, 12, true},
        // A date in the future (clock set back) counts by its distance as well.
        {-6, 9, false}, {-8, 9, true},
    };
    for (const Case &C : Cases) {
        const TDateTime Ref = dateToDayCount(Today.addDays(-C.DaysAgo));
        EXPECT_EQ(UpdateIsDue(uloNextWeek, Ref, NowAt(C.Hour), QDate(2027, 1, 1)), C.Due)
            << C.DaysAgo << " days ago, at " << C.Hour << " h";
    }
}

TEST(UpdateDueRule, SkippedVersionStaysQuietWhileTheNewestHasItsDate)
{
    struct Case {
        QDate Skipped;
        QDate Offered;
        bool Due;
    };
    // A skipped version stays quiet only while the offered date equals the skipped one. A later,
    // earlier or invalid offered date makes it due.
    const Case Cases[] = {
        {QDate(2027, 1, 10), QDate(2027, 1, 10), false},
        {QDate(2027, 1, 10), QDate(2027, 2, 1), true},
        {QDate(2027, 1, 10), QDate(2026, 12, 1), true},
        {QDate(2027, 1, 10), QDate(), true},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(UpdateIsDue(uloSkipVersion, dateToDayCount(C.Skipped), NowAt(9), C.Offered), C.Due)
            << C.Skipped.toString(Qt::ISODate).toStdString() << " vs " << C.Offered.toString(Qt::ISODate).toStdString();
}

TEST(UpdateDueRule, WithoutADeferralEveryVersionIsDue)
{
    // With no deferral, every reference is due, including the 0.0 that an invalid date is stored
    // as.
    for (const TDateTime Ref : {0.0, dateToDayCount(Today), dateToDayCount(Today.addDays(-1))}) {
        EXPECT_TRUE(UpdateIsDue(uloNone, Ref, NowAt(9), Today));
        // An ordinal that names no option is treated like none.
        EXPECT_TRUE(UpdateIsDue(TUpdateLaterOption(7), Ref, NowAt(9), Today));
    }
}

TEST(UpdateDeferral, EachChoiceStoresItsReferenceDate)
{
    const QDate Offered(2027, 1, 10);
    struct Case {
        TUpdateLaterOption Chosen;
        TUpdateLaterOption Stored;
        QDate RefDate; // invalid: date 0
    };
    const Case Cases[] = {
        {uloNone, uloNone, QDate()},
        {uloNextWeek, uloNextWeek, Today},
        {uloSkipVersion, uloSkipVersion, Offered},
    };
    for (const Case &C : Cases) {
        const TUpdateDeferral D = DeferralFor(C.Chosen, Today, Offered);
        EXPECT_EQ(D.Option, C.Stored);
        // A choice without a reference date stores 0.0.
        EXPECT_EQ(D.RefDate, C.RefDate.isValid() ? dateToDayCount(C.RefDate) : 0.0) << int(C.Chosen);
    }
}

TEST(UpdateDeferral, AChoiceOfNextWeekIsDueExactlyAWeekLater)
{
    const TUpdateDeferral D = DeferralFor(uloNextWeek, Today, QDate(2027, 1, 10));
    // 6 days plus 0.99 of a day is still short of the week. The start of day 7 is due.
    EXPECT_FALSE(UpdateIsDue(D.Option, D.RefDate, dateToDayCount(Today.addDays(6)) + 0.99, QDate(2027, 1, 10)));
    EXPECT_TRUE(UpdateIsDue(D.Option, D.RefDate, dateToDayCount(Today.addDays(7)), QDate(2027, 1, 10)));
}

TEST(UpdateProgressBar, HundredStepsPerFileAndTheLoadedShareOfTheCurrentOne)
{
    struct Case {
        qint64 Pos, Size;
        int Index, Count;
        int Maximum, Position;
    };
    // Maximum is Count × 100 and Position is Index × 100 plus the loaded share of 100, rounded to
    // the nearest step. For example, 2 of 3 bytes in file 2 gives 200 + 66.7 → 267, and 1 of 3
    // gives 33. Index is zero-based, and an empty file gives 0.
    const Case Cases[] = {
        {50, 100, 1, 2, 200, 150},   // the second of two files at half its size
        {0, 1000, 0, 2, 200, 0},
        {1000, 1000, 0, 2, 200, 100},
        {1000, 1000, 1, 2, 200, 200},
        {1, 3, 0, 1, 100, 33},
        {2, 3, 2, 3, 300, 267},
        {0, 0, 0, 1, 100, 0},        // an empty file
    };
    for (const Case &C : Cases) {
        const TUpdateProgress P = FileProgress(C.Pos, C.Size, C.Index, C.Count);
        EXPECT_EQ(P.Maximum, C.Maximum);
        EXPECT_EQ(P.Position, C.Position) << C.Pos << "/" << C.Size << " of file " << C.Index;
    }
}

TEST(UpdateAddresses, ControlFilesHangBelowTheBaseAddress)
{
    const QString Base = QStringLiteral("https://updates.example.org/MyKestoMic");
    EXPECT_EQ(ProgramControlURL(Base), Base + QStringLiteral("/mkesm.inf"));
    struct Case {
        std::uint16_t Vendor, Product;
        const char *Tail;
    };
    // The vendor and product ids are each written as four uppercase hex digits with leading zeros,
    // whatever case the input used.
    const Case Cases[] = {
        {0x2E5A, 0x7217, "/firmware/2E5A7217_update.inf"},
        {0x2e5a, 0x0a0b, "/firmware/2E5A0A0B_update.inf"},
        {0x0001, 0x7002, "/firmware/00017002_update.inf"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(FirmwareControlURL(Base, C.Vendor, C.Product), Base + QLatin1String(C.Tail));
    // The text overload takes the ids as hex strings and must build the same address.
    EXPECT_EQ(FirmwareControlURL(Base, QStringLiteral("2E5A"), QStringLiteral("7217")),
              Base + QStringLiteral("/firmware/2E5A7217_update.inf"));
}

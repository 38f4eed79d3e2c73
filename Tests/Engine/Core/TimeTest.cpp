/*
 * Checks a process-wide clock that can be driven by hand, a cycle counter, and dates stored as a
 * tick count. The manual clock is static state, so the test that sets it also clears it before
 * reading real time. The date tests go from calendar fields to ticks and back, then show where
 * impossible input lands.
 */
#include "Core/PlatformTime.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TimeTest, ManualClockStepsByHandAndClears)
{
    FPlatformTime::SetManualClock(100.0);
    EXPECT_EQ(FPlatformTime::Seconds(), 100.0);
    FPlatformTime::AdvanceManualClock(0.25);
    FPlatformTime::AdvanceManualClock(0.5);
    EXPECT_EQ(FPlatformTime::Seconds(), 100.75);
    // Negative and NaN steps are dropped, so the reading stays at 100.0 + 0.25 + 0.5. These values
    // are exact in binary, so plain equality works.
    FPlatformTime::AdvanceManualClock(-5.0);
    FPlatformTime::AdvanceManualClock(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(FPlatformTime::Seconds(), 100.75);
    FPlatformTime::SetManualClock(std::numeric_limits<double>::infinity());
    EXPECT_EQ(FPlatformTime::Seconds(), 0.0);

    FPlatformTime::ClearManualClock();
    const double A = FPlatformTime::Seconds();
    const double B = FPlatformTime::Seconds();
    EXPECT_LE(A, B);
    // The manual clock last read 0.0, so a non-zero value shows that real time is back.
    EXPECT_NE(A, 0.0);
    FPlatformTime::AdvanceManualClock(1000.0); // no manual clock: nothing happens
    EXPECT_LT(FPlatformTime::Seconds() - B, 1000.0);
}

TEST(TimeTest, CycleCounterMovesForwardAndConverts)
{
    const uint64 First = FPlatformTime::Cycles64();
    const uint64 Second = FPlatformTime::Cycles64();
    EXPECT_LE(First, Second);
    const double SecondsPerCycle = FPlatformTime::GetSecondsPerCycle64();
    EXPECT_GT(SecondsPerCycle, 1e-12); // slower than 1 THz
    EXPECT_LT(SecondsPerCycle, 1e-6);  // faster than 1 MHz
}

TEST(TimeTest, DateTimeTicksCountFromYearOne)
{
    EXPECT_EQ(FDateTime(1, 1, 1).GetTicks(), 0);
    EXPECT_EQ(FDateTime(1970, 1, 1).GetTicks(), 621355968000000000);
    // Two days pass because of 29 February: 172800 + 45015 = 217815 seconds, at ten million ticks
    // each.
    EXPECT_EQ(FDateTime(2000, 3, 1, 12, 30, 15).GetTicks() - FDateTime(2000, 2, 28).GetTicks(),
              (2 * 86400 + 12 * 3600 + 30 * 60 + 15) * 10'000'000LL); // 2000 is a leap year

    struct FCase
    {
        int32 Year, Month, Day, Hour, Minute, Second;
    };
    const FCase Dates[] = {{1, 1, 1, 0, 0, 0},        {1600, 2, 29, 23, 59, 59}, {1900, 2, 28, 1, 2, 3},
                           {1970, 1, 1, 0, 0, 0},     {2024, 2, 29, 12, 0, 0},   {2038, 1, 19, 3, 14, 8},
                           {9999, 12, 31, 23, 59, 59}};
    for (const FCase& Date : Dates)
    {
        SCOPED_TRACE(testing::Message() << Date.Year << "-" << Date.Month << "-" << Date.Day);
        // Rebuilt from the tick count alone, so the getters must work the fields out again.
        const FDateTime Time(
            FDateTime(Date.Year, Date.Month, Date.Day, Date.Hour, Date.Minute, Date.Second).GetTicks());
        EXPECT_EQ(Time.GetYear(), Date.Year);
        EXPECT_EQ(Time.GetMonth(), Date.Month);
        EXPECT_EQ(Time.GetDay(), Date.Day);
        EXPECT_EQ(Time.GetHour(), Date.Hour);
        EXPECT_EQ(Time.GetMinute(), Date.Minute);
        EXPECT_EQ(Time.GetSecond(), Date.Second);
    }
}

TEST(TimeTest, ImpossibleDatesAndTicksFallBack)
{
    // Each row has one field out of range. 1900 divides by 100 but not by 400, so it has no 29
    // February.
    const int32 Impossible[][6] = {{2023, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
                                   {2024, 0, 1, 0, 0, 0},  {2024, 4, 31, 0, 0, 0}, {2024, 1, 0, 0, 0, 0},
                                   {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0}, {2024, 1, 1, 24, 0, 0},
                                   {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, -1}};
    for (const auto& Date : Impossible)
    {
        SCOPED_TRACE(testing::Message() << Date[0] << "-" << Date[1] << "-" << Date[2] << " " << Date[3]
                                        << ":" << Date[4] << ":" << Date[5]);
        EXPECT_EQ(FDateTime(Date[0], Date[1], Date[2], Date[3], Date[4], Date[5]).GetTicks(), 0);
    }
    EXPECT_EQ(FDateTime(-5).GetTicks(), 0);
    // Too many ticks stop at the last second of 9999, while negative ones go to 0.
    EXPECT_EQ(FDateTime(std::numeric_limits<int64>::max()).GetYear(), 9999);
    EXPECT_EQ(FDateTime(std::numeric_limits<int64>::max()).GetSecond(), 59);
}

TEST(TimeTest, UtcNowIsAfter2020)
{
    const FDateTime Now = FDateTime::UtcNow();
    EXPECT_GT(Now, FDateTime(2020, 1, 1));
    EXPECT_GE(Now.GetYear(), 2020);
    EXPECT_LT(Now.GetYear(), 9999);
}

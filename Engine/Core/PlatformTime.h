#pragma once
// FPlatformTime: the engine's clocks, in seconds (a monotonic clock for
// frame times and timeouts) and in CPU cycles (for profiling). Tests swap in
// a manual clock stepped by hand, so nothing has to sleep. FDateTime: a
// calendar instant in UTC for save stamps and screenshot names. Both sides.

#include "Core/CoreTypes.h"

#include <compare>

class FPlatformTime
{
public:
    // - Seconds: a monotonic clock (its origin is arbitrary), or the manual
    //   clock while one is set. Safe from any thread.
    // - Cycles64: the CPU's cycle counter (rdtsc on x86-64), else nanoseconds
    //   of the monotonic clock; GetSecondsPerCycle64 converts it (measured
    //   once, approximate). Neither follows the manual clock.
    static double Seconds();
    static uint64 Cycles64();
    static double GetSecondsPerCycle64();

    // The manual clock: Seconds() answers StartSeconds, then moves only by
    // AdvanceManualClock. A non-finite start reads as 0; a negative or
    // non-finite Dt, or a Dt with no manual clock set, does nothing.
    // ClearManualClock returns to the real clock.
    static void SetManualClock(double StartSeconds);
    static void AdvanceManualClock(double Dt);
    static void ClearManualClock();
};

// An instant in 100 ns ticks since 0001-01-01 00:00:00 UTC (proleptic
// Gregorian calendar), up to the end of 9999-12-31.
// - Ticks out of that range are clamped into it.
// - A calendar date that does not exist (month 13, 30 February, hour 24 …)
//   gives the zero instant, 0001-01-01 00:00:00.
class FDateTime
{
public:
    FDateTime() = default;
    explicit FDateTime(int64 InTicks);
    FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0);

    static FDateTime UtcNow();

    int64 GetTicks() const { return Ticks; }
    int32 GetYear() const;
    int32 GetMonth() const; // 1..12
    int32 GetDay() const;   // 1..31
    int32 GetHour() const;
    int32 GetMinute() const;
    int32 GetSecond() const;

    friend auto operator<=>(const FDateTime&, const FDateTime&) = default;

private:
    int64 Ticks = 0;
};

/*
 * Supplies the engine's clocks and converts between tick counts and calendar dates. Seconds
 * chooses between the steady clock and a manual value held in two atomics, while the cycle counter
 * and its calibration always use real time. FDateTime stores only ticks; its constructor and
 * getters go through a pair of inverse day-number functions that count from 1970, shifting by the
 * days between year 1 and 1970. Static assertions tie those functions and the constants together
 * at build time.
 */
#include "Core/PlatformTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace
{
constexpr int64 TicksPerSecond = 10'000'000;
constexpr int64 TicksPerDay = TicksPerSecond * 86'400;
constexpr int64 DaysFrom0001To1970 = 719'162;
constexpr int64 UnixEpochTicks = DaysFrom0001To1970 * TicksPerDay;
constexpr int64 MaxTicks = 3'155'378'975'999'999'999; // 9999-12-31 23:59:59.9999999
constexpr double CalibrationSeconds = 0.002;          // spin this long to measure the cycle rate

// The flag publishes the value: ManualSeconds is written before the flag's release store, so a
// reader that sees the flag set by its acquire load also sees the start time.
std::atomic<bool> bManualClock{false};
std::atomic<double> ManualSeconds{0.0};

double SteadySeconds()
{
    const auto Since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(Since).count();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64 DaysFromCivil(int64 Year, int64 Month, int64 Day)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. For 1970-01-01 this gives Year 1969, Era 4, YearOfEra 369, DayOfYear 306
    // and DayOfEra 135,080, so 584,388 + 135,080 - 719,468 = 0.
    Year -= Month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // YearOfEra in 0..399.
    const int64 Era = (Year >= 0 ? Year : Year - 399) / 400;
    const int64 YearOfEra = Year - Era * 400;
    // Months from March run 31, 30, 31, 30, 31 days, 153 per five, and the integer formula yields
    // their starts: March 0, April 31, May 61.
    const int64 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146'097 + DayOfEra - 719'468;
}

struct FCivilDate
{
    int32 Year = 1;
    int32 Month = 1;
    int32 Day = 1;
};

constexpr FCivilDate CivilFromDays(int64 Days)
{
    Days += 719'468;
    const int64 Era = (Days >= 0 ? Days : Days - 146'096) / 146'097;
    const int64 DayOfEra = Days - Era * 146'097;
    // Leap days are taken out before dividing by 365. On the last day of an era, 146,096 - 100 + 4
    // - 1 = 145,999 gives year 399; without the last term it would give 400.
    const int64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36'524 - DayOfEra / 146'096) / 365;
    const int64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const int64 MonthIndex = (5 * DayOfYear + 2) / 153;
    const int64 Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
    // Index 0 is March, so 10 and 11 are January and February, which the next line moves into the
    // following calendar year.
    const int64 Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
    const int64 Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
    return {static_cast<int32>(Year), static_cast<int32>(Month), static_cast<int32>(Day)};
}

constexpr bool IsLeapYear(int32 Year)
{
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

// Month must be 1 to 12 because it indexes the table; the FDateTime constructor tests it earlier
// in its && chain for that reason.
constexpr int32 DaysInMonth(int32 Year, int32 Month)
{
    constexpr int32 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

static_assert(DaysFromCivil(1, 1, 1) == -DaysFrom0001To1970);
static_assert(CivilFromDays(0).Year == 1970 && CivilFromDays(0).Month == 1 && CivilFromDays(0).Day == 1);
static_assert((DaysFromCivil(9999, 12, 31) + DaysFrom0001To1970 + 1) * TicksPerDay - 1 == MaxTicks);
} // namespace

double FPlatformTime::Seconds()
{
    if (bManualClock.load(std::memory_order_acquire))
        return ManualSeconds.load(std::memory_order_relaxed);
    return SteadySeconds();
}

uint64 FPlatformTime::Cycles64()
{
#if defined(__x86_64__)
    // The unit here must stay paired with the matching branch of GetSecondsPerCycle64: raw counter
    // steps on x86-64, nanoseconds and 1e-9 elsewhere.
    return __rdtsc();
#else
    const auto Since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(Since).count());
#endif
}

double FPlatformTime::GetSecondsPerCycle64()
{
#if defined(__x86_64__)
    // The first call spins for about 2 ms, and threads arriving meanwhile wait for it. The time
    // actually elapsed is divided by the cycles counted: 6,000,000 cycles in 0.002 s give about
    // 3.3e-10 s per cycle.
    static const double Measured = []
    {
        // SteadySeconds is used instead of Seconds because a manual clock stands still and the
        // loop would never end.
        const double StartSeconds = SteadySeconds();
        const uint64 StartCycles = __rdtsc();
        double Elapsed = 0.0;
        while (Elapsed < CalibrationSeconds)
            Elapsed = SteadySeconds() - StartSeconds;
        const uint64 Cycles = __rdtsc() - StartCycles;
        return Cycles > 0 ? Elapsed / static_cast<double>(Cycles) : 1e-9;
    }();
    return Measured;
#else
    return 1e-9;
#endif
}

void FPlatformTime::SetManualClock(double StartSeconds)
{
    ManualSeconds.store(std::isfinite(StartSeconds) ? StartSeconds : 0.0, std::memory_order_relaxed);
    bManualClock.store(true, std::memory_order_release);
}

void FPlatformTime::AdvanceManualClock(double Dt)
{
    if (!bManualClock.load(std::memory_order_acquire) || !std::isfinite(Dt) || Dt < 0.0)
        return;
    // The load and the store are separate steps, so the clock must be advanced from one thread at
    // a time.
    ManualSeconds.store(ManualSeconds.load(std::memory_order_relaxed) + Dt, std::memory_order_relaxed);
}

void FPlatformTime::ClearManualClock()
{
    bManualClock.store(false, std::memory_order_release);
}

FDateTime::FDateTime(int64 InTicks) : Ticks(std::clamp<int64>(InTicks, 0, MaxTicks)) {}

FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second)
{
    const bool bValid = Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
                        Day <= DaysInMonth(Year, Month) && Hour >= 0 && Hour < 24 && Minute >= 0 &&
                        Minute < 60 && Second >= 0 && Second < 60;
    // Returning early leaves Ticks at its default of 0. A leap second, written as second 60, is
    // also refused.
    if (!bValid)
        return;
    const int64 Days = DaysFromCivil(Year, Month, Day) + DaysFrom0001To1970;
    // Days counts whole days since 0001-01-01, so 0001-01-02 00:00:01 gives 864,000,000,000 +
    // 10,000,000 ticks.
    Ticks = Days * TicksPerDay + (int64(Hour) * 3600 + int64(Minute) * 60 + Second) * TicksPerSecond;
}

FDateTime FDateTime::UtcNow()
{
    const auto Since = std::chrono::system_clock::now().time_since_epoch();
    const int64 Nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(Since).count();
    // The system clock counts from 1970, so its nanoseconds become 100 ns ticks and are moved to
    // the year 1 origin.
    return FDateTime(UnixEpochTicks + Nanoseconds / 100);
}

int32 FDateTime::GetYear() const
{
    // Ticks is never negative, so the division rounds down to the start of the day.
    return CivilFromDays(Ticks / TicksPerDay - DaysFrom0001To1970).Year;
}

int32 FDateTime::GetMonth() const
{
    return CivilFromDays(Ticks / TicksPerDay - DaysFrom0001To1970).Month;
}

int32 FDateTime::GetDay() const
{
    return CivilFromDays(Ticks / TicksPerDay - DaysFrom0001To1970).Day;
}

int32 FDateTime::GetHour() const
{
    return static_cast<int32>(Ticks % TicksPerDay / (TicksPerSecond * 3600));
}

int32 FDateTime::GetMinute() const
{
    // Days are whole numbers of hours, so the remainder can be taken from the full count. At
    // 13:45:30 the day holds 49,530 s: the hour is 13, the 2,730 s left in the hour give minute
    // 45, and 30 s remain.
    return static_cast<int32>(Ticks % (TicksPerSecond * 3600) / (TicksPerSecond * 60));
}

int32 FDateTime::GetSecond() const
{
    return static_cast<int32>(Ticks % (TicksPerSecond * 60) / TicksPerSecond);
}

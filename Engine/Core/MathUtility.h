#pragma once
// FMath: the engine's scalar maths, a struct of statics over <cmath>, used by
// every layer on both server and client. Angles are radians unless the name
// says Degrees.
// - Acos and Asin clamp their input into [-1, 1], so a dot product a hair
//   past 1 still gives a defined angle.
// - FloorToInt/CeilToInt/RoundToInt saturate into the int32 range and turn
//   NaN into 0; RoundToInt rounds halves up (-0.5 -> 0, 2.5 -> 3).
// - Fmod answers 0 for a zero divisor instead of NaN.
// - UnwindDegrees answers in (-180, 180], UnwindRadians in (-PI, PI].
// - Everything is plain double arithmetic: the same inputs give the same bits
//   on every machine (the build forbids fused multiply-adds).

#include "Core/CoreTypes.h"

#include <cmath>
#include <limits>
#include <type_traits>

// Names an axis of a frame or matrix; the values double as row indices.
namespace EAxis
{
enum Type
{
    X = 0,
    Y = 1,
    Z = 2,
};
}

struct FMath
{
    static constexpr double PI = 3.14159265358979323846;
    static constexpr double TWO_PI = 2.0 * PI;
    static constexpr double HALF_PI = 0.5 * PI;
    static constexpr double SMALL_NUMBER = 1.e-8;
    static constexpr double KINDA_SMALL_NUMBER = 1.e-4;

    template <typename T> static constexpr T Abs(const T A)
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            return std::fabs(A);
        }
        else
        {
            return A >= T(0) ? A : -A;
        }
    }
    template <typename T> static constexpr T Min(const T A, const T B) { return A <= B ? A : B; }
    template <typename T> static constexpr T Max(const T A, const T B) { return A >= B ? A : B; }
    // NOTE: a NaN X comes out as Max.
    template <typename T> static constexpr T Clamp(const T X, const T Lo, const T Hi)
    {
        return X < Lo ? Lo : (X < Hi ? X : Hi);
    }
    template <typename T> static constexpr T Square(const T A) { return A * A; }
    // -1, 0 or +1.
    template <typename T> static constexpr T Sign(const T A)
    {
        return A > T(0) ? T(1) : (A < T(0) ? T(-1) : T(0));
    }
    // A at Alpha 0, B at Alpha 1.
    template <typename T, typename U> static constexpr T Lerp(const T& A, const T& B, const U& Alpha)
    {
        return static_cast<T>(A + (B - A) * Alpha);
    }

    static double Sqrt(double A) { return std::sqrt(A); }
    static double Sin(double A) { return std::sin(A); }
    static double Cos(double A) { return std::cos(A); }
    static double Tan(double A) { return std::tan(A); }
    static double Asin(double A) { return std::asin(Clamp(A, -1.0, 1.0)); }
    static double Acos(double A) { return std::acos(Clamp(A, -1.0, 1.0)); }
    static double Atan2(double Y, double X) { return std::atan2(Y, X); }
    static double Fmod(double X, double Y) { return Y == 0.0 ? 0.0 : std::fmod(X, Y); }

    static double FloorToDouble(double A) { return std::floor(A); }
    static int32 FloorToInt(double A) { return SaturateToInt(std::floor(A)); }
    static int32 CeilToInt(double A) { return SaturateToInt(std::ceil(A)); }
    static int32 RoundToInt(double A)
    {
        // floor(A + 0.5) without the rounding error of the addition.
        const double Floor = std::floor(A);
        return SaturateToInt(A - Floor >= 0.5 ? Floor + 1.0 : Floor);
    }
    // The fractional part, always in [0, 1): Frac(-0.25) is 0.75.
    static double Frac(double A) { return A - std::floor(A); }

    static bool IsNearlyEqual(double A, double B, double Tolerance = SMALL_NUMBER)
    {
        return std::fabs(A - B) <= Tolerance;
    }
    static bool IsNearlyZero(double A, double Tolerance = SMALL_NUMBER) { return std::fabs(A) <= Tolerance; }
    static bool IsFinite(double A) { return std::isfinite(A); }

    static constexpr double RadiansToDegrees(double Radians) { return Radians * (180.0 / PI); }
    static constexpr double DegreesToRadians(double Degrees) { return Degrees * (PI / 180.0); }

    static double UnwindDegrees(double A)
    {
        A = std::fmod(A, 360.0);
        if (A <= -180.0)
        {
            A += 360.0;
        }
        else if (A > 180.0)
        {
            A -= 360.0;
        }
        return A + 0.0; // -0 becomes +0
    }
    static double UnwindRadians(double A)
    {
        A = std::fmod(A, TWO_PI);
        if (A <= -PI)
        {
            A += TWO_PI;
        }
        else if (A > PI)
        {
            A -= TWO_PI;
        }
        return A + 0.0;
    }

private:
    static int32 SaturateToInt(double A)
    {
        if (std::isnan(A))
        {
            return 0;
        }
        if (A <= static_cast<double>(std::numeric_limits<int32>::min()))
        {
            return std::numeric_limits<int32>::min();
        }
        if (A >= static_cast<double>(std::numeric_limits<int32>::max()))
        {
            return std::numeric_limits<int32>::max();
        }
        return static_cast<int32>(A);
    }
};

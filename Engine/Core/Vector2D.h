#pragma once
// FVector2D: a 2D point or size, in whatever unit its owner says (HUD pixels,
// map centimetres). Plain doubles, both sides.
// - NOTE: `|` (dot) binds looser than + - and ==: bracket it.
// - GetSafeNormal compares the SQUARED length with its tolerance and gives
//   zero for a vector too short to normalise.

#include "Core/MathUtility.h"

struct FVector2D
{
    double X = 0.0;
    double Y = 0.0;

    static const FVector2D ZeroVector;

    constexpr FVector2D() = default;
    constexpr FVector2D(double InX, double InY) : X(InX), Y(InY) {}

    FVector2D operator+(const FVector2D& V) const { return FVector2D(X + V.X, Y + V.Y); }
    FVector2D operator-(const FVector2D& V) const { return FVector2D(X - V.X, Y - V.Y); }
    FVector2D operator*(const FVector2D& V) const { return FVector2D(X * V.X, Y * V.Y); }
    FVector2D operator/(const FVector2D& V) const { return FVector2D(X / V.X, Y / V.Y); }
    FVector2D operator*(double Scale) const { return FVector2D(X * Scale, Y * Scale); }
    FVector2D operator/(double Scale) const { return FVector2D(X / Scale, Y / Scale); }
    FVector2D operator-() const { return FVector2D(-X, -Y); }

    FVector2D& operator+=(const FVector2D& V)
    {
        X += V.X;
        Y += V.Y;
        return *this;
    }
    FVector2D& operator-=(const FVector2D& V)
    {
        X -= V.X;
        Y -= V.Y;
        return *this;
    }
    FVector2D& operator*=(double Scale)
    {
        X *= Scale;
        Y *= Scale;
        return *this;
    }
    FVector2D& operator/=(double Scale)
    {
        X /= Scale;
        Y /= Scale;
        return *this;
    }

    bool operator==(const FVector2D& V) const { return X == V.X && Y == V.Y; }
    bool operator!=(const FVector2D& V) const { return !(*this == V); }

    // Dot product.
    double operator|(const FVector2D& V) const { return X * V.X + Y * V.Y; }
    static double DotProduct(const FVector2D& A, const FVector2D& B) { return A | B; }

    double SizeSquared() const { return X * X + Y * Y; }
    double Size() const { return FMath::Sqrt(SizeSquared()); }

    FVector2D GetSafeNormal(double Tolerance = FMath::SMALL_NUMBER) const
    {
        const double SquareSum = SizeSquared();
        if (SquareSum == 1.0)
        {
            return *this;
        }
        if (!(SquareSum >= Tolerance)) // also refuses NaN
        {
            return FVector2D();
        }
        const double Length = FMath::Sqrt(SquareSum);
        return FVector2D(X / Length, Y / Length);
    }
};

inline FVector2D operator*(double Scale, const FVector2D& V)
{
    return V * Scale;
}

inline constexpr FVector2D FVector2D::ZeroVector(0.0, 0.0);

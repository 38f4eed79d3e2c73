#pragma once
// FVector: a point or direction in engine space, in centimetres. X is
// forward, Y right, Z up: a LEFT-handed frame. Used everywhere, both sides.
// - The cross product keeps the usual formula, so numerically X ^ Y == Z.
// - NOTE: `|` (dot) and `^` (cross) bind looser than + - and ==: bracket them.
// - GetSafeNormal/Normalize compare the SQUARED length with their tolerance;
//   a vector too short to normalise gives zero (GetSafeNormal) or is left
//   alone and reported false (Normalize).
// - Rotation() turns a direction into pitch and yaw in degrees, roll 0.

#include "Core/CoreTypes.h"
#include "Core/MathUtility.h"

struct FRotator;
struct FQuat;

struct FVector
{
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;

    static const FVector ZeroVector;
    static const FVector OneVector;
    static const FVector UpVector;
    static const FVector ForwardVector;
    static const FVector RightVector;

    constexpr FVector() = default;
    constexpr explicit FVector(double InF) : X(InF), Y(InF), Z(InF) {}
    constexpr FVector(double InX, double InY, double InZ) : X(InX), Y(InY), Z(InZ) {}

    FVector operator+(const FVector& V) const { return FVector(X + V.X, Y + V.Y, Z + V.Z); }
    FVector operator-(const FVector& V) const { return FVector(X - V.X, Y - V.Y, Z - V.Z); }
    FVector operator*(const FVector& V) const { return FVector(X * V.X, Y * V.Y, Z * V.Z); }
    FVector operator/(const FVector& V) const { return FVector(X / V.X, Y / V.Y, Z / V.Z); }
    FVector operator*(double Scale) const { return FVector(X * Scale, Y * Scale, Z * Scale); }
    FVector operator/(double Scale) const { return FVector(X / Scale, Y / Scale, Z / Scale); }
    FVector operator-() const { return FVector(-X, -Y, -Z); }

    FVector& operator+=(const FVector& V)
    {
        X += V.X;
        Y += V.Y;
        Z += V.Z;
        return *this;
    }
    FVector& operator-=(const FVector& V)
    {
        X -= V.X;
        Y -= V.Y;
        Z -= V.Z;
        return *this;
    }
    FVector& operator*=(const FVector& V)
    {
        X *= V.X;
        Y *= V.Y;
        Z *= V.Z;
        return *this;
    }
    FVector& operator/=(const FVector& V)
    {
        X /= V.X;
        Y /= V.Y;
        Z /= V.Z;
        return *this;
    }
    FVector& operator*=(double Scale)
    {
        X *= Scale;
        Y *= Scale;
        Z *= Scale;
        return *this;
    }
    FVector& operator/=(double Scale)
    {
        X /= Scale;
        Y /= Scale;
        Z /= Scale;
        return *this;
    }

    bool operator==(const FVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
    bool operator!=(const FVector& V) const { return !(*this == V); }

    // Dot product.
    double operator|(const FVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
    // Cross product.
    FVector operator^(const FVector& V) const
    {
        return FVector(Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X);
    }
    static double DotProduct(const FVector& A, const FVector& B) { return A | B; }
    static FVector CrossProduct(const FVector& A, const FVector& B) { return A ^ B; }

    double& operator[](int32 Index);
    double operator[](int32 Index) const;

    double SizeSquared() const { return X * X + Y * Y + Z * Z; }
    double Size() const { return FMath::Sqrt(SizeSquared()); }
    double SizeSquared2D() const { return X * X + Y * Y; }
    double Size2D() const { return FMath::Sqrt(SizeSquared2D()); }

    static double DistSquared(const FVector& A, const FVector& B) { return (B - A).SizeSquared(); }
    static double Dist(const FVector& A, const FVector& B) { return (B - A).Size(); }
    static double Dist2D(const FVector& A, const FVector& B) { return (B - A).Size2D(); }

    FVector GetSafeNormal(double Tolerance = FMath::SMALL_NUMBER) const;
    // Normal of the horizontal part (Z = 0), or zero when that part is too short.
    FVector GetSafeNormal2D(double Tolerance = FMath::SMALL_NUMBER) const;
    bool Normalize(double Tolerance = FMath::SMALL_NUMBER);

    bool IsNearlyZero(double Tolerance = FMath::KINDA_SMALL_NUMBER) const
    {
        return FMath::Abs(X) <= Tolerance && FMath::Abs(Y) <= Tolerance && FMath::Abs(Z) <= Tolerance;
    }
    bool IsZero() const { return X == 0.0 && Y == 0.0 && Z == 0.0; }
    bool IsFinite() const { return FMath::IsFinite(X) && FMath::IsFinite(Y) && FMath::IsFinite(Z); }
    bool ContainsNaN() const { return std::isnan(X) || std::isnan(Y) || std::isnan(Z); }
    bool Equals(const FVector& V, double Tolerance = FMath::KINDA_SMALL_NUMBER) const
    {
        return FMath::Abs(X - V.X) <= Tolerance && FMath::Abs(Y - V.Y) <= Tolerance &&
               FMath::Abs(Z - V.Z) <= Tolerance;
    }

    FVector GetAbs() const { return FVector(FMath::Abs(X), FMath::Abs(Y), FMath::Abs(Z)); }
    // The largest and smallest component.
    double GetMax() const { return FMath::Max(FMath::Max(X, Y), Z); }
    double GetMin() const { return FMath::Min(FMath::Min(X, Y), Z); }

    FRotator Rotation() const;
    FQuat ToOrientationQuat() const;
};

inline FVector operator*(double Scale, const FVector& V)
{
    return V * Scale;
}

inline constexpr FVector FVector::ZeroVector(0.0, 0.0, 0.0);
inline constexpr FVector FVector::OneVector(1.0, 1.0, 1.0);
inline constexpr FVector FVector::UpVector(0.0, 0.0, 1.0);
inline constexpr FVector FVector::ForwardVector(1.0, 0.0, 0.0);
inline constexpr FVector FVector::RightVector(0.0, 1.0, 0.0);

#pragma once
// FRotator: an orientation as pitch, yaw and roll in degrees, in the engine's
// left-handed space (X forward, Y right, Z up). Both sides.
// - Positive yaw turns +X toward +Y; positive pitch raises the nose (+X toward
//   +Z); positive roll lowers the right side (+Y toward -Z).
// - A vector is rolled first, then pitched, then yawed (see FRotationMatrix).
// - NormalizeAxis answers in (-180, 180], ClampAxis in [0, 360).
// - Equals and IsNearlyZero compare normalised angle differences, so 359.99
//   and -0.01 are the same yaw.

#include "Core/MathUtility.h"
#include "Core/Vector.h"

struct FQuat;

struct FRotator
{
    double Pitch = 0.0;
    double Yaw = 0.0;
    double Roll = 0.0;

    static const FRotator ZeroRotator;

    constexpr FRotator() = default;
    constexpr FRotator(double InPitch, double InYaw, double InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll)
    {
    }

    FRotator operator+(const FRotator& R) const
    {
        return FRotator(Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll);
    }
    FRotator operator-(const FRotator& R) const
    {
        return FRotator(Pitch - R.Pitch, Yaw - R.Yaw, Roll - R.Roll);
    }
    FRotator operator*(double Scale) const { return FRotator(Pitch * Scale, Yaw * Scale, Roll * Scale); }
    bool operator==(const FRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
    bool operator!=(const FRotator& R) const { return !(*this == R); }

    // The direction the rotator faces: the rotated X axis.
    FVector Vector() const;
    FQuat Quaternion() const;
    FVector RotateVector(const FVector& V) const;
    FVector UnrotateVector(const FVector& V) const;

    // Rows of the rotation matrix: the rotated X, Y and Z axes.
    FVector GetForwardVector() const;
    FVector GetRightVector() const;
    FVector GetUpVector() const;

    static double NormalizeAxis(double Angle);
    static double ClampAxis(double Angle);
    void Normalize();
    FRotator GetNormalized() const;
    // The rotation that undoes this one (not simply the negated angles).
    FRotator GetInverse() const;

    bool IsNearlyZero(double Tolerance = FMath::KINDA_SMALL_NUMBER) const;
    bool Equals(const FRotator& R, double Tolerance = FMath::KINDA_SMALL_NUMBER) const;
};

inline constexpr FRotator FRotator::ZeroRotator(0.0, 0.0, 0.0);

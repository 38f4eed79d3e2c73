#pragma once
// FQuat: a rotation as a unit quaternion in the engine's left-handed space.
// Both sides; angles in radians.
// - FQuat(Axis, Angle) turns by Angle about a unit Axis; about UpVector a
//   positive angle turns +X toward +Y, the same sense as positive yaw.
// - A * B applies B first, then A.
// - FQuat(FRotator) and Rotator() agree with FRotationMatrix; at pitch +-90
//   Rotator() answers pitch exactly +-90 and folds the rest into yaw and roll.
// - FQuat(FMatrix) reads only the rotation: the axes are normalised first, so
//   a scaled matrix works; a matrix with a zero axis gives Identity.
// - Inverse() is the conjugate: it assumes a unit quaternion.
// - Slerp takes the shorter way round and answers a unit quaternion;
//   Equals treats Q and -Q (the same rotation) as equal, == compares bits.

#include "Core/MathUtility.h"
#include "Core/Vector.h"

struct FRotator;
struct FMatrix;

struct FQuat
{
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    double W = 1.0;

    static const FQuat Identity;

    constexpr FQuat() = default;
    constexpr FQuat(double InX, double InY, double InZ, double InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    FQuat(const FVector& Axis, double AngleRad);
    explicit FQuat(const FRotator& R);
    explicit FQuat(const FMatrix& M);

    FQuat operator*(const FQuat& Q) const;
    bool operator==(const FQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
    bool operator!=(const FQuat& Q) const { return !(*this == Q); }

    FVector RotateVector(const FVector& V) const;
    FVector UnrotateVector(const FVector& V) const;
    FRotator Rotator() const;

    FQuat Inverse() const { return FQuat(-X, -Y, -Z, W); }
    double SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
    double Size() const { return FMath::Sqrt(SizeSquared()); }
    // Scales to unit length; a quaternion shorter than Tolerance (squared) becomes Identity.
    void Normalize(double Tolerance = FMath::SMALL_NUMBER);
    FQuat GetNormalized(double Tolerance = FMath::SMALL_NUMBER) const;
    // Unit length within 1e-4 of the squared size.
    bool IsNormalized() const { return FMath::Abs(1.0 - SizeSquared()) <= FMath::KINDA_SMALL_NUMBER; }

    FVector GetAxisX() const { return RotateVector(FVector::ForwardVector); }
    FVector GetAxisY() const { return RotateVector(FVector::RightVector); }
    FVector GetAxisZ() const { return RotateVector(FVector::UpVector); }

    // The angle turned, in [0, 2*PI].
    double GetAngle() const { return 2.0 * FMath::Acos(W); }
    // The smallest angle turning this rotation into Q, in [0, PI].
    double AngularDistance(const FQuat& Q) const;
    bool Equals(const FQuat& Q, double Tolerance = FMath::KINDA_SMALL_NUMBER) const;

    // The shortest unit rotation taking unit A onto unit B. Opposite vectors
    // turn half a circle about some axis perpendicular to A.
    static FQuat FindBetweenNormals(const FVector& A, const FVector& B);
    static FQuat Slerp(const FQuat& A, const FQuat& B, double Alpha);
    // Slerp without the final normalisation; nearly parallel inputs blend linearly.
    static FQuat Slerp_NotNormalized(const FQuat& A, const FQuat& B, double Alpha);
    // A linear blend on the shorter side, not normalised.
    static FQuat FastLerp(const FQuat& A, const FQuat& B, double Alpha);
};

inline constexpr FQuat FQuat::Identity(0.0, 0.0, 0.0, 1.0);

// Inline: instance and transform math runs these per instance.
inline FQuat FQuat::operator*(const FQuat& Q) const
{
    return FQuat(W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
                 W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W, W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z);
}

inline FVector FQuat::RotateVector(const FVector& V) const
{
    const FVector Q(X, Y, Z);
    const FVector T = (Q ^ V) * 2.0;
    return V + T * W + (Q ^ T);
}

inline FVector FQuat::UnrotateVector(const FVector& V) const
{
    return Inverse().RotateVector(V);
}

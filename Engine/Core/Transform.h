#pragma once
// FTransform: scale, then rotation, then translation (centimetres), the
// placement of a component or actor in its parent's or the world's space.
// Both sides.
// - A * B applies A first, then B: a child's world transform is
//   ChildRelative * ParentWorld; GetRelativeTransform undoes that, so
//   A.GetRelativeTransform(B) * B == A.
// - NOTE: composition, GetRelativeTransform and Inverse are exact only when
//   the outer transform's scale is uniform or the inner rotation is identity;
//   other mixes of rotation and non-uniform scale shear, and shear has no
//   place in a transform. InverseTransformPosition/Vector are always exact.
// - A zero scale component inverts to zero rather than infinity.

#include "Core/Matrix.h"
#include "Core/Quat.h"
#include "Core/Rotator.h"
#include "Core/Vector.h"

struct FTransform
{
    FQuat Rotation = FQuat::Identity;
    FVector Translation = FVector::ZeroVector;
    FVector Scale3D = FVector::OneVector;

    static const FTransform Identity;

    constexpr FTransform() = default;
    constexpr explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
    constexpr FTransform(const FQuat& InRotation, const FVector& InTranslation,
                         const FVector& InScale3D = FVector::OneVector)
        : Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
    {
    }
    FTransform(const FRotator& InRotation, const FVector& InTranslation,
               const FVector& InScale3D = FVector::OneVector)
        : Rotation(InRotation), Translation(InTranslation), Scale3D(InScale3D)
    {
    }

    FVector GetLocation() const { return Translation; }
    void SetLocation(const FVector& V) { Translation = V; }
    FQuat GetRotation() const { return Rotation; }
    void SetRotation(const FQuat& Q) { Rotation = Q; }
    FRotator Rotator() const { return Rotation.Rotator(); }
    FVector GetScale3D() const { return Scale3D; }
    void SetScale3D(const FVector& V) { Scale3D = V; }

    FVector TransformPosition(const FVector& V) const
    {
        return Rotation.RotateVector(Scale3D * V) + Translation;
    }
    FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(Scale3D * V); }
    FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
    FVector InverseTransformPosition(const FVector& V) const;
    FVector InverseTransformVector(const FVector& V) const;

    FTransform operator*(const FTransform& Parent) const;
    FTransform GetRelativeTransform(const FTransform& Other) const;
    FTransform Inverse() const;
    FMatrix ToMatrixWithScale() const;

    // The rotated axis, without scale.
    FVector GetUnitAxis(EAxis::Type Axis) const;
    bool Equals(const FTransform& Other, double Tolerance = FMath::KINDA_SMALL_NUMBER) const;
};

inline constexpr FTransform FTransform::Identity{};

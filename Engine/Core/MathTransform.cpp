/*
 * Composes and inverts transforms that scale first, then rotate, then translate. The inverse
 * functions undo those steps in reverse order, and SafeDivide keeps a flattened axis from
 * producing infinities.
 */
#include "Core/Transform.h"

namespace
{
// A scale component this close to zero inverts to zero, not to infinity.
constexpr double ZeroScale = FMath::SMALL_NUMBER;

double SafeDivide(double Value, double Scale)
{
    return FMath::Abs(Scale) <= ZeroScale ? 0.0 : Value / Scale;
}

FVector SafeDivide(const FVector& V, const FVector& Scale)
{
    return FVector(SafeDivide(V.X, Scale.X), SafeDivide(V.Y, Scale.Y), SafeDivide(V.Z, Scale.Z));
}
} // namespace

FVector FTransform::InverseTransformPosition(const FVector& V) const
{
    return SafeDivide(Rotation.UnrotateVector(V - Translation), Scale3D);
}

// Translation is left out, as a direction has no position.
FVector FTransform::InverseTransformVector(const FVector& V) const
{
    return SafeDivide(Rotation.UnrotateVector(V), Scale3D);
}

// Applies this transform first and Parent second. The quaternion product therefore has Parent on
// the left, and this origin is carried through the whole of Parent.
FTransform FTransform::operator*(const FTransform& Parent) const
{
    FTransform Result;
    Result.Rotation = Parent.Rotation * Rotation;
    Result.Scale3D = Scale3D * Parent.Scale3D;
    Result.Translation = Parent.TransformPosition(Translation);
    return Result;
}

// Undoes operator*: the result times Other gives this transform back, unless Other has a scale
// component near zero.
FTransform FTransform::GetRelativeTransform(const FTransform& Other) const
{
    FTransform Result;
    Result.Rotation = Other.Rotation.Inverse() * Rotation;
    Result.Scale3D = SafeDivide(Scale3D, Other.Scale3D);
    Result.Translation = Other.InverseTransformPosition(Translation);
    return Result;
}

FTransform FTransform::Inverse() const
{
    const FQuat InvRotation = Rotation.Inverse();
    FTransform Result;
    Result.Rotation = InvRotation;
    Result.Scale3D = SafeDivide(FVector::OneVector, Scale3D);
    // With no rotation, translation (10,0,0) and scale 2 invert to translation (-5,0,0) and scale
    // 0.5.
    Result.Translation = SafeDivide(InvRotation.RotateVector(-Translation), Scale3D);
    return Result;
}

FMatrix FTransform::ToMatrixWithScale() const
{
    // The first three rows are the rotated axes, each stretched by its own scale.
    return FMatrix(Rotation.GetAxisX() * Scale3D.X, Rotation.GetAxisY() * Scale3D.Y,
                   Rotation.GetAxisZ() * Scale3D.Z, Translation);
}

FVector FTransform::GetUnitAxis(EAxis::Type Axis) const
{
    switch (Axis)
    {
    case EAxis::Y:
        return Rotation.GetAxisY();
    case EAxis::Z:
        return Rotation.GetAxisZ();
    case EAxis::X:
    default:
        return Rotation.GetAxisX();
    }
}

bool FTransform::Equals(const FTransform& Other, double Tolerance) const
{
    return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance) &&
           Scale3D.Equals(Other.Scale3D, Tolerance);
}

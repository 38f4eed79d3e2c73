#pragma once
// FMatrix: a 4x4 double matrix in the ROW-VECTOR convention: a point is a row
// on the left (p' = p * M), rows 0..2 are the transformed X, Y, Z axes and row
// 3 the translation. A * B therefore applies A first, then B. Both sides.
// - The default matrix is the identity.
// - TransformPosition adds the translation and does no perspective divide;
//   TransformVector ignores the translation.
// - Inverse() is the general 4x4 inverse; a singular matrix gives Identity.
// - FRotationMatrix rolls, then pitches, then yaws; MakeFromX/MakeFromXZ build
//   orthonormal frames and fall back to Identity for a zero X.

#include "Core/CoreTypes.h"
#include "Core/Vector.h"

struct FRotator;

struct FMatrix
{
    double M[4][4] = {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};

    static const FMatrix Identity;

    constexpr FMatrix() = default;
    // Rows X, Y, Z, W with the last column (0, 0, 0, 1).
    constexpr FMatrix(const FVector& InX, const FVector& InY, const FVector& InZ, const FVector& InW)
        : M{{InX.X, InX.Y, InX.Z, 0.0},
            {InY.X, InY.Y, InY.Z, 0.0},
            {InZ.X, InZ.Y, InZ.Z, 0.0},
            {InW.X, InW.Y, InW.Z, 1.0}}
    {
    }

    FMatrix operator*(const FMatrix& Other) const;
    bool operator==(const FMatrix& Other) const;
    bool operator!=(const FMatrix& Other) const { return !(*this == Other); }

    FVector TransformPosition(const FVector& V) const;
    FVector TransformVector(const FVector& V) const;

    FVector GetScaledAxis(EAxis::Type Axis) const { return GetScaledAxis(static_cast<int32>(Axis)); }
    // Row 0, 1 or 2; any other index is a bug (checked) and reads row 0.
    FVector GetScaledAxis(int32 Axis) const;
    FVector GetOrigin() const { return FVector(M[3][0], M[3][1], M[3][2]); }

    FMatrix GetTransposed() const;
    double Determinant() const;
    FMatrix Inverse() const;
};

inline constexpr FMatrix FMatrix::Identity{};

// A pure rotation, rows the rotated axes of the rotator.
struct FRotationMatrix : public FMatrix
{
    explicit FRotationMatrix(const FRotator& Rot);

    // A frame whose X is XAxis; Z leans on world Z, or world X when XAxis is
    // nearly vertical.
    static FMatrix MakeFromX(const FVector& XAxis);
    // A frame whose X is XAxis and whose Z is as close to ZAxis as X allows;
    // a ZAxis parallel to XAxis falls back to MakeFromX.
    static FMatrix MakeFromXZ(const FVector& XAxis, const FVector& ZAxis);
};

struct FTranslationMatrix : public FMatrix
{
    explicit FTranslationMatrix(const FVector& Delta);
};

struct FScaleMatrix : public FMatrix
{
    explicit FScaleMatrix(const FVector& Scale);
    explicit FScaleMatrix(double Scale) : FScaleMatrix(FVector(Scale)) {}
};

// Rotation, then translation to Origin.
struct FRotationTranslationMatrix : public FMatrix
{
    FRotationTranslationMatrix(const FRotator& Rot, const FVector& Origin);
};

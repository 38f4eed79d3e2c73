/*
 * Builds orthogonal axes from an angle or a direction and converts them to an engine transform.
 * The makers work purely in game space, and ToUE alone crosses into engine axes, splitting each
 * axis into a length for the scale and a direction for the rotation. Degenerate input is caught by
 * small thresholds, so no step divides by a length near zero.
 */
#include "Assets/KXBasis.h"

#include "Assets/KXMesh.h"

#include <cmath>

namespace
{
constexpr double MinAxisLength = 1e-9;  // shorter axes take their identity direction
constexpr double MinQuatSizeSq = 1e-8;  // smaller quaternions become the identity
constexpr double MinCrossSizeSq = 1e-8; // an up vector this parallel falls back

FVector Turn(const FVector& E, const FVector& K, double C, double S)
{
    // Rodrigues' rotation formula, where ^ is the cross and | the dot product. K must be of unit
    // length, or zero.
    return E * C + (K ^ E) * S + K * ((K | E) * (1.0 - C));
}

FVector UnitOr(const FVector& V, const FVector& Fallback)
{
    const double Length = V.Size();
    return Length > MinAxisLength ? V / Length : Fallback;
}
} // namespace

namespace KX
{
FBasis FBasis::Axis(const FVector& InAxis, double Angle)
{
    const FVector K = SafeNormal(InAxis);
    const double C = std::cos(Angle);
    const double S = std::sin(Angle);
    FBasis B;
    B.X = Turn(FVector(1.0, 0.0, 0.0), K, C, S);
    B.Y = Turn(FVector(0.0, 1.0, 0.0), K, C, S);
    B.Z = Turn(FVector(0.0, 0.0, 1.0), K, C, S);
    return B;
}

FBasis FBasis::Euler(const FVector& Angles)
{
    const FBasis A = Axis(FVector(0.0, 1.0, 0.0), Angles.Y);
    const FBasis B = Axis(FVector(1.0, 0.0, 0.0), Angles.X);
    const FBasis C = Axis(FVector(0.0, 0.0, 1.0), Angles.Z);
    FBasis Out;
    // The innermost turn happens first: Z, then X, then Y. Angles of (0, pi/2, 0) take the X axis
    // to (0, 0, -1).
    Out.X = A.Apply(B.Apply(C.X));
    Out.Y = A.Apply(B.Apply(C.Y));
    Out.Z = A.Apply(B.Apply(C.Z));
    return Out;
}

FBasis FBasis::LookingAt(const FVector& Direction, const FVector& Up)
{
    const FVector D = SafeNormal(Direction);
    FVector Right = D ^ Up;
    // Written as a negated comparison so that a NaN size also takes the fallback.
    if (!(Right.SizeSquared() >= MinCrossSizeSq))
        Right = D ^ FVector(1.0, 0.0, 0.0);
    const double RightSq = Right.SizeSquared();
    if (RightSq > MinCrossSizeSq)
        Right = Right / std::sqrt(RightSq);
    FBasis B;
    B.X = Right;
    // Right and D are perpendicular, so this needs no normalising. Direction (0, 0, -1) with Up
    // (0, 1, 0) gives back the identity axes.
    B.Y = Right ^ D;
    B.Z = -D;
    return B;
}

FTransform FBasis::ToUE(const FVector& Position) const
{
    const FVector Scale(Z.Size(), X.Size(), Y.Size());
    const FVector UX = UnitOr(X, FVector(1.0, 0.0, 0.0));
    const FVector UY = UnitOr(Y, FVector(0.0, 1.0, 0.0));
    const FVector UZ = UnitOr(Z, FVector(0.0, 0.0, 1.0));
    // Engine X is the game's -Z, hence the sign. The identity basis therefore gives the identity
    // rotation.
    const FMatrix Rotation(UEDir(-UZ), UEDir(UX), UEDir(UY), FVector::ZeroVector);
    FQuat Q(Rotation);
    if (!(Q.SizeSquared() >= MinQuatSizeSq))
        Q = FQuat::Identity;
    else
        Q.Normalize();
    return FTransform(Q, UEPoint(Position), Scale);
}
} // namespace KX

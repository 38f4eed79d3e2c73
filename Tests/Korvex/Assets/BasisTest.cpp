// Basis frames: axis-angle, Euler angles and look-at against known matrices,
// and the engine transforms they become.

#include "Assets/KXBasis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double Pi = 3.14159265358979323846;

::testing::AssertionResult SameBasis(const KX::FBasis& A, const FVector& X, const FVector& Y,
                                     const FVector& Z, double Tolerance = 1e-12)
{
    if (A.X.Equals(X, Tolerance) && A.Y.Equals(Y, Tolerance) && A.Z.Equals(Z, Tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "X (" << A.X.X << ", " << A.X.Y << ", " << A.X.Z << ") Y (" << A.Y.X << ", " << A.Y.Y << ", "
           << A.Y.Z << ") Z (" << A.Z.X << ", " << A.Z.Y << ", " << A.Z.Z << ")";
}

::testing::AssertionResult SameBasis(const KX::FBasis& A, const KX::FBasis& B, double Tolerance = 1e-12)
{
    return SameBasis(A, B.X, B.Y, B.Z, Tolerance);
}
} // namespace

TEST(KXBasisTest, AxisAngleMatchesTheRotationMatrices)
{
    const double A = 0.7;
    const double C = std::cos(A);
    const double S = std::sin(A);
    const struct
    {
        const char* Name;
        FVector Axis;
        FVector X, Y, Z; // the columns of the known matrix
    } Cases[] = {
        {"about Y", FVector(0.0, 1.0, 0.0), FVector(C, 0.0, -S), FVector(0.0, 1.0, 0.0), FVector(S, 0.0, C)},
        {"about X", FVector(1.0, 0.0, 0.0), FVector(1.0, 0.0, 0.0), FVector(0.0, C, S), FVector(0.0, -S, C)},
        {"about Z", FVector(0.0, 0.0, 1.0), FVector(C, S, 0.0), FVector(-S, C, 0.0), FVector(0.0, 0.0, 1.0)},
        {"about a long Z", FVector(0.0, 0.0, 5.0), FVector(C, S, 0.0), FVector(-S, C, 0.0),
         FVector(0.0, 0.0, 1.0)},
        {"zero axis", FVector(0.0, 0.0, 0.0), FVector(C, 0.0, 0.0), FVector(0.0, C, 0.0),
         FVector(0.0, 0.0, C)},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_TRUE(SameBasis(KX::FBasis::Axis(Case.Axis, A), Case.X, Case.Y, Case.Z));
    }
    // A quarter turn about Y takes X to -Z and Z to X.
    EXPECT_TRUE(SameBasis(KX::FBasis::Axis(FVector(0.0, 1.0, 0.0), Pi / 2.0), FVector(0.0, 0.0, -1.0),
                          FVector(0.0, 1.0, 0.0), FVector(1.0, 0.0, 0.0), 1e-15));
    // A third of a turn about the diagonal cycles the axes.
    EXPECT_TRUE(SameBasis(KX::FBasis::Axis(FVector(1.0, 1.0, 1.0), 2.0 * Pi / 3.0), FVector(0.0, 1.0, 0.0),
                          FVector(0.0, 0.0, 1.0), FVector(1.0, 0.0, 0.0)));
    EXPECT_TRUE(SameBasis(KX::FBasis::Axis(FVector(0.3, -0.4, 0.5), 0.0), KX::FBasis()));
}

TEST(KXBasisTest, EulerTurnsAboutZThenXThenY)
{
    EXPECT_TRUE(SameBasis(KX::FBasis::Euler(FVector(0.0, 0.0, 0.0)), KX::FBasis()));
    EXPECT_TRUE(
        SameBasis(KX::FBasis::Euler(FVector(0.0, 0.9, 0.0)), KX::FBasis::Axis(FVector(0.0, 1.0, 0.0), 0.9)));

    // The game's yaw: -Z of a basis from (0, a, 0) faces (-sin a, 0, -cos a).
    const double Yaw = 1.1;
    const FVector Facing = -KX::FBasis::Euler(FVector(0.0, Yaw, 0.0)).Z;
    EXPECT_TRUE(Facing.Equals(FVector(-std::sin(Yaw), 0.0, -std::cos(Yaw)), 1e-12));

    // Known matrix Ry(b) * Rx(a) * Rz(c) with a = b = c = pi/2:
    // Rz takes X to Y, Rx takes Y to Z, Ry takes Z to X, so X -> X; Y -> -X
    // -> -X; Z -> Z -> -Y -> -Y.
    EXPECT_TRUE(SameBasis(KX::FBasis::Euler(FVector(Pi / 2.0, Pi / 2.0, Pi / 2.0)), FVector(1.0, 0.0, 0.0),
                          FVector(0.0, 0.0, 1.0), FVector(0.0, -1.0, 0.0), 1e-15));

    // General angles against the product of the three matrices, written out.
    const double Ax = 0.3, Ay = -0.8, Az = 1.3;
    const double M[3][3] = {
        {std::cos(Ay) * std::cos(Az) + std::sin(Ay) * std::sin(Ax) * std::sin(Az),
         -std::cos(Ay) * std::sin(Az) + std::sin(Ay) * std::sin(Ax) * std::cos(Az),
         std::sin(Ay) * std::cos(Ax)},
        {std::cos(Ax) * std::sin(Az), std::cos(Ax) * std::cos(Az), -std::sin(Ax)},
        {-std::sin(Ay) * std::cos(Az) + std::cos(Ay) * std::sin(Ax) * std::sin(Az),
         std::sin(Ay) * std::sin(Az) + std::cos(Ay) * std::sin(Ax) * std::cos(Az),
         std::cos(Ay) * std::cos(Ax)},
    };
    EXPECT_TRUE(SameBasis(KX::FBasis::Euler(FVector(Ax, Ay, Az)), FVector(M[0][0], M[1][0], M[2][0]),
                          FVector(M[0][1], M[1][1], M[2][1]), FVector(M[0][2], M[1][2], M[2][2])));
}

TEST(KXBasisTest, LookingAtPointsZAgainstTheDirection)
{
    EXPECT_TRUE(
        SameBasis(KX::FBasis::LookingAt(FVector(0.0, 0.0, -1.0), FVector(0.0, 1.0, 0.0)), KX::FBasis()));
    // Up along the direction: the fallback leans on (1, 0, 0).
    EXPECT_TRUE(SameBasis(KX::FBasis::LookingAt(FVector(0.0, 1.0, 0.0), FVector(0.0, 1.0, 0.0)),
                          FVector(0.0, 0.0, -1.0), FVector(1.0, 0.0, 0.0), FVector(0.0, -1.0, 0.0)));
    // Looking along +X with Y up, from any length of direction.
    EXPECT_TRUE(SameBasis(KX::FBasis::LookingAt(FVector(4.0, 0.0, 0.0), FVector(0.0, 3.0, 0.0)),
                          FVector(0.0, 0.0, 1.0), FVector(0.0, 1.0, 0.0), FVector(-1.0, 0.0, 0.0)));
    // Looking at the game yaw's facing matches the Euler basis of that yaw.
    const double Yaw = -2.2;
    EXPECT_TRUE(
        SameBasis(KX::FBasis::LookingAt(FVector(-std::sin(Yaw), 0.0, -std::cos(Yaw)), FVector(0.0, 1.0, 0.0)),
                  KX::FBasis::Euler(FVector(0.0, Yaw, 0.0)), 1e-12));
    // A zero direction gives the zero basis.
    EXPECT_TRUE(
        SameBasis(KX::FBasis::LookingAt(FVector(), FVector(0.0, 1.0, 0.0)), FVector(), FVector(), FVector()));
}

TEST(KXBasisTest, ToUEMapsAxesScaleAndPosition)
{
    const FTransform Identity = KX::FBasis().ToUE(FVector());
    EXPECT_TRUE(Identity.Equals(FTransform::Identity, 1e-12));
    EXPECT_TRUE(
        KX::FBasis().ToUE(FVector(1.0, 2.0, 3.0)).GetLocation().Equals(FVector(-300.0, 100.0, 200.0), 1e-9));

    // Every basis turns a game point like the engine transform turns its engine point.
    const KX::FBasis Turned = KX::FBasis::Euler(FVector(0.4, -1.2, 2.0));
    const FTransform T = Turned.ToUE(FVector(0.5, -1.0, 2.0));
    for (const FVector& Local : {FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.3, -0.7, 2.0)})
    {
        const FVector Game = Turned.Apply(Local) + FVector(0.5, -1.0, 2.0);
        const FVector Engine = T.TransformPosition(KX::UEDir(Local) * 100.0);
        EXPECT_TRUE(Engine.Equals(KX::UEPoint(Game), 1e-9));
    }

    // A quarter yaw: the engine yaw is the negated game yaw.
    const FTransform Yawed = KX::FBasis::Axis(FVector(0.0, 1.0, 0.0), Pi / 2.0).ToUE(FVector());
    EXPECT_TRUE(Yawed.GetRotation().Equals(FQuat(FVector::UpVector, -Pi / 2.0), 1e-12));

    // Scale rides in the axis lengths: game X is engine Y.
    KX::FBasis Scaled;
    Scaled.X = FVector(2.0, 0.0, 0.0);
    const FTransform S = Scaled.ToUE(FVector());
    EXPECT_TRUE(S.GetScale3D().Equals(FVector(1.0, 2.0, 1.0), 1e-12));
    EXPECT_TRUE(S.GetRotation().Equals(FQuat::Identity, 1e-12));

    // The zero basis: identity rotation, zero scale.
    const KX::FBasis Zero{FVector(), FVector(), FVector()};
    const FTransform Z = Zero.ToUE(FVector());
    EXPECT_TRUE(Z.GetRotation().Equals(FQuat::Identity, 1e-12));
    EXPECT_EQ(Z.GetScale3D(), FVector(0.0, 0.0, 0.0));
}

/*
 * Checks vector, rotator, quaternion, matrix, transform, scalar and 2D box maths. The central rule
 * is that a rotator, the quaternion made from it and its rotation matrix turn a vector the same
 * way, so many tests convert between these forms and compare. Composition runs in two orders: for
 * quaternions the right operand acts first, for matrices and transforms the left one does.
 * VectorNear and SameRotation compare within a tolerance and print both operands when they differ.
 */
#include "Core/CoreMath.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// An absolute tolerance for results of a few double operations; several longer chains below allow
// 1.e-9 instead.
constexpr double Tight = 1.e-12;

::testing::AssertionResult VectorNear(const FVector& Actual, const FVector& Expected,
                                      double Tolerance = Tight)
{
    if (Actual.Equals(Expected, Tolerance))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << Actual.X << ", " << Actual.Y << ", " << Actual.Z << ") vs (" << Expected.X << ", "
           << Expected.Y << ", " << Expected.Z << ")";
}

// The same rotation, whatever the sign of the quaternion.
::testing::AssertionResult SameRotation(const FQuat& A, const FQuat& B, double Tolerance = 1.e-9)
{
    // A quaternion and its negative turn a vector alike. Nothing here flips a sign, so that case
    // is left to FQuat::Equals.
    if (A.Equals(B, Tolerance))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << A.X << ", " << A.Y << ", " << A.Z << ", " << A.W << ") vs (" << B.X << ", " << B.Y
           << ", " << B.Z << ", " << B.W << ")";
}
} // namespace

TEST(MathRotation, SignConventionsAgreeAcrossRotatorQuatAndMatrix)
{
    struct FCase
    {
        const char* Name;
        FRotator Rot;
        FVector In;
        FVector Out;
    };
    // FRotator takes pitch, yaw, roll. In the combined rows, roll takes Y to -Z, pitch takes -Z to
    // X and yaw takes X to Y, so Right ends where it began. Up goes from Z to Y by roll, stays
    // there under pitch, and yaw takes it to -X.
    const FCase Cases[] = {
        {"yaw 90 turns X to Y", FRotator(0, 90, 0), FVector::ForwardVector, FVector::RightVector},
        {"yaw 90 turns Y to -X", FRotator(0, 90, 0), FVector::RightVector, -FVector::ForwardVector},
        {"pitch 90 turns X to Z", FRotator(90, 0, 0), FVector::ForwardVector, FVector::UpVector},
        {"pitch 90 turns Z to -X", FRotator(90, 0, 0), FVector::UpVector, -FVector::ForwardVector},
        {"roll 90 turns Y to -Z", FRotator(0, 0, 90), FVector::RightVector, -FVector::UpVector},
        {"roll 90 turns Z to Y", FRotator(0, 0, 90), FVector::UpVector, FVector::RightVector},
        {"roll first, then pitch, then yaw", FRotator(90, 90, 90), FVector::RightVector,
         FVector::RightVector},
        {"roll, pitch, yaw of Up", FRotator(90, 90, 90), FVector::UpVector, -FVector::ForwardVector},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // All three forms have to agree on the same case, and undoing the turn with the rotator
        // and the quaternion must lead from Out back to In.
        EXPECT_TRUE(VectorNear(Case.Rot.RotateVector(Case.In), Case.Out));
        EXPECT_TRUE(VectorNear(FQuat(Case.Rot).RotateVector(Case.In), Case.Out));
        EXPECT_TRUE(VectorNear(FRotationMatrix(Case.Rot).TransformVector(Case.In), Case.Out));
        EXPECT_TRUE(VectorNear(Case.Rot.UnrotateVector(Case.Out), Case.In));
        EXPECT_TRUE(VectorNear(FQuat(Case.Rot).UnrotateVector(Case.Out), Case.In));
    }

    // An axis-angle turn about Up has the sense of yaw; the cross product keeps X ^ Y == Z.
    EXPECT_TRUE(SameRotation(FQuat(FVector::UpVector, FMath::HALF_PI), FQuat(FRotator(0, 90, 0)), Tight));
    EXPECT_EQ(FVector::ForwardVector ^ FVector::RightVector, FVector::UpVector);

    // The three angles are different and none is zero, so a mixed-up axis or sign would show.
    const FRotator Aim(30, 60, 20);
    EXPECT_TRUE(VectorNear(Aim.GetForwardVector(), Aim.RotateVector(FVector::ForwardVector)));
    EXPECT_TRUE(VectorNear(Aim.GetRightVector(), Aim.RotateVector(FVector::RightVector)));
    EXPECT_TRUE(VectorNear(Aim.GetUpVector(), Aim.RotateVector(FVector::UpVector)));
    EXPECT_TRUE(VectorNear(Aim.Vector(), Aim.GetForwardVector()));
    EXPECT_TRUE(VectorNear(FQuat(Aim).GetAxisZ(), Aim.GetUpVector()));
}

TEST(MathRotation, DirectionToRotationFacesTheDirection)
{
    const FRotator Up45 = FVector(1, 0, 1).Rotation();
    EXPECT_NEAR(Up45.Pitch, 45.0, Tight);
    EXPECT_NEAR(Up45.Yaw, 0.0, Tight);
    EXPECT_NEAR(FVector(0, 5, 0).Rotation().Yaw, 90.0, Tight);

    const FVector Direction = FVector(-3, 4, -2).GetSafeNormal();
    // A direction says nothing about the turn around itself, so roll is exactly 0 and compared
    // without a tolerance.
    EXPECT_EQ(Direction.Rotation().Roll, 0.0);
    EXPECT_TRUE(VectorNear(Direction.Rotation().Vector(), Direction));
    EXPECT_TRUE(VectorNear(Direction.ToOrientationQuat().GetAxisX(), Direction));
}

TEST(MathRotation, RotatorQuatMatrixRoundTripOverAGrid)
{
    // Pitch stops at 88 because at 90 degrees yaw and roll turn about the same line and cannot be
    // told apart afterwards; the next test covers that. The steps are whole numbers, which doubles
    // add without error, and give 9 × 13 × 11 = 1287 rotations.
    for (double Pitch = -88.0; Pitch <= 88.0; Pitch += 22.0)
    {
        for (double Yaw = -179.0; Yaw <= 180.0; Yaw += 29.0)
        {
            for (double Roll = -170.0; Roll <= 180.0; Roll += 34.0)
            {
                const FRotator Rot(Pitch, Yaw, Roll);
                SCOPED_TRACE(testing::Message() << Pitch << " " << Yaw << " " << Roll);
                const FRotator Back = FQuat(Rot).Rotator();
                EXPECT_NEAR(Back.Pitch, Pitch, 1.e-9);
                EXPECT_NEAR(Back.Yaw, Yaw, 1.e-9);
                EXPECT_NEAR(Back.Roll, Roll, 1.e-9);
                EXPECT_TRUE(SameRotation(FQuat(FRotationMatrix(Rot)), FQuat(Rot), Tight));
            }
        }
    }
    // Wound-up angles give the same rotation as their normalised forms.
    EXPECT_TRUE(FQuat(FRotator(30, 400, -350)).Rotator().Equals(FRotator(30, 40, 10), 1.e-9));
}

TEST(MathRotation, StraightUpOrDownSnapsPitchAndKeepsTheRotation)
{
    const FRotator Cases[] = {FRotator(90, 30, 10), FRotator(-90, 30, 10), FRotator(90, -120, 75),
                              FRotator(-90, 0, 0)};
    for (const FRotator& Rot : Cases)
    {
        SCOPED_TRACE(testing::Message() << Rot.Pitch << " " << Rot.Yaw << " " << Rot.Roll);
        const FQuat Q(Rot);
        const FRotator Back = Q.Rotator();
        // Yaw and roll may come back different here, since only their combination matters at a
        // pitch of 90 or -90. Hence only pitch is compared as a number, and exactly, while the
        // rest is compared as a rotation.
        EXPECT_EQ(Back.Pitch, Rot.Pitch);
        EXPECT_TRUE(SameRotation(FQuat(Back), Q));
    }
}

TEST(MathQuat, FromScaledMatrixIsNormalised)
{
    const FRotator Rot(-25, 140, 65);
    // The scale acts first and stretches the rotation's axes by 2, 3.5 and 0.25. The conversion to
    // a quaternion has to divide these lengths out and ignore the translation.
    const FMatrix Scaled =
        FScaleMatrix(FVector(2.0, 3.5, 0.25)) * FRotationTranslationMatrix(Rot, FVector(5, 6, 7));
    const FQuat Q(Scaled);
    EXPECT_NEAR(Q.Size(), 1.0, Tight);
    EXPECT_TRUE(Q.IsNormalized());
    EXPECT_TRUE(SameRotation(Q, FQuat(Rot), Tight));

    // Half turns exercise every branch of the conversion.
    const FRotator HalfTurns[] = {FRotator(0, 180, 0), FRotator(180, 0, 0), FRotator(0, 0, 180)};
    // In a half turn W is 0, so a conversion cannot divide by it and has to start from another
    // component. The three turns go about Z, Y and X, which makes each of those components the
    // largest once.
    for (const FRotator& Turn : HalfTurns)
    {
        EXPECT_TRUE(SameRotation(FQuat(FScaleMatrix(3.0) * FRotationMatrix(Turn)), FQuat(Turn), Tight));
    }
    // A zero scale flattens the Y axis, so no rotation can be read from the matrix and identity is
    // the fallback.
    EXPECT_EQ(FQuat(FScaleMatrix(FVector(1, 0, 1))), FQuat::Identity);
}

TEST(MathQuat, CompositionAppliesTheRightOperandFirst)
{
    const FQuat Yaw(FRotator(0, 90, 0));
    const FQuat Pitch(FRotator(90, 0, 0));
    // Pitch first raises X to Z, which yaw leaves alone.
    EXPECT_TRUE(VectorNear((Yaw * Pitch).RotateVector(FVector::ForwardVector), FVector::UpVector));
    // In the other order yaw turns X to Y first, and pitch, which turns about the Y axis, leaves
    // it there.
    EXPECT_TRUE(VectorNear((Pitch * Yaw).RotateVector(FVector::ForwardVector), FVector::RightVector));
    EXPECT_TRUE(SameRotation(Yaw * Yaw.Inverse(), FQuat::Identity, Tight));
    EXPECT_NEAR(Yaw.GetAngle(), FMath::HALF_PI, Tight);
    // Both quaternions have W = cos 45° and their axes are perpendicular, so their dot product is
    // 0.5 and the angle between them is 2 · acos(0.5) = 120 degrees.
    EXPECT_NEAR(Yaw.AngularDistance(Pitch), FMath::DegreesToRadians(120.0), 1.e-9);
}

TEST(MathQuat, FindBetweenNormalsTurnsAOntoB)
{
    // The last three pairs are opposite vectors. Their cross product is zero and names no axis, so
    // any perpendicular one will do; the loop therefore checks where the vector lands, not which
    // axis was used.
    const FVector Cases[][2] = {
        {FVector::ForwardVector, FVector::RightVector},
        {FVector::UpVector, FVector(1, 1, 0).GetSafeNormal()},
        {FVector(1, 2, 3).GetSafeNormal(), FVector(-3, 0.5, 1).GetSafeNormal()},
        {FVector::ForwardVector, FVector::ForwardVector},
        {FVector::ForwardVector, -FVector::ForwardVector},
        {FVector::UpVector, -FVector::UpVector},
        {FVector(1, 2, 3).GetSafeNormal(), -FVector(1, 2, 3).GetSafeNormal()},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case[0].X << " " << Case[0].Y << " " << Case[0].Z << " -> "
                                        << Case[1].X << " " << Case[1].Y << " " << Case[1].Z);
        const FQuat Q = FQuat::FindBetweenNormals(Case[0], Case[1]);
        EXPECT_NEAR(Q.Size(), 1.0, Tight);
        EXPECT_TRUE(VectorNear(Q.RotateVector(Case[0]), Case[1]));
    }
    // The shortest turn: X onto Y is a pure +90 yaw.
    EXPECT_TRUE(SameRotation(FQuat::FindBetweenNormals(FVector::ForwardVector, FVector::RightVector),
                             FQuat(FRotator(0, 90, 0)), Tight));
}

TEST(MathQuat, SlerpHitsEndpointsMidpointAndTakesTheShorterPath)
{
    const FQuat A(FRotator(0, 10, 0));
    const FQuat B(FRotator(0, 100, 0));
    EXPECT_TRUE(SameRotation(FQuat::Slerp(A, B, 0.0), A, Tight));
    EXPECT_TRUE(SameRotation(FQuat::Slerp(A, B, 1.0), B, Tight));
    // The angle grows evenly: from 10 to 100, half the way is 55 and a quarter is 10 + 22.5 =
    // 32.5. A normalised linear blend would also hit the midpoint but miss the quarter.
    EXPECT_TRUE(SameRotation(FQuat::Slerp(A, B, 0.5), FQuat(FRotator(0, 55, 0)), Tight));
    EXPECT_TRUE(SameRotation(FQuat::Slerp(A, B, 0.25), FQuat(FRotator(0, 32.5, 0)), Tight));

    // 170 and -170 are 20 degrees apart through 180, not 340 through 0;
    // flipping the sign of one quaternion must not change the answer.
    const FQuat Left(FRotator(0, 170, 0));
    const FQuat Right(FRotator(0, -170, 0));
    const FQuat Flipped(-Right.X, -Right.Y, -Right.Z, -Right.W);
    EXPECT_TRUE(SameRotation(FQuat::Slerp(Left, Right, 0.5), FQuat(FRotator(0, 180, 0)), Tight));
    EXPECT_TRUE(SameRotation(FQuat::Slerp(Left, Flipped, 0.5), FQuat(FRotator(0, 180, 0)), Tight));
    // A quarter of the 20 degrees from 170 is 5, hence 175.
    EXPECT_TRUE(SameRotation(FQuat::Slerp(Left, Right, 0.25), FQuat(FRotator(0, 175, 0)), Tight));

    // Nearly parallel inputs blend linearly: finite, close, and normalised by Slerp.
    const FQuat Near(FRotator(0, 10.001, 0));
    // The inputs are a thousandth of a degree apart, so the spherical weights would divide by a
    // sine close to zero.
    const FQuat Raw = FQuat::Slerp_NotNormalized(A, Near, 0.5);
    EXPECT_TRUE(FMath::IsFinite(Raw.W));
    EXPECT_TRUE(SameRotation(FQuat::Slerp(A, Near, 0.5), FQuat(FRotator(0, 10.0005, 0)), 1.e-9));
    // FastLerp does not return unit length, hence GetNormalized. At 0.5 the linear and the
    // spherical blend point the same way, so the tight tolerance holds.
    EXPECT_TRUE(
        SameRotation(FQuat::FastLerp(Left, Flipped, 0.5).GetNormalized(), FQuat(FRotator(0, 180, 0)), Tight));
}

TEST(MathTransform, ChildTimesParentPlacesTheChildInTheWorld)
{
    // The arguments are rotation, translation and scale. The parent's scale is uniform on purpose:
    // an uneven one applied after a rotated child would shear, which these three parts cannot
    // express.
    const FTransform ParentWorld(FRotator(20, 90, 0), FVector(100, 200, 300), FVector(2.0));
    const FTransform ChildRelative(FRotator(0, 45, 10), FVector(50, 0, 0), FVector(1.0, 2.0, 3.0));
    const FTransform ChildWorld = ChildRelative * ParentWorld;

    const FVector Points[] = {FVector::ZeroVector, FVector(10, -20, 5), FVector(-7, 3, 40)};
    for (const FVector& P : Points)
    {
        // The reference goes through the two transforms step by step, child to parent and parent
        // to world. The product, its matrix and its inverse must all match that path.
        const FVector Expected = ParentWorld.TransformPosition(ChildRelative.TransformPosition(P));
        EXPECT_TRUE(VectorNear(ChildWorld.TransformPosition(P), Expected, 1.e-9));
        EXPECT_TRUE(VectorNear(ChildWorld.ToMatrixWithScale().TransformPosition(P), Expected, 1.e-9));
        EXPECT_TRUE(VectorNear(ChildWorld.InverseTransformPosition(Expected), P, 1.e-9));
    }
    // The child origin sits 50 cm along the parent's forward axis, doubled.
    EXPECT_TRUE(VectorNear(ChildWorld.GetLocation(),
                           ParentWorld.GetLocation() + ParentWorld.GetUnitAxis(EAxis::X) * 100.0, 1.e-9));

    // This undoes the multiplication: the child's world transform relative to its parent is the
    // original relative one, uneven scale included.
    const FTransform Back = ChildWorld.GetRelativeTransform(ParentWorld);
    EXPECT_TRUE(Back.Equals(ChildRelative, 1.e-9));
    EXPECT_TRUE((Back * ParentWorld).Equals(ChildWorld, 1.e-9));
}

TEST(MathTransform, InverseUndoesTheTransform)
{
    const FTransform Place(FRotator(-30, 120, 45), FVector(-5, 8, 13), FVector(0.5));
    // A uniform scale of 0.5 has an inverse that is again a plain transform, with scale 2, so the
    // product can be compared with Identity as a whole.
    const FTransform Inv = Place.Inverse();
    const FVector P(3, -4, 12);
    EXPECT_TRUE(VectorNear(Inv.TransformPosition(Place.TransformPosition(P)), P, 1.e-9));
    EXPECT_TRUE((Place * Inv).Equals(FTransform::Identity, 1.e-9));

    // Exact even with rotation and non-uniform scale.
    const FTransform Squashed(FRotator(10, 20, 30), FVector(1, 2, 3), FVector(1.0, 4.0, 0.5));
    // With an uneven scale the inverse may not fit into one transform, so the vector is turned
    // back and unscaled directly: first the rotation is undone, then each axis is divided by its
    // scale.
    EXPECT_TRUE(VectorNear(Squashed.InverseTransformVector(Squashed.TransformVector(P)), P, 1.e-9));
    EXPECT_TRUE(VectorNear(Squashed.TransformVectorNoScale(P), FRotator(10, 20, 30).RotateVector(P), 1.e-9));

    // A flattened axis inverts to zero instead of infinity.
    const FTransform Flat(FQuat::Identity, FVector::ZeroVector, FVector(1, 1, 0));
    EXPECT_TRUE(Flat.InverseTransformPosition(FVector(1, 2, 3)).IsFinite());
    // X and Y have scale 1 and survive; the 3 on the flat Z axis cannot be recovered and becomes
    // 0.
    EXPECT_EQ(Flat.InverseTransformPosition(FVector(1, 2, 3)), FVector(1, 2, 0));
}

TEST(MathRotation, NormalizeAndClampAxisTable)
{
    struct FCase
    {
        double In;
        double Normalized;
        double Clamped;
    };
    // NormalizeAxis yields values above -180 up to and including 180, so -180 becomes 180.
    // ClampAxis yields 0 up to but not including 360, so 360 becomes 0. An input of 190 gives -170
    // and 190.
    const FCase Cases[] = {
        {0.0, 0.0, 0.0},        {180.0, 180.0, 180.0}, {-180.0, 180.0, 180.0}, {190.0, -170.0, 190.0},
        {-190.0, 170.0, 170.0}, {360.0, 0.0, 0.0},     {-360.0, 0.0, 0.0},     {540.0, 180.0, 180.0},
        {-540.0, 180.0, 180.0}, {720.5, 0.5, 0.5},     {-0.5, -0.5, 359.5},    {-90.0, -90.0, 270.0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.In);
        EXPECT_EQ(FRotator::NormalizeAxis(Case.In), Case.Normalized);
        EXPECT_EQ(FMath::UnwindDegrees(Case.In), Case.Normalized);
        EXPECT_EQ(FRotator::ClampAxis(Case.In), Case.Clamped);
    }
    // Adding 360 to this tiny negative value rounds to exactly 360, which lies outside the range,
    // so it has to wrap to 0.
    EXPECT_EQ(FRotator::ClampAxis(-1.e-20), 0.0);
    EXPECT_NEAR(FMath::UnwindRadians(-FMath::PI), FMath::PI, Tight);
    EXPECT_NEAR(FMath::UnwindRadians(3.0 * FMath::TWO_PI + 0.25), 0.25, 1.e-9);

    // The two yaws are 360 apart as numbers but name the same angle, so Equals has to wrap the
    // difference before it applies the tolerance.
    EXPECT_TRUE(FRotator(0, 359.99999, 0).Equals(FRotator(0, -0.00001, 0)));
    EXPECT_FALSE(FRotator(0, 10, 0).Equals(FRotator(0, 10.1, 0)));
    EXPECT_TRUE(FRotator(360, -720, 0).IsNearlyZero());
    // Each axis is wrapped on its own: 200 to -160, -190 to 170, 540 to 180. Pitch is not folded
    // into the range of -90 to 90.
    EXPECT_EQ(FRotator(200, -190, 540).GetNormalized(), FRotator(-160, 170, 180));
    EXPECT_TRUE(VectorNear(
        FRotator(15, 70, -40).GetInverse().RotateVector(FRotator(15, 70, -40).RotateVector(FVector(1, 2, 3))),
        FVector(1, 2, 3), 1.e-9));
}

TEST(MathMatrix, InverseDeterminantAndFrames)
{
    const FMatrix Place =
        FScaleMatrix(FVector(2, 3, 4)) * FRotationTranslationMatrix(FRotator(10, 20, 30), FVector(5, -6, 7));
    // The determinant is the product of the scales, 2 × 3 × 4; the rotation contributes 1 and the
    // translation nothing.
    EXPECT_NEAR(Place.Determinant(), 24.0, 1.e-12);
    const FMatrix Product = Place * Place.Inverse();
    for (int32 I = 0; I < 4; ++I)
    {
        for (int32 J = 0; J < 4; ++J)
        {
            EXPECT_NEAR(Product.M[I][J], I == J ? 1.0 : 0.0, 1.e-12);
        }
    }
    const FVector P(1, 2, 3);
    EXPECT_TRUE(VectorNear(Place.Inverse().TransformPosition(Place.TransformPosition(P)), P));
    EXPECT_TRUE(VectorNear(Place.TransformPosition(FVector::ZeroVector), Place.GetOrigin()));
    // A direction ignores the translation, so the image of the X axis is the matrix's scaled X
    // axis itself.
    EXPECT_TRUE(VectorNear(Place.TransformVector(FVector::ForwardVector), Place.GetScaledAxis(EAxis::X)));
    // With a zero scale there is no inverse, and Identity is returned instead of infinities.
    EXPECT_EQ(FScaleMatrix(FVector(1, 0, 1)).Inverse(), FMatrix::Identity);

    // A rotation's transpose is its inverse.
    const FRotationMatrix Rot(FRotator(35, -60, 80));
    EXPECT_NEAR(Rot.Determinant(), 1.0, Tight);
    EXPECT_TRUE(VectorNear(Rot.GetTransposed().TransformVector(Rot.TransformVector(P)), P));

    struct FCase
    {
        FVector X;
        FVector Z;
    };
    // X need not have unit length: (3, 4, 0) becomes (0.6, 0.8, 0). In the last two rows X is
    // parallel or almost opposite to the given Z, so Z alone hardly fixes the frame.
    const FCase Frames[] = {
        {FVector(3, 4, 0), FVector::UpVector},
        {FVector(1, -2, 5), FVector(0, 1, 1)},
        {FVector(0, 0, 2), FVector::UpVector}, // vertical X: MakeFromX leans on world X
        {FVector(0.001, 0, -1), FVector(0, 0, 1)},
    };
    for (const FCase& Frame : Frames)
    {
        SCOPED_TRACE(testing::Message() << Frame.X.X << " " << Frame.X.Y << " " << Frame.X.Z);
        const FMatrix Made[] = {FRotationMatrix::MakeFromX(Frame.X),
                                FRotationMatrix::MakeFromXZ(Frame.X, Frame.Z)};
        // Both builders must keep the direction of X and give a right-handed frame of
        // perpendicular unit axes. X ^ Y == Z and a determinant of +1 rule out a mirrored one.
        for (const FMatrix& M : Made)
        {
            const FVector X = M.GetScaledAxis(EAxis::X);
            const FVector Y = M.GetScaledAxis(EAxis::Y);
            const FVector Z = M.GetScaledAxis(EAxis::Z);
            EXPECT_TRUE(VectorNear(X, Frame.X.GetSafeNormal()));
            EXPECT_NEAR(Y.Size(), 1.0, Tight);
            EXPECT_NEAR(X | Y, 0.0, Tight);
            EXPECT_TRUE(VectorNear(X ^ Y, Z));
            EXPECT_NEAR(M.Determinant(), 1.0, Tight);
        }
    }
    EXPECT_TRUE(VectorNear(FRotationMatrix::MakeFromX(FVector(0, 0, 2)).GetScaledAxis(EAxis::Z),
                           FVector::ForwardVector));
    // Z cannot equal the requested direction, because (1, -2, 5) | (0, 1, 1) = 3 and the two are
    // not perpendicular. It only has to lie on the same side.
    EXPECT_GT(FRotationMatrix::MakeFromXZ(FVector(1, -2, 5), FVector(0, 1, 1)).GetScaledAxis(EAxis::Z) |
                  FVector(0, 1, 1),
              0.0);
    EXPECT_EQ(FRotationMatrix::MakeFromX(FVector::ZeroVector), FMatrix::Identity);
}

TEST(MathVector, NormalsSizesAndComponents)
{
    // A length of 1.e-5 counts as no direction. GetSafeNormal then gives zero, while Normalize
    // returns false and leaves the vector as it was.
    EXPECT_EQ(FVector(1.e-5, 0, 0).GetSafeNormal(), FVector::ZeroVector);
    FVector Tiny(1.e-5, 0, 0);
    EXPECT_FALSE(Tiny.Normalize());
    EXPECT_EQ(Tiny, FVector(1.e-5, 0, 0));
    FVector Long(0, 3, 4);
    EXPECT_TRUE(Long.Normalize());
    EXPECT_TRUE(VectorNear(Long, FVector(0, 0.6, 0.8)));
    // Z plays no part in the 2D form: the length of (3, 4) is 5, and the result has Z = 0.
    EXPECT_EQ(FVector(3, 4, 12).GetSafeNormal2D(), FVector(0.6, 0.8, 0.0));
    EXPECT_EQ(FVector(0, 0, 5).GetSafeNormal2D(), FVector::ZeroVector);

    // 9 + 16 + 144 = 169 = 13², so the root is exact and needs no tolerance. The distance cases
    // below use the same difference, (3, 4, 12).
    EXPECT_EQ(FVector(3, 4, 12).Size(), 13.0);
    EXPECT_EQ(FVector(3, 4, 12).Size2D(), 5.0);
    EXPECT_EQ(FVector::Dist(FVector(1, 1, 1), FVector(4, 5, 13)), 13.0);
    EXPECT_EQ(FVector::Dist2D(FVector(1, 1, 1), FVector(4, 5, 13)), 5.0);
    EXPECT_EQ(FVector(-2, 7, 3).GetMax(), 7.0);
    EXPECT_EQ(FVector(-2, 7, 3).GetMin(), -2.0);
    EXPECT_EQ(FVector(-2, 7, -3).GetAbs(), FVector(2, 7, 3));
    FVector Indexed(1, 2, 3);
    Indexed[2] = 9.0;
    EXPECT_EQ(Indexed, FVector(1, 2, 9));
    EXPECT_TRUE(FVector(1, std::nan(""), 0).ContainsNaN());
    EXPECT_FALSE(FVector(1, HUGE_VAL, 0).IsFinite());
    EXPECT_EQ(FVector2D(3, 4).GetSafeNormal(), FVector2D(0.6, 0.8));
    EXPECT_EQ(FVector2D(1.e-5, 0).GetSafeNormal(), FVector2D::ZeroVector);
}

TEST(MathScalar, RoundingAndFractions)
{
    struct FCase
    {
        double In;
        int32 Floor;
        int32 Ceil;
        int32 Round;
    };
    // Halves round upwards: 2.5 to 3, -2.5 to -2 and -0.5 to 0. The value just below 0.5 is there
    // because adding 0.5 to it gives 1.0 in a double, so a plain floor of the sum would return 1.
    // 1.e300 does not fit an int32 and stops at the largest one.
    const FCase Cases[] = {
        {2.5, 2, 3, 3},     {-0.5, -1, 0, 0},
        {-2.5, -3, -2, -2}, {0.49999999999999994, 0, 1, 0},
        {-1.0, -1, -1, -1}, {1.e300, 2147483647, 2147483647, 2147483647},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.In);
        EXPECT_EQ(FMath::FloorToInt(Case.In), Case.Floor);
        EXPECT_EQ(FMath::CeilToInt(Case.In), Case.Ceil);
        EXPECT_EQ(FMath::RoundToInt(Case.In), Case.Round);
    }
    EXPECT_EQ(FMath::RoundToInt(std::nan("")), 0);
    // The fraction is measured from the floor, so it is not negative here: -0.25 - (-1) = 0.75.
    EXPECT_EQ(FMath::Frac(-0.25), 0.75);
    // Rounding can push a dot product slightly past 1, where the arc cosine would be NaN; such an
    // input counts as 1.
    EXPECT_EQ(FMath::Acos(1.0000001), 0.0);
    // A zero divisor gives 0, where the standard fmod would give NaN.
    EXPECT_EQ(FMath::Fmod(5.0, 0.0), 0.0);
    EXPECT_EQ(FMath::Lerp(FVector(0, 0, 0), FVector(10, 20, 30), 0.5), FVector(5, 10, 15));
    EXPECT_EQ(FMath::Clamp(7, 0, 5), 5);
    EXPECT_EQ(FMath::Sign(-3.0), -1.0);
}

TEST(MathBox2D, GrowsFromEmptyAndTestsContainment)
{
    FBox2D Box;
    EXPECT_FALSE(Box.bIsValid);
    EXPECT_FALSE(Box.IsInsideOrOn(FVector2D::ZeroVector));

    // The first point sets both corners. Stretching from the default corners instead could pull
    // the origin into the box.
    Box += FVector2D(5, 5);
    EXPECT_TRUE(Box.bIsValid);
    EXPECT_EQ(Box.Min, FVector2D(5, 5));
    EXPECT_EQ(Box.Max, FVector2D(5, 5));
    // Minimum and maximum are taken per axis, so (5, 5), (-1, 9) and (3, 2) give the corners (-1,
    // 2) and (5, 9), neither of which was added as a point.
    Box += FVector2D(-1, 9);
    Box += FVector2D(3, 2);
    EXPECT_EQ(Box.Min, FVector2D(-1, 2));
    EXPECT_EQ(Box.Max, FVector2D(5, 9));
    EXPECT_EQ(Box.GetCenter(), FVector2D(2, 5.5));
    // The extent is half the size, measured from the centre: 6 / 2 and 7 / 2.
    EXPECT_EQ(Box.GetExtent(), FVector2D(3, 3.5));
    EXPECT_EQ(Box.GetSize(), FVector2D(6, 7));

    EXPECT_TRUE(Box.IsInside(FVector2D(0, 3)));
    EXPECT_FALSE(Box.IsInside(FVector2D(5, 3))); // on the edge
    EXPECT_TRUE(Box.IsInsideOrOn(FVector2D(5, 3)));
    EXPECT_FALSE(Box.IsInsideOrOn(FVector2D(5.01, 3)));

    EXPECT_TRUE(Box.Intersect(FBox2D(FVector2D(5, 9), FVector2D(8, 12)))); // corners touch
    // Being apart on one axis is enough: X starts at 5.5, beyond 5, although the Y ranges overlap.
    EXPECT_FALSE(Box.Intersect(FBox2D(FVector2D(5.5, 0), FVector2D(8, 12))));
    EXPECT_FALSE(Box.Intersect(FBox2D()));

    // Every side moves out by 1, so the size grows by 2 on each axis.
    const FBox2D Grown = Box.ExpandBy(1.0);
    EXPECT_EQ(Grown.Min, FVector2D(-2, 1));
    EXPECT_EQ(Grown.Max, FVector2D(6, 10));
    EXPECT_TRUE(Grown.IsInside(FVector2D(5.5, 9.5)));
}

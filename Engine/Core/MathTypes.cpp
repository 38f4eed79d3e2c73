/*
 * Implements the vector, rotator, quaternion and matrix maths and the conversions between them.
 * Matrices act on row vectors: rows 0 to 2 hold the transformed axes and row 3 the translation, so
 * in a product the left matrix applies first. Rotators hold degrees, while quaternions are built
 * from half angles in radians. FQuat(FRotator) and FRotationMatrix expand the same yaw, pitch and
 * roll order separately, so a change of sign or order in one must be made in the other and in
 * FQuat::Rotator, which reads the angles back.
 */
#include "Core/Matrix.h"
#include "Core/Quat.h"
#include "Core/Rotator.h"
#include "Core/Vector.h"

namespace
{
// Below this cos(pitch) a quaternion counts as looking straight up or down:
// yaw and roll then share one degree of freedom and pitch snaps to +-90.
constexpr double GimbalCosPitch = 1.e-8;
// Slerp blends linearly once the quaternions are this close to parallel.
constexpr double SlerpParallelCosine = 0.9999;
// FindBetweenNormals treats 1 + A.B below this as opposite vectors.
constexpr double OppositeNormalsW = 1.e-6;

// Sine and cosine of an angle in degrees, reduced first so large angles keep
// their precision.
void SinCosDegrees(double Degrees, double& OutSin, double& OutCos)
{
    const double Radians = FMath::DegreesToRadians(FMath::Fmod(Degrees, 360.0));
    OutSin = FMath::Sin(Radians);
    OutCos = FMath::Cos(Radians);
}

// For unit quaternions this is the cosine of half the angle between the two rotations, with a sign
// that depends on which of q and -q was given.
double Dot(const FQuat& A, const FQuat& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W;
}

// A plain weighted sum, which need not have unit length; callers that need a rotation normalise
// it.
FQuat Blend(const FQuat& A, double ScaleA, const FQuat& B, double ScaleB)
{
    return FQuat(A.X * ScaleA + B.X * ScaleB, A.Y * ScaleA + B.Y * ScaleB, A.Z * ScaleA + B.Z * ScaleB,
                 A.W * ScaleA + B.W * ScaleB);
}

// 3x3 minor of M without row SkipRow and column SkipCol.
double Minor(const FMatrix& M, int32 SkipRow, int32 SkipCol)
{
    // Row advances for kept rows and Col for kept columns, which packs the rest tightly. Skipping
    // row 1 and column 2 gathers rows 0, 2, 3 and columns 0, 1, 3.
    double Sub[3][3] = {};
    int32 Row = 0;
    for (int32 I = 0; I < 4; ++I)
    {
        if (I == SkipRow)
        {
            continue;
        }
        int32 Col = 0;
        for (int32 J = 0; J < 4; ++J)
        {
            if (J != SkipCol)
            {
                Sub[Row][Col++] = M.M[I][J];
            }
        }
        ++Row;
    }
    return Sub[0][0] * (Sub[1][1] * Sub[2][2] - Sub[1][2] * Sub[2][1]) -
           Sub[0][1] * (Sub[1][0] * Sub[2][2] - Sub[1][2] * Sub[2][0]) +
           Sub[0][2] * (Sub[1][0] * Sub[2][1] - Sub[1][1] * Sub[2][0]);
}

double Cofactor(const FMatrix& M, int32 Row, int32 Col)
{
    // Signs alternate like a chessboard, with plus at (0,0).
    const double Sign = ((Row + Col) % 2 == 0) ? 1.0 : -1.0;
    return Sign * Minor(M, Row, Col);
}
} // namespace

// ---------------------------------------------------------------- FVector

double& FVector::operator[](int32 Index)
{
    check(Index >= 0 && Index < 3);
    return Index == 1 ? Y : (Index == 2 ? Z : X);
}

double FVector::operator[](int32 Index) const
{
    check(Index >= 0 && Index < 3);
    return Index == 1 ? Y : (Index == 2 ? Z : X);
}

// Tolerance is compared with the squared length, so 0.01 refuses vectors shorter than 0.1. (3,0,4)
// has squared length 25 and becomes (0.6,0,0.8).
FVector FVector::GetSafeNormal(double Tolerance) const
{
    const double SquareSum = SizeSquared();
    // A vector that is already unit length comes back bit for bit, whatever the tolerance.
    if (SquareSum == 1.0)
    {
        return *this;
    }
    if (!(SquareSum >= Tolerance)) // also refuses NaN
    {
        return ZeroVector;
    }
    const double Length = FMath::Sqrt(SquareSum);
    return FVector(X / Length, Y / Length, Z / Length);
}

// Z is dropped from both the length and the result: (3,4,9) gives (0.6,0.8,0).
FVector FVector::GetSafeNormal2D(double Tolerance) const
{
    const double SquareSum = SizeSquared2D();
    if (SquareSum == 1.0)
    {
        return FVector(X, Y, 0.0);
    }
    if (!(SquareSum >= Tolerance))
    {
        return ZeroVector;
    }
    const double Length = FMath::Sqrt(SquareSum);
    return FVector(X / Length, Y / Length, 0.0);
}

// Unlike GetSafeNormal, a vector that is too short stays as it was, and the false result is the
// one sign of it.
bool FVector::Normalize(double Tolerance)
{
    const double SquareSum = SizeSquared();
    if (!(SquareSum >= Tolerance))
    {
        return false;
    }
    const double Length = FMath::Sqrt(SquareSum);
    X /= Length;
    Y /= Length;
    Z /= Length;
    return true;
}

// A direction says nothing about roll, so roll is 0. (1,1,0) gives yaw 45 and pitch 0, while
// (0,0,5) gives yaw 0 and pitch 90.
FRotator FVector::Rotation() const
{
    const double YawDeg = FMath::RadiansToDegrees(FMath::Atan2(Y, X));
    const double PitchDeg = FMath::RadiansToDegrees(FMath::Atan2(Z, Size2D()));
    return FRotator(PitchDeg, YawDeg, 0.0);
}

FQuat FVector::ToOrientationQuat() const
{
    return FQuat(Rotation());
}

// ---------------------------------------------------------------- FRotator

FVector FRotator::Vector() const
{
    // Roll is not read, because it turns about the very axis returned here. Pitch 0 and yaw 90
    // give (0,1,0).
    double SP = 0.0;
    double CP = 0.0;
    double SY = 0.0;
    double CY = 0.0;
    SinCosDegrees(Pitch, SP, CP);
    SinCosDegrees(Yaw, SY, CY);
    return FVector(CP * CY, CP * SY, SP);
}

FQuat FRotator::Quaternion() const
{
    return FQuat(*this);
}

FVector FRotator::RotateVector(const FVector& V) const
{
    return FRotationMatrix(*this).TransformVector(V);
}

FVector FRotator::UnrotateVector(const FVector& V) const
{
    // The rows of a pure rotation are perpendicular unit vectors, so its transpose is its inverse
    // and no division is needed.
    return FRotationMatrix(*this).GetTransposed().TransformVector(V);
}

FVector FRotator::GetForwardVector() const
{
    return FRotationMatrix(*this).GetScaledAxis(EAxis::X);
}

FVector FRotator::GetRightVector() const
{
    return FRotationMatrix(*this).GetScaledAxis(EAxis::Y);
}

FVector FRotator::GetUpVector() const
{
    return FRotationMatrix(*this).GetScaledAxis(EAxis::Z);
}

double FRotator::NormalizeAxis(double Angle)
{
    return FMath::UnwindDegrees(Angle);
}

// Brings an angle into [0, 360). Fmod keeps the sign of its input, so -30 stays -30 and needs the
// added turn to become 330.
double FRotator::ClampAxis(double Angle)
{
    Angle = FMath::Fmod(Angle, 360.0);
    if (Angle < 0.0)
    {
        Angle += 360.0;
    }
    if (Angle >= 360.0) // a tiny negative angle rounds up to a full turn
    {
        Angle = 0.0;
    }
    // Adding 0.0 turns a negative zero, as left by Fmod of -360, into plain zero.
    return Angle + 0.0;
}

void FRotator::Normalize()
{
    Pitch = NormalizeAxis(Pitch);
    Yaw = NormalizeAxis(Yaw);
    Roll = NormalizeAxis(Roll);
}

FRotator FRotator::GetNormalized() const
{
    FRotator Result = *this;
    Result.Normalize();
    return Result;
}

FRotator FRotator::GetInverse() const
{
    // Negating the three angles would not undo the rotation, because the inverse also has to apply
    // them in the opposite order.
    return Quaternion().Inverse().Rotator();
}

bool FRotator::IsNearlyZero(double Tolerance) const
{
    // Each angle is wrapped before the test, so 360 counts as zero.
    return FMath::Abs(NormalizeAxis(Pitch)) <= Tolerance && FMath::Abs(NormalizeAxis(Yaw)) <= Tolerance &&
           FMath::Abs(NormalizeAxis(Roll)) <= Tolerance;
}

// Compares the wrapped difference of each angle, so yaw 359 equals yaw -1. Two different sets of
// angles that describe one rotation still compare as different.
bool FRotator::Equals(const FRotator& R, double Tolerance) const
{
    return (*this - R).IsNearlyZero(Tolerance);
}

// ---------------------------------------------------------------- FQuat

FQuat::FQuat(const FVector& Axis, double AngleRad)
{
    // Axis must have unit length, as it is not normalised here. A quarter turn about +Z gives
    // about (0, 0, 0.707, 0.707).
    const double HalfAngle = 0.5 * AngleRad;
    const double S = FMath::Sin(HalfAngle);
    X = Axis.X * S;
    Y = Axis.Y * S;
    Z = Axis.Z * S;
    W = FMath::Cos(HalfAngle);
}

FQuat::FQuat(const FRotator& R)
{
    // Yaw about +Z, pitch about -Y, roll about -X, composed Yaw * Pitch * Roll.
    double SP = 0.0;
    double CP = 0.0;
    double SY = 0.0;
    double CY = 0.0;
    double SR = 0.0;
    double CR = 0.0;
    // Full turns are removed before halving. Yaw 370 then has half angle 5, as yaw 10 does;
    // halving first would give 185 and the negated quaternion.
    SinCosDegrees(FMath::Fmod(R.Pitch, 360.0) * 0.5, SP, CP);
    SinCosDegrees(FMath::Fmod(R.Yaw, 360.0) * 0.5, SY, CY);
    SinCosDegrees(FMath::Fmod(R.Roll, 360.0) * 0.5, SR, CR);
    X = CR * SP * SY - SR * CP * CY;
    Y = -CR * SP * CY - SR * CP * SY;
    Z = CR * CP * SY - SR * SP * CY;
    W = CR * CP * CY + SR * SP * SY;
}

FQuat::FQuat(const FMatrix& Mat)
{
    // Normalising each row strips the scale, which the formulas below depend on. An axis scaled to
    // nothing leaves no direction to recover.
    const FVector AxisX = Mat.GetScaledAxis(EAxis::X).GetSafeNormal();
    const FVector AxisY = Mat.GetScaledAxis(EAxis::Y).GetSafeNormal();
    const FVector AxisZ = Mat.GetScaledAxis(EAxis::Z).GetSafeNormal();
    if (AxisX.IsZero() || AxisY.IsZero() || AxisZ.IsZero())
    {
        return; // stays Identity
    }
    const double R[3][3] = {
        {AxisX.X, AxisX.Y, AxisX.Z}, {AxisY.X, AxisY.Y, AxisY.Z}, {AxisZ.X, AxisZ.Y, AxisZ.Z}};

    // Rows are the rotated axes, so R is the transpose of a column-vector
    // rotation matrix; pick the largest of W, X, Y, Z to divide by.
    const double Trace = R[0][0] + R[1][1] + R[2][2];
    if (Trace > 0.0)
    {
        // For a rotation, Trace + 1 is four times W squared, so S is 4W. The identity has trace 3,
        // giving S = 4 and W = 1.
        const double S = 2.0 * FMath::Sqrt(Trace + 1.0);
        W = 0.25 * S;
        X = (R[1][2] - R[2][1]) / S;
        Y = (R[2][0] - R[0][2]) / S;
        Z = (R[0][1] - R[1][0]) / S;
    }
    else if (R[0][0] >= R[1][1] && R[0][0] >= R[2][2])
    {
        // Here S is 4X. A half turn about X has the diagonal 1, -1, -1, so S = 4, X = 1 and W = 0,
        // a case where dividing by W would fail.
        const double S = 2.0 * FMath::Sqrt(1.0 + R[0][0] - R[1][1] - R[2][2]);
        X = 0.25 * S;
        W = (R[1][2] - R[2][1]) / S;
        Y = (R[0][1] + R[1][0]) / S;
        Z = (R[0][2] + R[2][0]) / S;
    }
    else if (R[1][1] >= R[2][2])
    {
        // Same scheme with S as 4Y: sums of mirrored entries give the other axis parts, and a
        // difference gives W.
        const double S = 2.0 * FMath::Sqrt(1.0 + R[1][1] - R[0][0] - R[2][2]);
        Y = 0.25 * S;
        W = (R[2][0] - R[0][2]) / S;
        X = (R[0][1] + R[1][0]) / S;
        Z = (R[1][2] + R[2][1]) / S;
    }
    else
    {
        // Same scheme with S as 4Z.
        const double S = 2.0 * FMath::Sqrt(1.0 + R[2][2] - R[0][0] - R[1][1]);
        Z = 0.25 * S;
        W = (R[0][1] - R[1][0]) / S;
        X = (R[0][2] + R[2][0]) / S;
        Y = (R[1][2] + R[2][1]) / S;
    }
    // Rounding, or axes that are not quite perpendicular, can leave the length slightly off 1.
    Normalize();
}

FRotator FQuat::Rotator() const
{
    const FQuat Q = GetNormalized();
    // The rotated X axis is (YawX, YawY, SinPitch).
    const double SinPitch = 2.0 * (Q.Z * Q.X - Q.W * Q.Y);
    const double YawY = 2.0 * (Q.W * Q.Z + Q.X * Q.Y);
    const double YawX = 1.0 - 2.0 * (Q.Y * Q.Y + Q.Z * Q.Z);
    // Not negative, so the pitch computed from it stays within -90 to 90.
    const double CosPitch = FMath::Sqrt(YawX * YawX + YawY * YawY);
    const double YawDeg = FMath::RadiansToDegrees(FMath::Atan2(YawY, YawX));

    if (CosPitch < GimbalCosPitch)
    {
        // Looking straight up (down): only yaw minus (plus) roll is defined.
        const double TwistDeg = 2.0 * FMath::RadiansToDegrees(FMath::Atan2(Q.X, Q.W));
        if (SinPitch > 0.0)
        {
            // Looking up, TwistDeg is yaw minus roll. YawDeg comes from two terms close to zero,
            // so roll is chosen to make up the difference: yaw 30 with roll 10 has twist 20, and
            // if YawDeg reads 0, roll becomes -20.
            return FRotator(90.0, YawDeg, FRotator::NormalizeAxis(YawDeg - TwistDeg));
        }
        // Looking down, TwistDeg is minus the sum of yaw and roll. Yaw 30 with roll 10 has twist
        // -40, so a YawDeg of 0 gives roll 40.
        return FRotator(-90.0, YawDeg, FRotator::NormalizeAxis(-YawDeg - TwistDeg));
    }
    const double PitchDeg = FMath::RadiansToDegrees(FMath::Atan2(SinPitch, CosPitch));
    // The first argument is negated because positive roll turns about -X.
    const double RollDeg = FMath::RadiansToDegrees(
        FMath::Atan2(-2.0 * (Q.W * Q.X + Q.Y * Q.Z), 1.0 - 2.0 * (Q.X * Q.X + Q.Y * Q.Y)));
    return FRotator(PitchDeg, YawDeg, RollDeg);
}

// Falls back to the identity rather than to zero, so the result can still be used as a rotation.
void FQuat::Normalize(double Tolerance)
{
    const double SquareSum = SizeSquared();
    if (!(SquareSum >= Tolerance)) // also refuses NaN
    {
        *this = Identity;
        return;
    }
    const double Length = FMath::Sqrt(SquareSum);
    X /= Length;
    Y /= Length;
    Z /= Length;
    W /= Length;
}

FQuat FQuat::GetNormalized(double Tolerance) const
{
    FQuat Result = *this;
    Result.Normalize(Tolerance);
    return Result;
}

double FQuat::AngularDistance(const FQuat& Q) const
{
    // The angle of the rotation between the two, through atan2 so that small
    // angles keep their precision (acos of a dot product near 1 does not).
    const FQuat Between = Inverse() * Q;
    const double SinHalf = FMath::Sqrt(Between.X * Between.X + Between.Y * Between.Y + Between.Z * Between.Z);
    // The absolute value picks the shorter way round, so the result lies between 0 and pi radians
    // even when one input is negated.
    return 2.0 * FMath::Atan2(SinHalf, FMath::Abs(Between.W));
}

// Accepts Q and -Q alike, since both stand for the same rotation. Tolerance applies to each
// component and is not an angle.
bool FQuat::Equals(const FQuat& Q, double Tolerance) const
{
    const bool bSame = FMath::Abs(X - Q.X) <= Tolerance && FMath::Abs(Y - Q.Y) <= Tolerance &&
                       FMath::Abs(Z - Q.Z) <= Tolerance && FMath::Abs(W - Q.W) <= Tolerance;
    const bool bNegated = FMath::Abs(X + Q.X) <= Tolerance && FMath::Abs(Y + Q.Y) <= Tolerance &&
                          FMath::Abs(Z + Q.Z) <= Tolerance && FMath::Abs(W + Q.W) <= Tolerance;
    return bSame || bNegated;
}

FQuat FQuat::FindBetweenNormals(const FVector& A, const FVector& B)
{
    // Takes unit vectors. The cross product has length sin and this term is 1 + cos of the angle,
    // which is the half-angle quaternion times a common factor, so normalising replaces any
    // trigonometry. From +X to +Y gives (0,0,1,1), a quarter turn about +Z.
    const double ResultW = 1.0 + (A | B);
    if (ResultW >= OppositeNormalsW)
    {
        const FVector Axis = A ^ B;
        return FQuat(Axis.X, Axis.Y, Axis.Z, ResultW).GetNormalized();
    }
    // Opposite: half a turn about any axis perpendicular to A.
    const FQuat HalfTurn =
        FMath::Abs(A.X) > FMath::Abs(A.Y) ? FQuat(-A.Z, 0.0, A.X, 0.0) : FQuat(0.0, -A.Z, A.Y, 0.0);
    // W is 0, the cosine of a quarter turn, which makes this half a turn. Building the axis from Z
    // and the larger of X and Y keeps it from vanishing for a unit A.
    return HalfTurn.GetNormalized();
}

FQuat FQuat::Slerp(const FQuat& A, const FQuat& B, double Alpha)
{
    return Slerp_NotNormalized(A, B, Alpha).GetNormalized();
}

FQuat FQuat::Slerp_NotNormalized(const FQuat& A, const FQuat& B, double Alpha)
{
    const double RawCosom = Dot(A, B);
    // The angle is measured to whichever of B and -B is nearer; the sign is settled after the
    // weights are known.
    const double Cosom = FMath::Abs(RawCosom);
    double ScaleA = 1.0 - Alpha;
    double ScaleB = Alpha;
    if (Cosom < SlerpParallelCosine)
    {
        // Reached only while Cosom is clearly below 1, as SinOmega would otherwise approach zero
        // and spoil both divisions.
        const double Omega = FMath::Acos(Cosom);
        const double SinOmega = FMath::Sin(Omega);
        ScaleA = FMath::Sin((1.0 - Alpha) * Omega) / SinOmega;
        ScaleB = FMath::Sin(Alpha * Omega) / SinOmega;
    }
    // The shorter way round: B and -B are the same rotation.
    if (RawCosom < 0.0)
    {
        ScaleB = -ScaleB;
    }
    return Blend(A, ScaleA, B, ScaleB);
}

// Takes the shorter way round like Slerp but with linear weights, so the turn is not at constant
// speed. The result is not normalised; callers that need a unit quaternion do that themselves.
FQuat FQuat::FastLerp(const FQuat& A, const FQuat& B, double Alpha)
{
    const double Bias = Dot(A, B) >= 0.0 ? 1.0 : -1.0;
    return Blend(A, 1.0 - Alpha, B, Alpha * Bias);
}

// ---------------------------------------------------------------- FMatrix

FMatrix FMatrix::operator*(const FMatrix& Other) const
{
    // Filled from the untouched operands into a separate matrix, so multiplying a matrix by itself
    // works.
    FMatrix Result;
    for (int32 I = 0; I < 4; ++I)
    {
        for (int32 J = 0; J < 4; ++J)
        {
            Result.M[I][J] = M[I][0] * Other.M[0][J] + M[I][1] * Other.M[1][J] + M[I][2] * Other.M[2][J] +
                             M[I][3] * Other.M[3][J];
        }
    }
    return Result;
}

// Exact comparison with no tolerance; a matrix holding NaN does not even equal itself.
bool FMatrix::operator==(const FMatrix& Other) const
{
    for (int32 I = 0; I < 4; ++I)
    {
        for (int32 J = 0; J < 4; ++J)
        {
            if (M[I][J] != Other.M[I][J])
            {
                return false;
            }
        }
    }
    return true;
}

// Treats V as a row with a fourth component of 1, which is what adds row 3. Column 3 is not read,
// so there is no perspective divide.
FVector FMatrix::TransformPosition(const FVector& V) const
{
    return FVector(V.X * M[0][0] + V.Y * M[1][0] + V.Z * M[2][0] + M[3][0],
                   V.X * M[0][1] + V.Y * M[1][1] + V.Z * M[2][1] + M[3][1],
                   V.X * M[0][2] + V.Y * M[1][2] + V.Z * M[2][2] + M[3][2]);
}

// Row 3 is left out, so directions turn and scale but do not move.
FVector FMatrix::TransformVector(const FVector& V) const
{
    return FVector(V.X * M[0][0] + V.Y * M[1][0] + V.Z * M[2][0],
                   V.X * M[0][1] + V.Y * M[1][1] + V.Z * M[2][1],
                   V.X * M[0][2] + V.Y * M[1][2] + V.Z * M[2][2]);
}

FVector FMatrix::GetScaledAxis(int32 Axis) const
{
    check(Axis >= 0 && Axis < 3);
    // Keeps the read inside the matrix even where check does not stop a bad index.
    const int32 Row = (Axis >= 0 && Axis < 3) ? Axis : 0;
    return FVector(M[Row][0], M[Row][1], M[Row][2]);
}

FMatrix FMatrix::GetTransposed() const
{
    FMatrix Result;
    for (int32 I = 0; I < 4; ++I)
    {
        for (int32 J = 0; J < 4; ++J)
        {
            Result.M[I][J] = M[J][I];
        }
    }
    return Result;
}

// Expands along row 0, the sum of each entry times its cofactor.
double FMatrix::Determinant() const
{
    return M[0][0] * Cofactor(*this, 0, 0) + M[0][1] * Cofactor(*this, 0, 1) +
           M[0][2] * Cofactor(*this, 0, 2) + M[0][3] * Cofactor(*this, 0, 3);
}

FMatrix FMatrix::Inverse() const
{
    const double Det = Determinant();
    // A matrix that can't be inverted yields the identity, so callers who must tell the cases
    // apart need to test Determinant themselves. The zero test is exact, and nearly singular
    // matrices are still divided.
    if (Det == 0.0 || !FMath::IsFinite(Det))
    {
        return Identity;
    }
    FMatrix Result;
    for (int32 I = 0; I < 4; ++I)
    {
        for (int32 J = 0; J < 4; ++J)
        {
            Result.M[J][I] = Cofactor(*this, I, J) / Det; // the adjugate is the transposed cofactors
        }
    }
    return Result;
}

FRotationMatrix::FRotationMatrix(const FRotator& Rot)
{
    double SP = 0.0;
    double CP = 0.0;
    double SY = 0.0;
    double CY = 0.0;
    double SR = 0.0;
    double CR = 0.0;
    SinCosDegrees(Rot.Pitch, SP, CP);
    SinCosDegrees(Rot.Yaw, SY, CY);
    SinCosDegrees(Rot.Roll, SR, CR);

    // The forward axis, equal to FRotator::Vector and untouched by roll. Yaw 90 makes it (0,1,0).
    M[0][0] = CP * CY;
    M[0][1] = CP * SY;
    M[0][2] = SP;

    // The right axis; positive roll tips it downwards, hence the negative Z entry.
    M[1][0] = SR * SP * CY - CR * SY;
    M[1][1] = SR * SP * SY + CR * CY;
    M[1][2] = -SR * CP;

    // The up axis, whose Z shrinks with both pitch and roll.
    M[2][0] = -(CR * SP * CY + SR * SY);
    M[2][1] = CY * SR - CR * SP * SY;
    M[2][2] = CR * CP;
}

FMatrix FRotationMatrix::MakeFromX(const FVector& XAxis)
{
    const FVector NewX = XAxis.GetSafeNormal();
    if (NewX.IsZero())
    {
        return Identity;
    }
    // Up crossed with a nearly vertical X would be close to zero, so forward takes its place
    // there. X = (0,0,1) then gives Y = (0,-1,0) and Z = (1,0,0).
    const FVector UpHint =
        FMath::Abs(NewX.Z) < (1.0 - FMath::KINDA_SMALL_NUMBER) ? FVector::UpVector : FVector::ForwardVector;
    const FVector NewY = (UpHint ^ NewX).GetSafeNormal();
    // Perpendicular unit vectors have a unit cross product, so this needs no normalising.
    const FVector NewZ = NewX ^ NewY;
    return FMatrix(NewX, NewY, NewZ, FVector::ZeroVector);
}

// X keeps its direction and ZAxis is a hint: X = (1,0,0) with Z = (1,0,1) gives Z = (0,0,1).
FMatrix FRotationMatrix::MakeFromXZ(const FVector& XAxis, const FVector& ZAxis)
{
    const FVector NewX = XAxis.GetSafeNormal();
    const FVector NewY = (ZAxis.GetSafeNormal() ^ NewX).GetSafeNormal();
    if (NewX.IsZero() || NewY.IsZero())
    {
        // The two axes are parallel or one is zero, so the hint fixes no plane; MakeFromX picks
        // its own, or the identity when X itself is zero.
        return MakeFromX(XAxis);
    }
    const FVector NewZ = NewX ^ NewY;
    return FMatrix(NewX, NewY, NewZ, FVector::ZeroVector);
}

FTranslationMatrix::FTranslationMatrix(const FVector& Delta)
{
    // Writes row 3 alone; the other entries stay as the FMatrix constructor left them.
    M[3][0] = Delta.X;
    M[3][1] = Delta.Y;
    M[3][2] = Delta.Z;
}

FScaleMatrix::FScaleMatrix(const FVector& Scale)
{
    M[0][0] = Scale.X;
    M[1][1] = Scale.Y;
    M[2][2] = Scale.Z;
}

FRotationTranslationMatrix::FRotationTranslationMatrix(const FRotator& Rot, const FVector& Origin)
    : FMatrix(FRotationMatrix(Rot))
{
    // Row 3 is added after the rotation has been applied, so Origin is not itself rotated.
    M[3][0] = Origin.X;
    M[3][1] = Origin.Y;
    M[3][2] = Origin.Z;
}

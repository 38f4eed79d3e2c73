// The structure kit's ruins, heaps, sandbag walls and small things: barrels,
// carts, books and crayons. Solid pieces make their own bodies; sandbags go
// on the instanced-sphere list that Flush draws.

#include "Levels/KXLevelBuilder.h"

#include "Assets/KXStaticMesh.h"
#include "Core/MathUtility.h"
#include "World/Actor.h"
#include "Core/String.h"

#include <algorithm>
#include <cmath>

namespace
{
// Builds cover and clutter from the builder's primitives: each method works out sizes and places,
// then hands them to box, hull, cylinder or log calls for drawing and collision. Ruin combines the
// most, cutting each named side into log-faced pieces with a gap, then scattering heaps and beams
// inside. Random choices come from one shared generator, and Log takes further draws of its own,
// so the order of calls decides the look of whatever follows. Y is up, and a yaw turns the local X
// axis towards (cos, 0, -sin).
constexpr double PI = FMath::PI;

constexpr double RUIN_SEGMENT = 2.75; // a ruined wall is cut into pieces this long or longer
constexpr double STUMP_HEIGHTS[5] = {1.1, 1.1, 3.0, 4.6, 6.4}; // a middle segment's height
constexpr double BEAM_RADIUS = 0.16;
constexpr double LOG_RADIUS = 0.35;
constexpr int32 HEAP_LOGS = 12;
constexpr double BAG_STEP = 0.92; // bags along a row
constexpr double BAG_ROW = 0.29;  // rows up
constexpr double BARREL_RADIUS = 0.48;
constexpr double BARREL_HEIGHT = 1.25;
constexpr double CRAYON_RADIUS = 0.3;

double Axis(const FVector& V, int32 I)
{
    return I == 0 ? V.X : (I == 1 ? V.Y : V.Z);
}

// V is a copy, so the caller's vector stays as it was; Book relies on this to reuse one grown size
// for covers and spine.
FVector WithAxis(FVector V, int32 I, double Value)
{
    (I == 0 ? V.X : (I == 1 ? V.Y : V.Z)) = Value;
    return V;
}

FVector BasisAxis(const KX::FBasis& B, int32 I)
{
    return I == 0 ? B.X : (I == 1 ? B.Y : B.Z);
}
} // namespace

void FKXLevelBuilder::Ruin(double X0, double X1, double Z0, double Z1, const FString& Sides)
{
    for (int32 Ch = 0; Ch < Sides.Len(); ++Ch)
    {
        const char Letter = Sides[Ch];
        const bool bAlongX = Letter == 'N' || Letter == 'S';
        const double Span = bAlongX ? X1 - X0 : Z1 - Z0;
        // A span of 12 gives floor(4.36) = 4 pieces of 3.0. The test below is written in the
        // negative so that NaN fails it too; a side too short for one piece is skipped without a
        // draw.
        const double Whole = std::floor(Span / RUIN_SEGMENT);
        if (!(Whole >= 1.0 && Whole < 1e6))
            continue;
        const int32 N = int32(Whole);
        const double Piece = Span / N;
        // With four or more pieces the gap falls on an inner one, 1 to N - 2, which leaves both
        // corners standing. Shorter walls take index 1 without a draw: two pieces lose the second,
        // three the middle, and a single piece has no gap.
        const int32 Gap = N < 4 ? 1 : 1 + int32(Rng.Below(uint32(N - 2)));
        for (int32 J = 0; J < N; ++J)
        {
            if (J == Gap)
                continue;
            // The corner test comes first, so an end piece beside the gap still stands 5 to 8
            // high.
            double L = 0.0;
            if (J == 0 || J == N - 1)
                L = 5.0 + 3.0 * Rng.Uniform();
            else if (J == Gap - 1 || J == Gap + 1)
                L = 2.6 + 2.9 * Rng.Uniform();
            else
                L = STUMP_HEIGHTS[Rng.Below(5)];

            const double Along = Piece * (J + 0.5);
            const double SegmentStart = Piece * J;
            // Logs come in whole courses while the body keeps the full L: 3.0 gives a Top of 2.8
            // and four courses.
            const double Top = std::floor(L / 0.7) * 0.7;
            if (bAlongX)
            {
                const double Z = Letter == 'N' ? Z0 : Z1;
                const double Inward = Letter == 'N' ? Z0 + 0.35 : Z1 - 0.35;
                // The extra 0.02 makes neighbouring bodies overlap, so no seam opens between
                // pieces. The 0.35 shift centres the body on the log axes, which LogWall sets one
                // radius inside the wall line.
                BodyBox(FVector(Piece + 0.02, L, 0.7), FVector(X0 + Along, L / 2.0, Inward),
                        FVector::ZeroVector);
                // LogWall runs its logs 0.5 past both ends, so starting 0.5 in and asking for
                // Piece - 1.0 fills exactly one piece and keeps the gap open.
                LogWall(FVector(X0 + SegmentStart + 0.5, 0.0, Z), FVector(1, 0, 0),
                        FVector(0, 0, Letter == 'N' ? -1.0 : 1.0), Piece - 1.0, 0.0, Top, false, {});
            }
            else
            {
                const double X = Letter == 'W' ? X0 : X1;
                const double Inward = Letter == 'W' ? X0 + 0.35 : X1 - 0.35;
                BodyBox(FVector(0.7, L, Piece + 0.02), FVector(Inward, L / 2.0, Z0 + Along),
                        FVector::ZeroVector);
                LogWall(FVector(X, 0.0, Z0 + SegmentStart + 0.5), FVector(0, 0, 1),
                        FVector(Letter == 'W' ? -1.0 : 1.0, 0, 0), Piece - 1.0, 0.0, Top, true, {});
            }
        }
    }

    for (const double At : {0.3, 0.7})
    {
        // C++ does not fix the order in which function arguments are evaluated, so draws written
        // inside the call could swap places.
        const double U1 = Rng.Uniform();
        const double U2 = Rng.Uniform();
        const double U3 = Rng.Uniform();
        const double U4 = Rng.Uniform();
        const double X = X0 + (X1 - X0) * (0.3 + 0.4 * U1);
        const FVector Size(3.0 + 1.2 * U2, 1.2 + 0.8 * U3, 2.6 + U4);
        Heap(X, Z0 + At * (Z1 - Z0), Size, At < 0.5 ? 20 : 21);
    }
    for (int32 Beam = 0; Beam < 3; ++Beam)
    {
        const double U1 = Rng.Uniform();
        const double U2 = Rng.Uniform();
        const double U3 = Rng.Uniform();
        const double U4 = Rng.Uniform();
        Lying(X0 + (X1 - X0) * (0.25 + 0.5 * U1), Z0 + (Z1 - Z0) * (0.2 + 0.6 * U2), BEAM_RADIUS,
              3.0 + 2.5 * U3, 2.0 * PI * U4, BeamMat, -1.0);
    }
}

// The hull body is made either way; only the look depends on LogWallMat. Without it the heap is
// one rock and this method makes no draws. With it, each log takes six draws here and four in Log,
// 120 for the heap.
void FKXLevelBuilder::Heap(double X, double Z, const FVector& Size, int32 Seed)
{
    const FVector Centre(X, 0.12 * Size.Y, Z);
    const FVector Turn(0.0, 1.7 * Seed, 0.0);
    const FKXMesh Coarse = KX::MeshRock(Size, Seed, 8, 5);
    TArray<FVector> Points;
    Points.Reserve(2 * Coarse.NumVertices());
    for (const FKXVec3f& Each : Coarse.Positions)
    {
        const FVector P = Each.ToVector();
        Points.Add(P);
        // Repeating each point at the rock's bottom gives the hull straight sides. With the centre
        // at 0.12 * Size.Y, the base lies 0.38 * Size.Y below ground.
        Points.Add(FVector(P.X, -0.5 * Size.Y, P.Z));
    }
    BodyHull(Points, Centre, Turn);

    if (!LogWallMat)
    {
        VisG(RockMesh(Size, Seed), RubbleMat, Centre, Turn, true);
        return;
    }
    for (int32 I = 0; I < HEAP_LOGS; ++I)
    {
        const double A1 = 2.0 * PI * Rng.Uniform();
        // The square root spreads the logs evenly over the area instead of crowding them at the
        // middle.
        const double K = 0.55 * std::sqrt(Rng.Uniform());
        const double U3 = Rng.Uniform();
        const double A2 = 2.0 * PI * Rng.Uniform();
        const double Incline = 0.36 * Rng.Uniform() - 0.18;
        const double L = 0.8 + 1.1 * Rng.Uniform();
        const FVector D = KX::SafeNormal(FVector(std::cos(A2), Incline, std::sin(A2)));
        // L is half the log's length. The first term keeps the lower end's axis a radius above
        // ground: L 1.9 with Incline 0.18 gives at least 0.692. The second lets logs near the
        // middle lie higher.
        const double Y = std::max(std::abs(L * Incline) + 0.35, (1.0 - K) * 0.5 * Size.Y * U3 + 0.35);
        const FVector C(X + 0.5 * Size.X * K * std::cos(A1), Y, Z + 0.5 * Size.Z * K * std::sin(A1));
        Log(LogWallMat, C - D * L, C + D * L, LOG_RADIUS);
    }
    Q(PlankMat, FVector(X, 0.5 * Size.Y, Z), FVector(3.2, 0.16, 1.2),
      KX::FBasis::Euler(FVector(0.3, 0.9 * Seed, 0.2)));
}

void FKXLevelBuilder::Sandbags(const FVector& A, const FVector& B, int32 Rows)
{
    const double L = (B - A).Size();
    if (!(L > 0.0) || !std::isfinite(L))
        return;
    const FVector Dir = (B - A) / L;
    const double Theta = std::atan2(-Dir.Z, Dir.X);
    const FVector Side(-Dir.Z, 0.0, Dir.X);
    BodyBox(FVector(L, 0.3 * Rows, 0.95), (A + B) / 2.0 + FVector(0.0, 0.15 * Rows, 0.0),
            FVector(0.0, Theta, 0.0));

    for (int32 R = 0; R < Rows; ++R)
    {
        const double H = 0.17 + BAG_ROW * R;
        const bool bTop = R == Rows - 1;
        // Odd rows start about half a bag further on, which staggers the joints. A length of 4
        // with two rows has four places in each: two bags a place below and one on top, 12 in all.
        for (double T = R % 2 == 0 ? 0.45 : 0.9; T < L - 0.3; T += BAG_STEP)
            for (const double K : {-1.0, 1.0})
            {
                // Leaving before the draws means the top row's missing second bag uses no random
                // numbers.
                if (bTop && K > 0.0)
                    break;
                const double Yaw = Theta + 0.24 * Rng.Uniform() - 0.12;
                KX::FBasis Bag = KX::FBasis::Euler(FVector(0.0, Yaw, 0.0));
                Bag = Bag.Scaled(0.5, 0.2, 0.3);
                BagXforms.Add(Bag.ToUE(A + Dir * T + Side * (0.24 * K) + FVector(0.0, H, 0.0)));
                const float Shade = float(0.8 + 0.35 * Rng.Uniform());
                BagColors.Add(FLinearColor(Shade, Shade, Shade, 1.0f));
            }
    }
}

void FKXLevelBuilder::Barrel(double X, double Z)
{
    const FVector Centre(X, BARREL_HEIGHT / 2.0, Z);
    VisG(KX::CylMesh(BARREL_RADIUS, BARREL_RADIUS, BARREL_HEIGHT, 24), BarrelMat, Centre, FVector::ZeroVector,
         true);
    BodyCyl(BARREL_RADIUS, BARREL_HEIGHT, Centre, FVector::ZeroVector);
}

void FKXLevelBuilder::Cart(double X, double Z, double Yaw)
{
    const KX::FBasis F = KX::FBasis::Axis(FVector(0.0, 1.0, 0.0), Yaw);
    const auto At = [&](double Fwd, double Up, double Across)
    { return FVector(X, 0.0, Z) + F.X * Fwd + F.Y * Up + F.Z * Across; };
    BodyBox(FVector(3.4, 1.7, 2.0), FVector(X, 0.85, Z), FVector(0.0, Yaw, 0.0));
    Q(CartMat, FVector(X, 1.0, Z), FVector(3.3, 0.14, 1.6), F);
    for (const double K : {-1.0, 1.0})
    {
        Q(CartMat, At(0.0, 1.38, 0.78 * K), FVector(3.3, 0.62, 0.1), F);
        Q(CartMat, At(2.7, 0.92, 0.5 * K), FVector(2.4, 0.1, 0.1), F);
        // Axle height equals the radius, so the wheel touches the ground; the quarter turn lays
        // its axis across the cart.
        VisG(KX::CylMesh(0.82, 0.82, 0.14, 24), BarrelMat, At(-0.3, 0.82, 0.98 * K),
             FVector(PI / 2.0, Yaw, 0.0), true);
    }
    Q(CartMat, At(-1.62, 1.38, 0.0), FVector(0.1, 0.62, 1.6), F);
}

void FKXLevelBuilder::Book(const FVector& Centre, const FVector& Size, UMaterialInterface* CoverMat,
                           double Yaw, int32 SpineAxis)
{
    if (SpineAxis < 0 || SpineAxis > 2)
        return;
    Box(Size, Centre, PageMat, FVector(0.0, Yaw, 0.0));
    const KX::FBasis F = KX::FBasis::Axis(FVector(0.0, 1.0, 0.0), Yaw);
    // Covers go on the thinnest axis, and a tie keeps the lower index. A size of (4, 1, 6) gives
    // Thin 1 and covers of 4.3 by 0.22 by 6.3, half a unit above and below the centre.
    int32 Thin = 0;
    if (Size.Y < Axis(Size, Thin))
        Thin = 1;
    if (Size.Z < Axis(Size, Thin))
        Thin = 2;
    const FVector Grown = Size + FVector(0.3);
    for (const double Sign : {-1.0, 1.0})
        Q(CoverMat, Centre + BasisAxis(F, Thin) * (Sign * Axis(Size, Thin) / 2.0),
          WithAxis(Grown, Thin, 0.22), F);
    // A spine on the cover axis would land on a cover, so the next axis is taken: 1 becomes 2, and
    // 2 wraps to 0.
    const int32 Spine = SpineAxis == Thin ? (Thin + 1) % 3 : SpineAxis;
    Q(CoverMat, Centre + BasisAxis(F, Spine) * (-(Axis(Size, Spine) / 2.0) - 0.04),
      WithAxis(Grown, Spine, 0.22), F);
}

void FKXLevelBuilder::Crayon(double X, double Z, double Length, double Yaw, UMaterialInterface* Material,
                             double Y)
{
    Lying(X, Z, CRAYON_RADIUS, Length, Yaw, Material, Y);
    // The cone is 0.8 long, so a centre 0.4 past the end sets its base against the crayon's end.
    const FVector Tip(X + std::cos(Yaw) * (Length / 2.0 + 0.4), Y < 0.0 ? CRAYON_RADIUS : Y,
                      Z - std::sin(Yaw) * (Length / 2.0 + 0.4));
    VisG(KX::CylMesh(0.04, 0.26, 0.8, 24), Material, Tip, FVector(0.0, Yaw, -PI / 2.0), true);
}

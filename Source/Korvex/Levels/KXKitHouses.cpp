// The structure kit's logs, log walls and houses: log cabins with plank
// roofs and plain gabled houses. Everything goes into the per-material
// batches; a house's collision is one box body.

#include "Levels/KXLevelBuilder.h"

#include "Core/MathUtility.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns footprints and heights into houses. House is the general entry: it passes the work to
// LogHouse when LogWallMat is set and otherwise builds a box with two roof planes and two gables.
// LogHouse asks Openings for doors and windows, LogWall splits its courses around them, and Log
// appends each piece to its material's batch. Log and Openings draw from the shared generator as
// they go, so adding, dropping or reordering a wall changes the look of what is built after it.
constexpr double PI = FMath::PI;

constexpr int32 LOG_SIDES = 10;
constexpr double LOG_MIN_LENGTH = 0.08; // shorter logs are not made at all
constexpr double LOG_CAP_INSET = 0.93;  // the cut face inside the bark
const FLinearColor CUT_WOOD(1.5f, 1.3f, 1.05f, 1.0f);
constexpr double WALL_LOG_RADIUS = 0.35;
constexpr double COURSE = 0.7;       // course spacing and log thickness
constexpr double LOG_OVERHANG = 0.5; // log ends past the corners
constexpr double BAY = 3.6;          // one window bay per 3.6 m
constexpr double STOREY = 3.5;
constexpr double RIDGE_RADIUS = 0.22;
constexpr double BOARD = 1.25;         // roof board length along the ridge
constexpr double EAVE = 0.9;           // the log roof's overhang across
constexpr double PLAIN_OVERHANG = 0.5; // the plain roof's overhang on every side

// Letter must be a capital, since the lower case is worked out from it; Sides may hold either
// case.
bool HasSide(const FString& Sides, char Letter)
{
    const char Lower = char(Letter - 'A' + 'a');
    for (int32 I = 0; I < Sides.Len(); ++I)
        if (Sides[I] == Letter || Sides[I] == Lower)
            return true;
    return false;
}

// A house's frame: where across, up and ridge-wise coordinates lie in game space.
struct FRoofFrame
{
    // With the ridge along Z, across means X; otherwise X and Z change places, so LogHouse writes
    // its roof once for both directions.
    bool bAlongZ = true;
    FVector Point(double Across, double Up, double Ridge) const
    {
        return bAlongZ ? FVector(Across, Up, Ridge) : FVector(Ridge, Up, Across);
    }
};

// The sign is settled by Y, so the corners of a roof plane may be listed in either direction.
FVector UpwardNormal(const FVector& P0, const FVector& P1, const FVector& P2)
{
    const FVector N = KX::SafeNormal((P1 - P0) ^ (P2 - P0));
    return N.Y < 0.0 ? -N : N;
}
} // namespace

void FKXLevelBuilder::Log(UMaterialInterface* Material, const FVector& A, const FVector& B, double Radius)
{
    // A log that is too short returns before any draw, and NaN fails the test too. LogWall can
    // therefore ask for the sliver beside an opening without checking it, and a skipped log does
    // not move the generator on.
    const double L = (B - A).Size();
    if (!(L >= LOG_MIN_LENGTH))
        return;
    const FVector Axis = (B - A) / L;
    // P is horizontal and square to the log. For an upright log it shrinks to nothing, so the X
    // axis takes its place before the division below.
    FVector P(-Axis.Z, 0.0, Axis.X);
    if (P.Size() < 0.01)
        P = FVector(1.0, 0.0, 0.0);
    P = P / P.Size();
    const FVector Q = Axis ^ P;

    const double Bright = 0.78 + 0.32 * Rng.Uniform();
    const double Green = 0.93 + 0.07 * Rng.Uniform();
    const double Blue = 0.88 + 0.12 * Rng.Uniform();
    const FLinearColor Bark(float(Bright), float(Bright * Green), float(Bright * Blue), 1.0f);
    // A random shift of the texture along the log, so that neighbours do not show the same stretch
    // of bark.
    const double C = 7.0 * Rng.Uniform();

    FKXMesh& Mesh = *Batch(Material);
    const auto Around = [&](int32 I)
    { return P * std::cos(2.0 * PI * I / LOG_SIDES) + Q * std::sin(2.0 * PI * I / LOG_SIDES); };
    // Each cap triangle has vertices of its own because its normal points along the log, while the
    // bark's normals point out from it.
    const auto Cap = [&](const FVector& End, const FVector& Normal, const FVector& N0, const FVector& N1)
    {
        const int32 V = Mesh.Add(End, Normal, FVector2D(0.5, C), CUT_WOOD);
        Mesh.Add(End + N0 * (LOG_CAP_INSET * Radius), Normal, FVector2D(0.4, C + 0.3), CUT_WOOD);
        Mesh.Add(End + N1 * (LOG_CAP_INSET * Radius), Normal, FVector2D(0.6, C + 0.3), CUT_WOOD);
        Mesh.Indices.Append({V, V + 1, V + 2});
    };
    // Each side adds four bark vertices and two cap triangles, which makes 100 vertices and 120
    // indices a log. The last side ends on new vertices at S1 = 1 rather than sharing those at 0,
    // or the texture would run backwards across it.
    for (int32 I = 0; I < LOG_SIDES; ++I)
    {
        const FVector N0 = Around(I);
        const FVector N1 = Around(I + 1);
        const double S0 = double(I) / LOG_SIDES;
        const double S1 = double(I + 1) / LOG_SIDES;
        const int32 V = Mesh.Add(A + N0 * Radius, N0, FVector2D(S0, C), Bark);
        Mesh.Add(B + N0 * Radius, N0, FVector2D(S0, C + L), Bark);
        Mesh.Add(B + N1 * Radius, N1, FVector2D(S1, C + L), Bark);
        Mesh.Add(A + N1 * Radius, N1, FVector2D(S1, C), Bark);
        Mesh.Indices.Append({V, V + 1, V + 2, V, V + 2, V + 3});
        Cap(A, -Axis, N0, N1);
        Cap(B, Axis, N0, N1);
    }
}

void FKXLevelBuilder::LogWall(const FVector& Start, const FVector& Dir, const FVector& Out, double Length,
                              double Bottom, double Top, bool bNoOffset, const TArray<FKXOpening>& Cuts)
{
    // bNoOffset starts half a course lower, so walls that meet at a corner interlock. From 0 to 7
    // both kinds have ten courses, the last centred at 6.65 with the offset and at 6.3 without.
    const double Limit = Top - 0.175;
    for (double Y = Bottom + (bNoOffset ? 0.0 : 0.35); Y < Limit; Y += COURSE)
    {
        // Whole courses are cut, never part of a log's thickness. In an offset wall a window from
        // 1.35 to 2.85 meets the courses at 1.05, 1.75, 2.45 and 3.15, so the hole runs from 0.7
        // to 3.5.
        TArray<FKXOpening> Met;
        for (const FKXOpening& Cut : Cuts)
            if (Y + 0.35 > Cut.Y0 && Y - 0.35 < Cut.Y1)
                Met.Add(Cut);
        // The walk below fills from one opening's end to the next one's start, so it needs them in
        // order along the wall. Openings on the same course must not overlap, or a log would be
        // laid across them.
        std::stable_sort(Met.begin(), Met.end(),
                         [](const FKXOpening& L, const FKXOpening& R) { return L.U0 < R.U0; });
        // One radius inwards puts the outer faces of the logs on the wall line.
        const FVector Line = Start - Out * WALL_LOG_RADIUS + FVector(0.0, Y, 0.0);
        double From = -LOG_OVERHANG;
        for (const FKXOpening& Cut : Met)
        {
            Log(LogWallMat, Line + Dir * From, Line + Dir * Cut.U0, WALL_LOG_RADIUS);
            From = Cut.U1;
        }
        Log(LogWallMat, Line + Dir * From, Line + Dir * (Length + LOG_OVERHANG), WALL_LOG_RADIUS);
    }
}

TArray<FKXOpening> FKXLevelBuilder::Openings(double Length, double Height, bool bDoor)
{
    TArray<FKXOpening> Out;
    const double Whole = std::floor(Length / BAY);
    if (!(Whole < 1e6)) // a wild length: no wall has a million bays
        return Out;
    // A length of 12 gives three bays of 4.0, centred at 2, 6 and 10. A wall shorter than one bay
    // still gets one.
    const int32 Bays = std::max(1, int32(Whole));
    // The 0.6 is height a wall needs beyond its storeys: 7.0 counts as one storey, 8.0 as two.
    const int32 Storeys = int32(std::floor((Height - 0.6) / STOREY));
    int32 DoorBay = -1;
    // The generator is used only when there is a choice of bay.
    if (bDoor)
        DoorBay = Whole <= 1.0 ? 0 : int32(Rng.Below(uint32(Whole)));
    for (int32 I = 0; I < Bays; ++I)
    {
        const double U = (I + 0.5) * Length / Bays;
        const auto Window = [&](int32 J) {
            Out.Add({U - 0.75, U + 0.75, 1.35 + STOREY * J, 2.85 + STOREY * J});
        };
        if (I == DoorBay)
        {
            // Starting at -1.0 lets the door cut the lowest course even where that is centred on
            // the ground. It replaces this bay's ground-floor window, so the windows above begin
            // at storey 1.
            Out.Add({U - 0.8, U + 0.8, -1.0, 2.75});
            for (int32 J = 1; J < Storeys; ++J)
                Window(J);
        }
        else
        {
            for (int32 J = 0; J < std::max(1, Storeys); ++J)
                Window(J);
        }
    }
    return Out;
}

void FKXLevelBuilder::LogHouse(double X0, double X1, double Z0, double Z1, double Height,
                               UMaterialInterface* RoofMat, const FString& Sides, bool bRidgeAlongZ,
                               double RoofHeight, bool bDoor)
{
    if (!(X1 > X0 && Z1 > Z0))
        return;
    const double Cx = (X0 + X1) / 2.0;
    const double Cz = (Z0 + Z1) / 2.0;
    BodyBox(FVector(X1 - X0, Height, Z1 - Z0), FVector(Cx, Height / 2.0, Cz), FVector::ZeroVector);
    // The filling stands 0.25 inside the wall lines, so openings look onto it instead of through
    // the house.
    Q(FillMat, FVector(Cx, (Height - 0.2) / 2.0, Cz), FVector(X1 - X0 - 0.5, Height - 0.2, Z1 - Z0 - 0.5),
      KX::FBasis());

    // Each side named in Sides gets its own openings and, with bDoor, its own door; the others
    // stay closed and use no draws for openings. The walls are built N, S, W, E whatever the order
    // of the letters.
    const auto CutsOf = [&](char Letter, double Length)
    { return HasSide(Sides, Letter) ? Openings(Length, Height, bDoor) : TArray<FKXOpening>(); };
    LogWall(FVector(X0, 0.0, Z0), FVector(1, 0, 0), FVector(0, 0, -1), X1 - X0, 0.0, Height, false,
            CutsOf('N', X1 - X0));
    LogWall(FVector(X0, 0.0, Z1), FVector(1, 0, 0), FVector(0, 0, 1), X1 - X0, 0.0, Height, false,
            CutsOf('S', X1 - X0));
    LogWall(FVector(X0, 0.0, Z0), FVector(0, 0, 1), FVector(-1, 0, 0), Z1 - Z0, 0.0, Height, true,
            CutsOf('W', Z1 - Z0));
    LogWall(FVector(X1, 0.0, Z0), FVector(0, 0, 1), FVector(1, 0, 0), Z1 - Z0, 0.0, Height, true,
            CutsOf('E', Z1 - Z0));

    const FRoofFrame F{bRidgeAlongZ};
    const double Near = bRidgeAlongZ ? Z0 : X0;
    const double Far = bRidgeAlongZ ? Z1 : X1;
    const double C = bRidgeAlongZ ? Cx : Cz;
    const double H = bRidgeAlongZ ? (X1 - X0) / 2.0 : (Z1 - Z0) / 2.0;
    const double Ridge = Height + RoofHeight;

    // NOTE: heights and board positions step by repeated addition; a
    // closed form rounds differently at ties (a tower of 23 m under a 7 m
    // roof gets ten gable rows this way, nine the other).
    for (double T = Height + 0.35; T < Ridge - 0.35; T += COURSE)
    {
        // The gable narrows evenly with height: H 5 and RoofHeight 3.5 give a half-width of 4.5 on
        // the first row, 0.35 up.
        const double V = H * (1.0 - (T - Height) / RoofHeight);
        Log(LogWallMat, F.Point(C - V, T, Near + 0.35), F.Point(C + V, T, Near + 0.35), WALL_LOG_RADIUS);
        Log(LogWallMat, F.Point(C - V, T, Far - 0.35), F.Point(C + V, T, Far - 0.35), WALL_LOG_RADIUS);
    }

    // A and W carry the roof past the wall at the same pitch. H 4 and RoofHeight 3 give A 4.9, W
    // 3.675 and boards 6.125 long.
    const double A = H + EAVE;
    const double W = A * RoofHeight / H;
    const double S = std::sqrt(A * A + W * W);
    for (const double Side : {-1.0, 1.0})
    {
        // X runs down the slope, Y out of it and Z along the ridge, so a board's size reads as
        // length, thickness and width.
        KX::FBasis Slope;
        Slope.X = F.Point(Side * A / S, -W / S, 0.0);
        Slope.Y = F.Point(Side * W / S, A / S, 0.0);
        Slope.Z = F.Point(0.0, 0.0, 1.0);
        for (double R = Near - 0.7; R < Far + 0.7; R += BOARD)
        {
            // The last board is cut to end at Far + 0.7; the 0.07 taken off below leaves a gap
            // between boards.
            const double M = std::min(BOARD, Far + 0.7 - R);
            const FVector Centre =
                F.Point(C, Height + RoofHeight + 0.12, R + M / 2.0) + Slope.X * (S / 2.0) + Slope.Y * 0.02;
            Q(RoofMat, Centre, FVector(S, 0.16, M - 0.07), Slope);
        }
    }

    Log(RidgeMat, F.Point(C, Ridge + 0.3, Near - 0.8), F.Point(C, Ridge + 0.3, Far + 0.8), RIDGE_RADIUS);
    // Low or short roofs get no chimney and make no draw. At 0.45 H from the ridge the roof has
    // 0.55 of its height left, so the 2.6 tall block starts 0.4 below the surface at its centre
    // line.
    if (RoofHeight > 2.5 && Far - Near > 8.0)
    {
        const double U = Rng.Uniform();
        Q(ChimneyMat,
          F.Point(C + 0.45 * H, Height + 0.55 * RoofHeight + 0.9, Near + (Far - Near) * (0.25 + 0.5 * U)),
          FVector(1.2, 2.6, 1.2), KX::FBasis());
    }
}

void FKXLevelBuilder::House(double X0, double X1, double Z0, double Z1, double Height,
                            UMaterialInterface* WallMat, UMaterialInterface* RoofMat, const FString& Sides,
                            bool bRidgeAlongZ, double RoofHeight, bool bDoor)
{
    // WallMat plays no part in a log house; Sides and bDoor play none in a plain one, which has no
    // openings.
    if (LogWallMat)
    {
        LogHouse(X0, X1, Z0, Z1, Height, RoofMat, Sides, bRidgeAlongZ, RoofHeight, bDoor);
        return;
    }
    if (!(X1 > X0 && Z1 > Z0))
        return;
    const double Cx = (X0 + X1) / 2.0;
    const double Cz = (Z0 + Z1) / 2.0;
    const double G = bRidgeAlongZ ? X0 : Z0;
    const double K = bRidgeAlongZ ? X1 : Z1;
    const double L = (G + K) / 2.0;
    // The eave lies 0.5 outside the wall on the same pitch, so it has to drop below the wall top:
    // by 0.4 for a half-width of 5 and a RoofHeight of 4.
    const double E = Height - PLAIN_OVERHANG * RoofHeight / ((K - G) / 2.0);
    const double R = Height + RoofHeight;
    const double O = PLAIN_OVERHANG;
    Box(FVector(X1 - X0, Height, Z1 - Z0), FVector(Cx, Height / 2.0, Cz), WallMat, FVector::ZeroVector);

    const auto Roof = [&](const TArray<FVector>& Corners)
    { Poly(RoofMat, Corners, UpwardNormal(Corners[0], Corners[1], Corners[2])); };
    if (bRidgeAlongZ)
    {
        Roof({FVector(X0 - O, E, Z0 - O), FVector(X0 - O, E, Z1 + O), FVector(L, R, Z1 + O),
              FVector(L, R, Z0 - O)});
        Roof({FVector(X1 + O, E, Z0 - O), FVector(X1 + O, E, Z1 + O), FVector(L, R, Z1 + O),
              FVector(L, R, Z0 - O)});
        // The gables are upright, so UpwardNormal could not tell outside from inside; their
        // normals are given by hand.
        Poly(WallMat, {FVector(X0, Height, Z0), FVector(X1, Height, Z0), FVector(L, R, Z0)},
             FVector(0, 0, -1));
        Poly(WallMat, {FVector(X0, Height, Z1), FVector(X1, Height, Z1), FVector(L, R, Z1)},
             FVector(0, 0, 1));
    }
    else
    {
        Roof({FVector(X0 - O, E, Z0 - O), FVector(X1 + O, E, Z0 - O), FVector(X1 + O, R, L),
              FVector(X0 - O, R, L)});
        Roof({FVector(X0 - O, E, Z1 + O), FVector(X1 + O, E, Z1 + O), FVector(X1 + O, R, L),
              FVector(X0 - O, R, L)});
        Poly(WallMat, {FVector(X0, Height, Z0), FVector(X0, Height, Z1), FVector(X0, R, L)},
             FVector(-1, 0, 0));
        Poly(WallMat, {FVector(X1, Height, Z0), FVector(X1, Height, Z1), FVector(X1, R, L)},
             FVector(1, 0, 0));
    }
}

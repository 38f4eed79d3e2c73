// Level 6, the cabins: the yard again at toy scale, bare dirt under the park
// sky, tall grass round the field and a camp of toy-log cabins. A log fence
// with three gaps crosses the field at z 0. The Americans start at +z among
// two cabins, a ruin, heaps and rocks; the Germans hold sandbagged posts
// just past the fence and a second line before three cabins at -z, where a
// tan flag flies. Every house is a log cabin: the log-wall slot is set.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>

namespace
{
using KX::Srgb;

constexpr double PI = FMath::PI;
// Loaded into the builder's generator before the first draw, so the scatter starts from the same
// point on each build.
constexpr uint64 CABINS_STATE = 0x0aaf4c31d3c2da02ull;
constexpr uint64 CABINS_INC = 0x280af6fdeecf029full;

// The ring, outer and straw figures count accepted blades, and their loops run until the quota is
// met. CLUMP_CANDIDATES counts tries instead, rejected ones included.
constexpr int32 RING_BLADES = 60000;
constexpr int32 CLUMP_CANDIDATES = 45;
constexpr int32 OUTER_BLADES = 60000;
constexpr int32 STRAW_RECORDS = 7000;
constexpr int32 GRIT_PIECES = 12000;

const FVector NO_TURN = FVector::ZeroVector;
const FLinearColor STONE(0.36f, 0.35f, 0.33f, 1.0f);
const FLinearColor WHITE(1.0f, 1.0f, 1.0f, 1.0f);

// Materials handed to calls as arguments, beside those stored in the builder's slots. They stay
// null until MakeMaterials has run, so it must come before the geometry.
struct FCabins
{
    UMaterialInterface* Bark = nullptr;
    UMaterialInterface* GreenPlanks = nullptr;
    UMaterialInterface* RedPlanks = nullptr;
    UMaterialInterface* BeamBrown = nullptr;
};

// The tables below fill this by position, so a field moved here silently shifts their values. The
// footprint runs from X0 to X1 and Z0 to Z1.
struct FHouseRow
{
    double X0, X1, Z0, Z1, Height;
    bool bRedRoof;
    const char* Sides;
    bool bRidgeAlongZ;
    double RoofHeight;
    bool bDoor;
};

// The first three footprints are centred on the lm_cabin landmarks in Define: x -38 to -27 and z
// -34 to -24 give (-32.5, -29). Move a cabin and its landmark together.
const FHouseRow GERMAN_CABINS[] = {
    {-38, -27, -34, -24, 7.2, true, "E", true, 3.2, true},
    {-15, -2, -37, -27, 10.5, false, "S", false, 4.0, true},
    {20, 32, -36, -26, 7.2, true, "WS", true, 3.2, true},
    {35, 41, -20, -14, 13.0, false, "", true, 3.0, false},
};

struct FFencePiece
{
    double Length, CentreX;
};

// The outer pieces end at x -44 and 44, inside the side walls, which leaves gaps at -32 to -24, -6
// to 4 and 18 to 28. The last three centres are repeated as lm_logs landmarks.
const FFencePiece FENCE[] = {{12, -38}, {18, -15}, {14, 11}, {16, 36}};

struct FSandbagRow
{
    double Ax, Az, Bx, Bz;
    int32 Rows;
};

// Seven of these rows shield the entries of Posts in Define, lying about 1.9 m nearer the fence:
// the first row is at z -4.6, its post at -6.5. The fourth row runs back beside the third to cover
// its flank.
const FSandbagRow FRONT_LINE[] = {
    {-23.2, -4.6, -17.2, -4.6, 4},   {-11, -8.1, -5, -8.1, 4},     {-0.6, -12.1, 4.6, -12.1, 4},
    {5.2, -12.5, 5.4, -15.5, 4},     {13.4, -8.6, 18.6, -8.6, 4},  {24.4, -4.6, 29.4, -4.6, 3},
    {-30.4, -15.1, -25.6, -15.1, 3}, {7.6, -19.1, 12.4, -19.1, 3},
};
// Paired with FallBackPosts in the same order, here 1.1 to 1.4 m in front of the post.
const FSandbagRow SECOND_LINE[] = {{-11, -25.2, -6, -25.2, 3},
                                   {23.5, -24.2, 28.5, -24.2, 3},
                                   {-35, -22.2, -30, -22.2, 3},
                                   {10, -27, 15, -27, 3}};

const FKXFallenRow FALLEN[] = {{0, 5.5, 33, 0.7, "ready"},
                               {0, -13, 15.5, 2.4, "kneel"},
                               {1, -1.5, 5.5, 4.1, "aim"},
                               {1, 21, -3, 1.2, "ready"}};

void Define(FKXLevelDef& D)
{
    D.Start = FVector(0, 0.1, 42);
    D.Posts = {FVector(-20, 0.1, -6.5), FVector(-8, 0.1, -10),  FVector(2, 0.1, -14), FVector(16, 0.1, -10.5),
               FVector(27, 0.1, -6.5),  FVector(-28, 0.1, -17), FVector(10, 0.1, -21)};
    // Equal to the number of entries in Posts; change the two together.
    D.DefenderCount = 7;
    D.bDefended = true;
    D.FallBackPosts = {FVector(-8.5, 0.1, -26.3), FVector(26, 0.1, -25.3), FVector(-32.5, 0.1, -23.3),
                       FVector(12.5, 0.1, -28.4)};
    D.FlankObjective = "Get through the log fence and flank the Germans";
    D.TakeObjective = "Take the cabins";
    D.ParTime = 330.0;
    // The second spot is given half a turn, PI, against the first one's 0.
    D.TankSpots = {FKXTankSpot{0, FVector(9, 0.1, 50), 0.0}, FKXTankSpot{1, FVector(8, 0.1, -41), PI}};
    D.Landmarks = {FKXLandmark{"lm_cabin", FVector(-8.5, 0, -32), 9.0},
                   FKXLandmark{"lm_cabin", FVector(26, 0, -31), 9.0},
                   FKXLandmark{"lm_cabin", FVector(-32.5, 0, -29), 9.0},
                   FKXLandmark{"lm_rock", FVector(-37, 0, -8), 7.0},
                   FKXLandmark{"lm_logs", FVector(-15, 0, 0), 7.0},
                   FKXLandmark{"lm_logs", FVector(11, 0, 0), 7.0},
                   FKXLandmark{"lm_logs", FVector(36, 0, 0), 7.0}};
    D.Intro =
        "The yard again, and a camp of toy-log cabins. The Germans are dug in behind sandbags past the log "
        "fence:\npin them from your side of it and get round through the gaps.";
    D.Victory = "The cabins are yours, Sarge.";
    D.Sky = "sky_park.jpg";
}

void MakeMaterials(FKXLevelBuilder& B, FCabins& M)
{
    AActor* H = B.Host;
    M.Bark = KX::MakePbr(H, "bark_brown_02", 0.6f, Srgb(1, 0.85, 0.68), true);
    M.GreenPlanks = KX::MakePbr(H, "brown_planks_05", 0.9f, Srgb(0.13, 0.4, 0.19), false);
    M.RedPlanks = KX::MakePbr(H, "brown_planks_05", 0.9f, Srgb(0.62, 0.1, 0.08), false);
    // Has to precede the slot assignments below, or it would undo them.
    B.ClearKitSlots();
    B.LogWallMat = B.LogMat(Srgb(0.5, 0.25, 0.13));
    B.RidgeMat = B.LogMat(Srgb(0.12, 0.36, 0.17));
    B.PlankMat = M.GreenPlanks;
    B.ChimneyMat = KX::MakePbr(H, "brown_planks_05", 0.9f, Srgb(0.7, 0.1, 0.08), false);
    B.FillMat = KX::MakeLit(H, Srgb(0.03, 0.025, 0.02), 1.0f, 0.0f, 0.5f);
    B.CartMat = KX::MakePbr(H, "brown_planks_05", 0.5f, Srgb(1, 0.86, 0.66), true);
    B.BarrelMat = KX::MakePbr(H, "brown_planks_05", 0.9f, Srgb(0.6, 0.1, 0.3), false);
    B.LevelMat1 = KX::MakeLit(H, Srgb(0.05, 0.065, 0.08), 0.08f, 0.4f, 0.5f);
    // Kept in M as well as in the slot, because GermanHalf also lays two loose beams with it.
    M.BeamBrown = B.LogMat(Srgb(0.16, 0.12, 0.1));
    B.BeamMat = M.BeamBrown;
    B.BagMat = KX::MakeLit(H, Srgb(0.5, 0.45, 0.33), 0.95f, 0.0f, 0.5f);
}

// A natural-wood crate turned up to 0.6 rad; one draw.
void Crate(FKXLevelBuilder& B, double Edge, const FVector& Centre)
{
    const double U = B.Rng.Uniform();
    // The turn is about the vertical only, so a centre at half the edge, such as 0.65 for 1.3,
    // rests the crate on the ground.
    B.Box(FVector(Edge, Edge, Edge), Centre, B.CartMat, FVector(0.0, 0.6 * U, 0.0));
}

// Last is one past the final row, as std::end gives it; both ends of a row are put at y 0.
void Sandbags(FKXLevelBuilder& B, const FSandbagRow* First, const FSandbagRow* Last)
{
    for (const FSandbagRow* R = First; R != Last; ++R)
        B.Sandbags(FVector(R->Ax, 0.0, R->Az), FVector(R->Bx, 0.0, R->Bz), R->Rows);
}

void Ground(FKXLevelBuilder& B)
{
    // One metre thick and centred at -0.5, so its top is at y 0, level with the dirt plane that is
    // drawn separately.
    B.BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NO_TURN);
    UMaterialInterface* Dirt = KX::MakeDirt(B.Host);
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, KX::MeshPlane(600.0, 600.0), 1.0f), Dirt,
                FTransform::Identity, false);
    // Four invisible walls, 30 m high. Being 2 m thick, their inner faces stand at x -43.5 and
    // 43.5 and z -46.5 and 57, the limits the grass and straw code works from. They overlap at the
    // corners, so no gap is left there.
    B.BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NO_TURN);
}

// The two crates draw from the shared generator, so adding, removing or reordering them changes
// the scatter made later.
void AmericanHalf(FKXLevelBuilder& B, const FCabins& M)
{
    B.House(-21, -10, 29, 39, 7.2, M.GreenPlanks, M.GreenPlanks, "E", true, 3.2, true);
    B.House(11, 21, 25, 35, 7.2, M.GreenPlanks, M.RedPlanks, "W", true, 3.2, true);
    B.Heap(-3, 23, FVector(4.2, 1.5, 4.6), 701);
    B.Rock(34, 40, FVector(5, 3.8, 4.4), 711, 0.4, STONE);
    B.Rock(-34, 22, FVector(4.4, 3.2, 3.8), 712, 1.1, STONE);
    B.Lying(27, 19, 0.45, 10, 0.9, M.Bark, -1.0);
    Crate(B, 1.3, FVector(4.5, 0.65, 30));
    Crate(B, 1.2, FVector(5.9, 0.6, 30.3));
    B.Ruin(-31, -20, 6, 17, "NEW");
    B.House(31, 42, 5, 15, 7.2, M.GreenPlanks, M.GreenPlanks, "W", true, 3.2, true);
    B.Rock(-5, 12, FVector(3.4, 2.4, 3), 713, 0.2, STONE);
    B.Rock(15, 9, FVector(3.8, 2.6, 3.2), 714, 2.0, STONE);
    B.Heap(22, 6.5, FVector(3.6, 1.3, 3.2), 702);
    B.Lying(-10, 5, 0.4, 7, -0.3, M.Bark, -1.0);
    B.Barrel(8, 19);
    B.Barrel(8.4, 20.2);
}

// Four pieces of log fence at z 0, each course as long as its body.
void Fence(FKXLevelBuilder& B)
{
    for (const FFencePiece& P : FENCE)
    {
        B.BodyBox(FVector(P.Length, 2.8, 0.7), FVector(P.CentreX, 1.4, 0), NO_TURN);
        // The wall starts half a metre in and is given one metre less than the body: the 18 m
        // piece at x -15 starts at -23.5 with length 17. Its z is one face of the 0.7 m body.
        B.LogWall(FVector(P.CentreX - P.Length / 2.0 + 0.5, 0, -0.35), FVector(1, 0, 0), FVector(0, 0, -1),
                  P.Length - 1.0, 0.0, 2.8, false, {});
    }
}

void GermanHalf(FKXLevelBuilder& B, const FCabins& M)
{
    Sandbags(B, std::begin(FRONT_LINE), std::end(FRONT_LINE));
    B.Rock(-37, -8, FVector(5.5, 4.6, 4.8), 715, 0.3, STONE);
    Sandbags(B, std::begin(SECOND_LINE), std::end(SECOND_LINE));

    for (const FHouseRow& H : GERMAN_CABINS)
        B.House(H.X0, H.X1, H.Z0, H.Z1, H.Height, M.GreenPlanks, H.bRedRoof ? M.RedPlanks : M.GreenPlanks,
                H.Sides, H.bRidgeAlongZ, H.RoofHeight, H.bDoor);
    B.Heap(-18, -20, FVector(4, 1.4, 3.6), 703);
    B.Heap(22, -18, FVector(3.6, 1.3, 3.2), 704);
    Crate(B, 1.3, FVector(-4, 0.65, -17.5));
    B.Barrel(-13.5, -12);
    B.Barrel(31, -12);
    B.Lying(-2, -22.6, 0.3, 3.2, 0.5, M.BeamBrown, -1.0);
    B.Lying(-2.3, -22.2, 0.3, 3, 1.9, M.BeamBrown, -1.0);

    // Half of the 7 m height, so the pole stands on the ground.
    const FVector Pole(15, 3.5, -40);
    B.VisG(KX::CylMesh(0.1, 0.1, 7, 24), M.Bark, Pole, NO_TURN, true);
    B.BodyCyl(0.1, 7, Pole, NO_TURN);
    UMaterialInterface* Flag = KX::MakeLit(B.Host, KX::TAN, 0.7f, 0.0f, 0.5f);
    // Spans x 15.1 to 17.7, so it begins at the pole's surface. Unlike the pole it is given no
    // body, so it blocks nothing.
    B.VisG(KX::BoxMesh(FVector(2.6, 1.6, 0.05)), Flag, FVector(16.4, 6.1, -40), NO_TURN, true);
}

// Tall grass in the band just outside the walls.
void Ring(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    // The whole array is counted, so it must arrive empty; leftovers would cut the ring short.
    while (Blades.Num() < RING_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double X = 99.0 * U1 - 49.5;
        const double U2 = B.Rng.Uniform();
        const double Z = 115.5 * U2 - 52.5;
        // Candidates cover the band and the field inside it, and those in the field are dropped.
        // About one in five survives, so the loop tries some 300,000 points. A rejected point has
        // used two draws.
        if (Z < 57.5 && std::abs(X) < 44.0 && Z > -47.0)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 10.0 * U3 + 5.0);
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
}

// Clumps inside the field, none at the start, on the fence or in the German front.
void Clumps(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    for (int32 C = 0; C < CLUMP_CANDIDATES; ++C)
    {
        const double U1 = B.Rng.Uniform();
        const double Cx = 87.0 * U1 - 43.5;
        const double U2 = B.Rng.Uniform();
        const double Cz = 103.5 * U2 - 46.5;
        // Drawn before the tests below, so a rejected candidate uses the same three draws wherever
        // it falls.
        const uint32 R = B.Rng.Next();
        // Reads the level's definition, which must be filled before the clumps are made.
        if (FVector::Dist(FVector(Cx, 0.0, Cz), B.Def.Start) < 9.0)
            continue;
        if (std::abs(Cz) < 3.0)
            continue;
        // This rectangle takes in the seven front posts; if they move, it has to follow. Only the
        // clump's centre is tested here and above, so blades can reach up to 1.3 m past the
        // limits.
        if (-24.0 < Cz && Cz < -3.0 && std::abs(Cx) < 32.0)
            continue;
        // Gives 30 to 80 blades: R of 100 leaves 49, hence 79. The unsigned modulus is taken
        // before the cast, so the count can't go negative.
        const int32 Count = 30 + int32(R % 51u);
        for (int32 K = 0; K < Count; ++K)
        {
            const double UA = B.Rng.Uniform();
            const double A = 2.0 * PI * UA;
            const double UR = B.Rng.Uniform();
            // Linear in the draw, not its square root, so blades crowd towards the middle of the
            // clump.
            const double Radius = 1.3 * UR;
            const double UH = B.Rng.Uniform();
            FKXBlade Made = B.Blade(Cx + Radius * std::cos(A), Cz + Radius * std::sin(A), 4.5 * UH + 1.5);
            Made.Color = B.GrassColor();
            Blades.Add(Made);
        }
    }
}

// Broad tall grass further out, unshadowed.
void OuterGrass(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    // Counts the whole array again, so the 60,000 ring blades must be gone by now or nothing would
    // be added.
    while (Blades.Num() < OUTER_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double X = 147.0 * U1 - 73.5;
        const double U2 = B.Rng.Uniform();
        const double Z = 163.5 * U2 - 76.5;
        // The hole is exactly the outer rectangle of Ring, so the two bands meet without
        // overlapping. Change the limits in both places.
        if (Z < 63.0 && std::abs(X) < 49.5 && Z > -52.5)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 9.0 * U3 + 8.0);
        // This band has over five times the ring's area for the same number of blades, and
        // doubling the width makes up part of the difference.
        Made.Width = Made.Width * 2.0;
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
}

// Straw lying almost flat: every candidate near and beyond the edge, one in
// five deeper inside.
void Straw(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    while (Blades.Num() < STRAW_RECORDS)
    {
        const double U1 = B.Rng.Uniform();
        const double X = 95.0 * U1 - 47.5;
        const double U2 = B.Rng.Uniform();
        const double Z = 111.5 * U2 - 50.5;
        // Distance to the nearest wall's inner face, negative beyond it. At (40, 0) it is 3.5, so
        // the straw is kept without a further draw; at (0, 0) it is 43.5 and has to pass the
        // one-in-five test.
        const double Margin = std::min({43.5 - std::abs(X), Z + 46.5, 57.0 - Z});
        if (Margin > 4.0)
        {
            const double Keep = B.Rng.Uniform();
            if (!(Keep >= 0.8))
                continue;
        }
        const double UA = B.Rng.Uniform();
        const double A = 2.0 * PI * UA;
        const double UT = B.Rng.Uniform();
        // From 1.35 to 1.56 radians, just short of the quarter turn that would lay the blade
        // exactly flat.
        const double T = 0.21 * UT + 1.35;
        const KX::FBasis Tilt = KX::FBasis::Axis(FVector(1, 0, 0), T);
        const KX::FBasis Turn = KX::FBasis::Axis(FVector(0, 1, 0), A);
        FKXBlade Made;
        // Tilted first, then turned about the vertical, so the heading changes while the slope
        // stays the same. The other order would tilt it about a fixed axis.
        Made.Basis.X = Turn.Apply(Tilt.X);
        Made.Basis.Y = Turn.Apply(Tilt.Y);
        Made.Basis.Z = Turn.Apply(Tilt.Z);
        const double UW = B.Rng.Uniform();
        Made.Width = 0.035 * UW + 0.025;
        const double UH = B.Rng.Uniform();
        Made.Height = 4.5 * UH + 1.5;
        const double UL = B.Rng.Uniform();
        // Keeps the base 3 to 10 cm off the ground, clear of the dirt plane.
        const double Lift = 0.07 * UL + 0.03;
        const double S = B.Rng.Uniform();
        Made.Pos = FVector(X, Lift, Z);
        Made.Bend = 0.0;
        Made.Color =
            FLinearColor(float(0.52 - 0.18 * S), float(0.46 - 0.17 * S), float(0.3 - 0.13 * S), 1.0f);
        Blades.Add(Made);
    }
}

// Pebbles over the whole yard, one instance list.
void Grit(FKXLevelBuilder& B)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(GRIT_PIECES);
    Colors.Reserve(GRIT_PIECES);
    for (int32 I = 0; I < GRIT_PIECES; ++I)
    {
        const double U1 = B.Rng.Uniform();
        double S = 0.11 * U1 + 0.03;
        const double U2 = B.Rng.Uniform();
        // About seven pebbles in a hundred are tripled, so sizes run from 0.03 to 0.14, or up to
        // 0.42 for these. The later draws are the same either way, seven to a pebble.
        if (U2 < 0.07)
            S = S * 3.0;
        const double U3 = B.Rng.Uniform();
        const double A = 2.0 * PI * U3;
        const double U4 = B.Rng.Uniform();
        const double Bb = 2.0 * PI * U4;
        const double U5 = B.Rng.Uniform();
        const double X = 104.0 * U5 - 52.0;
        const double U6 = B.Rng.Uniform();
        const double Z = 122.0 * U6 - 56.0;
        const double U7 = B.Rng.Uniform();
        const double C = 0.75 * U7 + 0.75;
        KX::FBasis Frame = KX::FBasis::Euler(FVector(A, Bb, 0.0));
        // Scaled after the rotation is made, along the pebble's own axes, so the flattened side
        // turns with it.
        Frame.X = Frame.X * S;
        Frame.Y = Frame.Y * (0.75 * S);
        Frame.Z = Frame.Z * S;
        // The height follows the size, so a large pebble is raised in proportion instead of
        // sinking by its full radius.
        Xforms.Add(Frame.ToUE(FVector(X, 0.2 * S, Z)));
        // C runs from 0.75 to 1.5, so the tint brightens some pebbles as well as darkening others.
        Colors.Add(FLinearColor(float(C), float(0.98 * C), float(0.95 * C), 1.0f));
    }
    UStaticMesh* Mesh = FKXLevelBuilder::GritMesh(7);
    UMaterialInterface* Material = KX::MakePbr(B.Host, "burned_ground_01", 0.35f, WHITE, true);
    B.Multi(Mesh, Material, Xforms, Colors, false);
}
} // namespace

void FKXLevelBuilder::BuildCabins()
{
    // Comes before anything that draws. From here the order of the calls is part of the layout: a
    // step moved or added shifts the draws of those behind it.
    Rng.State = CABINS_STATE;
    Rng.Inc = CABINS_INC;
    Define(Def);
    FCabins M;
    MakeMaterials(*this, M);

    Ground(*this);
    AmericanHalf(*this, M);
    Fence(*this);
    GermanHalf(*this, M);
    Flush();

    TArray<FKXBlade> Blades;
    // Ring comes first because it fills up to a total; after Clumps it would count their blades
    // towards its quota. The two then go out as one batch.
    Ring(*this, Blades);
    Clumps(*this, Blades);
    FlushBlades(Blades, true);
    OuterGrass(*this, Blades);
    FlushBlades(Blades, false);
    // Reuses the array with a quota of 7,000, so it too relies on the flush before it having left
    // the array empty.
    Straw(*this, Blades);
    FlushBlades(Blades, false);
    Grit(*this);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

// Level 2, the beach: the sea behind the American start, a low sand wall
// with three gaps across the beach at z 0, German posts behind it and two
// sandcastles at the far end; groynes on both sides, a dune fence and dunes
// at the back; landing craft, flip-flops, a bucket, a spade, a beach ball,
// shells, driftwood, seaweed, footprints, grit and marram grass about it.

#include "Levels/KXLevelBuilder.h"

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Core/MathUtility.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <cmath>
#include <cstdint>

namespace
{
using KX::Srgb;

constexpr double PI = FMath::PI;
// The starting state of the one generator every scatter below draws from. Changing it, or adding,
// dropping or moving a single draw, shifts whatever is drawn afterwards.
constexpr uint64 BEACH_STATE = 0xbb58f7f7edf2f576ull;
constexpr int32 GRIT_GRAINS = 5000;
constexpr int32 MARRAM_CLUMPS = 260;
constexpr int32 SEAWEED_CLUMPS = 26;

// The basis passed for pieces that stand square to the axes; NoTurn plays the same part where a
// call takes angles.
const KX::FBasis I3;
const FVector NoTurn = FVector::ZeroVector;

UMaterialInterface* Instance(AActor* Host, KX::EMat Kind)
{
    return UMaterialInstanceDynamic::Create(KX::BaseMaterial(Kind), Host);
}

// Rotation about the vertical.
KX::FBasis Yawed(double Yaw)
{
    return KX::FBasis::Axis(FVector(0, 1, 0), Yaw);
}

// Basis B turned by R about B's own axes.
KX::FBasis Within(const KX::FBasis& B, const KX::FBasis& R)
{
    // Each axis of R is carried through B, so R acts first, in B's own frame. A tilt about x given
    // here follows the yawed piece; composed the other way round it would tilt about the world's
    // x.
    KX::FBasis Out;
    Out.X = B.Apply(R.X);
    Out.Y = B.Apply(R.Y);
    Out.Z = B.Apply(R.Z);
    return Out;
}

// Clamps, then eases with zero slope at both ends, so a surface shaped by it leaves flat ground
// without a crease. T 0.25 gives 0.156, 0.5 gives 0.5, and anything past 1 stays 1.
double Smooth01(double T)
{
    const double C = std::clamp(T, 0.0, 1.0);
    return C * C * (3.0 - 2.0 * C);
}

// The materials the pieces share. BuildBeach fills all but the two planks, which Groynes makes, so
// M.PlanksLight is still null until Groynes has run.
struct FBeach
{
    UMaterialInterface* Ground = nullptr;
    UMaterialInterface* Castle = nullptr;
    UMaterialInterface* Boat = nullptr;
    UMaterialInterface* Crate = nullptr;
    UMaterialInterface* Glass = nullptr;
    UMaterialInterface* Black = nullptr;
    UMaterialInterface* Wire = nullptr;
    UMaterialInterface* Flag = nullptr;
    UMaterialInterface* Driftwood = nullptr;
    UMaterialInterface* PlanksLight = nullptr;
    UMaterialInterface* PlanksDark = nullptr;
};

void SetDefinition(FKXLevelDef& Def)
{
    Def.Start = FVector(0, 0.1, 41);
    // Seven posts, as many as DefenderCount. Two stand right behind the sand wall at z -2.4; the
    // other five stand 1.8 behind a sandbag line in SandWall, so a post and its line have to move
    // together.
    Def.Posts = {FVector(-22, 0.1, -2.4), FVector(-9, 0.1, -8.6), FVector(3, 0.1, -13.2),
                 FVector(19, 0.1, -10.6), FVector(24, 0.1, -2.4), FVector(-28, 0.1, -14.2),
                 FVector(12, 0.1, -18)};
    Def.TankSpots = {FKXTankSpot{0, FVector(11, 0.1, 47), 0.0}, FKXTankSpot{1, FVector(0, 0.1, -41), PI}};
    Def.Landmarks = {FKXLandmark{"lm_bunker", FVector(-20, 0, -31), 12.0},
                     FKXLandmark{"lm_bunker", FVector(20, 0, -31), 12.0},
                     FKXLandmark{"lm_bunker", FVector(0, 0, -34), 10.0}};
    // Adds seven wall landmarks, 11 apart, to the three bunker ones. It has to follow the
    // assignment above, which replaces the whole list.
    for (const double X : {-33.0, -22.0, -11.0, 0.0, 11.0, 22.0, 33.0})
        Def.Landmarks.Add(FKXLandmark{"lm_seawall", FVector(X, 0, -3), 6.5});
    Def.Intro =
        "The beach. The Germans are dug in behind the sand wall: your squad can pin them from the wet sand,\n"
        "but somebody has to get through a gap and round behind them.";
    Def.bDefended = true;
    Def.DefenderCount = 7;
    Def.FiringLine = 36.0;
    // These sit behind cover built in Castles: the middle pair behind the low wall at z -28, the
    // outer pair between the sandbags at z -26.9 and the castles' front walls.
    Def.FallBackPosts = {FVector(-2.6, 0.1, -29.5), FVector(2.6, 0.1, -29.5), FVector(-20, 0.1, -28.3),
                         FVector(20, 0.1, -28.3)};
    Def.FlankObjective = "Get through the sand wall and flank the Germans";
    Def.TakeObjective = "Take the sandcastles";
    Def.ParTime = 330.0;
    Def.Victory = "The beach is yours, Sarge.";
    Def.Sky = "sky_beach.jpg";
    Def.SunPitch = -40.0;
    Def.SunYaw = 144.0;
    Def.SunIntensity = 1.5;
    Def.SkyYaw = PI;
}

// Wooden groynes closing the beach on both sides, visual only.
void Groynes(FKXLevelBuilder& B, FBeach& M)
{
    // The planks are stored in M rather than kept local because DuneFence builds its slats from
    // PlanksLight; this is why M is not const here.
    M.PlanksLight = KX::MakePbr(B.Host, "brown_planks_05", 0.05f, Srgb(0.62, 0.6, 0.56), true);
    M.PlanksDark = KX::MakePbr(B.Host, "brown_planks_05", 0.05f, Srgb(0.2, 0.24, 0.2), true);
    for (const double S : {-1.0, 1.0})
    {
        B.Q(M.PlanksLight, FVector(46.2 * S, 4, 5), FVector(1.4, 8, 190), I3);
        // The dark lower boards are 0.1 thicker than the light ones they overlap, so their faces
        // stand 0.05 proud and do not share a plane with them.
        B.Q(M.PlanksDark, FVector(46.2 * S, 1.6, 5), FVector(1.5, 3.2, 190), I3);
        for (int32 K = 0; K <= 16; ++K)
        {
            // Seventeen posts from z -86 to 90, within the boards' span of -90 to 100.
            const double Z = -86.0 + 11.0 * K;
            const double U = B.Rng.Uniform();
            // One draw per post varies its height. With U near 1 the foot of a 10-tall post is 0.8
            // above the sand, which the dark sleeve, reaching from 0 to 3.6, hides.
            B.Q(M.PlanksLight, FVector(45.2 * S, 4.5 + 1.3 * U, Z), FVector(2.2, 10, 2.2), I3);
            B.Q(M.PlanksDark, FVector(45.2 * S, 1.8, Z), FVector(2.3, 3.6, 2.3), I3);
        }
    }
}

// The dunes behind the fence: a height field, visual only.
void Dunes(FKXLevelBuilder& B, const FBeach& M)
{
    constexpr int32 Columns = 61;
    constexpr int32 Rows = 29;
    FKXMesh Mesh;
    for (int32 J = 0; J < Rows; ++J)
        for (int32 C = 0; C < Columns; ++C)
        {
            // The grid spans x -240 to 240 and runs away from the beach, from z -47 to -187.
            const double X = -240.0 + 8.0 * C;
            const double Z = -47.0 - 5.0 * J;
            const double N = KX::Noise3(FVector(0.045 * X, 0.37, 0.045 * Z), 9);
            // Both terms are 0 at z -47, so the dunes start level with the beach. The noisy one is
            // at full weight by z -85; the steady 6-unit rise begins at z -110 and ends at -180.
            // At z -67 with N 0, the height is 0.54 * 7, about 3.8.
            const double Y =
                6.0 * Smooth01((-110.0 - Z) / 70.0) + Smooth01((-47.0 - Z) / 38.0) * (6.0 * N + 7.0);
            Mesh.Add(FVector(X, Y, Z), FVector(0, 1, 0));
        }
    for (int32 R = 0; R + 1 < Rows; ++R)
        for (int32 C = 0; C + 1 < Columns; ++C)
        {
            // Matches the order of the Add calls, rows outside and columns inside. As rows step
            // toward -z, this corner order gives each triangle an upward normal; reversing the
            // rows would turn them over.
            const int32 A = Columns * R + C;
            Mesh.Indices.Append({A, A + 1, A + Columns + 1, A, A + Columns + 1, A + Columns});
        }
    // Replaces the straight-up normals given to Add, so it needs the finished vertices and
    // indices.
    KX::SmoothNormals(Mesh, 2);
    B.VisMesh(std::move(Mesh), NoTurn, M.Ground, true);
}

// Seventy-two slats from x -45 to 43.75, each taking two draws, one for height and one for a lean
// of up to 0.06 either way. The step of 1.25 is exact in binary, so the count does not depend on
// rounding. The invisible back wall ends at z -46.5, so nobody reaches the fence.
void DuneFence(FKXLevelBuilder& B, const FBeach& M)
{
    for (double X = -45.0; X < 45.0; X += 1.25)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        B.Q(M.PlanksLight, FVector(X, 2.3 + 0.6 * U1, -48), FVector(0.45, 5.2, 0.14),
            KX::FBasis::Axis(FVector(0, 0, 1), 0.12 * U2 - 0.06));
    }
    // The wires run just behind the slats: their front is at z -48.085, the slats' back at -48.07.
    B.Q(M.Wire, FVector(0, 1.6, -48.12), FVector(92, 0.07, 0.07), I3);
    B.Q(M.Wire, FVector(0, 4.2, -48.12), FVector(92, 0.07, 0.07), I3);
}

// Nine prints, left and right in turn, climbing diagonally from about (-39, -15) to (37, 41) in x
// and z. S pushes a left print 2.6 toward +z and a right one 2.6 the other way.
void Footprints(FKXLevelBuilder& B)
{
    UMaterialInterface* Print = Instance(B.Host, KX::KX_Print);
    const KX::FBasis Turn = Yawed(PI - 0.95);
    for (int32 I = 0; I < 9; ++I)
    {
        const bool bLeft = I % 2 == 0;
        const double S = bLeft ? 2.6 : -2.6;
        // The height of 0.02 lifts the prints off the sand at 0 and off the wet strip at 0.015,
        // which the last of them cross.
        const FVector At(9.5 * I - 40.0 + 0.35 * S, 0.02, 7.0 * I - 18.0 + S);
        KX::AddMesh(B.Host, nullptr, FKXLevelBuilder::FootMesh(bLeft), Print, Turn.ToUE(At), false);
    }
}

// Builds a craft in its own frame around P: A runs across, Bv up and C along, with the ramp at
// negative C and the cabin at positive C. The yaw is held both as a basis for Q and L and as
// angles for Box, and the two must agree.
void LandingCraft(FKXLevelBuilder& B, const FBeach& M, const FVector& P, double Yaw, bool bRampDown)
{
    const KX::FBasis F = Yawed(Yaw);
    const auto L = [&](double A, double Bv, double C) { return P + F.X * A + F.Y * Bv + F.Z * C; };
    const FVector Turn(0, Yaw, 0);
    B.Box(FVector(0.28, 1.9, 11), L(-2.6, 0.95, 0), M.Boat, Turn);
    B.Q(M.Boat, L(-2.6, 1.95, 0), FVector(0.5, 0.12, 11), F);
    B.Box(FVector(0.28, 1.9, 11), L(2.6, 0.95, 0), M.Boat, Turn);
    B.Q(M.Boat, L(2.6, 1.95, 0), FVector(0.5, 0.12, 11), F);
    B.Box(FVector(5.2, 2.3, 2.6), L(0, 1.15, 6.6), M.Boat, Turn);
    B.Q(M.Boat, L(0, 0.1, 0), FVector(5.2, 0.2, 11), F);
    B.Q(M.Boat, L(1.2, 2.9, 6.9), FVector(1.7, 1.2, 1.5), F);
    B.Q(M.Glass, L(1.2, 3.05, 6.13), FVector(1.2, 0.4, 0.05), F);
    for (const double C : {-4.4, -2.2, 0.0, 2.2, 4.4})
        B.Q(M.Boat, L(0, 0.25, C), FVector(5, 0.12, 0.16), F);
    // A raised ramp is one leaning board that closes the end, and nothing more is needed. A
    // lowered one is drawn flat with six cleats across it.
    if (!bRampDown)
    {
        B.Box(FVector(4.9, 2.6, 0.2), L(0, 1.3, -5.6), M.Boat, FVector(0.12, Yaw, 0));
        return;
    }
    // The slope is about the craft's own width axis, so it stays true for the craft that is yawed
    // by -0.12.
    const KX::FBasis Ramp = Within(F, KX::FBasis::Axis(FVector(1, 0, 0), -0.05));
    B.Q(M.Boat, L(0, 0.12, -7.1), FVector(4.9, 0.16, 3.3), Ramp);
    for (const double C : {-5.8, -6.3, -6.8, -7.3, -7.8, -8.3})
        B.Q(M.Boat, L(0, 0.2, C), FVector(4.6, 0.07, 0.1), Ramp);
}

// Thirteen shells, each taking seven draws. The draws go into named locals one by one because C++
// does not fix the order in which a call's arguments are evaluated.
void Shells(FKXLevelBuilder& B)
{
    const FLinearColor TONES[4] = {
        FLinearColor(0.93f, 0.88f, 0.80f, 1.0f), FLinearColor(0.90f, 0.72f, 0.60f, 1.0f),
        FLinearColor(0.82f, 0.80f, 0.78f, 1.0f), FLinearColor(0.95f, 0.82f, 0.62f, 1.0f)};
    const double SPOTS[][2] = {{-9, 34},  {8, 31}, {20, 35},  {-33, 37}, {-3, 24},  {15, 21}, {-14, 19},
                               {-30, 21}, {3, 14}, {-21, 12}, {19, 11},  {-37, 13}, {38, 10}};
    for (const auto& Spot : SPOTS)
    {
        const double X = Spot[0] + 1.6 * B.Rng.Uniform() - 0.8;
        const double Z = Spot[1] + 1.6 * B.Rng.Uniform() - 0.8;
        // The body is a plain upright cylinder that ignores the shell's scale and tilt. Its top at
        // 1.3 is above the tallest untilted shell: 0.95 * 1.35 - 0.12, about 1.16.
        B.BodyCyl(1, 1.3, FVector(X, 0.65, Z), NoTurn);
        const double S = 0.95 + 0.4 * B.Rng.Uniform();
        const double Pitch = 0.24 * B.Rng.Uniform() - 0.12;
        const double Yaw = 2.0 * PI * B.Rng.Uniform();
        const double Roll = 0.24 * B.Rng.Uniform() - 0.12;
        // A separate instance per shell, since setting the colour on a shared one would recolour
        // them all. The mask 3 picks one of the four tones and has to change with the size of
        // TONES.
        UMaterialInstanceDynamic* Shell =
            UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Shell), B.Host);
        Shell->SetVectorParameterValue("Color", TONES[B.Rng.Next() & 3u]);
        KX::FBasis Shape = KX::FBasis::Euler(FVector(Pitch, Yaw, Roll));
        Shape = Shape.Scaled(1.25 * S, 0.95 * S, 1.4 * S);
        KX::AddMesh(B.Host, nullptr, KX::SphereMesh(1, 20, 10), Shell, Shape.ToUE(FVector(X, -0.12, Z)),
                    true);
    }
}

// Each stick leans back on a shorter prop, and both get a body at the same place and angles as the
// mesh. Half of the 3-long stick, tilted 0.6, reaches down 1.24 from its centre at 1.1, so the
// foot is set in the sand.
void DriftSticks(FKXLevelBuilder& B, const FBeach& M)
{
    const double SPOTS[][2] = {{-18, 27}, {11, 26}, {-6, 16}, {-35, 29}};
    for (const auto& Spot : SPOTS)
    {
        const double U = B.Rng.Uniform();
        const FVector Lean(0.6, 0.6 * U - 0.3, 0);
        const FVector Stick(Spot[0], 1.1, Spot[1]);
        B.VisG(KX::CylMesh(0.24, 0.24, 3, 24), M.Driftwood, Stick, Lean, true);
        B.BodyCyl(0.24, 3, Stick, Lean);
        const FVector Prop(Spot[0], 0.6, Spot[1] - 0.9);
        const FVector Back(-0.35, 0, 0);
        B.VisG(KX::CylMesh(0.2, 0.2, 1.6, 24), M.Driftwood, Prop, Back, true);
        B.BodyCyl(0.2, 1.6, Prop, Back);
    }
}

// The sole is a box from -3.3 to 4.1 along its length, rounded by a disc at either end; the discs
// get bodies of their own to match. The strap is a short post with two arcs leaving its top.
void FlipFlop(FKXLevelBuilder& B, UMaterialInterface* Sole, UMaterialInterface* Strap, const FVector& P,
              double Yaw)
{
    const KX::FBasis F = Yawed(Yaw);
    const auto L = [&](double A, double Bv, double C) { return P + F.X * A + F.Y * Bv + F.Z * C; };
    B.Box(FVector(7.4, 0.62, 4), L(0.4, 0.31, 0), Sole, FVector(0, Yaw, 0));
    B.VisG(KX::CylMesh(2, 2, 0.62, 24), Sole, L(-3.3, 0.31, 0), NoTurn, true);
    B.BodyCyl(2, 0.62, L(-3.3, 0.31, 0), NoTurn);
    B.VisG(KX::CylMesh(1.75, 1.75, 0.62, 24), Sole, L(4.1, 0.31, 0), NoTurn, true);
    B.BodyCyl(1.75, 0.62, L(4.1, 0.31, 0), NoTurn);
    B.Log(Strap, L(-2.6, 0.42, 0.3), L(-2.6, 1.52, 0.3), 0.2);
    for (const double Sigma : {-1.0, 1.0})
    {
        FVector Prev = L(-2.6, 1.52, 0.3);
        for (int32 I = 1; I <= 6; ++I)
        {
            const double T = I / 6.0;
            // At T 0 this is the top of the post. At T 1 the sine is 0 and it gives (1.0, 0.62,
            // 1.9 * Sigma): the top face of the sole, just inside its edge at 2. Each segment
            // starts where the last ended, so the arc has no breaks.
            const FVector Next =
                L(-2.6 + 3.6 * T, 1.52 + 1.1 * std::sin(PI * T) - 0.9 * T * T, 0.3 + (1.9 * Sigma - 0.3) * T);
            B.Log(Strap, Prev, Next, 0.2);
            Prev = Next;
        }
    }
}

// The place (-31, 43) and the yaw 0.5 are written out again for Lying and Box, beside P and Sb, so
// moving or turning the spade means changing every copy.
void Spade(FKXLevelBuilder& B)
{
    UMaterialInterface* Yellow = KX::MakeLit(B.Host, Srgb(0.9, 0.7, 0.08), 0.56f, 0.0f, 0.45f);
    const KX::FBasis Sb = Yawed(0.5);
    const FVector P(-31, 0, 43);
    B.Lying(-31, 43, 0.38, 11, 0.5, Yellow, 0.45);
    B.Box(FVector(4.6, 0.9, 3.4), P - Sb.X * 7.6 + Sb.Y * 0.45, Yellow, FVector(0, 0.5, 0));
    B.Q(Yellow, P - Sb.X * 7.8 + Sb.Y * 1.0, FVector(4.2, 0.2, 3),
        Within(Sb, KX::FBasis::Axis(FVector(0, 0, 1), 0.08)));
    B.Q(Yellow, P + Sb.X * 6.2 + Sb.Y * 0.45, FVector(0.9, 0.7, 2.6), Sb);
}

// A crate turned by one draw about the vertical.
void Crate(FKXLevelBuilder& B, const FBeach& M, double Edge, const FVector& Centre)
{
    // Turns the crate by up to 0.6 radians. Centre's height must be half of Edge for the crate to
    // rest on the sand, as callers pass it: 1.2 goes with 0.6.
    const double U = B.Rng.Uniform();
    B.Box(FVector(Edge, Edge, Edge), Centre, M.Crate, FVector(0, 0.6 * U, 0));
}

// Footprints to the long driftwood: the props of the open beach, in build order.
void Props(FKXLevelBuilder& B, const FBeach& M)
{
    // Shells, DriftSticks, Crate and the seaweed loop all draw from the generator, so the order of
    // these calls is part of the layout.
    Footprints(B);
    LandingCraft(B, M, FVector(0, 0, 51.5), 0, true);
    LandingCraft(B, M, FVector(-23, 0, 31), 0.55, false);
    LandingCraft(B, M, FVector(27, 0, 50.5), -0.12, true);
    Shells(B);
    DriftSticks(B, M);
    const FLinearColor RockA(0.34f, 0.32f, 0.3f, 1.0f);
    const FLinearColor RockB(0.3f, 0.29f, 0.28f, 1.0f);
    B.Rock(9, 18, FVector(4.6, 2.6, 3.6), 61, 0.4, RockA);
    B.Rock(-11, 27, FVector(3.8, 2.2, 3.2), 62, 1.2, RockB);
    B.Rock(23, 29, FVector(3.4, 2, 3), 63, 0.2, RockA);
    B.Rock(-27, 16, FVector(4.2, 2.4, 3.4), 64, 2, RockB);
    B.Lying(3, 30, 0.5, 8, 0.3, M.Driftwood, -1);
    B.Lying(-17, 22.5, 0.42, 6.5, -0.5, M.Driftwood, -1);
    UMaterialInterface* Sole = KX::MakeLit(B.Host, Srgb(0.1, 0.45, 0.8), 0.56f, 0.0f, 0.45f);
    UMaterialInterface* Strap = KX::MakeLit(B.Host, Srgb(0.95, 0.95, 0.9), 0.56f, 0.0f, 0.45f);
    FlipFlop(B, Sole, Strap, FVector(31, 0, 26), 0.25);
    FlipFlop(B, Sole, Strap, FVector(33.5, 0, 15), -0.6);
    B.Lying(14, 15, 0.4, 5, 0.1, M.Driftwood, -1);
    B.BodyCyl(3.2, 5.3, FVector(37, 2.65, 33.5), NoTurn);
    B.Prop("bucket", KX::MakeLit(B.Host, Srgb(0.75, 0.1, 0.08), 0.56f, 0.0f, 0.45f), FVector(37, 0, 33.5),
           0.4);
    Spade(B);
    // The centre is 0.2 lower than the radius, so the ball is pressed slightly into the sand. Body
    // and mesh share the centre and have to move together.
    B.BodySphere(6.5, FVector(-36.5, 6.3, 53));
    B.VisG(KX::SphereMesh(6.5, 40, 20), Instance(B.Host, KX::KX_Ball), FVector(-36.5, 6.3, 53),
           FVector(0.5, 0.3, 0.4), true);
    Crate(B, M, 1.2, FVector(-5.5, 0.6, 36.5));
    Crate(B, M, 1, FVector(-6.9, 0.5, 36.9));

    struct FHeapAt
    {
        double X, Z;
        int32 Seed;
    };
    const FHeapAt HEAPS[] = {{0.6, 27.5, 68}, {19.6, 24.5, 87}, {-21.4, 23.5, 46}, {8.6, 10.5, 76},
                             {-9.4, 8.5, 58}, {32.6, 8.5, 100}, {-30.4, 5.5, 37}};
    for (const FHeapAt& H : HEAPS)
        B.Heap(H.X, H.Z, FVector(2.6, 0.9, 3.4), H.Seed);

    UMaterialInterface* Seaweed = KX::MakeLit(B.Host, Srgb(0.2, 0.19, 0.07), 0.8f, 0.0f, 0.5f);
    for (int32 C = 0; C < SEAWEED_CLUMPS; ++C)
    {
        const double Cx = 88.0 * B.Rng.Uniform() - 44.0;
        // The first 17 clumps lie at the tide line, z 35.5 to 38.5, the other nine before the
        // wall, z 5.5 to 8.5. One draw is made on either branch.
        const double Cz = C < 17 ? 3.0 * B.Rng.Uniform() + 35.5 : 3.0 * B.Rng.Uniform() + 5.5;
        const int32 N = 3 + int32(B.Rng.Next() & 3u);
        for (int32 K = 0; K < N; ++K)
        {
            const double A = 2.0 * PI * B.Rng.Uniform();
            const double Len = 1.0 + 1.8 * B.Rng.Uniform();
            const double W = 0.1 + 0.16 * B.Rng.Uniform();
            // Strands fan out from the clump: the centre is 0.4 of the length along the strand, so
            // a tenth of it sticks out behind. The minus on the sine matches the direction Yawed
            // turns, and 0.012 per strand keeps crossing strands out of one plane.
            B.Q(Seaweed,
                FVector(Cx + 0.4 * Len * std::cos(A), 0.05 + 0.012 * K, Cz - 0.4 * Len * std::sin(A)),
                FVector(Len, 0.05, W), Yawed(A));
        }
    }

    B.Lying(-30.5, 7.2, 0.5, 23, 0.02, M.Driftwood, -1);
    B.Lying(-4, 7.4, 0.42, 15, -0.03, M.Driftwood, -1);
    B.Lying(31.5, 7.2, 0.46, 21, 0.015, M.Driftwood, -1);
}

void SandWall(FKXLevelBuilder& B, const FBeach& M)
{
    struct FBlock
    {
        double Length, X;
    };
    // Length and centre of each stretch. They cover x -44 to -30, -26.5 to -6, -3 to 8 and 15 to
    // 44, which leaves gaps 3.5, 3 and 7 wide. Changing a length or a centre changes the gaps
    // beside it.
    const FBlock BLOCKS[] = {{14, -37}, {20.5, -16.25}, {11, 2.5}, {29, 29.5}};
    for (const FBlock& W : BLOCKS)
    {
        B.Box(FVector(W.Length, 1.25, 1.3), FVector(W.X, 0.62, 0), M.Castle, NoTurn);
        // A lower step along the wall's foot on the sea side, up to 0.7 high.
        B.Q(M.Castle, FVector(W.X, 0.35, 0.9), FVector(W.Length, 0.7, 0.6), I3);
    }
    B.Heap(-4.4, 1.6, FVector(2.2, 0.8, 2), 81);
    B.Heap(-6.6, -1.4, FVector(1.8, 0.7, 1.6), 82);

    struct FLine
    {
        double Ax, Az, Bx, Bz;
        int32 Rows;
    };
    // The second line is a wing running back from the west end of the first; the others each
    // screen one post.
    const FLine LINES[] = {{-11.6, -6.8, -6.4, -6.8, 4},    {-12, -7.2, -12.4, -10.2, 4},
                           {0.4, -11.4, 5.6, -11.4, 4},     {16.6, -8.8, 21.6, -8.8, 4},
                           {-30.4, -12.4, -25.6, -12.4, 3}, {9.8, -16.2, 14.2, -16.2, 3}};
    for (const FLine& L : LINES)
        B.Sandbags(FVector(L.Ax, 0, L.Az), FVector(L.Bx, 0, L.Bz), L.Rows);
    Crate(B, M, 1.2, FVector(-7, 0.6, -10));
    Crate(B, M, 1.3, FVector(21.5, 0.65, -11.5));
    B.Barrel(6.6, -13);
    B.Barrel(6.9, -14.1);
    B.Barrel(-24, -17);
}

// The row of sand moulds; NOTE: x steps by repeated addition, and its
// parity is that of the truncated 10 x of the accumulated value.
void Moulds(FKXLevelBuilder& B, const FBeach& M)
{
    for (double X = -42.0; X < 43.0; X += 3.1)
    {
        // Leaves out the moulds near x 23.1, 26.2 and 29.3. The test comes before the draw, so a
        // skipped mould uses up none.
        if (std::abs(X - 26.0) <= 4.2)
            continue;
        // Truncation makes this sensitive to the last bit: a sum near -38.9 can give -389 or -388,
        // and so the other row. Computing x from an index instead could move moulds. Comparing the
        // remainder with 0 also holds for negative x, where an odd value leaves -1.
        const int64_t Tenths = int64_t(10.0 * X);
        const double Z = Tenths % 2 == 0 ? -20.6 : -22.4;
        const double U = B.Rng.Uniform();
        const FVector At(X, 0.67, Z);
        B.VisG(KX::CylMesh(0.32, 0.8, 1.35, 24), M.Castle, At, FVector(0, U, 0), true);
        // The body takes the base radius all the way up, so it is wider than the tapered mould
        // near the top.
        B.BodyCyl(0.8, 1.35, At, FVector(0, U, 0));
    }
}

// Builds a round keep at (X, Z), four corner towers and the walls between them, with the gate on
// the +z side, facing the sea. Each castle takes four draws, one turn per tower.
void Sandcastle(FKXLevelBuilder& B, const FBeach& M, double X, double Z)
{
    B.VisG(KX::CylMesh(3.5, 4.3, 4.2, 24), M.Castle, FVector(X, 2.1, Z), NoTurn, true);
    B.BodyCyl(4.3, 4.2, FVector(X, 2.1, Z), NoTurn);
    for (int32 I = 0; I < 10; ++I)
    {
        const double A = 2.0 * PI * I / 10.0;
        // Ten blocks on a ring of radius 3.1. The yaw of a quarter turn less A lays the long side
        // of each along the rim: at A 0 the block sits at +x and its 0.9 side runs along z.
        B.Q(M.Castle, FVector(X + 3.1 * std::cos(A), 4.45, Z + 3.1 * std::sin(A)), FVector(0.9, 0.6, 0.7),
            Yawed(PI / 2.0 - A));
    }
    for (const double Cx : {-1.0, 1.0})
    {
        for (const double Cz : {-1.0, 1.0})
        {
            const FVector T(X + 4.6 * Cx, 1.6, Z + 3.2 * Cz);
            const FVector Turn(0, B.Rng.Uniform(), 0);
            B.VisG(KX::CylMesh(1.3, 1.7, 3.2, 24), M.Castle, T, Turn, true);
            B.BodyCyl(1.7, 3.2, T, Turn);
            for (int32 K = 0; K < 6; ++K)
            {
                const double Bk = 2.0 * PI * K / 6.0;
                B.Q(M.Castle, FVector(T.X + 1.05 * std::cos(Bk), 3.4, T.Z + 1.05 * std::sin(Bk)),
                    FVector(0.5, 0.45, 0.4), Yawed(PI / 2.0 - Bk));
            }
        }
        // Inside the outer loop but outside the inner one, so there is one side wall for each pair
        // of towers.
        B.Box(FVector(0.9, 1.9, 6.4), FVector(X + 4.6 * Cx, 0.95, Z), M.Castle, NoTurn);
    }
    B.Box(FVector(9.2, 1.9, 0.9), FVector(X, 0.95, Z - 3.2), M.Castle, NoTurn);
    // The front wall is two pieces, ending at X - 1.6 and starting at X + 1.6; the black slab
    // stands in the 3.2 opening as the gateway.
    B.Box(FVector(3, 1.9, 0.9), FVector(X - 3.1, 0.95, Z + 3.2), M.Castle, NoTurn);
    B.Box(FVector(3, 1.9, 0.9), FVector(X + 3.1, 0.95, Z + 3.2), M.Castle, NoTurn);
    B.Q(M.Black, FVector(X, 0.9, Z + 3.3), FVector(2.4, 1.8, 0.5), I3);
    // The pole runs from 4.2, the top of the keep, to 7.8, and the flag's near edge is on the
    // pole.
    B.Q(M.Crate, FVector(X, 6, Z), FVector(0.09, 3.6, 0.09), I3);
    B.Q(M.Flag, FVector(X + 0.75, 7.2, Z), FVector(1.5, 0.9, 0.03), I3);
    B.Heap(X - 6.8, Z - 0.5, FVector(3.6, 1.6, 8), 39);
    B.Heap(X + 6.8, Z - 0.5, FVector(3.6, 1.6, 8), 41);
}

void Castles(FKXLevelBuilder& B, const FBeach& M)
{
    Sandcastle(B, M, -20, -33);
    Sandcastle(B, M, 20, -33);
    B.Sandbags(FVector(-22.6, 0, -26.9), FVector(-17.4, 0, -26.9), 3);
    B.Sandbags(FVector(17.4, 0, -26.9), FVector(22.6, 0, -26.9), 3);
    B.Box(FVector(9, 1.2, 1), FVector(0, 0.6, -28), M.Castle, NoTurn);
    B.Box(FVector(1, 1.2, 5), FVector(-34, 0.6, -27), M.Castle, NoTurn);
    B.Box(FVector(1, 1.2, 5), FVector(34, 0.6, -27), M.Castle, NoTurn);
    Crate(B, M, 1.4, FVector(5.5, 0.7, -36.5));
    Crate(B, M, 1.2, FVector(7.2, 0.6, -36.2));
    B.Barrel(-6, -37);
}

// Grit in three bands: the water's edge, the sea side of the wall, anywhere.
void Grit(FKXLevelBuilder& B)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(GRIT_GRAINS);
    Colors.Reserve(GRIT_GRAINS);
    for (int32 I = 0; I < GRIT_GRAINS; ++I)
    {
        const double U1 = B.Rng.Uniform();
        // By index: 2200 grains fall at z 34 to 46, the next 1000 at 0.8 to 5, and the last 1800
        // anywhere from -46 to 46. The three counts depend on GRIT_GRAINS staying above 3200.
        const double Z = I <= 2199 ? 34.0 + 12.0 * U1 : (I <= 3199 ? 0.8 + 4.2 * U1 : -46.0 + 92.0 * U1);
        const double S = 0.03 + 0.09 * B.Rng.Uniform();
        const double U3 = B.Rng.Uniform(); // one draw, two values
        // As U3 also sets the brightness, the 6 percent of grains enlarged 2.5 times are the
        // darkest ones, between 0.7 and 0.75.
        const double Pebble = U3 < 0.06 ? 2.5 : 1.0;
        const double Bright = 0.7 + 0.8 * U3;
        const double Ax = 2.0 * PI * B.Rng.Uniform();
        const double Ay = 2.0 * PI * B.Rng.Uniform();
        const double X = -46.0 + 92.0 * B.Rng.Uniform();
        KX::FBasis Grain = KX::FBasis::Euler(FVector(Ax, Ay, 0));
        Grain = Grain.Scaled(S * Pebble, 0.55 * S * Pebble, S * Pebble);
        Xforms.Add(Grain.ToUE(FVector(X, 0.2 * S * Pebble, Z)));
        Colors.Add(FLinearColor(float(Bright), float(0.97 * Bright), float(0.93 * Bright), 1.0f));
    }
    UMaterialInterface* Mat = KX::MakePbr(B.Host, "rock_boulder_dry", 0.6f, FLinearColor::White, true);
    B.Multi(FKXLevelBuilder::GritMesh(7), Mat, Xforms, Colors, false);
}

// Marram grass: clumps behind the wall, every sixth just before it.
void Marram(FKXLevelBuilder& B)
{
    const FLinearColor Straw(0.62f, 0.6f, 0.4f, 1.0f);
    TArray<FKXBlade> Blades;
    for (int32 C = 0; C < MARRAM_CLUMPS; ++C)
    {
        const double Cx = 88.0 * B.Rng.Uniform() - 44.0;
        double Cz = 0.0;
        // Of the 260 clumps, 44 have an index divisible by 6 and stand at z 1 to 5; the rest
        // spread from z -46 to -1.5.
        if (C % 6 != 0)
            Cz = 44.5 * B.Rng.Uniform() - 46.0;
        else
        {
            // Still has to be made: without it the clumps that follow would all change.
            B.Rng.Next(); // discarded
            Cz = 1.0 + 4.0 * B.Rng.Uniform();
        }
        const int32 N = 18 + int32(B.Rng.Next() % 28u);
        for (int32 K = 0; K < N; ++K)
        {
            const double A = 2.0 * PI * B.Rng.Uniform();
            // A radius drawn evenly, not by area, crowds the blades toward the middle of the
            // clump.
            const double R = B.Rng.Uniform();
            const double H = 0.7 + 1.7 * B.Rng.Uniform();
            FKXBlade Blade = B.Blade(Cx + 0.9 * R * std::cos(A), Cz + 0.9 * R * std::sin(A), H);
            Blade.Width *= 0.3;
            const FLinearColor G = B.GrassColor();
            // Halfway between the blade's own green and the straw tone, which dries the grass
            // without losing its variation.
            Blade.Color = FLinearColor((G.R + Straw.R) * 0.5f, (G.G + Straw.G) * 0.5f, (G.B + Straw.B) * 0.5f,
                                       (G.A + Straw.A) * 0.5f);
            Blades.Add(Blade);
        }
    }
    B.FlushBlades(Blades, false);
}
} // namespace

void FKXLevelBuilder::BuildBeach()
{
    // Both halves of the generator are set before anything draws, so the beach comes out the same
    // on each build.
    Rng.State = BEACH_STATE;
    Rng.Inc = KX::FRng::Increment;
    SetDefinition(Def);

    FBeach M;
    M.Ground = KX::MakePbr(Host, "coast_sand_01", 0.2f, Srgb(1.5, 1.42, 1.26), true);
    M.Castle = KX::MakePbr(Host, "coast_sand_01", 0.45f, Srgb(0.78, 0.72, 0.62), true);
    M.Boat = KX::MakeLit(Host, Srgb(0.3, 0.38, 0.44), 0.56f, 0.0f, 0.45f);
    UMaterialInterface* HeapSand = KX::MakePbr(Host, "coast_sand_01", 0.3f, Srgb(0.92, 0.88, 0.8), true);
    ClearKitSlots();
    M.Crate = KX::MakePbr(Host, "bark_brown_02", 0.8f, Srgb(0.9, 0.82, 0.7), true);
    // BarrelMat, RubbleMat and BagMat belong to the builder, not to M. They are set after
    // ClearKitSlots and before Props, SandWall and Castles place heaps, sandbags and barrels.
    BarrelMat = KX::MakeLit(Host, Srgb(0.2, 0.24, 0.2), 0.6f, 0.5f, 0.5f);
    M.Glass = KX::MakeLit(Host, Srgb(0.05, 0.065, 0.08), 0.08f, 0.4f, 0.5f);
    M.Black = KX::MakeLit(Host, Srgb(0.02, 0.02, 0.02), 1.0f, 0.0f, 0.5f);
    M.Wire = KX::MakeLit(Host, Srgb(0.2, 0.13, 0.1), 0.8f, 0.6f, 0.5f);
    RubbleMat = HeapSand;
    M.Flag = KX::MakeLit(Host, Srgb(0.85, 0.82, 0.74), 0.8f, 0.0f, 0.5f);
    BagMat = KX::MakeLit(Host, Srgb(0.5, 0.45, 0.33), 0.95f, 0.0f, 0.5f);
    M.Driftwood = KX::MakePbr(Host, "bark_brown_02", 0.4f, Srgb(0.8, 0.78, 0.74), true);

    // One unit thick and centred at -0.5, so its top is y 0, the level the props are placed from.
    BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NoTurn);
    VisMesh(KX::MeshPlane(700, 700), NoTurn, M.Ground, false);
    // The water starts at z 43, two units behind the start point, and lies at 0.14, above the sand
    // and the wet strip.
    VisMesh(KX::MeshPlane(900, 500), FVector(0, 0.14, 293), Instance(Host, KX::KX_Water), false);
    // Four tall bodies with no mesh. Their inner faces bound the field at x -43.5 and 43.5, z 58
    // and z -46.5.
    BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NoTurn);
    BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NoTurn);
    BodyBox(FVector(120, 30, 2), FVector(0, 15, 59), NoTurn);
    BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NoTurn);
    Groynes(*this, M);
    Dunes(*this, M);
    DuneFence(*this, M);
    // The wet strip, z 37 to 46, is see-through and raised by 0.015 so that it does not flicker
    // against the sand plane; its last three units run under the water.
    VisMesh(KX::MeshPlane(700, 9), FVector(0, 0.015, 41.5),
            KX::MakeLit(Host, Srgb(0.3, 0.24, 0.17, 0.35), 0.18f, 0.0f, 0.5f, KX::KX_LitTrans), false);

    Props(*this, M);
    SandWall(*this, M);
    Moulds(*this, M);
    Castles(*this, M);
    // Comes after the last of the Q, Box and body pieces; the grit and the grass go through their
    // own lists.
    Flush();
    Grit(*this);
    Marram(*this);

    Fallen(0, 5, 37, 0.4, "ready");
    Fallen(0, -12.5, 31, 2.2, "kneel");
    Fallen(0, 13, 23.5, 4, "ready");
    Fallen(0, -4, 12.5, 1.1, "ready");
    Fallen(1, 2, -4, 5, "aim");
}

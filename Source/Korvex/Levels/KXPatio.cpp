// Level 9, the patio, the last of the campaign: a paved garden patio at toy
// scale in a lawn of giant grass blades. The Americans start at +z; three
// walls of stacked pavers with three gaps cross the patio at z about 3; the
// Germans hold posts behind black seed trays, and upturned terracotta pots
// stand at the far end as the objective. Barrels read as small flowerpots
// (terracotta) and heaps as soil mounds.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>

namespace
{
using KX::Lit;
using KX::Srgb;

constexpr double PI = FMath::PI;
// BuildPatio loads this pair into the generator before anything is placed, so each build gives the
// same layout as long as the draws keep their number and order.
constexpr uint64 PATIO_STATE = 0x35e0e44d7f0417bcull;
constexpr uint64 PATIO_INC = 0x280af6fdeecf029full;

constexpr int32 GRAVEL = 3500;
// Counts blades kept, not tries: Lawn goes on drawing until this many have landed outside the
// patio.
constexpr int32 INNER_BLADES = 60000;
constexpr int32 OUTER_BLADES = 60000;
constexpr double PAVER_LENGTH = 2.5;
// A 2.5 paver on a 2.6 step leaves a 0.1 joint.
constexpr double PAVER_PITCH = 2.6;
constexpr double SHORTEST_PAVER = 0.3; // a cut piece this short or shorter is left out

const FVector UP(0.0, 1.0, 0.0);
const FVector NO_TURN = FVector::ZeroVector;
const KX::FBasis I3;
const FLinearColor STONE(0.36f, 0.35f, 0.33f, 1.0f);

// MakeMaterials fills this, and the steps that need it read it through a const reference. It is a
// local of BuildPatio made of plain pointers, so it must not be relied on to keep a material alive
// after the build.
struct FPatio
{
    UMaterialInterface* Lawn = nullptr;
    UMaterialInterface* Concrete = nullptr;
    UMaterialInterface* Grout = nullptr;
    UMaterialInterface* Pavers = nullptr;
    UMaterialInterface* Terracotta = nullptr;
    UMaterialInterface* TrayBlack = nullptr;
    UMaterialInterface* Soil = nullptr;
    UMaterialInterface* Brick = nullptr;
    UMaterialInterface* CanGreen = nullptr;
    UMaterialInterface* Steel = nullptr;
    UMaterialInterface* HandleWood = nullptr;
    UMaterialInterface* Crate = nullptr;
    UMaterialInterface* Black = nullptr;
};

// Offsets of the cell centres from the tray's middle, 1.1 apart, so cells 0.7 wide leave 0.4 of
// tray between them.
const double CELLS_WIDE[] = {-2.8, -1.7, -0.6, 0.5, 1.6, 2.7}; // a 6.6 m tray's cells
const double CELLS_NARROW[] = {-2.5, -1.4, -0.3, 0.8, 1.9};    // a 6 m tray's

const FKXFallenRow FALLEN[] = {{0, 6, 33, 0.8, "ready"},
                               {0, -12, 17.5, 2.9, "kneel"},
                               {1, -1, 7.5, 4.4, "aim"},
                               {1, 20, -2.5, 1, "ready"}};

// The positions here are matched by hand to the pieces that AmericanSide and GermanSide place.
// When a landmark or a piece of cover moves there, its point here has to move with it.
void Define(FKXLevelDef& D)
{
    D.Start = FVector(0, 0.1, 42);
    // Each post lies 1.9 behind the front tray of the same x in GermanSide, in the same order: the
    // tray at (-21, -4.6) covers the post at (-21, -6.5).
    D.Posts = {FVector(-21, 0.1, -6.5), FVector(-8, 0.1, -10.5), FVector(2, 0.1, -14.5),
               FVector(16, 0.1, -11),   FVector(27, 0.1, -6.5),  FVector(-29, 0.1, -17.5),
               FVector(10, 0.1, -21.5)};
    D.TankSpots = {FKXTankSpot{0, FVector(9, 0.1, 50), 0.0}, FKXTankSpot{1, FVector(8, 0.1, -41), PI}};
    D.Landmarks = {FKXLandmark{"lm_bucket", FVector(31, 0, 24), 8.0},
                   FKXLandmark{"lm_brick", FVector(-14, 0, 27), 7.0},
                   FKXLandmark{"lm_rock", FVector(-36, 0, -8), 7.0}};
    D.Intro = "The patio. The Germans are dug in behind seed trays past the stacked pavers:\n"
              "pin them from the slabs this side and get round through the gaps.";
    D.bDefended = true;
    D.DefenderCount = 7;
    // The first three lie 1.4 behind the rear trays, as -28.4 is behind -27. The fourth is 4.1
    // behind the middle of the low terracotta cylinder at (-8, -29.5), whose radius is 3.
    D.FallBackPosts = {FVector(-20, 0.1, -28.4), FVector(2, 0.1, -28.9), FVector(19, 0.1, -28.4),
                       FVector(-8, 0.1, -33.6)};
    D.FlankObjective = "Get past the pavers and flank the Germans";
    D.TakeObjective = "Take the flowerpots";
    D.ParTime = 330.0;
    D.Victory = "The patio is yours, Sarge. That's the lot.";
    D.Sky = "sky_park.jpg";
    D.SunPitch = -48.0;
    D.SunYaw = -50.0;
    D.SunIntensity = 1.05;
}

void MakeMaterials(FKXLevelBuilder& B, FPatio& M)
{
    AActor* H = B.Host;
    M.Lawn = KX::MakePbr(H, "leafy_grass", 0.2f, Srgb(0.95, 1, 0.9), true);
    M.Concrete = KX::MakePbr(H, "concrete_wall_008", 0.06f, Srgb(1, 0.94, 0.84), true);
    M.Grout = Lit(H, 0.3, 0.28, 0.23, 1.0f, 0.0f, 0.5f);
    M.Pavers = KX::MakePbr(H, "cobblestone_floor_08", 0.3f, Srgb(0.95, 0.8, 0.7), true);
    M.Terracotta = Lit(H, 0.66, 0.33, 0.2, 0.85f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    M.TrayBlack = Lit(H, 0.05, 0.06, 0.05, 0.56f, 0.0f, 0.45f);
    M.Soil = KX::MakeDirt(H);
    M.Brick = KX::MakePbr(H, "rock_boulder_dry", 0.5f, Srgb(0.72, 0.36, 0.28), true);
    M.CanGreen = Lit(H, 0.1, 0.4, 0.16, 0.56f, 0.0f, 0.45f);
    M.Steel = Lit(H, 0.7, 0.72, 0.75, 0.25f, 0.95f, 0.5f);
    M.HandleWood = KX::MakePbr(H, "brown_planks_05", 0.2f, Srgb(1.1, 0.85, 0.55), true);
    // Comes before the BarrelMat, RubbleMat and BagMat assignments, so that those are what the
    // slots hold when the pieces are placed.
    B.ClearKitSlots();
    M.Crate = KX::MakePbr(H, "brown_planks_05", 0.7f, Srgb(0.85, 0.7, 0.5), true);
    B.BarrelMat = M.Terracotta;
    M.Black = Lit(H, 0.02, 0.02, 0.02, 1.0f, 0.0f, 0.5f);
    B.RubbleMat = M.Soil;
    B.BagMat = Lit(H, 0.5, 0.45, 0.33, 0.95f, 0.0f, 0.5f);
}

void Pot(FKXLevelBuilder& B, const FPatio& M, double X, double Z, double R, double H)
{
    B.UpturnedPot(X, Z, R, H, M.Terracotta, M.Black);
}

// A crate turned up to 0.6 rad; one draw.
void Crate(FKXLevelBuilder& B, const FPatio& M, const FVector& Centre)
{
    const double U = B.Rng.Uniform();
    // Callers pass a centre height of 0.65, half the 1.3 edge, which rests the crate on the
    // ground.
    B.Box(FVector(1.3, 1.3, 1.3), Centre, M.Crate, FVector(0.0, 0.6 * U, 0.0));
}

// A wall of stacked pavers from x A to B at Z: one body, three courses, the
// middle one offset by half a paver and every course cut to the wall's ends.
void PaverWall(FKXLevelBuilder& B, const FPatio& M, double A, double Bx, double Z)
{
    // The body runs the whole length without joints and ignores the jitter, so collision stays one
    // plain box.
    B.BodyBox(FVector(Bx - A, 3, 2.4), FVector((A + Bx) / 2.0, 1.5, Z), NO_TURN);
    const double Courses[3][2] = {{0.5, 0.0}, {1.5, -1.3}, {2.5, 0.0}}; // height, start offset
    // For the wall from 1 to 16.5 the outer courses lay six whole pavers, the last from 14 to
    // 16.5. The middle course starts at -0.3, so its first paver is cut to 1 to 2.2 and its
    // seventh to 15.3 to 16.5.
    for (const auto& C : Courses)
        for (double D = A + C[1]; D < Bx; D = D + PAVER_PITCH)
        {
            const double Lo = std::max(A, D);
            const double Hi = std::min(D + PAVER_LENGTH, Bx);
            // Skipped before the draw, so a sliver uses up no random number. In the wall from 24.5
            // to 44 the middle course's ninth position falls on 44 give or take rounding, and this
            // test drops it even if the loop lets it in.
            if (!(Hi - Lo > SHORTEST_PAVER))
                continue;
            const double U = B.Rng.Uniform();
            // The jitter moves a paver up to 0.05 either way in z only, so the joints along x keep
            // their width.
            B.Q(M.Pavers, FVector((Lo + Hi) / 2.0, C[0], Z + 0.1 * U - 0.05), FVector(Hi - Lo, 0.94, 2.4),
                I3);
        }
}

// A solid black seed tray W wide with its cells on the face toward +z.
void SeedTray(FKXLevelBuilder& B, const FPatio& M, double X, double Z, bool bWide)
{
    const double W = bWide ? 6.6 : 6.0;
    B.BodyBox(FVector(W, 1.25, 1.4), FVector(X, 0.625, Z), NO_TURN);
    B.Q(M.TrayBlack, FVector(X, 0.625, Z), FVector(W, 1.25, 1.4), I3);
    // The tray's front face is at Z + 0.7. A cell 0.03 thick centred at 0.71 stands 0.025 proud of
    // it, which keeps the two surfaces from flickering.
    const auto Cell = [&](double O)
    { B.Q(M.Black, FVector(X + O, 0.7, Z + 0.71), FVector(0.7, 0.8, 0.03), I3); };
    if (bWide)
        std::for_each(std::begin(CELLS_WIDE), std::end(CELLS_WIDE), Cell);
    else
        std::for_each(std::begin(CELLS_NARROW), std::end(CELLS_NARROW), Cell);
}

void Ground(FKXLevelBuilder& B, const FPatio& M)
{
    // One unit thick and centred at -0.5, so its top is at y 0, the height the other pieces are
    // measured from.
    B.BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NO_TURN);
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, KX::MeshPlane(700.0, 700.0), 1.0f), M.Lawn,
                FTransform::Identity, false);
    // Four bodies with no mesh shut the play area in. With 2 of thickness their inner faces are at
    // x -43.5 and 43.5 and at z -46.5 and 57, inside the edges of the slab.
    B.BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NO_TURN);

    B.Q(M.Concrete, FVector(0, 0.02, 5.25), FVector(90, 0.04, 108.5), I3);
    // The grout's top is at 0.055, just above the concrete's 0.04, so the lines show without
    // cutting the slab into pieces.
    for (const double X : {-30.0, -15.0, 0.0, 15.0, 30.0})
        B.Q(M.Grout, FVector(X, 0.03, 5.25), FVector(0.14, 0.05, 108.5), I3);
    for (const double Z : {-32.5, -17.5, -2.5, 12.5, 27.5, 42.5, 57.5})
        B.Q(M.Grout, FVector(0, 0.03, Z), FVector(90, 0.05, 0.14), I3);
}

// The American side: bricks, the ball, a pot, the bucket, rocks, the trowel,
// heaps and crates.
void AmericanSide(FKXLevelBuilder& B, const FPatio& M)
{
    B.Box(FVector(7.2, 2.2, 3.4), FVector(-14, 1.1, 27), M.Brick, FVector(0, 0.3, 0));
    // Centred at 3.3 to rest on the lower brick, whose top is at 2.2.
    B.Box(FVector(7.2, 2.2, 3.4), FVector(-14.5, 3.3, 27.4), M.Brick, FVector(0, 1.2, 0));
    // A radius of 4.6 centred at 4.4 sinks the ball 0.2 into the ground. The mesh below must keep
    // the same radius and centre.
    B.BodySphere(4.6, FVector(17, 4.4, 30));
    UMaterialInterface* Ball = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Ball), B.Host);
    B.VisG(KX::SphereMesh(4.6, 40, 20), Ball, FVector(17, 4.4, 30), FVector(0.4, 0.2, 0.3), true);
    Pot(B, M, -31, 17, 3.6, 6.4);
    B.BodyCyl(3.2, 5.3, FVector(31, 2.65, 24), NO_TURN);
    B.Prop("bucket", Lit(B.Host, 0.8, 0.55, 0.1, 0.56f, 0.0f, 0.45f), FVector(31, 0, 24), 0.9);
    B.Rock(4, 18, FVector(4.4, 2.4, 3.6), 1001, 0.4, STONE);
    B.Rock(-27, 34, FVector(3.6, 2, 3), 1002, 1.3, STONE);

    // The trowel is built along this turned x axis. The 0.25 is given again to both Lying calls,
    // so a new angle has to go into all three.
    const KX::FBasis Tb = KX::FBasis::Axis(UP, 0.25);
    const FVector P(-6, 0, 11);
    B.Lying(-6, 11, 0.4, 7, 0.25, M.Steel, 0.4);
    // The shaft is 7 long and ends 3.5 from P. The blade, 6 long and centred 6.4 back, reaches to
    // 3.4 and so overlaps the shaft by 0.1.
    B.Q(M.Steel, P + FVector(0, 0.3, 0) - Tb.X * 6.4, FVector(6, 0.3, 3.4), Tb);
    const FVector Handle = P + Tb.X * 6.4;
    B.Lying(Handle.X, Handle.Z, 0.75, 5.6, 0.25, M.HandleWood, -1.0);

    B.Heap(34, 37, FVector(3.4, 1.2, 3), 1003);
    B.Heap(-4, 26, FVector(2.8, 1, 2.6), 1004);
    Crate(B, M, FVector(20, 0.65, 20));
    Crate(B, M, FVector(21.5, 0.65, 20.4));
    Crate(B, M, FVector(-21, 0.65, 15));
}

// The paver walls, the seed trays and the objective pots beyond them.
void GermanSide(FKXLevelBuilder& B, const FPatio& M)
{
    // The outer walls run to x -44 and 44, past the inner faces of the side bodies, so there is no
    // way round the ends. The gaps are 6.5, 8 and 8 wide; widening a wall narrows a flanking
    // route.
    PaverWall(B, M, -44, -29, 3);
    PaverWall(B, M, -22.5, -7, 3.2);
    PaverWall(B, M, 1, 16.5, 2.8);
    PaverWall(B, M, 24.5, 44, 3);
    B.Heap(-25.5, 5.2, FVector(2, 0.7, 1.8), 1005);
    B.Heap(20.5, 0.8, FVector(2.2, 0.8, 1.8), 1006);

    // Same x and order as D.Posts in Define, each z 1.9 nearer the Americans.
    const double Front[7][2] = {{-21, -4.6}, {-8, -8.6},   {2, -12.6}, {16, -9.1},
                                {27, -4.6},  {-29, -15.6}, {10, -19.6}};
    for (const auto& T : Front)
        SeedTray(B, M, T[0], T[1], true);
    const double Rear[3][2] = {{-20, -27}, {2, -27.5}, {19, -27}};
    for (const auto& T : Rear)
        SeedTray(B, M, T[0], T[1], false);
    B.Rock(-36, -8, FVector(5, 2.8, 4), 1007, 0.7, STONE);

    B.VisG(KX::CylMesh(3, 3, 2.4, 24), M.Terracotta, FVector(-8, 1.2, -29.5), NO_TURN, true);
    // The mesh above brings no body of its own here, so radius, height and centre have to be kept
    // equal in both calls.
    B.BodyCyl(3, 2.4, FVector(-8, 1.2, -29.5), NO_TURN);
    Pot(B, M, -31, -31, 4.2, 7.4);
    Pot(B, M, -37.5, -38, 3, 5.2);
    Pot(B, M, 28, -34, 5, 8.6);

    B.VisG(KX::CylMesh(4, 4, 8, 24), M.CanGreen, FVector(36, 4, -18), NO_TURN, true);
    B.BodyCyl(4, 8, FVector(36, 4, -18), NO_TURN);
    // The spout gets no body; the can's cylinder is the part given one.
    B.VisG(KX::CylMesh(0.6, 0.45, 9, 12), M.CanGreen, FVector(36, 6.6, -12.2), FVector(1.05, 0.0, 0.0), true);
    B.Q(M.CanGreen, FVector(36, 9.6, -19.5), FVector(0.8, 0.7, 6), I3);
    B.Q(M.CanGreen, FVector(36, 6.4, -22.3), FVector(0.8, 6.6, 0.7), I3);

    B.Barrel(-14.5, -14);
    B.Barrel(20.5, -16);
    Crate(B, M, FVector(-3.5, 0.65, -18.5));
    B.Heap(-19, -22.5, FVector(3.4, 1.2, 3), 1008);
    B.Heap(33, -9, FVector(3, 1.1, 2.8), 1009);
}

// Gravel on the patio, one instance list.
void Gravel(FKXLevelBuilder& B, const FPatio& M)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(GRAVEL);
    Colors.Reserve(GRAVEL);
    for (int32 I = 0; I < GRAVEL; ++I)
    {
        // Each draw has its own statement because C++ leaves the order in which arguments are
        // evaluated open, and a changed order would give other stones.
        const double U1 = B.Rng.Uniform();
        const double S = 0.04 + 0.09 * U1;
        const double U2 = B.Rng.Uniform();
        const double A = 2.0 * PI * U2;
        const double U3 = B.Rng.Uniform();
        const double Bb = 2.0 * PI * U3;
        const double U4 = B.Rng.Uniform();
        const double X = 89.0 * U4 - 44.5;
        const double U5 = B.Rng.Uniform();
        const double Z = 105.5 * U5 - 47.5;
        const double U6 = B.Rng.Uniform();
        const double C = 0.45 + 0.45 * U6;
        KX::FBasis Frame = KX::FBasis::Euler(FVector(A, Bb, 0.0));
        // Scaling the turned axes puts the size into the transform. With U1 at 0.5, S is 0.085 and
        // the stone's own y axis gets 0.0595, so stones are flattened before they are tumbled.
        Frame.X = Frame.X * S;
        Frame.Y = Frame.Y * (0.7 * S);
        Frame.Z = Frame.Z * S;
        Xforms.Add(Frame.ToUE(FVector(X, 0.05 + 0.2 * S, Z)));
        Colors.Add(FLinearColor(float(C), float(0.95 * C), float(0.88 * C), 1.0f));
    }
    B.Multi(FKXLevelBuilder::GritMesh(7), M.Concrete, Xforms, Colors, false);
}

// The lawn round the patio: a shadowed inner ring and a broad outer one.
void Lawn(FKXLevelBuilder& B)
{
    TArray<FKXBlade> Blades;
    // A rejected point has used two draws and adds nothing. About one try in five lands in the
    // inner ring, so this loop runs far more often than INNER_BLADES.
    while (Blades.Num() < INNER_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double X = 103.0 * U1 - 51.5;
        const double U2 = B.Rng.Uniform();
        const double Z = 119.5 * U2 - 54.5;
        if (std::abs(X) < 45.5 && -48.5 < Z && Z < 59.0)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 5.0 + 9.0 * U3);
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
    // The next loop counts from Blades.Num() and has the same target, so it depends on the array
    // coming back empty; left full, it would add no outer blades.
    B.FlushBlades(Blades, true);
    while (Blades.Num() < OUTER_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double X = 153.0 * U1 - 76.5;
        const double U2 = B.Rng.Uniform();
        const double Z = 169.5 * U2 - 79.5;
        // This hole is exactly the rectangle the inner loop draws from, x -51.5 to 51.5 and z
        // -54.5 to 65, so the rings meet without overlapping.
        if (std::abs(X) < 51.5 && -54.5 < Z && Z < 65.0)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 8.0 + 8.0 * U3);
        // The same number of blades is spread over more than five times the inner ring's area; the
        // doubled width makes up for part of that.
        Made.Width = Made.Width * 2.0;
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
    B.FlushBlades(Blades, false);
}
} // namespace

void FKXLevelBuilder::BuildPatio()
{
    // Seeding comes first, and the order of the steps below decides which draw goes where. One
    // more crate in AmericanSide would shift the paver jitter, the gravel and the lawn.
    Rng.State = PATIO_STATE;
    Rng.Inc = PATIO_INC;
    Define(Def);
    FPatio M;
    MakeMaterials(*this, M);

    Ground(*this, M);
    AmericanSide(*this, M);
    GermanSide(*this, M);
    Flush();
    Gravel(*this, M);
    Lawn(*this);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

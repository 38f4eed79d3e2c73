// Level 4, the farm: a vegetable garden at toy scale with a toy farm in it.
// The Americans start at the north end (+z) among cabbages and grazing cows
// and horses; two board fences with gaps cross the field, wheat fills the
// strip between them, and the Germans hold a low brick wall before the dirt
// farmyard with its red barn, haystacks, carts and barrels, their second
// line. The animals join the builder's list in table order: that order is
// their bit in the game state's masks.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Levels/KXCabbage.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <cmath>

namespace
{
using KX::Lit;
using KX::Srgb;

constexpr double PI = FMath::PI;
// A fixed start state makes the scatter repeat from build to build. Adding, removing or reordering
// a draw changes everything placed by the draws after it.
constexpr uint64 FARM_STATE = 0xc27b0b425c6d19a6ull;
constexpr uint64 FARM_INC = 0x280af6fdeecf029full;

// The two blade totals count blades that were kept, while CLUMP_TRIES counts attempts, including
// those that place nothing.
constexpr int32 WHEAT_BLADES = 60000;
constexpr int32 CLUMP_TRIES = 420;
constexpr int32 LONG_BLADES = 26000;
constexpr int32 CABBAGE_VARIANTS[3] = {11, 18, 25}; // by cabbage index mod 3

const FVector UP(0.0, 1.0, 0.0);
const FVector NO_TURN = FVector::ZeroVector;
const KX::FBasis I3;
const FLinearColor WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const FLinearColor STONE(0.36f, 0.35f, 0.33f, 1.0f);

// The farm's own materials; those the kit reads go into its slots.
struct FFarm
{
    UMaterialInterface* Meadow = nullptr;
    UMaterialInterface* BankDirt = nullptr;
    UMaterialInterface* Bark = nullptr;
    UMaterialInterface* Boards = nullptr;
    UMaterialInterface* Brick = nullptr;
    UMaterialInterface* Terracotta = nullptr;
    UMaterialInterface* BarnRed = nullptr;
    UMaterialInterface* BarnWhite = nullptr;
    UMaterialInterface* Galvanised = nullptr;
    UMaterialInterface* Crate = nullptr;
    UMaterialInterface* Lintel = nullptr;
    UMaterialInterface* Pale = nullptr;
    UMaterialInterface* GlassDark = nullptr;
    UMaterialInterface* Black = nullptr;
    UMaterialInterface* DarkMetal = nullptr;
    UMaterialInterface* Hay = nullptr;
};

struct FFence
{
    FVector A, B;
    double Height;
};

// Ends are on the ground, in metres. Both field fences leave a 7.2 m gap at x -3.6 to 3.6 for the
// track and narrower ones of 3.2 to 3.4 m at the sides, such as x -30 to -26.8 at z 22. The rows'
// order matters too, as BoardFence draws random numbers for its posts.
const FFence FENCES[] = {
    {{-44.5, 0, 59}, {-44.5, 0, -48}, 5.0}, // west boundary
    {{44.5, 0, -48}, {44.5, 0, 59}, 5.0},   // east boundary
    {{-44, 0, -48.5}, {44, 0, -48.5}, 5.0}, // south boundary
    {{-44, 0, 59}, {-3.6, 0, 59}, 5.0},     // north boundary, west of the entry
    {{3.6, 0, 59}, {44, 0, 59}, 5.0},       // north boundary, east of the entry
    {{-43, 0, 22}, {-30, 0, 22}, 4.2},      // north field fence
    {{-26.8, 0, 22}, {-3.6, 0, 22}, 4.2},   {{3.6, 0, 22}, {26, 0, 22}, 4.2},
    {{29.2, 0, 22}, {43, 0, 22}, 4.2},      {{-43, 0, -6}, {-22.2, 0, -6}, 4.2}, // south field fence
    {{-18.8, 0, -6}, {-3.6, 0, -6}, 4.2},   {{3.6, 0, -6}, {33, 0, -6}, 4.2},
    {{36.2, 0, -6}, {43, 0, -6}, 4.2},
};

struct FBale
{
    // A bale is 0.95 high, so y 0.475 rests it on the ground and y 1.425 puts it on top of
    // another.
    FVector Centre;
    double Yaw;
};

const FBale FIELD_BALES[] = {{{-6.5, 0.475, 26}, 0.1}, {{-6.6, 0.475, 27.2}, 0.0}, {{7, 0.475, 25.2}, 1.5}};
const FBale MEADOW_BALES[] = {{{-4.8, 0.475, 0.5}, 1.5}, {{5, 0.475, 14}, 1.6}};
const FBale YARD_BALES[] = {
    {{0, 0.475, -18.6}, 0.0},    {{-2, 0.475, -18.5}, 0.05}, {{2, 0.475, -18.7}, -0.04},
    {{-1, 1.425, -18.6}, 0.0},   {{11.5, 0.475, -27}, 1.57}, {{11.5, 0.475, -29}, 1.6},
    {{11.6, 0.475, -31}, 1.55},  {{11.5, 1.425, -28}, 1.57}, {{11.5, 1.425, -30}, 1.57},
    {{10.3, 0.475, -28.5}, 1.5},
};
const FBale BARN_BALES[] = {{{-4.2, 0.475, -30.6}, 0.03}, {{0.2, 0.475, -30.7}, -0.04}};

const double SMALL_STACKS[][2] = {{-12, 14}, {-27, 8}, {-33, 17}, {-18, 1}, {12, 12},
                                  {24, 16},  {31, 4},  {17, -1},  {-7, 6},  {8, 3}};

struct FWallPiece
{
    FVector Size, Centre;
};

// The centre's y is half the height, so the pieces stand on the ground. Along z -12.4 they leave
// openings at x -20 to -17.4, -6 to 6 and 22 to 24.6, the ways into the yard from the north.
const FWallPiece YARD_WALL[] = {
    {{14, 1.3, 0.7}, {-27, 0.65, -12.4}}, {{11.4, 1.3, 0.7}, {-11.7, 0.65, -12.4}},
    {{16, 1.3, 0.7}, {14, 0.65, -12.4}},  {{9.4, 1.3, 0.7}, {29.3, 0.65, -12.4}},
    {{0.7, 1.3, 8}, {-34, 0.65, -16.4}},  {{0.7, 1.3, 8}, {34, 0.65, -16.4}},
};

// A coat: a hide pattern of two colours and a seed, or a plain lit colour.
struct FAnimalRow
{
    const char* Model;
    bool bHide;
    // B and Seed are read for a hide; a plain row still fills them, with WHITE and 0.0.
    FLinearColor A, B;
    double Seed;
    double X, Z, Yaw;
};

const FLinearColor CREAM(0.86f, 0.84f, 0.78f, 1.0f);
const FLinearColor BROWN(0.3f, 0.15f, 0.08f, 1.0f);
const FLinearColor BLACK(0.05f, 0.045f, 0.04f, 1.0f);

const FAnimalRow ANIMALS[] = {
    {"cow_stand", true, CREAM, BROWN, 0.0, -18, 45, 0.6},
    {"cow_graze", true, CREAM, BROWN, 3.7, -25, 51, 2.3},
    {"cow_stand", true, CREAM, BLACK, 7.4, -37, 43.5, -1},
    {"cow_graze", true, CREAM, BROWN, 11.1, -13, 53, 3.1},
    {"cow_stand", true, CREAM, BROWN, 14.8, -31, 26.5, 1.3},
    {"cow_graze", true, CREAM, BLACK, 18.5, -8.5, 47, -2},
    {"cow_graze", true, CREAM, BROWN, 22.2, 36, 26.5, 0.9},
    {"horse_graze", false, Srgb(0.33, 0.16, 0.07), WHITE, 0.0, -19.6, 30.2, -1.25},
    {"horse_stand", false, Srgb(0.12, 0.09, 0.08), WHITE, 0.0, -38, 53, 0.5},
    {"horse_stand", true, Srgb(0.62, 0.6, 0.57), Srgb(0.78, 0.77, 0.74), 9.0, 29.5, -23.6, 2.1},
    {"horse_graze", false, Srgb(0.45, 0.27, 0.12), WHITE, 0.0, 22, 53, -0.7},
};

const FKXFallenRow FALLEN[] = {{0, 4.5, 33, 0.6, "ready"},
                               {0, -3, 18.5, 3, "kneel"},
                               {1, 2.5, 9, 4.6, "aim"},
                               {1, -8, -9.5, 1.3, "ready"}};

// Sets only what this level decides. Fields not named here, such as the fog switch and the sun's
// angles, keep what the definition already held.
void Define(FKXLevelDef& D)
{
    D.Start = FVector(0, 0.1, 44);
    // Seven posts for seven defenders. Four stand about 1 m south of the yard wall, whose rear
    // face is at z -12.75, one behind the bales at z -18.6, and two just south of the side gaps in
    // the z -6 fence.
    D.Posts = {FVector(-12, 0.1, -13.8), FVector(9, 0.1, -13.8),  FVector(0, 0.1, -20.2),
               FVector(-25, 0.1, -13.8), FVector(28, 0.1, -13.8), FVector(-20.5, 0.1, -8.8),
               FVector(34.5, 0.1, -8.8)};
    D.TankSpots = {FKXTankSpot{0, FVector(2, 0.1, 52), 0.0}, FKXTankSpot{1, FVector(3, 0.1, -41), PI}};
    D.Intro = "The vegetable garden. The Germans are dug in behind the brick wall of the toy farm:\n"
              "pin them from the seedlings and get round through the gaps in the boards.";
    D.bDefended = true;
    D.DefenderCount = 7;
    D.FallBackPosts = {FVector(-2, 0.1, -32.9), FVector(13.1, 0.1, -25.3), FVector(-15.5, 0.1, -26.2),
                       FVector(-26, 0.1, -22.2)};
    D.FlankObjective = "Flank the Germans dug in at the yard wall";
    D.TakeObjective = "Take the farmyard";
    D.ParTime = 330.0;
    D.Victory = "The farm is yours, Sarge.";
    D.Sky = "sky_farm.jpg";
}

void MakeMaterials(FKXLevelBuilder& B, FFarm& M)
{
    AActor* H = B.Host;
    M.Meadow = KX::MakePbr(H, "leafy_grass", 0.2f, Srgb(0.95, 1, 0.9), true);
    M.BankDirt = KX::MakePbr(H, "burned_ground_01", 0.3f, Srgb(1.5, 1.35, 1.1), true);
    M.Bark = KX::MakePbr(H, "bark_brown_02", 0.5f, WHITE, true);
    M.Boards = KX::MakePbr(H, "brown_planks_05", 0.12f, Srgb(0.62, 0.55, 0.48), true);
    M.Brick = Lit(H, 0.5, 0.23, 0.16, 0.95f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    M.Terracotta = Lit(H, 0.66, 0.33, 0.2, 0.85f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    M.BarnRed = Lit(H, 0.62, 0.07, 0.06, 0.56f, 0.0f, 0.45f);
    M.BarnWhite = Lit(H, 0.86, 0.85, 0.8, 0.56f, 0.0f, 0.45f, KX::KX_LitTwoSided);
    M.Galvanised = Lit(H, 0.75, 0.76, 0.78, 0.3f, 0.9f, 0.5f);
    // Emptying comes before filling: a kit slot assigned above this call would be lost. The
    // pointers in M are not kit slots and may be made on either side of it.
    B.ClearKitSlots();
    M.Crate = KX::MakePbr(H, "brown_planks_05", 0.7f, Srgb(0.62, 0.44, 0.32), true);
    B.CartMat = M.Crate;
    B.BarrelMat = KX::MakePbr(H, "brown_planks_05", 1.1f, Srgb(0.55, 0.45, 0.4), true);
    M.Lintel = Lit(H, 0.66, 0.63, 0.56, 0.9f, 0.0f, 0.5f);
    M.Pale = Lit(H, 0.82, 0.8, 0.74, 0.7f, 0.0f, 0.5f);
    M.GlassDark = Lit(H, 0.05, 0.065, 0.08, 0.08f, 0.4f, 0.5f);
    M.Black = Lit(H, 0.02, 0.02, 0.02, 1.0f, 0.0f, 0.5f);
    B.FillMat = M.Black;
    M.DarkMetal = Lit(H, 0.08, 0.085, 0.09, 0.5f, 0.7f, 0.5f);
    B.RubbleMat = M.BankDirt;
    M.Hay = KX::MakePbr(H, "thatch_roof_angled", 0.7f, Srgb(1.15, 1.05, 0.8), true);
    B.BagMat = Lit(H, 0.5, 0.45, 0.33, 0.95f, 0.0f, 0.5f);
}

// A visible cylinder with its body, upright.
void SolidCyl(FKXLevelBuilder& B, double Top, double Bottom, double Height, UMaterialInterface* Material,
              const FVector& Centre)
{
    B.VisG(KX::CylMesh(Top, Bottom, Height, 24), Material, Centre, NO_TURN, true);
    // The body is a straight cylinder of the bottom radius, so a haystack tapering from 1.25 to
    // 0.25 blocks at 1.25 up to its top. Centre must lie half the height up for the shape to stand
    // on the ground.
    B.BodyCyl(Bottom, Height, Centre, NO_TURN);
}

// Takes the half-open range from First up to Last, so an empty range builds nothing.
void Bales(FKXLevelBuilder& B, const FFarm& M, const FBale* First, const FBale* Last)
{
    for (const FBale* Bale = First; Bale != Last; ++Bale)
        B.Box(FVector(1.9, 0.95, 1.0), Bale->Centre, M.Hay, FVector(0.0, Bale->Yaw, 0.0));
}

// A plank fence from A to B, Height high, on an earth bank, with posts every
// 8 to 12 m 0.75 m to its side. Takes one draw more than it has posts.
void BoardFence(FKXLevelBuilder& B, const FFarm& M, const FVector& A, const FVector& To, double Height)
{
    const FVector Run = To - A;
    const double D = Run.Size();
    const double Dx = Run.X / D;
    const double Dz = Run.Z / D;
    // A positive turn about the up axis takes +x towards -z, hence the minus. The west boundary
    // runs with Dx 0 and Dz -1, which gives a quarter turn.
    const double Yaw = std::atan2(-Dz, Dx);
    const KX::FBasis Along = KX::FBasis::Axis(UP, Yaw);
    // Horizontal and square to the run, so swapping A and To moves the posts to the other face.
    // The west boundary, running south, gets +x, the garden side.
    const FVector Side(-Dz, 0.0, Dx);
    const FVector Mid = (A + To) / 2.0;

    // One body covers the whole run. It is 1.0 thick against the boards' 0.8, so it stands 0.1
    // proud of them on both faces.
    B.BodyBox(FVector(D, Height, 1.0), Mid + FVector(0.0, Height / 2.0, 0.0), FVector(0.0, Yaw, 0.0));
    B.Q(M.Boards, Mid + FVector(0.0, Height / 2.0, 0.0), FVector(D, Height, 0.8), Along);
    B.Q(M.BankDirt, Mid + FVector(0.0, 0.3, 0.0), FVector(D + 0.4, 0.6, 2.4), Along);
    const double First = B.Rng.Uniform();
    // The first post stands 1 to 3 m from A. The next distance is drawn after a post is placed,
    // before it is known to fit. With D 13 and draws of 0.5, posts stand at 2 and 12, and a third
    // draw gives 22 and ends the loop.
    double T = 1.0 + 2.0 * First;
    while (T < D - 0.5)
    {
        B.Q(M.Boards, A + FVector(Dx, 0.0, Dz) * T + FVector(0.0, Height / 2.0 + 0.4, 0.0) + Side * 0.75,
            FVector(0.9, Height + 0.8, 0.7), Along);
        const double Next = B.Rng.Uniform();
        T = T + 8.0 + 4.0 * Next;
    }
}

// One cabbage of size S with its body, onto the cabbage lists; four draws.
void Cabbage(FKXLevelBuilder& B, double X, double Z, double S)
{
    // The body is centred at half its height. For S 5 that is radius 2.2 and height 4.125 at y
    // 2.0625; the mesh below is scaled by the same 0.44 * S and placed from y 0.
    B.BodyCyl(0.44 * S, 0.825 * S, FVector(X, 0.4125 * S, Z), NO_TURN);
    const double Turn = B.Rng.Uniform();
    KX::FBasis Frame = KX::FBasis::Axis(UP, 2.0 * PI * Turn);
    Frame.X = Frame.X * (0.44 * S);
    Frame.Y = Frame.Y * (0.44 * S);
    Frame.Z = Frame.Z * (0.44 * S);
    // Position and colour go onto parallel lists, one of each per call, because Cabbages later
    // pairs them by index.
    B.CabbageXforms.Add(Frame.ToUE(FVector(X, 0.0, Z)));
    // Draws get their own statements because C++ does not fix the order in which function
    // arguments are evaluated; drawn inside the call, the values could swap between compilers.
    const double U1 = B.Rng.Uniform();
    const double U2 = B.Rng.Uniform();
    const double U3 = B.Rng.Uniform();
    // K, from 0.9 to 1.08, sets the overall brightness and is the green value. Red and blue then
    // vary by a few percent around it, so neighbours differ slightly in hue.
    const double K = 0.9 + 0.18 * U1;
    B.CabbageColors.Add(
        FLinearColor(float(K * (0.94 + 0.1 * U2)), float(K), float(K * (0.92 + 0.13 * U3)), 1.0f));
}

void Ground(FKXLevelBuilder& B, const FFarm& M)
{
    // The slab is 1 m thick with its top at y 0, level with the visible plane. The plane, 700 m
    // wide, reaches past the 600 m body.
    B.BodyBox(FVector(600.0, 1.0, 600.0), FVector(0.0, -0.5, 0.0), NO_TURN);
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, KX::MeshPlane(700.0, 700.0), 1.0f), M.Meadow,
                FTransform::Identity, false);
    UMaterialInterface* Dirt = KX::MakeDirt(B.Host);
    B.Q(Dirt, FVector(0.0, 0.01, 40.0), FVector(6.4, 0.02, 100.0), I3);
    // The yard's dirt overlaps the track's between z -10 and -9.5. Its top is at 0.022 against
    // 0.02, so the two surfaces do not flicker there.
    B.Q(Dirt, FVector(0.0, 0.011, -28.0), FVector(70.0, 0.022, 37.0), I3);
    // Four bodies 30 m high bound play to x -43.5 to 43.5 and z -47 to 57.5. They have no mesh of
    // their own. The north one also closes the entry that the boundary fences leave open at x -3.6
    // to 3.6.
    B.BodyBox(FVector(2.0, 30.0, 140.0), FVector(44.5, 15.0, 0.0), NO_TURN);
    B.BodyBox(FVector(2.0, 30.0, 140.0), FVector(-44.5, 15.0, 0.0), NO_TURN);
    B.BodyBox(FVector(120.0, 30.0, 2.0), FVector(0.0, 15.0, 58.5), NO_TURN);
    B.BodyBox(FVector(120.0, 30.0, 2.0), FVector(0.0, 15.0, -48.0), NO_TURN);
}

void FencesAndGates(FKXLevelBuilder& B, const FFarm& M)
{
    for (const FFence& F : FENCES)
        BoardFence(B, M, F.A, F.B, F.Height);
    // Where the track passes a field fence, a post stands just inside either end of the gap. The
    // three rails form a gate on the west side, swung open by 0.55 rad.
    for (const double Z0 : {22.0, -6.0})
    {
        SolidCyl(B, 0.16, 0.16, 1.5, M.Bark, FVector(-3.45, 0.75, Z0));
        SolidCyl(B, 0.16, 0.16, 1.5, M.Bark, FVector(3.45, 0.75, Z0));
        for (const double Y : {0.45, 0.85, 1.25})
            B.Q(M.Crate, FVector(-4.6, Y, Z0 + 2.3), FVector(0.08, 0.14, 4.4), KX::FBasis::Axis(UP, 0.55));
    }
}

// The garden north of the wall: cabbages, a cart, the trough, stones, bales,
// haystacks.
void Garden(FKXLevelBuilder& B, const FFarm& M)
{
    // Nine cabbages in a grid at x 15, 24.5 and 34, shifted by up to 1 m each way and sized 2.5 to
    // 3.1. Three draws here and four inside Cabbage make 63 for the patch.
    for (int32 P = 0; P < 3; ++P)
    {
        const double X0 = 15.0 + 9.5 * P;
        for (const double Z0 : {30.0, 39.0, 48.0})
        {
            const double U1 = B.Rng.Uniform();
            const double U2 = B.Rng.Uniform();
            const double U3 = B.Rng.Uniform();
            Cabbage(B, X0 + 2.0 * U1 - 1.0, Z0 + 2.0 * U2 - 1.0, 2.5 + 0.6 * U3);
        }
    }
    Cabbage(B, -28.0, 40.0, 5.0);
    Cabbage(B, -14.0, 31.0, 2.6);
    B.Cart(-9.0, 36.0, 0.4);

    B.Box(FVector(4.2, 0.9, 1.1), FVector(-22.0, 0.45, 28.0), M.Brick, FVector(0.0, 0.2, 0.0));
    UMaterialInterface* Water = Lit(B.Host, 0.08, 0.1, 0.09, 0.08f, 0.3f, 0.5f);
    // The trough is a solid box 0.9 high. The water's top is at 0.91, so it shows as a thin sheet
    // above the brick instead of being hidden inside.
    B.Q(Water, FVector(-22.0, 0.88, 28.0), FVector(3.7, 0.06, 0.7), KX::FBasis::Axis(UP, 0.2));

    B.Rock(9.0, 29.0, FVector(3.6, 2.2, 3.0), 301, 0.4, STONE);
    B.Rock(-34.0, 33.0, FVector(3.0, 1.9, 2.6), 302, 1.4, STONE);
    Bales(B, M, std::begin(FIELD_BALES), std::end(FIELD_BALES));
    B.Lying(30.0, 26.0, 0.4, 6.0, 0.2, M.Bark, -1.0);
    for (const auto& S : SMALL_STACKS)
        SolidCyl(B, 0.25, 1.25, 2.3, M.Hay, FVector(S[0], 1.15, S[1]));
    B.Rock(-22.0, 15.0, FVector(3.4, 2.0, 2.8), 303, 0.9, STONE);
    B.Rock(36.0, 12.0, FVector(3.0, 1.8, 2.6), 304, 0.2, STONE);
    B.Cart(20.0, 8.0, -0.6);
    Bales(B, M, std::begin(MEADOW_BALES), std::end(MEADOW_BALES));
}

// The brick wall, the pots, the barn and the farmyard behind them.
void Farmyard(FKXLevelBuilder& B, const FFarm& M)
{
    for (const FWallPiece& W : YARD_WALL)
        B.Box(W.Size, W.Centre, M.Brick, NO_TURN);
    B.UpturnedPot(-25.5, -31.5, 6.2, 8.6, M.Terracotta, M.Black);
    B.UpturnedPot(-36.5, -32.0, 3.0, 4.0, M.Terracotta, M.Black);

    // With no log-wall material the barn is a plain house.
    B.House(15.0, 33.0, -41.0, -25.0, 6.4, M.BarnRed, M.BarnWhite, "", false, 5.0, true);
    // The barn's west wall is at x 15 and runs from z -41 to -25, so the door is centred at z -33.
    // Lintel, door and braces are set at slightly different x: the braces' front at 14.815 is
    // ahead of the door's at 14.85, which keeps them visible.
    B.Q(M.Crate, FVector(14.93, 2.3, -33.0), FVector(0.16, 4.6, 5.0), I3);
    B.Q(M.Lintel, FVector(14.9, 4.75, -33.0), FVector(0.24, 0.3, 5.6), I3);
    B.Q(M.Black, FVector(14.95, 7.3, -33.0), FVector(0.12, 1.5, 1.5), I3);
    // The two braces mirror each other, 1.2 m either side of the door's centre and tilted by -0.9
    // and 0.9 rad.
    B.Q(M.DarkMetal, FVector(14.84, 2.3, -34.2), FVector(0.05, 0.12, 2.0),
        KX::FBasis::Axis(FVector(1.0, 0.0, 0.0), -0.9));
    B.Q(M.DarkMetal, FVector(14.84, 2.3, -31.8), FVector(0.05, 0.12, 2.0),
        KX::FBasis::Axis(FVector(1.0, 0.0, 0.0), 0.9));

    Bales(B, M, std::begin(YARD_BALES), std::end(YARD_BALES));
    SolidCyl(B, 0.5, 2.6, 3.6, M.Hay, FVector(-9.0, 1.8, -24.0));
    SolidCyl(B, 0.4, 2.2, 3.0, M.Hay, FVector(-12.5, 1.5, -29.0));
    SolidCyl(B, 0.45, 2.4, 3.3, M.Hay, FVector(27.0, 1.65, -19.0));
    SolidCyl(B, 1.15, 1.15, 1.0, M.Galvanised, FVector(-2.0, 0.5, -31.0));
    // A dark square at the tub's rim makes it look open. Its corners are 1.06 m from the centre,
    // inside the tub's radius of 1.15.
    B.Q(M.Black, FVector(-2.0, 1.0, -31.0), FVector(1.5, 0.04, 1.5), I3);
    B.Cart(-12.0, -17.0, 1.2);
    Bales(B, M, std::begin(BARN_BALES), std::end(BARN_BALES));

    for (const double Z : {-21.6, -21.0, -20.4, -19.8})
        B.Lying(23.0, Z, 0.28, 4.2, 0.0, M.Bark, -1.0);
    // The upper three logs lie at z midway between the lower four and are given their height, 0.8,
    // explicitly.
    for (const double Z : {-21.3, -20.7, -20.1})
        B.Lying(23.0, Z, 0.28, 4.0, 0.02, M.Bark, 0.8);

    // Turns a crate by up to 0.6 rad. The crates' centres are half an edge up, 0.65 for 1.3 and
    // 0.6 for 1.2, so they sit on the ground.
    const double Turn1 = B.Rng.Uniform();
    B.Box(FVector(1.3, 1.3, 1.3), FVector(-15.5, 0.65, -24.5), M.Crate, FVector(0.0, 0.6 * Turn1, 0.0));
    const double Turn2 = B.Rng.Uniform();
    B.Box(FVector(1.3, 1.3, 1.3), FVector(8.0, 0.65, -37.0), M.Crate, FVector(0.0, 0.6 * Turn2, 0.0));
    const double Turn3 = B.Rng.Uniform();
    B.Box(FVector(1.2, 1.2, 1.2), FVector(9.4, 0.6, -36.6), M.Crate, FVector(0.0, 0.6 * Turn3, 0.0));

    B.Barrel(-16.5, -22.5);
    B.Barrel(13.0, -22.5);
    B.Barrel(13.2, -23.7);
    B.Box(FVector(5.0, 1.0, 0.5), FVector(-26.0, 0.5, -20.5), M.Brick, NO_TURN);
    B.Box(FVector(0.5, 1.0, 4.0), FVector(-28.5, 0.5, -22.5), M.Brick, NO_TURN);
    B.Box(FVector(0.5, 1.0, 4.0), FVector(-23.5, 0.5, -22.5), M.Brick, NO_TURN);
    Cabbage(B, 4.0, -45.0, 5.5);
    Cabbage(B, -37.0, -42.0, 4.5);
}

void Pasture(FKXLevelBuilder& B)
{
    for (const FAnimalRow& A : ANIMALS)
    {
        // A material is made per row, so two cows of the same colours can still differ by their
        // seed. Plain coats use colour A alone.
        UMaterialInterface* Coat = A.bHide ? static_cast<UMaterialInterface*>(B.Hide(A.A, A.B, A.Seed))
                                           : KX::MakeLit(B.Host, A.A, 0.56f, 0.0f, 0.45f);
        B.Animal(A.Model, Coat, A.X, A.Z, A.Yaw);
    }
}

// The hose across the garden and a garden stake standing 34 m tall.
void HoseAndStake(FKXLevelBuilder& B)
{
    UMaterialInterface* Hose = Lit(B.Host, 0.1, 0.4, 0.16, 0.56f, 0.0f, 0.45f);
    B.Lying(17.0, 25.6, 0.75, 14.0, 0.03, Hose, -1.0);
    UMaterialInterface* Stake = KX::MakePbr(B.Host, "brown_planks_05", 0.3f, Srgb(1, 0.88, 0.6), true);
    // y 17 is half the 34 m length, which brings the foot to about ground level. Mesh and body
    // take the same centre and lean, and must be changed together.
    const FVector At(-28.0, 17.0, 40.6);
    const FVector Lean(0.04, 0.0, 0.03);
    B.VisG(KX::CylMesh(0.32, 0.32, 34.0, 24), Stake, At, Lean, true);
    B.BodyCyl(0.32, 34.0, At, Lean);
}

// The cabbage lists in three groups by index mod 3, one mesh variant each.
void Cabbages(FKXLevelBuilder& B)
{
    UMaterialInterface* Material = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Cabbage), B.Host);
    for (int32 G = 0; G < 3; ++G)
    {
        TArray<FTransform> Xforms;
        TArray<FLinearColor> Colors;
        // The 13 cabbages of this level split into 5, 4 and 4: group 0 takes indices 0, 3, 6, 9
        // and 12. Which shape a cabbage gets therefore depends on when it was added.
        for (int32 I = G; I < B.CabbageXforms.Num(); I += 3)
        {
            Xforms.Add(B.CabbageXforms[I]);
            // A position without a colour turns white, so the two lists handed on have the same
            // length.
            Colors.Add(I < B.CabbageColors.Num() ? B.CabbageColors[I] : WHITE);
        }
        B.Multi(KX::CachedCabbage(CABBAGE_VARIANTS[G]), Material, Xforms, Colors, true);
    }
}

// Ripe wheat between the field fences, narrow and barely bent.
void Wheat(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    // Counts what Blades already holds, so the array must come in empty for the full number of
    // wheat blades to be made.
    while (Blades.Num() < WHEAT_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double U3 = B.Rng.Uniform();
        const double U4 = B.Rng.Uniform();
        // x runs from 4.2 to 42.5 and is mirrored for half the blades, leaving the 6.4 m track
        // bare with a margin. z from -4.2 to 20.2 stays clear of the fences at -6 and 22.
        double X = 4.2 + 38.3 * U1;
        if (U2 < 0.5)
            X = -X;
        const double Z = -4.2 + 24.4 * U3;
        FKXBlade Made = B.Blade(X, Z, 0.95 + 0.4 * U4);
        Made.Width = Made.Width * 0.22;
        Made.Bend = Made.Bend * 0.4;
        const double U5 = B.Rng.Uniform();
        // One draw drives the three channels together, so blades go from pale gold (0.8, 0.66,
        // 0.32) to a darker (0.62, 0.52, 0.24) without changing much in hue.
        Made.Color =
            FLinearColor(float(0.8 - 0.18 * U5), float(0.66 - 0.14 * U5), float(0.32 - 0.08 * U5), 1.0f);
        Blades.Add(Made);
    }
}

// Clumps of short grass in the north pasture, none on the track.
void Clumps(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    for (int32 Try = 0; Try < CLUMP_TRIES; ++Try)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double X = 84.0 * U1 - 42.0;
        // Both coordinates are drawn before this test, so a rejected try uses two draws. It is not
        // replaced: about 9 percent of the tries fall here, some 36 of the 420.
        if (std::abs(X) < 3.6)
            continue;
        const double Z = 23.5 + 33.5 * U2;
        // 14 to 36 blades, 25 on average.
        const int32 Count = int32(B.Rng.Next() % 23u) + 14;
        for (int32 K = 0; K < Count; ++K)
        {
            const double A = B.Rng.Uniform();
            const double D = B.Rng.Uniform();
            const double H = B.Rng.Uniform();
            FKXBlade Made =
                B.Blade(X + D * std::cos(2.0 * PI * A), Z + D * std::sin(2.0 * PI * A), 0.3 + 0.7 * H);
            Made.Width = Made.Width * 0.3;
            Made.Color = B.GrassColor();
            Blades.Add(Made);
        }
    }
}

// Long grass outside the fences.
void LongGrass(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    while (Blades.Num() < LONG_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double X = 140.0 * U1 - 70.0;
        const double Z = 158.0 * U2 - 74.0;
        // Rejects points within or close to the boundary fences, a little under half the area
        // sampled. The loop counts blades kept, so rejections cost two draws but do not lower the
        // total.
        if (std::abs(X) < 46.5 && -50.5 < Z && Z < 61.0)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 6.0 + 9.0 * U3);
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
}
} // namespace

void FKXLevelBuilder::BuildFarm()
{
    // State and increment are both set, so the result does not depend on what was drawn before.
    // The builders below share this one generator, which makes the order of their calls part of
    // the layout.
    Rng.State = FARM_STATE;
    Rng.Inc = FARM_INC;
    // Garden and Farmyard append to these lists, so leftovers from an earlier build would appear
    // again.
    CabbageXforms.Empty();
    CabbageColors.Empty();
    Define(Def);
    FFarm M;
    MakeMaterials(*this, M);

    Ground(*this, M);
    FencesAndGates(*this, M);
    Garden(*this, M);
    Farmyard(*this, M);
    Pasture(*this);
    HoseAndStake(*this);
    Flush();
    // Must follow Garden and Farmyard: a cabbage added after this call would have a body but no
    // mesh.
    Cabbages(*this);

    TArray<FKXBlade> Blades;
    Wheat(*this, Blades);
    // The blades are flushed by kind, and the same array is handed to the next builder.
    FlushBlades(Blades, false);
    Clumps(*this, Blades);
    FlushBlades(Blades, false);
    LongGrass(*this, Blades);
    FlushBlades(Blades, false);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

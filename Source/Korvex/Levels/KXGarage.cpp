// Level 5, the garage: a concrete garage floor at toy scale inside brick
// walls, a toy car parked on the +x side, a shelf of tins, a workbench and a
// pegboard along the -z wall, and giant workshop clutter on the floor. A row
// of planks at z 3 splits the field; its three gaps are the ways through.
// The Americans start at +z; the Germans hold sandbags beyond the planks and
// a second line before the toolbox and the paint tins. The strip lights are
// glowing materials, not lights.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <cmath>

namespace
{
using KX::Lit;
using KX::Srgb;

constexpr double PI = FMath::PI;
// Both values go into Rng at the start of BuildGarage, and the scatter, jitter and random turns
// below draw from that one stream. Adding, removing or reordering a draw changes the values that
// later draws receive.
constexpr uint64 GARAGE_STATE = 0xf592866ead5075b8ull;
constexpr uint64 GARAGE_INC = 0x280af6fdeecf029full;

constexpr int32 SHELF_TINS = 16;
constexpr int32 WASHERS = 260;
constexpr int32 GRIT_PIECES = 5000;
// This must stay below GRIT_PIECES, or no grit would be left for the rest of the floor: of 5000
// pieces, 2200 go to the band and 2800 anywhere.
constexpr int32 GRIT_ALONG_PLANK = 2200; // the first pieces lie in the band along the plank

const FVector UP(0.0, 1.0, 0.0);
const FVector NO_TURN = FVector::ZeroVector;
const KX::FBasis I3;

// Indexed by I % 5 while the shelf is I % 3, so a pairing of colour and shelf comes back only
// after 15 tins: tin 15 repeats tin 0.
const FLinearColor SHELF_TIN_COLORS[5] = {Srgb(0.7, 0.12, 0.1), Srgb(0.12, 0.35, 0.62), Srgb(0.9, 0.86, 0.74),
                                          Srgb(0.16, 0.42, 0.2), Srgb(0.9, 0.7, 0.1)};

// Materials shared by the build steps, held for the length of BuildGarage. Most are set in
// MakeMaterials, but Room sets the two cardboards and BackWall the two woods, so a step that reads
// one of those before then gets null.
struct FGarage
{
    UMaterialInterface* Concrete = nullptr;
    UMaterialInterface* Brick = nullptr;
    UMaterialInterface* Rusty = nullptr;
    UMaterialInterface* Planks = nullptr;
    UMaterialInterface* Sand = nullptr;
    UMaterialInterface* Steel = nullptr;
    UMaterialInterface* Aluminium = nullptr;
    UMaterialInterface* Rubber = nullptr;
    UMaterialInterface* RedPaint = nullptr;
    UMaterialInterface* YellowPaint = nullptr;
    UMaterialInterface* DarkGlass = nullptr;
    UMaterialInterface* Black = nullptr;
    UMaterialInterface* DarkMetal = nullptr;
    UMaterialInterface* Cardboard = nullptr;
    UMaterialInterface* LightCardboard = nullptr;
    UMaterialInterface* ShelfWood = nullptr;
    UMaterialInterface* HandleWood = nullptr;
};

// Size is the full extent, not half of it, so a piece standing on the floor needs a Centre height
// of half its Size height. Turn is in radians.
struct FPiece
{
    FVector Centre, Size;
    double Turn;
};

// The two ends of a row on the floor plan, A to B; their height is left out because Sandbags
// places both at 0.
struct FSandbagRow
{
    double Ax, Az, Bx, Bz;
    int32 Rows;
};

const FSandbagRow FRONT_LINE[] = {
    {-23.2, -4.6, -17.2, -4.6, 4},   {-11, -8.1, -5, -8.1, 4},     {-0.6, -12.1, 4.6, -12.1, 4},
    {5.2, -12.5, 5.4, -15.5, 4},     {13.4, -8.6, 18.6, -8.6, 4},  {24.4, -4.6, 29.4, -4.6, 3},
    {-30.4, -15.1, -25.6, -15.1, 3}, {7.6, -19.1, 12.4, -19.1, 3},
};
const FSandbagRow SECOND_LINE[] = {{-9.4, -27, -4.4, -27, 3},
                                   {4.6, -27, 9.6, -27, 3},
                                   {-27, -29.2, -22, -29.2, 3},
                                   {20, -28.8, 25, -28.8, 3}};

struct FHeapRow
{
    double X, Z;
    FVector Size;
    int32 Seed;
};

const FKXFallenRow FALLEN[] = {{0, 5, 31, 0.5, "ready"},
                               {0, -15, 16.5, 2.6, "kneel"},
                               {1, -2, 7.5, 4.3, "aim"},
                               {1, 12, -4.5, 1.1, "ready"}};

void Define(FKXLevelDef& D)
{
    D.Start = FVector(0, 0.1, 42);
    // These must stay on the -z side of their rows in FRONT_LINE, and DefenderCount below equals
    // the number of posts listed here.
    D.Posts = {FVector(-20, 0.1, -6.5), FVector(-8, 0.1, -10),  FVector(2, 0.1, -14), FVector(16, 0.1, -10.5),
               FVector(27, 0.1, -6.5),  FVector(-28, 0.1, -17), FVector(10, 0.1, -21)};
    D.DefenderCount = 7;
    D.bDefended = true;
    D.FallBackPosts = {FVector(-6.9, 0.1, -28.4), FVector(7.1, 0.1, -28.4), FVector(-24.5, 0.1, -30.6),
                       FVector(22.5, 0.1, -30.2)};
    D.FlankObjective = "Get past the plank and flank the Germans at the sandbags";
    D.TakeObjective = "Take the toolbox and the paint tins";
    D.ParTime = 330.0;
    D.TankSpots = {FKXTankSpot{0, FVector(9, 0.1, 50), 0.0}, FKXTankSpot{1, FVector(2, 0.1, -41), PI}};
    // These repeat positions set elsewhere by hand: the brick stack at (0, -28) and the tin trio
    // around (25, -33) in GermanSide, the tin at (-29, 17) and the bucket at (31, 24) in
    // AmericanCover. Moving one of those means moving its landmark too.
    D.Landmarks = {
        FKXLandmark{"lm_brick", FVector(0, 0, -28), 8.0}, FKXLandmark{"lm_can", FVector(25, 0, -33), 9.0},
        FKXLandmark{"lm_can", FVector(-29, 0, 17), 7.0}, FKXLandmark{"lm_bucket", FVector(31, 0, 24), 8.0}};
    D.Intro = "The garage floor. The Germans are dug in behind sandbags beyond the plank:\n"
              "pin them from the bricks and get round through the gaps.";
    D.Victory = "The garage is yours, Sarge.";
    D.Sky = "sky_room.jpg";
    D.SunPitch = -52.0;
    D.SunYaw = -38.0;
    D.SunIntensity = 1.3;
}

// Runs before the steps that place geometry, since they read both the entries of M and the
// builder's own slots; WoodBlock, for one, takes its material from CartMat.
void MakeMaterials(FKXLevelBuilder& B, FGarage& M)
{
    AActor* H = B.Host;
    M.Concrete = KX::MakePbr(H, "concrete_wall_008", 0.05f, Srgb(0.82, 0.82, 0.8), true);
    M.Brick = KX::MakePbr(H, "rock_boulder_dry", 0.5f, Srgb(0.72, 0.36, 0.28), true);
    M.Rusty = KX::MakePbr(H, "rusty_metal_02", 0.25f, Srgb(1, 1, 1), true);
    M.Planks = KX::MakePbr(H, "brown_planks_05", 0.09f, Srgb(1, 0.9, 0.7), true);
    M.Sand = KX::MakePbr(H, "coast_sand_01", 0.5f, Srgb(1.25, 1.02, 0.68), true);
    M.Steel = Lit(H, 0.7, 0.72, 0.75, 0.25f, 0.95f, 0.5f);
    M.Aluminium = Lit(H, 0.78, 0.79, 0.8, 0.35f, 0.9f, 0.5f);
    M.Rubber = Lit(H, 0.06, 0.06, 0.065, 0.8f, 0.0f, 0.5f);
    M.RedPaint = Lit(H, 0.7, 0.08, 0.06, 0.56f, 0.0f, 0.45f);
    M.YellowPaint = Lit(H, 0.92, 0.7, 0.06, 0.56f, 0.0f, 0.45f);
    // Comes before the first assignment to a builder slot; keep new slot assignments below it.
    B.ClearKitSlots();
    B.CartMat = KX::MakePbr(H, "brown_planks_05", 0.7f, Srgb(0.85, 0.7, 0.5), true);
    B.BarrelMat = Lit(H, 0.12, 0.3, 0.6, 0.35f, 0.6f, 0.5f);
    M.DarkGlass = Lit(H, 0.05, 0.065, 0.08, 0.08f, 0.4f, 0.5f);
    B.LevelMat1 = M.DarkGlass;
    M.Black = Lit(H, 0.02, 0.02, 0.02, 1.0f, 0.0f, 0.5f);
    B.FillMat = M.Black;
    M.DarkMetal = Lit(H, 0.08, 0.085, 0.09, 0.5f, 0.7f, 0.5f);
    B.LevelMat2 = M.DarkMetal;
    B.RubbleMat = M.Sand;
    B.BagMat = Lit(H, 0.5, 0.45, 0.33, 0.95f, 0.0f, 0.5f);
}

// A cylinder seen from every side, with no body.
void Cyl(FKXLevelBuilder& B, double Top, double Bottom, double Height, int32 Sides,
         UMaterialInterface* Material, const FVector& Centre, const FVector& Rot = NO_TURN)
{
    // The final true is the shadow argument that VisualBox leaves to its caller. The cylinder's
    // axis is vertical unless Rot tips it, so a Centre height of Height / 2 stands it on the
    // floor.
    B.VisG(KX::CylMesh(Top, Bottom, Height, Sides), Material, Centre, Rot, true);
}

void VisualBox(FKXLevelBuilder& B, const FVector& Size, const FVector& Centre, UMaterialInterface* Material,
               bool bShadow)
{
    B.VisG(KX::BoxMesh(Size), Material, Centre, NO_TURN, bShadow);
}

// Boxes of one material in the batches, each turned about the vertical.
void Pieces(FKXLevelBuilder& B, UMaterialInterface* Material, std::initializer_list<FPiece> List)
{
    for (const FPiece& P : List)
        B.Q(Material, P.Centre, P.Size, KX::FBasis::Axis(UP, P.Turn));
}

// A solid aluminium tin with a label band in Label and a lid.
void PaintTin(FKXLevelBuilder& B, const FGarage& M, double X, double Z, double R, double H,
              const FLinearColor& Label)
{
    // Half the height, so the base rests on the floor at 0.
    const FVector Centre(X, H / 2.0, Z);
    Cyl(B, R, R, H, 24, M.Aluminium, Centre);
    B.BodyCyl(R, H, Centre, NO_TURN);
    // The label is 1.2% wider than the tin so that the two surfaces do not coincide and flicker.
    // The body above keeps the plain radius R, so label and lid stick out slightly beyond what can
    // be touched.
    Cyl(B, 1.012 * R, 1.012 * R, 0.62 * H, 32, KX::MakeLit(B.Host, Label, 0.6f, 0.0f, 0.5f), Centre);
    // The lid is centred at 0.985 H with half thickness 0.0175 H, which puts its top at 1.0025 H,
    // just clear of the tin's own top face. For H 7.6 that is 7.619.
    Cyl(B, 1.04 * R, 1.04 * R, 0.035 * H, 32, M.Aluminium, FVector(X, 0.985 * H, Z));
}

// A double-ended open spanner 14.1 m long lying flat: seven solid steel boxes.
void Spanner(FKXLevelBuilder& B, const FGarage& M, double X, double Z, double Yaw)
{
    const FVector Shaft(11, 0.9, 1.5);
    const FVector Prong(1.3, 0.9, 1.2);
    const FVector Jaw(1.2, 0.9, 3.7);
    // Offsets are from the middle of the spanner before it is turned. The prongs reach 6.4 + 0.65
    // = 7.05 each way, which gives the length, and their inner faces at z 0.65 and -0.65 leave a
    // mouth 1.3 wide.
    const struct
    {
        FVector Size, Offset;
    } Parts[] = {
        {Shaft, {0, 0.45, 0}},  {Prong, {-6.4, 0.45, 1.25}}, {Prong, {-6.4, 0.45, -1.25}},
        {Jaw, {-5.6, 0.45, 0}}, {Prong, {6.4, 0.45, 1.25}},  {Prong, {6.4, 0.45, -1.25}},
        {Jaw, {5.6, 0.45, 0}},
    };
    // The same yaw turns each offset about the spanner's middle and each box about its own centre;
    // both are needed for the parts to stay joined as one rigid shape.
    const KX::FBasis Turn = KX::FBasis::Axis(UP, Yaw);
    for (const auto& P : Parts)
        B.Box(P.Size, FVector(X, 0.0, Z) + Turn.Apply(P.Offset), M.Steel, FVector(0.0, Yaw, 0.0));
}

// A solid steel hex nut, turned at random, with a dark hole; one draw first.
void HexNut(FKXLevelBuilder& B, const FGarage& M, double X, double Z, double S)
{
    const double U = B.Rng.Uniform();
    const FVector Centre(X, 0.425 * S, Z);
    Cyl(B, S, S, 0.85 * S, 6, M.Steel, Centre, FVector(0.0, 2.0 * PI * U, 0.0));
    // The body is a round cylinder, so it ignores the random turn. Its radius of 0.95 S lies
    // between the hexagon's corners at S and its flats at about 0.87 S.
    B.BodyCyl(0.95 * S, 0.85 * S, Centre, NO_TURN);
    // The hole is a thin black disc, not an opening: 0.03 thick and centred 0.012 above the top
    // face, it sinks 0.003 in and shows 0.027 proud.
    Cyl(B, 0.48 * S, 0.48 * S, 0.03, 16, M.Black, FVector(X, 0.85 * S + 0.012, Z));
}

// A solid crate-wood cube turned up to 0.6 rad; one draw.
void WoodBlock(FKXLevelBuilder& B, double Edge, const FVector& Centre)
{
    const double U = B.Rng.Uniform();
    B.Box(FVector(Edge, Edge, Edge), Centre, B.CartMat, FVector(0.0, 0.6 * U, 0.0));
}

// A screwdriver lying along Yaw: its shaft level with the axis of its handle.
void Screwdriver(FKXLevelBuilder& B, const FGarage& M, double X, double Z, double Yaw)
{
    B.Lying(X, Z, 0.45, 13.0, Yaw, M.Steel, 1.3);
    // A positive yaw turns +x towards -z, hence the minus sign on the sine. The shaft ends 6.5
    // from its middle and the handle starts at 10 - 3.75 = 6.25, so they overlap by 0.25 and no
    // gap shows.
    B.Lying(X + 10.0 * std::cos(Yaw), Z - 10.0 * std::sin(Yaw), 1.3, 7.5, Yaw, M.YellowPaint, -1.0);
}

// A brick is 2.2 high, so a Centre height of 1.1 lies on the floor and 3.3 lies on top of another
// brick.
void Brick(FKXLevelBuilder& B, const FGarage& M, const FVector& Centre, double Turn)
{
    B.Box(FVector(7.2, 2.2, 3.4), Centre, M.Brick, FVector(0.0, Turn, 0.0));
}

void Heaps(FKXLevelBuilder& B, std::initializer_list<FHeapRow> List)
{
    for (const FHeapRow& H : List)
        B.Heap(H.X, H.Z, H.Size, H.Seed);
}

// Last points one past the final row, as std::end gives it; an empty range places nothing.
void Sandbags(FKXLevelBuilder& B, const FSandbagRow* First, const FSandbagRow* Last)
{
    for (const FSandbagRow* R = First; R != Last; ++R)
        B.Sandbags(FVector(R->Ax, 0.0, R->Az), FVector(R->Bx, 0.0, R->Bz), R->Rows);
}

void FloorAndWalls(FKXLevelBuilder& B, const FGarage& M)
{
    // The floor that carries things is this slab, 1 thick and centred at -0.5 so that its top is
    // at 0. The concrete plane below is drawn at the same height.
    B.BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NO_TURN);
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, KX::MeshPlane(800.0, 800.0), 1.0f), M.Concrete,
                FTransform::Identity, false);
    // These four unseen bodies bound the field, not the brick walls of the room far behind them.
    // Their inner faces are at x 43.5 and -43.5, z 57 and -46.5, and each pair runs past the other
    // at the corners, which leaves no opening.
    B.BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NO_TURN);

    UMaterialInterface* LineYellow = Lit(B.Host, 0.85, 0.7, 0.1, 0.6f, 0.0f, 0.5f);
    B.Q(LineYellow, FVector(-38, 0.006, 5), FVector(1.4, 0.012, 150), I3);
    B.Q(LineYellow, FVector(38, 0.006, 5), FVector(1.4, 0.012, 150), I3);
    UMaterialInterface* Oil = Lit(B.Host, 0.03, 0.03, 0.035, 0.12f, 0.2f, 0.5f);
    Cyl(B, 6.5, 6.5, 0.01, 40, Oil, FVector(-12, 0.008, 24));
    // This stain overlaps the one before it: their centres are about 6.5 apart and their radii sum
    // to 9.7. Lying 0.001 higher keeps the two top faces from coinciding.
    Cyl(B, 3.2, 3.2, 0.01, 32, Oil, FVector(-6.5, 0.009, 27.5));
    Cyl(B, 4.6, 4.6, 0.01, 32, Oil, FVector(17, 0.008, -24));
}

// The plank stacks, cartons and door strip outside the walls, and the room.
void Room(FKXLevelBuilder& B, FGarage& M)
{
    // Three tiers on each side, each resting on the one below: 0 to 5.2, 5.2 to 10, then 10 to
    // 14.4. The lowest tier's inner face, at 45 from the middle, lies behind the face of the wall
    // body at 43.5, so the body stops things first.
    Pieces(B, M.Planks,
           {{{-47.5, 2.6, 5}, {5, 5.2, 118}, 0.0},
            {{-48.2, 7.6, 2}, {5, 4.8, 110}, -0.012},
            {{-47.2, 12.2, 8}, {5, 4.4, 104}, 0.02},
            {{47.5, 2.6, 5}, {5, 5.2, 118}, 0.0},
            {{48.2, 7.6, 2}, {5, 4.8, 110}, 0.012},
            {{47.2, 12.2, 8}, {5, 4.4, 104}, -0.02}});
    // Also read by BackWall for the cartons on its shelves, so Room must run before it.
    M.Cardboard = Lit(B.Host, 0.62, 0.47, 0.3, 0.9f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    M.LightCardboard = Lit(B.Host, 0.72, 0.6, 0.44, 0.9f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    Pieces(B, M.Cardboard, {{{-24, 11, -55}, {46, 22, 12}, 0.0}, {{24, 14, -56}, {48, 28, 14}, 0.03}});
    Pieces(B, M.LightCardboard, {{{-20, 30, -57}, {30, 16, 12}, -0.05}});
    Pieces(B, M.Rubber, {{{0, 0.6, 61.5}, {100, 1.2, 5}, 0.0}});

    AActor* H = B.Host;
    UMaterialInterface* WallBrick = KX::MakePbr(H, "brick_wall_003", 0.03f, Srgb(1, 1, 1), true);
    UMaterialInterface* Ceiling = Lit(H, 0.88, 0.88, 0.85, 0.9f, 0.0f, 0.5f);
    UMaterialInterface* Tube = KX::MakeUnlit(H, Srgb(1, 1, 0.94), 1.4f, -1.0f);
    UMaterialInterface* Window = KX::MakeUnlit(H, Srgb(0.85, 0.92, 1), 1.1f, -1.0f);
    UMaterialInterface* DoorWhite = Lit(H, 0.93, 0.93, 0.9, 0.5f, 0.0f, 0.5f);
    // The shell is built without shadows; a ceiling at height 96 that cast one would cut the sun
    // off from the whole field.
    VisualBox(B, FVector(2, 95, 300), FVector(-130, 47.5, 0), WallBrick, false);
    VisualBox(B, FVector(2, 95, 300), FVector(130, 47.5, 0), WallBrick, false);
    VisualBox(B, FVector(260, 95, 2), FVector(0, 47.5, -150), WallBrick, false);
    VisualBox(B, FVector(260, 2, 300), FVector(0, 96, 0), Ceiling, false);
    for (const double X : {-48.0, 48.0})
    {
        VisualBox(B, FVector(9, 1.5, 124), FVector(X, 94.2, 0), M.Aluminium, false);
        VisualBox(B, FVector(4, 2, 118), FVector(X, 92.6, 0), Tube, false);
    }
    // Door panels 17.4 tall repeat every 18.4, leaving joints 1 high: the first spans 1.7 to 19.1
    // and the second starts at 20.1. The dark strips sit at these joints.
    for (int32 I = 0; I < 5; ++I)
    {
        VisualBox(B, FVector(252, 17.4, 2), FVector(0, 18.4 * I + 10.4, 150), DoorWhite, false);
        VisualBox(B, FVector(252, 1, 1.2), FVector(0, 18.4 * I + 1.6, 150.2), M.DarkMetal, false);
    }
    // Height 65.6 is the centre of the fourth panel, 18.4 * 3 + 10.4. The panes are 2.6 deep
    // against the panel's 2, so they stand out 0.3 on either side.
    for (int32 I = -2; I <= 2; ++I)
        VisualBox(B, FVector(30, 9, 2.6), FVector(44 * I, 65.6, 150), Window, false);
    VisualBox(B, FVector(252, 1.5, 1), FVector(0, 0.75, 150), Window, false);
    VisualBox(B, FVector(14, 2.5, 3), FVector(0, 34, 147.8), M.Steel, false);
}

// The toy car parked on the +x side, seen only.
void Car(FKXLevelBuilder& B, const FGarage& M)
{
    // A quarter turn about z lays the cylinder's axis along x, as a wheel needs when the car
    // points along z.
    const FVector AlongX(0.0, 0.0, PI / 2.0);
    // Only the two wheels on the side facing the field are built. Tyre, rim and cap are 8, 8.4 and
    // 8.8 wide, so each inner part shows 0.2 beyond the one around it.
    for (const double Z : {-42.0, 62.0})
    {
        const FVector Hub(67, 11.5, Z);
        Cyl(B, 11.5, 11.5, 8, 48, M.Rubber, Hub, AlongX);
        Cyl(B, 6.6, 6.6, 8.4, 32, M.Steel, Hub, AlongX);
        Cyl(B, 2, 2, 8.8, 16, M.DarkMetal, Hub, AlongX);
    }
    UMaterialInterface* Blue = Lit(B.Host, 0.08, 0.2, 0.5, 0.22f, 0.7f, 0.7f);
    VisualBox(B, FVector(58, 20, 168), FVector(98, 16.5, 10), Blue, true);
    VisualBox(B, FVector(52, 17, 84), FVector(98, 35, 2), M.DarkGlass, true);
    VisualBox(B, FVector(54, 1.6, 88), FVector(98, 44.2, 2), Blue, true);
    VisualBox(B, FVector(60, 4.5, 3), FVector(98, 9.5, 95), M.Steel, true);
    VisualBox(B, FVector(60, 4.5, 3), FVector(98, 9.5, -75), M.Steel, true);
    VisualBox(B, FVector(0.6, 1.2, 4.5), FVector(68.8, 20.5, 22), M.Steel, true);
}

// The shelf with its tins and cartons, the workbench and the pegboard.
void BackWall(FKXLevelBuilder& B, FGarage& M)
{
    M.ShelfWood = KX::MakePbr(B.Host, "brown_planks_05", 0.03f, Srgb(0.7, 0.55, 0.4), true);
    // The upper faces of the three boards below: centre height plus half of 2.4, so 22 gives 23.2.
    // Change these when a board moves, or the tins will float or sink.
    const double Tops[3] = {23.2, 49.2, 75.2};
    Pieces(B, M.ShelfWood,
           {{{52, 22, -141}, {128, 2.4, 16}, 0.0},
            {{52, 48, -141}, {128, 2.4, 16}, 0.0},
            {{52, 74, -141}, {128, 2.4, 16}, 0.0}});
    Pieces(B, M.DarkMetal,
           {{{-11, 40, -141}, {2.5, 80, 16}, 0.0},
            {{52, 40, -141}, {2.5, 80, 16}, 0.0},
            {{115, 40, -141}, {2.5, 80, 16}, 0.0}});
    for (int32 I = 0; I < SHELF_TINS; ++I)
    {
        // Each draw has its own statement because C++ does not fix the order in which draws inside
        // a single call's arguments would be made.
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double U3 = B.Rng.Uniform();
        const double R = U2 + 2.6;
        const double H = 2.2 * R;
        // Tins step 7.4 along x with a jitter of up to 1 either way. Neighbours on the same shelf
        // are three steps apart, at least 20.2, well over the widest tin's 7.2.
        const double X = 7.4 * I - 4.0 + (2.0 * U1 - 1.0);
        const double Z = -141.0 + (6.0 * U3 - 3.0);
        const FVector Centre(X, Tops[I % 3] + H / 2.0, Z);
        Cyl(B, R, R, H, 24, M.Aluminium, Centre);
        Cyl(B, 1.015 * R, 1.015 * R, 0.6 * H, 24,
            KX::MakeLit(B.Host, SHELF_TIN_COLORS[I % 5], 0.6f, 0.0f, 0.5f), Centre);
    }
    Pieces(B, M.Cardboard, {{{88, 30.2, -141}, {20, 14, 13}, 0.1}, {{22, 56.2, -141}, {16, 14, 12}, -0.08}});

    Pieces(B, M.ShelfWood, {{{-72, 31, -137}, {96, 3, 26}, 0.0}});
    // The legs reach height 30 while the underside of the bench top is at 29.5, so they run 0.5
    // into it and leave no crack.
    for (const double X : {-116.0, -72.0, -28.0})
        for (const double Z : {-128.0, -146.0})
            B.Q(M.ShelfWood, FVector(X, 15, Z), FVector(4, 30, 4), I3);
    Pieces(B, M.DarkMetal, {{{-40, 35.5, -128}, {6, 6, 9}, 0.0}, {{-40, 37, -122.5}, {7, 5, 2}, 0.0}});

    UMaterialInterface* Pegboard = Lit(B.Host, 0.7, 0.58, 0.4, 0.9f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    M.HandleWood = Lit(B.Host, 0.55, 0.36, 0.18, 0.6f, 0.0f, 0.5f);
    B.Q(Pegboard, FVector(-72, 60, -148.4), FVector(92, 40, 1), I3);
    B.Q(M.HandleWood, FVector(-108, 58, -147.4), FVector(1.6, 12, 1.2), I3);
    B.Q(M.DarkMetal, FVector(-108, 64.6, -147.4), FVector(5.5, 2.2, 1.8), I3);
    // The tilt is about z, in the plane of the board. Blade and handle share it, and the handle's
    // offset of -10 in x and -2.4 in y roughly follows the same slope, as 10 * tan(0.25) is about
    // 2.55.
    const KX::FBasis Tilt = KX::FBasis::Axis(FVector(0, 0, 1), 0.25);
    B.Q(M.Steel, FVector(-88, 60, -147.6), FVector(17, 4.6, 0.3), Tilt);
    B.Q(M.HandleWood, FVector(-98, 57.6, -147.4), FVector(4.5, 5.5, 1.2), Tilt);
    // HeadY is entered by hand as ShaftY + Length / 2 + 0.2, for example 60 + 5 + 0.2 = 65.2.
    // Changing a length means working it out again, or the head comes away from its shaft.
    const struct
    {
        double X, ShaftY, Length, HeadY;
    } Hung[] = {
        {-70, 60, 10, 65.2}, {-65.8, 59.4, 8.6, 63.9}, {-61.6, 58.8, 7.2, 62.6}, {-57.4, 58.2, 5.8, 61.3}};
    for (const auto& S : Hung)
    {
        B.Q(M.Steel, FVector(S.X, S.ShaftY, -147.6), FVector(1.5, S.Length, 0.5), I3);
        B.Q(M.Steel, FVector(S.X, S.HeadY, -147.6), FVector(2.6, 2, 0.5), I3);
    }
    for (const double X : {-48.0, -44.4, -40.8})
    {
        B.Q(M.Steel, FVector(X, 62, -147.6), FVector(0.5, 7, 0.5), I3);
        B.Q(M.YellowPaint, FVector(X, 67.5, -147.6), FVector(1.5, 4.5, 1.5), I3);
    }
}

// Drums, tyres and a jerry can on the floor outside the field, and the cones.
void FloorClutter(FKXLevelBuilder& B, const FGarage& M)
{
    UMaterialInterface* DrumBlue = Lit(B.Host, 0.1, 0.25, 0.5, 0.4f, 0.6f, 0.5f);
    Cyl(B, 10.5, 10.5, 32, 40, DrumBlue, FVector(-104, 16, -62));
    Cyl(B, 10.5, 10.5, 32, 40, M.Rusty, FVector(-84, 16, -80));
    Cyl(B, 11.5, 11.5, 8, 48, M.Rubber, FVector(-98, 4, 78));
    Cyl(B, 11.5, 11.5, 8, 48, M.Rubber, FVector(-97, 12, 79.5));
    // The upper tyre's top is at 16, so this black disc lies just proud of it and stands in for
    // the hole.
    Cyl(B, 6.6, 6.6, 0.1, 32, M.Black, FVector(-97, 16.02, 79.5));
    Pieces(B, M.RedPaint, {{{-76, 8.5, 96}, {12, 17, 6}, 0.4}});
    Pieces(B, M.DarkMetal, {{{-76, 18, 96}, {3, 2.2, 2.4}, 0.4}});

    UMaterialInterface* Orange = Lit(B.Host, 0.95, 0.36, 0.05, 0.56f, 0.0f, 0.45f);
    UMaterialInterface* White = Lit(B.Host, 0.93, 0.93, 0.9, 0.5f, 0.0f, 0.5f);
    const double Cones[3][2] = {{-39.5, 45}, {39.5, 47}, {40, -42}};
    for (const auto& C : Cones)
    {
        const double U = B.Rng.Uniform();
        B.Box(FVector(9, 0.7, 9), FVector(C[0], 0.35, C[1]), Orange, FVector(0.0, U, 0.0));
        Cyl(B, 0.9, 3.9, 15, 28, Orange, FVector(C[0], 8.2, C[1]));
        // The band follows the cone's slope. The cone narrows from 3.9 to 0.9 over 15, so between
        // heights 7.7 and 10.7 its radius goes from 2.5 to 1.9; the band's 2.62 and 2 keep it
        // about 0.1 outside.
        Cyl(B, 2, 2.62, 3, 28, White, FVector(C[0], 9.2, C[1]));
        // A straight cylinder of radius 3 stands in for the tapering cone, so near the tip the
        // body is wider than what is seen.
        B.BodyCyl(3, 15, FVector(C[0], 8.2, C[1]), NO_TURN);
    }
}

// The American half: tins, the bucket, bricks, tools, heaps, nuts, blocks, a pipe.
void AmericanCover(FKXLevelBuilder& B, const FGarage& M)
{
    PaintTin(B, M, -29, 17, 3.4, 7.6, Srgb(0.12, 0.35, 0.62));
    UMaterialInterface* BucketGreen = Lit(B.Host, 0.15, 0.5, 0.3, 0.56f, 0.0f, 0.45f);
    // The bucket's body is placed separately from the prop below, so the two positions must be
    // changed together.
    B.BodyCyl(3.2, 5.3, FVector(31, 2.65, 24), NO_TURN);
    B.Prop("bucket", BucketGreen, FVector(31, 0, 24), 1.7);
    Brick(B, M, FVector(-10, 1.1, 31), 0.3);
    Brick(B, M, FVector(13, 1.1, 27), -0.5);
    Brick(B, M, FVector(-33, 1.1, 33), 1.2);
    Screwdriver(B, M, 1, 20, 0.35);
    Brick(B, M, FVector(-5, 1.1, 15.5), 0.1);
    Brick(B, M, FVector(20, 1.1, 8), -0.1);
    Brick(B, M, FVector(-27, 1.1, 8), 0.05);
    Spanner(B, M, -20, 12, -0.4);
    Spanner(B, M, 24, 13, 0.9);
    Heaps(B, {{8, 13, {4.4, 1.5, 3.8}, 601}, {-7, 10.5, {3.6, 1.2, 3.2}, 602}, {34, 37, {4, 1.4, 3.4}, 603}});
    HexNut(B, M, 18.5, 34.5, 1.5);
    HexNut(B, M, -21, 25, 1.4);
    HexNut(B, M, -2.5, 33, 1.3);
    WoodBlock(B, 1.3, FVector(22, 0.65, 20));
    WoodBlock(B, 1.2, FVector(23.5, 0.6, 20.4));
    WoodBlock(B, 1.4, FVector(-14, 0.7, 21));
    B.Lying(-34, 6.5, 0.4, 9, 0.2, M.Rusty, -1.0);
}

// The plank across the floor with its three gaps, and the German lines.
void GermanSide(FKXLevelBuilder& B, const FGarage& M)
{
    // The planks cover x -44 to -29, -23 to -9, -1 to 17 and 25 to 44, which leaves gaps 6, 8 and
    // 8 wide. The outer ends run past the wall bodies at 43.5, so there is no way round them.
    const double Plank[4][2] = {{15, -36.5}, {14, -16}, {18, 8}, {19, 34.5}}; // length, centre x
    for (const auto& P : Plank)
        B.Box(FVector(P[0], 3, 2.2), FVector(P[1], 1.5, 3), M.Planks, NO_TURN);
    Heaps(B, {{-27.5, 5.2, {2, 0.7, 1.8}, 604}, {27.5, 0.6, {2.2, 0.8, 1.8}, 605}});

    Sandbags(B, std::begin(FRONT_LINE), std::end(FRONT_LINE));
    B.Barrel(-13.5, -12);
    B.Barrel(-13.9, -13.2);
    B.Barrel(31, -12);
    WoodBlock(B, 1.3, FVector(-4, 0.65, -17));
    WoodBlock(B, 1.2, FVector(33, 0.6, -13));

    // NOTE: x accumulates by repeated addition: the values fall just below
    // their tenths, which sets every positive nut's row, and the last nut
    // (42.999999999999986) still counts as below 43.
    for (double X = -42.0; X < 43.0; X += 3.4)
    {
        // Drops the nuts near x 19.2 and 22.6, which opens the line between 15.8 and 26. The skip
        // comes before HexNut, so a dropped nut uses no draw.
        if (std::abs(X - 21.0) <= 4.4)
            continue;
        // Ten times X moves in steps of 34 from -420, so exact sums would all be even and rounding
        // alone picks the row. The last nut gives 429.99..., cut to 429, which is odd, so it goes
        // to z -24.3. Computing X as a product, or rounding instead of truncating, would move nuts
        // between rows.
        const bool bEven = int64(std::trunc(10.0 * X)) % 2 == 0;
        HexNut(B, M, X, bEven ? -22.7 : -24.3, 1.05);
    }

    Sandbags(B, std::begin(SECOND_LINE), std::end(SECOND_LINE));
    Brick(B, M, FVector(0, 1.1, -28), 0.04);
    Brick(B, M, FVector(0.3, 3.3, -28.2), -0.08);
    Brick(B, M, FVector(37, 1.1, -28), 0.5);
    Brick(B, M, FVector(-37, 1.1, -44.5), 0.2);

    // The same 0.06 turn as the vector given to the toolbox below; change both, or the lid and
    // fittings no longer line up with the box.
    const KX::FBasis Turn = KX::FBasis::Axis(UP, 0.06);
    B.Box(FVector(17, 7.5, 8.5), FVector(-25, 3.75, -36), M.RedPaint, FVector(0.0, 0.06, 0.0));
    B.Q(M.RedPaint, FVector(-25, 7.8, -36), FVector(17.6, 0.6, 9.1), Turn);
    B.Q(M.Steel, FVector(-25, 9.2, -36), FVector(7, 0.5, 0.8), Turn);
    for (const double S : {-1.0, 1.0})
    {
        // Offsets go along Turn's own axes so that the handle posts and clasps follow the turned
        // box. The clasps sit 4.3 out from the middle, just past the box's half depth of 4.25, so
        // they show on its front face.
        B.Q(M.Steel, FVector(-25, 8.6, -36) + Turn.X * (3.4 * S), FVector(0.5, 1.4, 0.8), Turn);
        B.Q(M.Steel, FVector(-25, 4.4, -36) + Turn.X * (4.6 * S) + Turn.Z * 4.3, FVector(1.5, 2.2, 0.25),
            Turn);
    }

    PaintTin(B, M, 22.5, -34.5, 3, 6.6, Srgb(0.7, 0.12, 0.1));
    PaintTin(B, M, 29.5, -31.5, 2.6, 5.6, Srgb(0.9, 0.86, 0.74));
    PaintTin(B, M, 27.5, -38.5, 2.2, 4.4, Srgb(0.16, 0.42, 0.2));
    Screwdriver(B, M, -33, -27, 1.9);
    Heaps(B, {{13.5, -37.5, {4.6, 1.6, 3.6}, 606},
              {35.5, -17.5, {3.4, 1.2, 3}, 608},
              {-37, -8.5, {3.6, 1.3, 3}, 609}});
}

// Steel washers strewn over the floor, one instance list.
void Washers(FKXLevelBuilder& B, const FGarage& M)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    for (int32 I = 0; I < WASHERS; ++I)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double U3 = B.Rng.Uniform();
        const double U4 = B.Rng.Uniform();
        const double U5 = B.Rng.Uniform();
        const double W = 0.18 * U1 + 0.12;
        const double X = 88.0 * U2 - 44.0;
        const double Z = 103.0 * U3 - 46.0;
        // The mesh is a unit cylinder, so scaling the turned frame's axes sets the real size:
        // radius W from 0.12 to 0.3 and thickness 0.05. Centred at 0.03, a washer clears the floor
        // by 0.005.
        KX::FBasis Frame = KX::FBasis::Axis(UP, 2.0 * PI * U4);
        Frame.X = Frame.X * W;
        Frame.Y = Frame.Y * 0.05;
        Frame.Z = Frame.Z * W;
        Xforms.Add(Frame.ToUE(FVector(X, 0.03, Z)));
        const float G = float(0.4 * U5 + 0.7);
        // One colour is added for each transform, so the two arrays stay matched by index. The
        // grey runs from 0.7 to 1.1 and may brighten the steel as well as darken it.
        Colors.Add(FLinearColor(G, G, G, 1.0f));
    }
    B.Multi(KX::CylMesh(1, 1, 1, 12), M.Steel, Xforms, Colors, false);
}

// Sand grit: a band along the plank first, then the whole floor.
void Grit(FKXLevelBuilder& B, const FGarage& M)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(GRIT_PIECES);
    Colors.Reserve(GRIT_PIECES);
    for (int32 I = 0; I < GRIT_PIECES; ++I)
    {
        const bool bBand = I < GRIT_ALONG_PLANK;
        const double UZ = B.Rng.Uniform();
        // The band runs from z -1.5 to 8, either side of the plank that fills 1.9 to 4.1; the
        // other pieces fall between -46 and 57. Both cases take one draw, so a piece uses seven
        // draws either way.
        const double Z = bBand ? 9.5 * UZ + -1.5 : 103.0 * UZ + -46.0;
        const double US = B.Rng.Uniform();
        const double S = 0.05 * US + 0.02;
        const double UA = B.Rng.Uniform();
        const double A = 2.0 * PI * UA;
        const double UB = B.Rng.Uniform();
        const double Bb = 2.0 * PI * UB;
        const double UF = B.Rng.Uniform();
        const double F = 3.0 * UF + 1.0;
        const double UX = B.Rng.Uniform();
        const double X = 90.0 * UX - 45.0;
        const double UC = B.Rng.Uniform();
        const double C = 0.55 * UC + 0.75;
        // Two random angles tumble each grain before its axes are stretched by F, flattened to 0.4
        // and left at S. With S 0.04 and F 2.5, the scales are 0.1, 0.016 and 0.04.
        KX::FBasis Frame = KX::FBasis::Euler(FVector(A, Bb, 0.0));
        Frame.X = Frame.X * (S * F);
        Frame.Y = Frame.Y * (0.4 * S);
        Frame.Z = Frame.Z * S;
        Xforms.Add(Frame.ToUE(FVector(X, 0.15 * S, Z)));
        Colors.Add(FLinearColor(float(C), float(0.96 * C), float(0.9 * C), 1.0f));
    }
    B.Multi(FKXLevelBuilder::GritMesh(7), M.Sand, Xforms, Colors, false);
}
} // namespace

void FKXLevelBuilder::BuildGarage()
{
    // Set before anything draws, so each build starts from the same point in the stream.
    Rng.State = GARAGE_STATE;
    Rng.Inc = GARAGE_INC;
    Define(Def);
    FGarage M;
    // Must come before the steps below, which take their materials from M and from the builder's
    // slots.
    MakeMaterials(*this, M);

    FloorAndWalls(*this, M);
    Room(*this, M);
    Car(*this, M);
    BackWall(*this, M);
    FloorClutter(*this, M);
    AmericanCover(*this, M);
    GermanSide(*this, M);
    // Comes after the last step that queues boxes with Q; a new step that does so belongs above
    // this line. Washers and Grit hand over their own instance lists through Multi instead.
    Flush();
    Washers(*this, M);
    Grit(*this, M);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

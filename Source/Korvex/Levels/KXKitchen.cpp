// Level 8, the kitchen: a tiled kitchen floor at toy scale among giant
// everyday things. The Americans start at +z with the table and chairs far
// behind them; the Germans hold seven posts behind low walls of gold stock
// cubes across the middle, a second line further south, and the oven beyond
// the southern edge. Cabinets, oven, room walls and furniture stand outside
// the walls and only frame the view.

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

// Builds one complete level: rules and texts go into Def, materials into FKitchen and the kit's
// slots, and then geometry is placed from fixed coordinates. BuildKitchen runs the steps in order.
// Materials must exist before anything is placed, Flush follows the batched pieces, and the crumbs
// form an instance list of their own after it. A fixed generator state makes the small turns and
// offsets repeat as long as the order of draws stays the same. Posts and landmarks repeat the
// positions of props placed further down, so the two must be changed together.
constexpr double PI = FMath::PI;
constexpr uint64 KITCHEN_STATE = 0x15918db02fd8be83ull;
constexpr uint64 KITCHEN_INC = 0x280af6fdeecf029full;

constexpr int32 TILES = 28; // a side
constexpr double TILE_PITCH = 9.0;
constexpr double TILE_SIZE = 8.86; // 0.14 m grout lines between
constexpr int32 CRUMBS = 3000;

const FVector UP(0.0, 1.0, 0.0);
const FVector NO_TURN = FVector::ZeroVector;
const KX::FBasis I3;

// The pointers stay null until MakeMaterials has run, so the functions that take an FKitchen must
// come after it. The struct frees nothing.
struct FKitchen
{
    UMaterialInterface* Cream = nullptr;
    UMaterialInterface* Blue = nullptr;
    UMaterialInterface* Grout = nullptr;
    UMaterialInterface* Wood = nullptr;
    UMaterialInterface* Gold = nullptr;
    UMaterialInterface* Steel = nullptr;
    UMaterialInterface* Enamel = nullptr;
    UMaterialInterface* Butter = nullptr;
    UMaterialInterface* Flour = nullptr;
    UMaterialInterface* Cabinet = nullptr;
    UMaterialInterface* Black = nullptr;
    UMaterialInterface* Yellow = nullptr;
    UMaterialInterface* Green = nullptr;
};

// A and B are the ends along X, with A the smaller; Z is the line the cubes stand on.
struct FRow
{
    double A, B, Z;
};

// The first seven rows shelter the seven posts in the same order, and the last three shelter the
// first three fall-back posts. CubeRow draws twice a cube, so moving or resizing an entry can
// change the cubes after it.
const FRow CUBE_ROWS[] = {
    {-25.3, -18.7, -3.6},  {-12.3, -5.7, -7.1}, {-1.6, 4.9, -11.1}, {11.7, 18.3, -9.1}, {22.7, 29.3, -4.1},
    {-33.3, -26.7, -14.1}, {7.7, 14.3, -18.1},  {-22, -16, -26},    {0.5, 6.5, -25.5},  {15, 21, -26},
};

const FKXFallenRow FALLEN[] = {{0, 6, 33, 0.8, "ready"},
                               {0, -12, 17.5, 2.9, "kneel"},
                               {1, -1, 6.5, 4.4, "aim"},
                               {1, 20, -2.5, 1, "ready"}};

void Define(FKXLevelDef& D)
{
    D.Start = FVector(0, 0.1, 42);
    // Each post stands 1.9 behind its cube row, as -5.5 is to -3.6, so a moved row needs its post
    // moved too. DefenderCount below equals the number of posts.
    D.Posts = {FVector(-22, 0.1, -5.5), FVector(-9, 0.1, -9),   FVector(1, 0.1, -13), FVector(15, 0.1, -11),
               FVector(26, 0.1, -6),    FVector(-30, 0.1, -16), FVector(11, 0.1, -20)};
    D.TankSpots = {FKXTankSpot{0, FVector(9, 0.1, 50), 0.0}, FKXTankSpot{1, FVector(10, 0.1, -41), PI}};
    // These match the x and z of three of the four cans that Props places; the small one at (35,
    // -39) is not a landmark.
    D.Landmarks = {FKXLandmark{"lm_can", FVector(27, 0, 13), 9.0},
                   FKXLandmark{"lm_can", FVector(-31, 0, -30), 9.0},
                   FKXLandmark{"lm_can", FVector(29, 0, -33), 9.0}};
    D.Intro = "The kitchen floor. The Germans are dug in behind the stock cubes past the rolling pin:\n"
              "pin them from the tiles this side and get round through the gaps.";
    D.bDefended = true;
    D.DefenderCount = 7;
    // The first three stand 1.4 behind the southern cube rows, the fourth behind the butter block
    // at z = -27.
    D.FallBackPosts = {FVector(-19, 0.1, -27.4), FVector(3.5, 0.1, -26.9), FVector(18, 0.1, -27.4),
                       FVector(-6, 0.1, -31.8)};
    D.FlankObjective = "Get past the rolling pin and flank the Germans";
    D.TakeObjective = "Take the foot of the oven";
    D.ParTime = 330.0;
    D.Victory = "The kitchen is yours, Sarge.";
    D.Sky = "sky_room.jpg";
    D.SunPitch = -55.0;
    D.SunYaw = 40.0;
    D.SunIntensity = 1.2;
}

void MakeMaterials(FKXLevelBuilder& B, FKitchen& M)
{
    AActor* H = B.Host;
    M.Cream = Lit(H, 0.86, 0.84, 0.78, 0.35f, 0.0f, 0.6f);
    M.Blue = Lit(H, 0.2, 0.34, 0.42, 0.35f, 0.0f, 0.6f);
    M.Grout = Lit(H, 0.42, 0.42, 0.4, 0.9f, 0.0f, 0.5f);
    M.Wood = KX::MakePbr(H, "brown_planks_05", 0.12f, Srgb(1.15, 0.95, 0.7), true);
    M.Gold = Lit(H, 0.85, 0.66, 0.2, 0.3f, 0.9f, 0.5f);
    M.Steel = Lit(H, 0.78, 0.79, 0.8, 0.3f, 0.9f, 0.5f);
    M.Enamel = Lit(H, 0.93, 0.93, 0.9, 0.2f, 0.0f, 0.7f);
    M.Butter = Lit(H, 0.96, 0.84, 0.36, 0.45f, 0.0f, 0.5f);
    M.Flour = Lit(H, 0.94, 0.93, 0.9, 0.95f, 0.0f, 0.5f);
    M.Cabinet = Lit(H, 0.88, 0.87, 0.82, 0.5f, 0.0f, 0.5f);
    M.Black = Lit(H, 0.03, 0.03, 0.03, 1.0f, 0.0f, 0.5f);
    M.Yellow = Lit(H, 0.95, 0.8, 0.2, 0.95f, 0.0f, 0.5f);
    M.Green = Lit(H, 0.12, 0.36, 0.12, 0.6f, 0.0f, 0.5f);
    B.ClearKitSlots();
    // Set after the clear and before Props, because kit methods read these slots: Barrel takes
    // BarrelMat, and Heap takes RubbleMat while LogWallMat is null, which makes its heaps flour.
    // Crate and MugBuilder borrow CartMat and FillMat.
    B.CartMat = Lit(H, 0.72, 0.5, 0.3, 0.9f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    B.BarrelMat = Lit(H, 0.75, 0.12, 0.1, 0.3f, 0.2f, 0.5f);
    B.FillMat = Lit(H, 0.02, 0.02, 0.02, 1.0f, 0.0f, 0.5f);
    B.RubbleMat = M.Flour;
}

// A cached box seen from every side, no body.
void CachedBox(FKXLevelBuilder& B, const FVector& Size, const FVector& Centre, UMaterialInterface* Material,
               bool bShadow)
{
    B.VisG(KX::BoxMesh(Size), Material, Centre, NO_TURN, bShadow);
}

// A visual upright cylinder and its body.
void SolidCyl(FKXLevelBuilder& B, double R, double H, UMaterialInterface* Material, const FVector& Centre)
{
    B.VisG(KX::CylMesh(R, R, H, 24), Material, Centre, NO_TURN, true);
    B.BodyCyl(R, H, Centre, NO_TURN);
}

// A table or stool of cached wooden boxes: top, apron and four legs, visual only.
void TableBuilder(FKXLevelBuilder& B, const FKitchen& M, const FVector& T, const FVector& S, double W)
{
    CachedBox(B, S, T, M.Wood, false);
    // The apron is 2.2 tops high and centred 1.6 tops down, so its upper face meets the underside
    // of the top: 0.5 + 1.1 = 1.6.
    CachedBox(B, FVector(S.X - 2.4 * W, 2.2 * S.Y, S.Z - 2.4 * W), FVector(T.X, T.Y - 1.6 * S.Y, T.Z), M.Wood,
              false);
    // T is the centre of the top, so this is the distance from the ground to its underside: 26.5 -
    // 0.7 = 25.8 for the large table.
    const double LegH = T.Y - S.Y / 2.0;
    for (int32 I = 0; I < 4; ++I)
    {
        const double Sx = I % 2 == 0 ? -1.0 : 1.0;
        const double Sz = I < 2 ? -1.0 : 1.0;
        CachedBox(B, FVector(W, LegH, W),
                  FVector(T.X + Sx * (S.X / 2.0 - 0.9 * W), LegH / 2.0, T.Z + Sz * (S.Z / 2.0 - 0.9 * W)),
                  M.Wood, false);
    }
}

// A solid enamel mug with coffee in it and a visual handle toward Yaw.
void MugBuilder(FKXLevelBuilder& B, const FKitchen& M, double X, double Z, double Yaw)
{
    SolidCyl(B, 3.2, 7.4, M.Enamel, FVector(X, 3.7, Z));
    // The cylinder ends at 7.4, so the coffee has to lie just above that to be seen.
    B.Q(B.FillMat, FVector(X, 7.42, Z), FVector(4.6, 0.03, 4.6), I3);
    const KX::FBasis H = KX::FBasis::Axis(UP, Yaw);
    const FVector Foot(X, 0.0, Z);
    // H.X points out from the mug. The two arms below start 2.9 from the centre, inside the 3.2
    // radius, so the handle joins the side without a gap.
    B.Q(M.Enamel, Foot + H.X * 4.4 + H.Y * 3.7, FVector(0.7, 4.4, 0.8), H);
    B.Q(M.Enamel, Foot + H.X * 3.7 + H.Y * 5.7, FVector(1.6, 0.7, 0.8), H);
    B.Q(M.Enamel, Foot + H.X * 3.7 + H.Y * 1.7, FVector(1.6, 0.7, 0.8), H);
}

// A solid steel can with its own two-sided label.
void CanBuilder(FKXLevelBuilder& B, const FKitchen& M, double X, double Z, double R, double H,
                const FLinearColor& Label)
{
    const FVector Centre(X, H / 2.0, Z);
    SolidCyl(B, R, H, M.Steel, Centre);
    UMaterialInterface* Made = KX::MakeLit(B.Host, Label, 0.6f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    // The label is 0.03 wider than the can, which keeps the two surfaces from flickering through
    // each other. At 0.76 of the height it leaves a band of bare steel at either end, about 1.0 on
    // a can of 8.4.
    B.VisG(KX::CylMesh(R + 0.03, R + 0.03, 0.76 * H, 36), Made, Centre, NO_TURN, true);
}

// A wall of gold stock cubes from A to B at Z under one body; two draws a cube.
void CubeRow(FKXLevelBuilder& B, const FKitchen& M, double A, double Bx, double Z)
{
    B.BodyBox(FVector(Bx - A, 1.25, 1.25), FVector((A + Bx) / 2.0, 0.625, Z), NO_TURN);
    // The row from -25.3 to -18.7 gets five cubes, at -24.65 to -19.45. They shift and turn
    // slightly, while the one body above stays straight, so the cover does not depend on the
    // draws.
    for (double X = A + 0.65; X < Bx - 0.3; X = X + 1.3)
    {
        const double Dz = B.Rng.Range(-0.06, 0.06);
        const double Theta = B.Rng.Range(-0.08, 0.08);
        B.Q(M.Gold, FVector(X, 0.61, Z + Dz), FVector(1.2, 1.2, 1.2), KX::FBasis::Axis(UP, Theta));
    }
}

// A cardboard crate turned up to 0.6 rad; one draw.
void Crate(FKXLevelBuilder& B, const FVector& Centre)
{
    const double Turn = B.Rng.Range(0.0, 0.6);
    B.Box(FVector(1.3, 1.3, 1.3), Centre, B.CartMat, FVector(0.0, Turn, 0.0));
}

void FloorAndRoom(FKXLevelBuilder& B, const FKitchen& M)
{
    // The top of this body is y = 0, the ground level that the other heights count from.
    B.BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NO_TURN);
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, KX::MeshPlane(800.0, 800.0), 1.0f), M.Grout,
                FTransform::Identity, false);
    // Four undrawn walls close the playing field. Their inner faces are at x = 43.5 and -43.5 and
    // at z = 57 and -46.5; start, posts and tank spots must stay inside.
    B.BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NO_TURN);

    for (int32 J = 0; J < TILES; ++J)
        for (int32 I = 0; I < TILES; ++I)
        {
            // 28 tiles of 9 cover 252, so starting at -126 centres the floor. The tiles lie 0.02
            // above the ground, and the grout plane shows through the gaps between them.
            const double Z0 = -126.0 + TILE_PITCH * J;
            const double X0 = -126.0 + TILE_PITCH * I;
            B.Poly((I + J) % 2 == 0 ? M.Cream : M.Blue,
                   {FVector(X0, 0.02, Z0), FVector(X0 + TILE_SIZE, 0.02, Z0),
                    FVector(X0 + TILE_SIZE, 0.02, Z0 + TILE_SIZE), FVector(X0, 0.02, Z0 + TILE_SIZE)},
                   UP);
        }

    for (const double S : {-1.0, 1.0})
    {
        // The cabinet fronts come to 49 from the middle, where the thin black door lines sit
        // flush. The plinth below is set back to 50 and fills the 5 under the cabinets.
        B.Q(M.Cabinet, FVector(60 * S, 26, 5), FVector(22, 42, 150), I3);
        B.Q(M.Black, FVector(59 * S, 2.5, 5), FVector(18, 5, 150), I3);
        for (const double Z : {-55.0, -30.0, -5.0, 20.0, 45.0})
        {
            B.Q(M.Black, FVector(48.95 * S, 26, Z), FVector(0.1, 40, 0.3), I3);
            B.Q(M.Steel, FVector(48.6 * S, 30, Z + 3), FVector(0.5, 5, 0.5), I3);
        }
    }

    UMaterialInterface* OvenDoor = Lit(B.Host, 0.07, 0.07, 0.08, 0.15f, 0.3f, 0.5f);
    B.Q(OvenDoor, FVector(0, 24, -62), FVector(60, 38, 16), I3);
    B.Q(M.Steel, FVector(0, 40, -53.6), FVector(44, 1.2, 1.2), I3);
    B.Q(M.Cabinet, FVector(-58, 26, -62), FVector(54, 42, 16), I3);
    B.Q(M.Cabinet, FVector(58, 26, -62), FVector(54, 42, 16), I3);
    B.Q(M.Black, FVector(0, 2.5, -61), FVector(170, 5, 14), I3);

    UMaterialInterface* Wall = Lit(B.Host, 0.86, 0.83, 0.74, 0.85f, 0.0f, 0.5f);
    UMaterialInterface* Skirting = Lit(B.Host, 0.8, 0.78, 0.7, 0.8f, 0.0f, 0.5f);
    CachedBox(B, FVector(300, 300, 2), FVector(0, 150, 128), Wall, false);
    // Centred so that its back touches the face of the room wall: 126.6 + 0.4 = 127 = 128 - 1.
    CachedBox(B, FVector(300, 5.2, 0.8), FVector(0, 2.6, 126.6), Skirting, false);
    for (const double S : {-1.0, 1.0})
    {
        CachedBox(B, FVector(2, 300, 50), FVector(72 * S, 150, 104), Wall, false);
        CachedBox(B, FVector(0.8, 5.2, 50), FVector(70.6 * S, 2.6, 104), Skirting, false);
    }

    TableBuilder(B, M, FVector(4, 26.5, 100), FVector(56, 1.4, 34), 2.6);
    TableBuilder(B, M, FVector(-38, 16, 96), FVector(15, 1.2, 15), 1.5);
    // A stool becomes a chair with this back, which ends flush with the outer edge of the seat at
    // x = -45.5. Like the table it has no body, as it stands beyond the wall at z = 57.
    CachedBox(B, FVector(1.4, 17, 15), FVector(-44.8, 25, 96), M.Wood, false);
    TableBuilder(B, M, FVector(46, 16, 104), FVector(15, 1.2, 15), 1.5);
    CachedBox(B, FVector(1.4, 17, 15), FVector(52.8, 25, 104), M.Wood, false);
}

void Props(FKXLevelBuilder& B, const FKitchen& M)
{
    B.Box(FVector(9, 2.4, 6), FVector(-15, 1.2, 28), M.Yellow, FVector(0, 0.3, 0));
    // The layer takes the same 0.3 turn as the block under it and rests on its top at 2.4; change
    // both together.
    B.Q(M.Green, FVector(-15, 2.55, 28), FVector(9, 0.3, 6), KX::FBasis::Axis(UP, 0.3));
    // Body and mesh repeat the same radius and centre. The centre is 0.2 lower than the radius, so
    // the ball sits a little into the floor.
    B.BodySphere(4.4, FVector(17, 4.2, 30));
    UMaterialInterface* Orange = Lit(B.Host, 0.95, 0.5, 0.06, 0.55f, 0.0f, 0.3f);
    B.VisG(KX::SphereMesh(4.4, 36, 18), Orange, FVector(17, 4.2, 30), NO_TURN, true);
    MugBuilder(B, M, -31, 17, 0.6);
    CanBuilder(B, M, 27, 13, 3, 8.4, Srgb(0.75, 0.1, 0.08));
    SolidCyl(B, 3.4, 0.5, M.Enamel, FVector(4, 0.25, 18)); // lids
    SolidCyl(B, 3.0, 0.5, M.Enamel, FVector(-27, 0.25, 34));

    B.Lying(-6, 11, 0.45, 12, 0.25, M.Wood, 0.45);
    // Steps 7.4 along the stick in its own yaw direction. The disc's near edge is then at 5.5,
    // half a unit inside the stick's end at 6, so the two join.
    const FVector Bowl = FVector(-6, 0.4, 11) + FVector(std::cos(0.25), 0.0, -std::sin(0.25)) * 7.4;
    B.VisG(KX::CylMesh(1.9, 1.9, 0.8, 24), M.Wood, Bowl, NO_TURN, true);
    B.BodyCyl(1.9, 0.8, Bowl, NO_TURN);
    // The last argument fixes the rock's shape and turn without the generator. The heaps here use
    // 901 to 906, one number each, so they differ.
    B.Heap(34, 26, FVector(3.4, 1.2, 3), 901);
    B.Heap(-4, 26, FVector(2.8, 1, 2.6), 902);
    Crate(B, FVector(20, 0.65, 20));
    Crate(B, FVector(21.5, 0.65, 20.4));
    Crate(B, FVector(-21, 0.65, 15));

    // From here to the green roll, four long pieces form a barrier near z = 2 that runs from wall
    // to wall. The openings lie at x = -7 to 1, at 16.5 to 24.5, and between the roll's end at
    // -28.45 and the packet at -22. The thin handle reaches into the last one but is given no body
    // here. Changing a length or a centre moves these ways through.
    B.Lying(-36.2, 2, 1.9, 15.5, 0.0, M.Wood, -1.0);
    B.VisG(KX::CylMesh(0.7, 0.7, 3, 16), M.Wood, FVector(-27.2, 1.9, 2), FVector(0.0, 0.0, PI / 2.0), true);
    UMaterialInterface* Packet = Lit(B.Host, 0.85, 0.3, 0.08, 0.6f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    B.Box(FVector(15, 3.6, 5.2), FVector(-14.5, 1.8, 2.3), Packet, NO_TURN);
    UMaterialInterface* PacketLabel = Lit(B.Host, 0.95, 0.85, 0.3, 0.6f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    B.Q(PacketLabel, FVector(-14.5, 3.62, 2.3), FVector(9, 0.03, 3.4), I3);
    UMaterialInterface* Grey = Lit(B.Host, 0.55, 0.56, 0.52, 0.95f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    B.Box(FVector(15.5, 3.2, 5), FVector(8.75, 1.6, 1.8), Grey, NO_TURN);
    UMaterialInterface* Ridge = Lit(B.Host, 0.5, 0.51, 0.47, 0.95f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    // Six ridges from 1.3 to 16.2 stay within the box, which spans 1 to 16.5, and rest on its top
    // at 3.2.
    for (int32 K = 0; K < 6; ++K)
        B.Q(Ridge, FVector(2.3 + 2.58 * K, 3.45, 1.8), FVector(2, 0.5, 4.2), I3);
    B.Lying(34.25, 2.1, 1.9, 19.5, 0.0, M.Green, -1.0);
    B.Heap(-25, 4.5, FVector(2, 0.7, 1.8), 903);
    B.Heap(20.5, 0.2, FVector(2.2, 0.8, 1.8), 904);

    for (const FRow& R : CUBE_ROWS)
        CubeRow(B, M, R.A, R.B, R.Z);
    // A short wing running back from the east end of the third row, which covers the post at (1,
    // -13) from the side.
    B.Box(FVector(1.25, 1.25, 4), FVector(5.6, 0.625, -13.2), M.Gold, NO_TURN);
    MugBuilder(B, M, 36, -18, 2.4);
    B.BodySphere(2.6, FVector(24, 2.5, -22));
    UMaterialInterface* Ball = Lit(B.Host, 0.86, 0.7, 0.55, 0.5f, 0.0f, 0.5f);
    B.VisG(KX::SphereMesh(2.6, 28, 14), Ball, FVector(24, 2.5, -22), NO_TURN, true);
    B.Box(FVector(7, 3, 5), FVector(-37, 1.5, -9), M.Yellow, FVector(0, 0.5, 0));
    B.Box(FVector(6, 2.4, 6), FVector(-6, 1.2, -27), M.Butter, FVector(0, 0.2, 0));
    // The dish shares the butter's 0.2 turn and stands out 0.6 on every side of it.
    B.Q(M.Gold, FVector(-6, 0.3, -27), FVector(7.2, 0.6, 7.2), KX::FBasis::Axis(UP, 0.2));
    CanBuilder(B, M, -31, -30, 3, 8.4, Srgb(0.15, 0.4, 0.2));
    CanBuilder(B, M, 29, -33, 3.4, 9.6, Srgb(0.9, 0.75, 0.2));
    CanBuilder(B, M, 35, -39, 2.6, 7, Srgb(0.2, 0.25, 0.6));
    B.Barrel(-14.5, -13);
    B.Barrel(20.5, -15.5);
    Crate(B, FVector(-3.5, 0.65, -17.5));
    B.Heap(-19, -22, FVector(3.4, 1.2, 3), 905);
    B.Heap(33, -8, FVector(3, 1.1, 2.8), 906);
}

// Flour crumbs over the floor, one instance list.
void Crumbs(FKXLevelBuilder& B, const FKitchen& M)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(CRUMBS);
    Colors.Reserve(CRUMBS);
    for (int32 I = 0; I < CRUMBS; ++I)
    {
        // Six draws a crumb in this fixed order, 18000 in all; an added or dropped draw would
        // change every crumb after it.
        const double S = B.Rng.Range(0.03, 0.09);
        const double Alpha = B.Rng.Range(0.0, 2.0 * PI);
        const double Gamma = B.Rng.Range(0.0, 2.0 * PI);
        const double X = B.Rng.Range(-44.5, 44.5);
        const double Z = B.Rng.Range(-47.5, 58.0);
        const double C = B.Rng.Range(0.85, 1.1);
        KX::FBasis Frame = KX::FBasis::Euler(FVector(Alpha, Gamma, 0.0));
        // Scaling the axes after the turn stretches the crumb along its own directions, so it
        // stays a flat, longish flake whichever way it lies.
        Frame.X = Frame.X * (1.8 * S);
        Frame.Y = Frame.Y * (0.6 * S);
        Frame.Z = Frame.Z * (0.7 * S);
        // Larger crumbs sit higher, from 0.036 to 0.048, which keeps the centres above the tiles
        // at 0.02.
        Xforms.Add(Frame.ToUE(FVector(X, 0.03 + 0.2 * S, Z)));
        Colors.Add(FLinearColor(float(C), float(0.97 * C), float(0.9 * C), 1.0f));
    }
    B.Multi(FKXLevelBuilder::GritMesh(7), M.Flour, Xforms, Colors, false);
}
} // namespace

void FKXLevelBuilder::BuildKitchen()
{
    // Both values are set before the first draw; anything drawn earlier would otherwise leave its
    // mark on this level.
    Rng.State = KITCHEN_STATE;
    Rng.Inc = KITCHEN_INC;
    Define(Def);
    FKitchen M;
    MakeMaterials(*this, M);

    FloorAndRoom(*this, M);
    Props(*this, M);
    // Comes after both placing functions so that it takes in what they batched.
    Flush();
    // Drawn after the props, so the number of crumbs can change without moving a cube or a crate.
    Crumbs(*this, M);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

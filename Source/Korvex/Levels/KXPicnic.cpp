// Level 7, the picnic: a red and white gingham blanket on a lawn at toy
// scale, giant food and tableware standing on it as cover. The Americans
// start at +z among a sandwich, an apple, grapes and a paper cup; a baguette
// broken into four pieces lies across the blanket as the first obstacle;
// the Germans hold posts behind rows of sugar cubes and fall back behind
// three more, with cheese, a bottle, cans and cookies about them. After the
// flush come the crumbs, a trail of ants and the long grass round the
// blanket.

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
// BuildPicnic starts the generator from this pair, which makes the layout repeatable. Adding,
// dropping or swapping a draw changes what is placed after it.
constexpr uint64 PICNIC_STATE = 0x3e34431a75a3f6afull;
constexpr uint64 PICNIC_INC = 0x280af6fdeecf029full;

// Rows of 3 from z -49 reach 59 after 36, so the 37th is a strip of 0.5 up to the blanket's end at
// 59.5. The 30 columns fill x -45 to 45 exactly.
constexpr int32 BLANKET_ROWS = 37;
constexpr int32 BLANKET_COLS = 30;
constexpr int32 CRUMBS = 3500;
constexpr int32 ANTS = 22;
constexpr int32 NEAR_BLADES = 60000;
constexpr int32 OUTER_BLADES = 60000;

const FVector UP(0.0, 1.0, 0.0);
const FVector X_AXIS(1.0, 0.0, 0.0);
const FVector Z_AXIS(0.0, 0.0, 1.0);
const FVector NO_TURN = FVector::ZeroVector;
const KX::FBasis I3;

// The picnic's materials and its unit sphere.
struct FPicnic
{
    UMaterialInterface* Lawn = nullptr;
    UMaterialInterface* ClothRed = nullptr;
    UMaterialInterface* ClothPink = nullptr;
    UMaterialInterface* ClothWhite = nullptr;
    UMaterialInterface* LeafGreen = nullptr;
    UMaterialInterface* BerryRed = nullptr;
    UMaterialInterface* CrustLight = nullptr;
    UMaterialInterface* Cream = nullptr;
    UMaterialInterface* Sugar = nullptr;
    UMaterialInterface* Paper = nullptr;
    UMaterialInterface* Metal = nullptr;
    UMaterialInterface* Cheese = nullptr;
    UMaterialInterface* CrustDark = nullptr;
    UMaterialInterface* Wicker = nullptr;
    UMaterialInterface* DarkBrown = nullptr;
    // Has radius 1, so the scale passed to AddMesh is directly the three radii of the berry, dome
    // or cut it is used for. One mesh serves them all.
    UStaticMesh* Sphere = nullptr;
};

// A span along x at a fixed z. X0 must be the smaller, since X1 - X0 becomes the length of a body
// or loaf and the loops run upward from X0.
struct FRow
{
    double X0, X1, Z;
};

// The first seven rows screen D.Posts in the same order, each 1.9 nearer the Americans: the row at
// z -3.6 covers the post at -5.5. The last three stand 1.4 in front of the first three fall-back
// posts, as -26 is to -27.4.
const FRow SUGAR_ROWS[] = {
    {-25.3, -18.7, -3.6},  {-12.3, -5.7, -7.1}, {-1.6, 4.9, -11.1}, {11.7, 18.3, -9.1}, {22.7, 29.3, -4.1},
    {-33.3, -26.7, -14.1}, {7.7, 14.3, -18.1},  {-22, -16, -26},    {0.5, 6.5, -25.5},  {15, 21, -26},
};
// The breaks between the pieces are 6.5, 8 and 8 wide. The outer pieces run to x -44 and 44,
// beyond the inner faces of the side bodies at 43.5, so the breaks are the ways through along the
// ground.
const FRow BAGUETTES[] = {{-44, -28.5, 2}, {-22, -7, 2.3}, {1, 16.5, 1.8}, {24.5, 44, 2.1}};

const FKXFallenRow FALLEN[] = {{0, 6, 33, 0.8, "ready"},
                               {0, -12, 17.5, 2.9, "kneel"},
                               {1, -1, 6.5, 4.4, "aim"},
                               {1, 20, -2.5, 1, "ready"}};

// The points here follow pieces placed by AmericanEnd, GermanEnd and SUGAR_ROWS and have to be
// changed together with them.
void Define(FKXLevelDef& D)
{
    D.Start = FVector(0, 0.1, 42);
    D.Posts = {FVector(-22, 0.1, -5.5), FVector(-9, 0.1, -9),   FVector(1, 0.1, -13), FVector(15, 0.1, -11),
               FVector(26, 0.1, -6),    FVector(-30, 0.1, -16), FVector(11, 0.1, -20)};
    D.TankSpots = {FKXTankSpot{0, FVector(9, 0.1, 50), 0.0}, FKXTankSpot{1, FVector(10, 0.1, -41), PI}};
    // The first two stand where the Can calls put their cans, and the third is the large green
    // cylinder at (28, -34) in GermanEnd.
    D.Landmarks = {FKXLandmark{"lm_can", FVector(27, 0, 13), 9.0},
                   FKXLandmark{"lm_can", FVector(-31, 0, -29), 9.0},
                   FKXLandmark{"lm_can", FVector(28, 0, -34), 10.0}};
    D.Intro =
        "A picnic on the lawn. The Germans are dug in behind the sugar cubes at the far end of the blanket:\n"
        "pin them from this side of the baguette and get round through the breaks in it.";
    D.bDefended = true;
    D.DefenderCount = 7;
    // The fourth point has no sugar row: its cover is the dark block at (-6, -27) in GermanEnd,
    // whose back face is near z -30.
    D.FallBackPosts = {FVector(-19, 0.1, -27.4), FVector(3.5, 0.1, -26.9), FVector(18, 0.1, -27.4),
                       FVector(-6, 0.1, -31.6)};
    D.FlankObjective = "Get past the baguette and flank the Germans";
    D.TakeObjective = "Take the far end of the blanket";
    D.ParTime = 330.0;
    D.Victory = "The picnic is yours, Sarge.";
    D.Sky = "sky_park.jpg";
    D.SunPitch = -50.0;
    D.SunYaw = 60.0;
    D.SunIntensity = 1.0;
}

void MakeMaterials(FKXLevelBuilder& B, FPicnic& M)
{
    AActor* H = B.Host;
    M.Lawn = KX::MakePbr(H, "leafy_grass", 0.2f, Srgb(0.95, 1, 0.9), true);
    // The three cloths share one texture and differ only in tint. Components above 1 lift the dark
    // carpet towards white, so they are not to be clamped.
    M.ClothRed = KX::MakePbr(H, "dirty_carpet", 0.5f, Srgb(1.5, 0.1, 0.1), true);
    M.ClothPink = KX::MakePbr(H, "dirty_carpet", 0.5f, Srgb(2.1, 0.85, 0.8), true);
    M.ClothWhite = KX::MakePbr(H, "dirty_carpet", 0.5f, Srgb(2.3, 2.25, 2.1), true);
    M.LeafGreen = Lit(H, 0.16, 0.45, 0.1, 0.6f, 0.0f, 0.5f);
    M.BerryRed = Lit(H, 0.8, 0.06, 0.08, 0.3f, 0.0f, 0.6f);
    M.CrustLight = KX::MakePbr(H, "coast_sand_01", 0.6f, Srgb(1.1, 0.72, 0.36), true);
    M.Cream = Lit(H, 0.93, 0.86, 0.68, 0.9f, 0.0f, 0.5f);
    M.Sugar = Lit(H, 0.95, 0.95, 0.93, 0.7f, 0.0f, 0.5f);
    M.Paper = Lit(H, 0.92, 0.92, 0.9, 0.6f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    M.Metal = Lit(H, 0.75, 0.76, 0.78, 0.2f, 0.95f, 0.5f);
    M.Cheese = Lit(H, 0.95, 0.72, 0.15, 0.5f, 0.0f, 0.5f);
    M.CrustDark = KX::MakePbr(H, "coast_sand_01", 0.8f, Srgb(0.75, 0.45, 0.22), true);
    M.Wicker = KX::MakePbr(H, "thatch_roof_angled", 0.25f, Srgb(0.9, 0.7, 0.45), true);
    // The slots from CartMat to BagMat are assigned after this call so that the picnic's own
    // materials are what they hold while the pieces are built.
    B.ClearKitSlots();
    M.DarkBrown = Lit(H, 0.2, 0.1, 0.05, 0.35f, 0.0f, 0.6f);
    B.CartMat = M.DarkBrown;
    B.BarrelMat = Lit(H, 0.75, 0.1, 0.12, 0.3f, 0.2f, 0.5f);
    // Also read directly by Cookie for its chips, so a change here recolours those too.
    B.FillMat = Lit(H, 0.02, 0.02, 0.02, 1.0f, 0.0f, 0.5f);
    B.RubbleMat = M.Cream;
    B.BagMat = Lit(H, 0.5, 0.45, 0.33, 0.95f, 0.0f, 0.5f);
    M.Sphere = KX::SphereMesh(1.0, 16, 8);
}

// The basis turned first by First about FirstAxis, then by Second about SecondAxis.
KX::FBasis Turned(const FVector& FirstAxis, double First, const FVector& SecondAxis, double Second)
{
    // Turns do not commute, so swapping the pairs gives another pose. A cylinder given a quarter
    // turn about z and then 0.3 about up lies flat and then swings; the other way round, the turn
    // about up would be lost on its round shape.
    const KX::FBasis Inner = KX::FBasis::Axis(FirstAxis, First);
    const KX::FBasis Outer = KX::FBasis::Axis(SecondAxis, Second);
    KX::FBasis Out;
    Out.X = Outer.Apply(Inner.X);
    Out.Y = Outer.Apply(Inner.Y);
    Out.Z = Outer.Apply(Inner.Z);
    return Out;
}

// A mesh on the host turned by Basis and scaled along its axes; visual only.
void AddMesh(FKXLevelBuilder& B, UStaticMesh* Mesh, UMaterialInterface* Material, const FVector& Centre,
             KX::FBasis Basis = I3, const FVector& Scale = FVector(1.0))
{
    // Basis is a copy, so scaling it leaves the caller's basis and the shared I3 alone. The scale
    // goes onto the turned axes, which stretches the mesh along its own x, y and z rather than the
    // world's.
    Basis.X = Basis.X * Scale.X;
    Basis.Y = Basis.Y * Scale.Y;
    Basis.Z = Basis.Z * Scale.Z;
    KX::AddMesh(B.Host, nullptr, Mesh, Material, Basis.ToUE(Centre), true);
}

// A visible cylinder standing upright with its body.
void SolidCyl(FKXLevelBuilder& B, double Top, double Bottom, double Height, int32 Sides,
              UMaterialInterface* Material, const FVector& Centre)
{
    AddMesh(B, KX::CylMesh(Top, Bottom, Height, Sides), Material, Centre);
    // The body is a straight cylinder of the bottom radius. A shape that widens upward, such as
    // the cup with 2.2 below and 3 above, therefore leans out over its body.
    B.BodyCyl(Bottom, Height, Centre, NO_TURN);
}

// A row of sugar cubes along x at Z under one body; two draws a cube.
void SugarCubes(FKXLevelBuilder& B, const FPicnic& M, double X0, double X1, double Z)
{
    // One box covers the row, so the joints and the jitter of the cubes do not reach collision.
    B.BodyBox(FVector(X1 - X0, 1.25, 1.25), FVector((X0 + X1) / 2.0, 0.625, Z), NO_TURN);
    // The first centre is half a 1.3 step in from X0. The row from -25.3 to -18.7 gets cubes at
    // -24.65, -23.35, -22.05, -20.75 and -19.45; the next, -18.15, is past the limit of -19.
    for (double A = X0 + 0.65; A < X1 - 0.3; A = A + 1.3)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        // A cube shifts up to 0.06 in z and turns up to 0.08 rad either way. It is centred at 0.61
        // with a half height of 0.6, just clear of the ground.
        B.Q(M.Sugar, FVector(A, 0.61, Z + 0.12 * U1 - 0.06), FVector(1.2, 1.2, 1.2),
            KX::FBasis::Axis(UP, 0.16 * U2 - 0.08));
    }
}

// A loaf lying along x from X0 to X1 with scored cuts and cut ends. No draws.
void Baguette(FKXLevelBuilder& B, const FPicnic& M, double X0, double X1, double Z)
{
    // Radius and centre height are both 1.9, so the loaf rests on the ground and its top is at
    // 3.8.
    B.Lying((X0 + X1) / 2.0, Z, 1.9, X1 - X0, 0.0, M.CrustLight, -1.0);
    // The margins keep the cuts off the ends: the loaf from -44 to -28.5 gets three, at -41.4,
    // -37.2 and -33. Each is a flattened ball centred at 3.72 with a half height of 0.22, so its
    // top shows 0.14 above the crust.
    for (double T = X0 + 2.6; T < X1 - 2.0; T = T + 4.2)
        AddMesh(B, M.Sphere, M.Cream, FVector(T, 3.72, Z), KX::FBasis::Axis(UP, 0.75),
                FVector(2.2, 0.22, 0.42));
    UStaticMesh* End = KX::CylMesh(1.7, 1.7, 0.08, 20);
    // A cylinder's axis is y; the quarter turn about z points it along the loaf so the disc faces
    // outward.
    const KX::FBasis FacingX = KX::FBasis::Axis(Z_AXIS, PI / 2.0);
    // The disc is 0.08 thick and centred 0.03 outside, so it reaches 0.01 into the loaf and leaves
    // no slit. Its radius of 1.7 leaves a ring of crust round the cream.
    AddMesh(B, End, M.Cream, FVector(X0 - 0.03, 1.9, Z), FacingX);
    AddMesh(B, End, M.Cream, FVector(X1 + 0.03, 1.9, Z), FacingX);
}

// A solid cookie turned at random with seven chips on top; fifteen draws.
void Cookie(FKXLevelBuilder& B, const FPicnic& M, double X, double Z, double R)
{
    // Mesh and body get the same turn.
    const double U = B.Rng.Uniform();
    const FVector Centre(X, 0.55, Z);
    AddMesh(B, KX::CylMesh(R, R, 1.1, 24), M.CrustDark, Centre, KX::FBasis::Euler(FVector(0.0, U, 0.0)));
    B.BodyCyl(R, 1.1, Centre, FVector(0.0, U, 0.0));
    for (int32 K = 0; K < 7; ++K)
    {
        const double A = B.Rng.Uniform();
        const double D = B.Rng.Uniform();
        const double Alpha = 2.0 * PI * A;
        // Chips stay within three quarters of the radius, 2.55 on a cookie of 3.4. The distance is
        // drawn evenly without a square root, so they gather towards the middle.
        const double Rho = 0.75 * R * D;
        // The cookie's top is at 1.1 and a chip spans 1.06 to 1.18, so it looks pressed in.
        B.Q(B.FillMat, FVector(X + Rho * std::cos(Alpha), 1.12, Z + Rho * std::sin(Alpha)),
            FVector(0.5, 0.12, 0.45), KX::FBasis::Axis(UP, Alpha));
    }
}

// A solid paper cup 7 m tall with a red band, a rim and a straw.
void PaperCup(FKXLevelBuilder& B, const FPicnic& M, double X, double Z)
{
    SolidCyl(B, 3, 2.2, 7, 24, M.Paper, FVector(X, 3.5, Z));
    // Between heights 3.5 and 5.1 the cup's radius grows from 2.6 to about 2.78. The band's 2.65
    // and 2.87 keep it just outside the paper all the way, so a change to the cup's taper needs
    // new band radii.
    AddMesh(B, KX::CylMesh(2.87, 2.65, 1.6, 28), M.BerryRed, FVector(X, 4.3, Z));
    AddMesh(B, KX::CylMesh(3.15, 3.15, 0.3, 28), M.Paper, FVector(X, 7.1, Z));
    // The straw is 6 long about a centre at 9.4, so its lower end is hidden below the rim.
    AddMesh(B, KX::CylMesh(0.24, 0.24, 6, 8), M.BerryRed, FVector(X + 0.9, 9.4, Z + 0.3),
            Turned(Z_AXIS, 0.1, X_AXIS, 0.14));
}

// A drinks can lying on its side along Yaw, its body a lying prism.
void Can(FKXLevelBuilder& B, double X, double Z, double Yaw)
{
    // The quarter turn about z lays the cylinder down and Yaw then points it. The centre height
    // equals the radius of 3, which puts it on the ground.
    B.BodyCyl(3, 10.4, FVector(X, 3, Z), FVector(0.0, Yaw, PI / 2.0));
    UMaterialInterface* Material = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Can), B.Host);
    B.Prop("can", Material, FVector(X, 3, Z), Yaw);
}

// A cupcake in a solid paper case with a frosting dome and a cherry.
void Cupcake(FKXLevelBuilder& B, const FPicnic& M, double X, double Z, const FLinearColor& Frosting)
{
    UMaterialInterface* Case = Lit(B.Host, 0.85, 0.75, 0.5, 0.7f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    SolidCyl(B, 2.2, 1.7, 2, 24, Case, FVector(X, 1, Z));
    UMaterialInterface* Top = KX::MakeLit(B.Host, Frosting, 0.5f, 0.0f, 0.5f);
    // The dome spans 1 to 4 and starts inside the case, which ends at 2, so no gap opens between
    // them. The cherry's lower edge at 3.7 is sunk into it in the same way.
    AddMesh(B, M.Sphere, Top, FVector(X, 2.5, Z), I3, FVector(2.3, 1.5, 2.3));
    AddMesh(B, M.Sphere, M.BerryRed, FVector(X, 4.2, Z), I3, FVector(0.5));
}

// A strawberry of size S standing tip up on its calyx; one draw.
void Strawberry(FKXLevelBuilder& B, const FPicnic& M, double X, double Z, double S)
{
    AddMesh(B, M.Sphere, M.BerryRed, FVector(X, S, Z), I3, FVector(1.3 * S, S, 1.3 * S));
    // The parts overlap so that no seam shows. With S at 1 the ball spans 0 to 2, this cone 1.1 to
    // 3, and the small ball rounds off the tip at 3.3. All of these heights and radii scale with
    // S.
    AddMesh(B, KX::CylMesh(0.3 * S, 1.22 * S, 1.9 * S, 24), M.BerryRed, FVector(X, 2.05 * S, Z));
    B.BodyCyl(1.22 * S, 1.9 * S, FVector(X, 2.05 * S, Z), NO_TURN);
    AddMesh(B, M.Sphere, M.BerryRed, FVector(X, 3.0 * S, Z), I3, FVector(0.32 * S, 0.3 * S, 0.32 * S));
    const double U = B.Rng.Uniform();
    AddMesh(B, KX::CylMesh(1.7 * S, 1.7 * S, 0.1, 7), M.LeafGreen, FVector(X, 0.1, Z),
            KX::FBasis::Axis(UP, 3.0 * U));
}

// A dark brown cube turned up to 0.6 rad; one draw.
void BrownCube(FKXLevelBuilder& B, const FPicnic& M, const FVector& Centre)
{
    const double U = B.Rng.Uniform();
    // As callers pass 0.65 for the centre height, half the edge, the cube stands on the ground.
    B.Box(FVector(1.3, 1.3, 1.3), Centre, M.DarkBrown, FVector(0.0, 0.6 * U, 0.0));
}

void GroundAndBlanket(FKXLevelBuilder& B, const FPicnic& M)
{
    B.BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NO_TURN);
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, KX::MeshPlane(700.0, 700.0), 1.0f), M.Lawn,
                FTransform::Identity, false);
    // These bodies have no mesh. They stop the player at x -43.5 and 43.5 and at z -46.5 and 57,
    // short of the blanket's edge, so what lies further out is scenery.
    B.BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NO_TURN);
    B.BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NO_TURN);

    // Ordered by how many of the row and column are odd: none, one or both. Row 2, column 3 gives
    // index 1, pink. This makes the gingham's solid squares and half-tone stripes.
    UMaterialInterface* const Cloth[3] = {M.ClothWhite, M.ClothPink, M.ClothRed};
    for (int32 R = 0; R < BLANKET_ROWS; ++R)
        for (int32 C = 0; C < BLANKET_COLS; ++C)
        {
            const double Z0 = -49.0 + 3.0 * R;
            // Trims the last row, which would otherwise run from 59 to 62 and stick out past the
            // hem.
            const double Z1 = std::min(Z0 + 3.0, 59.5);
            const double X0 = -45.0 + 3.0 * C;
            const double X1 = std::min(X0 + 3.0, 45.0);
            B.Poly(
                Cloth[C % 2 + R % 2],
                {FVector(X0, 0.03, Z0), FVector(X1, 0.03, Z0), FVector(X1, 0.03, Z1), FVector(X0, 0.03, Z1)},
                UP);
        }
    // Each hem strip straddles the blanket's edge, here from x -45.45 to -44.75, and covers the
    // raw ends of the squares.
    B.Q(M.ClothWhite, FVector(-45.1, 0.06, 5.25), FVector(0.7, 0.12, 109.1), I3);
    B.Q(M.ClothWhite, FVector(45.1, 0.06, 5.25), FVector(0.7, 0.12, 109.1), I3);
    B.Q(M.ClothWhite, FVector(0, 0.06, -49.1), FVector(90.9, 0.12, 0.7), I3);
    B.Q(M.ClothWhite, FVector(0, 0.06, 59.6), FVector(90.9, 0.12, 0.7), I3);
}

// The American end: sandwich, apple, grapes, berries, napkin and cutlery,
// cup, can, cookies, heaps, cubes and the plate of crackers.
void AmericanEnd(FKXLevelBuilder& B, const FPicnic& M)
{
    // The layers meet exactly: bread to 1.1, lettuce to 1.4, ham to 1.8, then bread to 2.9. A
    // thicker layer means raising the centre of each one above it. The slightly different turns
    // make the corners stick out unevenly.
    B.Box(FVector(9, 1.1, 9), FVector(-15, 0.55, 28), M.CrustLight, FVector(0, 0.3, 0));
    UMaterialInterface* Lettuce = Lit(B.Host, 0.3, 0.6, 0.15, 0.6f, 0.0f, 0.5f);
    B.Q(Lettuce, FVector(-15, 1.25, 28), FVector(9.8, 0.3, 9.6), KX::FBasis::Axis(UP, 0.35));
    UMaterialInterface* Ham = Lit(B.Host, 0.85, 0.45, 0.45, 0.5f, 0.0f, 0.5f);
    B.Q(Ham, FVector(-15, 1.6, 28), FVector(9.2, 0.4, 9.3), KX::FBasis::Axis(UP, 0.25));
    B.Box(FVector(9, 1.1, 9), FVector(-15, 2.35, 28), M.CrustLight, FVector(0, 0.33, 0));

    // Centre and radius must match the mesh two lines on. The apple is sunk 0.2 into the ground
    // and its top is at 9, so the stalk, about 1.6 long round 9.4, starts inside it.
    B.BodySphere(4.6, FVector(17, 4.4, 30));
    UMaterialInterface* AppleRed = Lit(B.Host, 0.7, 0.08, 0.06, 0.25f, 0.0f, 0.6f);
    AddMesh(B, KX::SphereMesh(4.6, 36, 18), AppleRed, FVector(17, 4.4, 30));
    UMaterialInterface* Stalk = Lit(B.Host, 0.25, 0.16, 0.08, 0.8f, 0.0f, 0.5f);
    AddMesh(B, KX::CylMesh(0.12, 0.16, 1.6, 8), Stalk, FVector(17, 9.4, 30),
            Turned(Z_AXIS, 0.1, X_AXIS, 0.25));
    B.Q(M.LeafGreen, FVector(18, 9.9, 30.2), FVector(1.9, 0.08, 0.9),
        KX::FBasis::Euler(FVector(0.2, 0.5, 0.3)));

    // One sphere stands in for the whole bunch; the single grapes get no body.
    B.BodySphere(2.3, FVector(-37, 1.5, 7.5));
    UMaterialInterface* Grape = Lit(B.Host, 0.26, 0.06, 0.3, 0.22f, 0.0f, 0.8f);
    for (int32 I = 0; I < 19; ++I)
    {
        // A step of 2.4 rad is close to the golden angle, so the grapes spread round without
        // lining up, and the count runs on from tier to tier. The tiers hold 9, 7 and 3: grape 10
        // is in the second, at radius 0.9 and height 1.9.
        const double A = 2.4 * I;
        const double Rho = I < 9 ? 1.5 : I < 16 ? 0.9 : 0.25;
        const double Y = I < 9 ? 0.75 : I < 16 ? 1.9 : 2.9;
        AddMesh(B, M.Sphere, Grape, FVector(-37 + Rho * std::cos(A), Y, 7.5 + Rho * std::sin(A)), I3,
                FVector(0.8));
    }
    UMaterialInterface* Stem = Lit(B.Host, 0.3, 0.22, 0.1, 0.8f, 0.0f, 0.5f);
    AddMesh(B, KX::CylMesh(0.1, 0.12, 2.2, 6), Stem, FVector(-36.7, 4.2, 7.5),
            Turned(Z_AXIS, 0.3, X_AXIS, 0.5));

    Cupcake(B, M, 38.5, 11, FLinearColor(0.95f, 0.6f, 0.7f, 1.0f));
    Strawberry(B, M, -36, 24, 1);
    Strawberry(B, M, -38.2, 26.2, 0.85);

    // Shared by the napkin, its stripe, the cutlery and the fork's tines, so they all lie
    // parallel. The handle's Lying call repeats the 0.25 as a number and has to follow any change.
    const KX::FBasis Napkin = KX::FBasis::Axis(UP, 0.25);
    B.Q(M.Paper, FVector(-7.5, 0.07, 12.6), FVector(8.5, 0.06, 8.5), Napkin);
    // Offset along the napkin's own z, so the stripe stays near its edge at any turn. It reaches
    // 0.025 above the paper.
    B.Q(M.BerryRed, FVector(-7.5, 0.11, 12.6) + Napkin.Z * 3.2, FVector(8.5, 0.03, 0.7), Napkin);
    B.Q(M.Metal, FVector(-6.4, 0.2, 14.6), FVector(13, 0.16, 0.9), Napkin);

    PaperCup(B, M, -31, 17);
    Can(B, 27, 13, 0.5);
    Cookie(B, M, 4, 18, 3.4);
    Cookie(B, M, -27, 34, 3);

    B.Lying(-6, 11, 0.45, 12, 0.25, M.Metal, 0.45);
    // The handle is 12 long and ends 6 from its middle. Tines 4.6 long centred at 8.2 start at
    // 5.9, so they overlap it by 0.1; K spaces the three across the fork.
    for (const double K : {-0.7, 0.0, 0.7})
        B.Q(M.Metal, FVector(-6, 0.45, 11) + Napkin.X * 8.2 + Napkin.Z * K, FVector(4.6, 0.3, 0.32), Napkin);

    B.Heap(34, 26, FVector(3.4, 1.2, 3), 801);
    B.Heap(-4, 26, FVector(2.8, 1, 2.6), 802);
    BrownCube(B, M, FVector(20, 0.65, 20));
    BrownCube(B, M, FVector(21.5, 0.65, 20.4));
    BrownCube(B, M, FVector(-21, 0.65, 15));

    AddMesh(B, KX::CylMesh(9, 8, 0.22, 40), M.Paper, FVector(36, 0.14, 44));
    UMaterialInterface* Cracker = Lit(B.Host, 0.95, 0.78, 0.3, 0.6f, 0.0f, 0.5f);
    for (int32 I = 0; I < 9; ++I)
    {
        // Cycles through radii 1.2, 2.5, 3.8 and 5.1 while the angle steps by 2.1 rad and the
        // height repeats every three. Cracker 7 gets radius 5.1 and height 0.56. With its own 1.4
        // the outermost still ends inside the plate's 8.
        const double Rho = 1.2 + 1.3 * (I % 4);
        const double A = 2.1 * I;
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        // NOTE: drawn u1 then u2, but turned by u2's angle first.
        AddMesh(B, KX::CylMesh(1.4, 1.4, 0.07, 14), Cracker,
                FVector(36 + Rho * std::cos(A), 0.4 + 0.16 * (I % 3), 44 + Rho * std::sin(A)),
                Turned(Z_AXIS, 0.3 - 0.6 * U2, X_AXIS, 0.3 - 0.6 * U1));
    }
}

// The baguette, the sugar-cube lines and the German end of the blanket.
void GermanEnd(FKXLevelBuilder& B, const FPicnic& M)
{
    // The loaves use no random numbers, so one can be moved or added without disturbing the sugar
    // cubes' draws.
    for (const FRow& L : BAGUETTES)
        Baguette(B, M, L.X0, L.X1, L.Z);
    B.Heap(-25, 4.5, FVector(2, 0.7, 1.8), 803);
    B.Heap(20.5, 0.2, FVector(2.2, 0.8, 1.8), 804);
    for (const FRow& R : SUGAR_ROWS)
        SugarCubes(B, M, R.X0, R.X1, R.Z);
    // Closes the +x side of the third post: it runs from z -15.2 to -11.2 at the end of the row
    // that stops at x 4.9, which makes an L.
    B.Box(FVector(1.25, 1.25, 4), FVector(5.6, 0.625, -13.2), M.Sugar, NO_TURN);
    PaperCup(B, M, 36, -18);
    Cookie(B, M, 24, -23, 3.2);

    B.Box(FVector(7, 3.4, 5), FVector(-37, 1.7, -9), M.Cheese, FVector(0, 0.5, 0));
    UMaterialInterface* Hole = Lit(B.Host, 0.7, 0.48, 0.06, 0.6f, 0.0f, 0.5f);
    // Has to equal the cheese block's turn of 0.5, since the holes are placed along these axes.
    const KX::FBasis C = KX::FBasis::Axis(UP, 0.5);
    const double Holes[5][3] = {
        {-2, 1, 0.7}, {0.6, -0.9, 0.5}, {2.3, 0.8, 0.6}, {-0.4, 1.6, 0.35}, {1.4, -1.7, 0.3}};
    for (const auto& H : Holes)
        AddMesh(B, KX::CylMesh(H[2], H[2], 0.04, 14), Hole, FVector(-37, 3.42, -9) + C.X * H[0] + C.Z * H[1]);

    B.Box(FVector(6, 2.4, 6), FVector(-6, 1.2, -27), M.CrustDark, FVector(0, 0.2, 0));
    B.Q(M.CrustDark, FVector(-5.6, 2.55, -26.6), FVector(6, 0.3, 6), KX::FBasis::Axis(UP, 0.6));
    Cupcake(B, M, -38.5, -22, FLinearColor(0.95f, 0.93f, 0.85f, 1.0f));
    Strawberry(B, M, 38.5, -4, 1);

    UMaterialInterface* Glass = Lit(B.Host, 0.1, 0.3, 0.12, 0.08f, 0.0f, 0.9f);
    // Only this lower part, up to 11, gets a body. The shoulder, neck and cap are stacked on it as
    // meshes, each centre worked out from the heights below.
    SolidCyl(B, 2.2, 2.2, 11, 24, Glass, FVector(39.5, 5.5, -27));
    AddMesh(B, KX::CylMesh(0.8, 2.2, 3, 24), Glass, FVector(39.5, 12.5, -27));
    AddMesh(B, KX::CylMesh(0.8, 0.8, 3.2, 16), Glass, FVector(39.5, 15.6, -27));
    AddMesh(B, KX::CylMesh(0.95, 0.95, 0.6, 16), M.Metal, FVector(39.5, 17.4, -27));
    UMaterialInterface* Label = Lit(B.Host, 0.95, 0.85, 0.2, 0.5f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    // A radius 0.04 larger than the glass keeps the label in front of it.
    AddMesh(B, KX::CylMesh(2.24, 2.24, 4.6, 24), Label, FVector(39.5, 6, -27));

    Can(B, -31, -29, 1.9);
    UMaterialInterface* CanGreen = Lit(B.Host, 0.1, 0.32, 0.22, 0.3f, 0.6f, 0.5f);
    B.Lying(28, -34, 3.3, 15, 0.3, CanGreen, -1.0);
    // The band is centred 8 along the can's axis, at about (35.6, -36.4), and so caps the end,
    // which is 7.5 out. A positive turn about up swings +x towards -z, hence the minus sign on the
    // sine.
    AddMesh(B, KX::CylMesh(3.5, 3.5, 2.4, 28), M.Metal,
            FVector(28.0 + 8.0 * std::cos(0.3), 3.3, -34.0 - 8.0 * std::sin(0.3)),
            Turned(Z_AXIS, PI / 2.0, UP, 0.3));

    // The basket's front is at z -48, behind the end body's inner face at -46.5, so it is a
    // backdrop that cannot be reached. The pink cloth hangs just in front of that face.
    B.Box(FVector(26, 13, 9), FVector(-12, 6.5, -52.5), M.Wicker, NO_TURN);
    B.Q(M.Wicker, FVector(-12, 13.4, -52.5), FVector(27, 0.8, 10), I3);
    B.Q(M.Wicker, FVector(-23.5, 19, -52.5), FVector(1.2, 11, 1.6), I3);
    B.Q(M.Wicker, FVector(-0.5, 19, -52.5), FVector(1.2, 11, 1.6), I3);
    B.Q(M.Wicker, FVector(-12, 24.5, -52.5), FVector(24.2, 1.2, 1.6), I3);
    B.Q(M.ClothPink, FVector(-12, 11.3, -47.9), FVector(15, 4.4, 0.16), I3);

    B.Barrel(-14.5, -13);
    B.Barrel(20.5, -15.5);
    BrownCube(B, M, FVector(-3.5, 0.65, -17.5));
    B.Heap(-19, -22, FVector(3.4, 1.2, 3), 805);
    B.Heap(33, -8, FVector(3, 1.1, 2.8), 806);
}

// Crumbs over the blanket: all six draws of a crumb come before any is used.
void Crumbs(FKXLevelBuilder& B, const FPicnic& M, UStaticMesh* Grit)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(CRUMBS);
    Colors.Reserve(CRUMBS);
    for (int32 I = 0; I < CRUMBS; ++I)
    {
        const double U0 = B.Rng.Uniform();
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double U3 = B.Rng.Uniform();
        const double U4 = B.Rng.Uniform();
        const double U5 = B.Rng.Uniform();
        // The six draws fill size, two turns, x, z and shade in that order. With U0 at 0.5, K is
        // 0.065 and the crumb's centre is at 0.043, just over the cloth at 0.03.
        const double K = 0.03 + 0.07 * U0;
        KX::FBasis Frame = KX::FBasis::Euler(FVector(2.0 * PI * U1, 2.0 * PI * U2, 0.0));
        Frame.X = Frame.X * K;
        Frame.Y = Frame.Y * K;
        Frame.Z = Frame.Z * (0.7 * K);
        Xforms.Add(Frame.ToUE(FVector(89.0 * U3 - 44.5, 0.2 * K + 0.03, 105.5 * U4 - 47.5)));
        const double C = 0.8 + 0.35 * U5;
        Colors.Add(FLinearColor(float(C), float(0.95 * C), float(0.85 * C), 1.0f));
    }
    B.Multi(Grit, M.Cream, Xforms, Colors, false);
}

// A wavy trail of 22 three-segment ants in the north-west corner.
void Ants(FKXLevelBuilder& B, UStaticMesh* Grit)
{
    const double Segments[3][2] = {
        {-0.12, 0.07}, {0.0, 0.045}, {0.1, 0.06}}; // offset along the heading, size
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    for (int32 I = 0; I < ANTS; ++I)
    {
        const double U = B.Rng.Uniform();
        const double V = B.Rng.Uniform();
        // The jitter is a quarter of a step either way, so neighbours stay at least half a step
        // apart and cannot change places. T runs from about -0.01 to 1.01.
        const double T = (I + 0.5 * U - 0.25) / 21.0;
        const FVector P(-43.5 + 24.5 * T, 0.0, 46.0 - 15.0 * T + 1.2 * std::sin(9.0 * T));
        // The trail drops 15 in z over 24.5 in x, a heading of about 0.55 rad, and each ant strays
        // up to 0.3 from it. The heading follows the straight line, not the sine wave.
        const KX::FBasis H = KX::FBasis::Axis(UP, std::atan2(15.0, 24.5) + 0.6 * V - 0.3);
        for (const auto& S : Segments)
        {
            KX::FBasis Frame = H;
            Frame.X = Frame.X * (1.3 * S[1]);
            Frame.Y = Frame.Y * S[1];
            Frame.Z = Frame.Z * S[1];
            // The offset goes along the ant's own heading, so its three segments stay in line; the
            // height grows with the segment's size, so they all clear the cloth.
            Xforms.Add(Frame.ToUE(P + H.X * S[0] + FVector(0.0, S[1] + 0.05, 0.0)));
            Colors.Add(FLinearColor(1.0f, 1.0f, 1.0f, 1.0f));
        }
    }
    UMaterialInterface* Black = Lit(B.Host, 0.015, 0.012, 0.01, 0.35f, 0.0f, 0.5f);
    B.Multi(Grit, Black, Xforms, Colors, false);
}

// Long grass round the blanket, a shadowed near band and a broad outer one.
void Grass(FKXLevelBuilder& B)
{
    TArray<FKXBlade> Blades;
    // Points over the blanket are thrown away after two draws, before the third is made. Roughly
    // four in five go that way, so the loop makes about 300000 tries.
    while (Blades.Num() < NEAR_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double X = 103.0 * U1 - 51.5;
        const double Z = 119.5 * U2 - 54.5;
        if (std::abs(X) < 45.5 && -48.5 < Z && Z < 59.0)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 5.0 + 9.0 * U3);
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
    // Must hand Blades back empty: the loop below measures its progress by the same array, and
    // with 60000 still in it no outer blade would be made.
    B.FlushBlades(Blades, true);
    while (Blades.Num() < OUTER_BLADES)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double X = 153.0 * U1 - 76.5;
        const double Z = 169.5 * U2 - 79.5;
        // Leaves out the rectangle the near band was drawn from, so the two bands share an edge
        // and no ground.
        if (std::abs(X) < 51.5 && -54.5 < Z && Z < 65.0)
            continue;
        const double U3 = B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, 8.0 + 9.0 * U3);
        Made.Width = Made.Width * 2.0;
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
    B.FlushBlades(Blades, false);
}
} // namespace

void FKXLevelBuilder::BuildPicnic()
{
    // The generator is set before the first draw, and MakeMaterials runs before any piece because
    // Cookie reads B.FillMat and the helpers take their materials from M.
    Rng.State = PICNIC_STATE;
    Rng.Inc = PICNIC_INC;
    Define(Def);
    FPicnic M;
    MakeMaterials(*this, M);

    GroundAndBlanket(*this, M);
    AmericanEnd(*this, M);
    GermanEnd(*this, M);
    Flush();

    // Made once and shared by the crumbs and the ants, whose transforms give it its different
    // sizes.
    UStaticMesh* Grit = GritMesh(7);
    Crumbs(*this, M, Grit);
    Ants(*this, Grit);
    Grass(*this);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

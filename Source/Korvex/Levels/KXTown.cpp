// Level 1, the town: a toy town of log cabins on a playroom rug, with a
// square, a fountain and a church tower at the -z end, sandbagged German
// posts across the square's mouth and a second line before the church. The
// room, its furniture, the lawn beyond the open back door and the garden
// panorama are scenery outside the battlefield's walls.

#include "Levels/KXLevelBuilder.h"

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Assets/KXTextures.h"
#include "Core/MathUtility.h"
#include "Render/Material.h"
#include "Render/Texture2D.h"
#include "World/Actor.h"

#include <cmath>
#include <utility>

namespace
{
using KX::Srgb;

constexpr double PI = FMath::PI;
// Seeds the one random stream that the whole level shares. Grass, crayon places, roof picks, block
// and spool colours and beads are drawn from it in call order, so another value here re-deals them
// together.
constexpr uint64 TOWN_STATE = 0x3aba084de548174aull;
// Each blade takes at least three draws before the toys, roofs, cover and beads get theirs, so
// changing this count also changes those later picks.
constexpr int32 LAWN_BLADES = 16000;
constexpr int32 BEADS = 260;
constexpr int32 LARGE_BEAD_EVERY = 13; // beads 0, 13, 26 ... are 2.2 times as large

// These values go into the instance colours as they stand, without the Srgb conversion that the
// material colours pass through. The size must stay in step with the modulo 6 in Beads.
const FLinearColor BEAD_COLORS[6] = {
    FLinearColor(0.8f, 0.12f, 0.1f, 1.0f),   FLinearColor(0.1f, 0.3f, 0.7f, 1.0f),
    FLinearColor(0.9f, 0.7f, 0.1f, 1.0f),    FLinearColor(0.15f, 0.5f, 0.25f, 1.0f),
    FLinearColor(0.85f, 0.85f, 0.85f, 1.0f), FLinearColor(0.5f, 0.15f, 0.55f, 1.0f),
};

const KX::FBasis I3;
const FVector NoTurn = FVector::ZeroVector;

UMaterialInstanceDynamic* Planks(AActor* Host, float Scale, const FLinearColor& Tint, bool bAlbMix)
{
    return KX::MakePbr(Host, "brown_planks_05", Scale, Tint, bAlbMix);
}

// The town's materials.
struct FTown
{
    UMaterialInterface* Yellow = nullptr;
    UMaterialInterface* GreenPlanks = nullptr;
    UMaterialInterface* RedPlanks = nullptr;
    UMaterialInterface* Natural = nullptr;
    // The index is part of the layout: Spool picks from 0 to 3, ToyBlock from 0 to 5, and the
    // crayons and the block tower name their index directly. Reordering the entries recolours
    // them.
    UMaterialInterface* Toy[6] = {}; // red, blue, yellow, green, natural, orange
    UMaterialInterface* Porcelain = nullptr;
    // Stays null until Room fills it, which happens before the first RoomTable call; the other
    // materials are set in BuildTown.
    UMaterialInterface* LightWood = nullptr;
};

// Fills in the mission data only and builds nothing. Its coordinates repeat places that Square
// builds, so a sandbag line, the fountain or the church tower cannot be moved there without
// changing the matching entry here.
void SetDefinition(FKXLevelDef& Def)
{
    Def.Start = FVector(0, 0.1, 40);
    // The posts stand about 1.8 to 2.7 m on the -z side of a sandbag line, which puts the bags
    // between them and the start at z 40. For example, the post at z -21.6 is behind the line at z
    // -19.8.
    Def.Posts = {FVector(-5, 0.1, -21.6), FVector(-2, 0.1, -21.6), FVector(2.5, 0.1, -27.4),
                 FVector(10.5, 0.1, -24), FVector(-11, 0.1, -33),  FVector(-22, 0.1, -10),
                 FVector(22, 0.1, -8)};
    // Equals the number of entries in Posts.
    Def.DefenderCount = 7;
    Def.bDefended = true;
    // Each of these is 1.8 m behind one of the last four sandbag lines in Square, listed in the
    // same order as those lines.
    Def.FallBackPosts = {FVector(-7.6, 0.1, -42.4), FVector(7.6, 0.1, -42.4), FVector(15.7, 0.1, -42.8),
                         FVector(-22.2, 0.1, -42.8)};
    Def.FlankObjective = "Flank the Germans dug in at the square";
    Def.TakeObjective = "Take the church";
    Def.ParTime = 330.0;
    Def.bRoad = true;
    // Lies on the lawn, 26 m beyond the doorway at z 150 and well outside the invisible wall at z
    // 58.
    Def.RoadPoint = FVector(0, 0, 176);
    Def.TankSpots = {FKXTankSpot{0, FVector(2, 0.1, 49), 0.0}, FKXTankSpot{1, FVector(-15, 0.1, -39), PI}};
    // The first point is the centre of the fountain basin, the second the middle of the church
    // tower's front face.
    Def.Landmarks = {FKXLandmark{"lm_fountain", FVector(0, 0, -32), 8.0},
                     FKXLandmark{"lm_church", FVector(0, 0, -44), 15.0}};
    Def.Intro = "In through the back door and across the playroom floor.\n"
                "The Germans are dug in across the mouth of the church square: pin them from the street and "
                "find a way round.";
    Def.Victory = "The town is yours, Sarge.";
    Def.Sky = "sky_room.jpg";
}

// One flat quad of the garden panorama, its normal from its first corners.
void BackdropQuad(FKXMesh& Mesh, const FVector& A, const FVector& B, const FVector& C, const FVector& D)
{
    // The cross product of the two edges that meet at A. For the far quad these are (520, 0, 0)
    // and (0, 286, 0), giving the normal (0, 0, 1). A, B and D must not lie on one line, or there
    // is no direction to normalise.
    const FVector N = KX::SafeNormal((B - A) ^ (D - A));
    // Only the first index is kept; the next three corners are taken to follow it directly, so
    // nothing may be added to the mesh in between.
    const int32 First = Mesh.Add(A, N);
    Mesh.Add(B, N);
    Mesh.Add(C, N);
    Mesh.Add(D, N);
    Mesh.Quad(First, First + 1, First + 2, First + 3);
}

// A room table of light wood: top, apron and four legs, visual only.
void RoomTable(FKXLevelBuilder& B, const FTown& T, const FVector& C, const FVector& S, double W)
{
    // C is the centre of the table top, not of the whole table, and S is the size of the top
    // alone; W is the leg width.
    B.Q(T.LightWood, C, S, I3);
    // Half the top plus half the apron below C, so the two touch. With C.Y 26.5 and S.Y 1.4 the
    // apron is 3.08 high and centred at 24.26, and its upper face at 25.8 meets the underside of
    // the top.
    B.Q(T.LightWood, FVector(C.X, C.Y - (S.Y + 2.2 * S.Y) / 2.0, C.Z),
        FVector(S.X - 2.4 * W, 2.2 * S.Y, S.Z - 2.4 * W), I3);
    // The underside of the top is also the leg length, because the legs start at y 0. The first
    // table gives 26.5 - 0.7 = 25.8.
    const double H = C.Y - S.Y / 2.0;
    // A leg reaches from 0.4 W to 1.4 W inside the edge of the top, while the apron ends 1.2 W
    // inside it, so the apron runs 0.2 W into the legs and leaves no gap at the corners.
    for (const double Sz : {-1.0, 1.0})
        for (const double Sx : {-1.0, 1.0})
            B.Q(T.LightWood,
                FVector(C.X + Sx * (S.X / 2.0 - 0.9 * W), H / 2.0, C.Z + Sz * (S.Z / 2.0 - 0.9 * W)),
                FVector(W, H, W), I3);
}

// A solid cotton spool in one of the first four toy colours.
void Spool(FKXLevelBuilder& B, const FTown& T, double X, double Z)
{
    // Takes exactly one draw here, against two for a toy block, so swapping one for the other
    // shifts the picks that follow.
    const uint32 R = B.Rng.Next();
    const FVector Centre(X, 0.625, Z);
    B.VisG(KX::CylMesh(0.42, 0.42, 1.25, 24), T.Toy[R % 4], Centre, NoTurn, true);
    // The hull follows the 0.42 m core; the square end plates reach 0.575 m from the axis.
    B.BodyCyl(0.42, 1.25, Centre, NoTurn);
    const KX::FBasis Turned = KX::FBasis::Axis(FVector(0, 1, 0), 0.4);
    // The plates are 0.1 thick and centred at 0.05 and 1.2, so they end flush with the core at 0
    // and 1.25. Sharing one turn keeps their corners in line.
    B.Q(T.Natural, FVector(X, 0.05, Z), FVector(1.15, 0.1, 1.15), Turned);
    B.Q(T.Natural, FVector(X, 1.2, Z), FVector(1.15, 0.1, 1.15), Turned);
}

// A solid fence of stacked logs along the longer of its sides.
void LogFence(FKXLevelBuilder& B, const FVector& S, const FVector& C)
{
    // One box is the hull for the whole fence. The logs are built from y 0 up to S.Y, so C.Y has
    // to be half of S.Y for hull and logs to agree.
    B.BodyBox(S, C, NoTurn);
    // The logs run along one face, 0.5 m in from each end. A 7.5 m fence centred at x -39.75
    // starts at -43 and runs 6.5 m to -36.5. The 0.35 is half the 0.7 m thickness that the calls
    // pass, so another thickness would take the logs off the face. Equal sides count as running
    // along z.
    if (S.X > S.Z)
        B.LogWall(FVector(C.X - S.X / 2.0 + 0.5, 0, C.Z - 0.35), FVector(1, 0, 0), FVector(0, 0, -1),
                  S.X - 1.0, 0.0, S.Y, false, {});
    else
        B.LogWall(FVector(C.X - 0.35, 0, C.Z - S.Z / 2.0 + 0.5), FVector(0, 0, 1), FVector(-1, 0, 0),
                  S.Z - 1.0, 0.0, S.Y, false, {});
}

// A solid toy block in a toy colour, turned up to 0.6 rad.
void ToyBlock(FKXLevelBuilder& B, const FTown& T, double Edge, const FVector& C)
{
    // Colour and turn are drawn in separate statements because C++ leaves the evaluation order of
    // function arguments open; drawn inside the Box call, they could swap between compilers.
    const uint32 R = B.Rng.Next();
    const double U = B.Rng.Uniform();
    B.Box(FVector(Edge, Edge, Edge), C, T.Toy[R % 6], FVector(0, 0.6 * U, 0));
}

// Builds the room at full size around the toy town, in the same metres, which is why walls are 300
// high. The pieces are scenery, though the lamp parts also get hulls. It draws nothing from Rng
// directly, so fixed pieces can be added without disturbing the random picks made later.
void Room(FKXLevelBuilder& B, FTown& T)
{
    AActor* Host = B.Host;
    UMaterialInterface* Wall = KX::MakeLit(Host, Srgb(0.78, 0.8, 0.74), 0.85f, 0.0f, 0.5f);
    UMaterialInterface* Skirting = KX::MakeLit(Host, Srgb(0.9, 0.9, 0.87), 0.35f, 0.0f, 0.5f);
    // One repeat covers about 33 m here, against 1.1 m on the toys, so that the grain suits
    // furniture of this size.
    T.LightWood = KX::MakePbr(Host, "brown_planks_05", 0.03f, Srgb(0.75, 0.55, 0.4), true);
    UMaterialInterface* Blanket =
        KX::MakeLit(Host, Srgb(0.3, 0.42, 0.62), 0.95f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    UMaterialInterface* DarkMetal = KX::MakeLit(Host, Srgb(0.08, 0.08, 0.08), 0.5f, 0.6f, 0.5f);
    UMaterialInterface* BallRed = KX::MakeLit(Host, Srgb(0.85, 0.16, 0.12), 0.25f, 0.0f, 0.5f);
    UMaterialInterface* Shade =
        KX::MakeLit(Host, Srgb(0.93, 0.86, 0.66), 0.8f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    UMaterialInterface* Brass = KX::MakeLit(Host, Srgb(0.75, 0.62, 0.3), 0.3f, 0.9f, 0.5f);
    UMaterialInterface* Step = KX::MakeLit(Host, Srgb(0.55, 0.54, 0.5), 0.9f, 0.0f, 0.5f);
    UMaterialInterface* Lawn = KX::MakePbr(Host, "leafy_grass", 0.05f, Srgb(1, 1, 1), true);

    struct FPiece
    {
        UMaterialInterface* Mat;
        FVector Centre, Size;
    };
    // FPiece is an aggregate, so each entry below must keep the field order of material, centre,
    // size. The boxes stay square to the axes.
    const auto Place = [&](std::initializer_list<FPiece> Pieces)
    {
        for (const FPiece& P : Pieces)
            B.Q(P.Mat, P.Centre, P.Size, I3);
    };
    // Each skirting touches its wall: the wall at z -150 is 2 thick, so its inner face is at -149,
    // and the skirting spans -149 to -148.2. A centre at half the height stands a piece on the
    // floor.
    Place({
        {Wall, {0, 150, -150}, {700, 300, 2}},
        {Skirting, {0, 2.6, -148.6}, {700, 5.2, 0.8}},
        {Wall, {190, 150, 0}, {2, 300, 700}},
        {Skirting, {188.6, 2.6, 0}, {0.8, 5.2, 700}},
        {T.LightWood, {96, 11, -40}, {44, 22, 62}},
        {DarkMetal, {73.8, 15, -40}, {0.5, 1.2, 6}},
        {T.LightWood, {-112, 7, 20}, {5, 14, 5}},
        {T.LightWood, {-112, 7, -70}, {5, 14, 5}},
        {T.LightWood, {-150, 15, -25}, {84, 5, 104}},
        {Blanket, {-150, 22, -25}, {86, 10, 106}},
        {Blanket, {-107.4, 12, -25}, {0.8, 14, 104}},
    });
    B.VisG(KX::SphereMesh(5, 32, 16), BallRed, FVector(56, 5, 34), NoTurn, true);
    Place({
        {Wall, {-196, 150, 0}, {2, 300, 700}},
        {Skirting, {-194.6, 2.6, 0}, {0.8, 5.2, 700}},
    });
    RoomTable(B, T, FVector(135, 26.5, 62), FVector(44, 1.4, 70), 2.6);
    RoomTable(B, T, FVector(96, 16, 78), FVector(15, 1.2, 15), 1.5);
    // The chair back, flush with the seat's edge at x 88.5. It starts at y 16.5, just under the
    // seat's upper face at 16.6, so no gap shows.
    B.Q(T.LightWood, FVector(89.2, 25, 78), FVector(1.4, 17, 15), I3);
    RoomTable(B, T, FVector(-150, 21, 52), FVector(20, 1.2, 18), 1.6);

    // The pieces share the centre of the bedside table above, so the lamp has to be moved together
    // with it. The hull is a straight cylinder with one radius, so a tapered piece passes its
    // wider one, 7.5 for the shade.
    const auto LampPiece =
        [&](double Top, double Bottom, double Height, UMaterialInterface* Mat, double Y, double BodyRadius)
    {
        const FVector Centre(-150, Y, 52);
        B.VisG(KX::CylMesh(Top, Bottom, Height, 24), Mat, Centre, NoTurn, true);
        B.BodyCyl(BodyRadius, Height, Centre, NoTurn);
    };
    // Stacked upwards from the table top at 21.6: the base reaches 24.6, the stem runs from 24.5
    // to 33.5 and the shade from 32.5 to 41.5, each sunk a little into the one before.
    LampPiece(4.2, 4.2, 3, Skirting, 23.1, 4.2);
    LampPiece(0.7, 0.7, 9, Skirting, 29, 0.7);
    LampPiece(4.5, 7.5, 9, Shade, 37, 7.5);

    // The two wall halves end at x -15 and 15 and the piece above starts at y 75, which leaves a
    // doorway 30 wide and 75 high. The door leaf stands open into the room along its +x side.
    Place({
        {Wall, {-185, 150, 150}, {340, 300, 2}},
        {Skirting, {-185, 2.6, 148.6}, {340, 5.2, 0.8}},
        {Skirting, {-15.9, 37.5, 150}, {1.8, 75, 3.4}},
        {Wall, {185, 150, 150}, {340, 300, 2}},
        {Skirting, {185, 2.6, 148.6}, {340, 5.2, 0.8}},
        {Skirting, {15.9, 37.5, 150}, {1.8, 75, 3.4}},
        {Wall, {0, 187.5, 150}, {30, 225, 2}},
        {Skirting, {0, 75.9, 150}, {33.6, 1.8, 3.4}},
        {T.LightWood, {16, 37.5, 133.5}, {1.6, 74.4, 30}},
        {Brass, {14.8, 36, 122}, {1.2, 2.4, 2.4}},
        {Step, {0, -0.03, 154.5}, {46, 0.14, 7}},
        {Lawn, {0, -0.06, 218}, {520, 0.12, 134}},
    });
}

// The lawn beyond the back door, its grass, and the garden panorama round it.
void LawnAndGarden(FKXLevelBuilder& B)
{
    TArray<FKXBlade> Blades;
    Blades.Reserve(LAWN_BLADES);
    for (int32 I = 0; I < LAWN_BLADES; ++I)
    {
        // The draws go in the order x, z, height, and named locals keep it so. Blades cover x -75
        // to 75 and z 156 to 220, only part of the lawn, and are 5 to 15 m tall to match the
        // room's scale.
        const double X = 150.0 * B.Rng.Uniform() - 75.0;
        const double Z = 64.0 * B.Rng.Uniform() + 156.0;
        const double H = 10.0 * B.Rng.Uniform() + 5.0;
        FKXBlade Blade = B.Blade(X, Z, H);
        Blade.Color = B.GrassColor();
        Blades.Add(Blade);
    }
    B.FlushBlades(Blades, false);

    // A far side, two flanks and a top, open towards the house and without a floor. The corners
    // are local and shifted by (0, 3, 150) when placed, so the far side stands at z 286, 1 m
    // behind the end of the lawn, and the flanks begin at z 151.2, just outside the house wall.
    FKXMesh Panorama;
    BackdropQuad(Panorama, {-260, -6, 136}, {260, -6, 136}, {260, 280, 136}, {-260, 280, 136});
    BackdropQuad(Panorama, {-260, -6, 1.2}, {-260, -6, 136}, {-260, 280, 136}, {-260, 280, 1.2});
    BackdropQuad(Panorama, {260, -6, 136}, {260, -6, 1.2}, {260, 280, 1.2}, {260, 280, 136});
    BackdropQuad(Panorama, {-260, 280, 1.2}, {-260, 280, 136}, {260, 280, 136}, {260, 280, 1.2});
    UMaterialInstanceDynamic* Backdrop =
        UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Backdrop), B.Host);
    Backdrop->SetTextureParameterValue("Pano", KX::Texture("sky_park.jpg", true));
    KX::AddMesh(B.Host, nullptr, KX::BuildStaticMesh(B.Host, Panorama), Backdrop,
                KX::FBasis().ToUE({0, 3, 150}), false);
}

void Toys(FKXLevelBuilder& B, const FTown& T)
{
    B.Book(FVector(-55, 1.3, 30), FVector(13, 2.6, 9), T.GreenPlanks, 0.3, 2);
    // Rests on the book below: that one ends at y 2.6, and 3.5 less half of 1.8 is 2.6.
    B.Book(FVector(-55.5, 3.5, 30.5), FVector(11, 1.8, 8), T.RedPlanks, -0.2, 2);
    // The centres rise by 3.2, one block edge, so the blocks touch; the 0.4 shifts in x and the
    // growing turns make the stack look hand built.
    const FVector Tower[5] = {{54, 1.6, -8}, {54.4, 4.8, -8}, {54, 8, -8}, {54.4, 11.2, -8}, {54, 14.4, -8}};
    const double Turns[5] = {0, 0.5, 1, 1.5, 2};
    for (int32 I = 0; I < 5; ++I)
        B.Box(FVector(3.2, 3.2, 3.2), Tower[I], T.Toy[I], FVector(0, Turns[I], 0));
    for (int32 I = 0; I < 6; ++I)
    {
        // Each crayon takes two draws, first its x between 48 and 52, then a full-circle yaw. The
        // z spacing of 1.6 is fixed.
        const double X = 50.0 + (4.0 * B.Rng.Uniform() - 2.0);
        const double Yaw = 2.0 * PI * B.Rng.Uniform();
        B.Crayon(X, 48.0 + 1.6 * I, 3.2, Yaw, T.Toy[I], -1.0);
    }
}

void Streets(FKXLevelBuilder& B, const FTown& T)
{
    struct FRow
    {
        // For a ruin only the four bounds and Sides are read, which is why those rows carry zeros
        // and null materials.
        bool bRuin;
        double X0, X1, Z0, Z1, Height;
        UMaterialInterface* Wall;
        UMaterialInterface* Roof;
        // The letters name sides that face open ground: W is -x, E is +x, N is -z and S is +z. The
        // house at z -3 to 10 has S because the cross street runs from z 10 to 20.
        const char* Sides;
        bool bAlongZ;
        double RoofHeight;
    };
    UMaterialInterface* const Y = T.Yellow;
    UMaterialInterface* const G = T.GreenPlanks;
    UMaterialInterface* const R = T.RedPlanks;
    const FRow Rows[] = {
        {false, -18, -7, 42, 57, 10.5, Y, R, "EW", true, 3.2},
        {false, -18, -7, 31, 42, 7.2, G, G, "EW", true, 3.2},
        {true, -18, -7, 20, 31, 0, nullptr, nullptr, "NEW", false, 0},
        {false, -18, -7, -3, 10, 10.5, G, G, "EWS", true, 3.2},
        {false, -18, -7, -16, -3, 7.2, G, R, "EWN", true, 3.2},
        {false, 7, 18, 44, 57, 7.2, G, G, "EW", true, 3.2},
        {false, 7, 18, 32, 44, 10.5, G, G, "EW", true, 3.2},
        {false, 7, 18, 20, 32, 7.2, G, R, "EWN", true, 3.2},
        {true, 7, 18, -3, 10, 0, nullptr, nullptr, "SEW", false, 0},
        {false, 7, 18, -16, -3, 10.5, G, G, "EWN", true, 3.2},
        {false, 26, 46, 36, 60, 10.5, G, R, "W", true, 3.2},
        {false, 26, 46, 20, 36, 8, G, G, "WN", false, 4},
        {false, 26, 46, -3, 10, 7.2, Y, G, "WS", true, 3.2},
        {false, 26, 46, -16, -3, 10.5, G, G, "W", true, 3.2},
        {false, -46, -26, 38, 60, 7.2, G, G, "E", true, 3.2},
        {false, -46, -26, 20, 38, 10.5, G, R, "EN", true, 3.2},
    };
    for (const FRow& Row : Rows)
    {
        if (Row.bRuin)
            B.Ruin(Row.X0, Row.X1, Row.Z0, Row.Z1, Row.Sides);
        else
            B.House(Row.X0, Row.X1, Row.Z0, Row.Z1, Row.Height, Row.Wall, Row.Roof, Row.Sides, Row.bAlongZ,
                    Row.RoofHeight, true);
    }

    // The fences close off the western yard except for two openings of 3.5 m: z -7 to -3.5 in the
    // line at x -26, and x -36 to -32.5 in the line at z 10. The latter line starts at x -43.5,
    // right at the invisible wall. Lengthening a piece narrows a way round the square.
    LogFence(B, FVector(0.7, 1.4, 9), FVector(-26, 0.7, -11.5));
    LogFence(B, FVector(0.7, 1.4, 13.5), FVector(-26, 0.7, 3.25));
    LogFence(B, FVector(7.5, 2.8, 0.7), FVector(-39.75, 1.4, 10));
    LogFence(B, FVector(6.5, 2.8, 0.7), FVector(-29.25, 1.4, 10));
    B.House(-43, -37, -14, -8, 3, G, G, "", true, 1.5, true);
    B.Crayon(-31.5, -12.6, 4.6, PI / 2.0, T.Toy[1], -1);
    B.Crayon(-31.4, -11.85, 4.6, PI / 2.0, T.Toy[2], -1);
    B.Crayon(-31.3, -11.1, 4.6, PI / 2.0, T.Toy[3], -1);
    B.Crayon(-31.4, -12.2, 4.4, 1.6108, T.Toy[5], 0.9);
    // These books hide the edges of the field. Their near faces at x 44 and -44, and at z 57.3 for
    // the last ones, lie just behind the invisible walls, which end at 43.5 and 57.
    B.Book(FVector(-50.5, 6, -4), FVector(13, 12, 27), G, 0, 0);
    B.Book(FVector(-50.5, 5.2, 15), FVector(13, 10.4, 9.6), R, 0, 0);
    B.Book(FVector(50.5, 5.2, 15), FVector(13, 10.4, 9.6), G, 0, 0);
    // Lies on the book at x 19.5 below, whose top is at 10.4: 16.4 less half of 12 is 10.4.
    B.Book(FVector(20.5, 16.4, 63.5), FVector(18, 12, 12.4), R, 0.12, 2);
    B.Book(FVector(-19.5, 4.6, 63.5), FVector(20.4, 9.2, 12.4), G, 0, 2);
    B.Book(FVector(19.5, 5.2, 63.5), FVector(20.4, 10.4, 12.4), Y, 0, 2);
}

void Square(FKXLevelBuilder& B, const FTown& T)
{
    UMaterialInterface* const G = T.GreenPlanks;
    UMaterialInterface* const Roofs[3] = {G, G, T.RedPlanks};
    // Builds both sides of the square from one table by mirroring x.
    for (const double S : {-1.0, 1.0})
    {
        // Mirroring reverses a pair, and House is given its lower bound first, so the bounds are
        // sorted again. The pair 27, 9 becomes 9 to 27 on the +x side and -27 to -9 on the other.
        const auto Lo = [S](double A, double Bv) { return std::min(A * S, Bv * S); };
        const auto Hi = [S](double A, double Bv) { return std::max(A * S, Bv * S); };
        const FString Facing = S == 1.0 ? "W" : "E";
        struct FSquareHouse
        {
            double A, Bx, Z0, Z1, Height;
            FString Sides;
            bool bAlongZ;
        };
        const FSquareHouse Houses[] = {
            {26, 46, -26, -16, 10.5, Facing + (S < 0.0 ? "S" : ""), true},
            {26, 46, -36, -26, 7.2, Facing, true},
            {26, 46, -48, -36, 10.5, Facing, true},
            {27, 9, -60, -46, 7.2, "S", false},
            {46, 27, -60, -46.3, 10.5, "S", false},
        };
        for (const FSquareHouse& H : Houses)
        {
            // Drawn before House is called, one per house. Two of the three entries are green, so
            // red comes up about one time in three.
            UMaterialInterface* Roof = Roofs[B.Rng.Next() % 3];
            B.House(Lo(H.A, H.Bx), Hi(H.A, H.Bx), H.Z0, H.Z1, H.Height, G, Roof, H.Sides, H.bAlongZ, 3.2,
                    true);
        }
    }

    B.House(-9, 9, -78, -52, 13, G, G, "", true, 6, true);
    B.House(-4, 4, -52, -44, 23, G, G, "S", true, 7, true);
    // The cross stands on the tower: walls of 23 plus a roof of 7 reach y 30, and the post starts
    // at 30.2. RidgeMat must already be set by BuildTown.
    B.Log(B.RidgeMat, FVector(0, 30.2, -48), FVector(0, 34.5, -48), 0.2);
    B.Log(B.RidgeMat, FVector(-1.3, 33, -48), FVector(1.3, 33, -48), 0.2);

    B.VisG(KX::CylMesh(3.5, 4, 0.9, 24), T.Porcelain, FVector(0, 0.45, -32), NoTurn, true);
    // The basin narrows from 4 to 3.5 towards its rim, and the straight hull takes the wider
    // radius.
    B.BodyCyl(4, 0.9, FVector(0, 0.45, -32), NoTurn);
    UMaterialInterface* Water = KX::MakeLit(B.Host, Srgb(0.1, 0.16, 0.18), 0.04f, 0.3f, 0.5f);
    // The disc spans y 0.88 to 0.92, so the water shows just above the basin's top at 0.9 and
    // leaves a 0.3 m rim visible.
    B.VisG(KX::CylMesh(3.2, 3.2, 0.04, 32), Water, FVector(0, 0.9, -32), NoTurn, true);

    struct FBags
    {
        double Ax, Az, Bx, Bz;
        int32 Rows;
    };
    // The first six lines shield the seven Posts, the first line covering two of them, and the
    // last four shield the FallBackPosts. The two outlying lines near z -7 and -5 are one row
    // lower.
    const FBags Lines[] = {
        {-6.6, -19.8, -0.4, -19.8, 4}, {-0.5, -25.6, 5.5, -25.6, 4},  {8.2, -21.6, 12.6, -22.4, 4},
        {-13.5, -30.6, -9, -30.2, 4},  {-24.6, -7.2, -20.6, -7.6, 3}, {20.2, -5.4, 24.4, -5.2, 3},
        {-10.4, -40.6, -5, -40.6, 4},  {5, -40.6, 10.4, -40.6, 4},    {13.4, -41, 18, -41, 4},
        {-24.6, -41, -20, -41, 4},
    };
    for (const FBags& L : Lines)
        B.Sandbags(FVector(L.Ax, 0, L.Az), FVector(L.Bx, 0, L.Bz), L.Rows);
}

void Cover(FKXLevelBuilder& B, const FTown& T)
{
    // Heights are centres, so a block on the ground has y at half its edge. Entries draw from Rng
    // in turn, so inserting a block or spool changes the look of those after it and the scatter of
    // the beads.
    ToyBlock(B, T, 1.2, {13.6, 0.6, -24.2});
    ToyBlock(B, T, 1.2, {14.9, 0.6, -24});
    // Bridges the two blocks before it: their tops are at 1.2, and half of its own 1.0 edge gives
    // 1.7.
    ToyBlock(B, T, 1, {14.2, 1.7, -24.1});
    Spool(B, T, -14.5, -32.5);
    Spool(B, T, -15.4, -31.4);
    Spool(B, T, 16.5, -40.5);
    ToyBlock(B, T, 1.4, {18, 0.7, -40.6});
    ToyBlock(B, T, 1.4, {-21.5, 0.7, -43.5});
    ToyBlock(B, T, 1.2, {-20, 0.6, -43.7});
    B.Heap(-5.6, 25.5, FVector(4.2, 1.5, 5.5), 31);
    B.Heap(5.4, 3.5, FVector(5, 1.7, 4.4), 32);
    B.Heap(3.4, 7, FVector(2.4, 0.9, 2.2), 33);
    B.Cart(3.6, 15.5, 0.5);
    B.Cart(-30, 14, 1.4);
    ToyBlock(B, T, 1.3, {-5.4, 0.65, -8.6});
    ToyBlock(B, T, 1.2, {-5.2, 0.6, -10.1});
    Spool(B, T, 5.8, -11.5);
    Spool(B, T, 5.9, -12.8);
    ToyBlock(B, T, 1.3, {14, 0.65, 12.2});
    ToyBlock(B, T, 1.2, {15.5, 0.6, 12});
    Spool(B, T, -19.4, 33);
    Spool(B, T, -19.3, 34.3);
    ToyBlock(B, T, 1.3, {24.6, 0.65, 28});
    ToyBlock(B, T, 1.2, {24.7, 0.6, 29.5});
    B.Heap(22.5, 4, FVector(3.6, 1.3, 3), 34);
    B.Heap(-21, 24.5, FVector(3.2, 1.2, 3.4), 35);
    ToyBlock(B, T, 1.3, {-34, 0.65, 0.5});
    Spool(B, T, -30.5, 4.5);
    B.Crayon(-4.6, 33.5, 3.4, 0.5, T.Toy[0], -1);
    B.Crayon(4.9, -1.8, 3.4, 2.2, T.Toy[3], -1);
    B.Crayon(21.5, 40, 3.4, 1.3, T.Toy[2], -1);
    B.Crayon(-22.5, 44, 3.4, 0.2, T.Toy[5], -1);
}

void Beads(FKXLevelBuilder& B)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    for (int32 I = 0; I < BEADS; ++I)
    {
        // The radius is 0.09 to 0.16 m. The enlargement multiplies the drawn value and takes no
        // extra draw, so a middle draw gives 0.125, or 0.275 for a large bead.
        double R = 0.07 * B.Rng.Uniform() + 0.09;
        if (I % LARGE_BEAD_EVERY == 0)
            R *= 2.2;
        const double X = 88.0 * B.Rng.Uniform() - 44.0;
        const double Z = 103.0 * B.Rng.Uniform() - 46.0;
        const uint32 Pick = B.Rng.Next();
        // The mesh has radius 1, so the scale is the radius itself, and using it as the height too
        // rests the bead on the ground.
        Xforms.Add(KX::FBasis().Scaled(R, R, R).ToUE(FVector(X, R, Z)));
        Colors.Add(BEAD_COLORS[Pick % 6]);
    }
    UMaterialInterface* Mat = KX::MakeLit(B.Host, Srgb(1, 1, 1), 0.2f, 0.0f, 0.5f);
    B.Multi(KX::SphereMesh(1, 12, 6), Mat, Xforms, Colors, false);
}
} // namespace

void FKXLevelBuilder::BuildTown()
{
    // State and increment are both set before the first draw, so the town comes out the same
    // whatever used Rng earlier.
    Rng.State = TOWN_STATE;
    Rng.Inc = KX::FRng::Increment;
    SetDefinition(Def);

    FTown T;
    T.Yellow = KX::MakeLit(Host, Srgb(0.85, 0.66, 0.12), 0.55f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    T.GreenPlanks = Planks(Host, 0.9f, Srgb(0.13, 0.4, 0.19), false);
    T.RedPlanks = Planks(Host, 0.9f, Srgb(0.62, 0.1, 0.08), false);
    T.Natural = Planks(Host, 0.5f, Srgb(1, 0.86, 0.66), true);
    T.Toy[0] = Planks(Host, 0.9f, Srgb(0.75, 0.12, 0.1), false);
    T.Toy[1] = Planks(Host, 0.9f, Srgb(0.1, 0.25, 0.62), false);
    T.Toy[2] = Planks(Host, 0.9f, Srgb(0.92, 0.72, 0.1), false);
    T.Toy[3] = Planks(Host, 0.9f, Srgb(0.12, 0.45, 0.2), false);
    T.Toy[4] = Planks(Host, 0.5f, Srgb(1, 0.86, 0.66), true);
    T.Toy[5] = Planks(Host, 0.9f, Srgb(0.9, 0.42, 0.1), false);
    T.Porcelain = KX::MakeLit(Host, Srgb(0.88, 0.9, 0.92), 0.12f, 0.0f, 0.8f);

    ClearKitSlots();
    LogWallMat = LogMat(Srgb(0.5, 0.25, 0.13));
    // Square also reads this one directly, for the church cross.
    RidgeMat = LogMat(Srgb(0.12, 0.36, 0.17));
    PlankMat = Planks(Host, 0.9f, Srgb(0.13, 0.4, 0.19), false);
    ChimneyMat = Planks(Host, 0.9f, Srgb(0.7, 0.1, 0.08), false);
    FillMat = KX::MakeLit(Host, Srgb(0.03, 0.025, 0.02), 1.0f, 0.0f, 0.5f);
    // Shares the material made above, so T.Natural has to be set first.
    CartMat = T.Natural;
    BarrelMat = Planks(Host, 0.9f, Srgb(0.6, 0.1, 0.3), false);
    LevelMat1 = KX::MakeLit(Host, Srgb(0.05, 0.065, 0.08), 0.08f, 0.4f, 0.5f); // dark glass, unused here
    BeamMat = LogMat(Srgb(0.5, 0.25, 0.13));
    PageMat = KX::MakeLit(Host, Srgb(0.9, 0.88, 0.8), 0.8f, 0.0f, 0.5f, KX::KX_LitTwoSided);
    BagMat = KX::MakeLit(Host, Srgb(0.5, 0.45, 0.33), 0.95f, 0.0f, 0.5f);

    // The hull's upper face is at y 0. The visible floor lies 0.07 lower, and the rug is exactly
    // that thick, so its surface meets the hull. The box reaches z 300, which also carries the
    // lawn.
    BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NoTurn);
    VisMesh(KX::MeshPlane(900, 900), FVector(0, -0.07, 0),
            KX::MakePbr(Host, "wood_floor", 0.022f, Srgb(1, 1, 1), true), false);
    UMaterialInstanceDynamic* Rug = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Rug), Host);
    Rug->SetTextureParameterValue("Nap", KX::Texture("dirty_carpet_rough.jpg", false));
    VisMesh(KX::MeshBox(FVector(98, 0.07, 126)), FVector(0, -0.035, 5), Rug, false);

    // Invisible walls, 30 high, that bound play to x -43.5 to 43.5 and z -46.5 to 57. They run
    // past one another at the corners, so no gap is left there.
    BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NoTurn);
    BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NoTurn);
    BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NoTurn);
    BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NoTurn);

    // The order of these calls is the order of the random draws. They also need the material slots
    // above to be filled.
    Room(*this, T);
    LawnAndGarden(*this);
    Toys(*this, T);
    Streets(*this, T);
    Square(*this, T);
    Cover(*this, T);
    // Comes after the houses, toys and cover have been placed, so new pieces of that kind belong
    // above it. The beads go out as one instanced set, and the figures are built straight on the
    // host.
    Flush();
    Beads(*this);

    // Fallen takes no random draws, so figures can be moved or added freely. Team 0 wears the
    // American body, and "ready" shows the aim figure with the pose mesh switched off.
    Fallen(0, 4.5, 30.5, 0.9, "ready");
    Fallen(1, -3, -13.5, 4.2, "aim");
    Fallen(1, 20.5, 12.5, 2, "kneel");
    Fallen(0, -22, 16.5, 5, "ready");
}

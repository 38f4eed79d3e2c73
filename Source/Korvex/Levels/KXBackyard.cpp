// The backyard, the campaign's first level: a lawn at toy scale, bare
// rolling dirt strewn with grit inside four invisible walls, garden stones,
// twigs and bark boards for cover, a bucket, a tin can, a bottle cap, a brick
// and a flag, grass around and inside the field and five fallen soldiers.
// The Americans start in the south (+z); the Germans hold a front line of
// twigs and boards before the brick and fall back to a log pile. No batched
// geometry: everything is a component, an instance list or a body. Only the
// grass and the grit draw from the generator, in that order.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint64 BACKYARD_STATE = 0x3aba084de548174aull;
constexpr uint64 BACKYARD_INC = 0x280af6fdeecf029full;

const FLinearColor WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const FLinearColor STONE(0.36f, 0.35f, 0.33f, 1.0f); // a rock's tint where none is given

constexpr int32 HEDGE_BLADES = 85000;
constexpr int32 TUFTS = 80;
constexpr int32 FAR_BLADES = 85000;
constexpr int32 STRAW_BLADES = 12500;
constexpr int32 GRIT_PEBBLES = 22000;

// The terrain's grid: rows along z, columns along x.
constexpr int32 TERRAIN_ROWS = 310;
constexpr int32 TERRAIN_COLS = 201;

// The two barks the cover shares; the other materials belong to one piece each. All owned by the host.
struct FBackyardMats
{
    UMaterialInterface* BarkA = nullptr;
    UMaterialInterface* BarkB = nullptr;
};

const FKXFallenRow FALLEN[] = {
    {0, 11.5, 5.5, 0.6, "ready"},  {0, -4.0, 9.0, 2.4, "kneel"},  {1, -9.0, -3.0, 4.0, "aim"},
    {0, 15.0, -5.0, 1.2, "ready"}, {1, 3.0, -22.0, 5.2, "kneel"},
};

void Define(FKXLevelDef& D)
{
    D.Start = FVector(0.0, 0.1, 44.0);
    D.Posts = {FVector(-8.5, 0.1, -31.8),  FVector(8.5, 0.1, -31.8),  FVector(0.0, 0.1, -35.0),
               FVector(-12.5, 0.1, -38.0), FVector(12.5, 0.1, -37.0), FVector(-17.0, 0.1, -21.5),
               FVector(18.0, 0.1, -23.5)};
    D.DefenderCount = 7;
    D.FallBackPosts = {FVector(-6.0, 0.1, -76.6), FVector(7.0, 0.1, -77.6), FVector(-18.0, 0.1, -80.0),
                       FVector(19.0, 0.1, -81.0)};
    D.bDefended = true;
    D.FlankObjective = "Flank the Germans dug in at the brick";
    D.TakeObjective = "Take the log pile they fell back to";
    D.ParTime = 300.0;
    // NOTE: the road point lies beyond the south wall and the truck's route
    // crosses both side walls: the truck's hull ignores level bodies.
    D.bRoad = true;
    D.RoadPoint = FVector(0.0, 0.0, 79.0);
    D.bTruckRoute = true;
    D.TruckFrom = FVector(-60.0, 0.0, -89.0);
    D.TruckStop = FVector(2.0, 0.0, -89.0);
    D.TruckTo = FVector(75.0, 0.0, -89.0);
    D.TankSpots = {FKXTankSpot{0, FVector(11.0, 0.1, 47.0), 0.0},
                   FKXTankSpot{1, FVector(31.0, 0.1, -43.0), FMath::PI}};
    D.Landmarks = {FKXLandmark{"lm_brick", FVector(0.0, 0.0, -44.0), 9.0},
                   FKXLandmark{"lm_logs", FVector(0.0, 0.0, -31.0), 11.0},
                   FKXLandmark{"lm_rock", FVector(-28.0, 0.0, -12.0), 10.0},
                   FKXLandmark{"lm_rock", FVector(-14.0, 0.0, -18.0), 7.0},
                   FKXLandmark{"lm_rock", FVector(18.0, 0.0, -20.0), 7.0},
                   FKXLandmark{"lm_can", FVector(-21.0, 0.0, 8.0), 9.0},
                   FKXLandmark{"lm_bucket", FVector(30.0, 0.0, 15.0), 8.0},
                   FKXLandmark{"lm_bark", FVector(24.5, 0.0, -2.0), 8.0},
                   FKXLandmark{"lm_logs", FVector(0.0, 0.0, -77.0), 14.0},
                   FKXLandmark{"lm_rock", FVector(-22.0, 0.0, -77.0), 7.0},
                   FKXLandmark{"lm_rock", FVector(23.0, 0.0, -78.0), 7.0}};
    D.Intro = "1944, the backyard. The Germans are dug in before the brick: your squad can pin them from the "
              "front, but it takes a flank to shift them.";
    D.Victory = "The backyard is yours, Sarge.";
    D.Sky = "sky_park.jpg";
}

// The flat slab everything stands on, and the dirt plane just below it.
void Ground(FKXLevelBuilder& B)
{
    B.BodyBox(FVector(600.0, 1.0, 600.0), FVector(0.0, -0.5, 0.0), FVector::ZeroVector);
    FKXMesh Plane = KX::MeshPlane(600.0, 600.0);
    for (FKXVec3f& P : Plane.Positions)
        P.Y = float(P.Y - 0.12);
    UStaticMesh* Built = KX::BuildStaticMesh(B.Host, Plane, 1.0f);
    UMaterialInterface* Dirt = KX::MakeDirt(B.Host);
    KX::AddMesh(B.Host, nullptr, Built, Dirt, FTransform::Identity, false);
}

// Rolling dirt over the battlefield, darker in the hollows; seen, never met.
void Terrain(FKXLevelBuilder& B)
{
    FKXMesh Mesh;
    Mesh.Positions.Reserve(TERRAIN_ROWS * TERRAIN_COLS);
    for (int32 I = 0; I < TERRAIN_ROWS; ++I)
        for (int32 J = 0; J < TERRAIN_COLS; ++J)
        {
            const double X = 110.0 * J / 200.0 - 55.0;
            const double Z = 170.0 * I / 310.0 - 105.0;
            const double N1 = KX::Noise3(FVector(X / 4.6, 0.37, Z / 4.6), 11);
            const double N2 = KX::Noise3(FVector(X / 1.3 + 1.5, 0.37, Z / 1.3 + 1.5), 12);
            const double H = 0.32 * (0.6 * (0.5 * N1 + 0.5) + 0.4 * (0.5 * N2 + 0.5) - 0.62);
            const double T = std::clamp((H + 0.2) / 0.24, 0.0, 1.0);
            const float C = float(std::min(1.0, 0.6 + 0.5 * (T * T * (3.0 - 2.0 * T))));
            Mesh.Add(FVector(X, H, Z), FVector(0.0, 1.0, 0.0), FVector2D(0.0, 0.0),
                     FLinearColor(C, C, C, 1.0f), FVector2D(0.0, 0.0));
        }
    Mesh.Indices.Reserve((TERRAIN_ROWS - 1) * (TERRAIN_COLS - 1) * 6);
    for (int32 I = 0; I + 1 < TERRAIN_ROWS; ++I)
        for (int32 J = 0; J + 1 < TERRAIN_COLS; ++J)
        {
            const int32 V = TERRAIN_COLS * I + J;
            for (const int32 Corner :
                 {V, V + 1, V + TERRAIN_COLS + 1, V, V + TERRAIN_COLS + 1, V + TERRAIN_COLS})
                Mesh.Indices.Add(Corner);
        }
    KX::SmoothNormals(Mesh, 2);
    Mesh.bColors = true;
    UStaticMesh* Built = KX::BuildStaticMesh(B.Host, Mesh, 1.0f);
    UMaterialInterface* Dirt = KX::MakeDirt(B.Host);
    KX::AddMesh(B.Host, nullptr, Built, Dirt, FTransform::Identity, false);
}

void Walls(FKXLevelBuilder& B)
{
    B.BodyBox(FVector(2.0, 30.0, 160.0), FVector(44.5, 15.0, -20.0), FVector::ZeroVector);
    B.BodyBox(FVector(2.0, 30.0, 160.0), FVector(-44.5, 15.0, -20.0), FVector::ZeroVector);
    B.BodyBox(FVector(100.0, 30.0, 2.0), FVector(0.0, 15.0, 54.5), FVector::ZeroVector);
    B.BodyBox(FVector(100.0, 30.0, 2.0), FVector(0.0, 15.0, -94.5), FVector::ZeroVector);
}

// The cover south of the front line: stones, the bucket, twigs, the can, a
// bark slab and the bottle cap.
void SouthCover(FKXLevelBuilder& B, const FBackyardMats& M)
{
    B.Rock(-11.0, 30.0, FVector(6.0, 4.2, 5.0), 1, 0.3, STONE);
    B.Rock(-7.0, 31.5, FVector(3.2, 2.6, 3.0), 2, 0.0, STONE);
    B.Rock(12.5, 28.0, FVector(6.5, 3.6, 4.5), 3, -0.4, STONE);
    B.Rock(-30.0, 18.0, FVector(4.5, 3.6, 4.0), 4, 0.8, FLinearColor(0.3f, 0.29f, 0.27f, 1.0f));

    B.BodyCyl(3.2, 5.3, FVector(30.0, 2.65, 15.0), FVector::ZeroVector);
    B.Prop("bucket", KX::MakeLit(B.Host, FLinearColor(0.93f, 0.74f, 0.05f, 1.0f), 0.38f, 0.0f, 0.6f),
           FVector(30.0, 0.0, 15.0), 0.9);
    B.Lying(22.0, 34.0, 0.45, 12.0, 1.1, M.BarkB, -1.0);
    // The can lies on its side.
    B.BodyCyl(3.0, 10.4, FVector(-21.0, 3.0, 8.0), FVector(0.0, 0.4, FMath::PI / 2.0));
    B.Prop("can", UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Can), B.Host),
           FVector(-21.0, 3.0, 8.0), 0.4);
    B.Box(FVector(1.4, 6.5, 11.0), FVector(24.5, 3.0, -2.0), M.BarkA, FVector(0.0, 0.25, 0.12));
    B.Lying(1.0, 15.0, 0.42, 17.0, 0.4, M.BarkB, -1.0);
    B.Lying(-7.0, -8.0, 0.55, 9.0, -0.7, M.BarkB, -1.0);
    B.Lying(14.0, -11.0, 0.5, 8.0, 1.9, M.BarkB, -1.0);

    const FVector Cap(18.0, 0.4, 8.0);
    UMaterialInterface* CapMat = KX::MakeLit(B.Host, FLinearColor(0.15f, 0.3f, 0.7f, 1.0f), 0.3f, 0.8f, 0.5f);
    B.VisG(KX::CylMesh(1.7, 1.7, 0.8, 24), CapMat, Cap, FVector::ZeroVector, true);
    B.BodyCyl(1.7, 0.8, Cap, FVector::ZeroVector);
}

// The stones of mid-field, the two barricades of the front line, the brick
// and its flag.
void FrontLine(FKXLevelBuilder& B, const FBackyardMats& M)
{
    B.Rock(-14.0, -18.0, FVector(5.5, 5.6, 4.6), 5, 0.2, STONE);
    B.Rock(18.0, -20.0, FVector(5.0, 4.0, 4.4), 6, -0.1, STONE);
    B.Rock(28.0, -30.0, FVector(4.5, 3.6, 4.0), 8, 0.3, FLinearColor(0.33f, 0.3f, 0.27f, 1.0f));
    B.Rock(-28.0, -12.0, FVector(10.0, 8.0, 9.0), 9, 0.5, FLinearColor(0.44f, 0.42f, 0.39f, 1.0f));
    B.Rock(-2.0, -14.0, FVector(3.4, 2.4, 3.0), 10, 0.0, STONE);
    B.Rock(32.0, 0.0, FVector(4.0, 3.0, 3.6), 11, 0.0, STONE);

    // West, then east: a twig with a second laid on it, a long board and a short one.
    B.Lying(-8.5, -30.0, 0.36, 9.5, -0.03, M.BarkB, -1.0);
    B.Lying(-8.5, -29.9, 0.34, 8.5, 0.02, M.BarkB, 1.0);
    B.Box(FVector(0.7, 3.8, 11.0), FVector(-15.5, 1.8, -36.0), M.BarkA, FVector(0.05, -0.04, 0.0));
    B.Box(FVector(3.6, 3.8, 0.7), FVector(-14.0, 1.8, -30.0), M.BarkA, FVector(0.0, 0.05, 0.0));
    B.Lying(8.5, -30.0, 0.36, 9.5, 0.03, M.BarkB, -1.0);
    B.Lying(8.5, -29.9, 0.34, 8.5, -0.02, M.BarkB, 1.0);
    B.Box(FVector(0.7, 3.8, 11.0), FVector(15.5, 1.8, -36.0), M.BarkA, FVector(0.05, 0.04, 0.0));
    B.Box(FVector(3.6, 3.8, 0.7), FVector(14.0, 1.8, -30.0), M.BarkA, FVector(0.0, -0.05, 0.0));

    B.Box(FVector(18.0, 5.5, 8.0), FVector(0.0, 2.6, -47.0),
          KX::MakePbr(B.Host, "rock_boulder_dry", 0.5f, FLinearColor(0.72f, 0.36f, 0.28f, 1.0f), true),
          FVector(0.0, 0.05, 0.0));
    B.Rock(-5.0, -39.0, FVector(4.4, 3.4, 4.0), 12, 0.0, STONE);

    const FVector Pole(3.0, 3.5, -40.0);
    B.VisG(KX::CylMesh(0.1, 0.1, 7.0, 24), M.BarkB, Pole, FVector::ZeroVector, true);
    B.BodyCyl(0.1, 7.0, Pole, FVector::ZeroVector);
    UMaterialInterface* FlagMat = KX::MakeLit(B.Host, KX::TAN, 0.7f, 0.0f, 0.5f);
    B.VisG(KX::BoxMesh(FVector(2.6, 1.6, 0.05)), FlagMat, FVector(4.4, 6.1, -40.0), FVector::ZeroVector,
           true);
}

// The log pile of the second line, its stones and boards, and the rear.
void SecondLine(FKXLevelBuilder& B, const FBackyardMats& M)
{
    B.Lying(-9.0, -74.0, 0.8, 13.0, 0.06, M.BarkA, -1.0);
    B.Lying(10.0, -75.0, 0.75, 12.0, -0.05, M.BarkA, -1.0);
    B.Lying(-9.5, -74.6, 0.5, 9.0, 0.02, M.BarkB, 1.2);
    B.Rock(-22.0, -77.0, FVector(5.0, 4.4, 4.4), 13, 0.3, STONE);
    B.Rock(23.0, -78.0, FVector(5.5, 4.4, 4.6), 14, -0.2, FLinearColor(0.36f, 0.34f, 0.31f, 1.0f));
    B.Rock(0.0, -78.0, FVector(6.0, 4.6, 5.0), 15, 0.4, STONE);
    B.Box(FVector(0.7, 3.4, 8.0), FVector(-30.0, 1.6, -82.0), M.BarkA, FVector(0.04, 0.5, 0.0));
    B.Box(FVector(0.7, 3.4, 8.0), FVector(31.0, 1.6, -83.0), M.BarkA, FVector(-0.04, -0.5, 0.0));
    B.Rock(-34.0, -62.0, FVector(4.0, 3.2, 3.6), 16, 0.0, STONE);
    B.Rock(14.0, -61.0, FVector(3.6, 2.8, 3.2), 17, 0.6, STONE);
    B.Lying(-16.0, -60.0, 0.45, 10.0, 0.5, M.BarkB, -1.0);
}

// A hedge of tall grass just outside the walls: points inside the field are
// dropped after their two draws.
void Hedge(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    while (Blades.Num() < HEDGE_BLADES)
    {
        const double X = 98.0 * B.Rng.Uniform() - 49.0;
        const double Z = 158.0 * B.Rng.Uniform() - 99.0;
        if (std::abs(X) < 43.5 && std::abs(Z + 20.0) < 73.5)
            continue;
        const double Height = 5.0 + 10.0 * B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, Height);
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
}

// Tufts taller than a man inside the field, none at the start, on the front
// line or on the log pile.
void Tufts(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    int32 Placed = 0;
    while (Placed < TUFTS)
    {
        const double Cx = 86.0 * B.Rng.Uniform() - 43.0;
        const double Cz = 146.0 * B.Rng.Uniform() - 93.0;
        if (FVector::Dist(FVector(Cx, 0.0, Cz), B.Def.Start) < 9.0)
            continue;
        if (std::abs(Cx) < 15.0 && -44.0 < Cz && Cz < -29.0)
            continue;
        if (std::abs(Cx) < 26.0 && -86.0 < Cz && Cz < -71.0)
            continue;
        const int32 Count = 40 + int32(B.Rng.Below(71));
        for (int32 K = 0; K < Count; ++K)
        {
            const double A = 2.0 * FMath::PI * B.Rng.Uniform();
            const double R = 1.4 * B.Rng.Uniform();
            const double Height = 2.0 + 6.0 * B.Rng.Uniform();
            FKXBlade Made = B.Blade(Cx + R * std::cos(A), Cz + R * std::sin(A), Height);
            Made.Color = B.GrassColor();
            Blades.Add(Made);
        }
        ++Placed;
    }
}

// Broad far grass around the hedge, out toward the horizon.
void FarGrass(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    while (Blades.Num() < FAR_BLADES)
    {
        const double X = 146.0 * B.Rng.Uniform() - 73.0;
        const double Z = 206.0 * B.Rng.Uniform() - 123.0;
        if (std::abs(X) < 49.0 && std::abs(Z + 20.0) < 79.0)
            continue;
        const double Height = 8.0 + 9.0 * B.Rng.Uniform();
        FKXBlade Made = B.Blade(X, Z, Height);
        Made.Width = Made.Width * 2.0;
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
}

// Straw lying almost flat: all of it near and beyond the edge, one point in
// five deep inside the field.
void Straw(FKXLevelBuilder& B, TArray<FKXBlade>& Blades)
{
    while (Blades.Num() < STRAW_BLADES)
    {
        const double X = 94.0 * B.Rng.Uniform() - 47.0;
        const double Z = 154.0 * B.Rng.Uniform() - 97.0;
        const double Inside = std::min(43.0 - std::abs(X), 73.0 - std::abs(Z + 20.0));
        if (Inside > 4.0)
        {
            const double Keep = B.Rng.Uniform();
            if (Keep < 0.8)
                continue;
        }
        const double Yaw = 2.0 * FMath::PI * B.Rng.Uniform();
        const double Lean = 1.35 + 0.21 * B.Rng.Uniform();
        FKXBlade Made;
        Made.Basis = KX::FBasis::Euler(FVector(Lean, Yaw, 0.0));
        Made.Width = 0.025 + 0.035 * B.Rng.Uniform();
        Made.Height = 1.5 + 4.5 * B.Rng.Uniform();
        const double Y = 0.03 + 0.07 * B.Rng.Uniform();
        const double Shade = B.Rng.Uniform();
        Made.Color = FLinearColor(float(0.52 - 0.18 * Shade), float(0.46 - 0.17 * Shade),
                                  float(0.30 - 0.13 * Shade), 1.0f);
        Made.Pos = FVector(X, Y, Z);
        Made.Bend = 0.0;
        Blades.Add(Made);
    }
}

// Pebbles strewn over the whole field, one instance list.
void Grit(FKXLevelBuilder& B)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(GRIT_PEBBLES);
    Colors.Reserve(GRIT_PEBBLES);
    for (int32 I = 0; I < GRIT_PEBBLES; ++I)
    {
        const double U1 = B.Rng.Uniform();
        const double U2 = B.Rng.Uniform();
        const double U3 = B.Rng.Uniform();
        const double U4 = B.Rng.Uniform();
        const double U5 = B.Rng.Uniform();
        const double U6 = B.Rng.Uniform();
        const double U7 = B.Rng.Uniform();
        double S = 0.03 + 0.11 * U1;
        if (U2 < 0.07)
            S = S * 3.0;
        // Turned first, then flattened along its own Y.
        KX::FBasis Frame = KX::FBasis::Euler(FVector(2.0 * FMath::PI * U3, 2.0 * FMath::PI * U4, 0.0));
        Frame.X = Frame.X * S;
        Frame.Y = Frame.Y * (0.75 * S);
        Frame.Z = Frame.Z * S;
        const double X = 104.0 * U5 - 52.0;
        const double Z = 164.0 * U6 - 102.0;
        Xforms.Add(Frame.ToUE(FVector(X, 0.2 * S, Z)));
        const double C = 0.75 + 0.75 * U7;
        Colors.Add(FLinearColor(float(C), float(0.98 * C), float(0.95 * C), 1.0f));
    }
    UStaticMesh* Mesh = KX::CachedMesh(
        "grit_7", [] { return KX::MeshRock(FVector(2.0, 2.0, 2.0), 7, 8, 5); }, 1.0f);
    B.Multi(Mesh, KX::MakePbr(B.Host, "burned_ground_01", 0.35f, WHITE, true), Xforms, Colors, false);
}
} // namespace

void FKXLevelBuilder::BuildBackyard()
{
    Rng.State = BACKYARD_STATE;
    Rng.Inc = BACKYARD_INC;
    Define(Def);
    FBackyardMats M;
    M.BarkA = KX::MakePbr(Host, "bark_brown_02", 0.2f, WHITE, true);
    M.BarkB = KX::MakePbr(Host, "bark_brown_02", 0.6f, FLinearColor(1.0f, 0.85f, 0.68f, 1.0f), true);

    Ground(*this);
    Terrain(*this);
    Walls(*this);
    SouthCover(*this, M);
    FrontLine(*this, M);
    SecondLine(*this, M);

    TArray<FKXBlade> Blades;
    Hedge(*this, Blades);
    Tufts(*this, Blades);
    FlushBlades(Blades, true);
    FarGrass(*this, Blades);
    FlushBlades(Blades, false);
    Straw(*this, Blades);
    FlushBlades(Blades, false);
    Grit(*this);

    for (const FKXFallenRow& F : FALLEN)
        Fallen(F);
}

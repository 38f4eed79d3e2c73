// Single placed things that are not batched: model props, rocks, lying
// cylinders and fallen figures, each its own component on the host, with a
// hull where the thing is solid.

#include "Assets/KXMaterials.h"
#include "Assets/KXModels.h"
#include "Assets/KXSoldierModel.h"
#include "Assets/KXStaticMesh.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "World/Actor.h"

namespace
{
constexpr int32 ROCK_BODY_SEGMENTS = 8; // the coarse rock of the hull
constexpr int32 ROCK_BODY_RINGS = 5;
constexpr double ROCK_SINK = 0.3;      // the centre's height, in rock heights
constexpr double ROCK_FOOT = 0.2;      // m the hull reaches below the ground
constexpr double ROCK_TINT_GAIN = 2.3; // the texture is dark: tints are raised, unclamped
constexpr float ROCK_UV_SCALE = 0.22f; // texture repeats per metre
constexpr int32 LYING_SIDES = 24;      // the visual cylinder
constexpr double FALLEN_LIFT = 0.16;   // m above the ground
} // namespace

UStaticMeshComponent* FKXLevelBuilder::Prop(const FString& Model, UMaterialInterface* Material,
                                            const FVector& Pos, double Yaw)
{
    return VisG(KX::ModelMesh(Model), Material, Pos, FVector(0.0, Yaw, 0.0), true);
}

void FKXLevelBuilder::Rock(double X, double Z, const FVector& Size, int32 Seed, double Yaw,
                           const FLinearColor& Tint)
{
    UStaticMesh* Mesh = RockMesh(Size, Seed);
    const FLinearColor Raised(float(Tint.R * ROCK_TINT_GAIN), float(Tint.G * ROCK_TINT_GAIN),
                              float(Tint.B * ROCK_TINT_GAIN), Tint.A);
    UMaterialInterface* Material = KX::MakePbr(Host, "rock_boulder_dry", ROCK_UV_SCALE, Raised, true);
    const FVector Centre(X, ROCK_SINK * Size.Y, Z);
    const FVector Rot(0.0, Yaw, 0.0);
    VisG(Mesh, Material, Centre, Rot, true);

    // Every vertex of a coarse copy, and the same point pushed down below the ground.
    const FKXMesh Coarse = KX::MeshRock(Size, Seed, ROCK_BODY_SEGMENTS, ROCK_BODY_RINGS);
    const double FootY = -ROCK_SINK * Size.Y - ROCK_FOOT;
    TArray<FVector> Points;
    Points.Reserve(2 * Coarse.NumVertices());
    for (const FKXVec3f& P : Coarse.Positions)
    {
        Points.Add(P.ToVector());
        Points.Add(FVector(P.X, FootY, P.Z));
    }
    BodyHull(Points, Centre, Rot);
}

void FKXLevelBuilder::Lying(double X, double Z, double Radius, double Length, double Yaw,
                            UMaterialInterface* Material, double Y)
{
    const FVector Centre(X, Y < 0.0 ? Radius : Y, Z);
    const FVector Rot(0.0, Yaw, FMath::HALF_PI);
    VisG(KX::CylMesh(Radius, Radius, Length, LYING_SIDES), Material, Centre, Rot, true);
    BodyCyl(Radius, Length, Centre, Rot);
}

UMaterialInterface* KX::Lit(AActor* Host, double R, double G, double B, float Rough, float Metal, float Spec,
                            EMat Kind)
{
    return MakeLit(Host, Srgb(R, G, B), Rough, Metal, Spec, Kind);
}

void FKXLevelBuilder::Fallen(int32 Team, double X, double Z, double Yaw, const FString& Pose)
{
    // NOTE: TeamMats[2] is the glow material: any team but the Americans wears the German body.
    const int32 Side = Team == 0 ? 0 : 1;
    const FString Figure = Side == 0 ? "us_garand" : "de_g43";
    const FString Shown = Pose.Equals("kneel", ESearchCase::IgnoreCase) ? "kneel" : "aim";
    const bool bPoseMesh = !Pose.Equals("ready", ESearchCase::IgnoreCase);

    FKXSoldierModel Figurine;
    Figurine.Pose = "aim";
    Figurine.Build(Host, nullptr, FVector(X, FALLEN_LIFT, Z), TeamMats[Side], TeamMats[2], Figure, Shown,
                   bPoseMesh);
    Figurine.Pitch = -FMath::HALF_PI;
    Figurine.Yaw = Yaw;
    Figurine.Roll = 0.0;
    Figurine.Apply(0.0);
}

void FKXLevelBuilder::UpturnedPot(double X, double Z, double R, double H, UMaterialInterface* Material,
                                  UMaterialInterface* HoleMat)
{
    const FVector Body(X, H / 2.0, Z);
    VisG(KX::CylMesh(0.72 * R, R, H, LYING_SIDES), Material, Body, FVector::ZeroVector, true);
    BodyCyl(R, H, Body, FVector::ZeroVector);
    const FVector Rim(X, 0.08 * H, Z);
    VisG(KX::CylMesh(1.07 * R, 1.07 * R, 0.16 * H, LYING_SIDES), Material, Rim, FVector::ZeroVector, true);
    BodyCyl(1.07 * R, 0.16 * H, Rim, FVector::ZeroVector);
    Q(HoleMat, FVector(X, H + 0.01, Z), FVector(0.2 * R, 0.03, 0.2 * R), KX::FBasis());
}

/*
 * Fills a level builder with the small test battlefield: first the definition (posts, tank spots,
 * truck route, texts), then the ground and boxes. Both public functions go through one shared
 * routine, so the clear and foggy levels have the same bodies and differ in fog, sky and far
 * fields alone. Either one can be put into the builder's seam, and positions that tests compare
 * against come from the Fixture constants.
 */
#include "Korvex/Support/FixtureLevel.h"

#include "Assets/KXMaterials.h"
#include "Render/Material.h"
#include "World/Actor.h"

namespace KXTest
{
namespace
{
// A solid box: visual through the batch of Material, and its eight corners as a hull.
void SolidBox(FKXLevelBuilder& B, UMaterialInterface* Material, const FVector& Centre, const FVector& Size)
{
    B.Q(Material, Centre, Size, KX::FBasis());
    TArray<FVector> Corners;
    for (int32 I = 0; I < 8; ++I)
        Corners.Add(FVector((I & 1 ? 0.5 : -0.5) * Size.X, (I & 2 ? 0.5 : -0.5) * Size.Y,
                            (I & 4 ? 0.5 : -0.5) * Size.Z));
    B.BodyHull(Corners, Centre, FVector::ZeroVector);
}

// The fixture; bFoggy adds the fog, the sky's name and the far fields.
void BuildFixture(FKXLevelBuilder& B, bool bFoggy)
{
    FKXLevelDef& D = B.Def;
    D.Posts = {Fixture::Posts[0], Fixture::Posts[1], Fixture::Posts[2]};
    D.DefenderCount = 3;
    D.FallBackPosts = {Fixture::FallBack[0], Fixture::FallBack[1]};
    D.TankSpots = {FKXTankSpot{0, Fixture::TankUs, 0.0}, FKXTankSpot{1, Fixture::TankDe, 3.14159265358979}};
    D.bTruckRoute = true;
    // The slab ends at Z = 55, so the truck's first point is 1 m inside its edge.
    D.TruckFrom = FVector(-30.0, 0.0, 54.0);
    D.TruckStop = FVector(-20.0, 0.0, 40.0);
    D.TruckTo = FVector(-30.0, 0.0, -60.0);
    D.Landmarks = {FKXLandmark{"lm_brick", Fixture::TowerCentre, 6.0},
                   FKXLandmark{"lm_rock", Fixture::Posts[0], 4.0}};
    D.Intro = "The fixture.\nA field with three posts.";
    D.Victory = "The fixture is taken.";

    UMaterialInterface* Grass =
        KX::MakeLit(B.Host, FLinearColor(0.36f, 0.44f, 0.22f, 1.0f), 0.9f, 0.0f, 0.3f);
    UMaterialInterface* Wood = KX::MakeLit(B.Host, FLinearColor(0.62f, 0.38f, 0.2f, 1.0f), 0.7f, 0.0f, 0.4f);
    // The centre sits half the 0.2 m thickness below GroundTopY, which puts the top face exactly
    // at that height.
    SolidBox(B, Grass, FVector(0.0, Fixture::GroundTopY - 0.1, -20.0), FVector(90.0, 0.2, 150.0));
    SolidBox(B, Wood, FVector(-6.0, 0.5, 24.5), FVector(2.0, 1.0, 0.8));
    SolidBox(B, Wood, FVector(6.0, 0.5, 24.5), FVector(2.0, 1.0, 0.8));
    SolidBox(B, Wood, Fixture::TowerCentre, Fixture::TowerSize);

    if (!bFoggy)
        return;
    // The far fields below have their top at -0.12 + 0.1 = -0.02, 2 cm under the slab's, so the
    // two faces don't lie in one plane and flicker.
    D.bFog = true;
    D.FogDensity = 0.011;
    D.Sky = "sky_park.jpg";
    // Fields beyond the slab, to the horizon: seen only, never met.
    B.Q(Grass, FVector(0.0, Fixture::GroundTopY - 0.12, 0.0), FVector(1200.0, 0.2, 1200.0), KX::FBasis());
}
} // namespace

void BuildFixtureLevel(FKXLevelBuilder& B)
{
    BuildFixture(B, false);
}

void BuildFoggyFixtureLevel(FKXLevelBuilder& B)
{
    BuildFixture(B, true);
}
} // namespace KXTest

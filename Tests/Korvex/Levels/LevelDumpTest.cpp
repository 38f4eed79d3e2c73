// The level dump that pins levels down: equal builds dump equally, and it
// sees hidden components, bodies, hulls, instances and materials down to
// the last bit.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Korvex/Support/LevelDump.h"
#include "Levels/KXLevelBuilder.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "World/Actor.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// The fixture with one of each kit piece on it.
void BuildKitSampler(FKXLevelBuilder& B)
{
    // The fixture goes first and the kit pieces are laid over it. The order of these calls
    // matters: it sets the order of the hulls and the random draws that the dump records.
    KXTest::BuildFixtureLevel(B);
    UMaterialInterface* Bark = KX::MakePbr(B.Host, "bark_brown_02", 0.2f, FLinearColor::White, true);
    B.Box(FVector(1.0, 2.0, 3.0), FVector(8.0, 1.0, 30.0), Bark, FVector(0.1, 0.2, 0.0));
    B.BodySphere(0.5, FVector(-8.0, 0.5, 30.0));
    B.Rock(12.0, 30.0, FVector(2.0, 1.5, 2.0), 3, 0.4, FLinearColor(0.44f, 0.42f, 0.39f, 1.0f));
    // The negative height means "rest on the ground", so the axis ends up one radius, 0.3 m, above
    // it.
    B.Lying(-12.0, 30.0, 0.4, 5.0, 0.3, Bark, -1.0);
    B.Fallen(1, 3.0, 32.0, 1.0, "kneel");
    TArray<FKXBlade> Blades;
    for (int32 I = 0; I < 20; ++I)
    {
        // The roots run from x = 0 to x = 5.7 at z = 35. A blade takes five draws and its colour
        // two or four more, so swapping these two calls would change the later blades too.
        FKXBlade Made = B.Blade(0.3 * I, 35.0, 2.0);
        Made.Color = B.GrassColor();
        Blades.Add(Made);
    }
    B.FlushBlades(Blades, true);
}

// Runs a level function through the real Build and returns the result as text, so that whole
// levels can be compared as strings.
class LevelDumpTest : public testing::Test
{
protected:
    // One build of the sampler in a fresh world of the given kind.
    std::string BuildAndDump(ENetMode Mode, FKXLevelBuilder::FLevelOverride Level = &BuildKitSampler)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        World->BeginPlay();
        // LevelOverride is static and outlives this call, so the old value is put back after
        // Build. Otherwise a later test would build the sampler.
        const FKXLevelBuilder::FLevelOverride Previous = FKXLevelBuilder::LevelOverride;
        FKXLevelBuilder::LevelOverride = Level;
        FKXLevelBuilder B;
        UMaterialInterface* Mats[2] = {KX::MakeLit(nullptr, KX::GREEN, 0.5f, 0.0f, 0.45f),
                                       KX::MakeLit(nullptr, KX::TAN, 0.5f, 0.0f, 0.45f)};
        B.Build(World.get(), 0, Mats, Mats[0]);
        FKXLevelBuilder::LevelOverride = Previous;
        // The text is made while the world and builder are still alive; both are destroyed on
        // return, so worlds from two calls do not overlap.
        return KXTest::DumpLevel(B);
    }

    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(LevelDumpTest, EqualBuildsDumpEquallyOnServerAndClient)
{
    const std::string Server = BuildAndDump(NM_DedicatedServer);
    const std::string Client = BuildAndDump(NM_Client);
    // FirstDifference gives an empty string for equal dumps, so a failure here prints where they
    // part, which the hash below cannot do.
    EXPECT_EQ(KXTest::FirstDifference(Server, Client), "");
    EXPECT_EQ(KXTest::DumpHash(Server), KXTest::DumpHash(Client));

    // What a level is made of shows: bodies, hulls, hidden parts, instances, materials.
    for (const char* Seen :
         {"BoxComponent parent", "SphereComponent parent", "ProceduralMeshComponent parent",
          "InstancedStaticMeshComponent parent", "  box ", "  sphere ", "  hulls 6", "   hull 28 ",
          "  instances ", "mesh key blade_", "mesh key rock_2.00_1.50_2.00_3", "mesh digest", " base KX_Pbr",
          " Tint=", " Alb=texture 4 4", "definition\n", " Landmark lm_brick", "animals 0", "rng "})
        EXPECT_NE(Server.find(Seen), std::string::npos) << Seen;
    // The fallen figure's hidden meshes are listed as hidden.
    EXPECT_NE(Server.find(" visible 0"), std::string::npos);
}

TEST_F(LevelDumpTest, OneUlpAnywhereChangesTheDump)
{
    const std::string Base = BuildAndDump(NM_Standalone);
    const std::string Moved = BuildAndDump(NM_Standalone,
                                           [](FKXLevelBuilder& B)
                                           {
                                               BuildKitSampler(B);
                                               // The sampler has already run, so this one step of a
                                               // double in the last hull is the sole change from
                                               // Base.
                                               B.Hulls.Last().Last().X =
                                                   std::nextafter(B.Hulls.Last().Last().X, 1e9);
                                           });
    const std::string Recoloured = BuildAndDump(NM_Standalone,
                                                [](FKXLevelBuilder& B)
                                                {
                                                    BuildKitSampler(B);
                                                    // Both arguments are floats on purpose. With a
                                                    // double 2.0 the step would be one of double
                                                    // precision, and storing it back in the float would
                                                    // round it away.
                                                    B.Def.FogColor.G = std::nextafter(B.Def.FogColor.G, 2.0f);
                                                });
    // A non-empty result means that the text itself shows the change; the hashes are then checked
    // separately.
    EXPECT_NE(KXTest::FirstDifference(Base, Moved), "");
    EXPECT_NE(KXTest::FirstDifference(Base, Recoloured), "");
    EXPECT_NE(KXTest::DumpHash(Base), KXTest::DumpHash(Moved));
    EXPECT_NE(KXTest::DumpHash(Base), KXTest::DumpHash(Recoloured));
}
} // namespace

// The backyard, the campaign's first level: identical on every machine and
// pinned by a golden hash of its dump, its definition, what it is made of,
// and how shots and soldiers meet it. Each test builds the whole level
// (some 210,000 instances), so they are few and share their builds.

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Assets/KXTextures.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXNavGrid.h"
#include "Engine/TestSupport.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Korvex/Support/LevelDump.h"
#include "Levels/KXLevelBuilder.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace
{
// The golden hash of the backyard's dump. Whoever changes the level, the kit
// or the generators on purpose records the new value and says why.
constexpr uint64 BACKYARD_GOLDEN = 0xb46be5b65df5e9afull;

// The dump as a file under KX_LEVEL_DUMP_DIR when that is set, to compare
// by eye what a change did.
void KeepDump(const std::string& Dump, const char* Name)
{
    const char* Dir = std::getenv("KX_LEVEL_DUMP_DIR");
    if (!Dir || !*Dir)
        return;
    std::ofstream(std::filesystem::path(Dir) / Name, std::ios::binary) << Dump;
}

// One build of a level in a fresh world of its own.
struct FBuiltLevel
{
    std::unique_ptr<UWorld> World;
    FKXLevelBuilder Builder;

    FBuiltLevel(int32 Level, ENetMode Mode)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        World->BeginPlay();
        UMaterialInterface* Mats[2] = {KX::MakeLit(nullptr, KX::GREEN, 0.5f, 0.0f, 0.45f),
                                       KX::MakeLit(nullptr, KX::TAN, 0.5f, 0.0f, 0.45f)};
        UMaterialInterface* Glow = KX::MakeUnlit(nullptr, FLinearColor(1.0f, 0.8f, 0.35f, 1.0f), 4.0f, -1.0f);
        Builder.Build(World.get(), Level, Mats, Glow);
    }
    ~FBuiltLevel()
    {
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
    }
};

// The cache key of a mesh, or empty.
FString KeyOf(const UStaticMesh* Mesh)
{
    for (const auto& [Key, Cached] : KX::MeshCache())
        if (Cached == Mesh)
            return Key;
    return FString();
}

class BackyardTest : public testing::Test
{
protected:
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(BackyardTest, BuildsAlikeOnEveryMachineAndMatchesItsGoldenDump)
{
    std::string Server;
    {
        // The first build of the process: every mesh of the level is new.
        FBuiltLevel Built(0, NM_DedicatedServer);
        Server = KXTest::DumpLevel(Built.Builder);
        KeepDump(Server, "backyard.txt");
    }
    {
        // Another level number in between.
        FBuiltLevel Other(1, NM_Client);
    }
    std::string Client;
    {
        // A client's build from a warm cache, through a number the game does not know.
        FBuiltLevel Built(-1, NM_Client);
        Client = KXTest::DumpLevel(Built.Builder);
    }
    EXPECT_EQ(KXTest::FirstDifference(Server, Client), "");
    const uint64 Hash = KXTest::DumpHash(Server);
    EXPECT_EQ(Hash, BACKYARD_GOLDEN) << std::hex << "0x" << Hash;
}

TEST_F(BackyardTest, DefinesTheCampaignsFirstLevel)
{
    FKXLevelBuilder B;
    B.Def.ParTime = 12.0; // what the scene put in beforehand does not survive
    B.Def.bSnow = true;
    B.Def.FiringLine = 5.0;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    World->BeginPlay();
    B.Build(World.get(), 0, nullptr, nullptr);
    const FKXLevelDef& D = B.Def;

    EXPECT_EQ(D.Start, FVector(0.0, 0.1, 44.0));
    EXPECT_EQ(D.Posts,
              (TArray<FVector>{FVector(-8.5, 0.1, -31.8), FVector(8.5, 0.1, -31.8), FVector(0.0, 0.1, -35.0),
                               FVector(-12.5, 0.1, -38.0), FVector(12.5, 0.1, -37.0),
                               FVector(-17.0, 0.1, -21.5), FVector(18.0, 0.1, -23.5)}));
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(D.FallBackPosts, (TArray<FVector>{FVector(-6.0, 0.1, -76.6), FVector(7.0, 0.1, -77.6),
                                                FVector(-18.0, 0.1, -80.0), FVector(19.0, 0.1, -81.0)}));
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.FlankObjective, "Flank the Germans dug in at the brick");
    EXPECT_EQ(D.TakeObjective, "Take the log pile they fell back to");
    EXPECT_EQ(D.ParTime, 300.0);
    EXPECT_TRUE(D.bRoad);
    EXPECT_EQ(D.RoadPoint, FVector(0.0, 0.0, 79.0));
    EXPECT_TRUE(D.bTruckRoute);
    EXPECT_EQ(D.TruckFrom, FVector(-60.0, 0.0, -89.0));
    EXPECT_EQ(D.TruckStop, FVector(2.0, 0.0, -89.0));
    EXPECT_EQ(D.TruckTo, FVector(75.0, 0.0, -89.0));
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(11.0, 0.1, 47.0));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(31.0, 0.1, -43.0));
    EXPECT_EQ(D.TankSpots[1].Yaw, 3.14159265358979323846);
    const struct
    {
        const char* Name;
        FVector Pos;
        double Radius;
    } Marks[] = {{"lm_brick", FVector(0, 0, -44), 9},   {"lm_logs", FVector(0, 0, -31), 11},
                 {"lm_rock", FVector(-28, 0, -12), 10}, {"lm_rock", FVector(-14, 0, -18), 7},
                 {"lm_rock", FVector(18, 0, -20), 7},   {"lm_can", FVector(-21, 0, 8), 9},
                 {"lm_bucket", FVector(30, 0, 15), 8},  {"lm_bark", FVector(24.5, 0, -2), 8},
                 {"lm_logs", FVector(0, 0, -77), 14},   {"lm_rock", FVector(-22, 0, -77), 7},
                 {"lm_rock", FVector(23, 0, -78), 7}};
    ASSERT_EQ(D.Landmarks.Num(), 11);
    for (int32 I = 0; I < 11; ++I)
    {
        SCOPED_TRACE(I);
        EXPECT_EQ(D.Landmarks[I].Name, Marks[I].Name);
        EXPECT_EQ(D.Landmarks[I].Pos, Marks[I].Pos);
        EXPECT_EQ(D.Landmarks[I].Radius, Marks[I].Radius);
    }
    EXPECT_EQ(D.Intro,
              "1944, the backyard. The Germans are dug in before the brick: your squad can pin them from "
              "the front, but it takes a flank to shift them.");
    EXPECT_EQ(D.Victory, "The backyard is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_park.jpg");

    // Kept at their defaults.
    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    EXPECT_EQ(D.PostWeapons, (TArray<FString>{"g43", "mg42", "mp40", "schreck", "g43", "g43", "g43"}));
    EXPECT_EQ(D.FallBackAt, 3);
    EXPECT_EQ(D.FiringLine, 30.0);
    EXPECT_EQ(D.SunPitch, -58.0);
    EXPECT_EQ(D.SunYaw, 32.0);
    EXPECT_EQ(D.SunIntensity, 0.85);
    EXPECT_EQ(D.SkyYaw, 0.0);
    EXPECT_FALSE(D.bFog);
    EXPECT_EQ(D.FogDensity, 0.0);
    EXPECT_FALSE(D.bSnow);
    EXPECT_TRUE(B.Animals.IsEmpty());
    World->EndWorld(EEndPlayReason::Quit);
}

TEST_F(BackyardTest, IsMadeOfItsCoverGrassAndGritAndMetOnlyThroughItsBodies)
{
    FBuiltLevel Built(0, NM_Standalone);
    const AActor* Host = Built.Builder.Host;
    ASSERT_NE(Host, nullptr);
    EXPECT_TRUE(Built.Builder.Hulls.IsEmpty());

    // The three grass flushes, each with its own material, in order.
    struct FGrass
    {
        int32 Blades = 0;
        bool bShadow = false;
    };
    TArray<const UMaterialInterface*> GrassMats;
    TArray<FGrass> Grass;
    const UInstancedStaticMeshComponent* Grit = nullptr;
    TArray<const UInstancedStaticMeshComponent*> Tufted; // first flush
    std::map<FString, int32> Kinds;                      // visible meshes by kind of key
    int32 Lying = 0;
    for (const UActorComponent* Each : Host->GetComponents())
    {
        const auto* Mesh = Cast<UStaticMeshComponent>(Each);
        if (!Mesh)
            continue;
        EXPECT_FALSE(Mesh->IsCollisionEnabled());
        const FString Key = KeyOf(Mesh->GetStaticMesh());
        if (const auto* Many = Cast<UInstancedStaticMeshComponent>(Mesh))
        {
            if (Key == "grit_7")
            {
                Grit = Many;
                continue;
            }
            ASSERT_TRUE(Key.StartsWith("blade_")) << *Key;
            const int32 Flush = GrassMats.AddUnique(Many->GetMaterial(0));
            if (Flush == Grass.Num())
                Grass.Add(FGrass{0, Many->CastShadow});
            Grass[Flush].Blades += Many->GetInstanceCount();
            EXPECT_EQ(Many->CastShadow, Grass[Flush].bShadow);
            if (Flush == 0)
                Tufted.Add(Many);
            continue;
        }
        if (!Mesh->IsVisible())
            continue;
        const int32 Cut = Key.Find("_");
        const FString Kind = Cut > 0 ? Key.Left(Cut) : FString("uncached");
        Kinds[Kind] += 1;
        if (Kind == "cyl" && std::abs(KX::GameDir(Mesh->GetComponentTransform().GetRotation().RotateVector(
                                                      FVector(0.0, 0.0, 1.0)))
                                          .Y) < 1e-9)
            ++Lying;
    }
    ASSERT_EQ(Grass.Num(), 3);
    EXPECT_GE(Grass[0].Blades, 85000 + 80 * 40);
    EXPECT_LE(Grass[0].Blades, 85000 + 80 * 110);
    EXPECT_TRUE(Grass[0].bShadow);
    EXPECT_EQ(Grass[1].Blades, 85000);
    EXPECT_FALSE(Grass[1].bShadow);
    EXPECT_EQ(Grass[2].Blades, 12500);
    EXPECT_FALSE(Grass[2].bShadow);
    ASSERT_NE(Grit, nullptr);
    EXPECT_EQ(Grit->GetInstanceCount(), 22000);
    EXPECT_FALSE(Grit->CastShadow);

    // The tufts' blades stand inside the field, within their 1.4 m of a
    // centre that keeps 9 m from the start and off the front line and log pile.
    int32 TuftBlades = 0;
    for (const UInstancedStaticMeshComponent* Many : Tufted)
        for (const FTransform& Xform : Many->GetInstanceTransforms())
        {
            const FVector P = KX::GamePoint(Xform.GetLocation());
            if (std::abs(P.X) >= 43.5 || std::abs(P.Z + 20.0) >= 73.5)
                continue; // the hedge
            ++TuftBlades;
            EXPECT_GT(FVector::Dist(FVector(P.X, 0.0, P.Z), FVector(0.0, 0.1, 44.0)), 9.0 - 1.4);
            EXPECT_FALSE(std::abs(P.X) < 15.0 - 1.4 && P.Z > -44.0 + 1.4 && P.Z < -29.0 - 1.4);
            EXPECT_FALSE(std::abs(P.X) < 26.0 - 1.4 && P.Z > -86.0 + 1.4 && P.Z < -71.0 - 1.4);
        }
    EXPECT_GE(TuftBlades, Grass[0].Blades - 85000 - 200); // a tuft at the wall may reach past it

    // 16 rocks, 12 lying cylinders with the cap and the pole, 8 boxes and the
    // flag, the bucket and the can, five fallen figures; the ground and the terrain.
    EXPECT_EQ(Kinds["rock"], 16);
    EXPECT_EQ(Kinds["cyl"], 14);
    EXPECT_EQ(Lying, 12);
    EXPECT_EQ(Kinds["box"], 9);
    EXPECT_EQ(Kinds["uncached"], 2);
    int32 Props = 0;
    int32 Figures = 0;
    for (const UActorComponent* Each : Host->GetComponents())
        if (const auto* Mesh = Cast<UStaticMeshComponent>(Each); Mesh && Mesh->IsVisible())
        {
            const FString Key = KeyOf(Mesh->GetStaticMesh());
            Props += Key == "model_bucket" || Key == "model_can";
            Figures += Key.StartsWith("model_us_garand") || Key.StartsWith("model_de_g43");
        }
    EXPECT_EQ(Props, 2);
    EXPECT_EQ(Figures, 5);

    // 13 box bodies (the ground, four walls, eight boxes) and 32 hulls in one component.
    TArray<UBoxComponent*> Boxes;
    Host->GetComponents(Boxes);
    EXPECT_EQ(Boxes.Num(), 13);
    TArray<UProceduralMeshComponent*> Hulls;
    Host->GetComponents(Hulls);
    ASSERT_EQ(Hulls.Num(), 1);
    EXPECT_EQ(Hulls[0]->GetNumCollisionConvexMeshes(), 32);
    EXPECT_EQ(Built.Builder.Def.Landmarks.Num(), 11);

    // The terrain rises over the flat body but never collides: a ray down
    // onto its highest point near the start meets the slab at y 0.
    const UStaticMeshComponent* Terrain = nullptr;
    for (const UActorComponent* Each : Host->GetComponents())
        if (const auto* Mesh = Cast<UStaticMeshComponent>(Each);
            Mesh && Mesh->GetStaticMesh() && Mesh->GetStaticMesh()->GetNumVertices() == 310 * 201)
            Terrain = Mesh;
    ASSERT_NE(Terrain, nullptr);
    FVector Rise(0.0, -1.0, 0.0);
    for (const FPackedMeshVertex& V : Terrain->GetStaticMesh()->GetRenderVertices())
    {
        const FVector P = KX::GamePoint(FVector(V.Position[0], V.Position[1], V.Position[2]));
        if (std::abs(P.X) < 6.0 && P.Z > 36.0 && P.Z < 52.0 && P.Y > Rise.Y)
            Rise = P;
    }
    EXPECT_GT(Rise.Y, 0.05);
    UWorld* World = Built.World.get();
    const KX::FRayHit Down =
        KX::Ray(World, Rise + FVector(0.0, 5.0, 0.0), Rise - FVector(0.0, 1.0, 0.0), KX::RAY_WORLD);
    ASSERT_TRUE(Down.bHit);
    EXPECT_NEAR(Down.Point.Y, 0.0, 1e-3);

    // A shot across the field above all cover meets the east wall's inner face.
    const KX::FRayHit Across =
        KX::Ray(World, FVector(0.0, 20.0, 0.0), FVector(100.0, 20.0, 0.0), KX::RAY_WORLD);
    ASSERT_TRUE(Across.bHit);
    EXPECT_NEAR(Across.Point.X, 43.5, 1e-3);

    // A soldier set down on the rise stands on the flat body.
    AKXSoldier* Soldier =
        World->SpawnActor<AKXSoldier>(KX::UEPoint(Rise + FVector(0.0, 1.5, 0.0)), FRotator(0.0, 0.0, 0.0));
    ASSERT_NE(Soldier, nullptr);
    Soldier->Setup(0, "Pvt. Test", "garand");
    for (int32 Frame = 0; Frame < 90; ++Frame)
        World->Tick(1.0f / 30.0f);
    const double Feet = KX::PosOf(Soldier).Y;
    EXPECT_NEAR(Feet, 0.0, 0.03) << "on a rise " << Rise.Y << " m high";
    EXPECT_LT(Feet, Rise.Y - 0.03);
}

TEST_F(BackyardTest, SoldierGridBlocksTheCoverAndLeavesTheFieldOpen)
{
    FBuiltLevel Built(0, NM_DedicatedServer);
    FKXNavGrid Grid;
    Grid.Build(Built.World.get(), false);
    ASSERT_TRUE(Grid.IsBuilt());
    const struct
    {
        const char* What;
        double X, Z;
        bool bFree;
    } Cells[] = {
        {"the big stone west of the front", -28.0, -12.0, false},
        {"a stone by the start", -11.0, 30.0, false},
        {"the brick", 0.0, -47.0, false},
        {"the bark slab", 24.5, -2.0, false},
        {"a board of the west barricade", -15.5, -36.0, false},
        {"the bucket", 30.0, 15.0, false},
        {"the start", 0.0, 44.0, true},
        {"open field west of the start", -20.0, 40.0, true},
        {"open field behind the east stones", 20.0, -50.0, true},
        {"between the barricades", 0.0, -31.0, true},
    };
    for (const auto& Cell : Cells)
        EXPECT_EQ(Grid.IsFreeAt(Cell.X, Cell.Z), Cell.bFree) << Cell.What;
    // The invisible walls close the field; the tufts and grass block nothing.
    EXPECT_FALSE(Grid.IsFreeAt(44.6, 0.0));
    EXPECT_FALSE(Grid.IsFreeAt(0.0, -94.6));
}

class BackyardDataTest : public KXTest::FScratchContentTest
{
};

TEST_F(BackyardDataTest, CorruptDataFilesTakeTheirFallbacksAndTheCollisionStaysWhole)
{
    const KXTest::fs::path Raw = Dir / "Raw";
    KXTest::WriteBytes(Raw / "models" / "bucket.mesh", std::string("\xff\xff\xff\x7f\x03", 5));
    KXTest::WriteBytes(Raw / "models" / "can.mesh", std::string());
    KXTest::WriteBytes(Raw / "textures" / "sky_park.jpg", std::string("\xff\xd8\xff\xe0 not a picture"));
    KXTest::WriteBytes(Raw / "textures" / "rock_boulder_dry_diff.jpg", std::string("GIF89a"));

    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    KXPhysics::Install(*World);
    World->BeginPlay();
    UKXScene* Scene = KX::Sc(World.get());
    ASSERT_NE(Scene, nullptr);
    Scene->Build(0);
    EXPECT_EQ(Scene->Def.Sky, "sky_park.jpg");

    // Both props are the 0.4 m box; the bucket's and the can's hulls keep full size.
    for (const char* Model : {"model_bucket", "model_can"})
    {
        const UStaticMesh* Mesh = KX::FindCachedMesh(Model);
        ASSERT_NE(Mesh, nullptr) << Model;
        EXPECT_NEAR(Mesh->GetBoundsMax().X, 20.0, 1e-3) << Model;
    }
    const AActor* Host = nullptr;
    for (const AActor* Actor : World->GetActors())
        if (Actor->FindComponentByClass<UProceduralMeshComponent>())
            Host = Actor;
    ASSERT_NE(Host, nullptr);
    TArray<UBoxComponent*> Boxes;
    Host->GetComponents(Boxes);
    EXPECT_EQ(Boxes.Num(), 13);
    const UProceduralMeshComponent* Hulls = Host->FindComponentByClass<UProceduralMeshComponent>();
    ASSERT_EQ(Hulls->GetNumCollisionConvexMeshes(), 32);
    const KX::FRayHit Bucket =
        KX::Ray(World.get(), FVector(30.0, 10.0, 15.0), FVector(30.0, -1.0, 15.0), KX::RAY_WORLD);
    ASSERT_TRUE(Bucket.bHit);
    EXPECT_NEAR(Bucket.Point.Y, 5.3, 1e-3);

    // The sky shows its white fallback.
    const UTexture2D* Sky = KX::Texture("sky_park.jpg", true);
    ASSERT_NE(Sky, nullptr);
    EXPECT_EQ(Sky->GetSizeX(), 4);
    World->EndWorld(EEndPlayReason::Quit);
}
} // namespace

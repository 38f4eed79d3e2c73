/*
 * Builds a level of the game in a bare world and answers questions about the result: which bodies
 * it has, which meshes carry a key or colour, and whether its key points are clear and enclosed.
 * BuildLevel sends the game's own builder through the override seam, then records the dump, the
 * mesh keys and the number of meshes the final flush added. The query functions read that record
 * or cast rays in its world, so the FBuiltLevel must outlive their use. The seam's function takes
 * nothing but the builder, so the level number and mesh count pass through file-wide variables,
 * and builds must not overlap.
 */
#include "Korvex/Support/LevelCheck.h"

#include "Assets/KXBasis.h"
#include "Core/Map.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Korvex/Support/LevelDump.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/CollisionQueryParams.h"
#include "World/PrimitiveComponent.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace KXTest
{
namespace
{
// Clearance is measured near the ground and at 1.2 m, so that both low and raised obstacles are
// met.
constexpr double RAY_HEIGHTS[2] = {0.3, 1.2};
constexpr int32 RAY_DIRECTIONS = 32;
constexpr double RAY_REACH = 50.0;
constexpr double WALL_REACH = 200.0;

// Instanced mesh components are counted too, each as one however many instances it holds.
int32 CountMeshes(const AActor* Host)
{
    TArray<UStaticMeshComponent*> All;
    Host->GetComponents(All);
    return All.Num();
}

// The level a build through the seam runs, and the meshes it had made
// when its own builder returned.
int32 SeamLevel = 0;
int32 MeshesBeforeFinalFlush = 0;

// The game's own builder of SeamLevel, run through the seam so that the
// final Flush can be watched.
void RunOwnLevel(FKXLevelBuilder& B)
{
    // Numbers outside 1 to 9 also fall to the default and build the backyard.
    switch (SeamLevel)
    {
    case 1:
        B.BuildTown();
        break;
    case 2:
        B.BuildBeach();
        break;
    case 3:
        B.BuildForest();
        break;
    case 4:
        B.BuildFarm();
        break;
    case 5:
        B.BuildGarage();
        break;
    case 6:
        B.BuildCabins();
        break;
    case 7:
        B.BuildPicnic();
        break;
    case 8:
        B.BuildKitchen();
        break;
    case 9:
        B.BuildPatio();
        break;
    default:
        B.BuildBackyard();
        break;
    }
    // Taken after the level's builder returns and before Build goes on to its last flush;
    // BuildLevel subtracts it from the later count.
    MeshesBeforeFinalFlush = CountMeshes(B.Host);
}

bool Overlaps(UWorld* World, const FVector& GameM)
{
    // Only static world objects count. The sphere's radius is in engine centimetres, so this tests
    // a 1 cm ball around a point given in game metres.
    FCollisionObjectQueryParams Objects(ECC_WorldStatic);
    return World->OverlapAnyTestByObjectType(KX::UEPoint(GameM), FQuat::Identity, Objects,
                                             FCollisionShape::MakeSphere(1.0), FCollisionQueryParams());
}
} // namespace

FBuiltLevel BuildLevel(int32 Level, ENetMode Mode)
{
    FBuiltLevel Out;
    FWorldInit Init;
    Init.NetMode = Mode;
    Out.World = UWorld::CreateWorld(Init);
    KXPhysics::Install(*Out.World);
    Out.World->BeginPlay();
    Out.Builder = std::make_unique<FKXLevelBuilder>();
    // What a scene may have put there before: none of it may survive the build.
    Out.Builder->Def.ParTime = 1.0;
    Out.Builder->Def.bFog = true;
    Out.Builder->Def.FogDensity = 9.0;
    Out.Builder->Def.bSnow = true;
    Out.Builder->Def.Posts.Add(FVector(1, 2, 3));
    Out.Builder->Def.Landmarks.Add(FKXLandmark{"lm_old", FVector(0.0), 3.0});
    UMaterialInterface* Mats[2] = {KX::MakeLit(nullptr, KX::GREEN, 0.5f, 0.0f, 0.45f),
                                   KX::MakeLit(nullptr, KX::TAN, 0.5f, 0.0f, 0.45f)};
    // The earlier override is kept because a test may already have a fixture level in the seam.
    // The override and SeamLevel must both be set before Build, which runs RunOwnLevel.
    const FKXLevelBuilder::FLevelOverride Previous = FKXLevelBuilder::LevelOverride;
    FKXLevelBuilder::LevelOverride = &RunOwnLevel;
    SeamLevel = FKXLevelBuilder::LevelToBuild(Level);
    Out.Builder->Build(Out.World.get(), Level, Mats, Mats[0]);
    FKXLevelBuilder::LevelOverride = Previous;
    // With 40 meshes when the level's builder returned and 52 now, the final flush made 12.
    Out.FlushedMeshes = CountMeshes(Out.Builder->Host) - MeshesBeforeFinalFlush;
    Out.Dump = DumpLevel(*Out.Builder);
    // Turns the cache round, from mesh to key, so that InstancedByKey can name a component's mesh.
    // The cache is shared by the process and may also hold meshes of earlier builds.
    for (const auto& [Key, Mesh] : KX::MeshCache())
        Out.Keys.Add(Mesh, Key);
    return Out;
}

// Builds as if no level had been built before, so that cached meshes can't affect the result. The
// saved cache replaces the new one afterwards; Out.Keys is filled before that and keeps the names
// of this build's meshes.
FBuiltLevel BuildLevelColdCache(int32 Level, ENetMode Mode)
{
    KX::FMeshCacheMap Saved = KX::MeshCache();
    KX::MeshCache().Empty();
    FBuiltLevel Out = BuildLevel(Level, Mode);
    KX::MeshCache() = Saved;
    return Out;
}

// Cuts a dump down to what matters for collision and play: box, sphere and procedural mesh
// components with their indented details, the definition up to the animals, and the animal and rng
// lines. Two builds that differ in looks alone can then compare equal.
std::string BodiesOf(const std::string& Dump)
{
    std::string Out;
    bool bBody = false;
    bool bTail = false;
    bool bAnimals = false;
    size_t Start = 0;
    while (Start < Dump.size())
    {
        size_t End = Dump.find('\n', Start);
        // End passes the newline, so kept lines keep theirs; a last line without one runs to the
        // end of the text.
        End = End == std::string::npos ? Dump.size() : End + 1;
        const std::string_view Line(Dump.data() + Start, End - Start);
        Start = End;
        bTail |= Line.starts_with("definition");
        // An animal's body counts, its model and coat are looks.
        bAnimals |= Line.starts_with("animals");
        // Holds until the next component line: after "component BoxComponent" the indented lines
        // are kept, after "component StaticMeshComponent" they are dropped.
        if (Line.starts_with("component "))
            bBody = Line.starts_with("component BoxComponent") ||
                    Line.starts_with("component SphereComponent") ||
                    Line.starts_with("component ProceduralMeshComponent");
        const bool bAnimalLine =
            Line.starts_with(" animal") || Line.starts_with("animals") || Line.starts_with("rng");
        if (bAnimalLine)
            bBody = false;
        // bTail and bAnimals never go back to false, so the definition is kept whole from its
        // first line up to the animals; from there on, a line needs one of the other two
        // conditions.
        if ((bTail && !bAnimals) || bAnimalLine ||
            (bBody && (Line.starts_with("component ") || Line.starts_with(" "))))
            Out += Line;
    }
    return Out;
}

// Builds each level once per process and hands out the same result afterwards. The map holds
// pointers, so a returned reference stays good when later levels make the map grow.
const FBuiltLevel& SharedBuild(int32 Level)
{
    static TMap<int32, std::unique_ptr<FBuiltLevel>> Built;
    if (std::unique_ptr<FBuiltLevel>* Found = Built.Find(Level))
        return **Found;
    auto Made = std::make_unique<FBuiltLevel>(BuildLevelColdCache(Level, NM_DedicatedServer));
    return *Built.Add(Level, std::move(Made));
}

TArray<UInstancedStaticMeshComponent*> InstancedByKey(const FBuiltLevel& Level, const char* Prefix)
{
    const FString Wanted(Prefix);
    TArray<UInstancedStaticMeshComponent*> All;
    Level.Builder->Host->GetComponents(All);
    TArray<UInstancedStaticMeshComponent*> Out;
    for (UInstancedStaticMeshComponent* Each : All)
    {
        const FString* Key = Level.Keys.Find(Each->GetStaticMesh());
        // Prefixes match without regard to case: "tree" takes a key "Tree_2" but not "tre". Meshes
        // with no recorded key are passed over.
        if (Key && Key->Len() >= Wanted.Len() &&
            FString(Key->Std().substr(0, size_t(Wanted.Len()))).Equals(Wanted, ESearchCase::IgnoreCase))
            Out.Add(Each);
    }
    return Out;
}

int32 InstancesByKey(const FBuiltLevel& Level, const char* Prefix)
{
    int32 Count = 0;
    for (const UInstancedStaticMeshComponent* Each : InstancedByKey(Level, Prefix))
        Count += Each->GetInstanceCount();
    return Count;
}

bool InBody(const FBuiltLevel& Level, const FVector& GameM)
{
    return Overlaps(Level.World.get(), GameM);
}

// Finds cabins by their collision: a box of house size with no static mesh centred on it. A solid
// block would have its visible mesh at the same place.
int32 CountLogCabins(const FBuiltLevel& Level)
{
    const AActor* Host = Level.Builder->Host;
    TArray<UBoxComponent*> Bodies;
    Host->GetComponents(Bodies);
    TArray<UStaticMeshComponent*> Visible;
    Host->GetComponents(Visible);
    int32 Houses = 0;
    for (const UBoxComponent* Body : Bodies)
    {
        // Extents are half sizes in centimetres, so 0.02 doubles them and turns them to metres:
        // 250 becomes 5.0, the smallest side that passes.
        const FVector E = Body->GetUnscaledBoxExtent() * 0.02; // full size, engine axes, metres
        if (E.Z < 3.0 || E.Z >= 30.0 || E.X < 5.0 || E.Y < 5.0)
            continue;
        bool bSeen = false;
        for (const UStaticMeshComponent* Each : Visible)
            bSeen |= Each->GetComponentLocation().Equals(Body->GetComponentLocation(), 1e-6);
        Houses += bSeen ? 0 : 1;
    }
    return Houses;
}

// Lists the mesh of each plain component whose first material has this colour in Param. A mesh
// used by two components is listed twice, so TrianglesInColour counts its triangles twice.
TArray<const UStaticMesh*> MeshesInColour(const FBuiltLevel& Level, const char* Param,
                                          const FLinearColor& Srgb)
{
    // The caller gives the colour in sRGB while the parameter is compared in linear values, and
    // exactly: a small difference is already another colour.
    const FLinearColor Wanted = KX::ToLinear(Srgb);
    TArray<UStaticMeshComponent*> All;
    Level.Builder->Host->GetComponents(All);
    TArray<const UStaticMesh*> Out;
    for (const UStaticMeshComponent* Each : All)
    {
        const UMaterialInterface* Material = Each->GetMaterial(0);
        FLinearColor Value;
        if (Cast<UInstancedStaticMeshComponent>(Each) || !Each->GetStaticMesh() || !Material ||
            !Material->GetVectorParameterValue(FName(Param), Value) || !(Value == Wanted))
            continue;
        Out.Add(Each->GetStaticMesh());
    }
    return Out;
}

int32 TrianglesInColour(const FBuiltLevel& Level, const char* Param, const FLinearColor& Srgb)
{
    int32 Triangles = 0;
    for (const UStaticMesh* Mesh : MeshesInColour(Level, Param, Srgb))
        Triangles += Mesh->GetNumTriangles();
    return Triangles;
}

// Measures the start, posts, fall-back posts and tank spots of a built level, in that order. Each
// point gets a walls test, a body test and the distance to the nearest thing its rays meet.
TArray<FKeyPoint> CheckKeyPoints(const FBuiltLevel& Level)
{
    const FKXLevelDef& Def = Level.Builder->Def;
    TArray<FKeyPoint> Points;
    Points.Add({"start", Def.Start});
    for (int32 I = 0; I < Def.Posts.Num(); ++I)
        Points.Add({FString::Printf("post %d", I), Def.Posts[I]});
    for (int32 I = 0; I < Def.FallBackPosts.Num(); ++I)
        Points.Add({FString::Printf("fall-back %d", I), Def.FallBackPosts[I]});
    for (int32 I = 0; I < Def.TankSpots.Num(); ++I)
        Points.Add({FString::Printf("tank %d", I), Def.TankSpots[I].Pos});

    UWorld* World = Level.World.get();
    for (FKeyPoint& P : Points)
    {
        // The point's own height is dropped; rays start at fixed heights above Y = 0.
        const FVector Ground(P.Pos.X, 0.0, P.Pos.Z);
        // Starts true, and one miss among the four axis rays clears it. They run 1 m up, so a
        // lower wall doesn't enclose the point.
        P.bInsideWalls = true;
        for (const FVector& Dir : {FVector(1, 0, 0), FVector(-1, 0, 0), FVector(0, 0, 1), FVector(0, 0, -1)})
        {
            const FVector From = Ground + FVector(0, 1.0, 0);
            P.bInsideWalls &= KX::Ray(World, From, From + Dir * WALL_REACH, KX::RAY_WORLD).bHit;
        }
        // The reach is the starting value, so a point with nothing around it reports 50 m.
        P.Clearance = RAY_REACH;
        for (const double H : RAY_HEIGHTS)
        {
            const FVector From = Ground + FVector(0, H, 0);
            P.bInBody |= Overlaps(World, From);
            for (int32 D = 0; D < RAY_DIRECTIONS; ++D)
            {
                // The rays are 11.25 degrees apart; D = 8 gives a quarter turn, straight along +Z.
                // At 5 m, neighbouring rays are about 1 m apart.
                const double A = 2.0 * FMath::PI * D / RAY_DIRECTIONS;
                const FVector To = From + FVector(std::cos(A), 0.0, std::sin(A)) * RAY_REACH;
                const KX::FRayHit Hit = KX::Ray(World, From, To, KX::RAY_WORLD);
                if (Hit.bHit)
                    P.Clearance = std::min(P.Clearance, FVector::Dist(From, Hit.Point));
            }
        }
    }
    return Points;
}

std::string Describe(const TArray<FKeyPoint>& Points)
{
    std::string Out;
    for (const FKeyPoint& P : Points)
    {
        char Line[160];
        // Prints X and Z but no height, which the checks don't use. snprintf cuts a line that
        // would overrun the buffer.
        std::snprintf(Line, sizeof(Line), "%-12s (%7.2f, %7.2f) clearance %5.2f m%s%s\n", *P.What, P.Pos.X,
                      P.Pos.Z, P.Clearance, P.bInBody ? " IN A BODY" : "",
                      P.bInsideWalls ? "" : " OUTSIDE THE WALLS");
        Out += Line;
    }
    return Out;
}
} // namespace KXTest

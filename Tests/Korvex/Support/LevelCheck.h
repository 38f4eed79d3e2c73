#pragma once
// Checks every built level must pass, for the level tests: one build in a
// fresh world of a chosen kind (dedicated server, client, standalone) with
// its dump, and the key points of its definition (start, posts, fall-back
// posts, tank spots) tested against the level's own bodies: inside the
// walls, in no body, and how far each stands from the nearest one.
// - FBuiltLevel keeps its world alive, so bodies can still be queried.
// - Clearance is the nearest body hit by level rays in 32 directions at
//   0.3 m and 1.2 m above the ground, capped at 50 m.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/Map.h"
#include "Core/String.h"
#include "Levels/KXLevelBuilder.h"
#include "World/World.h"

#include <memory>
#include <string>

namespace KXTest
{
struct FBuiltLevel
{
    std::unique_ptr<UWorld> World;
    std::unique_ptr<FKXLevelBuilder> Builder;
    std::string Dump;
    int32 FlushedMeshes = 0;                      // static-mesh components the final Flush of Build made
    TMap<const class UStaticMesh*, FString> Keys; // the mesh cache's keys as the build left them
};

// Builds Level (through the game's own level builders) in a fresh world.
FBuiltLevel BuildLevel(int32 Level, ENetMode Mode);

// Builds with the process-wide mesh cache emptied, then puts the cache back.
FBuiltLevel BuildLevelColdCache(int32 Level, ENetMode Mode);

// The part of a dump that no data file may change: the box, sphere and hull
// bodies (their components and shapes), then the definition, the animals
// (each one's kind, place, heading, health and box; its model and coat are
// looks) and the generator's end state.
std::string BodiesOf(const std::string& Dump);

// One build per level and process, on a dedicated-server world with a cold
// mesh cache, kept for the tests that only read it.
const FBuiltLevel& SharedBuild(int32 Level);

// The instanced components of a level whose mesh sits in the mesh cache
// under a key starting with Prefix (case-insensitive).
TArray<class UInstancedStaticMeshComponent*> InstancedByKey(const FBuiltLevel& Level, const char* Prefix);
// Instances over all of those.
int32 InstancesByKey(const FBuiltLevel& Level, const char* Prefix);
// True when a level body overlaps the game point (a 1 cm sphere).
bool InBody(const FBuiltLevel& Level, const FVector& GameM);

// The solid boxes at least 3 m high on a footprint of 5 m or more with no
// component of their own at their centre: log cabins, whose logs are batched
// (a plain house is a visible box there; walls are thinner, books and blocks
// visible boxes).
int32 CountLogCabins(const FBuiltLevel& Level);

// The level's single (not instanced) meshes whose material has the vector
// parameter Param ("Color", "Tint") at the sRGB colour Srgb, and their triangles.
TArray<const class UStaticMesh*> MeshesInColour(const FBuiltLevel& Level, const char* Param,
                                                const FLinearColor& Srgb);
int32 TrianglesInColour(const FBuiltLevel& Level, const char* Param, const FLinearColor& Srgb);

struct FKeyPoint
{
    FString What; // "start", "post 3", "fall-back 0", "tank 1"
    FVector Pos = FVector::ZeroVector;
    bool bInsideWalls = false; // a level body stops a ray along +x, -x, +z and -z
    bool bInBody = false;      // a level body overlaps the point at 0.3 m or 1.2 m
    double Clearance = 0.0;    // metres to the nearest body
};

TArray<FKeyPoint> CheckKeyPoints(const FBuiltLevel& Level);
// One line per point, for a test's record.
std::string Describe(const TArray<FKeyPoint>& Points);
} // namespace KXTest

#pragma once
// Run-time static meshes and the components that show them: the game-space
// FKXMesh turned into an engine static mesh (axes, units, normals, tangents,
// colours and the order of every triangle), one cached mesh per name for the
// whole run, and helpers that attach a mesh, a point light or a pool of
// parked instances to an actor. Game thread only; both sides.
// - Every triangle of a mesh with normals faces the side its vertex normals
//   point to, whatever order its producer wrote (the game-to-engine axis map
//   is a mirror); a mesh without normals keeps its order and has up normals.
// - The cache's keys ignore letter case; the first build of a key decides
//   its geometry and colours, and its meshes are rooted for the process.
// - A built mesh has one material slot "KX" with no material.
// - Colours given to AddLight are sRGB; positions are game metres unless a
//   parameter says engine.

#include "Assets/KXMesh.h"
#include "Core/CoreMath.h"
#include "Core/Map.h"
#include "Core/String.h"

#include <utility>

class AActor;
class UInstancedStaticMeshComponent;
class UMaterialInterface;
class UObject;
class UPointLightComponent;
class USceneComponent;
class UStaticMesh;
class UStaticMeshComponent;

namespace KX
{
using FMeshCacheMap = TMap<FString, UStaticMesh*, FStringNoCaseKey>;

// The mesh cache: made on first use, never emptied, outlives worlds.
FMeshCacheMap& MeshCache();

// A new static mesh of Mesh, owned by Outer (the transient package when
// null). ColorScale multiplies the vertex colours' red, green and blue.
UStaticMesh* BuildStaticMesh(UObject* Outer, const FKXMesh& Mesh, float ColorScale = 1.0f);

// The cached mesh of Key; null when there is none yet.
UStaticMesh* FindCachedMesh(const FString& Key);
// Builds Mesh, roots it and stores it under Key (which must be new).
UStaticMesh* StoreCachedMesh(const FString& Key, const FKXMesh& Mesh, float ColorScale);

// The mesh cached under Key; Generator (a callable answering an FKXMesh) is
// called only when Key is not cached yet, and ColorScale is used only then.
template <typename GeneratorT>
UStaticMesh* CachedMesh(const FString& Key, GeneratorT&& Generator, float ColorScale = 1.0f)
{
    if (UStaticMesh* Found = FindCachedMesh(Key))
        return Found;
    const FKXMesh Mesh = std::forward<GeneratorT>(Generator)();
    return StoreCachedMesh(Key, Mesh, ColorScale);
}

// Cached standard shapes, keyed "box_%.3f_%.3f_%.3f", "cyl_%.3f_%.3f_%.3f_%d"
// and "sph_%.3f_%d_%d": lengths that agree to three decimals share a mesh.
UStaticMesh* BoxMesh(const FVector& Size);
UStaticMesh* CylMesh(double TopRadius, double BottomRadius, double Height, int32 Sides);
UStaticMesh* SphereMesh(double Radius, int32 Segments, int32 Rings);

// A registered, movable, collision-free mesh component of Actor, attached to
// Parent (the actor's root when null) at Transform (engine, relative to the
// parent). Null Material leaves slot 0 to the mesh. Null for a null actor.
UStaticMeshComponent* AddMesh(AActor* Actor, USceneComponent* Parent, UStaticMesh* Mesh,
                              UMaterialInterface* Material, const FTransform& Transform,
                              bool bCastShadow = true);

// A registered point light without shadows: Colour sRGB, intensity times pi,
// Radius the attenuation radius in metres, Position the game-space offset
// from Parent (the actor's root when null). Null for a null actor.
UPointLightComponent* AddLight(AActor* Actor, USceneComponent* Parent, const FLinearColor& Colour,
                               double Intensity, double Radius, const FVector& Position);

// An instanced mesh component of Actor with Count instances parked 1000 m
// below the origin at scale 0.0001, each with CustomFloats custom floats.
// Null for a null actor; a negative count makes no instances.
UInstancedStaticMeshComponent* MakePool(AActor* Actor, UStaticMesh* Mesh, UMaterialInterface* Material,
                                        int32 Count, int32 CustomFloats);
} // namespace KX

#pragma once
// FKXLevelBuilder: builds one level from its number alone into a world:
// its visible geometry (batched into one static mesh per material, or
// instanced), its collision (invisible bodies, all convex hulls in one
// collision-only component), its animals and its level definition. The
// scene's build makes one on the stack, calls Build, copies Def and Animals
// and drops it; what it made stays in the world, owned by its Host. Runs on
// every machine; every random value comes from its own Rng in build order,
// so every machine builds the same world. Game space: metres, Y up, radians;
// Euler angles (x, y, z) are the rotation Ry(y) * Rx(x) * Rz(z).
// - Visual geometry never collides and never affects navigation.
// - Build cannot fail: a level number outside 1..9 builds the backyard.
// - A batch that never got a vertex makes no mesh; Multi with no transforms
//   makes no component; with no hull there is no collision component.
// - Batch answers a pointer into Batches: asking for a new material's batch
//   may move the others, so use it before the next Batch call.
// - LevelOverride is a seam for tests: null in the game; when set, Build
//   runs it in place of the level's own builder.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXMesh.h"
#include "Battle/KXHelpers.h"
#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/Map.h"
#include "Core/String.h"
#include "KXScene.h"

class AActor;
class AKXAnimal;
class UBoxComponent;
class UInstancedStaticMeshComponent;
class UMaterialInstanceDynamic;
class UMaterialInterface;
class USphereComponent;
class UStaticMesh;
class UStaticMeshComponent;
class UWorld;

namespace KX
{
// A colour as a level's tables write it: the components taken as they
// stand (no conversion), opaque unless A says otherwise.
inline FLinearColor Srgb(double R, double G, double B, double A = 1.0)
{
    return FLinearColor(float(R), float(G), float(B), float(A));
}
// A plain lit surface of such a colour (MakeLit).
UMaterialInterface* Lit(AActor* Host, double R, double G, double B, float Rough, float Metal, float Spec,
                        EMat Kind = KX_Lit);
} // namespace KX

// A dead figure of a level's table, for FKXLevelBuilder::Fallen.
struct FKXFallenRow
{
    int32 Team;
    double X, Z, Yaw;
    const char* Pose;
};

// One grass blade waiting to be instanced by FlushBlades.
struct FKXBlade
{
    KX::FBasis Basis;                                          // X across, Y up the blade, Z toward its bend
    FVector Pos = FVector::ZeroVector;                         // root point, game metres
    double Width = 1.0;                                        // scale across the blade, metres
    double Height = 1.0;                                       // blade height, metres; scales the bend too
    double Bend = 0.0;                                         // bend amount; picks the mesh
    FLinearColor Color = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f); // per-instance data for the grass material
};

// A cut-out in a log wall: the span along the wall (U0..U1, metres from its
// start) and the heights it spans (Y0..Y1).
struct FKXOpening
{
    double U0 = 0.0;
    double U1 = 0.0;
    double Y0 = 0.0;
    double Y1 = 0.0;
};

struct FKXLevelBuilder
{
    using FLevelOverride = void (*)(FKXLevelBuilder& Builder);
    // Tests only: built in place of the level's own builder when set.
    static FLevelOverride LevelOverride;

    // Meshes several levels share through the mesh cache, each made by one
    // generator: a noise rock "rock_%.2f_%.2f_%.2f_%d" (14 segments, 8 rings),
    // a grit pebble "grit_%d" (size 2, 8 segments, 5 rings) and the beach's
    // footprints "footL" (the mirror image) and "footR".
    static UStaticMesh* RockMesh(const FVector& Size, int32 Seed);
    static UStaticMesh* GritMesh(int32 Seed);
    static UStaticMesh* FootMesh(bool bLeft);

    // The display name of a level number, clamped to 0..9.
    static FString LevelName(int32 Level);
    // The level a level number builds: 1..9 themselves, any other the backyard (0).
    static int32 LevelToBuild(int32 Level);

    // Builds the whole level: host, default definition, the level's own
    // builder, Flush, and the collision component of the gathered hulls.
    // BodyMats: the American and German body materials; GlowMat: the
    // effects' glow material.
    void Build(UWorld* InWorld, int32 LevelIndex, UMaterialInterface** BodyMats, UMaterialInterface* GlowMat);

    // A new KX_LogWood instance on Host with "Color" (sRGB in); its batch keeps vertex colours.
    UMaterialInstanceDynamic* LogMat(const FLinearColor& Color);
    // A new KX_Hide instance on Host with "ColA", "ColB" (sRGB in) and "Seed".
    UMaterialInstanceDynamic* Hide(const FLinearColor& ColA, const FLinearColor& ColB, double Seed);

    // The growing mesh of Material, made (and ordered) on first request.
    FKXMesh* Batch(UMaterialInterface* Material);
    // A convex polygon (at least three points) as a fan, every vertex Normal.
    void Poly(UMaterialInterface* Material, const TArray<FVector>& Points, const FVector& Normal);
    // An oriented box of full extents Size along the basis axes (used as
    // given, not normalised), centred on Centre. Visual only.
    void Q(UMaterialInterface* Material, const FVector& Centre, const FVector& Size, const KX::FBasis& Basis);
    // One visual mesh component on Host at Pos turned by the Euler angles Rot.
    UStaticMeshComponent* VisG(UStaticMesh* Mesh, UMaterialInterface* Material, const FVector& Pos,
                               const FVector& Rot, bool bShadow);
    // A level's own uncached mesh (a floor, a plane, a terrain) with every
    // vertex moved by Offset, built at colour scale 1 and added to Host at the
    // identity transform. Visual only.
    UStaticMeshComponent* VisMesh(FKXMesh Mesh, const FVector& Offset, UMaterialInterface* Material,
                                  bool bShadow);
    // One collision-free instanced component of Mesh on Host: Transforms are
    // world-space engine transforms, Colors the four custom floats of each
    // instance as given (white past the end). Null when Transforms is empty.
    UInstancedStaticMeshComponent* Multi(UStaticMesh* Mesh, UMaterialInterface* Material,
                                         const TArray<FTransform>& Transforms,
                                         const TArray<FLinearColor>& Colors, bool bShadow);
    // Turns the batches and the sandbag list into components and empties them.
    void Flush();

    // Collision bodies: invisible, movable, world-static, blocking every
    // channel, never affecting navigation; each box and sphere its own
    // component on Host, every hull an entry of Hulls.
    // A box body of full extents |Size| (a negative size counts as positive)
    // at Centre turned by the Euler angles Rot.
    UBoxComponent* BodyBox(const FVector& Size, const FVector& Centre, const FVector& Rot);
    // A sphere body of Radius metres at Centre.
    USphereComponent* BodySphere(double Radius, const FVector& Centre);
    // A convex hull: Points in the hull's own frame, placed at Pos turned by
    // the Euler angles Rot, appended to Hulls in engine centimetres.
    void BodyHull(const TArray<FVector>& Points, const FVector& Pos, const FVector& Rot);
    // A 14-sided prism hull of Radius, Height along its local Y, centred on Centre.
    void BodyCyl(double Radius, double Height, const FVector& Centre, const FVector& Rot);
    // The solid visible box: a cached box mesh (sizes that agree to the
    // millimetre share the first one's mesh) in Material, and its box body.
    UStaticMeshComponent* Box(const FVector& Size, const FVector& Centre, UMaterialInterface* Material,
                              const FVector& Rot);

    // A visual-only model mesh ("model_" + Model; a 0.4 m box when its file
    // is missing) at Pos turned by Yaw about Y.
    UStaticMeshComponent* Prop(const FString& Model, UMaterialInterface* Material, const FVector& Pos,
                               double Yaw);
    // A solid rock sunk to 0.3 of its height, its own tinted material, a
    // hull reaching 0.2 m below the ground. Draws nothing from Rng: its shape
    // is Size and Seed alone.
    void Rock(double X, double Z, const FVector& Size, int32 Seed, double Yaw, const FLinearColor& Tint);
    // A horizontal cylinder with its hull, its axis along (cos Yaw, 0, -sin Yaw),
    // centred at height Y, or resting on the ground when Y is negative.
    void Lying(double X, double Z, double Radius, double Length, double Yaw, UMaterialInterface* Material,
               double Y);
    // A dead figure face down 0.16 m above the ground, visual only: American
    // for Team 0, German for any other; Pose "kneel" kneels, "ready" shows the
    // carrying mesh (letter case ignored).
    void Fallen(int32 Team, double X, double Z, double Yaw, const FString& Pose);
    void Fallen(const FKXFallenRow& Row) { Fallen(Row.Team, Row.X, Row.Z, Row.Yaw, Row.Pose); }
    // Spawns a farm animal (always, whatever it overlaps), sets it up at
    // (X, 0, Z) and appends it to Animals; nothing when the spawn fails.
    AKXAnimal* Animal(const FString& Name, UMaterialInterface* Material, double X, double Z, double Yaw);

    // One white blade rooted 5 cm below the ground at (X, Z), Height tall;
    // five draws from Rng.
    FKXBlade Blade(double X, double Z, double Height);
    // A grass colour: dry straw (two draws) or green with a variation in its
    // alpha (four draws). Single precision.
    FLinearColor GrassColor();
    // Instances every blade into six bend buckets (one instanced component
    // per bucket that has blades, one grass material for all) and empties Blades.
    void FlushBlades(TArray<FKXBlade>& Blades, bool bShadow);

    // Empties the first seventeen material slots (LogWallMat through the
    // level slot after RubbleMat's first), as every level but the backyard
    // does before it sets its own.
    void ClearKitSlots();

    // The structure kit. Each piece reads the material slots as it runs and
    // draws from Rng in a fixed order; its collision comes from the bodies.
    // Side letters: N the z0 side, S the z1 side, W the x0 side, E the x1 side.
    // A degenerate piece (a zero or inverted footprint, sandbags between one
    // point, a book whose spine axis is not 0..2) builds nothing and draws nothing.

    // A ten-sided log from A to B into Material's batch: four draws (shade,
    // texture offset); nothing, no draw and no batch under 0.08 m.
    void Log(UMaterialInterface* Material, const FVector& A, const FVector& B, double Radius);
    // Courses of LogWallMat logs 0.7 m apart along Dir from Start, 0.35 m
    // inside the wall line, their ends 0.5 m past the corners, broken by the
    // openings each course meets.
    void LogWall(const FVector& Start, const FVector& Dir, const FVector& Out, double Length, double Bottom,
                 double Top, bool bNoOffset, const TArray<FKXOpening>& Cuts);
    // The windows of a wall (one per bay and storey) and, with bDoor, a door;
    // one draw picks the door's bay when there are two bays or more.
    TArray<FKXOpening> Openings(double Length, double Height, bool bDoor);
    // A solid log cabin with a plank roof, gables of logs, a ridge log and,
    // on a long steep roof, a chimney. Sides: the walls with openings.
    void LogHouse(double X0, double X1, double Z0, double Z1, double Height, UMaterialInterface* RoofMat,
                  const FString& Sides, bool bRidgeAlongZ, double RoofHeight, bool bDoor);
    // LogHouse while LogWallMat is set; else a plain solid box with a gabled
    // roof, which draws nothing.
    void House(double X0, double X1, double Z0, double Z1, double Height, UMaterialInterface* WallMat,
               UMaterialInterface* RoofMat, const FString& Sides, bool bRidgeAlongZ, double RoofHeight,
               bool bDoor);
    // The stumps of a log house on the walls Sides names (N, S, W, any other
    // letter E), with a gap per wall, two heaps inside and three fallen beams.
    void Ruin(double X0, double X1, double Z0, double Z1, const FString& Sides);
    // A solid heap about Size centred on (X, Z): twelve logs and a plank while
    // LogWallMat is set (72 draws besides the logs' own), else a rubble mound
    // in RubbleMat (no draws).
    void Heap(double X, double Z, const FVector& Size, int32 Seed);
    // One solid box from A to B, Rows high, and its bags on the
    // instanced-sphere list (two draws a bag: yaw, then shade).
    void Sandbags(const FVector& A, const FVector& B, int32 Rows);
    // An upright solid barrel in BarrelMat.
    void Barrel(double X, double Z);
    // A solid two-wheeled cart, its shafts toward its turned +X.
    void Cart(double X, double Z, double Yaw);
    // A solid page block of Size at Centre with covers and a spine in
    // CoverMat; SpineAxis 0 x, 1 y, 2 z.
    void Book(const FVector& Centre, const FVector& Size, UMaterialInterface* CoverMat, double Yaw,
              int32 SpineAxis);
    // A crayon lying along Yaw: a solid body and a sharpened tip; a negative Y rests it on the ground.
    void Crayon(double X, double Z, double Length, double Yaw, UMaterialInterface* Material, double Y);

    // A flower pot upside down, H tall, its rim on the ground at (X, Z): a
    // solid tapered body in Material, a solid rim and a drain hole in HoleMat.
    // No draws.
    void UpturnedPot(double X, double Z, double R, double H, UMaterialInterface* Material,
                     UMaterialInterface* HoleMat);

    // Level 0, and any number the game does not know.
    void BuildBackyard();
    // The levels' own builders, one file each.
    void BuildTown();
    void BuildBeach();
    void BuildForest();
    void BuildFarm();
    void BuildGarage();
    void BuildCabins();
    void BuildPicnic();
    void BuildKitchen();
    void BuildPatio();

    FKXLevelDef Def;
    AActor* Host = nullptr;
    TArray<AKXAnimal*> Animals;
    UWorld* World = nullptr;
    KX::FRng Rng; // default State 0xe4b5c47da29fd8bf; each level sets its own
    UMaterialInterface* TeamMats[3] = {nullptr, nullptr, nullptr}; // American, German, glow
    TArray<TArray<FVector>> Hulls;                                 // engine centimetres
    TMap<UMaterialInterface*, FKXMesh> Batches;
    TArray<UMaterialInterface*> BatchOrder;
    TSet<UMaterialInterface*> LogMats;
    TArray<FTransform> BagXforms; // engine units, one per sandbag
    TArray<FLinearColor> BagColors;

    // Material slots, read by the structure kit; the level slots are free
    // for a level builder's own materials.
    UMaterialInterface* LogWallMat = nullptr;
    UMaterialInterface* RidgeMat = nullptr;
    UMaterialInterface* PlankMat = nullptr;
    UMaterialInterface* ChimneyMat = nullptr;
    UMaterialInterface* FillMat = nullptr;
    UMaterialInterface* CartMat = nullptr;
    UMaterialInterface* BarrelMat = nullptr;
    UMaterialInterface* LevelMat1 = nullptr;
    UMaterialInterface* BeamMat = nullptr;
    UMaterialInterface* PageMat = nullptr;
    UMaterialInterface* BagMat = nullptr;
    UMaterialInterface* LevelMat2 = nullptr;
    UMaterialInterface* LevelMat3 = nullptr;
    UMaterialInterface* LevelMat4 = nullptr;
    UMaterialInterface* RubbleMat = nullptr;
    UMaterialInterface* LevelMat5 = nullptr;
    UMaterialInterface* LevelMat6 = nullptr;
    UMaterialInterface* LevelMat7 = nullptr;
    UMaterialInterface* LevelMat8 = nullptr;
    UMaterialInterface* LevelMat9 = nullptr;
    UMaterialInterface* LevelMat10 = nullptr;
    UMaterialInterface* LevelMat11 = nullptr;
    UMaterialInterface* LevelMat12 = nullptr;

    // Level lists, used by the forest (cones) and the farm (cabbages).
    TArray<FTransform> ConeXforms;
    TArray<FLinearColor> ConeColors;
    TArray<FTransform> CabbageXforms;
    TArray<FLinearColor> CabbageColors;

private:
    // The level's own builder, or LevelOverride when set.
    void RunLevel(int32 LevelIndex);
    // All of Hulls in one collision-only component on Host; empties Hulls.
    void MakeCollision();
};

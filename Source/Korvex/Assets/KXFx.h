#pragma once
// FKXFx: the short-lived visuals of one battle (dust, flying chips, tracer
// streaks, explosion fireballs with their flash of light, smoke from
// damaged tanks, falling snow). One per scene, owned by value; particles are
// plain records in fixed rings drawn through a few instanced meshes of a
// host actor at the origin. Game space: metres, seconds, Y up.
// - Init sets up the host, the materials and the pools; everything before
//   it (and after the host is gone) is ignored.
// - Spawning never allocates: rings overwrite their oldest slot by position.
// - Step simulates and rewrites every pool's transforms once; only the
//   scene's presentation calls it, where a local person is found.
// - On a dedicated server nothing is drawn: particles are recorded, pools
//   stay parked, and a blast makes no fireball. Live fireballs are capped
//   (the oldest is dropped), so a world that never steps its effects does
//   not collect them without bound.

#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/Object.h"

class AActor;
class UInstancedStaticMeshComponent;
class UMaterialInstanceDynamic;
class UPointLightComponent;
class UStaticMeshComponent;
class UWorld;
struct FKXAudio;

// A smoke emitter that follows an actor (a damaged tank appends them).
struct FKXSmokeSource
{
    TWeakObjectPtr<AActor> Actor;         // removed from the effects once this is gone
    FVector Offset = FVector::ZeroVector; // emission point in the actor's own game frame, metres
    double Size = 1.0;                    // size factor of the puffs
    double Rate = 0.0;                    // puffs per second
    double Accum = 0.0;                   // fractional puffs owed
};

struct FKXFx
{
    static constexpr int32 ChipCount = 500;
    static constexpr int32 SpriteCount = 500;
    static constexpr int32 TraceCount = 48;
    static constexpr int32 SnowCount = 1400;
    // Fireballs alive at once; a further blast drops the oldest first.
    static constexpr int32 MaxFireballs = 32;

    // A small box thrown from an impact.
    struct FChip
    {
        FVector Pos = FVector::ZeroVector;
        FVector Vel = FVector::ZeroVector;
        double Life = 0.0; // seconds left; hidden at 0 or below
        double Size = 1.0; // scale of the 0.07 m box
        FLinearColor Color = FLinearColor::White;
    };

    // A camera-facing square of dust or smoke.
    struct FSprite
    {
        FVector Pos = FVector::ZeroVector;
        FVector Vel = FVector::ZeroVector;
        FVector Accel = FVector::ZeroVector; // constant acceleration (buoyancy, drift)
        double Life = 0.0;                   // seconds left; hidden at 0 or below
        double MaxLife = 1.0;
        double Size = 1.0;       // full edge length, metres
        double Drag = 0.0;       // velocity damping per second
        double StartScale = 1.0; // fraction of Size at birth
        double Alpha = 1.0;      // opacity at birth
        FLinearColor Color = FLinearColor::White;
    };

    // One tracer streak, shown whole for its life.
    struct FTrace
    {
        FTransform Xform = FTransform::Identity; // engine space, centimetres
        double Life = 0.0;
    };

    // One explosion fading out; its components belong to the host.
    struct FFireball
    {
        UStaticMeshComponent* Sphere = nullptr;
        UMaterialInstanceDynamic* Mat = nullptr;
        UPointLightComponent* Light = nullptr;
        double Age = 0.0; // seconds since the blast
    };

    // Sets the effects up for a scene of World; Audio (may be null) plays the blasts.
    void Init(UWorld* InWorld, FKXAudio* InAudio);
    // Count dust sprites at Pos; Size scales their speed and size. Colour is sRGB.
    void Dust(const FVector& Pos, const FLinearColor& Color, double Size, int32 Count);
    // Count chips thrown out around Normal (straight up when it is zero).
    void Puff(const FVector& Pos, const FVector& Normal, const FLinearColor& Color, int32 Count);
    // A streak from a muzzle point to an impact point; none below 0.6 m.
    void Tracer(const FVector& From, const FVector& To);
    // An explosion at a point, with its sound.
    void Blast(const FVector& Pos);
    // Falling snow around the camera; later calls do nothing.
    void EnableSnow();
    // One frame: CamRot is the camera's engine rotation, CamPos its game point.
    void Step(double Dt, const FQuat& CamRot, const FVector& CamPos);

    // The effects are set up and their host still stands.
    bool IsReady() const { return HostRef.IsValid(); }
    // Pools and fireballs are drawn (false on a dedicated server).
    bool IsDrawn() const { return bDraw; }

    AActor* Host = nullptr;
    UMaterialInstanceDynamic* FlashMat = nullptr;
    UMaterialInstanceDynamic* TraceMat = nullptr;
    UWorld* World = nullptr;
    FKXAudio* Audio = nullptr;
    UInstancedStaticMeshComponent* ChipPool = nullptr;
    UInstancedStaticMeshComponent* SpritePool = nullptr;
    UInstancedStaticMeshComponent* TracePool = nullptr;
    UInstancedStaticMeshComponent* SnowPool = nullptr;
    TArray<FChip> Chips;
    TArray<FSprite> Sprites;
    TArray<FTrace> Traces;
    TArray<FFireball> Fireballs;
    TArray<FKXSmokeSource> Smokes;
    TArray<FVector> SnowPos;
    TArray<FVector> SnowVel;
    int32 NextChip = 0;
    int32 NextSprite = 0;
    int32 NextTrace = 0;

private:
    FSprite& TakeSprite();
    void StepSmoke(double Dt);
    void StepChips(double Dt);
    void StepSprites(double Dt, const FQuat& CamRot);
    void StepTraces(double Dt);
    void StepFireballs(double Dt);
    void StepSnow(double Dt, const FVector& CamPos);
    void DropFireball(int32 Index);

    TWeakObjectPtr<AActor> HostRef;
    bool bDraw = true;
    TArray<FTransform> Scratch; // reused for every batch write
};

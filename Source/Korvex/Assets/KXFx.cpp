#include "Assets/KXFx.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXMesh.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h" // StaticMeshComponent.h needs the full mesh class
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr double MinSquared = 1e-6;     // below this a direction falls back
constexpr double MinTracerLength = 0.6; // metres
constexpr double TracerLife = 0.05;     // seconds
constexpr double TracerWidth = 0.035;   // metres
constexpr double ChipGravity = 14.0;    // metres per second squared
constexpr double FireballLife = 0.28;   // seconds
constexpr double BlastLight = 8.0;      // game intensity, times pi for the engine
constexpr double SnowBox = 56.0;        // metres, the square of flakes around the camera
constexpr double SnowTop = 13.5;        // metres a flake climbs back up when it lands
constexpr double SnowFloor = -0.2;      // metres
// A smoke source owes at most a ring's worth of puffs in one frame: more
// would only overwrite each other (and a huge rate would never finish).
constexpr double MaxPuffsPerFrame = double(FKXFx::SpriteCount);

// Where an unused instance waits: 1 km below the origin and shrunk to almost nothing. Pools keep
// their full count, so an idle slot is hidden this way and not removed.
const FTransform& Parked()
{
    static const FTransform Transform(FQuat::Identity, FVector(0.0, 0.0, -100000.0), FVector(0.0001));
    return Transform;
}

double U(double Lo, double Hi)
{
    return KX::Rng().Range(Lo, Hi);
}

// Instance writes are in world space with teleport; the batch marks the pool.
void WritePool(UInstancedStaticMeshComponent* Pool, const TArray<FTransform>& Transforms)
{
    if (Pool && IsValid(Pool))
        Pool->BatchUpdateInstancesTransforms(0, Transforms, true, true, true);
}
} // namespace

void FKXFx::Init(UWorld* InWorld, FKXAudio* InAudio)
{
    World = InWorld;
    Audio = InAudio;
    Host = KX::SpawnHost(World, FVector::ZeroVector, 0.0);
    HostRef = Host;
    // With no world this stays true. On a dedicated server it is false, and no pool is written and
    // no fireball made.
    bDraw = !(World && World->GetNetMode() == NM_DedicatedServer);

    // Emptied before the host is tested, so a failed Init leaves arrays of length 0, which is what
    // the spawning calls and Step check for.
    Chips.Empty();
    Sprites.Empty();
    Traces.Empty();
    Fireballs.Empty();
    Smokes.Empty();
    SnowPos.Empty();
    SnowVel.Empty();
    NextChip = NextSprite = NextTrace = 0;
    SnowPool = nullptr;
    ChipPool = SpritePool = TracePool = nullptr;
    FlashMat = TraceMat = nullptr;
    if (!Host)
        return;

    FlashMat = KX::MakeUnlit(Host, FLinearColor(1.0f, 0.8f, 0.35f, 1.0f), 4.0f, -1.0f);
    TraceMat = KX::MakeUnlit(Host, FLinearColor(1.0f, 0.92f, 0.55f, 1.0f), 4.0f, -1.0f);
    UMaterialInstanceDynamic* ChipMat = KX::MakeLit(Host, FLinearColor::White, 0.4f, 0.0f, 0.5f, KX::KX_Lit);
    UMaterialInstanceDynamic* SpriteMat =
        UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Particle), Host);

    // The last argument is the number of custom values per instance: three for a chip's colour,
    // four for a sprite's colour and opacity, none for tracers. The Step methods write exactly
    // these indices.
    ChipPool = KX::MakePool(Host, KX::BoxMesh(FVector(0.07, 0.07, 0.07)), ChipMat, ChipCount, 3);
    SpritePool = KX::MakePool(Host,
                              KX::CachedMesh(
                                  "sprite", [] { return KX::MeshSprite(); }, 1.0f),
                              SpriteMat, SpriteCount, 4);
    // A box of side 1, so that a tracer's scale is directly its width and length in metres.
    TracePool = KX::MakePool(Host, KX::BoxMesh(FVector(1.0, 1.0, 1.0)), TraceMat, TraceCount, 0);

    Chips.SetNum(ChipCount);
    Sprites.SetNum(SpriteCount);
    Traces.SetNum(TraceCount);
    Scratch.Reserve(SnowCount);
}

// Hands out sprite slots in a ring, so when all are in use the oldest one handed out is taken
// over. The slot still holds its former values, and the caller must set every field. Sprites must
// already have SpriteCount entries.
FKXFx::FSprite& FKXFx::TakeSprite()
{
    FSprite& Sprite = Sprites[NextSprite];
    NextSprite = (NextSprite + 1) % SpriteCount;
    return Sprite;
}

void FKXFx::Dust(const FVector& Pos, const FLinearColor& Color, double Size, int32 Count)
{
    if (Sprites.Num() != SpriteCount)
        return;
    const FLinearColor Lin = KX::ToLinear(Color);
    for (int32 I = 0; I < Count; ++I)
    {
        // Each draw goes to its own local because C++ doesn't fix the order in which arguments are
        // evaluated. Drawn inside the constructor call, the sequence could differ between
        // compilers.
        const double U1 = U(0.0, 1.0);
        const double U2 = U(0.0, 1.0);
        const double U3 = U(0.0, 1.0);
        // Y runs from 0.48 to 1.78, so dust always leaves upwards, while X and Z spread to 1.3
        // either way.
        FVector D(1.3 * (2.0 * U1 - 1.0), 1.0 + 1.3 * (U2 - 0.4), 1.3 * (2.0 * U3 - 1.0));
        const double Sq = D.SizeSquared();
        D = Sq < MinSquared ? FVector(0.0, 1.0, 0.0) : D / std::sqrt(Sq);
        const double Speed = U(0.6, 2.4);
        const double Drag = U(2.0, 3.0);
        const double Scale = U(0.8, 1.7);

        FSprite& Sprite = TakeSprite();
        Sprite.Pos = Pos;
        // Size scales the speed as well as the sprite, so a bigger cloud also spreads faster.
        Sprite.Vel = D * (Speed * Size);
        Sprite.Drag = Drag;
        Sprite.Size = Scale * Size;
        Sprite.Accel = FVector(0.0, 0.4, 0.0);
        Sprite.Life = Sprite.MaxLife = 1.2;
        Sprite.StartScale = 0.35;
        Sprite.Alpha = 0.75;
        Sprite.Color = Lin;
    }
}

void FKXFx::Puff(const FVector& Pos, const FVector& Normal, const FLinearColor& Color, int32 Count)
{
    if (Chips.Num() != ChipCount)
        return;
    const double NormalSq = Normal.SizeSquared();
    // A missing or tiny normal counts as straight up.
    const FVector N = NormalSq < MinSquared ? FVector(0.0, 1.0, 0.0) : Normal / std::sqrt(NormalSq);
    const FLinearColor Lin = KX::ToLinear(Color);
    for (int32 I = 0; I < Count; ++I)
    {
        const double Ox = U(-1.0, 1.0);
        const double Oy = U(-1.0, 1.0);
        const double Oz = U(-1.0, 1.0);
        // The spread of up to 0.9 per axis tilts the normal into a cone-like spray.
        FVector D = N + FVector(Ox, Oy, Oz) * 0.9;
        const double Sq = D.SizeSquared();
        // The spread can almost cancel the normal, and dividing by that length would blow up, so
        // the plain normal is used.
        D = Sq < MinSquared ? N : D / std::sqrt(Sq);
        const double Speed = U(2.0, 6.5);
        const double Size = U(0.5, 1.5);

        // The same ring scheme as TakeSprite: a burst larger than the free slots overwrites the
        // oldest chips.
        FChip& Chip = Chips[NextChip];
        NextChip = (NextChip + 1) % ChipCount;
        Chip.Pos = Pos;
        Chip.Vel = D * Speed;
        Chip.Life = 0.6;
        Chip.Size = Size;
        Chip.Color = Lin;
    }
}

void FKXFx::Tracer(const FVector& From, const FVector& To)
{
    if (Traces.Num() != TraceCount)
        return;
    const double Length = (To - From).Size();
    if (!(Length >= MinTracerLength) || !std::isfinite(Length)) // NaN points draw nothing either
        return;
    const FVector D = (To - From) / Length;
    // Within about 11 degrees of vertical the usual up vector is nearly parallel to the line, so
    // another is used to keep the cross product well conditioned.
    const FVector Up = std::abs(D.Y) > 0.98 ? FVector(1.0, 0.0, 0.0) : FVector(0.0, 1.0, 0.0);
    KX::FBasis Basis = KX::FBasis::LookingAt(D, Up);
    // LookingAt gives unit axes with Z along the line, so these factors become the box's size. A
    // 30 m tracer gets engine scale (30, 0.035, 0.035), and is placed at the midpoint because the
    // box grows both ways from its centre.
    Basis.X = Basis.X * TracerWidth;
    Basis.Y = Basis.Y * TracerWidth;
    Basis.Z = Basis.Z * Length;

    FTrace& Trace = Traces[NextTrace];
    NextTrace = (NextTrace + 1) % TraceCount;
    Trace.Xform = Basis.ToUE((From + To) * 0.5);
    Trace.Life = TracerLife;
}

void FKXFx::Blast(const FVector& Pos)
{
    if (!IsReady() || Chips.Num() != ChipCount)
        return;
    // A dedicated server never draws, and never steps its effects: a
    // fireball there would only wait for the world to end.
    if (bDraw)
    {
        // Fireballs cost components and a light each, so their number is capped. The one with the
        // greatest age, which is the most faded, makes room.
        if (Fireballs.Num() >= MaxFireballs)
        {
            int32 Oldest = 0;
            for (int32 I = 1; I < Fireballs.Num(); ++I)
                if (Fireballs[I].Age > Fireballs[Oldest].Age)
                    Oldest = I;
            DropFireball(Oldest);
        }
        // Each fireball needs its own material, since StepFireballs fades the opacity of each by
        // its own age.
        UMaterialInstanceDynamic* Mat =
            KX::MakeUnlit(Host, FLinearColor(1.0f, 0.75f, 0.3f, 1.0f), 3.0f, 1.0f);
        const FTransform Place(FQuat::Identity, KX::UEPoint(Pos + FVector(0.0, 0.5, 0.0)), FVector(0.3));
        UStaticMeshComponent* Sphere =
            KX::AddMesh(Host, nullptr, KX::SphereMesh(1.0, 24, 12), Mat, Place, false);
        UPointLightComponent* Light =
            KX::AddLight(Host, Sphere, FLinearColor(1.0f, 0.7f, 0.3f, 1.0f), 8.0, 18.0, FVector::ZeroVector);
        // The light hangs on the sphere, which grows from scale 0.3 to 5.5. Absolute scale keeps
        // that growth from reaching the light, while it still follows the sphere's position.
        if (Light)
            Light->SetAbsolute(false, false, true);
        FFireball Fireball;
        Fireball.Sphere = Sphere;
        Fireball.Mat = Mat;
        Fireball.Light = Light;
        Fireballs.Add(Fireball);
    }

    Puff(Pos + FVector(0.0, 0.3, 0.0), FVector(0.0, 1.0, 0.0), FLinearColor(0.252f, 0.234f, 0.21f, 1.0f), 40);
    Dust(Pos + FVector(0.0, 0.6, 0.0), FLinearColor(0.315f, 0.2925f, 0.2625f, 1.0f), 4.0, 14);
    if (Audio)
        Audio->PlayAt("boom", Pos, 10.0);
}

void FKXFx::EnableSnow()
{
    // A second call changes nothing, so flakes already falling are not scattered anew.
    if (SnowPool || !IsReady())
        return;
    UMaterialInstanceDynamic* Mat = KX::MakeUnlit(Host, FLinearColor::White, 0.9f, -1.0f);
    SnowPool = KX::MakePool(Host, KX::BoxMesh(FVector(0.05, 0.05, 0.05)), Mat, SnowCount, 0);
    SnowPos.SetNum(SnowCount);
    SnowVel.SetNum(SnowCount);
    for (int32 I = 0; I < SnowCount; ++I)
    {
        // Flakes start spread over the whole box, 28 m either way and at all heights, so snow is
        // already falling in the first frame.
        const double X = U(-28.0, 28.0);
        const double Y = U(0.0, SnowTop);
        const double Z = U(-28.0, 28.0);
        SnowPos[I] = FVector(X, Y, Z);
        const double Dx = U(0.05, 0.45);
        const double Dz = U(-0.1, 0.3);
        const double Speed = U(1.6, 2.6);
        // The direction is normalised before the speed is applied, so sideways drift doesn't make
        // a flake faster than its drawn 1.6 to 2.6 m/s.
        SnowVel[I] = FVector(Dx, -1.0, Dz).GetSafeNormal() * Speed;
    }
}

void FKXFx::Step(double Dt, const FQuat& CamRot, const FVector& CamPos)
{
    if (!IsReady() || Sprites.Num() != SpriteCount)
        return;
    // Smoke goes before the sprites because it only fills slots. Its new puffs are then moved and
    // drawn in the same frame.
    StepSmoke(Dt);
    StepChips(Dt);
    StepSprites(Dt, CamRot);
    StepTraces(Dt);
    StepFireballs(Dt);
    StepSnow(Dt, CamPos);
}

void FKXFx::StepSmoke(double Dt)
{
    // Backwards, so that RemoveAtSwap can only move in a source that has already been handled.
    for (int32 I = Smokes.Num() - 1; I >= 0; --I)
    {
        FKXSmokeSource& Source = Smokes[I];
        const AActor* Actor = Source.Actor.Get();
        if (!IsValid(Actor))
        {
            Smokes.RemoveAtSwap(I);
            continue;
        }
        // Fractions of a puff carry over between frames. A rate of 10 with frames of 0.016 s adds
        // 0.16 each time, so the seventh frame reaches 1.12, releases one puff and keeps 0.12.
        Source.Accum += Source.Rate * Dt;
        // Drops whole puffs above the cap but keeps the fraction, so the rhythm continues after a
        // long frame.
        if (Source.Accum > MaxPuffsPerFrame)
            Source.Accum = MaxPuffsPerFrame + (Source.Accum - std::floor(Source.Accum));
        // The negated test also turns away a NaN, which would otherwise go on to the spawning
        // code.
        if (!(Source.Accum >= 1.0))
            continue;
        const USceneComponent* Root = Actor->GetRootComponent();
        const FTransform& Place = Root ? Root->GetComponentTransform() : FTransform::Identity;
        // Offset is in metres in the actor's own frame. It is converted to engine units, carried
        // through the actor's transform and brought back to game metres, so the smoke follows the
        // actor's turning. Without a root component the offset is taken as a world position.
        const FVector At = KX::GamePoint(Place.TransformPosition(KX::UEPoint(Source.Offset)));
        while (Source.Accum >= 1.0)
        {
            Source.Accum -= 1.0;
            const double Dx = U(-0.2, 0.2);
            const double Dz = U(-0.2, 0.2);
            const FVector D = FVector(Dx, 1.0, Dz).GetSafeNormal();
            const double Speed = U(1.5, 3.0);
            const double Size = U(1.5, 3.5);

            FSprite& Sprite = TakeSprite();
            Sprite.Pos = At;
            Sprite.Vel = D * Speed;
            Sprite.Accel = FVector(0.6, 0.5, 0.0);
            Sprite.Life = Sprite.MaxLife = 3.5;
            Sprite.Size = Size * Source.Size;
            Sprite.Drag = 0.0;
            Sprite.StartScale = 1.0;
            Sprite.Alpha = 0.7;
            Sprite.Color = FLinearColor(0.0071944f, 0.0071944f, 0.0071944f, 1.0f); // sRGB grey 0.08
        }
    }
}

void FKXFx::StepChips(double Dt)
{
    Scratch.Reset();
    for (int32 I = 0; I < Chips.Num(); ++I)
    {
        FChip& Chip = Chips[I];
        if (Chip.Life <= 0.0)
        {
            // Dead slots must add an entry too. The batch is written from instance 0 on, so
            // skipping one would shift every later chip to the wrong instance.
            Scratch.Add(Parked());
            continue;
        }
        Chip.Life -= Dt;
        // Velocity changes before position, so gravity already acts on a chip's first step.
        Chip.Vel.Y -= ChipGravity * Dt;
        Chip.Pos += Chip.Vel * Dt;
        Scratch.Add(FTransform(FQuat::Identity, KX::UEPoint(Chip.Pos), FVector(Chip.Size)));
        if (bDraw && ChipPool)
        {
            // Colours go in before WritePool, whose batch marks the pool as changed. They are
            // rewritten each frame because a ring slot may have been taken over by a chip of
            // another colour.
            ChipPool->SetCustomDataValue(I, 0, Chip.Color.R);
            ChipPool->SetCustomDataValue(I, 1, Chip.Color.G);
            ChipPool->SetCustomDataValue(I, 2, Chip.Color.B);
        }
    }
    if (bDraw)
        WritePool(ChipPool, Scratch);
}

void FKXFx::StepSprites(double Dt, const FQuat& CamRot)
{
    Scratch.Reset();
    for (int32 I = 0; I < Sprites.Num(); ++I)
    {
        FSprite& Sprite = Sprites[I];
        if (Sprite.Life <= 0.0)
        {
            Scratch.Add(Parked());
            continue;
        }
        Sprite.Life -= Dt;
        // Clamped at 0 because a long frame would otherwise reverse the motion: drag 3 over 0.5 s
        // gives 1 - 1.5 = -0.5.
        const double Keep = std::max(0.0, 1.0 - Sprite.Drag * Dt);
        Sprite.Vel = (Sprite.Vel + Sprite.Accel * Dt) * Keep;
        Sprite.Pos += Sprite.Vel * Dt;
        // Runs from 0 at birth to 1 at the end of life. The clamp covers the last step, where Life
        // drops below 0.
        const double Age =
            1.0 - std::clamp(Sprite.MaxLife > 0.0 ? Sprite.Life / Sprite.MaxLife : 0.0, 0.0, 1.0);
        // Grows evenly from StartScale to full size. Dust of size 2 starts at 0.7, is 1.35 halfway
        // and ends at 2, while smoke has a StartScale of 1 and keeps its size.
        const double Scale = Sprite.Size * (Sprite.StartScale + (1.0 - Sprite.StartScale) * Age);
        // All sprites take the camera's rotation, which keeps the flat mesh turned to the viewer.
        Scratch.Add(FTransform(CamRot, KX::UEPoint(Sprite.Pos), FVector(Scale)));
        if (bDraw && SpritePool)
        {
            SpritePool->SetCustomDataValue(I, 0, Sprite.Color.R);
            SpritePool->SetCustomDataValue(I, 1, Sprite.Color.G);
            SpritePool->SetCustomDataValue(I, 2, Sprite.Color.B);
            SpritePool->SetCustomDataValue(I, 3, float((1.0 - Age) * Sprite.Alpha));
        }
    }
    if (bDraw)
        WritePool(SpritePool, Scratch);
}

void FKXFx::StepTraces(double Dt)
{
    Scratch.Reset();
    for (FTrace& Trace : Traces)
    {
        // Tested before the time is taken off, so even a frame longer than the tracer's whole life
        // shows it once. Frames of 0.02 s show it three times.
        if (Trace.Life > 0.0)
        {
            Trace.Life -= Dt;
            Scratch.Add(Trace.Xform);
        }
        else
        {
            Scratch.Add(Parked());
        }
    }
    if (bDraw)
        WritePool(TracePool, Scratch);
}

void FKXFx::StepFireballs(double Dt)
{
    for (int32 I = Fireballs.Num() - 1; I >= 0; --I)
    {
        FFireball& Fireball = Fireballs[I];
        Fireball.Age += Dt;
        const double F = std::clamp(Fireball.Age / FireballLife, 0.0, 1.0);
        const double B = 1.0 - F;
        // Opens fast and then slows: 0.3 at the start, matching the scale set in Blast, 4.85 at
        // half its life and 5.5 at the end. Opacity and light fall linearly meanwhile.
        if (Fireball.Sphere && IsValid(Fireball.Sphere))
            Fireball.Sphere->SetRelativeScale3D(FVector((1.0 - B * B * B) * 5.2 + 0.3));
        if (Fireball.Mat)
            Fireball.Mat->SetScalarParameterValue("Opacity", float(B));
        if (Fireball.Light && IsValid(Fireball.Light))
            Fireball.Light->SetIntensity(float(B * BlastLight * Pi));
        if (F >= 1.0)
        {
            // The light is destroyed before the sphere it is attached to, the same order as in
            // DropFireball.
            if (Fireball.Light && IsValid(Fireball.Light))
                Fireball.Light->DestroyComponent();
            if (Fireball.Sphere && IsValid(Fireball.Sphere))
                Fireball.Sphere->DestroyComponent();
            Fireballs.RemoveAtSwap(I);
        }
    }
}

void FKXFx::StepSnow(double Dt, const FVector& CamPos)
{
    if (!SnowPool || SnowPos.Num() != SnowCount || SnowVel.Num() != SnowCount)
        return;
    Scratch.Reset();
    // Shifts a coordinate by whole boxes until it lies within 28 m of the camera. With the camera
    // at 0, a flake at 30 is shown at 30 - 56 = -26, so a fixed number of flakes surrounds the
    // player anywhere.
    const auto Wrap = [](double P, double C)
    { return P - SnowBox * std::floor((P - C + SnowBox * 0.5) / SnowBox); };
    for (int32 I = 0; I < SnowCount; ++I)
    {
        FVector& P = SnowPos[I];
        P += SnowVel[I] * Dt;
        // Adding the height, not setting it, keeps the overshoot, so flakes that land together
        // don't line up: -0.25 becomes 13.25.
        if (P.Y < SnowFloor)
            P.Y += SnowTop;
        // Only the shown position is wrapped. The stored one drifts on freely and doesn't depend
        // on where the camera has been.
        const FVector Shown(Wrap(P.X, CamPos.X), P.Y, Wrap(P.Z, CamPos.Z));
        Scratch.Add(FTransform(FQuat::Identity, KX::UEPoint(Shown), FVector::OneVector));
    }
    if (bDraw)
        WritePool(SnowPool, Scratch);
}

// Removes a fireball before its time, when Blast needs room. Index must be valid, and references
// into Fireballs don't survive the call.
void FKXFx::DropFireball(int32 Index)
{
    FFireball& Fireball = Fireballs[Index];
    if (Fireball.Light && IsValid(Fireball.Light))
        Fireball.Light->DestroyComponent();
    if (Fireball.Sphere && IsValid(Fireball.Sphere))
        Fireball.Sphere->DestroyComponent();
    Fireballs.RemoveAt(Index);
}

/*
 * Builds a battle's shared scene once per world, then advances its effects, sound and on-screen
 * messages frame by frame. Build prepares effects and audio first, because the body materials,
 * level builder and order marker that follow draw on them, and keeps the level definition that the
 * rules read. Present fades the local player's messages and passes the camera to the effects. Say
 * and Banner reach every player's controller, while the lookups find the local one or test who is
 * near a point.
 */
#include "KXScene.h"

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Framework/CameraComponent.h"
#include "KXGameInstance.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UKXScene, UWorldSubsystem)

namespace
{
constexpr double FULL_VOLUME = 0.45; // master volume at the Volume option 10
constexpr double FLASH_FADE = 0.6;   // the red damage flash fades by this per second
constexpr double PI_D = 3.14159265358979323846;

// The four body materials: sRGB colour and roughness; all KX_Lit, metal 0, specular 0.45.
struct FBodyMatRow
{
    FLinearColor Color;
    float Rough;
};
// Row order matters: Build copies the rows to Mats by index, the level builder receives rows 0 and
// 1, and SpawnRocket picks one of those by side.
const FBodyMatRow BODY_MATS[] = {
    {KX::GREEN, 0.56f},                                     // 0 American body
    {KX::TAN, 0.56f},                                       // 1 German body
    {FLinearColor(0.258f, 0.2811f, 0.164f, 1.0f), 0.85f},   // 2 American wounded
    {FLinearColor(0.3294f, 0.3423f, 0.3527f, 1.0f), 0.85f}, // 3 German wounded
};
static_assert(sizeof(BODY_MATS) / sizeof(BODY_MATS[0]) == 4, "one row per body material");
constexpr float BODY_SPEC = 0.45f;

// The order marker: a pole and a flag (game metres).
constexpr double MARKER_POLE_RADIUS = 0.04;
constexpr double MARKER_POLE_HEIGHT = 2.6;
constexpr int32 MARKER_POLE_SIDES = 8;
const FVector MARKER_FLAG_SIZE(0.9, 0.55, 0.04);
const FVector MARKER_FLAG_AT(0.47, 2.3, 0.0);

// The visual of a rocket or shell (game metres).
constexpr double ROCKET_NOSE_RADIUS = 0.02;
constexpr double ROCKET_TAIL_RADIUS = 0.045;
constexpr double ROCKET_LENGTH = 0.5;
constexpr int32 ROCKET_SIDES = 10;
constexpr double ROCKET_GLOW_RADIUS = 0.09;
constexpr double ROCKET_GLOW_BEHIND = 0.3;
const FLinearColor ROCKET_LIGHT_COLOR(1.0f, 0.75f, 0.4f, 1.0f);
constexpr double ROCKET_LIGHT_INTENSITY = 2.0;
constexpr double ROCKET_LIGHT_RADIUS = 6.0;

// Places a part relative to its host without turning or scaling it; KX::UEPoint converts from game
// metres to engine coordinates.
FTransform GameOffset(const FVector& GameM)
{
    return FTransform(FQuat::Identity, KX::UEPoint(GameM), FVector(1.0, 1.0, 1.0));
}
} // namespace

FString FKXLevelBuilder::LevelName(int32 Level)
{
    static const char* const NAMES[] = {"the backyard", "the town",   "the beach",  "the forest",
                                        "the farm",     "the garage", "the cabins", "the picnic",
                                        "the kitchen",  "the patio"};
    static_assert(sizeof(NAMES) / sizeof(NAMES[0]) == 10, "ten levels");
    // Levels outside the table take the nearest end: 12 gives "the patio", -1 "the backyard".
    return FString(NAMES[std::clamp(Level, 0, 9)]);
}

void UKXScene::Build(int32 Level)
{
    if (bBuilt) // once per world: a second build would stack a second level on the first
        return;
    bBuilt = true;
    UWorld* World = GetWorld();
    UKXGameInstance* Game = World ? World->GetGameInstance<UKXGameInstance>() : nullptr;

    // Must come before the lines below: Audio.Host is taken from Fx, and the level builder and the
    // marker's flag use Fx.FlashMat.
    Fx.Init(World, &Audio);
    Audio.World = World;
    Audio.Host = Fx.Host;
    Audio.Playing.Empty();
    // Option 5 gives 0.45 * 5 / 10 = 0.225. Values outside 0 to 10 are clamped, and without a game
    // instance the volume is full.
    Audio.Volume = Game ? FULL_VOLUME * std::clamp(Game->Volume, 0, 10) / 10.0 : FULL_VOLUME;

    for (int32 I = 0; I < 4; ++I)
        Mats[I] = KX::MakeLit(this, BODY_MATS[I].Color, BODY_MATS[I].Rough, 0.0f, BODY_SPEC);
    for (UMaterialInstanceDynamic* Mat : Mats)
        Keep.Add(Mat);
    Keep.Add(Fx.FlashMat);
    Keep.Add(Fx.TraceMat);

    {
        // The builder lives only inside this block, so Def and Animals are taken from it before it
        // goes.
        FKXLevelBuilder Builder;
        UMaterialInterface* BodyMats[2] = {Mats[0], Mats[1]};
        Builder.Build(World, Level, BodyMats, Fx.FlashMat);
        Def = Builder.Def;
        Animals = Builder.Animals;
    }

    BuildEnvironment();

    Marker = KX::SpawnHost(World, FVector::ZeroVector, 0.0);
    if (Marker)
    {
        // The cylinder is centred on its origin, so raising it by half its height, 1.3 m, puts the
        // pole's foot at the host's position.
        KX::AddMesh(
            Marker, nullptr,
            KX::CylMesh(MARKER_POLE_RADIUS, MARKER_POLE_RADIUS, MARKER_POLE_HEIGHT, MARKER_POLE_SIDES),
            Mats[0], GameOffset(FVector(0.0, MARKER_POLE_HEIGHT * 0.5, 0.0)), true);
        KX::AddMesh(Marker, nullptr, KX::BoxMesh(MARKER_FLAG_SIZE), Fx.FlashMat, GameOffset(MARKER_FLAG_AT),
                    true);
        // Stays out of sight until there is a place to mark, such as the pick-up point set when a
        // level is cleared.
        Marker->SetActorHiddenInGame(true);
    }

    if (Def.bSnow)
        Fx.EnableSnow();
}

void UKXScene::Present(double Dt)
{
    const UWorld* World = GetWorld();
    const uint64 Frame = World ? World->GetFrameCounter() : 0;
    // Several callers in one frame count as one; otherwise notes and flashes would run down faster
    // than real time.
    if (Frame == PresentedFrame)
        return;
    PresentedFrame = Frame;

    if (AKXPlayerController* Local = LocalController())
    {
        if (Local->NoteTime > 0.0)
        {
            Local->NoteTime -= Dt;
            // The text is emptied at the moment its time runs out, so an expired note leaves
            // nothing behind.
            if (Local->NoteTime <= 0.0)
                Local->NoteText.Empty();
        }
        if (Local->HitTime > 0.0)
            Local->HitTime -= Dt;
        // Fades at a steady rate and stops at 0: a flash of 0.6 is gone after one second.
        Local->RedFlash = std::max(0.0, Local->RedFlash - FLASH_FADE * Dt);
    }
    // Effects need a camera to face, so they wait while there is no local player; the audio step
    // below runs regardless.
    if (AKXPlayer* Person = LocalPlayer())
    {
        if (const UCameraComponent* Cam = Person->Cam)
            Fx.Step(Dt, Cam->GetComponentQuat(), KX::GamePoint(Cam->GetComponentLocation()));
    }
    Audio.Step(Dt);
}

void UKXScene::Say(const FString& Text, double Seconds, const FLinearColor& Color)
{
    const UWorld* World = GetWorld();
    if (!World)
        return;
    for (APlayerController* Each : World->GetPlayerControllers())
    {
        AKXPlayerController* Controller = Cast<AKXPlayerController>(Each);
        if (!Controller)
            continue;
        // A local controller's fields are written directly, replacing any note still showing; a
        // remote one is sent the note through ClientNote.
        if (Controller->IsLocalController())
        {
            Controller->NoteText = Text;
            Controller->NoteColor = Color;
            Controller->NoteTime = Seconds;
        }
        else
        {
            Controller->ClientNote(Text, float(Seconds), Color);
        }
    }
}

void UKXScene::Banner(const FString& Title, const FString& Subtitle, const FLinearColor& Color)
{
    const UWorld* World = GetWorld();
    if (!World)
        return;
    for (APlayerController* Each : World->GetPlayerControllers())
        if (AKXPlayerController* Controller = Cast<AKXPlayerController>(Each))
            Controller->Banner(Title, Subtitle, Color);
}

AKXPlayer* UKXScene::LocalPlayer() const
{
    const AKXPlayerController* Controller = LocalController();
    // Null also when the controller's pawn is some other class, so callers must check.
    return Controller ? Cast<AKXPlayer>(Controller->GetPawn()) : nullptr;
}

AKXPlayerController* UKXScene::LocalController() const
{
    const UWorld* World = GetWorld();
    AKXPlayerController* First =
        World ? Cast<AKXPlayerController>(World->GetFirstPlayerController()) : nullptr;
    // On a server the first controller may belong to a remote player, so being first is not
    // enough.
    return First && First->IsLocalController() ? First : nullptr;
}

bool UKXScene::PlayerNear(int32 Side, const FVector& Point, double Radius) const
{
    // The distance is measured in three dimensions, so height counts, and a person exactly at
    // Radius is not near.
    for (const AKXPlayer* Person : Players)
        if (Person && Person->Team == Side && FVector::Dist(Person->Feet(), Point) < Radius)
            return true;
    return false;
}

AActor* UKXScene::SpawnRocket(const FVector& Pos, const FVector& Dir, int32 Side)
{
    AActor* Host = KX::SpawnHost(GetWorld(), FVector::ZeroVector, 0.0);
    if (!Host)
        return nullptr;
    // Looking along the up vector would leave the basis undefined, so a nearly vertical Dir takes
    // X as up. The 0.98 limit presumes that Dir has unit length.
    const FVector Up = std::abs(Dir.Y) > 0.98 ? FVector(1.0, 0.0, 0.0) : FVector(0.0, 1.0, 0.0);
    Host->SetActorTransform(KX::FBasis::LookingAt(Dir, Up).ToUE(Pos));

    // The host flies along its -Z; the cylinder's narrow (+Y) end is turned onto it.
    UMaterialInstanceDynamic* Body = Mats[std::clamp(Side, 0, 1)];
    KX::AddMesh(Host, nullptr,
                KX::CylMesh(ROCKET_NOSE_RADIUS, ROCKET_TAIL_RADIUS, ROCKET_LENGTH, ROCKET_SIDES), Body,
                KX::FBasis::Euler(FVector(-PI_D * 0.5, 0.0, 0.0)).ToUE(FVector::ZeroVector), true);
    // The body is 0.5 m long and centred, so its tail lies 0.25 m behind the origin; the glow's
    // centre sits 0.05 m beyond it.
    KX::AddMesh(Host, nullptr, KX::SphereMesh(ROCKET_GLOW_RADIUS, 10, 5), Fx.FlashMat,
                GameOffset(FVector(0.0, 0.0, ROCKET_GLOW_BEHIND)), true);
    KX::AddLight(Host, nullptr, ROCKET_LIGHT_COLOR, ROCKET_LIGHT_INTENSITY, ROCKET_LIGHT_RADIUS,
                 FVector::ZeroVector);
    // The scene keeps no pointer to the rocket, so the caller has to hold on to it.
    return Host;
}

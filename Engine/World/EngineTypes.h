#pragma once
// Plain engine types shared by the world, its actors and components and the
// services that stand on them (physics, network, rendering).

#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/Name.h"

class AActor;

// Where a world runs. A listen server is never opened.
enum ENetMode : uint8
{
    NM_Standalone,
    NM_DedicatedServer,
    NM_ListenServer,
    NM_Client,
};

namespace EEndPlayReason
{
enum Type : uint8
{
    Destroyed,        // the actor was destroyed
    LevelTransition,  // the world ends because another map opens
    RemovedFromWorld, // the world ends for another reason
    Quit,             // the program quits
};
}

enum class ETeleportType : uint8
{
    None,            // a move: physics keeps its velocity
    TeleportPhysics, // a jump: physics velocity is not derived from it
    ResetPhysics,
};

namespace EComponentMobility
{
enum Type : uint8
{
    Static,
    Stationary,
    Movable,
};
}

namespace ECollisionEnabled
{
enum Type : uint8
{
    NoCollision,
    QueryOnly,
    PhysicsOnly,
    QueryAndPhysics,
};
}

enum ECollisionChannel : uint8
{
    ECC_WorldStatic,
    ECC_WorldDynamic,
    ECC_Pawn,
    ECC_Visibility,
    ECC_Camera,
    ECC_PhysicsBody,
    ECC_Vehicle,
    ECC_Destructible,
    ECC_GameTraceChannel1,
    ECC_GameTraceChannel2,
    ECC_GameTraceChannel3,
    ECC_GameTraceChannel4,
    ECC_GameTraceChannel5,
    ECC_GameTraceChannel6,
    ECC_MAX,
};

enum ECollisionResponse : uint8
{
    ECR_Ignore,
    ECR_Overlap,
    ECR_Block,
};

// A component's response to every collision channel.
struct FCollisionResponseContainer
{
    ECollisionResponse Channels[ECC_MAX];
    FCollisionResponseContainer() { SetAllChannels(ECR_Block); }
    void SetAllChannels(ECollisionResponse Response)
    {
        for (ECollisionResponse& Each : Channels)
            Each = Response;
    }
    ECollisionResponse GetResponse(ECollisionChannel Channel) const
    {
        return Channel < ECC_MAX ? Channels[Channel] : ECR_Ignore;
    }
    void SetResponse(ECollisionChannel Channel, ECollisionResponse Response)
    {
        if (Channel < ECC_MAX)
            Channels[Channel] = Response;
    }
    bool operator==(const FCollisionResponseContainer& Other) const = default;
};

enum class EAttachmentRule : uint8
{
    KeepRelative,
    KeepWorld,
    SnapToTarget,
};

struct FAttachmentTransformRules
{
    EAttachmentRule LocationRule = EAttachmentRule::KeepRelative;
    EAttachmentRule RotationRule = EAttachmentRule::KeepRelative;
    EAttachmentRule ScaleRule = EAttachmentRule::KeepRelative;

    static const FAttachmentTransformRules KeepRelativeTransform;
    static const FAttachmentTransformRules KeepWorldTransform;
    static const FAttachmentTransformRules SnapToTargetNotIncludingScale;
    static const FAttachmentTransformRules SnapToTargetIncludingScale;
};

struct FDetachmentTransformRules
{
    EAttachmentRule LocationRule = EAttachmentRule::KeepRelative;
    EAttachmentRule RotationRule = EAttachmentRule::KeepRelative;
    EAttachmentRule ScaleRule = EAttachmentRule::KeepRelative;

    static const FDetachmentTransformRules KeepRelativeTransform;
    static const FDetachmentTransformRules KeepWorldTransform;
};

// Spawning never refuses for overlaps in this engine: every method spawns.
// The names are kept so that callers state their intent.
enum class ESpawnActorCollisionHandlingMethod : uint8
{
    Undefined,
    AlwaysSpawn,
};

struct FActorSpawnParameters
{
    FName Name;
    AActor* Owner = nullptr;
    ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingOverride =
        ESpawnActorCollisionHandlingMethod::Undefined;
};

enum ELevelTick : uint8
{
    LEVELTICK_TimeOnly,
    LEVELTICK_ViewportsOnly,
    LEVELTICK_All,
    LEVELTICK_PauseTick,
};

// The fixed slots of a world frame, in order. Actors and components tick in
// the slot their tick function names; services (network, physics, rendering,
// audio) run their work in the others.
enum class EWorldPhase : uint8
{
    Receive,     // network input: logins, logouts, remote calls, property updates, client moves
    Input,       // keyboard and mouse
    Controllers, // every player controller's TickActor
    GameMode,    // the game mode's Tick
    GameState,   // the game state's Tick
    Movement,    // character movement
    Physics,     // the physics step
    Actors,      // every other actor's Tick
    Send,        // replication
    Camera,      // each local controller's view
    Hud,         // each HUD's DrawHUD
    Render,
    Audio,
    Count,
};

namespace KXTick
{
// Movement and physics stop while the world is paused; the other slots run.
constexpr bool RunsWhilePaused(EWorldPhase Phase)
{
    return Phase != EWorldPhase::Movement && Phase != EWorldPhase::Physics;
}
} // namespace KXTick

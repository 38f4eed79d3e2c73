#pragma once
// UWorld: one map's worth of actors, with its clocks, net mode, pause state,
// subsystems and services. Owned by whoever made it (the engine's game
// instance, or a test); a server world and a client world can live side by
// side in one process, sharing nothing.
// - Actors are kept in spawn order; iteration (TActorIterator,
//   TComponentIterator) walks a snapshot in that order and skips the dead.
// - A frame (Tick) runs the slots of EWorldPhase in order. While paused only
//   ticks marked to tick when paused run, and movement, physics and game
//   time stop; the other service slots still run.
// - Game time (GetTimeSeconds) advances by the unclamped frame time while
//   not paused; the frame counter starts at 1 and counts frames.
// - EndWorld ends every actor (EndPlay), then the subsystems, then the
//   services; the destructor frees everything.

#include "Core/Delegate.h"
#include "Core/Object.h"
#include "World/Actor.h"
#include "World/EngineTypes.h"
#include "World/WorldSubsystem.h"

#include <functional>
#include <memory>

class AGameModeBase;
class FPhysicsSceneInterface;
struct FCollisionObjectQueryParams;
struct FCollisionQueryParams;
struct FCollisionResponseParams;
struct FCollisionShape;
struct FHitResult;
class AGameStateBase;
class APlayerController;
class UGameInstance;
class UWorld;

// Something a world owns and ends with it: the physics scene, the net
// driver, the renderer's view of it. Freed in reverse order of addition.
class FWorldService
{
public:
    virtual ~FWorldService() = default;
    // The world is ending: its actors have ended, its subsystems too.
    virtual void OnWorldEnding(UWorld& World) { (void)World; }
};

// Where remote calls go out; supplied by the network layer.
class FRemoteCallSink
{
public:
    virtual ~FRemoteCallSink() = default;
    virtual FWireObjectMap* GetObjectMap() = 0;
    // Answers false when the call was dropped (no connection owns the target).
    virtual bool SendRemoteCall(UObject* Target, const FRemoteFunction& Function,
                                const TArray<uint8>& Params) = 0;
};

struct FWorldInit
{
    FString MapName = "/Engine/Maps/Entry";
    ENetMode NetMode = NM_Standalone;
    UGameInstance* GameInstance = nullptr;
};

UCLASS()
class UWorld : public UObject
{
    GENERATED_BODY()

public:
    UWorld();
    ~UWorld() override;

    // Makes a world with its subsystems, ready for actors; play begins with BeginPlay.
    static std::unique_ptr<UWorld> CreateWorld(const FWorldInit& Init);

    UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }
    const FString& GetMapName() const { return MapName; }
    ENetMode GetNetMode() const { return NetMode; }
    bool IsNetMode(ENetMode Mode) const { return NetMode == Mode; }
    void SetNetMode(ENetMode Mode) { NetMode = Mode; }
    UGameInstance* GetGameInstance() const { return GameInstance; }
    template <typename T> T* GetGameInstance() const
    {
        return Cast<T>(reinterpret_cast<UObject*>(GameInstance));
    }

    // Spawning and destroying.
    AActor* SpawnActor(UClass* Class, const FTransform& Transform, const FActorSpawnParameters& Params = {});
    // Spawns nothing (null) when Class is not a T.
    template <typename T>
    T* SpawnActor(UClass* Class, const FTransform& Transform, const FActorSpawnParameters& Params = {})
    {
        UClass* Make = Class ? Class : T::StaticClass();
        if (!Make->IsChildOf(T::StaticClass()))
            return nullptr;
        return Cast<T>(SpawnActor(Make, Transform, Params));
    }
    template <typename T>
    T* SpawnActor(const FTransform& Transform = FTransform::Identity,
                  const FActorSpawnParameters& Params = {})
    {
        return Cast<T>(SpawnActor(T::StaticClass(), Transform, Params));
    }
    template <typename T>
    T* SpawnActor(const FVector& Location, const FRotator& Rotation, const FActorSpawnParameters& Params = {})
    {
        return Cast<T>(SpawnActor(T::StaticClass(), FTransform(Rotation, Location), Params));
    }
    bool DestroyActor(AActor* Actor);
    // Live actors in spawn order.
    const TArray<AActor*>& GetActors() const { return Actors; }

    // Play.
    void BeginPlay();
    bool HasBegunPlay() const { return bBegunPlay; }
    void Tick(float DeltaSeconds);
    // Ends every actor, then the subsystems, then the services. Idempotent.
    void EndWorld(EEndPlayReason::Type Reason);
    bool IsTearingDown() const { return bTearingDown; }

    // Clocks.
    double GetTimeSeconds() const { return TimeSeconds; }
    double GetRealTimeSeconds() const { return RealTimeSeconds; }
    float GetDeltaSeconds() const { return DeltaTimeSeconds; }
    uint64 GetFrameCounter() const { return FrameCounter; }

    // Pause.
    bool IsPaused() const { return bPaused; }
    void SetPaused(bool bInPaused) { bPaused = bInPaused; }

    // Subsystems.
    template <typename T> T* GetSubsystem() const
    {
        for (UWorldSubsystem* Each : Subsystems)
            if (T* Found = Cast<T>(Each))
                return Found;
        return nullptr;
    }
    template <typename T> static T* GetSubsystem(const UObject* AnyObjectOfWorld)
    {
        UWorld* World = AnyObjectOfWorld ? AnyObjectOfWorld->GetWorld() : nullptr;
        return World ? World->GetSubsystem<T>() : nullptr;
    }

    // Framework pointers, set by the framework.
    AGameModeBase* GetAuthGameMode() const { return AuthorityGameMode; }
    template <typename T> T* GetAuthGameMode() const
    {
        return Cast<T>(reinterpret_cast<AActor*>(AuthorityGameMode));
    }
    AGameStateBase* GetGameState() const { return GameState; }
    template <typename T> T* GetGameState() const { return Cast<T>(reinterpret_cast<AActor*>(GameState)); }
    void SetGameMode(AGameModeBase* GameMode) { AuthorityGameMode = GameMode; }
    void SetGameState(AGameStateBase* InGameState) { GameState = InGameState; }
    // Player controllers in the order they joined.
    const TArray<APlayerController*>& GetPlayerControllers() const { return PlayerControllers; }
    APlayerController* GetFirstPlayerController() const;
    void AddController(APlayerController* Controller);
    void RemoveController(APlayerController* Controller);

    // Collision queries (engine centimetres, simple collision), answered by
    // the world's physics scene; with none, nothing is ever hit.
    bool LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                     const FCollisionObjectQueryParams& ObjectQueryParams,
                                     const FCollisionQueryParams& Params) const;
    bool LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                  ECollisionChannel TraceChannel, const FCollisionQueryParams& Params,
                                  const FCollisionResponseParams& ResponseParam) const;
    bool SweepSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                 const FQuat& Rot, const FCollisionObjectQueryParams& ObjectQueryParams,
                                 const FCollisionShape& CollisionShape,
                                 const FCollisionQueryParams& Params) const;
    bool SweepSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rot,
                              ECollisionChannel TraceChannel, const FCollisionShape& CollisionShape,
                              const FCollisionQueryParams& Params,
                              const FCollisionResponseParams& ResponseParam) const;
    bool OverlapAnyTestByObjectType(const FVector& Pos, const FQuat& Rot,
                                    const FCollisionObjectQueryParams& ObjectQueryParams,
                                    const FCollisionShape& CollisionShape,
                                    const FCollisionQueryParams& Params) const;
    bool OverlapBlockingTestByChannel(const FVector& Pos, const FQuat& Rot, ECollisionChannel TraceChannel,
                                      const FCollisionShape& CollisionShape,
                                      const FCollisionQueryParams& Params,
                                      const FCollisionResponseParams& ResponseParam) const;
    FPhysicsSceneInterface* GetPhysicsScene() const { return PhysicsScene; }
    void SetPhysicsScene(FPhysicsSceneInterface* Scene) { PhysicsScene = Scene; }

    // Services and frame slots.
    template <typename T> T* AddService(std::unique_ptr<T> Service)
    {
        T* Raw = Service.get();
        Services.Add(std::move(Service));
        return Raw;
    }
    template <typename T> T* FindService() const
    {
        for (const std::unique_ptr<FWorldService>& Each : Services)
            if (T* Found = dynamic_cast<T*>(Each.get()))
                return Found;
        return nullptr;
    }
    using FPhaseHandler = std::function<void(UWorld& World, float DeltaSeconds)>;
    // Runs Handler in Phase every frame, after that slot's actor ticks,
    // until removed by Owner.
    void AddPhaseHandler(EWorldPhase Phase, const void* Owner, FPhaseHandler Handler);
    void RemovePhaseHandlers(const void* Owner);
    FRemoteCallSink* GetRemoteCallSink() const { return RemoteCallSink; }
    void SetRemoteCallSink(FRemoteCallSink* Sink) { RemoteCallSink = Sink; }

    // A map to open at the end of this frame (the engine does it).
    void SetPendingTravel(const FString& URL, bool bAbsolute);
    bool HasPendingTravel() const { return !PendingTravelURL.IsEmpty(); }
    const FString& GetPendingTravelURL() const { return PendingTravelURL; }
    void ClearPendingTravel() { PendingTravelURL.Empty(); }

    TMulticastDelegate<void(AActor*)> OnActorSpawned;
    TMulticastDelegate<void(AActor*)> OnActorDestroyed;

private:
    void CreateSubsystems();
    void RunPhase(EWorldPhase Phase, float DeltaSeconds);
    static bool HasTickIn(const AActor& Actor, EWorldPhase Phase);
    void TickActorInPhase(AActor* Actor, EWorldPhase Phase, float DeltaSeconds, TArray<AActor*>& Ticking);

    FString MapName;
    ENetMode NetMode = NM_Standalone;
    UGameInstance* GameInstance = nullptr;
    TArray<AActor*> Actors;
    TArray<UWorldSubsystem*> Subsystems;
    TArray<APlayerController*> PlayerControllers;
    AGameModeBase* AuthorityGameMode = nullptr;
    AGameStateBase* GameState = nullptr;
    TArray<std::unique_ptr<FWorldService>> Services;
    struct FHandler
    {
        EWorldPhase Phase;
        const void* Owner;
        FPhaseHandler Run;
    };
    TArray<FHandler> Handlers;
    FRemoteCallSink* RemoteCallSink = nullptr;
    FPhysicsSceneInterface* PhysicsScene = nullptr;
    FString PendingTravelURL;
    bool bPendingTravelAbsolute = true;
    double TimeSeconds = 0.0;
    double RealTimeSeconds = 0.0;
    float DeltaTimeSeconds = 0.0f;
    uint64 FrameCounter = 1;
    uint64 TickSerial = 0;        // which frame an actor last ticked in, per slot
    TArray<AActor*> PhaseWork;    // scratch of RunPhase: actors with a tick in the slot
    TArray<AActor*> PhaseTicking; // scratch of RunPhase: the prerequisite walk's stack
    bool bPaused = false;
    bool bBegunPlay = false;
    bool bTearingDown = false;
    bool bEnded = false;
};

// Walks the live actors of class T (subclasses included) in spawn order, over
// a snapshot taken when the walk starts.
template <typename T> class TActorIterator
{
public:
    explicit TActorIterator(const UWorld* World)
    {
        if (World)
            for (AActor* Each : World->GetActors())
                if (Cast<T>(Each))
                    Snapshot.Add(TWeakObjectPtr<AActor>(Each));
        Skip();
    }
    explicit operator bool() const { return Index < Snapshot.Num(); }
    T* operator*() const { return static_cast<T*>(Snapshot[Index].Get()); }
    T* operator->() const { return **this; }
    TActorIterator& operator++()
    {
        ++Index;
        Skip();
        return *this;
    }

private:
    void Skip()
    {
        while (Index < Snapshot.Num() && !IsValid(Snapshot[Index].Get()))
            ++Index;
    }
    TArray<TWeakObjectPtr<AActor>> Snapshot;
    int32 Index = 0;
};

// Walks the live, registered components of class T of a world: actors in
// spawn order, each actor's components in the order they were made, over a
// snapshot that skips what is destroyed or unregistered meanwhile.
template <typename T> class TComponentIterator
{
public:
    explicit TComponentIterator(const UWorld* World)
    {
        if (World)
            for (AActor* Actor : World->GetActors())
                for (UActorComponent* Each : Actor->GetComponents())
                    if (Cast<T>(Each) && Each->IsRegistered() && IsValid(Each))
                        Snapshot.Add(TWeakObjectPtr<UActorComponent>(Each));
        Skip();
    }
    explicit operator bool() const { return Index < Snapshot.Num(); }
    T* operator*() const { return static_cast<T*>(Snapshot[Index].Get()); }
    T* operator->() const { return **this; }
    TComponentIterator& operator++()
    {
        ++Index;
        Skip();
        return *this;
    }

private:
    void Skip()
    {
        while (Index < Snapshot.Num() && !(IsValid(Snapshot[Index].Get()) && Snapshot[Index]->IsRegistered()))
            ++Index;
    }
    TArray<TWeakObjectPtr<UActorComponent>> Snapshot;
    int32 Index = 0;
};

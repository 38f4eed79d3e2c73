/*
 * Carries a world from creation to its end: it builds the subsystems, spawns and destroys actors,
 * steps frames slot by slot and tears down in a fixed order. Actors sit in one list, and loops
 * that call into them walk a copy, because a callback may spawn or destroy. Each frame updates the
 * clocks, then runs every slot: actors with their prerequisites and components first, handlers
 * after. The tearing-down flag, once set, refuses new spawns and stops ticking.
 */
#include "World/World.h"

#include "World/SceneComponent.h"

IMPLEMENT_CLASS(UWorld, UObject)
IMPLEMENT_CLASS(UWorldSubsystem, UObject)

UWorld::UWorld() {}

UWorld::~UWorld()
{
    // Does nothing when the world was already ended, so this reason reaches actors only if nobody
    // called EndWorld before.
    EndWorld(EEndPlayReason::RemovedFromWorld);
    DestroyInners(); // actors go while the world is still whole
}

std::unique_ptr<UWorld> UWorld::CreateWorld(const FWorldInit& Init)
{
    std::unique_ptr<UWorld> World(new UWorld());
    World->MapName = Init.MapName;
    World->NetMode = Init.NetMode;
    World->GameInstance = Init.GameInstance;
    // Comes after the fields above, so ShouldCreateSubsystem and Initialize can already read the
    // map name, net mode and game instance.
    World->CreateSubsystems();
    return World;
}

AActor* UWorld::SpawnActor(UClass* Class, const FTransform& Transform, const FActorSpawnParameters& Params)
{
    // An actor spawned from an EndPlay would miss the copy EndWorld is walking, so spawning stops
    // once teardown starts.
    if (!Class || !Class->IsChildOf(AActor::StaticClass()) || bTearingDown)
        return nullptr;
    AActor* Actor = static_cast<AActor*>(KXCreateObject(Class, this, Params.Name));
    if (!Actor)
        return nullptr;
    Actor->OwnerActor = Params.Owner;
    Actors.Add(Actor);
    // The root is placed before the components register, so registration already sees the final
    // transform. An actor without a root ignores Transform.
    if (USceneComponent* Root = Actor->GetRootComponent())
        Root->SetWorldTransform(Transform, false, nullptr, ETeleportType::TeleportPhysics);
    Actor->RegisterAllComponents();
    Actor->PostInitializeComponents();
    OnActorSpawned.Broadcast(Actor);
    // Before play begins the actor is left for UWorld::BeginPlay to start. The validity check
    // covers an actor destroyed by its own initialization or by a spawn listener.
    if (bBegunPlay && IsValid(Actor))
        Actor->DispatchBeginPlay();
    return Actor;
}

bool UWorld::DestroyActor(AActor* Actor)
{
    if (!Actor || Actor->IsGarbage() || Actor->GetWorld() != this)
        return false;
    Actor->DispatchEndPlay(EEndPlayReason::Destroyed);
    if (Actor->IsGarbage()) // EndPlay destroyed it already
        return true;
    // Actors riding on this one stay where they are in the world.
    for (AActor* Other : TArray<AActor*>(Actors))
        if (Other != Actor && Other->GetAttachParentActor() == Actor)
            Other->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    Actor->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    Actors.Remove(Actor);
    PlayerControllers.Remove(reinterpret_cast<APlayerController*>(Actor));
    if (reinterpret_cast<AActor*>(AuthorityGameMode) == Actor)
        AuthorityGameMode = nullptr;
    if (reinterpret_cast<AActor*>(GameState) == Actor)
        GameState = nullptr;
    // Listeners hear of it when the actor is already out of the lists but not yet marked as
    // garbage.
    OnActorDestroyed.Broadcast(Actor);
    Actor->MarkAsGarbage();
    return true;
}

void UWorld::BeginPlay()
{
    if (bBegunPlay || bTearingDown)
        return;
    // Set before the loop: an actor spawned by another's BeginPlay is not in the copy, so
    // SpawnActor must start it itself.
    bBegunPlay = true;
    for (AActor* Each : TArray<AActor*>(Actors))
        if (IsValid(Each))
            Each->DispatchBeginPlay();
}

void UWorld::Tick(float DeltaSeconds)
{
    if (bTearingDown)
        return;
    DeltaTimeSeconds = DeltaSeconds;
    RealTimeSeconds += DeltaSeconds;
    // Two frames of 0.5 s, the second paused, leave RealTimeSeconds at 1.0 and TimeSeconds at 0.5.
    if (!bPaused)
        TimeSeconds += DeltaSeconds;
    // NOTE: a world ended during its own frame stops there: its services
    // and their slot handlers are gone.
    for (uint8 Phase = 0; Phase < uint8(EWorldPhase::Count) && !bTearingDown; ++Phase)
        RunPhase(EWorldPhase(Phase), DeltaSeconds);
    ++FrameCounter;
}

void UWorld::EndWorld(EEndPlayReason::Type Reason)
{
    if (bEnded)
        return;
    bEnded = true;
    bTearingDown = true;
    for (AActor* Each : TArray<AActor*>(Actors))
        Each->DispatchEndPlay(Reason);
    // A second pass, so marking starts only after every listed actor has had its EndPlay.
    for (AActor* Each : TArray<AActor*>(Actors))
        Each->MarkAsGarbage();
    Actors.Empty();
    PlayerControllers.Empty();
    AuthorityGameMode = nullptr;
    GameState = nullptr;
    for (UWorldSubsystem* Each : Subsystems)
        Each->Deinitialize();
    // All services are told while all of them still exist; freeing starts only after the handlers
    // and the borrowed raw pointers are dropped.
    for (const std::unique_ptr<FWorldService>& Each : Services)
        Each->OnWorldEnding(*this);
    Handlers.Empty();
    RemoteCallSink = nullptr;
    PhysicsScene = nullptr;
    while (!Services.IsEmpty())
        Services.Pop().reset();
}

APlayerController* UWorld::GetFirstPlayerController() const
{
    return PlayerControllers.IsEmpty() ? nullptr : PlayerControllers[0];
}

void UWorld::AddController(APlayerController* Controller)
{
    // Null and repeated controllers are ignored, so joining twice does not change the order.
    if (Controller && !PlayerControllers.Contains(Controller))
        PlayerControllers.Add(Controller);
}

void UWorld::RemoveController(APlayerController* Controller)
{
    PlayerControllers.Remove(Controller);
}

void UWorld::AddPhaseHandler(EWorldPhase Phase, const void* Owner, FPhaseHandler Handler)
{
    Handlers.Add(FHandler{Phase, Owner, std::move(Handler)});
}

void UWorld::RemovePhaseHandlers(const void* Owner)
{
    // Drops everything this owner added, in all slots.
    Handlers.RemoveAll([Owner](const FHandler& Each) { return Each.Owner == Owner; });
}

void UWorld::SetPendingTravel(const FString& URL, bool bAbsolute)
{
    if (PendingTravelURL.IsEmpty()) // the first request of a frame wins
    {
        // An empty URL would read as no pending travel, so it is replaced by the entry map.
        PendingTravelURL = URL.IsEmpty() ? FString("/Engine/Maps/Entry") : URL;
        bPendingTravelAbsolute = bAbsolute;
    }
}

void UWorld::CreateSubsystems()
{
    for (UClass* Class : UClass::GetAllClasses())
    {
        if (Class == UWorldSubsystem::StaticClass() || !Class->IsChildOf(UWorldSubsystem::StaticClass()) ||
            !Class->CanCreate())
            continue;
        UWorldSubsystem* Made = NewObject<UWorldSubsystem>(this, Class);
        if (!Made)
            continue;
        // The question goes to a live instance, so a refusal means destroying the object just
        // made.
        if (!Made->ShouldCreateSubsystem(this))
        {
            Made->MarkAsGarbage();
            DestroyInner(Made);
            continue;
        }
        Subsystems.Add(Made);
    }
    // Initialized in a second pass, so each subsystem can already find the others through
    // GetSubsystem, though later ones are not initialized yet.
    for (UWorldSubsystem* Each : Subsystems)
        Each->Initialize();
}

void UWorld::RunPhase(EWorldPhase Phase, float DeltaSeconds)
{
    if (bPaused && !KXTick::RunsWhilePaused(Phase))
        return;
    // A new number per slot run, not per frame: three slots run in the first frame get 1, 2 and 3,
    // so an actor can tick once in each.
    ++TickSerial;
    // Only actors with something to tick in this slot are walked; the rest
    // of a large level (hosts, props) costs one look per slot.
    PhaseWork.Reset();
    for (AActor* Each : Actors)
        if (HasTickIn(*Each, Phase))
            PhaseWork.Add(Each);
    PhaseTicking.Reset();
    for (AActor* Each : PhaseWork)
        TickActorInPhase(Each, Phase, DeltaSeconds, PhaseTicking);
    // Runs over a copy, so a handler may add or remove handlers; the change counts from the next
    // slot run.
    for (const FHandler& Each : TArray<FHandler>(Handlers))
        if (Each.Phase == Phase && !bTearingDown)
            Each.Run(*this, DeltaSeconds);
}

// A coarse filter on slot and enabled state only; pause, validity and registration are checked in
// TickActorInPhase.
bool UWorld::HasTickIn(const AActor& Actor, EWorldPhase Phase)
{
    const FActorTickFunction& ActorTick = Actor.PrimaryActorTick;
    if (ActorTick.Phase == Phase && ActorTick.IsTickFunctionEnabled())
        return true;
    for (const UActorComponent* Component : Actor.GetComponents())
        if (Component->PrimaryComponentTick.Phase == Phase &&
            Component->PrimaryComponentTick.IsTickFunctionEnabled())
            return true;
    return false;
}

// Ticks prerequisites, then the actor, then its components. If A needs B, A's turn ticks B first
// and B's own turn later returns at the serial check. If B also needs A, the inner call finds A in
// Ticking and returns, so B ticks before A.
void UWorld::TickActorInPhase(AActor* Actor, EWorldPhase Phase, float DeltaSeconds, TArray<AActor*>& Ticking)
{
    if (!IsValid(Actor) || !Actor->HasActorBegunPlay() || Actor->GetWorld() != this)
        return;
    if (Actor->LastTickSerial == TickSerial || Ticking.Contains(Actor))
        return; // already ticked in this slot, or a prerequisite loop
    Ticking.Add(Actor);
    const ELevelTick TickType = bPaused ? LEVELTICK_PauseTick : LEVELTICK_All;

    FActorTickFunction& ActorTick = Actor->PrimaryActorTick;
    const auto ActorTicksNow = [&]()
    {
        return IsValid(Actor) && ActorTick.Phase == Phase && ActorTick.IsTickFunctionEnabled() &&
               (!bPaused || ActorTick.bTickEvenWhenPaused);
    };
    if (ActorTicksNow())
    {
        // Followed only when the actor's own tick is due; an actor with just component ticks in
        // this slot waits for nobody. A prerequisite that is gone is turned away by the validity
        // check at the top.
        const TArray<TWeakObjectPtr<AActor>> Prerequisites = Actor->GetTickPrerequisites();
        for (const TWeakObjectPtr<AActor>& Before : Prerequisites)
            TickActorInPhase(Before.Get(), Phase, DeltaSeconds, Ticking);
    }
    Actor->LastTickSerial = TickSerial;
    // NOTE: asked again: a prerequisite's tick may have destroyed this actor
    // or switched its tick off.
    if (ActorTicksNow())
        Actor->TickActor(DeltaSeconds, TickType, ActorTick);

    // By index: a component's tick may add components (they wait for the
    // next frame) or destroy them.
    const int32 ComponentCount = Actor->GetComponents().Num();
    for (int32 Index = 0; Index < ComponentCount && Index < Actor->GetComponents().Num(); ++Index)
    {
        UActorComponent* Component = Actor->GetComponents()[Index];
        FActorComponentTickFunction& Tick = Component->PrimaryComponentTick;
        // Components obey their own pause flag, whatever the actor's says.
        if (!IsValid(Component) || !Component->IsRegistered() || Tick.Phase != Phase ||
            !Tick.IsTickFunctionEnabled() || (bPaused && !Tick.bTickEvenWhenPaused))
            continue;
        Component->TickComponent(DeltaSeconds, TickType, &Tick);
    }
    Ticking.Remove(Actor);
}

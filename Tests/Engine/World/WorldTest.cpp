// The world: spawning, destroying, iteration, the frame's slots, tick
// prerequisites, pause and clocks, world subsystems and the world's end.

#include "World/World.h"

#include "Engine/WorldFixture.h"
#include "World/SceneComponent.h"

#include <functional>

using namespace KXTest;

// A scene component that writes its life to the log as "Owner.Name:Event".
UCLASS()
class UWorldTestPart : public USceneComponent
{
    GENERATED_BODY()

public:
    void BeginPlay() override
    {
        // Start events are noted after the base class has done its part, and end events before it.
        // A log line therefore marks a moment when the component is still, or already, in play.
        USceneComponent::BeginPlay();
        Note(TagOf(this) + ":BeginPlay");
    }
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        Note(TagOf(this) + ":EndPlay:" + ReasonName(Reason));
        USceneComponent::EndPlay(Reason);
    }
    // Parts do not tick unless a test sets bCanEverTick on their tick function, so most expected
    // logs show no part ticks.
    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override
    {
        USceneComponent::TickComponent(DeltaTime, TickType, ThisTickFunction);
        Note(TagOf(this) + ":Tick");
    }

protected:
    void OnRegister() override
    {
        USceneComponent::OnRegister();
        // Noted once the base call has returned, so the line stands for a finished registration.
        Note(TagOf(this) + ":Register");
    }
    void OnUnregister() override
    {
        Note(TagOf(this) + ":Unregister");
        USceneComponent::OnUnregister();
    }
};
IMPLEMENT_CLASS(UWorldTestPart, USceneComponent)

// An actor that ticks in the slot it is given and logs as "Name:Event";
// OnTick lets a test make it act during its tick.
UCLASS()
class AWorldTestActor : public AActor
{
    GENERATED_BODY()

public:
    // Root is a plain scene component and writes nothing, so the log shows the actor and Part
    // alone. Part is not attached by hand here, yet the placement test expects it under Root after
    // spawning.
    AWorldTestActor()
    {
        PrimaryActorTick.bCanEverTick = true;
        Root = CreateDefaultSubobject<USceneComponent>("Root");
        SetRootComponent(Root);
        Part = CreateDefaultSubobject<UWorldTestPart>("Part");
    }
    void PostInitializeComponents() override { Note(NameOf(this) + ":PostInit"); }
    void BeginPlay() override
    {
        // The base call is what begins the components, so Part's state is read after it. If Part
        // were not ready, the odd wording of the second line would break any expected log.
        AActor::BeginPlay();
        const bool bPartReady = Part->IsRegistered() && Part->HasBegunPlay();
        Note(NameOf(this) + (bPartReady ? ":BeginPlay" : ":BeginPlay before its part"));
    }
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        // Noted ahead of the base call, which ends the components. That is why the actor's line
        // comes before its part's line in the logs.
        Note(NameOf(this) + ":EndPlay:" + ReasonName(Reason));
        AActor::EndPlay(Reason);
    }
    void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction) override
    {
        // The tick type and frame number are stored before the base call leads on to Tick, so they
        // are already current when OnTick runs.
        LastTickType = TickType;
        FramesSeen.push_back(GetWorld()->GetFrameCounter());
        AActor::TickActor(DeltaTime, TickType, ThisTickFunction);
    }
    void Tick(float DeltaSeconds) override
    {
        AActor::Tick(DeltaSeconds);
        Note(NameOf(this) + ":Tick");
        // OnTick is empty unless a test sets it, and calling an empty std::function throws. It
        // runs after the tick line, so whatever it causes is logged behind "Name:Tick".
        if (OnTick)
            OnTick(*this);
    }

    USceneComponent* Root = nullptr;
    UWorldTestPart* Part = nullptr;
    std::function<void(AWorldTestActor&)> OnTick;
    // Starts at a value no test expects, so a tick that never came cannot pass for a normal or a
    // paused one.
    ELevelTick LastTickType = LEVELTICK_TimeOnly;
    // One entry for each tick received, so a missed or doubled frame shows up in the list.
    std::vector<uint64> FramesSeen;
};
IMPLEMENT_CLASS(AWorldTestActor, AActor)

UCLASS()
class AWorldTestSoldier : public AWorldTestActor
{
    // Adds nothing of its own. It exists as a second class to tell filtering by exact class from
    // filtering by base class.
    GENERATED_BODY()
};
IMPLEMENT_CLASS(AWorldTestSoldier, AWorldTestActor)

// Not a test actor: an actor that never ticks.
UCLASS()
class AWorldTestProp : public AActor
{
    // Derives straight from AActor, so it is skipped by walks over test actors and cannot be
    // spawned where a test actor is asked for.
    GENERATED_BODY()
};
IMPLEMENT_CLASS(AWorldTestProp, AActor)

// Made asleep: neither it nor its part ticks until woken.
UCLASS()
class AWorldTestSleeper : public AWorldTestActor
{
    GENERATED_BODY()

public:
    AWorldTestSleeper()
    {
        // The base constructor has already made Part, so its flags can be set here. bCanEverTick
        // permits ticking at all, while bStartWithTickEnabled decides whether it is on from the
        // start. Part needs both set, since it does not tick by default.
        PrimaryActorTick.bStartWithTickEnabled = false;
        Part->PrimaryComponentTick.bCanEverTick = true;
        Part->PrimaryComponentTick.bStartWithTickEnabled = false;
    }
};
IMPLEMENT_CLASS(AWorldTestSleeper, AWorldTestActor)

// Made for every world of this program; logs its start and end.
UCLASS()
class UWorldTestSubsystem : public UWorldSubsystem
{
    GENERATED_BODY()

public:
    void Initialize() override
    {
        ++InitializeCount;
        Note("Subsystem:Initialize");
    }
    void Deinitialize() override
    {
        // Two things must hold before the subsystem goes: the world lists no actors, and none of
        // SeenActors is still in play. With SeenActors left empty the first check stands alone. A
        // wrong order writes a different line, which fails the log comparison.
        const UWorld* World = GetWorld();
        bool bActorsEnded = World && World->GetActors().IsEmpty();
        for (AActor* Each : SeenActors)
            bActorsEnded = bActorsEnded && !Each->HasActorBegunPlay();
        Note(bActorsEnded ? "Subsystem:Deinitialize" : "Subsystem:Deinitialize before its actors ended");
    }

    int32 InitializeCount = 0;
    // Raw pointers put in by a test. They are read after their actors have ended, which works
    // because dead actors keep their memory until the world goes.
    TArray<AActor*> SeenActors;
};
IMPLEMENT_CLASS(UWorldTestSubsystem, UWorldSubsystem)

UCLASS()
class UWorldTestRefusedSubsystem : public UWorldSubsystem
{
    GENERATED_BODY()

public:
    bool ShouldCreateSubsystem(UObject* WorldOuter) const override
    {
        (void)WorldOuter;
        // Refusing here means that GetSubsystem gives null for this class in every world.
        return false;
    }
};
IMPLEMENT_CLASS(UWorldTestRefusedSubsystem, UWorldSubsystem)

// Wants only worlds of the battle map.
UCLASS()
class UWorldTestBattleSubsystem : public UWorldSubsystem
{
    GENERATED_BODY()

public:
    bool ShouldCreateSubsystem(UObject* WorldOuter) const override
    {
        // An outer that is null or not a world fails the cast and is refused. The map name is read
        // while the subsystem is being decided on, so the world must have its name before it makes
        // its subsystems.
        const UWorld* World = Cast<UWorld>(WorldOuter);
        return World && World->GetMapName() == FString("/Game/Maps/Battle");
    }
};
IMPLEMENT_CLASS(UWorldTestBattleSubsystem, UWorldSubsystem)

namespace
{
// Indexed by the number of the phase, so the names must stand in the order of EWorldPhase. The
// assertion below catches a missing or extra name but not two that are swapped.
constexpr const char* PhaseNames[] = {"Receive",  "Input",   "Controllers", "GameMode", "GameState",
                                      "Movement", "Physics", "Actors",      "Send",     "Camera",
                                      "Hud",      "Render",  "Audio"};
static_assert(std::size(PhaseNames) == size_t(EWorldPhase::Count));
} // namespace

// The world, the log and the Spawn and Step helpers come from the fixture. This class just gives
// the tests their suite name.
class WorldTest : public FWorldFixture
{
};

// Spawning --------------------------------------------------------------------

TEST_F(WorldTest, SpawnRegistersComponentsAndBeginsPlayWithTheWorldOrAtOnce)
{
    AWorldTestActor* A = Spawn<AWorldTestActor>("A");
    Spawn<AWorldTestActor>("B");
    // Registering and PostInit belong to spawning and do not wait for the world to begin.
    // BeginPlay does wait, so no such line appears yet.
    EXPECT_EQ(Log(), (FLines{"A.Part:Register", "A:PostInit", "B.Part:Register", "B:PostInit"}));
    EXPECT_FALSE(A->HasActorBegunPlay());

    Log().clear();
    World->BeginPlay();
    World->BeginPlay(); // only the first call begins anything
    EXPECT_EQ(Log(), (FLines{"A.Part:BeginPlay", "A:BeginPlay", "B.Part:BeginPlay", "B:BeginPlay"}));
    EXPECT_TRUE(World->HasBegunPlay());

    // After the world has begun, a new actor begins inside SpawnActor.
    Log().clear();
    // The last argument is the owner, checked below. It does not change where C stands in the
    // actor list, which keeps spawn order.
    AWorldTestActor* C = Spawn<AWorldTestActor>("C", FTransform::Identity, A);
    EXPECT_EQ(Log(), (FLines{"C.Part:Register", "C:PostInit", "C.Part:BeginPlay", "C:BeginPlay"}));
    EXPECT_TRUE(C->HasActorBegunPlay());

    EXPECT_EQ(C->GetOwner(), A);
    EXPECT_EQ(A->GetOwner(), nullptr);
    EXPECT_EQ(Names(World->GetActors()), (FLines{"A", "B", "C"}));
    EXPECT_EQ(C->GetWorld(), World.get());
    EXPECT_EQ(C->Part->GetWorld(), World.get());
    EXPECT_EQ(C->Part->GetOwner(), C);
}

TEST_F(WorldTest, SpawnPlacesTheRootAndRefusesWhatIsNotAnActor)
{
    const FTransform Where(FRotator(0.0, 90.0, 0.0), FVector(100.0, 200.0, 300.0), FVector(2.0));
    AWorldTestActor* A = Spawn<AWorldTestActor>("A", Where);
    ASSERT_NE(A, nullptr);
    EXPECT_TRUE(Near(A->GetActorLocation(), FVector(100.0, 200.0, 300.0)));
    EXPECT_TRUE(Near(A->GetActorRotation(), FRotator(0.0, 90.0, 0.0)));
    EXPECT_TRUE(Near(A->GetActorScale3D(), FVector(2.0)));
    // Root has no parent, so its relative location is the world location. Part sits on Root with
    // no offset, and the turn of 90 degrees and the scale of 2 therefore leave it at the same
    // point.
    EXPECT_TRUE(Near(A->Root->GetRelativeLocation(), FVector(100.0, 200.0, 300.0)));
    EXPECT_EQ(A->Part->GetAttachParent(), A->Root);
    EXPECT_TRUE(Near(A->Part->GetComponentLocation(), FVector(100.0, 200.0, 300.0)));

    // A null class, a component class and a world class are each turned away with null.
    EXPECT_EQ(World->SpawnActor(nullptr, Where), nullptr);
    EXPECT_EQ(World->SpawnActor(USceneComponent::StaticClass(), Where), nullptr);
    EXPECT_EQ(World->SpawnActor(UWorld::StaticClass(), Where), nullptr);
    // Asking for a test actor of the prop class spawns nothing at all.
    EXPECT_EQ(World->SpawnActor<AWorldTestActor>(AWorldTestProp::StaticClass(), Where), nullptr);
    // A refused spawn must leave nothing behind, so A is still the only actor in the list.
    EXPECT_EQ(Names(World->GetActors()), (FLines{"A"}));
}

// Destroying ------------------------------------------------------------------

TEST_F(WorldTest, DestroyEndsPlayAtOnceAndLeavesADeadButReadableActor)
{
    // Play has to be running before the spawns, so that B has begun and has something to end.
    World->BeginPlay();
    Spawn<AWorldTestActor>("A");
    AWorldTestActor* B = Spawn<AWorldTestActor>("B");
    Spawn<AWorldTestActor>("C");
    // Kept from the live actor so the part can still be examined after B dies.
    UWorldTestPart* BPart = B->Part;
    const TWeakObjectPtr<AWorldTestActor> WeakB(B);
    int32 DestroyedEvents = 0;
    World->OnActorDestroyed.AddLambda([&DestroyedEvents](AActor*) { ++DestroyedEvents; });

    Log().clear();
    EXPECT_TRUE(B->Destroy());
    // The actor ends first, then its part ends, and the part is unregistered last. All of it
    // happens inside Destroy, before it returns.
    EXPECT_EQ(Log(), (FLines{"B:EndPlay:Destroyed", "B.Part:EndPlay:Destroyed", "B.Part:Unregister"}));
    EXPECT_EQ(DestroyedEvents, 1);
    EXPECT_FALSE(IsValid(B));
    EXPECT_TRUE(B->IsActorBeingDestroyed());
    EXPECT_EQ(WeakB.Get(), nullptr);
    EXPECT_TRUE(WeakB.IsStale());
    EXPECT_FALSE(IsValid(BPart));
    EXPECT_FALSE(BPart->IsRegistered());
    EXPECT_EQ(Names(World->GetActors()), (FLines{"A", "C"}));
    EXPECT_EQ(WalkActors<AWorldTestActor>(World.get()), (FLines{"A", "C"}));
    EXPECT_EQ(WalkComponents<UWorldTestPart>(World.get()), (FLines{"A.Part", "C.Part"}));

    // The stale pointer reads a dead actor, not freed memory, until the world ends.
    EXPECT_EQ(B->GetName(), FString("B"));
    EXPECT_EQ(B->GetWorld(), World.get());
    EXPECT_EQ(BPart->GetOwner(), B);

    // Destroying again, by either route, and destroying null return false without logging or
    // raising the event, so the count stays at 1.
    Log().clear();
    EXPECT_FALSE(B->Destroy());
    EXPECT_FALSE(World->DestroyActor(B));
    EXPECT_FALSE(World->DestroyActor(nullptr));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(DestroyedEvents, 1);

    Step();
    EXPECT_EQ(Log(), (FLines{"A:Tick", "C:Tick"}));
}

TEST_F(WorldTest, AnActorDestroyedDuringAnotherTickIsNotTickedThatFrame)
{
    struct FCase
    {
        const char* What;
        // Killer and Victim are indices into the actors spawned below: 0 is A, 1 is B and 2 is C.
        // Equal indices mean that the actor destroys itself.
        int32 Killer;
        int32 Victim;
        bool bVictimWaitsForKiller; // the killer is a tick prerequisite of the victim
        FLines Expected;
    };
    // In the first row A's part ticks after B's end lines, because an actor's own tick comes
    // before its part's. In the second, C is pulled ahead of A and destroys it, so the frame must
    // check A again after its prerequisite has run. In the third, B's part dies with B and never
    // ticks.
    const FCase Cases[] = {
        {"a later actor",
         0,
         1,
         false,
         {"A:Tick", "B:EndPlay:Destroyed", "B.Part:EndPlay:Destroyed", "B.Part:Unregister", "A.Part:Tick",
          "C:Tick", "C.Part:Tick"}},
        {"an actor that waits for its killer",
         2,
         0,
         true,
         {"C:Tick", "A:EndPlay:Destroyed", "A.Part:EndPlay:Destroyed", "A.Part:Unregister", "C.Part:Tick",
          "B:Tick", "B.Part:Tick"}},
        {"the ticking actor itself",
         1,
         1,
         false,
         {"A:Tick", "A.Part:Tick", "B:Tick", "B:EndPlay:Destroyed", "B.Part:EndPlay:Destroyed",
          "B.Part:Unregister", "C:Tick", "C.Part:Tick"}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // Takes the place of the fixture's world, so each row starts without actors from the last.
        // Lines from creating and spawning are cleared before the frame is run.
        World = UWorld::CreateWorld(FWorldInit{});
        World->BeginPlay();
        AWorldTestActor* Actors[] = {Spawn<AWorldTestActor>("A"), Spawn<AWorldTestActor>("B"),
                                     Spawn<AWorldTestActor>("C")};
        for (AWorldTestActor* Each : Actors)
            Each->Part->PrimaryComponentTick.bCanEverTick = true;
        AWorldTestActor* Victim = Actors[Case.Victim];
        // The lambda holds a copy of the pointer. When an actor destroys itself, the function
        // being run is stored inside that actor, so its memory has to outlast the call.
        Actors[Case.Killer]->OnTick = [Victim](AWorldTestActor&) { Victim->Destroy(); };
        if (Case.bVictimWaitsForKiller)
            Victim->AddTickPrerequisiteActor(Actors[Case.Killer]);

        Log().clear();
        Step();
        EXPECT_EQ(Log(), Case.Expected);
        // The log is not cleared before this second frame, so the count covers both. An actor that
        // destroyed itself had ticked once by then, and the other victims never did.
        Step();
        EXPECT_EQ(CountOf(NameOf(Victim) + ":Tick"), Case.Killer == Case.Victim ? 1 : 0);
    }
}

// Iteration -------------------------------------------------------------------

TEST_F(WorldTest, ActorIteratorWalksLiveActorsOfAClassOverASnapshot)
{
    World->BeginPlay();
    AWorldTestActor* A = Spawn<AWorldTestActor>("A");
    Spawn<AWorldTestProp>("P");
    AWorldTestSoldier* S1 = Spawn<AWorldTestSoldier>("S1");
    AWorldTestActor* B = Spawn<AWorldTestActor>("B");
    Spawn<AWorldTestSoldier>("S2");
    // Soldiers count as test actors because a walk accepts subclasses. The prop P appears only in
    // the walk over AActor, and all three walks keep spawn order.
    EXPECT_EQ(WalkActors<AWorldTestActor>(World.get()), (FLines{"A", "S1", "B", "S2"}));
    EXPECT_EQ(WalkActors<AWorldTestSoldier>(World.get()), (FLines{"S1", "S2"}));
    EXPECT_EQ(WalkActors<AActor>(World.get()), (FLines{"A", "P", "S1", "B", "S2"}));
    EXPECT_TRUE(WalkActors<AActor>(nullptr).empty());

    B->Destroy();
    EXPECT_EQ(WalkActors<AWorldTestActor>(World.get()), (FLines{"A", "S1", "S2"}));

    // Mid-walk: a newly spawned actor is not visited, a destroyed one is
    // skipped, and destroying the current one is safe.
    FLines Seen;
    // The walk starts from a list of A, S1 and S2. At A, S1 is destroyed and S3 is spawned, so S1
    // is passed over and S3 is not in the list. S2 is visited and destroys itself through the
    // iterator, which then has to step on from a dead actor. A and S3 remain.
    for (TActorIterator<AWorldTestActor> It(World.get()); It; ++It)
    {
        Seen.push_back(NameOf(*It));
        if (*It == A)
        {
            S1->Destroy();
            Spawn<AWorldTestSoldier>("S3");
        }
        else
            It->Destroy();
    }
    EXPECT_EQ(Seen, (FLines{"A", "S2"}));
    EXPECT_EQ(WalkActors<AWorldTestActor>(World.get()), (FLines{"A", "S3"}));
}

TEST_F(WorldTest, ComponentIteratorWalksRegisteredLiveComponentsByClass)
{
    World->BeginPlay();
    AWorldTestActor* A = Spawn<AWorldTestActor>("A");
    Spawn<AWorldTestProp>("P");
    AWorldTestActor* B = Spawn<AWorldTestSoldier>("B");
    // Giving A as the outer makes it the owner but does not register the component, so the walk
    // just below does not find it.
    UWorldTestPart* Extra = NewObject<UWorldTestPart>(A, nullptr, "Extra");
    ASSERT_NE(Extra, nullptr);
    EXPECT_EQ(WalkComponents<UWorldTestPart>(World.get()), (FLines{"A.Part", "B.Part"}));

    Log().clear();
    // A is already in play, so the part begins at once after registering.
    Extra->RegisterComponent();
    EXPECT_EQ(Log(), (FLines{"A.Extra:Register", "A.Extra:BeginPlay"}));
    // The walk goes actor by actor, so Extra comes right behind A's first part, although B's part
    // was registered earlier.
    EXPECT_EQ(WalkComponents<UWorldTestPart>(World.get()), (FLines{"A.Part", "A.Extra", "B.Part"}));
    EXPECT_EQ(WalkComponents<USceneComponent>(World.get()),
              (FLines{"A.Root", "A.Part", "A.Extra", "B.Root", "B.Part"}));

    // Mid-walk, a component unregistered before its turn is skipped.
    FLines Seen;
    // At A.Part the test unregisters Extra, which comes next. It is still alive, so the walk must
    // check registration as well as life.
    for (TComponentIterator<UWorldTestPart> It(World.get()); It; ++It)
    {
        Seen.push_back(TagOf(*It));
        if (*It == A->Part)
            Extra->UnregisterComponent();
    }
    EXPECT_EQ(Seen, (FLines{"A.Part", "B.Part"}));
    // Put back so that it is A's one remaining part after the next step destroys Part.
    Extra->RegisterComponent();

    A->Part->DestroyComponent();
    EXPECT_EQ(A->FindComponentByClass<UWorldTestPart>(), Extra);
    B->Destroy();
    EXPECT_EQ(WalkComponents<UWorldTestPart>(World.get()), (FLines{"A.Extra"}));
}

// The frame -------------------------------------------------------------------

TEST_F(WorldTest, FrameRunsTicksInTheirSlotsAndPauseStopsMovementPhysicsAndGameTime)
{
    World->BeginPlay();
    // The handlers are added under this as their key, which is what lets one RemovePhaseHandlers
    // call take them all away later. Name is captured by value because Phase changes on the next
    // pass.
    for (uint8 Phase = 0; Phase < uint8(EWorldPhase::Count); ++Phase)
        World->AddPhaseHandler(EWorldPhase(Phase), this,
                               [Name = PhaseNames[Phase]](UWorld&, float)
                               { Note(std::string("slot:") + Name); });
    // Spawned in the reverse of their slots: the slot decides, not the spawn order.
    Spawn<AWorldTestActor>("Other");
    AWorldTestActor* Mover = Spawn<AWorldTestActor>("Mover");
    // Switching off the actor's tick leaves its part's tick alone. The two are enabled separately
    // and can run in different slots.
    Mover->SetActorTickEnabled(false); // its movement part ticks on its own
    Mover->Part->PrimaryComponentTick.bCanEverTick = true;
    Mover->Part->PrimaryComponentTick.Phase = EWorldPhase::Movement;
    Mover->Part->PrimaryComponentTick.bTickEvenWhenPaused = true; // the movement slot stops anyway
    AWorldTestActor* Rules = Spawn<AWorldTestActor>("Rules");
    Rules->PrimaryActorTick.Phase = EWorldPhase::GameMode;
    AWorldTestActor* Pilot = Spawn<AWorldTestActor>("Pilot");
    Pilot->PrimaryActorTick.Phase = EWorldPhase::Controllers;
    // Pilot is the one actor allowed to tick while paused. Rules and Other keep the default and
    // stop.
    Pilot->SetTickableWhenPaused(true);

    // Counting starts at 1, and a tick sees the number of the frame it runs in. Three frames give
    // Pilot 1, 2 and 3, and leave the counter at 4.
    EXPECT_EQ(World->GetFrameCounter(), 1u);
    Log().clear();
    World->Tick(0.05f);
    // Within a slot the actors and parts tick first and the handlers follow, so "Pilot:Tick"
    // stands before "slot:Controllers".
    EXPECT_EQ(Log(), (FLines{"slot:Receive", "slot:Input", "Pilot:Tick", "slot:Controllers", "Rules:Tick",
                             "slot:GameMode", "slot:GameState", "Mover.Part:Tick", "slot:Movement",
                             "slot:Physics", "Other:Tick", "slot:Actors", "slot:Send", "slot:Camera",
                             "slot:Hud", "slot:Render", "slot:Audio"}));
    EXPECT_EQ(Pilot->LastTickType, LEVELTICK_All);
    // The clock adds a float step to a double. 0.05f widened to double is about 0.0500000007, so
    // comparing it with the literal 0.05 would fail this close check.
    EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), double(0.05f));
    EXPECT_FLOAT_EQ(World->GetDeltaSeconds(), 0.05f);

    World->SetPaused(true);
    Log().clear();
    World->Tick(0.02f);
    // The movement and physics slots are left out whole, handlers included. Other slots still call
    // their handlers, though actors such as Rules and Other do not tick in them.
    EXPECT_EQ(Log(), (FLines{"slot:Receive", "slot:Input", "Pilot:Tick", "slot:Controllers", "slot:GameMode",
                             "slot:GameState", "slot:Actors", "slot:Send", "slot:Camera", "slot:Hud",
                             "slot:Render", "slot:Audio"}));
    EXPECT_EQ(Pilot->LastTickType, LEVELTICK_PauseTick);
    EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), double(0.05f)); // game time stands still
    EXPECT_FLOAT_EQ(World->GetDeltaSeconds(), 0.02f);         // the frame time is still reported
    EXPECT_DOUBLE_EQ(World->GetRealTimeSeconds(), double(0.05f) + double(0.02f));

    World->SetPaused(false);
    World->Tick(0.05f);
    // The paused frame of 0.02 is absent from game time, which goes on from where it stopped.
    EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), double(0.05f) + double(0.05f));
    EXPECT_EQ(Pilot->FramesSeen, (std::vector<uint64>{1, 2, 3}));
    EXPECT_EQ(World->GetFrameCounter(), 4u);

    World->RemovePhaseHandlers(this);
    Log().clear();
    Step();
    // With the handlers gone the ticks keep their slot order, so the order never depended on
    // having a handler in the slot.
    EXPECT_EQ(Log(), (FLines{"Pilot:Tick", "Rules:Tick", "Mover.Part:Tick", "Other:Tick"}));
}

TEST_F(WorldTest, AWorldEndedDuringItsFrameStopsThere)
{
    World->BeginPlay();
    Spawn<AWorldTestActor>("A");
    // The world is ended by the first handler of the first slot. What is left of that slot and of
    // the frame must be abandoned: the second handler, A's tick and the render handler all leave
    // no line.
    World->AddPhaseHandler(EWorldPhase::Receive, this,
                           [](UWorld& In, float) { In.EndWorld(EEndPlayReason::RemovedFromWorld); });
    World->AddPhaseHandler(EWorldPhase::Receive, this, [](UWorld&, float) { Note("second handler"); });
    World->AddPhaseHandler(EWorldPhase::Render, this, [](UWorld&, float) { Note("render"); });
    Log().clear();
    Step();
    EXPECT_EQ(Log(), (FLines{"A:EndPlay:RemovedFromWorld", "A.Part:EndPlay:RemovedFromWorld",
                             "A.Part:Unregister", "Subsystem:Deinitialize"}));
}

TEST_F(WorldTest, TicksMadeAsleepWaitUntilWoken)
{
    World->BeginPlay();
    AWorldTestSleeper* Sleeper = Spawn<AWorldTestSleeper>("Sleeper");
    Log().clear();
    Step();
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(Sleeper->IsActorTickEnabled());

    // The actor and its part were put to sleep separately, so each is woken by its own call.
    Sleeper->SetActorTickEnabled(true);
    Sleeper->Part->SetComponentTickEnabled(true);
    Step();
    EXPECT_EQ(Log(), (FLines{"Sleeper:Tick", "Sleeper.Part:Tick"}));
}

TEST_F(WorldTest, TickPrerequisitesTickFirstOnceEvenInALoop)
{
    World->BeginPlay();
    AWorldTestActor* A = Spawn<AWorldTestActor>("A");
    Spawn<AWorldTestActor>("B");
    AWorldTestActor* C = Spawn<AWorldTestActor>("C");
    A->AddTickPrerequisiteActor(C);
    A->AddTickPrerequisiteActor(C); // twice is harmless
    A->AddTickPrerequisiteActor(A); // itself is ignored
    A->AddTickPrerequisiteActor(nullptr);
    // Of the four additions one counts: the repeat, the actor itself and null are not stored.
    EXPECT_EQ(A->GetTickPrerequisites().Num(), 1);

    Log().clear();
    Step();
    // A comes first by spawn order but has to wait, so C is run ahead of it. C is then not run
    // again when its own turn comes.
    EXPECT_EQ(Log(), (FLines{"C:Tick", "A:Tick", "B:Tick"}));

    C->AddTickPrerequisiteActor(A); // a loop: each still ticks once
    Log().clear();
    Step();
    // Starting at A leads to C, and C in turn waits for A, which is already being handled. That
    // wait is ignored, so C ticks, then A, and the order is the same as without the loop.
    EXPECT_EQ(Log(), (FLines{"C:Tick", "A:Tick", "B:Tick"}));

    A->RemoveTickPrerequisiteActor(C);
    C->RemoveTickPrerequisiteActor(A);
    Log().clear();
    Step();
    // With no prerequisites left the frame goes back to spawn order.
    EXPECT_EQ(Log(), (FLines{"A:Tick", "B:Tick", "C:Tick"}));
}

// Subsystems and the world's end ------------------------------------------------

TEST_F(WorldTest, SubsystemsAreMadePerWorldAndFoundFromItsObjects)
{
    UWorldTestSubsystem* Sub = World->GetSubsystem<UWorldTestSubsystem>();
    ASSERT_NE(Sub, nullptr);
    // The world has not begun play here, so subsystems are made and initialized as part of
    // creating it.
    EXPECT_EQ(Sub->InitializeCount, 1);
    EXPECT_EQ(Sub->GetWorld(), World.get());
    AWorldTestActor* A = Spawn<AWorldTestActor>("A");
    // The static form finds the world through the object it is given, an actor or a component, and
    // answers null for null.
    EXPECT_EQ(UWorld::GetSubsystem<UWorldTestSubsystem>(A), Sub);
    EXPECT_EQ(UWorld::GetSubsystem<UWorldTestSubsystem>(A->Part), Sub);
    EXPECT_EQ(UWorld::GetSubsystem<UWorldTestSubsystem>(nullptr), nullptr);

    EXPECT_EQ(World->GetSubsystem<UWorldTestRefusedSubsystem>(), nullptr);
    EXPECT_EQ(World->GetSubsystem<UWorldTestBattleSubsystem>(), nullptr); // not the battle map

    // This world lives alongside the fixture's. Having both at once shows that subsystems belong
    // to a world and are not shared.
    FWorldInit BattleInit;
    BattleInit.MapName = "/Game/Maps/Battle";
    const std::unique_ptr<UWorld> Battle = UWorld::CreateWorld(BattleInit);
    UWorldTestSubsystem* BattleSub = Battle->GetSubsystem<UWorldTestSubsystem>();
    ASSERT_NE(BattleSub, nullptr);
    EXPECT_NE(BattleSub, Sub);
    EXPECT_EQ(BattleSub->GetWorld(), Battle.get());
    EXPECT_NE(Battle->GetSubsystem<UWorldTestBattleSubsystem>(), nullptr);
    EXPECT_EQ(Battle->GetSubsystem<UWorldTestRefusedSubsystem>(), nullptr);
}

TEST_F(WorldTest, EndWorldEndsEveryActorThenTheSubsystemsOnce)
{
    World->BeginPlay();
    UWorldTestSubsystem* Sub = World->GetSubsystem<UWorldTestSubsystem>();
    AWorldTestActor* A = Spawn<AWorldTestActor>("A");
    AWorldTestActor* B = Spawn<AWorldTestActor>("B");
    // Gives the subsystem actors to examine in Deinitialize. Without them it could only check that
    // the world's list is empty.
    Sub->SeenActors = {A, B};

    Log().clear();
    World->EndWorld(EEndPlayReason::LevelTransition);
    // Actors end one after another in spawn order, each finished with its part before the next
    // begins. The plain wording of the last line also tells that the subsystem found both actors
    // out of play.
    EXPECT_EQ(Log(),
              (FLines{"A:EndPlay:LevelTransition", "A.Part:EndPlay:LevelTransition", "A.Part:Unregister",
                      "B:EndPlay:LevelTransition", "B.Part:EndPlay:LevelTransition", "B.Part:Unregister",
                      "Subsystem:Deinitialize"}));
    EXPECT_TRUE(World->IsTearingDown());
    // A can still be asked about because ending the world does not free its actors. That happens
    // when World is reset below, after which A, B and Sub must not be touched.
    EXPECT_FALSE(IsValid(A));
    EXPECT_TRUE(World->GetActors().IsEmpty());

    // Ended once: no second end, no spawning, no frames.
    Log().clear();
    // Called with another reason on purpose: if it ran again, end lines with that reason would
    // appear in the log.
    World->EndWorld(EEndPlayReason::RemovedFromWorld);
    EXPECT_EQ(Spawn<AWorldTestActor>("Late"), nullptr);
    const uint64 Frames = World->GetFrameCounter();
    Step();
    EXPECT_EQ(World->GetFrameCounter(), Frames);
    // Destroying a world that has already ended must not end it again. The log was cleared before
    // the second EndWorld, so its being empty covers that call, the late spawn, the frame and this
    // destruction.
    World.reset();
    EXPECT_TRUE(Log().empty());
}

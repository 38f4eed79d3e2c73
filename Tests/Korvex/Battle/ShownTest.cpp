// The shown-event channel and the client's side of replicated bodies: the
// server's chunks to ready controllers, a built client playing each kind of
// event (and refusing what a hostile server could send), the projectile
// visuals, and the set-up and reactions of replicated soldiers and persons.

#include "Assets/KXBasis.h"
#include "Engine/TestSupport.h"
#include "Framework/Player.h"
#include "KXAnimal.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Counts the client calls a server world would send, with each call's record count.
class FCallLog : public FRemoteCallSink
{
public:
    // Nothing goes over a wire in this test, so there is no object map to offer.
    FWireObjectMap* GetObjectMap() override { return nullptr; }
    // Stands where the network would be and logs each call. An array parameter is written with its
    // 32-bit count first, so the first four bytes give the number of records. Fewer than four
    // bytes log 0, and for a function whose first parameter is not an array the number means
    // nothing. Returning true reports the call as sent.
    bool SendRemoteCall(UObject* Target, const FRemoteFunction& Function,
                        const TArray<uint8>& Params) override
    {
        uint32 Count = 0;
        if (Params.Num() >= 4)
            std::memcpy(&Count, Params.GetData(), 4);
        Calls.Add({Target, Function.Name.ToString(), Function.bReliable, int32(Count)});
        return true;
    }
    struct FCall
    {
        UObject* Target;
        FString Name;
        bool bReliable;
        int32 Records;
    };
    TArray<FCall> Calls;
};

// Checks what SendShown does with its two queues: how they are cut into chunks, who receives them,
// in which order, and that they are empty afterwards.
TEST(ShownSendTest, QueuesGoInChunksOfTwelveToEveryReadyControllerThenEmpty)
{
    FWorldInit Init;
    Init.NetMode = NM_DedicatedServer;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    FCallLog Log;
    World->SetRemoteCallSink(&Log);
    AKXGameState* State = World->SpawnActor<AKXGameState>();
    World->SetGameState(State);
    AKXPlayerController* Ready[2] = {World->SpawnActor<AKXPlayerController>(),
                                     World->SpawnActor<AKXPlayerController>()};
    AKXPlayerController* Waiting = World->SpawnActor<AKXPlayerController>();
    // The controller that is not ready stands between the two ready ones, so it has to be passed
    // over by its flag; sending to the first two in the list would fail the test.
    for (AKXPlayerController* Each : {Ready[0], Waiting, Ready[1]})
        World->AddController(Each);
    World->BeginPlay();

    // Nobody ready: dropped.
    State->Shown.SetNum(5);
    State->SendShown();
    EXPECT_TRUE(Log.Calls.IsEmpty());
    // The queue is emptied even though nobody received it. Kept events would pile up and reach the
    // first ready controller long after they happened.
    EXPECT_TRUE(State->Shown.IsEmpty());

    Ready[0]->bReady = Ready[1]->bReady = true;
    State->Shown.SetNum(25);
    State->ShownSure.SetNum(2);
    State->SendShown();
    // 25 records make chunks of 12, 12 and 1, and the 2 sure ones make a chunk of their own: four
    // chunks for two controllers are 8 calls.
    ASSERT_EQ(Log.Calls.Num(), 8);
    // A chunk goes to both controllers before the next one is cut, so the sizes come in pairs and
    // the targets alternate. The sure queue follows the plain one.
    const int32 Sizes[] = {12, 12, 12, 12, 1, 1, 2, 2};
    for (int32 I = 0; I < 8; ++I)
    {
        EXPECT_EQ(Log.Calls[I].Records, Sizes[I]) << I;
        EXPECT_EQ(Log.Calls[I].Target, Ready[I % 2]) << I;
        EXPECT_EQ(Log.Calls[I].Name, I < 6 ? "ClientShow" : "ClientShowSure") << I;
        EXPECT_EQ(Log.Calls[I].bReliable, I >= 6) << I;
    }
    EXPECT_TRUE(State->Shown.IsEmpty());
    EXPECT_TRUE(State->ShownSure.IsEmpty());
    World->EndWorld(EEndPlayReason::Quit);
}

// A client world with the fixture level built and its own person, as the driver leaves it.
class ClientShownTest : public testing::Test
{
protected:
    // The order matters: the level must be built before the bodies are set up, and the bodies need
    // their side and weapon before the second tick, which is the one that sets them up.
    void SetUp() override
    {
        FWorldInit Init;
        Init.NetMode = NM_Client;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Controller = World->SpawnActor<AKXPlayerController>();
        Controller->Player = NewObject<ULocalPlayer>(Controller);
        World->AddController(Controller);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        // The client builds nothing until the battle counts as started, a flag that is written by
        // hand here in place of the server.
        State->bStarted = true;
        State->Tick(0.05f); // builds the level
        ASSERT_TRUE(Scene->bBuilt);
        Own = Replicated<AKXPlayer>(FVector(0, 0, 0));
        Own->Team = 0;
        Own->Weapon = "thompson";
        Controller->Possess(Own);
        Soldier = Replicated<AKXSoldier>(FVector(0, 0, -20));
        Soldier->Team = 1;
        Soldier->Weapon = "mp40";
        Other = Replicated<AKXPlayer>(FVector(4, 0, -20));
        Other->Team = 1;
        Other->Weapon = "mp40";
        // Sets up the three bodies that have arrived since the build and enters them in the
        // scene's lists.
        State->Tick(0.05f);
    }
    void TearDown() override
    {
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }
    // Spawns a body directly, as if it had arrived from the server, with its side and weapon still
    // to be filled in by the caller. AlwaysSpawn keeps an overlap with the level or another body
    // from refusing the spawn and returning null.
    template <typename T> T* Replicated(const FVector& Feet)
    {
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        return World->SpawnActor<T>(FTransform(KX::UEPoint(Feet + FVector(0, 0.9, 0))), Params);
    }
    // Makes a record from points in game metres and stores them in engine space, as records
    // travel. B comes before A in the parameters because many events here need no A. What N means
    // depends on the kind: what a shot struck, or the number of a rocket.
    static FKXShown Event(EKXShown Kind, AActor* Who, uint8 N, const FVector& B,
                          const FVector& A = FVector(0, 0, 0))
    {
        FKXShown E;
        E.Kind = Kind;
        E.Who = Who;
        E.N = N;
        E.A = KX::UEPoint(A);
        E.B = KX::UEPoint(B);
        return E;
    }
    // Slots with no life left stay in the array, so the live ones are counted rather than the
    // array's length. No time passes between two calls of Play in a test, so this number can only
    // hold or grow there.
    int32 Tracers() const
    {
        int32 N = 0;
        for (const FKXFx::FTrace& T : Scene->Fx.Traces)
            N += T.Life > 0.0 ? 1 : 0;
        return N;
    }
    int32 Chips() const
    {
        int32 N = 0;
        for (const FKXFx::FChip& C : Scene->Fx.Chips)
            N += C.Life > 0.0 ? 1 : 0;
        return N;
    }

    // Declared before World, so it is made first and destroyed last: the fixture level is in place
    // for the build in SetUp and for as long as the world exists.
    KXTest::FScopedFixtureLevel Seam;
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
    AKXPlayerController* Controller = nullptr;
    UKXScene* Scene = nullptr;
    AKXPlayer* Own = nullptr;
    AKXPlayer* Other = nullptr;
    AKXSoldier* Soldier = nullptr;
};

TEST_F(ClientShownTest, TheDriverSetsUpWhatHasArrivedAndReportsReadyAfterFourTenths)
{
    EXPECT_TRUE(Own->bSetUp);
    EXPECT_TRUE(Other->bSetUp);
    EXPECT_TRUE(Soldier->bFigureBuilt);
    EXPECT_TRUE(Scene->Players.Contains(Other));
    EXPECT_TRUE(Scene->TeamSoldiers[1].Contains(Soldier));
    // A soldier whose weapon has not arrived waits; one with a key that is no
    // file name gets the side's default figure.
    AKXSoldier* Late = Replicated<AKXSoldier>(FVector(8, 0, -20));
    Late->Team = 1;
    // The side alone is not enough to build a figure. The soldier is looked at again on later
    // ticks until his weapon is there.
    State->Tick(0.05f);
    EXPECT_FALSE(Late->bFigureBuilt);
    Late->Weapon = "../../../etc/passwd";
    State->Tick(0.05f);
    EXPECT_TRUE(Late->bFigureBuilt);
    // The refused key is replaced in the soldier himself, so later lookups by weapon also find the
    // default of side 1.
    EXPECT_EQ(Late->Weapon, "g43");
    // Frames of 0.5 s count 0.1 s each: ready once more than 0.4 s have passed
    // since the build (0.15 s so far).
    EXPECT_NEAR(State->SinceBuilt, 0.15, 1e-6);
    // The build tick itself is not counted, so SetUp and the two ticks above give 3 * 0.05 = 0.15.
    // Two long frames add 0.1 each and reach 0.35; the third makes 0.45 and passes 0.4.
    State->Tick(0.5f);
    State->Tick(0.5f);
    EXPECT_FALSE(State->bReadySent);
    State->Tick(0.5f);
    EXPECT_TRUE(State->bReadySent);
    AKXSoldier* Odd = Replicated<AKXSoldier>(FVector(10, 0, -20));
    Odd->Team = 0;
    Odd->Weapon = "made_up_42"; // a file name, but no weapon
    State->Tick(0.05f);
    // This key passes the file name check but has no weapon behind it, so the second check catches
    // it and side 0 falls back to its own default.
    EXPECT_EQ(Odd->Weapon, "garand");
}

TEST_F(ClientShownTest, ShotsShowTracersAndChipsButNotForTheOwnShotOrAtTheOwnCamera)
{
    // Half a metre in front of the soldier and well away from the own camera, so the nearness rule
    // does not hide these effects.
    const FVector Far(0, 1, -19.5);
    State->Play(Event(EKXShown::Shot, Soldier, KXShot::American, Far));
    EXPECT_EQ(Tracers(), 1);
    // How many chips a hit throws is not fixed here, so each later check compares with a count
    // taken just before it.
    const int32 AfterFirst = Chips();
    EXPECT_GT(AfterFirst, 0);
    // Own shot: no tracer, but the struck body shows its chips.
    State->Play(Event(EKXShown::Shot, Own, KXShot::German, Far));
    EXPECT_EQ(Tracers(), 1);
    EXPECT_GT(Chips(), AfterFirst);
    // A body struck within 1.3 m of the own camera shows nothing.
    const int32 Before = Chips();
    // One metre from the camera, inside the 1.3 m limit. Chips this close would fill the player's
    // own view.
    const FVector AtMe = KX::GamePoint(Own->Cam->GetComponentLocation()) + FVector(0, 0, -1.0);
    State->Play(Event(EKXShown::Shot, Own, KXShot::American, AtMe));
    EXPECT_EQ(Chips(), Before);
    // N 17: the ground puff at B as well as the ping.
    State->Play(Event(EKXShown::Shot, Other, 17, Far));
    // Another person's shot draws its tracer again, the second after the soldier's; the two own
    // shots between them added none.
    EXPECT_EQ(Tracers(), 2);
    EXPECT_GT(Chips(), Before);
}

TEST_F(ClientShownTest, RocketsFlyUntilTheirBlastAndUnknownOrEarlyRecordsDoNothing)
{
    // For a rocket N is its number, which its blast repeats later. A is where it starts and B
    // gives the direction. A rocket without a shooter must fly as well, since the body may not
    // have arrived here.
    State->Play(Event(EKXShown::Rocket, nullptr, 7, FVector(0, 1, -60), FVector(0, 1, -2)));
    State->Play(Event(EKXShown::Rocket, Soldier, 9, FVector(0, 1, -60), FVector(1, 1, -2)));
    ASSERT_EQ(State->Flying.Num(), 2);
    // The speed is a fixed 42 m/s, however far away B lies.
    EXPECT_NEAR(State->Flying[0].Vel.Size(), 42.0, 1e-9);
    State->Play(Event(EKXShown::Blast, nullptr, 0, FVector(0, 0, 0), FVector(0, 1, -10)));
    EXPECT_EQ(State->Flying.Num(), 2); // a grenade's blast ends no visual
    State->Play(Event(EKXShown::Blast, nullptr, 7, FVector(0, 0, 0), FVector(0, 1, -10)));
    ASSERT_EQ(State->Flying.Num(), 1);
    // The blast numbered 7 removed the flight numbered 7 and left 9, although 9 was added later;
    // the match goes by number, not by age.
    EXPECT_EQ(State->Flying[0].Id, 9);
    // A free flight ends after 4 s.
    for (int32 I = 0; I < 41; ++I)
        State->StepFlying(0.1);
    // 41 steps of 0.1 s make 4.1 s, one step more than needed, so rounding in the sum cannot keep
    // a flight alive at the limit.
    EXPECT_TRUE(State->Flying.IsEmpty());
    // A hostile stream of rockets never grows the list past its bound.
    for (int32 I = 0; I < 300; ++I)
        State->Play(Event(EKXShown::Rocket, nullptr, uint8(I), FVector(0, 1, -60), FVector(0, 1, -2)));
    // Numbers are one byte and wrap after 255, so the last 44 records repeat 0 to 43. The list
    // ends exactly full.
    EXPECT_EQ(State->Flying.Num(), AKXGameState::MAX_FLYING);

    FKXShown Odd = Event(EKXShown::Shot, Soldier, 0, FVector(0, 0, 0));
    // The kind arrives as a plain number, so a value outside the enum is possible and Play must
    // let it pass without effect.
    Odd.Kind = EKXShown(200);
    const int32 Traced = Tracers();
    State->Play(Odd);
    FKXShown Bad = Event(EKXShown::Sound, nullptr, 0, FVector(0, 0, 0));
    // The key of a sound is text from the server. One that looks like a path must be dropped
    // before it can become a file name.
    Bad.Key = "../../secret";
    State->Play(Bad);
    EXPECT_EQ(Tracers(), Traced);
    // A record can arrive before the level stands, when there is nothing to draw it with. The flag
    // is cleared by hand to get that state and put back below.
    Scene->bBuilt = false; // before the build: dropped
    State->Play(Event(EKXShown::Shot, Soldier, 1, FVector(0, 1, -19.5)));
    EXPECT_EQ(Tracers(), Traced);
    Scene->bBuilt = true;
}

TEST_F(ClientShownTest, AReplicatedPersonReactsOnlyToADropAndTheOwnerCountsWhatIsInFlight)
{
    Other->Figure.Flinch = 0.0;
    Other->Hp = 100.0;
    // The argument is the value before the update, and the new one is already in Hp: 90 to 100 is
    // a rise, while 100 to 60 further down is a drop and starts the flinch at its full 1.0.
    Other->OnRep_Hp(90.0); // regeneration: nothing
    EXPECT_EQ(Other->Figure.Flinch, 0.0);
    Other->Hp = 60.0;
    Other->OnRep_Hp(100.0);
    EXPECT_EQ(Other->Figure.Flinch, 1.0);
    EXPECT_EQ(Other->SinceHurt, 0.0);

    // The server's counts are older than what the owner has done since. Shots in flight are Sent -
    // Shot: in the third case 13 - 10 = 3, so 20 becomes 17. One throw in flight (2 - 1) comes off
    // the own grenades, 3 to 2, and leaves the 2 captured ones alone. In the last case 5 shots
    // against 2 rounds stop at 0.
    const struct
    {
        int32 Shot, Mag, Sent, Throw, Grenades, Cap, Thrown;
        int32 WantMag, WantGrenades, WantEnemy;
    } Cases[] = {
        {-1, 5, 9, 0, 1, 0, 0, 30, 3, 0},   // nothing processed yet: untouched
        {10, 20, 10, 0, 3, 0, 0, 20, 3, 0}, // all processed
        {10, 20, 13, 1, 3, 2, 2, 17, 2, 2}, // three shots and a throw in flight
        {10, 2, 15, 0, 1, 1, 4, 0, 0, 0},   // never below 0
    };
    for (const auto& Case : Cases)
    {
        // Every case starts from the same local counts, so the first one, where the server has
        // processed nothing, shows them unchanged: 30, 3 and 0 instead of the 5 and 1 sent.
        Own->Mag = 30;
        Own->Grenades = 3;
        Own->EnemyGrenades = 0;
        Own->ShotsSent = Case.Sent;
        Own->ThrowsSent = Case.Thrown;
        // The members are in another order than the table's columns: the processed shot and throw
        // come first, then the counts.
        Own->Ammo = FKXAmmo{Case.Shot, Case.Throw, Case.Mag, 77, Case.Grenades, Case.Cap, 5};
        Own->OnRep_Ammo();
        EXPECT_EQ(Own->Mag, Case.WantMag) << Case.Shot << " " << Case.Sent;
        EXPECT_EQ(Own->Grenades, Case.WantGrenades) << Case.Sent;
        EXPECT_EQ(Own->EnemyGrenades, Case.WantEnemy) << Case.Sent;
    }

    // A late joiner sees the dead lie and a soldier wounded and dead at first sight.
    AKXPlayer* Dead = Replicated<AKXPlayer>(FVector(-4, 0, -20));
    Dead->Team = 1;
    Dead->Weapon = "mp40";
    // Dead before the first tick sees him, so no change of bAlive is ever announced here; the
    // set-up itself has to start the fall.
    Dead->bAlive = false;
    AKXSoldier* Fallen = Replicated<AKXSoldier>(FVector(-8, 0, -20));
    Fallen->Team = 1;
    Fallen->Weapon = "mp40";
    Fallen->bWounded = true;
    Fallen->bAlive = false;
    for (int32 I = 0; I < 12; ++I)
        State->Tick(0.05f);
    // Twelve ticks are 0.6 s, but the fall stops counting at 0.5, so the comparison can be exact.
    EXPECT_EQ(Dead->FallTime, 0.5);
    EXPECT_TRUE(Fallen->Figure.bWounded);
    // A quarter turn is about -1.571, so below -1.5 he lies practically flat.
    EXPECT_LT(Fallen->Figure.Pitch, -1.5);
}
TEST_F(ClientShownTest, AHostileServersRecordsNeitherCrashNorGrowAnything)
{
    // A fixed seed gives the same 4000 records on each run, so a failure can be repeated.
    KX::FRng Pick(5);
    AActor* Who[] = {nullptr, Soldier, Other, Own};
    const char* Keys[] = {"", "rocket", "../../etc/passwd", "C:\\boot", "%s%s%n", "tick"};
    for (int32 I = 0; I < 4000; ++I)
    {
        FKXShown E;
        E.Kind = EKXShown(Pick.Below(8));
        E.N = uint8(Pick.Next());
        E.Who = Who[Pick.Below(4)];
        // Up to 5e6 engine units to either side, far outside the level, so positions out of all
        // proportion are played as well.
        E.A = FVector((Pick.Uniform() - 0.5) * 1e7, (Pick.Uniform() - 0.5) * 1e7, Pick.Uniform() * 1e4);
        E.B = FVector((Pick.Uniform() - 0.5) * 1e4, 0.0, 0.0);
        E.Key = Keys[Pick.Below(6)];
        // Calls the body of the remote function directly, one record at a time, so the records
        // take the client's receiving path without a network.
        Controller->ClientShow_Implementation(TArray<FKXShown>{E});
        // Between ticks 50 records arrive with no time passing, so the lists must keep their
        // bounds on their own and cannot rely on old entries running out.
        if (I % 50 == 0)
            State->Tick(0.05f);
    }
    EXPECT_LE(State->Flying.Num(), AKXGameState::MAX_FLYING);
    EXPECT_LE(Scene->Audio.Playing.Num(), 4000);
}
TEST_F(ClientShownTest, APersonsSevenPropertiesAndTheRemoteCallsTravelAsTheGameNeeds)
{
    TArray<FLifetimeProperty> All;
    Other->GetLifetimeReplicatedProps(All);
    TArray<FLifetimeProperty> Base;
    // Naming the base class bypasses the override and lists just the inherited properties. The
    // person's own are then the ones after Base.Num(), which holds as long as the override adds
    // its own after calling the base.
    Other->ACharacter::GetLifetimeReplicatedProps(Base);
    // Ammo goes to the owner alone, the one machine that counts shots and throws in flight. The
    // properties with a notify are those to which a client reacts at the moment of change.
    const struct
    {
        const char* Name;
        ELifetimeCondition Condition;
        bool bNotify;
    } Expected[] = {{"Team", COND_None, false},    {"Weapon", COND_None, true}, {"Nick", COND_None, false},
                    {"Hp", COND_None, true},       {"bAlive", COND_None, true}, {"bGunUp", COND_None, false},
                    {"Ammo", COND_OwnerOnly, true}};
    ASSERT_EQ(All.Num(), Base.Num() + 7);
    for (int32 I = 0; I < 7; ++I)
    {
        const FLifetimeProperty& Property = All[Base.Num() + I];
        EXPECT_EQ(Property.Name, FName(Expected[I].Name));
        EXPECT_EQ(Property.Condition, Expected[I].Condition) << Expected[I].Name;
        EXPECT_EQ(Property.Notify != nullptr, Expected[I].bNotify) << Expected[I].Name;
    }

    // The clock and the plain shown events may be lost on the way, so they are unreliable. Orders,
    // firing, notes and the sure events must arrive and are reliable.
    const struct
    {
        UClass* Class;
        const char* Name;
        ERemoteDirection Direction;
        bool bReliable;
    } Calls[] = {
        {AKXPlayer::StaticClass(), "ServerFire", ERemoteDirection::Server, true},
        {AKXPlayer::StaticClass(), "ServerReload", ERemoteDirection::Server, true},
        {AKXPlayer::StaticClass(), "ServerSwap", ERemoteDirection::Server, true},
        {AKXPlayerController::StaticClass(), "ServerOrder", ERemoteDirection::Server, true},
        {AKXPlayerController::StaticClass(), "ServerReady", ERemoteDirection::Server, true},
        {AKXPlayerController::StaticClass(), "ClientBanner", ERemoteDirection::Client, true},
        {AKXPlayerController::StaticClass(), "ClientNote", ERemoteDirection::Client, true},
        {AKXPlayerController::StaticClass(), "ClientRefused", ERemoteDirection::Client, true},
        {AKXPlayerController::StaticClass(), "ClientHit", ERemoteDirection::Client, true},
        {AKXPlayerController::StaticClass(), "ClientShowSure", ERemoteDirection::Client, true},
        {AKXPlayerController::StaticClass(), "ClientClock", ERemoteDirection::Client, false},
        {AKXPlayerController::StaticClass(), "ClientShow", ERemoteDirection::Client, false},
    };
    for (const auto& Call : Calls)
    {
        const FRemoteFunction* Function = Call.Class->FindRemoteFunction(FName(Call.Name));
        ASSERT_NE(Function, nullptr) << Call.Name;
        EXPECT_EQ(Function->Direction, Call.Direction) << Call.Name;
        EXPECT_EQ(Function->bReliable, Call.bReliable) << Call.Name;
    }

    // A weapon swapped on another machine re-equips the figure here with a dip.
    const double Dip = Other->ViewOffset.Y;
    // A reload is left half done on purpose: the swap must cancel it, or the new weapon would
    // inherit the old one's wait.
    Other->ReloadLeft = 1.0;
    Other->Weapon = "stg44";
    Other->OnRep_Weapon();
    EXPECT_TRUE(Other->WeaponRow->Key.Equals("stg44"));
    EXPECT_EQ(Other->ReloadLeft, 0.0);
    EXPECT_EQ(Other->FireWait, 0.3);
    // The dip is 0.35 below wherever the view stood before, so it is measured against the saved
    // value.
    EXPECT_NEAR(Other->ViewOffset.Y, Dip - 0.35, 1e-9);
}
TEST_F(ClientShownTest, TheDriverTopplesAnimalsFromTheBitsAndShowsTheOwnSidesMarker)
{
    AKXAnimal* Animals[4];
    for (AKXAnimal*& Animal : Animals)
    {
        Animal = World->SpawnActor<AKXAnimal>();
        // An animal's place in this list is its bit number, so the order of adding must match the
        // server's.
        Scene->Animals.Add(Animal);
    }
    Animals[1]->bAlive = false; // already down: not toppled again
    Animals[1]->ToppleSide = 1.0;
    // Bits 1 and 3 are down, and both fell to the left, which is -1. Animal 1 was given +1 above,
    // so a second topple would show as a changed side.
    State->AnimalsDown = (1u << 1) | (1u << 3);
    State->AnimalsLeft = (1u << 1) | (1u << 3);
    State->Tick(0.05f);
    EXPECT_TRUE(Animals[0]->bAlive);
    EXPECT_FALSE(Animals[3]->bAlive);
    EXPECT_EQ(Animals[3]->ToppleSide, -1.0);
    EXPECT_EQ(Animals[1]->ToppleSide, 1.0);

    ASSERT_NE(Scene->Marker, nullptr);
    State->Order[0] = 2;
    State->MarkerPos[0] = FVector(3, 0, -7);
    // The other side has an order of its own, which must not affect the marker: the own person is
    // of side 0, and the driver reads that side's order and position.
    State->Order[1] = 3;
    State->Tick(0.05f);
    EXPECT_FALSE(Scene->Marker->IsHidden());
    EXPECT_LT(FVector::Dist(KX::GamePoint(Scene->Marker->GetActorLocation()), FVector(3, 0, -7)), 1e-6);
    State->bOver = true; // after the end the marker goes
    State->Tick(0.05f);
    EXPECT_TRUE(Scene->Marker->IsHidden());
    // With the battle running again, order 1 is the one remaining reason to keep the marker
    // hidden, so the last check tests the order and not the end of the battle.
    State->bOver = false;
    State->Order[0] = 1;
    State->Tick(0.05f);
    EXPECT_TRUE(Scene->Marker->IsHidden());
}
} // namespace

/*
 * Drives one dedicated server and one or more clients in a single process through joining,
 * replication, remote calls, leaving, malformed input and server travel. A test joins clients,
 * changes state on the server, then steps frames until the client's own copy shows the change;
 * nothing crosses between the ends until frames are stepped. Server, ServerWorld, Mode and the
 * Failures list are shared through the fixture, and Failures gathers what the clients report.
 * Where a test expects something not to happen there is no state to wait for, so it lets a number
 * of frames pass and checks afterwards.
 */
#include "Net/NetDriver.h"

#include "Engine/Net/NetTestSupport.h"

#include <cmath>
#include <random>

IMPLEMENT_CLASS(ANetTestActor, AActor)
IMPLEMENT_CLASS(ANetTestPawn, APawn)
IMPLEMENT_CLASS(ANetTestHUD, AHUD)
IMPLEMENT_CLASS(ANetTestController, APlayerController)
IMPLEMENT_CLASS(ANetTestGameMode, AGameModeBase)

void ANetTestActor::ServerPoke(int32 N)
{
    // The body is only the sending half. The tests see the receiving end through what it records,
    // such as Pokes here and Said, Blips or Orders on the controller.
    KX_SEND_REMOTE(ServerPoke, N);
}
void ANetTestController::ClientSay(int32 N)
{
    KX_SEND_REMOTE(ClientSay, N);
}
void ANetTestController::ClientBlip(int32 N)
{
    KX_SEND_REMOTE(ClientBlip, N);
}
void ANetTestController::ServerOrder(int32 N, const FVector_NetQuantize100& Where)
{
    KX_SEND_REMOTE(ServerOrder, N, Where);
}
void ANetTestController::ServerReady()
{
    KX_SEND_REMOTE(ServerReady);
}
void ANetTestController::ClientWake()
{
    KX_SEND_REMOTE(ClientWake);
}

// The last argument chooses delivery: the calls marked true must arrive complete and in order,
// while those marked false may be lost. ServerPoke is the one call registered here for
// ANetTestActor, and the malformed call message below reaches it by index 0, so registering
// another call for that class could change which function that message hits.
IMPLEMENT_REMOTE_CALL(ANetTestActor, ServerPoke, Server, true)
IMPLEMENT_REMOTE_CALL(ANetTestController, ClientSay, Client, true)
IMPLEMENT_REMOTE_CALL(ANetTestController, ClientBlip, Client, false)
IMPLEMENT_REMOTE_CALL(ANetTestController, ServerOrder, Server, true)
IMPLEMENT_REMOTE_CALL(ANetTestController, ServerReady, Server, true)
IMPLEMENT_REMOTE_CALL(ANetTestController, ClientWake, Client, false)

namespace
{
using KXNetTest::FClient;
using KXNetTest::FNetFixture;

// Adds nothing to the fixture; a separate type gives these tests their own suite name. The other
// empty fixtures below serve the same purpose.
class NetLoginTest : public FNetFixture
{
};

TEST_F(NetLoginTest, RefusalByPreLoginReachesClientFailureEventWithItsTextIntact)
{
    FClient* Client = Join("?Nick=Bob?REFUSE=1");
    // Join comes back with no world when the attempt fails, so a null World is how these tests
    // recognise a refused client.
    ASSERT_FALSE(Client->World);
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_EQ(Failures[0].Type, ENetworkFailure::PendingConnectionFailure);
    // The comparison is exact, so the leading asterisk and the punctuation must survive the trip
    // as well as the words.
    EXPECT_EQ(Failures[0].Text, "*That battle has just ended. Try again.");
    EXPECT_TRUE(Server->GetConnections().IsEmpty());
    EXPECT_TRUE(ServerWorld->GetPlayerControllers().IsEmpty());
}

TEST_F(NetLoginTest, VersionMismatchGivesTheOutdatedFailureAndTheServerRefuses)
{
    struct FCase
    {
        uint32 ClientVersion;
        ENetworkFailure::Type Expected;
    };
    // The failure names the side that is behind: a client one version below the server is the
    // outdated one, and a client one version above it finds the server outdated.
    const FCase Cases[] = {
        {UNetDriver::ProtocolVersion - 1, ENetworkFailure::OutdatedClient},
        {UNetDriver::ProtocolVersion + 1, ENetworkFailure::OutdatedServer},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.ClientVersion);
        // The list is shared by both cases. Without clearing it the second pass would hold two
        // failures and the size check would stop the test.
        Failures.clear();
        UNetDriver::FSettings Settings;
        Settings.Version = Case.ClientVersion;
        FClient* Client = Join("", Settings);
        EXPECT_FALSE(Client->World);
        ASSERT_EQ(Failures.size(), 1u);
        EXPECT_EQ(Failures[0].Type, Case.Expected);
        EXPECT_TRUE(ServerWorld->GetPlayerControllers().IsEmpty());
    }
}

TEST_F(NetLoginTest, AcceptedClientGetsItsOwnLocalControllerWithTheServersHUDAndNoPawn)
{
    FClient* Client = Join("?side=2?Nick=Bob");
    ASSERT_TRUE(Client->World);
    EXPECT_EQ(Client->World->GetMapName(), "/Game/Maps/NetTest");
    EXPECT_EQ(Mode->LastSide, 2);
    EXPECT_EQ(Mode->LastNick, "Bob");

    ANetTestController* Local = Client->Controller();
    ASSERT_NE(Local, nullptr);
    // The same player is local on the client and remote on the server, which is checked from the
    // other side further down.
    EXPECT_TRUE(Local->IsLocalController());
    EXPECT_NE(Cast<ULocalPlayer>(Local->Player), nullptr);
    EXPECT_NE(Cast<ANetTestHUD>(Local->GetHUD()), nullptr);
    EXPECT_EQ(Local->GetPawn(), nullptr);
    EXPECT_EQ(Client->World->GetAuthGameMode(), nullptr);
    // The game state may arrive some frames after the join completes, so it is waited for rather
    // than read at once.
    ASSERT_TRUE(StepUntil([&] { return Client->World->GetGameState() != nullptr; }));
    // Both worlds live in this process, so comparing pointers proves that the client built its own
    // object and was not handed the server's.
    EXPECT_NE(Client->World->GetGameState(), ServerWorld->GetGameState());

    ASSERT_EQ(Server->GetConnections().Num(), 1);
    ANetTestController* OnServer = ServerControllerOf(0);
    ASSERT_NE(OnServer, nullptr);
    EXPECT_FALSE(OnServer->IsLocalController());
    EXPECT_EQ(OnServer->GetPawn(), nullptr);
    EXPECT_TRUE(Failures.empty());
}

TEST_F(NetLoginTest, ControllersReachOnlyTheirOwnClient)
{
    FClient* A = Join();
    FClient* B = Join();
    ASSERT_TRUE(A->World && B->World);
    // Leaves time for a controller sent to the wrong client to turn up; counting straight after
    // the joins could pass before it arrived.
    Settle();
    int32 ControllersOnA = 0;
    for (TActorIterator<APlayerController> It(A->World.get()); It; ++It)
        ++ControllersOnA;
    EXPECT_EQ(ControllersOnA, 1);
    EXPECT_EQ(ServerWorld->GetPlayerControllers().Num(), 2);
}

class NetReplicationTest : public FNetFixture
{
};

TEST_F(NetReplicationTest, ActorArrivesWithAllInitialPropertiesBeforeBeginPlayAndHandlers)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>(FVector(100, 200, 300));
    // No frame is stepped between the spawn and these assignments, so the values belong to the
    // actor's first message and not to a later update.
    Original->Health = 55;
    Original->Label = "hello";
    Original->Spot = FVector(1.26, -2.0, 3.0);
    Original->Tint = FLinearColor(0.25f, 0.5f, 0.75f, 1.0f);

    // The lambda stores the copy as soon as the client has one. ASSERT ends the test if none
    // arrives, so the dereferences below do not meet a null pointer.
    ANetTestActor* Copy = nullptr;
    ASSERT_TRUE(
        StepUntil([&] { return (Copy = Client->CopyOf<ANetTestActor>(*Server, Original)) != nullptr; }));
    EXPECT_EQ(Copy->HealthAtBeginPlay, 55);
    EXPECT_EQ(Copy->LabelAtBeginPlay, "hello");
    // 55 differs from the default of 100, so the handler runs once. That it already sees "hello"
    // in Label shows that all received values are stored before any handler is called.
    EXPECT_EQ(Copy->HealthNotifies, 1);
    EXPECT_EQ(Copy->LabelAtNotify, "hello");
    EXPECT_EQ(Copy->GetActorLocation(), FVector(100, 200, 300));
    // 1.26 lies between the steps 1.2 and 1.3 and rounds to the nearer one, so the copy does not
    // hold the exact value set on the server.
    EXPECT_DOUBLE_EQ(Copy->Spot.X, 1.3); // 0.1 cm steps
    EXPECT_EQ(Copy->Tint, FLinearColor(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(Copy->GetLocalRole(), ROLE_SimulatedProxy);
    // Assigning the property on the server does not run the handler there; only receiving a value
    // does.
    EXPECT_EQ(Original->HealthNotifies, 0);
}

TEST_F(NetReplicationTest, ChangeHandlerRunsOnTheClientOnlyWhenTheReceivedValueDiffersWithTheOldValue)
{
    FClient* Client = Join();
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>();
    ANetTestActor* Copy = nullptr;
    ASSERT_TRUE(
        StepUntil([&] { return (Copy = Client->CopyOf<ANetTestActor>(*Server, Original)) != nullptr; }));
    EXPECT_EQ(Copy->HealthNotifies, 0); // arrived with the default

    Original->Health = 40;
    ASSERT_TRUE(StepUntil([&] { return Copy->Health == 40; }));
    EXPECT_EQ(Copy->HealthNotifies, 1);
    EXPECT_EQ(Copy->HealthBefore, 100); // the handler hears the value it replaced

    Original->Label = "other"; // a different property changes: Health's handler stays quiet
    ASSERT_TRUE(StepUntil([&] { return Copy->Label == "other"; }));
    EXPECT_EQ(Copy->HealthNotifies, 1);

    // The server's value goes from 40 to 30, so an update is due, but the client was set to 30 by
    // hand. The handler compares with what the client holds, not with what was last sent, so the
    // count stays at 1.
    Copy->Health = 30; // the client already holds the value the server sends next
    Original->Health = 30;
    Settle();
    EXPECT_EQ(Copy->HealthNotifies, 1);
    EXPECT_EQ(Original->HealthNotifies, 0);
}

TEST_F(NetReplicationTest, OwnerOnlyPropertiesReachOnlyTheirOwner)
{
    FClient* A = Join();
    FClient* B = Join();
    ASSERT_TRUE(A->World && B->World);
    // Owned by the first client's controller, which makes A the owner and B a bystander.
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>(FVector::ZeroVector, ServerControllerOf(0));
    Original->Secret = 7;
    ANetTestActor* OnA = nullptr;
    ANetTestActor* OnB = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            OnA = A->CopyOf<ANetTestActor>(*Server, Original);
            OnB = B->CopyOf<ANetTestActor>(*Server, Original);
            return OnA && OnB;
        }));
    // The 7 above belongs to the initial state and the 8 to a later update, so both paths are
    // tested for leaks. Health goes to everyone and serves as the marker: once B has the 9, it has
    // had the update in which Secret changed.
    Original->Secret = 8;
    Original->Health = 9;
    ASSERT_TRUE(StepUntil([&] { return OnA->Health == 9 && OnB->Health == 9; }));
    Settle(5);
    EXPECT_EQ(OnA->Secret, 8);
    // B still has the default, so neither the 7 nor the 8 reached it.
    EXPECT_EQ(OnB->Secret, 0);
    EXPECT_EQ(OnA->GetLocalRole(), ROLE_AutonomousProxy);
    EXPECT_EQ(OnB->GetLocalRole(), ROLE_SimulatedProxy);
}

// A body (and a weapon it owns) whose ammunition was set before anyone owned
// it: each controller that comes to own it gets the current value with no
// further change, and one that lets it go hears no more of it.
TEST_F(NetReplicationTest, OwnerOnlyPropertiesReachAnOwnerThatComesLaterAndStopForOneThatLeaves)
{
    FClient* A = Join();
    FClient* B = Join();
    ASSERT_TRUE(A->World && B->World);
    ANetTestPawn* Body = SpawnOnServer<ANetTestPawn>();
    // The weapon's owner is the body, not a controller. Its owning player is therefore found
    // through the body, and possessing the body must change who receives the weapon's Secret too.
    ANetTestActor* Weapon = SpawnOnServer<ANetTestActor>(FVector::ZeroVector, Body);
    Body->Ammo = 12;
    Weapon->Secret = 30;
    ANetTestPawn* BodyOnA = nullptr;
    ANetTestPawn* BodyOnB = nullptr;
    ANetTestActor* WeaponOnA = nullptr;
    ANetTestActor* WeaponOnB = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            BodyOnA = A->CopyOf<ANetTestPawn>(*Server, Body);
            BodyOnB = B->CopyOf<ANetTestPawn>(*Server, Body);
            WeaponOnA = A->CopyOf<ANetTestActor>(*Server, Weapon);
            WeaponOnB = B->CopyOf<ANetTestActor>(*Server, Weapon);
            return BodyOnA && BodyOnB && WeaponOnA && WeaponOnB;
        }));
    Settle(5);
    // Nobody owns the body yet, so the client has the actors but only default values for the
    // owner-only properties.
    EXPECT_EQ(BodyOnA->Ammo, 0);
    EXPECT_EQ(WeaponOnA->Secret, 0);

    // Neither Ammo nor Secret is assigned again after this, so 12 and 30 can reach A only because
    // the ownership changed. Sending changed values alone would leave A at 0.
    ServerControllerOf(0)->Possess(Body);
    ASSERT_TRUE(StepUntil([&] { return BodyOnA->Ammo == 12 && WeaponOnA->Secret == 30; }));
    EXPECT_EQ(A->Controller()->GetPawn(), BodyOnA);
    EXPECT_EQ(WeaponOnA->GetLocalRole(), ROLE_AutonomousProxy);

    ServerControllerOf(1)->Possess(Body); // handed over from one player to the other
    ASSERT_TRUE(StepUntil([&] { return BodyOnB->Ammo == 12 && WeaponOnB->Secret == 30; }));
    EXPECT_EQ(B->Controller()->GetPawn(), BodyOnB);

    Body->Ammo = 11;
    Weapon->Secret = 29;
    Body->Armour = 4; // everyone hears this, so A has had the update the ammunition rode with
    // Waits for A as well as B. Without A's Armour as proof that the update got there, the check
    // that A's Ammo stayed at 12 could pass merely because nothing had arrived yet.
    ASSERT_TRUE(StepUntil([&] { return BodyOnA->Armour == 4 && BodyOnB->Ammo == 11; }));
    Settle(5);
    EXPECT_EQ(BodyOnB->Ammo, 11);
    EXPECT_EQ(WeaponOnB->Secret, 29);
    EXPECT_EQ(BodyOnA->Ammo, 12); // kept what it had
    EXPECT_EQ(WeaponOnA->Secret, 30);
    EXPECT_EQ(WeaponOnA->GetLocalRole(), ROLE_SimulatedProxy);
}

// A weapon only its owner's client may have, referred to by the body that
// owns it and by an actor everyone has: the references reach each client as
// null until its controller comes to own the body, then resolve there.
TEST_F(NetReplicationTest, ReferencesToWhatANewOwnerGainsResolveOnItsClient)
{
    FClient* A = Join();
    FClient* B = Join();
    ASSERT_TRUE(A->World && B->World);
    ANetTestPawn* Body = SpawnOnServer<ANetTestPawn>();
    ANetTestActor* Weapon = SpawnOnServer<ANetTestActor>(FVector::ZeroVector, Body);
    // Withholds the whole actor from clients that do not own it, unlike Secret, which withholds
    // one property of an actor they do have.
    Weapon->bOnlyRelevantToOwner = true;
    ANetTestActor* Rack = SpawnOnServer<ANetTestActor>();
    Body->Held = Weapon;
    Rack->Friend = Weapon;
    struct FCopies
    {
        // One client's copies of the two actors that refer to the weapon, kept so that the loop
        // below can check either client in the same way.
        ANetTestPawn* Body = nullptr;
        ANetTestActor* Rack = nullptr;
    };
    FCopies OnA, OnB;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            OnA = {A->CopyOf<ANetTestPawn>(*Server, Body), A->CopyOf<ANetTestActor>(*Server, Rack)};
            OnB = {B->CopyOf<ANetTestPawn>(*Server, Body), B->CopyOf<ANetTestActor>(*Server, Rack)};
            return OnA.Body && OnA.Rack && OnB.Body && OnB.Rack;
        }));
    Settle(5);
    EXPECT_EQ(OnA.Body->Held, nullptr);
    EXPECT_EQ(OnA.Rack->Friend, nullptr);

    // The first pass gives the body to A and the second takes it over for B. Held and Friend are
    // not assigned again on the server, so each reference has to resolve because its target became
    // available, not because the property changed.
    for (int32 Owner = 0; Owner < 2; ++Owner)
    {
        SCOPED_TRACE(Owner);
        FClient* Client = Owner == 0 ? A : B;
        const FCopies& Copies = Owner == 0 ? OnA : OnB;
        ServerControllerOf(Owner)->Possess(Body);
        ANetTestActor* WeaponCopy = nullptr;
        ASSERT_TRUE(StepUntil(
            [&]
            {
                WeaponCopy = Client->CopyOf<ANetTestActor>(*Server, Weapon);
                return WeaponCopy && Copies.Body->Held == WeaponCopy && Copies.Rack->Friend == WeaponCopy;
            }));
    }
    EXPECT_EQ(OnA.Body->Held, A->CopyOf<ANetTestActor>(*Server, Weapon)); // kept what it had
}

TEST_F(NetReplicationTest, ActorReferencesResolveOnceTheClientHasTheTarget)
{
    FClient* Client = Join();
    ANetTestActor* Local = SpawnOnServer<ANetTestActor>();
    // A plain AActor that is not replicated, so the reference has no counterpart on the client and
    // has to arrive as null.
    AActor* NotReplicated = ServerWorld->SpawnActor<AActor>();
    Local->Friend = NotReplicated;
    ANetTestActor* Copy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Copy = Client->CopyOf<ANetTestActor>(*Server, Local)) != nullptr; }));
    Settle(5);
    EXPECT_EQ(Copy->Friend, nullptr); // the client never has it

    // The target is spawned and referred to in the same frame. The wait asks only for the final
    // state, so it holds whether the actor or the reference arrives first.
    ANetTestActor* Other = SpawnOnServer<ANetTestActor>();
    Local->Friend = Other;
    ANetTestActor* OtherCopy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            OtherCopy = Client->CopyOf<ANetTestActor>(*Server, Other);
            return OtherCopy && Copy->Friend == OtherCopy;
        }));
}

TEST_F(NetReplicationTest, ReplicatedMovementCarriesTheWorldPlacement)
{
    FClient* Client = Join();
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>(FVector(1, 2, 3));
    Original->SetReplicateMovement(true);
    ANetTestActor* Copy = nullptr;
    ASSERT_TRUE(
        StepUntil([&] { return (Copy = Client->CopyOf<ANetTestActor>(*Server, Original)) != nullptr; }));
    // The location is sent in steps, so the extra 0.004 has to disappear: the copy must be at 50.0
    // to within 1e-9, where an unrounded value would miss by 0.004.
    Original->SetActorLocationAndRotation(FVector(50.004, -20, 7), FRotator(0, 90, 0));
    // Only the rotation is waited for. The location is checked straight afterwards, so both must
    // come in the same update.
    ASSERT_TRUE(StepUntil([&] { return std::abs(Copy->GetActorRotation().Yaw - 90.0) < 1e-6; }));
    EXPECT_NEAR(Copy->GetActorLocation().X, 50.0, 1e-9);
    EXPECT_NEAR(Copy->GetActorLocation().Y, -20.0, 1e-9);
}

TEST_F(NetReplicationTest, ServerDestroyEndsTheClientsCopy)
{
    FClient* Client = Join();
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>();
    ANetTestActor* Copy = nullptr;
    ASSERT_TRUE(
        StepUntil([&] { return (Copy = Client->CopyOf<ANetTestActor>(*Server, Original)) != nullptr; }));
    Original->Destroy();
    ASSERT_TRUE(StepUntil([&] { return !IsValid(Copy); }));
    EXPECT_EQ(Copy->EndPlays, 1);
}

TEST_F(NetReplicationTest, PossessionReplicatesAndThePawnIsLocallyControlledOnItsClient)
{
    FClient* Client = Join();
    ANetTestController* OnServer = ServerControllerOf(0);
    ANetTestPawn* Body = SpawnOnServer<ANetTestPawn>(FVector(5, 0, 0));
    OnServer->Possess(Body);
    ANetTestPawn* Copy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            // The pawn's copy and the controller's reference to it can arrive in different frames,
            // so both are required before the checks.
            Copy = Client->CopyOf<ANetTestPawn>(*Server, Body);
            return Copy && Client->Controller()->GetPawn() == Copy;
        }));
    EXPECT_TRUE(Copy->IsLocallyControlled());
    // The player sits at the client, so the server's original is not locally controlled even
    // though its controller possesses it.
    EXPECT_FALSE(Body->IsLocallyControlled());
}

class NetRemoteCallTest : public FNetFixture
{
};

TEST_F(NetRemoteCallTest, ReliableCallsArriveInOrderBothWays)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    ANetTestController* OnServer = ServerControllerOf(0);
    // All 50 calls are made before any frame is stepped, and the 20 in the other direction
    // likewise, so the order has to hold within a single burst.
    for (int32 I = 0; I < 50; ++I)
        OnServer->ClientSay(I);
    for (int32 I = 0; I < 20; ++I)
        Client->Controller()->ServerOrder(I, FVector(1.234, 0, 0));
    ASSERT_TRUE(
        StepUntil([&] { return Client->Controller()->Said.size() == 50 && OnServer->Orders.size() == 20; }));
    for (int32 I = 0; I < 50; ++I)
        EXPECT_EQ(Client->Controller()->Said[size_t(I)], I);
    for (int32 I = 0; I < 20; ++I)
        EXPECT_EQ(OnServer->Orders[size_t(I)], I);
    EXPECT_DOUBLE_EQ(OnServer->LastWhere.X, 1.23); // 0.01 cm steps
}

TEST_F(NetRemoteCallTest, CallsWithoutParametersArriveBothWays)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    ANetTestController* OnServer = ServerControllerOf(0);
    Client->Controller()->ServerReady();
    OnServer->ClientWake();
    ASSERT_TRUE(StepUntil([&] { return OnServer->ReadyCalls == 1 && Client->Controller()->WakeCalls == 1; }));
}

TEST_F(NetRemoteCallTest, ReliableCallsArriveInOrderUnderPacketLossUnreliableOnesMayNot)
{
    UNetDriver::FSettings Lossy;
    // Loss is applied to what this client receives, so it hits the server's ClientSay and
    // ClientBlip traffic.
    Lossy.IncomingLossPercent = 30;
    FClient* Client = Join("", Lossy);
    ASSERT_TRUE(Client->World);
    ANetTestController* OnServer = ServerControllerOf(0);
    for (int32 I = 0; I < 60; ++I)
    {
        OnServer->ClientSay(I);
        OnServer->ClientBlip(I);
        StepAll(); // one datagram a frame, so that loss hits some of them
    }
    ASSERT_TRUE(StepUntil([&] { return Client->Controller()->Said.size() == 60; }));
    for (int32 I = 0; I < 60; ++I)
        EXPECT_EQ(Client->Controller()->Said[size_t(I)], I);
    // With one datagram a frame and independent losses, the chance that all 60 survive is 0.7 to
    // the power of 60, about 5 in 10 billion, so a strict comparison is dependable in practice.
    EXPECT_LT(Client->Controller()->Blips.size(), 60u);
    // Gaps are allowed but repeats and steps back are not: 0, 2, 5 passes, while 0, 5, 2 or 0, 2,
    // 2 fails.
    for (size_t I = 1; I < Client->Controller()->Blips.size(); ++I)
        EXPECT_LT(Client->Controller()->Blips[I - 1],
                  Client->Controller()->Blips[I]); // sequenced, never older
}

TEST_F(NetRemoteCallTest, UnreliableCallsTravelOnTheirOwnChannel)
{
    FClient* Client = Join();
    ANetTestController* OnServer = ServerControllerOf(0);
    OnServer->ClientBlip(3);
    ASSERT_TRUE(StepUntil([&] { return !Client->Controller()->Blips.empty(); }));
    EXPECT_EQ(Client->Controller()->Blips[0], 3);
}

TEST_F(NetRemoteCallTest, ServerCallFromAConnectionThatDoesNotOwnTheActorIsDropped)
{
    FClient* A = Join();
    FClient* B = Join();
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>(FVector::ZeroVector, ServerControllerOf(0));
    ANetTestActor* OnA = nullptr;
    ANetTestActor* OnB = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            OnA = A->CopyOf<ANetTestActor>(*Server, Original);
            OnB = B->CopyOf<ANetTestActor>(*Server, Original);
            return OnA && OnB;
        }));
    // The call from the wrong client goes first and gets ten frames to arrive. Were it accepted,
    // the 1 would already be in Pokes before the owner's 2.
    OnB->ServerPoke(1);
    Settle(10);
    OnA->ServerPoke(2);
    ASSERT_TRUE(StepUntil([&] { return !Original->Pokes.empty(); }));
    // The wait above ends with the first poke. These extra frames let a late one show up before
    // the count is checked.
    Settle(10);
    ASSERT_EQ(Original->Pokes.size(), 1u);
    EXPECT_EQ(Original->Pokes[0], 2);
}

TEST_F(NetRemoteCallTest, ClientCallOnAnActorNoConnectionOwnsIsDropped)
{
    FClient* Client = Join();
    ANetTestActor* Unowned = SpawnOnServer<ANetTestActor>();
    // ANetTestActor has no client call of its own, so the test takes the controller's ClientSay
    // and hands it to the driver directly. That also exposes the return value, which reports that
    // there was no connection to send to.
    const FRemoteFunction* Function =
        ANetTestController::StaticClass()->FindRemoteFunction(FName("ClientSay"));
    ASSERT_NE(Function, nullptr);
    EXPECT_FALSE(Server->SendRemoteCall(Unowned, *Function, TArray<uint8>()));
    Settle(5);
    EXPECT_TRUE(Client->Controller()->Said.empty());
}

class NetLeavingTest : public FNetFixture
{
};

TEST_F(NetLeavingTest, DisconnectRunsPawnLeavingGameWithThePawnThenBodyAndControllerAreGone)
{
    FClient* Client = Join();
    ANetTestController* OnServer = ServerControllerOf(0);
    ANetTestPawn* Body = SpawnOnServer<ANetTestPawn>();
    OnServer->Possess(Body);
    Settle(5);
    Client->World.reset(); // the client leaves: its driver says goodbye
    ASSERT_TRUE(StepUntil([&] { return !IsValid(OnServer); }));
    EXPECT_EQ(OnServer->LeavingCalls, 1);
    // The leaving hook must run while the controller still has its pawn. Removing the body first
    // would leave the hook nothing to act on, so this fixes the order as well as the result.
    EXPECT_TRUE(OnServer->bHadPawnWhenLeaving);
    EXPECT_FALSE(IsValid(Body));
    EXPECT_EQ(Mode->Logouts, 1);
    EXPECT_TRUE(Server->GetConnections().IsEmpty());
}

TEST_F(NetLeavingTest, ClientWhoseServerGoesAwayGetsConnectionLostAndHeadsForTheEntryMap)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    Server->Shutdown();
    ASSERT_TRUE(StepUntil([&] { return !Failures.empty(); }));
    EXPECT_EQ(Failures[0].Type, ENetworkFailure::ConnectionLost);
    // The driver only requests the travel; the client's world is still in place, and replacing it
    // is left to whoever runs the loop.
    EXPECT_EQ(Client->World->GetPendingTravelURL(), "/Engine/Maps/Entry");
}

TEST_F(NetLeavingTest, ServerThatNeverAnswersIsAPendingConnectionFailureWithNoText)
{
    // Shut down before the client joins, so no reply ever comes and the attempt ends by its
    // timeout, shortened here to 400 ms to keep the test quick.
    Server->Shutdown();
    UNetDriver::FSettings Settings;
    Settings.TimeoutMs = 400;
    FClient* Client = Join("", Settings);
    EXPECT_FALSE(Client->World);
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_EQ(Failures[0].Type, ENetworkFailure::PendingConnectionFailure);
    EXPECT_EQ(Failures[0].Text, "");
    EXPECT_FALSE(Client->Game.IsJoining());
}

TEST_F(NetLeavingTest, AddressThatDoesNotParseOrResolveCannotStartAJoin)
{
    FNetGame Game;
    // Most of these fail on form: no host before the colon, a port of 0, a port above 65535, a
    // space in the name. The last is well formed but uses the reserved top-level name "invalid",
    // which does not resolve. One FNetGame serves all of them, so a failed attempt must leave it
    // ready for the next.
    for (const char* Bad : {"", ":7777", "host:0", "host:99999", "bad host", "no.such.host.invalid"})
    {
        SCOPED_TRACE(Bad);
        EXPECT_FALSE(Game.TryJoin(Bad, nullptr));
        EXPECT_FALSE(Game.IsJoining());
    }
}

// Every message kind, whole and cut short, and random bytes, at both ends.
class NetMalformedTest : public FNetFixture
{
protected:
    // Brace lists reject narrowing, so a value computed at run time has to be cast by the caller,
    // as in uint8(0x80 | Id0) below.
    static TArray<uint8> Bytes(std::initializer_list<uint8> List)
    {
        TArray<uint8> Out;
        for (uint8 Each : List)
            Out.Add(Each);
        return Out;
    }
    // A Count of 0 gives an empty packet and a Count at or past the end gives the whole message.
    static TArray<uint8> Cut(const TArray<uint8>& Whole, int32 Count)
    {
        TArray<uint8> Out;
        for (int32 I = 0; I < Count && I < Whole.Num(); ++I)
            Out.Add(Whole[I]);
        return Out;
    }
    // Both ends still work: a reliable call gets through each way.
    void ExpectStillWorking(FClient* Client)
    {
        ANetTestController* OnServer = ServerControllerOf(0);
        // Remembers the sizes and later asks only for growth, because earlier traffic may already
        // have filled these lists. The server side is looked up as the first connection, so this
        // suits tests with a single client.
        const size_t Said = Client->Controller()->Said.size();
        const size_t Orders = OnServer->Orders.size();
        OnServer->ClientSay(99);
        Client->Controller()->ServerOrder(98, FVector::ZeroVector);
        EXPECT_TRUE(StepUntil(
            [&] { return Client->Controller()->Said.size() > Said && OnServer->Orders.size() > Orders; }));
    }
};

TEST_F(NetMalformedTest, TruncatedAndCorruptMessagesOfEveryKindAreDroppedWithoutHarm)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    ANetTestActor* Original = SpawnOnServer<ANetTestActor>();
    ANetTestActor* Copy = nullptr;
    ASSERT_TRUE(
        StepUntil([&] { return (Copy = Client->CopyOf<ANetTestActor>(*Server, Original)) != nullptr; }));
    // Each end has its own number for the connection, so a packet must be injected under the
    // number known to the driver that receives it.
    const uint32 ServerPeer = Server->GetConnections()[0]->GetPeer();
    const uint32 ClientPeer = Client->Driver()->GetServerConnection()->GetPeer();
    const uint32 Id = Server->GetNetId(Original);
    // The messages below spell the id as a single byte. That works while the id is below 128,
    // since a set high bit means that more bytes follow, which is what the cut-short destroy
    // message relies on.
    const uint8 Id0 = uint8(Id & 0xff);

    // Whole messages of every kind with fields that are wrong, then every prefix of each.
    const std::vector<TArray<uint8>> Messages = {
        Bytes({1, 'K', 'X', 'N', 'T', 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}), // hello, huge string
        Bytes({2, 0, 5, 0, 0, 0, 'a'}),                                     // refuse, short text
        Bytes({3, 2, 0, 0, 0, 'm', 'a', 1, 0, 0, 0, 0, 0, 0, 0}),           // welcome, twice
        Bytes({4, 1}),                                                      // ready with a tail
        Bytes({5, Id0, 3, 0, 0, 0, 'x', 'y', 'z'}),                         // spawn, unknown class
        Bytes({6, Id0, 0x80, 1, 0x6e}),                                     // update, bad property index
        Bytes({6, Id0, 0x80, 0xff, 0xff, 0x03}),                            // update, huge count
        Bytes({6, Id0, 0x04, 0x80, 0x80}),         // update, location change cut short
        Bytes({7, uint8(0x80 | Id0), 0x80, 0x80}), // destroy, id cut short
        Bytes({8, Id0, 0x7f}),                     // call, no such function
        Bytes({8, Id0, 0, 1}),                     // call ServerPoke, short params
        Bytes({0}),
        Bytes({200, 1, 2, 3}),
    };
    for (const TArray<uint8>& Whole : Messages)
    {
        StepAll(); // a frame between kinds: one frame's worth stays under the garbage limit
        // Runs up to and including the full length. The longest message, the welcome, has 15
        // bytes, which makes 16 lengths on 2 channels, or 32 packets for each end within one
        // frame.
        for (int32 Count = 0; Count <= Whole.Num(); ++Count)
        {
            const TArray<uint8> Part = Cut(Whole, Count);
            // Both ends get every message on both channels, including kinds that normally travel
            // only the other way.
            for (uint8 Channel : {FNetTransport::ReliableChannel, FNetTransport::UnreliableChannel})
            {
                Server->InjectPacket(ServerPeer, Channel, Part);
                Client->Driver()->InjectPacket(ClientPeer, Channel, Part);
            }
        }
    }
    EXPECT_TRUE(IsValid(Copy));
    // The call with short parameters names a real function, so an empty list shows that it was
    // dropped before the function ran.
    EXPECT_TRUE(Original->Pokes.empty());
    EXPECT_TRUE(Failures.empty());
    ExpectStillWorking(Client);
}

TEST_F(NetMalformedTest, BundlesWithFramesThatDoNotFitAreDropped)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    const uint32 ServerPeer = Server->GetConnections()[0]->GetPeer();
    const uint32 ClientPeer = Client->Driver()->GetServerConnection()->GetPeer();
    // In the last bundle the first frame holds the single byte 200 and the next claims 5 bytes
    // where 1 is left. The fault thus comes after a frame that did fit, so the reader must check
    // each length and not just the first.
    const std::vector<TArray<uint8>> Bundles = {
        Bytes({0x81}),                      // a length cut short
        Bytes({0, 0, 0, 0}),                // an empty frame
        Bytes({9, 0, 0, 0, 6, 1, 2}),       // a frame past the end
        Bytes({0xff, 0xff, 0xff, 0xff, 4}), // a huge frame
        Bytes({1, 200, 5, 7}),              // a bad message, then a frame past the end
    };
    for (const TArray<uint8>& Each : Bundles)
    {
        // InjectPacket above takes one bare message, while a Received event carries a bundle whose
        // frames have length prefixes. Going in at this level is what exercises the splitting.
        FNetEvent Event;
        Event.Kind = FNetEvent::EKind::Received;
        Event.Bytes = Each;
        Event.Peer = ServerPeer;
        Server->InjectEvent(Event);
        Event.Peer = ClientPeer;
        Client->Driver()->InjectEvent(Event);
    }
    EXPECT_TRUE(Failures.empty());
    ExpectStillWorking(Client);
}

TEST_F(NetMalformedTest, RandomPacketsNeverHarmEitherEnd)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    SpawnOnServer<ANetTestActor>();
    Settle(5);
    const uint32 ClientPeer = Client->Driver()->GetServerConnection()->GetPeer();
    // A fixed seed makes a failure repeatable, because the standard defines the exact output of
    // this generator.
    std::mt19937 Random(1234);
    for (int32 I = 0; I < 3000; ++I)
    {
        TArray<uint8> Packet;
        // 0 to 47 bytes follow the kind byte, so packets are 1 to 48 bytes long.
        const int32 Size = int32(Random() % 48);
        Packet.Add(uint8(1 + Random() % 8)); // mostly real kinds
        // At least a quarter of the bytes are zero. Small values make plausible ids, counts and
        // lengths, so more packets get past the first checks than with evenly spread bytes.
        for (int32 B = 0; B < Size; ++B)
            Packet.Add(uint8(Random() % 4 == 0 ? 0 : Random()));
        // The client end only: the server closes a connection that keeps sending garbage.
        Client->Driver()->InjectPacket(ClientPeer, uint8(Random() % 2), Packet);
    }
    EXPECT_TRUE(Failures.empty());
    ExpectStillWorking(Client);
}

TEST_F(NetMalformedTest, ServerClosesAConnectionThatKeepsSendingGarbage)
{
    FClient* Client = Join();
    ASSERT_TRUE(Client->World);
    const uint32 ServerPeer = Server->GetConnections()[0]->GetPeer();
    // Counts up to and including the limit, so one message more than MaxBadMessages goes in. No
    // frame is stepped in between, because the limit applies to the garbage of a single frame.
    for (int32 I = 0; I <= UNetDriver::MaxBadMessages; ++I)
        Server->InjectPacket(ServerPeer, FNetTransport::ReliableChannel, Bytes({200}));
    // Checked without stepping, so the connection must be closed during the injection itself. The
    // client hears of it only once frames run again, hence the wait below.
    EXPECT_TRUE(Server->GetConnections().IsEmpty());
    EXPECT_EQ(Mode->Logouts, 1);
    ASSERT_TRUE(StepUntil([&] { return !Failures.empty(); }));
    EXPECT_EQ(Failures[0].Type, ENetworkFailure::ConnectionLost);
}
} // namespace

namespace
{
class NetTravelTest : public KXNetTest::FNetFixture
{
};

TEST_F(NetTravelTest, ServerTravelTakesTheClientAlongWithItsOptions)
{
    KXNetTest::FClient* Client = Join("?Nick=Ada?Side=1");
    ASSERT_TRUE(Client->World);
    ServerGame->ServerTravel(*ServerWorld, "/Game/Maps/Next");
    // The travel is held back for TravelFrames frames before it becomes pending, and the extra one
    // leaves room for the frame in which it is set.
    ASSERT_TRUE(StepUntil([&] { return ServerWorld->HasPendingTravel(); }, FNetGame::TravelFrames + 1));
    EXPECT_EQ(ServerWorld->GetPendingTravelURL(), "/Game/Maps/Next");

    // What the engine loop does with the pending travel: the old world ends, the next one serves.
    ServerWorld->EndWorld(EEndPlayReason::LevelTransition);
    FWorldInit Init;
    Init.MapName = "/Game/Maps/Next";
    Init.NetMode = NM_DedicatedServer;
    ServerWorld = UWorld::CreateWorld(Init);
    // Mode has to be taken again because the old game mode belonged to the world just replaced;
    // the checks at the end must read what the new one was told.
    Mode = Cast<ANetTestGameMode>(KXEngine::StartPlay(*ServerWorld, ANetTestGameMode::StaticClass()));
    // The same port as before, so that the client finds the new server at the address it already
    // knows.
    Server = ServerGame->StartServer(*ServerWorld, Port);
    ASSERT_NE(Server, nullptr);

    // Join is not called again: the client reconnects by itself while frames are stepped. Being
    // accepted comes before having a world, since the client first has to learn which map to
    // create.
    ASSERT_TRUE(StepUntil([&] { return Client->Game.IsAccepted(); }));
    EXPECT_EQ(Client->Game.GetAcceptedMap(), "/Game/Maps/Next");
    Init.NetMode = NM_Client;
    std::unique_ptr<UWorld> Next = UWorld::CreateWorld(Init);
    // No game mode class is given, as the game mode exists only on the server.
    KXEngine::StartPlay(*Next, nullptr);
    // Adopted while the old world is still alive, and only then does ownership move. Moving the
    // unique_ptr does not move the world itself, so the reference passed here stays valid.
    Client->Game.AdoptWorld(*Next);
    Client->World = std::move(Next);
    ASSERT_TRUE(StepUntil([&] { return Client->Controller() != nullptr; }));
    // The travel address carried no options, so Ada and side 1 can only come from the client
    // sending its original join options again.
    EXPECT_EQ(Mode->LastNick, "Ada");
    EXPECT_EQ(Mode->LastSide, 1);
    EXPECT_TRUE(Failures.empty());
}
} // namespace

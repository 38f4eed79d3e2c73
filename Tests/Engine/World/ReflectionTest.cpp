/*
 * Exercises class lookup by name, weak handles, replicated-property lists and remote calls on
 * actors spawned into worlds of each net mode. A remote call starts in its plainly named method,
 * where KX_SEND_REMOTE runs the _Implementation body at once, hands the written parameters to the
 * world's sink, or drops the call. The bodies append to the actor's Log, so Log and the fake sink
 * together show which way a call went. Bytes caught by the sink are then read by Invoke on an
 * actor of another world, which completes the trip. The registration macros at file scope supply
 * what the tests look up by name.
 */
#include "World/RemoteCall.h"

#include "Core/Map.h"
#include "World/Actor.h"
#include "World/World.h"

#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Replicated-property registration and remote-call routing, on actors in
// worlds of each net mode. Every class here has a name no other test
// program registers.

namespace
{
// A base with one replicated property and the remote calls.
class AReflectionTestUnit : public AActor
{
    GENERATED_BODY()

public:
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        // The parent's entries must go in first: the list test expects base properties ahead of a
        // class's own, and other tests pick entries by position.
        AActor::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME(AReflectionTestUnit, Team);
    }

    // The four plainly named methods are defined further down and do nothing but route. The
    // _Implementation twin holds the effect and is what runs on the side that executes the call.
    void ServerOrder(int32 Order, const FString& Target);
    void ServerOrder_Implementation(int32 Order, const FString& Target)
    {
        Log.push_back("ServerOrder " + std::to_string(Order) + " " + Target.Std());
    }
    void ClientTell(const FString& Text, const TArray<int32>& Codes);
    void ClientTell_Implementation(const FString& Text, const TArray<int32>& Codes)
    {
        // Codes follow the text with a space before each one, so "Hold" with {1, -2} logs
        // "ClientTell Hold 1 -2".
        std::string Line = "ClientTell " + Text.Std();
        for (const int32 Code : Codes)
            Line += " " + std::to_string(Code);
        Log.push_back(Line);
    }
    void ClientPing();
    void ClientPing_Implementation() { Log.push_back("ClientPing"); }
    void ServerAim(AActor* Target, float Pitch);
    void ServerAim_Implementation(AActor* Target, float Pitch)
    {
        // A null target is a valid argument and logs as "none". std::to_string prints a float with
        // six decimals, so a pitch of 12.5 ends the line as "12.500000".
        Log.push_back("ServerAim " + (Target ? Target->GetName().Std() : std::string("none")) + " " +
                      std::to_string(Pitch));
    }

    int32 Team = 0;
    std::vector<std::string> Log;
};

// A soldier with properties of several kinds and conditions.
class AReflectionTestSoldier : public AReflectionTestUnit
{
    GENERATED_BODY()

public:
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        // This call adds Team at index 0, which puts Health at 1, Ammo at 3 and bCrouched at 6.
        // Adding or moving an entry here shifts the indices the property tests use.
        AReflectionTestUnit::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME(AReflectionTestSoldier, Health);
        DOREPLIFETIME_CONDITION(AReflectionTestSoldier, Callsign, COND_OwnerOnly);
        // Ammo and bCrouched are the two entries registered with a handler, so they are the two
        // whose Notify is not null.
        DOREPLIFETIME_WITH_NOTIFY(AReflectionTestSoldier, Ammo, OnRep_Ammo);
        DOREPLIFETIME(AReflectionTestSoldier, Slots);
        DOREPLIFETIME_CONDITION(AReflectionTestSoldier, Tags, COND_SkipOwner);
        DOREPLIFETIME_CONDITION_NOTIFY(AReflectionTestSoldier, bCrouched, COND_SkipOwner, OnRep_Crouched);
        DOREPLIFETIME_CONDITION(AReflectionTestSoldier, Leader, COND_InitialOnly);
        DOREPLIFETIME(AReflectionTestSoldier, Squad);
    }
    // The handlers count instead of writing to Log, which lets a test show that reading a value
    // leaves the count at 0 until Notify is called.
    void OnRep_Ammo() { ++AmmoNotifies; }
    void OnRep_Crouched() { ++CrouchNotifies; }

    int32 Health = 100;
    FString Callsign;
    float Ammo = 0.0f;
    // A plain array is registered as one property, so its three elements are compared, written and
    // copied together.
    int32 Slots[3] = {0, 0, 0};
    TArray<FString> Tags;
    bool bCrouched = false;
    TObjectPtr<AActor> Leader;
    FName Squad;
    int32 AmmoNotifies = 0;
    int32 CrouchNotifies = 0;
};

void AReflectionTestUnit::ServerOrder(int32 Order, const FString& Target)
{
    // Arguments are passed in the order the _Implementation takes them, because the receiver reads
    // them back from the bytes in that order.
    KX_SEND_REMOTE(ServerOrder, Order, Target);
}
void AReflectionTestUnit::ClientTell(const FString& Text, const TArray<int32>& Codes)
{
    KX_SEND_REMOTE(ClientTell, Text, Codes);
}
void AReflectionTestUnit::ClientPing()
{
    KX_SEND_REMOTE(ClientPing);
}
void AReflectionTestUnit::ServerAim(AActor* Target, float Pitch)
{
    KX_SEND_REMOTE(ServerAim, Target, Pitch);
}

// Stands for the network layer: records every call handed to it.
class FFakeRemoteCallSink : public FRemoteCallSink
{
public:
    // Target is a borrowed pointer, good while its world lives. Params is a copy of the bytes, so
    // a record can still be read after the send has returned.
    struct FSent
    {
        UObject* Target = nullptr;
        FName Function;
        bool bReliable = false;
        TArray<uint8> Params;
    };

    // The map turns object arguments into ids while a call is being written, so a test must add an
    // object to Map before making a call that names it.
    FWireObjectMap* GetObjectMap() override { return &Map; }
    bool SendRemoteCall(UObject* Target, const FRemoteFunction& Function,
                        const TArray<uint8>& Params) override
    {
        Sent.push_back(FSent{Target, Function.Name, Function.bReliable, Params});
        return true;
    }

    KXTest::FTestObjectMap Map;
    std::vector<FSent> Sent;
};

// The returned world has not begun play. It holds the actors spawned in it, so the caller has to
// keep the pointer for as long as it uses them.
std::unique_ptr<UWorld> MakeWorld(ENetMode Mode)
{
    return UWorld::CreateWorld(FWorldInit{"/Engine/Maps/Entry", Mode, nullptr});
}

const char* NameOf(ENetMode Mode)
{
    switch (Mode)
    {
    case NM_Standalone:
        return "Standalone";
    case NM_DedicatedServer:
        return "DedicatedServer";
    case NM_ListenServer:
        return "ListenServer";
    case NM_Client:
        return "Client";
    }
    return "?";
}

// Writes the same bytes a sent ServerOrder carries: four for Order, then the string with its
// length in front. The malformed-input test damages copies of this buffer.
TArray<uint8> OrderParams(int32 Order, const FString& Target)
{
    FWireWriter Writer;
    KXReflection::WriteParams<int32, FString>(Writer, Order, Target);
    return Writer.GetBuffer();
}
} // namespace

// The class and call names given here are what FindClass and FindRemoteFunction search for. Calls
// keep the order of these lines, so ServerOrder is entry 0 and ClientTell entry 1. The last
// argument is the reliable flag, true for ServerOrder and ClientPing.
IMPLEMENT_CLASS(AReflectionTestUnit, AActor)
IMPLEMENT_CLASS(AReflectionTestSoldier, AReflectionTestUnit)
IMPLEMENT_REMOTE_CALL(AReflectionTestUnit, ServerOrder, Server, true)
IMPLEMENT_REMOTE_CALL(AReflectionTestUnit, ClientTell, Client, false)
IMPLEMENT_REMOTE_CALL(AReflectionTestUnit, ClientPing, Client, true)
IMPLEMENT_REMOTE_CALL(AReflectionTestUnit, ServerAim, Server, false)

inline void PrintTo(const FString& Text, std::ostream* Out)
{
    *Out << '"' << Text.Std() << '"';
}

TEST(ReflectionClass, FindsEngineAndTestClassesByName)
{
    // The path, the package with the class, the bare name and the name with its A prefix all lead
    // to the same class, and letter case does not matter.
    for (const char* Name :
         {"/Script/Engine.Actor", "Engine.Actor", "Actor", "AActor", "actor", "/script/engine.ACTOR"})
    {
        SCOPED_TRACE(Name);
        EXPECT_EQ(FindClass(Name), AActor::StaticClass());
    }
    EXPECT_EQ(FindClass("UWorld"), UWorld::StaticClass());
    EXPECT_EQ(FindClass("/Script/Engine.ReflectionTestSoldier"), AReflectionTestSoldier::StaticClass());
    // The class name exists but under another package. A lookup that fell back on the short name
    // would wrongly find the actor class here.
    EXPECT_EQ(FindClass("/Script/Korvex.Actor"), nullptr);
    EXPECT_EQ(AActor::StaticClass()->GetPathName(), "/Script/Engine.Actor");

    auto World = MakeWorld(NM_Standalone);
    // The class is known at run time only by its name, so SpawnActor returns a plain AActor
    // pointer and the cast shows what was really made. The next cast checks the reverse: a plain
    // actor is not a soldier.
    AActor* Spawned = World->SpawnActor(FindClass("ReflectionTestSoldier"), FTransform::Identity);
    EXPECT_NE(Cast<AReflectionTestSoldier>(Spawned), nullptr);
    EXPECT_EQ(Cast<AReflectionTestSoldier>(World->SpawnActor<AActor>()), nullptr);
}

TEST(ReflectionWeakPointer, ADestroyedActorIsNullThroughItsHandlesButStillAMapKey)
{
    auto World = MakeWorld(NM_DedicatedServer);
    World->BeginPlay();
    AReflectionTestSoldier* Rook = World->SpawnActor<AReflectionTestSoldier>();
    AReflectionTestSoldier* Knight = World->SpawnActor<AReflectionTestSoldier>();
    ASSERT_NE(Rook, nullptr);
    ASSERT_NE(Knight, nullptr);

    // A weak pointer used as a key must keep its hash and equality after its object dies.
    // Otherwise Rook's entry would be lost in the map once he is destroyed.
    TMap<TWeakObjectPtr<AActor>, int32> Kills;
    Kills.Add(TWeakObjectPtr<AActor>(Rook), 2);
    Kills.Add(TWeakObjectPtr<AActor>(Knight), 5);
    const TWeakObjectPtr<AActor> WeakRook(Rook);
    EXPECT_TRUE(WeakRook == TWeakObjectPtr<AActor>(Rook));
    EXPECT_FALSE(WeakRook == TWeakObjectPtr<AActor>(Knight));

    EXPECT_TRUE(Rook->Destroy());
    // The first call did the work and returned true. A repeated call finds the actor already dead
    // and reports false.
    EXPECT_FALSE(Rook->Destroy());
    EXPECT_FALSE(IsValid(Rook));
    EXPECT_EQ(WeakRook.Get(), nullptr);
    EXPECT_TRUE(WeakRook.IsStale());
    EXPECT_FALSE(World->GetActors().Contains(Rook));
    // The memory stays until the world ends: the stale pointer reads a dead actor.
    EXPECT_TRUE(Rook->IsActorBeingDestroyed());
    EXPECT_EQ(Rook->Health, 100);

    EXPECT_EQ(Kills.Num(), 2);
    // WeakRook now resolves to null, yet it still finds the 2 stored under Rook, so keys compare
    // by the object's identity and not by what Get returns.
    EXPECT_EQ(Kills.FindRef(WeakRook), 2);
    EXPECT_EQ(Kills.FindRef(TWeakObjectPtr<AActor>(Knight)), 5);
    // Bishop is spawned after Rook's death and must not match his key, as he could if a new object
    // took over the identity of a dead one.
    AReflectionTestSoldier* Bishop = World->SpawnActor<AReflectionTestSoldier>();
    EXPECT_EQ(Kills.Find(TWeakObjectPtr<AActor>(Bishop)), nullptr);
    EXPECT_EQ(TWeakObjectPtr<AActor>(Knight).Get(), Knight);
}

TEST(ReflectionProperties, ListsBaseFirstThenOwnInOrderWithConditions)
{
    auto World = MakeWorld(NM_DedicatedServer);
    AReflectionTestSoldier* Soldier = World->SpawnActor<AReflectionTestSoldier>();
    AReflectionTestSoldier* Other = World->SpawnActor<AReflectionTestSoldier>();
    AReflectionTestUnit* Unit = World->SpawnActor<AReflectionTestUnit>();

    // Asking the base class with a subclass instance answers nothing and
    // leaves the base's own list to an instance of the base.
    EXPECT_TRUE(AReflectionTestUnit::StaticClass()->GetReplicatedProperties(Soldier).IsEmpty());
    // With no instance there is nothing to ask for its properties, so the answer is an empty list.
    EXPECT_TRUE(AReflectionTestUnit::StaticClass()->GetReplicatedProperties(nullptr).IsEmpty());

    // Held by reference because its address is compared below with the list obtained through
    // another instance.
    const TArray<FLifetimeProperty>& Props = Soldier->GetClass()->GetReplicatedProperties(Soldier);
    struct FExpected
    {
        const char* Name;
        ELifetimeCondition Condition;
        bool bNotify;
    };
    const FExpected Expected[] = {
        {"Team", COND_None, false},          {"Health", COND_None, false},
        {"Callsign", COND_OwnerOnly, false}, {"Ammo", COND_None, true},
        {"Slots", COND_None, false},         {"Tags", COND_SkipOwner, false},
        {"bCrouched", COND_SkipOwner, true}, {"Leader", COND_InitialOnly, false},
        {"Squad", COND_None, false},
    };
    ASSERT_EQ(Props.Num(), static_cast<int32>(std::size(Expected)));
    for (int32 I = 0; I < Props.Num(); ++I)
    {
        SCOPED_TRACE(Expected[I].Name);
        EXPECT_EQ(Props[I].Name, FName(Expected[I].Name));
        EXPECT_EQ(Props[I].Condition, Expected[I].Condition);
        // Handlers have no comparable name here, so the table records only whether one was
        // registered.
        EXPECT_EQ(Props[I].Notify != nullptr, Expected[I].bNotify);
        EXPECT_NE(Props[I].Address, nullptr);
        EXPECT_NE(Props[I].Ops, nullptr);
    }
    // Address takes an instance and returns the place of that property inside it, so one entry
    // serves every soldier. The second check uses another soldier to show that no instance is
    // baked into the entry.
    EXPECT_EQ(Props[0].Address(Soldier), &Soldier->Team);
    EXPECT_EQ(Props[2].Address(Other), &Other->Callsign);
    // Built once for the class: another instance gets the same list.
    EXPECT_EQ(&Other->GetClass()->GetReplicatedProperties(Other), &Props);

    // The unit's list is built after the soldier's and still holds Team alone, so subclass entries
    // have not leaked into the base.
    const TArray<FLifetimeProperty>& UnitProps = Unit->GetClass()->GetReplicatedProperties(Unit);
    ASSERT_EQ(UnitProps.Num(), 1);
    EXPECT_EQ(UnitProps[0].Name, FName("Team"));
    EXPECT_TRUE(AActor::StaticClass()->GetReplicatedProperties(World->SpawnActor<AActor>()).IsEmpty());
}

TEST(ReflectionProperties, OpsCopyCompareAndCarryEachValueBetweenInstances)
{
    auto World = MakeWorld(NM_DedicatedServer);
    AReflectionTestSoldier* Server = World->SpawnActor<AReflectionTestSoldier>();
    AReflectionTestSoldier* Client = World->SpawnActor<AReflectionTestSoldier>();
    AReflectionTestSoldier* Copy = World->SpawnActor<AReflectionTestSoldier>();
    // The values set here all differ from the defaults, because the loop first expects Identical
    // to be false. Slots[1] stays 0 between two changed elements to show that the whole array
    // travels.
    Server->Team = 2;
    Server->Health = 35;
    Server->Callsign = "Rook";
    Server->Ammo = 12.5f;
    Server->Slots[0] = 4;
    Server->Slots[2] = -9;
    Server->Tags = {"Sniper", "Medic"};
    Server->bCrouched = true;
    AActor* Sergeant = World->SpawnActor<AActor>();
    Server->Leader = Sergeant;
    Server->Squad = FName("Bravo");
    // Leader crosses the wire as an id, so the writer and the reader below share this map, and
    // Sergeant must be in it before the loop starts.
    KXTest::FTestObjectMap Map;
    Map.Objects.Add(Sergeant);

    const TArray<FLifetimeProperty>& Props = Server->GetClass()->GetReplicatedProperties(Server);
    ASSERT_EQ(Props.Num(), 9);
    for (const FLifetimeProperty& Prop : Props)
    {
        SCOPED_TRACE(Prop.Name.ToString().Std());
        const FPropertyOps& Ops = *Prop.Ops;
        void* From = Prop.Address(Server);
        EXPECT_FALSE(Ops.Identical(From, Prop.Address(Client)));

        // Server to client over the wire.
        FWireWriter Writer(&Map);
        Ops.Write(Writer, From);
        FWireReader Reader(Writer.GetBuffer(), &Map);
        Ops.Read(Reader, Prop.Address(Client));
        EXPECT_FALSE(Reader.IsBad());
        // Read must use exactly the bytes Write produced. A byte left over would shift whatever
        // value came next in a longer message.
        EXPECT_TRUE(Reader.AtEnd());
        EXPECT_TRUE(Ops.Identical(From, Prop.Address(Client)));

        // Copied in memory, and kept in a last-sent shadow.
        Ops.Copy(Prop.Address(Copy), From);
        EXPECT_TRUE(Ops.Identical(Prop.Address(Copy), From));
        // The type behind Ops is hidden, so a value made by NewValue has to be released by
        // DeleteValue of the same Ops. A fresh one holds a default and therefore differs from the
        // server's value.
        void* Shadow = Ops.NewValue();
        EXPECT_FALSE(Ops.Identical(Shadow, From));
        Ops.Copy(Shadow, From);
        EXPECT_TRUE(Ops.Identical(Shadow, From));
        Ops.DeleteValue(Shadow);
    }
    EXPECT_EQ(Client->Team, 2);
    EXPECT_EQ(Client->Health, 35);
    EXPECT_EQ(Client->Callsign, "Rook");
    EXPECT_EQ(Client->Ammo, 12.5f);
    EXPECT_EQ(Client->Slots[0], 4);
    EXPECT_EQ(Client->Slots[1], 0);
    EXPECT_EQ(Client->Slots[2], -9);
    EXPECT_EQ(Client->Tags, (TArray<FString>{"Sniper", "Medic"}));
    EXPECT_TRUE(Copy->bCrouched);
    EXPECT_EQ(Client->Leader, Sergeant);
    EXPECT_EQ(Client->Squad, FName("Bravo"));

    // Landing a value runs no handler by itself; the receiver calls it.
    EXPECT_EQ(Client->AmmoNotifies, 0);
    // Index 3 is Ammo and index 6 is bCrouched. The handlers run on the instance passed in, which
    // is why the server's count stays 0.
    Props[3].Notify(Client, Props[3].Address(Client));
    Props[6].Notify(Client, Props[6].Address(Client));
    EXPECT_EQ(Client->AmmoNotifies, 1);
    EXPECT_EQ(Client->CrouchNotifies, 1);
    EXPECT_EQ(Server->AmmoNotifies, 0);

    // A short value marks the reader bad.
    const TArray<uint8> Short{1, 0};
    FWireReader ShortReader(Short);
    Props[1].Ops->Read(ShortReader, Props[1].Address(Client));
    EXPECT_TRUE(ShortReader.IsBad());
}

TEST(ReflectionRemoteCall, RegistersEachCallOnItsClassAndFindsItFromASubclass)
{
    const TArray<FRemoteFunction>& Own = AReflectionTestUnit::StaticClass()->GetOwnRemoteFunctions();
    ASSERT_EQ(Own.Num(), 4);
    EXPECT_EQ(Own[0].Name, FName("ServerOrder"));
    EXPECT_EQ(Own[1].Name, FName("ClientTell"));
    // GetOwnRemoteFunctions lists what a class registered itself, so the soldier has none.
    // FindRemoteFunction goes on to the parent, and the pointer comparison below shows that it
    // returns the base's own entry, not a copy.
    EXPECT_TRUE(AReflectionTestSoldier::StaticClass()->GetOwnRemoteFunctions().IsEmpty());

    const FRemoteFunction* Tell =
        AReflectionTestSoldier::StaticClass()->FindRemoteFunction(FName("ClientTell"));
    ASSERT_NE(Tell, nullptr);
    EXPECT_EQ(Tell, &Own[1]);
    EXPECT_EQ(Tell->Direction, ERemoteDirection::Client);
    EXPECT_FALSE(Tell->bReliable);
    EXPECT_EQ(Own[0].Direction, ERemoteDirection::Server);
    EXPECT_TRUE(Own[0].bReliable);
    EXPECT_EQ(AReflectionTestSoldier::StaticClass()->FindRemoteFunction(FName("ServerFlee")), nullptr);
    // The search goes up the hierarchy and not down, so a call registered on the unit is unknown
    // to AActor.
    EXPECT_EQ(AActor::StaticClass()->FindRemoteFunction(FName("ServerOrder")), nullptr);
}

TEST(ReflectionRemoteCall, RunsSendsOrDropsByNetModeDirectionAndSink)
{
    enum class EOutcome
    {
        Run,
        Send,
        Drop,
    };
    struct FCase
    {
        ENetMode Mode;
        bool bServerCall;
        bool bSink;
        EOutcome Outcome;
    };
    // Four modes, two directions and with or without a sink make sixteen rows. Server calls run
    // wherever the world is not a client. Client calls run in standalone and are sent from both
    // kinds of server. A call that has to be sent but has no sink is dropped, and so is a client
    // call made on a client.
    const FCase Cases[] = {
        {NM_Standalone, true, true, EOutcome::Run},        {NM_Standalone, true, false, EOutcome::Run},
        {NM_Standalone, false, true, EOutcome::Run},       {NM_Standalone, false, false, EOutcome::Run},
        {NM_DedicatedServer, true, true, EOutcome::Run},   {NM_DedicatedServer, true, false, EOutcome::Run},
        {NM_DedicatedServer, false, true, EOutcome::Send}, {NM_DedicatedServer, false, false, EOutcome::Drop},
        {NM_ListenServer, true, true, EOutcome::Run},      {NM_ListenServer, true, false, EOutcome::Run},
        {NM_ListenServer, false, true, EOutcome::Send},    {NM_ListenServer, false, false, EOutcome::Drop},
        {NM_Client, true, true, EOutcome::Send},           {NM_Client, true, false, EOutcome::Drop},
        {NM_Client, false, true, EOutcome::Drop},          {NM_Client, false, false, EOutcome::Drop},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(NameOf(Case.Mode)) + (Case.bServerCall ? " server call" : " client call") +
                     (Case.bSink ? " with sink" : " without sink"));
        // A new world and sink for each row keep one row's log and sent calls out of the next.
        auto World = MakeWorld(Case.Mode);
        FFakeRemoteCallSink Sink;
        if (Case.bSink)
            World->SetRemoteCallSink(&Sink);
        World->BeginPlay();
        AReflectionTestSoldier* Soldier = World->SpawnActor<AReflectionTestSoldier>();
        ASSERT_NE(Soldier, nullptr);

        if (Case.bServerCall)
            Soldier->ServerOrder(7, "Hill 12");
        else
            Soldier->ClientTell("Hold", {1, -2});
        const std::string Line = Case.bServerCall ? "ServerOrder 7 Hill 12" : "ClientTell Hold 1 -2";

        EXPECT_EQ(Soldier->Log, Case.Outcome == EOutcome::Run ? std::vector<std::string>{Line}
                                                              : std::vector<std::string>{});
        // This has to be an assertion that stops the test, since the code below reads Sent[0].
        ASSERT_EQ(Sink.Sent.size(), Case.Outcome == EOutcome::Send ? 1u : 0u);
        if (Case.Outcome != EOutcome::Send)
            continue;

        // What was sent names the call, its reliability and its parameters;
        // read back on another instance, it runs the same call.
        const FFakeRemoteCallSink::FSent& Sent = Sink.Sent[0];
        EXPECT_EQ(Sent.Target, Soldier);
        EXPECT_EQ(Sent.Function, FName(Case.bServerCall ? "ServerOrder" : "ClientTell"));
        // ServerOrder is registered reliable and ClientTell unreliable, so for these two calls the
        // flag equals the direction.
        EXPECT_EQ(Sent.bReliable, Case.bServerCall);
        const FRemoteFunction* Function = Soldier->GetClass()->FindRemoteFunction(Sent.Function);
        ASSERT_NE(Function, nullptr);
        // The receiver lives on the other side: a dedicated server for a call from a client,
        // otherwise a client. Calling ClientTell on a client would be dropped by the table above,
        // so Invoke must reach the body without routing again.
        auto Remote = MakeWorld(Case.Mode == NM_Client ? NM_DedicatedServer : NM_Client);
        AReflectionTestSoldier* Receiver = Remote->SpawnActor<AReflectionTestSoldier>();
        FWireReader Reader(Sent.Params);
        EXPECT_TRUE(Function->Invoke(Receiver, Reader));
        EXPECT_EQ(Receiver->Log, std::vector<std::string>{Line});
    }
}

TEST(ReflectionRemoteCall, DropsACallOnAnActorThatIsDeadOrOutsideAnyWorld)
{
    // In a standalone world a live actor would run both calls, so an empty log can only come from
    // the actor being dead.
    auto World = MakeWorld(NM_Standalone);
    AReflectionTestSoldier* Soldier = World->SpawnActor<AReflectionTestSoldier>();
    Soldier->Destroy();
    Soldier->ServerOrder(1, "Bridge");
    Soldier->ClientPing();
    EXPECT_TRUE(Soldier->Log.empty());

    // Made without an outer, this actor has no world and so no net mode to route by. The call has
    // to end quietly.
    AReflectionTestSoldier* Loose = NewObject<AReflectionTestSoldier>();
    ASSERT_NE(Loose, nullptr);
    Loose->ServerOrder(1, "Bridge");
    EXPECT_TRUE(Loose->Log.empty());
}

TEST(ReflectionRemoteCall, SendsObjectParametersAsNetIdsAndCallsWithoutParameters)
{
    auto World = MakeWorld(NM_Client);
    FFakeRemoteCallSink Sink;
    World->SetRemoteCallSink(&Sink);
    AReflectionTestSoldier* Soldier =
        World->SpawnActor<AReflectionTestSoldier>(FTransform::Identity, {FName("Rook")});
    AActor* Tower = World->SpawnActor<AActor>(FTransform::Identity, {FName("Tower")});
    Sink.Map.Objects.Add(Tower);

    Soldier->ServerAim(Tower, 12.5f);
    Soldier->ServerAim(nullptr, -3.0f);
    ASSERT_EQ(Sink.Sent.size(), 2u);
    // Tower's id 1 takes four bytes, low byte first: 1, 0, 0, 0. The float 12.5 is 0x41480000,
    // which gives 0, 0, 0x48, 0x41.
    EXPECT_EQ(Sink.Sent[0].Params, (TArray<uint8>{1, 0, 0, 0, 0, 0, 0x48, 0x41}));
    EXPECT_FALSE(Sink.Sent[0].bReliable);

    auto Server = MakeWorld(NM_DedicatedServer);
    AReflectionTestSoldier* Receiver = Server->SpawnActor<AReflectionTestSoldier>();
    const FRemoteFunction* Aim = Receiver->GetClass()->FindRemoteFunction(FName("ServerAim"));
    ASSERT_NE(Aim, nullptr);
    // The reader gets the sink's own map, because id 1 means Tower in that map alone. The calls
    // are replayed in the order they were sent, which the log check relies on.
    for (const FFakeRemoteCallSink::FSent& Sent : Sink.Sent)
    {
        FWireReader Reader(Sent.Params, &Sink.Map);
        EXPECT_TRUE(Aim->Invoke(Receiver, Reader));
    }
    EXPECT_EQ(Receiver->Log,
              (std::vector<std::string>{"ServerAim Tower 12.500000", "ServerAim none -3.000000"}));

    // A call with no parameters sends no bytes, and runs from none.
    auto ServerWorld = MakeWorld(NM_DedicatedServer);
    FFakeRemoteCallSink ServerSink;
    ServerWorld->SetRemoteCallSink(&ServerSink);
    AReflectionTestSoldier* Pinged = ServerWorld->SpawnActor<AReflectionTestSoldier>();
    Pinged->ClientPing();
    ASSERT_EQ(ServerSink.Sent.size(), 1u);
    EXPECT_TRUE(ServerSink.Sent[0].Params.IsEmpty());
    EXPECT_TRUE(ServerSink.Sent[0].bReliable);
    FWireReader Empty(ServerSink.Sent[0].Params);
    // Receiver stands in a dedicated server world, yet ClientPing runs, so Invoke does not check
    // the direction. Keeping to it is left to the caller.
    EXPECT_TRUE(Receiver->GetClass()->FindRemoteFunction(FName("ClientPing"))->Invoke(Receiver, Empty));
    EXPECT_EQ(Receiver->Log.back(), "ClientPing");
    EXPECT_TRUE(Pinged->Log.empty());
}

TEST(ReflectionRemoteCall, InvokeRefusesMalformedParametersAndRunsNothing)
{
    auto World = MakeWorld(NM_DedicatedServer);
    AReflectionTestSoldier* Receiver = World->SpawnActor<AReflectionTestSoldier>();
    const FRemoteFunction* Order = Receiver->GetClass()->FindRemoteFunction(FName("ServerOrder"));
    const FRemoteFunction* Ping = Receiver->GetClass()->FindRemoteFunction(FName("ClientPing"));
    ASSERT_NE(Order, nullptr);
    ASSERT_NE(Ping, nullptr);

    const TArray<uint8> Full = OrderParams(5, "Ridge");
    // Cuts the buffer at every length short of the full one, so the data runs out inside the
    // number, inside the string's length and inside its text.
    for (int32 Length = 0; Length < Full.Num(); ++Length)
    {
        SCOPED_TRACE(Length);
        FWireReader Reader(Full.GetData(), static_cast<size_t>(Length));
        EXPECT_FALSE(Order->Invoke(Receiver, Reader));
    }
    TArray<uint8> Trailing = Full;
    // One spare byte after good parameters is refused too: the bytes must be used up exactly.
    Trailing.Add(0);
    FWireReader TrailingReader(Trailing);
    EXPECT_FALSE(Order->Invoke(Receiver, TrailingReader));
    // Bytes 4 to 7 hold the length, low byte first. For "Ridge" it becomes 0x7F0000FF, about 2.1
    // billion and still positive as a signed number, so it must be checked against the bytes left
    // and not just for its sign.
    TArray<uint8> Huge = Full;
    Huge[4] = 0xFF; // the string's length, far past the end
    Huge[7] = 0x7F;
    FWireReader HugeReader(Huge);
    EXPECT_FALSE(Order->Invoke(Receiver, HugeReader));
    const TArray<uint8> Junk{0};
    FWireReader JunkReader(Junk);
    EXPECT_FALSE(Ping->Invoke(Receiver, JunkReader));
    EXPECT_TRUE(Receiver->Log.empty());

    // Well-formed, but the network layer found no target.
    FWireReader NoTarget(Full);
    EXPECT_FALSE(Order->Invoke(nullptr, NoTarget));

    // A reader moves forward as it is read, so each attempt needs a new one. That this call runs
    // shows the refusals above came from the damage and not from the buffer itself.
    FWireReader Good(Full);
    EXPECT_TRUE(Order->Invoke(Receiver, Good));
    EXPECT_EQ(Receiver->Log, std::vector<std::string>{"ServerOrder 5 Ridge"});
}

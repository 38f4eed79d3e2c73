/*
 * Carries a world from a server to its clients: logins, actor spawns, state changes, destroys and
 * remote calls. ReceivePhase polls the transport and passes packets down through HandleEvent,
 * HandleBundle and HandleMessage to the Read methods; SendPhase compares actors with what each
 * ready connection was last sent and queues the differences. A client says Hello, is logged in and
 * welcomed, opens its map and says Ready, and gets actors from then on. Net ids given out by the
 * server name an actor at both ends. Spawns and updates must arrive complete and in order, because
 * movement travels as changes to the last sent steps.
 */
#include "Net/NetDriver.h"

#include "Core/PlatformTime.h"
#include "Core/Rotator.h"
#include "Core/Transform.h"
#include "Net/NetSerialization.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A change handler to run once an update has landed, with the value its
// property held before.
struct FNotifyCall
{
    void (*Notify)(UObject* Object, const void* OldValue) = nullptr;
    // Carries its own deleter from the property's operations, so the value is freed correctly
    // however the call is copied about.
    std::shared_ptr<void> OldValue;
};

// The first byte of a message. The values are part of the protocol, so inserting or reordering
// entries breaks the exchange with builds that number them otherwise.
enum class EMessage : uint8
{
    Hello = 1, // client: magic, version, options, unique id
    Refuse,    // server: reason, text
    Welcome,   // server: map, controller net id, HUD class path
    Ready,     // client: its world is open
    Spawn,     // server: net id, class path, location, rotation, state
    Update,    // server: net id, state
    Destroy,   // server: net id
    Call,      // both: net id, function name, parameters to the end
    Travel,    // server: the map it travels to
};

// Travels as one byte. The client checks it against OutdatedServer as the highest value, so a new
// reason placed after that also needs the check changed.
enum class ERefusal : uint8
{
    Login,
    OutdatedClient,
    OutdatedServer,
};

constexpr uint32 HelloMagic = 0x544E584B; // "KXNT"
// Both ends use these caps: the sender cuts its strings to them, and the reader treats a longer
// one as a bad message.
constexpr uint32 MaxOptionsBytes = 1024;
constexpr uint32 MaxNameBytes = 256;
constexpr uint32 MaxTextBytes = 1024;
constexpr size_t MaxBundleBytes = 32 * 1024; // a bundle this full goes out at once
// Ends the climb through owners even if they form a loop.
constexpr int32 MaxOwnerChain = 32;
// The first byte of a state block: what follows it.
constexpr uint8 StateAutonomous = 1u << 0;
constexpr uint8 StateHasPawn = 1u << 1;
constexpr uint8 StateHasLocation = 1u << 2;
constexpr uint8 StateHasVelocity = 1u << 3;
constexpr uint8 StateHasPitch = 1u << 4;
constexpr uint8 StateHasYaw = 1u << 5;
constexpr uint8 StateHasRoll = 1u << 6;
constexpr uint8 StateHasProperties = 1u << 7;
constexpr uint8 StateHasRotation = StateHasPitch | StateHasYaw | StateHasRoll;
constexpr uint8 StateHasMovement = StateHasLocation | StateHasVelocity | StateHasRotation;
// Replicated movement on the wire: 0.1 cm, 0.1 cm/s, 65536 steps a turn per axis.
constexpr double LocationSteps = 10.0;
constexpr double VelocitySteps = 10.0;
constexpr double RotationSteps = 65536.0;
constexpr uint64 MaxNetId = 0xffffffffu;

// Replicated movement in wire steps; what the two ends last agreed on.
struct FNetMovementSteps
{
    int32 Location[3] = {};
    int32 Velocity[3] = {};
    uint16 Rotation[3] = {};
};

// Angles are brought into one turn first: -90 becomes 270 and then 49152. A result that rounds up
// to 65536 is masked to 0, the same direction.
FNetMovementSteps StepsOf(const FVector& Location, const FRotator& Rotation, const FVector& Velocity)
{
    constexpr double Limit = 2147483647.0;
    FNetMovementSteps Out;
    for (int32 I = 0; I < 3; ++I)
    {
        Out.Location[I] = KXNetWire::Quantise(Location[I], LocationSteps, Limit);
        Out.Velocity[I] = KXNetWire::Quantise(Velocity[I], VelocitySteps, Limit);
    }
    const double Angles[3] = {Rotation.Pitch, Rotation.Yaw, Rotation.Roll};
    for (int32 I = 0; I < 3; ++I)
    {
        const double Turn =
            std::isfinite(Angles[I]) ? Angles[I] - 360.0 * std::floor(Angles[I] / 360.0) : 0.0;
        Out.Rotation[I] =
            static_cast<uint16>(static_cast<uint32>(std::lround(Turn * (RotationSteps / 360.0))) & 0xffffu);
    }
    return Out;
}

// Angles come out in [0, 360), whatever range the sender's rotator had.
FRepMovement MovementOf(const FNetMovementSteps& Steps)
{
    FRepMovement Out;
    Out.Location = FVector(Steps.Location[0], Steps.Location[1], Steps.Location[2]) / LocationSteps;
    Out.LinearVelocity = FVector(Steps.Velocity[0], Steps.Velocity[1], Steps.Velocity[2]) / VelocitySteps;
    Out.Rotation =
        FRotator(Steps.Rotation[0], Steps.Rotation[1], Steps.Rotation[2]) * (360.0 / RotationSteps);
    return Out;
}

// A received change added to a step (wrapping, never overflowing).
int32 AddSteps(int32 Base, int64 Delta)
{
    return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(static_cast<int64>(Base) + Delta)));
}

uint32 ReadNetId(FWireReader& Reader)
{
    return static_cast<uint32>(KXNetWire::ReadVarUInt(Reader, MaxNetId));
}

// Remote calls travel as their place among the calls of the target's class
// and its bases, base first: both ends know the same classes.
const FRemoteFunction* FindRemoteByIndex(const UClass* Class, uint64 Index)
{
    TArray<const UClass*> Chain;
    for (const UClass* Each = Class; Each; Each = Each->GetSuperClass())
        Chain.Add(Each);
    // Walks from the base down and takes off each class's count on the way. With three calls in
    // the base and two in the derived class, index 4 becomes 1 in the derived class, its second
    // call.
    for (int32 I = Chain.Num() - 1; I >= 0; --I)
    {
        const TArray<FRemoteFunction>& Own = Chain[I]->GetOwnRemoteFunctions();
        if (Index < uint64(Own.Num()))
            return &Own[int32(Index)];
        Index -= uint64(Own.Num());
    }
    return nullptr;
}

// The inverse of FindRemoteByIndex, so both must walk the classes in the same order. Calls are
// matched by name from the base down; a name declared twice gives the base's place.
bool TryIndexOfRemote(const UClass* Class, const FRemoteFunction& Function, uint64& OutIndex)
{
    TArray<const UClass*> Chain;
    for (const UClass* Each = Class; Each; Each = Each->GetSuperClass())
        Chain.Add(Each);
    uint64 Index = 0;
    for (int32 I = Chain.Num() - 1; I >= 0; --I)
        for (const FRemoteFunction& Each : Chain[I]->GetOwnRemoteFunctions())
        {
            if (Each.Name == Function.Name)
            {
                OutIndex = Index;
                return true;
            }
            ++Index;
        }
    return false;
}

// A string over the cap marks the reader bad, so a caller may read several fields in a row and
// look at IsBad once at the end.
bool ReadCapped(FWireReader& Reader, uint32 Cap, FString& Out)
{
    Out = Reader.ReadString();
    if (static_cast<uint32>(Out.Len()) > Cap)
        Reader.MarkBad();
    return !Reader.IsBad();
}

// The replicated properties of Class; a class whose list is not built yet
// is asked through a probe instance, once.
const TArray<FLifetimeProperty>& PropertiesOf(UClass* Class, const UObject* Instance)
{
    const TArray<FLifetimeProperty>& Known = Class->GetReplicatedProperties(Instance);
    if (!Known.IsEmpty() || Instance)
        return Known;
    // A class without replicated properties keeps giving an empty list. Remembering that it was
    // asked avoids making a new probe on each call.
    static TArray<UClass*> Probed;
    if (Probed.Contains(Class) || !Class->CanCreate())
        return Known;
    Probed.Add(Class);
    UObject* Probe = KXCreateObject(Class, GetTransientPackage(), NAME_None);
    const TArray<FLifetimeProperty>& Built = Class->GetReplicatedProperties(Probe);
    if (Probe)
        Probe->MarkAsGarbage();
    return Built;
}

// Values read from one state block, owned until applied.
struct FReceivedState
{
    struct FValue
    {
        int32 Index = 0;
        void* Value = nullptr;
    };
    // Must be set before the first value is added, as the destructor finds the operations for
    // deleting the values through it.
    const TArray<FLifetimeProperty>* Properties = nullptr;
    std::vector<FValue> Values;
    uint8 Flags = 0;
    uint32 PawnNetId = 0;
    FNetMovementSteps Movement; // the whole replicated movement, changes applied

    FReceivedState() = default;
    // Values are held by raw pointer, so a copy would delete them twice.
    FReceivedState(const FReceivedState&) = delete;
    FReceivedState& operator=(const FReceivedState&) = delete;
    ~FReceivedState()
    {
        for (FValue& Each : Values)
            (*Properties)[Each.Index].Ops->DeleteValue(Each.Value);
    }
};

// Reads a state block; Movement is the replicated movement the changes apply to.
bool ReadState(FWireReader& Reader, const TArray<FLifetimeProperty>& Properties,
               const FNetMovementSteps& Movement, FReceivedState& Out)
{
    Out.Properties = &Properties;
    // Works on a copy. If the block turns out bad halfway, the caller's record of the movement is
    // still the old one.
    Out.Movement = Movement;
    Out.Flags = Reader.ReadPod<uint8>();
    if (Out.Flags & StateHasProperties)
    {
        const uint64 Count = KXNetWire::ReadVarUInt(Reader, uint64(Properties.Num()));
        // WriteState sets the flag just when there is something to write, so a count of zero marks
        // a malformed block.
        if (Reader.IsBad() || Count == 0)
            return false;
        for (uint64 I = 0; I < Count; ++I)
        {
            const uint64 Index = KXNetWire::ReadVarUInt(Reader);
            if (Reader.IsBad() || Index >= uint64(Properties.Num()))
                return false;
            const FPropertyOps* Ops = Properties[int32(Index)].Ops;
            // The value is stored before it is read, so that the destructor of Out frees it even
            // if reading fails.
            Out.Values.push_back({int32(Index), Ops->NewValue()});
            Ops->Read(Reader, Out.Values.back().Value);
            if (Reader.IsBad())
                return false;
        }
    }
    // The order of the parts from here on is that of WriteState: pawn, location, velocity,
    // rotation.
    if (Out.Flags & StateHasPawn)
        Out.PawnNetId = ReadNetId(Reader);
    if (Out.Flags & StateHasLocation)
        for (int32& Each : Out.Movement.Location)
            Each = AddSteps(Each, KXNetWire::ReadVarInt(Reader));
    if (Out.Flags & StateHasVelocity)
        for (int32& Each : Out.Movement.Velocity)
            Each = AddSteps(Each, KXNetWire::ReadVarInt(Reader));
    // Rotation comes as whole values and not as changes, so it replaces what was known.
    for (int32 I = 0; I < 3; ++I)
        if (Out.Flags & (StateHasPitch << I))
            Out.Movement.Rotation[I] = Reader.ReadPod<uint16>();
    // Bytes left over mean that the two ends disagree about the layout, so the whole block is
    // refused before any of it reaches the actor.
    return !Reader.IsBad() && Reader.AtEnd();
}

// Lands the values on Actor; answers the change handlers to run, in order,
// each with the value its property had before.
TArray<FNotifyCall> ApplyState(FNetGameHooks& Hooks, AActor* Actor, const FReceivedState& State)
{
    TArray<FNotifyCall> Notifies;
    if (State.Flags & StateHasMovement)
    {
        const FRepMovement Movement = MovementOf(State.Movement);
        // The hook may take the movement over, for instance to smooth it. If it declines, the
        // actor is placed directly, without a sweep.
        if (!Hooks.ReceiveReplicatedMovement(Actor, Movement))
            Actor->SetActorLocationAndRotation(Movement.Location, Movement.Rotation, false, nullptr,
                                               ETeleportType::TeleportPhysics);
    }
    for (const FReceivedState::FValue& Each : State.Values)
    {
        const FLifetimeProperty& Property = (*State.Properties)[Each.Index];
        void* Address = Property.Address(Actor);
        // A value that did not change is not copied and causes no notification, even though it was
        // sent.
        if (Property.Ops->Identical(Address, Each.Value))
            continue;
        if (Property.Notify)
        {
            // The old value is copied before it is overwritten. The handlers themselves run later
            // through RunNotifies, so each sees the whole update and not a half-applied one.
            std::shared_ptr<void> Old(Property.Ops->NewValue(), Property.Ops->DeleteValue);
            Property.Ops->Copy(Old.get(), Address);
            Notifies.Add(FNotifyCall{Property.Notify, std::move(Old)});
        }
        Property.Ops->Copy(Address, Each.Value);
    }
    return Notifies;
}

void RunNotifies(AActor* Actor, const TArray<FNotifyCall>& Notifies)
{
    for (const FNotifyCall& Each : Notifies)
        if (IsValid(Actor))
            Each.Notify(Actor, Each.OldValue.get());
}

// Room for a typical message, so that it grows at most once.
constexpr int32 MessageReserveBytes = 128;

void BeginMessage(FWireWriter& Writer, EMessage Kind)
{
    Writer.GetBuffer().Reserve(MessageReserveBytes);
    Writer.WritePod<uint8>(static_cast<uint8>(Kind));
}

// For messages that consist of their kind alone, such as Ready.
TArray<uint8> Message(EMessage Kind)
{
    FWireWriter Writer;
    BeginMessage(Writer, Kind);
    return Writer.GetBuffer();
}
} // namespace

// What the server last sent one connection about one actor.
struct UNetConnection::FChannel
{
    TWeakObjectPtr<AActor> Actor;
    // Points to the class's list and is set on the first WriteState. Shadows, Sent and HiddenAt
    // run parallel to it, with the same index.
    const TArray<FLifetimeProperty>* Properties = nullptr;
    std::vector<void*> Shadows; // last value sent, per property
    // False means the value is owed whatever its shadow says: it was not sent yet, or it held a
    // reference that could not be resolved.
    std::vector<bool> Sent;
    // Per property: 1 + the connection's ChannelsOpened when a reference in
    // it last went out as null because its target was not relevant there; 0 when none did.
    std::vector<uint32> HiddenAt;
    uint32 LastPawnNetId = 0;
    bool bOwnerSent = false;    // the client's copy was last told it is the owner's
    // Must change exactly as the client's copy does, since location and velocity are sent as
    // differences from it.
    FNetMovementSteps Movement; // the replicated movement the client has
    double NextUpdateSeconds = 0.0;

    FChannel() = default;
    FChannel(const FChannel&) = delete;
    FChannel& operator=(const FChannel&) = delete;
    ~FChannel()
    {
        for (size_t I = 0; I < Shadows.size(); ++I)
            (*Properties)[static_cast<int32>(I)].Ops->DeleteValue(Shadows[I]);
    }
};

struct UNetDriver::FMovementSteps : FNetMovementSteps
{
};

// Lives on the stack of ReadSpawn. The driver's Spawning pointer refers to it while SpawnActor
// runs, which is how OnActorSpawnedHere gets the received state and hands back the actor and its
// notifications.
struct UNetDriver::FPendingSpawn
{
    UClass* Class = nullptr;
    uint32 NetId = 0;
    const FReceivedState* State = nullptr;
    bool bLocalController = false;
    AActor* Actor = nullptr;
    TArray<FNotifyCall> Notifies;
};

// Net ids as one connection may read them: an actor not yet open there
// travels as 0 and marks the value to be sent again; one not relevant there
// travels as 0 and marks the value hidden, to be sent again once the
// connection gains an actor.
class UNetDriver::FConnectionMap : public FWireObjectMap
{
public:
    FConnectionMap(UNetDriver& InDriver, UNetConnection& InConnection)
        : Driver(InDriver), Connection(InConnection)
    {
    }

    uint32 GetNetId(const UObject* Object) override
    {
        const uint32 NetId = Driver.GetNetId(Object);
        // Having an id is not enough: it is given to the client just when this connection has a
        // channel for the actor, as otherwise the client could not resolve it.
        if (NetId != 0 && Connection.Channels.Find(NetId))
            return NetId;
        const AActor* Actor = Cast<AActor>(const_cast<UObject*>(Object));
        // The flags are raised here and not lowered, so one flag covers a value with several
        // references. WriteState clears them before each value it writes.
        if (Actor && IsValid(Actor) && Actor->GetIsReplicated() && Actor->GetWorld() == Driver.World)
            (Driver.IsRelevantTo(Actor, Connection) ? bUnresolved : bHidden) = true;
        return 0;
    }
    UObject* FindByNetId(uint32 NetId) override { return Driver.FindByNetId(NetId); }

    bool bUnresolved = false;
    bool bHidden = false;

private:
    UNetDriver& Driver;
    UNetConnection& Connection;
};

UNetDriver::UNetDriver(FNetGameHooks& InHooks, const FSettings& InSettings)
    : Hooks(InHooks), Settings(InSettings)
{
}

UNetDriver::~UNetDriver()
{
    // OnWorldEnding unhooks the handlers that captured this driver, and must run before it is
    // gone. The Close below covers a driver that has no world.
    if (World)
        OnWorldEnding(*World);
    Transport.Close();
}

bool UNetDriver::TryListen(UWorld& InWorld, uint16 Port)
{
    if (World || Transport.IsOpen())
        return false;
    // Pending logins get places of their own on top of the players'. With 8 clients and 4 pending,
    // the transport offers 12.
    const int32 Places = std::max(1, Settings.MaxClients) + std::max(0, Settings.MaxPending);
    if (!Transport.TryListen(Port, Places, Settings.TimeoutMs))
        return false;
    Transport.SetIncomingLoss(Settings.IncomingLossPercent);
    // Set before AttachWorld, which would otherwise treat this end as a client.
    bServer = true;
    AttachWorld(InWorld);
    return true;
}

bool UNetDriver::TryConnect(const FURL& Url, const FString& InUniqueId)
{
    if (World || Transport.IsOpen() || Url.Host.IsEmpty())
        return false;
    // Kept for later: the options and the id go out in Hello, once the Connected event arrives.
    ConnectUrl = Url;
    UniqueId = InUniqueId;
    bServer = false;
    if (!Transport.TryConnect(Url.Host, Url.Port, Settings.TimeoutMs))
        return false;
    Transport.SetIncomingLoss(Settings.IncomingLossPercent);
    return true;
}

// Hooks the driver into the world's phases and events. On a client this is also the moment it
// reports Ready, since spawns can be taken in from here on.
void UNetDriver::AttachWorld(UWorld& InWorld)
{
    if (World)
        return;
    World = &InWorld;
    World->SetRemoteCallSink(this);
    World->AddPhaseHandler(EWorldPhase::Receive, this, [this](UWorld&, float) { ReceivePhase(); });
    World->AddPhaseHandler(EWorldPhase::Send, this, [this](UWorld&, float) { SendPhase(); });
    SpawnedHandle = World->OnActorSpawned.AddLambda([this](AActor* Actor) { OnActorSpawnedHere(Actor); });
    DestroyedHandle =
        World->OnActorDestroyed.AddLambda([this](AActor* Actor) { OnActorDestroyedHere(Actor); });
    if (!bServer)
        if (UNetConnection* Server = GetServerConnection())
        {
            SendTo(*Server, FNetTransport::ReliableChannel, Message(EMessage::Ready));
            // Sent at once, not at the next send phase, so that the server can start sending
            // actors sooner.
            FlushAll();
        }
}

// Climbs from the actor through its owners to the first one that is a connection's controller. A
// weapon owned by a pawn that is owned by a controller thus belongs to that player. Null means
// that no connection owns it.
UNetConnection* UNetDriver::FindOwningConnection(const AActor* Actor) const
{
    int32 Depth = 0;
    for (const AActor* Each = Actor; Each && Depth < MaxOwnerChain; Each = Each->GetOwner(), ++Depth)
        for (UNetConnection* Connection : ConnectionList)
            if (Connection->GetController() == Each)
                return Connection;
    return nullptr;
}

void UNetDriver::ReceivePhase()
{
    // Bad messages are counted per receive phase, so a few stray ones spread over time do not
    // close a connection.
    for (UNetConnection* Each : ConnectionList)
        Each->BadMessages = 0;
    Events.Reset();
    Transport.Poll(Events);
    if (Settings.IncomingDelayFrames > 0)
    {
        Delayed.Add(std::move(Events));
        Events.Reset();
        // Each call adds a batch and the oldest is handled once more than the set number are
        // waiting. With a delay of 2, the first batch is handled on the third call.
        if (uint32(Delayed.Num()) <= Settings.IncomingDelayFrames)
            return;
        Events = std::move(Delayed[0]);
        Delayed.RemoveAt(0);
    }
    for (const FNetEvent& Each : Events)
        HandleEvent(Each);
    Events.Reset();
    if (bServer)
        DropStalledLogins();
}

void UNetDriver::SendPhase()
{
    if (bServer && World)
    {
        const double Now = World->GetRealTimeSeconds();
        for (UNetConnection* Each : TArray<UNetConnection*>(ConnectionList))
            if (Each->bReady && !Each->bClosing)
                ReplicateTo(*Each, Now);
    }
    // Outside the server check, because a client's queued calls leave here as well.
    FlushAll();
}

// Takes one bare message, without the length prefix that HandleBundle expects in front of it.
void UNetDriver::InjectPacket(uint32 Peer, uint8 Channel, const TArray<uint8>& Bytes)
{
    if (UNetConnection* Connection = FindConnection(Peer))
        HandleMessage(*Connection, Channel, Bytes);
}

void UNetDriver::SendTravel(const FString& Map)
{
    if (!bServer)
        return;
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Travel);
    Writer.WriteString(Map.Left(MaxNameBytes));
    for (UNetConnection* Each : ConnectionList)
        if (Each->bLoggedIn && !Each->bClosing)
            SendTo(*Each, FNetTransport::ReliableChannel, Writer.GetBuffer());
    // Flushed here so that the message does not depend on another send phase. A client that has it
    // treats the coming disconnect as travel and not as a lost connection.
    FlushAll();
}

// Drops everything without calling the Logout hook.
void UNetDriver::Shutdown()
{
    Transport.Close();
    Connections.Reset();
    ConnectionList.Reset();
}

uint32 UNetDriver::GetNetId(const UObject* Object)
{
    if (!Object)
        return 0;
    if (const uint32* Found = NetIdsByActor.Find(Object))
        return *Found;
    AActor* Actor = Cast<AActor>(const_cast<UObject*>(Object));
    // The server gives an id the first time one is asked for. A client gets to this point without
    // assigning anything, as its ids come from spawn messages.
    if (bServer && Actor && IsValid(Actor) && Actor->GetIsReplicated() && Actor->GetWorld() == World)
        return AssignNetId(Actor);
    return 0;
}

UObject* UNetDriver::FindByNetId(uint32 NetId)
{
    const TWeakObjectPtr<AActor>* Found = ActorsByNetId.Find(NetId);
    // The pointer is weak, so an actor that no longer exists gives null and not a stale address.
    return Found ? Found->Get() : nullptr;
}

// Sends from the server to the connection owning the target, or from a client to the server. False
// means the call was not queued; an unowned actor on the server ends that way.
bool UNetDriver::SendRemoteCall(UObject* Target, const FRemoteFunction& Function, const TArray<uint8>& Params)
{
    AActor* Actor = Cast<AActor>(Target);
    if (!Actor || !IsValid(Actor) || !World)
        return false;
    UNetConnection* Connection = bServer ? FindOwningConnection(Actor) : GetServerConnection();
    if (!Connection || Connection->bClosing || (bServer && !Connection->bReady) || (!bServer && !bAccepted))
        return false;
    const uint32 NetId = GetNetId(Actor);
    uint64 FunctionIndex = 0;
    if (NetId == 0 || !TryIndexOfRemote(Actor->GetClass(), Function, FunctionIndex))
        return false;
    // The client must know the target before the call reaches it.
    if (bServer && !Connection->Channels.Find(NetId) && !OpenChannel(*Connection, Actor))
        return false;
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Call);
    KXNetWire::WriteVarUInt(Writer, NetId);
    KXNetWire::WriteVarUInt(Writer, FunctionIndex);
    // Parameters run to the end of the message without a length of their own, so they must stay
    // last.
    Writer.WriteBytes(Params.GetData(), static_cast<size_t>(Params.Num()));
    SendTo(*Connection,
           Function.bReliable ? FNetTransport::ReliableChannel : FNetTransport::UnreliableChannel,
           Writer.GetBuffer());
    return true;
}

void UNetDriver::OnWorldEnding(UWorld& EndingWorld)
{
    if (&EndingWorld != World)
        return;
    World->RemovePhaseHandlers(this);
    World->OnActorSpawned.Remove(SpawnedHandle);
    World->OnActorDestroyed.Remove(DestroyedHandle);
    // Another driver may have put itself in since, and its sink has to stay.
    if (World->GetRemoteCallSink() == this)
        World->SetRemoteCallSink(nullptr);
    // Cleared before Shutdown, so that the driver no longer refers to the world while it closes.
    World = nullptr;
    Shutdown();
}

UNetConnection* UNetDriver::FindConnection(uint32 Peer) const
{
    for (UNetConnection* Each : ConnectionList)
        if (Each->Peer == Peer)
            return Each;
    return nullptr;
}

// Connections owns the object and ConnectionList holds plain pointers for walking. The object
// stays at its address when the arrays grow, so the reference is good until RemoveConnection.
UNetConnection& UNetDriver::AddConnection(uint32 Peer)
{
    Connections.Add(std::make_unique<UNetConnection>());
    UNetConnection& Made = *Connections.Last();
    Made.Peer = Peer;
    Made.Address = Transport.GetPeerAddress(Peer);
    ConnectionList.Add(&Made);
    return Made;
}

void UNetDriver::RemoveConnection(uint32 Peer)
{
    for (int32 I = 0; I < Connections.Num(); ++I)
        if (Connections[I]->Peer == Peer)
        {
            // The plain pointer goes first, while the owner that it is looked up by still exists.
            ConnectionList.Remove(Connections[I].get());
            Connections.RemoveAt(I);
            return;
        }
}

void UNetDriver::HandleEvent(const FNetEvent& Event)
{
    switch (Event.Kind)
    {
    case FNetEvent::EKind::Connected:
    {
        if (FindConnection(Event.Peer))
            return;
        // A full waiting room is settled before a connection is made, so the peer gets no Refuse
        // message.
        if (bServer && !HasRoomForLogin(Transport.GetPeerAddress(Event.Peer)))
        {
            Transport.Drop(Event.Peer);
            return;
        }
        UNetConnection& Connection = AddConnection(Event.Peer);
        if (bServer)
            Connection.LoginDeadline = FPlatformTime::Seconds() + Settings.LoginTimeoutMs / 1000.0;
        else
        {
            FWireWriter Writer;
            BeginMessage(Writer, EMessage::Hello);
            // ReadHello reads these in the same order. The version comes ahead of the strings, and
            // differing builds are told apart by it.
            Writer.WritePod<uint32>(HelloMagic);
            Writer.WritePod<uint32>(Settings.Version);
            Writer.WriteString(ConnectUrl.OptionsString().Left(MaxOptionsBytes));
            Writer.WriteString(UniqueId.Left(MaxNameBytes));
            SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
        }
        return;
    }
    case FNetEvent::EKind::Disconnected:
    {
        UNetConnection* Connection = FindConnection(Event.Peer);
        if (bServer)
        {
            if (!Connection)
                return;
            // Logout needs the connection and its controller, so it runs before the removal. Peers
            // that did not get through the login have nothing to log out.
            if (Connection->bLoggedIn)
                Hooks.Logout(*this, *Connection);
            RemoveConnection(Event.Peer);
            return;
        }
        RemoveConnection(Event.Peer);
        // The server announced a move to another map, so its disconnect starts the travel. Setting
        // bFailed keeps a later Fail from reporting an error as well.
        if (bTravelling && !bFailed)
        {
            bFailed = true; // this connection's story ends here
            Hooks.OnServerTravel(*this, TravelMap);
            return;
        }
        // A client that was not yet accepted reports NoAnswer. That includes one dropped because
        // the players' places were taken.
        Fail(bAccepted ? ENetFailureKind::ConnectionLost : ENetFailureKind::NoAnswer, FString());
        return;
    }
    case FNetEvent::EKind::Received:
        if (UNetConnection* Connection = FindConnection(Event.Peer))
            HandleBundle(*Connection, Event.Channel, Event.Bytes);
        return;
    }
}

void UNetDriver::HandleMessage(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes)
{
    if (Connection.bClosing)
        return;
    FWireReader Reader(Bytes, this);
    const uint8 Kind = Reader.ReadPod<uint8>();
    bool bGood = false;
    if (!Reader.IsBad())
    {
        // Calls may use either channel; the other kinds count as bad unless they came over the
        // reliable one, as they depend on order.
        if (static_cast<EMessage>(Kind) == EMessage::Call)
            bGood = ReadCall(Connection, Channel, Reader);
        else if (Channel == FNetTransport::ReliableChannel)
            bGood = bServer ? HandleServerMessage(Connection, Kind, Reader)
                            : HandleClientMessage(Connection, Kind, Reader);
    }
    // A handler may have removed the connection, as ReadHello does after a refusal. It then
    // answers true, and the return here keeps the code below from touching a connection that no
    // longer exists.
    if (bGood)
        return;
    ++Connection.BadMessages;
    if (bServer && Connection.BadMessages > MaxBadMessages)
        CloseConnection(Connection);
}

// Enforces the order of a login: Hello once before it, then Ready once after it. Anything else
// from a client, apart from calls, is a bad message.
bool UNetDriver::HandleServerMessage(UNetConnection& Connection, uint8 Kind, FWireReader& Reader)
{
    switch (static_cast<EMessage>(Kind))
    {
    case EMessage::Hello:
        return !Connection.bLoggedIn && ReadHello(Connection, Reader);
    case EMessage::Ready:
        if (!Connection.bLoggedIn || Connection.bReady || !Reader.AtEnd())
            return false;
        // From now on SendPhase replicates to this connection and calls may be sent to it.
        Connection.bReady = true;
        return true;
    default:
        return false;
    }
}

bool UNetDriver::HandleClientMessage(UNetConnection& Connection, uint8 Kind, FWireReader& Reader)
{
    (void)Connection;
    switch (static_cast<EMessage>(Kind))
    {
    case EMessage::Refuse:
    {
        const uint8 Reason = Reader.ReadPod<uint8>();
        FString Text;
        // A refusal makes sense just before acceptance; afterwards it counts as malformed.
        if (!ReadCapped(Reader, MaxTextBytes, Text) || !Reader.AtEnd() || bAccepted ||
            Reason > static_cast<uint8>(ERefusal::OutdatedServer))
            return false;
        const ENetFailureKind Failure =
            Reason == uint8(ERefusal::OutdatedClient)   ? ENetFailureKind::OutdatedClient
            : Reason == uint8(ERefusal::OutdatedServer) ? ENetFailureKind::OutdatedServer
                                                        : ENetFailureKind::Refused;
        // The failure is reported before Shutdown, which destroys the connection being handled.
        // Nothing may use it after that, and the true result keeps HandleMessage from doing so.
        Fail(Failure, Text);
        Shutdown();
        return true;
    }
    case EMessage::Welcome:
    {
        FString Map, HUDClass;
        ReadCapped(Reader, MaxNameBytes, Map);
        const uint32 ControllerNetId = Reader.ReadPod<uint32>();
        ReadCapped(Reader, MaxNameBytes, HUDClass);
        if (Reader.IsBad() || !Reader.AtEnd() || bAccepted || ControllerNetId == 0)
            return false;
        bAccepted = true;
        // Has to be known before the controller's spawn arrives, since ReadSpawn recognises the
        // local controller by it. The server sends no spawns until Ready, so Welcome is first.
        LocalControllerNetId = ControllerNetId;
        LocalHUDClassPath = HUDClass;
        Hooks.OnAccepted(*this, Map);
        return true;
    }
    case EMessage::Travel:
    {
        FString Map;
        if (!ReadCapped(Reader, MaxNameBytes, Map) || !Reader.AtEnd() || !bAccepted)
            return false;
        // Merely noted here; the travel hook runs when the server disconnects.
        bTravelling = true;
        TravelMap = Map;
        return true;
    }
    case EMessage::Spawn:
        return World && ReadSpawn(Reader);
    case EMessage::Update:
        return World && ReadUpdate(Reader);
    case EMessage::Destroy:
        return World && ReadDestroy(Reader);
    default:
        return false;
    }
}

bool UNetDriver::ReadHello(UNetConnection& Connection, FWireReader& Reader)
{
    const uint32 Magic = Reader.ReadPod<uint32>();
    const uint32 Version = Reader.ReadPod<uint32>();
    FString Options, Id;
    ReadCapped(Reader, MaxOptionsBytes, Options);
    ReadCapped(Reader, MaxNameBytes, Id);
    if (Reader.IsBad() || !Reader.AtEnd() || Magic != HelloMagic)
        return false;
    if (Version != Settings.Version)
    {
        // With a server at version 12 and a client at 11, the client is told that it is the
        // outdated one; at 13 it is told that the server is.
        Refuse(Connection,
               uint8(Version < Settings.Version ? ERefusal::OutdatedClient : ERefusal::OutdatedServer),
               FString());
        return true;
    }
    int32 Players = 0;
    for (const UNetConnection* Each : ConnectionList)
        Players += Each->bLoggedIn && !Each->bClosing ? 1 : 0;
    if (Players >= Settings.MaxClients)
    {
        // Every player's place is taken: the client hears no answer, as from a full host.
        DropConnection(Connection);
        return true;
    }
    Connection.Options = Options;
    Connection.UniqueId = Id;
    FString Error;
    AActor* Controller = Hooks.Login(*this, Connection, Error);
    if (!IsValid(Controller) || !Error.IsEmpty())
    {
        // The hook may give back a controller together with an error. The login fails all the
        // same, and the controller must not stay behind in the world.
        if (IsValid(Controller))
            Controller->Destroy();
        Refuse(Connection, uint8(ERefusal::Login), Error);
        return true;
    }
    Connection.bLoggedIn = true;
    // FindOwningConnection recognises a player's actors by this controller, so it has to be set
    // before anything is replicated to the connection.
    Connection.SetController(Controller);
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Welcome);
    Writer.WriteString(World ? World->GetMapName() : FString());
    // Gives the controller its id now, although its spawn message follows later, once the client
    // is ready.
    Writer.WritePod<uint32>(GetNetId(Controller));
    Writer.WriteString(Hooks.GetHUDClassPath(Controller));
    SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    return true;
}

// False means malformed and counts against the sender; true also covers calls that are well formed
// but dropped.
bool UNetDriver::ReadCall(UNetConnection& Connection, uint8 Channel, FWireReader& Reader)
{
    (void)Channel;
    const uint32 NetId = ReadNetId(Reader);
    const uint64 FunctionIndex = KXNetWire::ReadVarUInt(Reader);
    if (Reader.IsBad() || !World || (bServer && !Connection.bLoggedIn))
        return false;
    AActor* Target = Cast<AActor>(FindByNetId(NetId));
    if (!IsValid(Target))
        return true; // gone meanwhile: nothing to run
    const FRemoteFunction* Function = FindRemoteByIndex(Target->GetClass(), FunctionIndex);
    const ERemoteDirection Wanted = bServer ? ERemoteDirection::Server : ERemoteDirection::Client;
    // Each end accepts just the calls meant to run on it. A client naming one of the client-side
    // calls is refused here.
    if (!Function || Function->Direction != Wanted || !Function->Invoke)
        return false;
    // Ownership can change while a call is on its way, so this is dropped without being counted as
    // bad.
    if (bServer && FindOwningConnection(Target) != &Connection)
        return true; // well formed, but not this connection's to call: dropped
    TArray<uint8> Bytes;
    // Whatever is left of the message belongs to the parameters. They get a reader of their own,
    // which also resolves net ids through this driver.
    Bytes.Std().resize(Reader.Remaining());
    Reader.ReadBytes(Bytes.GetData(), Bytes.Std().size());
    FWireReader ParamReader(Bytes, this);
    return Function->Invoke(Target, ParamReader);
}

bool UNetDriver::ReadSpawn(FWireReader& Reader)
{
    const uint32 NetId = ReadNetId(Reader);
    FString ClassPath;
    ReadCapped(Reader, MaxNameBytes, ClassPath);
    FVector Location;
    FRotator Rotation;
    TWire<FVector>::Read(Reader, Location);
    TWire<FRotator>::Read(Reader, Rotation);
    // An id still held by a living actor cannot be spawned again; going on would leave two actors
    // under one id.
    if (Reader.IsBad() || NetId == 0 || IsValid(FindByNetId(NetId)))
        return false;
    UClass* Class = FindClass(ClassPath);
    if (!Class || !Class->IsChildOf(AActor::StaticClass()) || !Class->CanCreate())
        return false;
    FReceivedState State;
    // The server starts its channel from the same steps of the same placement, in OpenChannel. The
    // later changes add up just because both ends begin alike.
    const FNetMovementSteps Placed = StepsOf(Location, Rotation, FVector::ZeroVector);
    if (!ReadState(Reader, PropertiesOf(Class, nullptr), Placed, State))
        return false;

    FPendingSpawn Pending;
    Pending.Class = Class;
    Pending.NetId = NetId;
    Pending.State = &State;
    Pending.bLocalController = NetId == LocalControllerNetId;
    // OnActorSpawnedHere runs inside SpawnActor and picks this up. It is cleared straight after,
    // so that actors spawned locally later on are not taken for the server's.
    Spawning = &Pending;
    AActor* Actor = World->SpawnActor(Class, FTransform(Rotation, Location));
    Spawning = nullptr;
    // The message itself was good, so a spawn that failed here is not counted against the server.
    if (!IsValid(Actor) || Pending.Actor != Actor)
        return true;
    auto Movement = std::make_shared<FMovementSteps>();
    static_cast<FNetMovementSteps&>(*Movement) = State.Movement;
    ReceivedMovement.Add(NetId, Movement);
    // Held back until the actor is fully spawned and its movement is on record.
    RunNotifies(Actor, Pending.Notifies);
    // Checked again, because a change handler may have destroyed the controller.
    if (Pending.bLocalController && IsValid(Actor))
        Hooks.OnLocalControllerArrived(*this, Actor, LocalHUDClassPath);
    return true;
}

bool UNetDriver::ReadUpdate(FWireReader& Reader)
{
    const uint32 NetId = ReadNetId(Reader);
    if (Reader.IsBad())
        return false;
    AActor* Actor = Cast<AActor>(FindByNetId(NetId));
    if (!IsValid(Actor))
        return true; // the client let it go; the next spawn brings it back
    std::shared_ptr<FMovementSteps>* Known = ReceivedMovement.Find(NetId);
    if (!Known)
        Known = &ReceivedMovement.Add(NetId, std::make_shared<FMovementSteps>());
    FReceivedState State;
    if (!ReadState(Reader, PropertiesOf(Actor->GetClass(), Actor), **Known, State))
        return false;
    // Stored as soon as the block is known to be good, and before the hooks below run. The next
    // changes are counted from here.
    static_cast<FNetMovementSteps&>(**Known) = State.Movement;
    // An actor this end has authority over keeps its role, whatever the server's flag says.
    if (Actor->GetLocalRole() != ROLE_Authority)
        Actor->SetRole((State.Flags & StateAutonomous) ? ROLE_AutonomousProxy : ROLE_SimulatedProxy);
    const TArray<FNotifyCall> Notifies = ApplyState(Hooks, Actor, State);
    // An id of 0 finds no actor, so the hook is given null and the controller lets go of its pawn.
    if (State.Flags & StateHasPawn)
        Hooks.SetPossessedPawn(Actor, Cast<AActor>(FindByNetId(State.PawnNetId)));
    // Handlers come last, so that they see the new pawn as well as the new values.
    RunNotifies(Actor, Notifies);
    return true;
}

bool UNetDriver::ReadDestroy(FWireReader& Reader)
{
    const uint32 NetId = ReadNetId(Reader);
    if (Reader.IsBad() || !Reader.AtEnd())
        return false;
    AActor* Actor = Cast<AActor>(FindByNetId(NetId));
    ActorsByNetId.Remove(NetId);
    ReceivedMovement.Remove(NetId);
    if (Actor)
    {
        // Forgotten before it is destroyed, so OnActorDestroyedHere finds no id and has nothing
        // left to do.
        NetIdsByActor.Remove(Actor);
        if (IsValid(Actor))
            Actor->Destroy();
    }
    return true;
}

bool UNetDriver::HasRoomForLogin(const FString& Address) const
{
    int32 Pending = 0;
    int32 FromAddress = 0;
    for (const UNetConnection* Each : ConnectionList)
        if (!Each->bLoggedIn && !Each->bClosing)
        {
            ++Pending;
            FromAddress += Each->Address == Address ? 1 : 0;
        }
    // Two limits on logins under way: one overall and one per address. With 8 and 2, a third
    // attempt from one address is turned away even when six places are free.
    return Pending < Settings.MaxPending && FromAddress < Settings.MaxPendingPerAddress;
}

void UNetDriver::DropStalledLogins()
{
    const double Now = FPlatformTime::Seconds();
    // Walks a copy, as dropping a connection changes the list.
    for (UNetConnection* Each : TArray<UNetConnection*>(ConnectionList))
        if (!Each->bLoggedIn && !Each->bClosing && Now >= Each->LoginDeadline)
            DropConnection(*Each);
}

// For connections that did not log in, so there is no Logout call. The reference is dead once this
// returns.
void UNetDriver::DropConnection(UNetConnection& Connection)
{
    const uint32 Peer = Connection.Peer;
    Transport.Drop(Peer);
    RemoveConnection(Peer);
}

void UNetDriver::Refuse(UNetConnection& Connection, uint8 Reason, const FString& Text)
{
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Refuse);
    Writer.WritePod<uint8>(Reason);
    Writer.WriteString(Text.Left(MaxTextBytes));
    SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    // Must come before closing: the queued message lives in the connection and would be thrown
    // away with it.
    FlushAll();
    CloseConnection(Connection);
}

// Reports one failure at most. After a refusal, the disconnect that follows adds no second report.
void UNetDriver::Fail(ENetFailureKind Kind, const FString& Text)
{
    if (bFailed || bServer)
        return;
    bFailed = true;
    Hooks.OnFailure(*this, Kind, Text);
}

void UNetDriver::CloseConnection(UNetConnection& Connection)
{
    if (Connection.bClosing)
        return;
    // Set before the Logout hook runs, so a hook that ends up here again returns at once, and
    // remote calls to this connection are refused.
    Connection.bClosing = true;
    const uint32 Peer = Connection.Peer;
    if (Connection.bLoggedIn)
        Hooks.Logout(*this, Connection);
    Transport.Disconnect(Peer);
    RemoveConnection(Peer);
}

uint32 UNetDriver::AssignNetId(AActor* Actor)
{
    // Ids count upwards and are not handed out again when an actor goes, so a late message cannot
    // reach a different actor under an old id.
    const uint32 NetId = NextNetId++;
    ActorsByNetId.Add(NetId, TWeakObjectPtr<AActor>(Actor));
    NetIdsByActor.Add(Actor, NetId);
    return NetId;
}

void UNetDriver::ReplicateTo(UNetConnection& Connection, double Now)
{
    for (AActor* Actor : TArray<AActor*>(World->GetActors()))
    {
        if (!IsValid(Actor) || !IsRelevantTo(Actor, Connection))
            continue;
        const uint32 NetId = GetNetId(Actor);
        std::shared_ptr<UNetConnection::FChannel>* Found = Connection.Channels.Find(NetId);
        if (!Found)
        {
            OpenChannel(Connection, Actor);
            continue;
        }
        UNetConnection::FChannel& Channel = **Found;
        if (Now < Channel.NextUpdateSeconds)
            continue;
        const float Frequency = Actor->GetNetUpdateFrequency();
        // An actor at 10 updates a second is looked at again 0.1 s later; one with a frequency of
        // zero, once a second. The time is set even if nothing turns out to have changed.
        Channel.NextUpdateSeconds = Now + (Frequency > 0.0f ? 1.0 / Frequency : 1.0);
        FConnectionMap Map(*this, Connection);
        FWireWriter Writer(&Map);
        BeginMessage(Writer, EMessage::Update);
        KXNetWire::WriteVarUInt(Writer, NetId);
        bool bWroteAny = false;
        WriteState(Writer, Connection, Channel, Actor, false, bWroteAny);
        // With nothing to tell, the message is dropped, and WriteState has then left the records
        // of what the client holds unchanged.
        if (bWroteAny)
            SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    }
}

bool UNetDriver::IsRelevantTo(const AActor* Actor, const UNetConnection& Connection) const
{
    if (!Actor->GetIsReplicated() || Actor->GetWorld() != World)
        return false;
    return !Actor->bOnlyRelevantToOwner || FindOwningConnection(Actor) == &Connection;
}

bool UNetDriver::OpenChannel(UNetConnection& Connection, AActor* Actor)
{
    const uint32 NetId = GetNetId(Actor);
    if (NetId == 0 || !Connection.bReady)
        return false;
    auto Channel = std::make_shared<UNetConnection::FChannel>();
    Channel->Actor = Actor;
    // Added before the state is written, because FConnectionMap resolves references through the
    // open channels. This way the actor can refer to itself in its own spawn message.
    Connection.Channels.Add(NetId, Channel);
    // Moves every HiddenAt mark of this connection out of date, so hidden references are tried
    // again on the next updates.
    ++Connection.ChannelsOpened;
    const float Frequency = Actor->GetNetUpdateFrequency();
    Channel->NextUpdateSeconds =
        (World ? World->GetRealTimeSeconds() : 0.0) + (Frequency > 0.0f ? 1.0 / Frequency : 1.0);

    FConnectionMap Map(*this, Connection);
    FWireWriter Writer(&Map);
    BeginMessage(Writer, EMessage::Spawn);
    KXNetWire::WriteVarUInt(Writer, NetId);
    Writer.WriteString(Actor->GetClass()->GetPathName());
    const FVector Location = Actor->GetActorLocation();
    const FRotator Rotation = Actor->GetActorRotation();
    TWire<FVector>::Write(Writer, Location);
    TWire<FRotator>::Write(Writer, Rotation);
    Channel->Movement = StepsOf(Location, Rotation, FVector::ZeroVector); // where the copy starts
    bool bWroteAny = false;
    // The spawn is sent whatever bWroteAny says, since the actor's existence is news in itself.
    WriteState(Writer, Connection, *Channel, Actor, true, bWroteAny);
    SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    return true;
}

void UNetDriver::WriteState(FWireWriter& Writer, UNetConnection& Connection,
                            UNetConnection::FChannel& Channel, AActor* Actor, bool bInitial,
                            bool& bOutWroteAny)
{
    // The writer must have been made with an FConnectionMap; the cast does not check.
    FConnectionMap& Map = *static_cast<FConnectionMap*>(Writer.GetMap());
    const TArray<FLifetimeProperty>& Properties = PropertiesOf(Actor->GetClass(), Actor);
    // The first block for this channel sets up the records, with nothing marked as sent.
    if (!Channel.Properties)
    {
        Channel.Properties = &Properties;
        for (const FLifetimeProperty& Each : Properties)
        {
            Channel.Shadows.push_back(Each.Ops->NewValue());
            Channel.Sent.push_back(false);
            Channel.HiddenAt.push_back(0);
        }
    }
    const bool bOwner = FindOwningConnection(Actor) == &Connection;
    // A change of owner has to be told even if no value changed, because the flag byte decides the
    // client's role for the actor.
    const bool bOwnerChanged = !bInitial && bOwner != Channel.bOwnerSent;
    Channel.bOwnerSent = bOwner;

    // The possessed pawn, when it changed and the client can resolve it.
    uint32 PawnNetId = 0;
    bool bSendPawn = false;
    if (AActor* Pawn = Hooks.GetPossessedPawn(Actor))
    {
        Map.bUnresolved = false;
        PawnNetId = Map.GetNetId(Pawn);
        // A pawn that is relevant but not open there yet waits for a later update. One that is
        // hidden from this client counts as id 0 and is sent as no pawn.
        bSendPawn = !Map.bUnresolved && PawnNetId != Channel.LastPawnNetId;
    }
    else
        bSendPawn = Channel.LastPawnNetId != 0;
    if (bSendPawn)
        Channel.LastPawnNetId = PawnNetId;

    // Replicated movement: the parts that changed since the last send.
    uint8 MovementFlags = 0;
    FNetMovementSteps Movement;
    // A spawn already carries location and rotation in its head. An owner that moves the actor
    // itself gets no movement here, as it would pull against the client's own prediction.
    if (Actor->IsReplicatingMovement() && !bInitial && !(bOwner && Hooks.IsMovedByOwner(Actor)))
    {
        Movement = StepsOf(Actor->GetActorLocation(), Actor->GetActorRotation(), Actor->GetVelocity());
        const FNetMovementSteps& Last = Channel.Movement;
        if (std::memcmp(Movement.Location, Last.Location, sizeof(Movement.Location)) != 0)
            MovementFlags |= StateHasLocation;
        if (std::memcmp(Movement.Velocity, Last.Velocity, sizeof(Movement.Velocity)) != 0)
            MovementFlags |= StateHasVelocity;
        for (int32 I = 0; I < 3; ++I)
            if (Movement.Rotation[I] != Last.Rotation[I])
                MovementFlags |= uint8(StateHasPitch << I);
    }

    // The properties this connection is owed.
    ChangedScratch.Reset();
    for (int32 I = 0; I < Properties.Num(); ++I)
    {
        const FLifetimeProperty& Property = Properties[I];
        // Owner conditions depend on the receiving connection, so the same actor can owe different
        // properties to different clients.
        const bool bWanted = Property.Condition == COND_OwnerOnly     ? bOwner
                             : Property.Condition == COND_SkipOwner   ? !bOwner
                             : Property.Condition == COND_InitialOnly ? bInitial
                                                                      : true;
        if (!bWanted)
            continue;
        const uint32 HiddenAt = Channel.HiddenAt[size_t(I)];
        // The mark is ChannelsOpened plus one, which leaves 0 free for none. Hidden at 7 channels
        // it is 8 and matches until an eighth opens; then 9 is expected, and the value is sent
        // again.
        const bool bMayResolve = HiddenAt != 0 && HiddenAt != Connection.ChannelsOpened + 1;
        if (!bInitial && Channel.Sent[size_t(I)] && !bMayResolve &&
            Property.Ops->Identical(Channel.Shadows[size_t(I)], Property.Address(Actor)))
            continue;
        ChangedScratch.Add(I);
    }

    Writer.WritePod<uint8>(uint8((bOwner ? StateAutonomous : 0) | (bSendPawn ? StateHasPawn : 0) |
                                 MovementFlags | (ChangedScratch.IsEmpty() ? 0 : StateHasProperties)));
    if (!ChangedScratch.IsEmpty())
    {
        KXNetWire::WriteVarUInt(Writer, uint64(ChangedScratch.Num()));
        for (const int32 I : ChangedScratch)
        {
            const FLifetimeProperty& Property = Properties[I];
            const void* Value = Property.Address(Actor);
            KXNetWire::WriteVarUInt(Writer, uint64(I));
            // Cleared for each property, so that one unresolved reference does not cause its
            // neighbours to be sent again.
            Map.bUnresolved = false;
            Map.bHidden = false;
            Property.Ops->Write(Writer, Value);
            Property.Ops->Copy(Channel.Shadows[size_t(I)], Value);
            // An unresolved reference went out as 0, yet the shadow now equals the real value.
            // Leaving the property marked unsent brings it up again at the next update.
            Channel.Sent[size_t(I)] = !Map.bUnresolved;
            Channel.HiddenAt[size_t(I)] = Map.bHidden ? Connection.ChannelsOpened + 1 : 0;
        }
    }
    if (bSendPawn)
        KXNetWire::WriteVarUInt(Writer, PawnNetId);
    FNetMovementSteps& Last = Channel.Movement;
    if (MovementFlags & StateHasLocation)
        for (int32 I = 0; I < 3; ++I)
        {
            // Taken in 64 bits, since two 32-bit steps can lie further apart than 32 bits can
            // hold. Going from 123.0 to 125.0 cm sends 1250 - 1230 = 20.
            KXNetWire::WriteVarInt(Writer, int64(Movement.Location[I]) - int64(Last.Location[I]));
            Last.Location[I] = Movement.Location[I];
        }
    if (MovementFlags & StateHasVelocity)
        for (int32 I = 0; I < 3; ++I)
        {
            KXNetWire::WriteVarInt(Writer, int64(Movement.Velocity[I]) - int64(Last.Velocity[I]));
            Last.Velocity[I] = Movement.Velocity[I];
        }
    for (int32 I = 0; I < 3; ++I)
        if (MovementFlags & (StateHasPitch << I))
        {
            Writer.WritePod<uint16>(Movement.Rotation[I]);
            // Each record moves on just for the parts that were written. An unsent part keeps its
            // old value and is still found different if it changes later.
            Last.Rotation[I] = Movement.Rotation[I];
        }
    // The owner change is listed apart because it shows just in the flag byte.
    bOutWroteAny = !ChangedScratch.IsEmpty() || bSendPawn || MovementFlags != 0 || bOwnerChanged;
}

// Queues the message behind a length prefix; nothing leaves until a flush. The channel is used as
// an index into Outgoing, hence the check.
void UNetDriver::SendTo(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes)
{
    if (Channel > FNetTransport::UnreliableChannel || Bytes.IsEmpty())
        return;
    std::vector<uint8>& Bundle = Connection.Outgoing[Channel].Std();
    // Sends what is waiting to make room first. A single message larger than the limit still goes
    // out, in a bundle of its own.
    if (Bundle.size() + Bytes.Std().size() > MaxBundleBytes)
        FlushConnection(Connection);
    uint8 Prefix[KXNetWire::MaxVarUIntBytes];
    const size_t PrefixBytes = KXNetWire::EncodeVarUInt(static_cast<uint64>(Bytes.Num()), Prefix);
    Bundle.insert(Bundle.end(), Prefix, Prefix + PrefixBytes);
    Bundle.insert(Bundle.end(), Bytes.Std().begin(), Bytes.Std().end());
}

void UNetDriver::FlushConnection(UNetConnection& Connection)
{
    for (uint8 Channel = 0; Channel < 2; ++Channel)
        if (!Connection.Outgoing[Channel].IsEmpty())
        {
            // Handed over as one packet that HandleBundle takes apart again at the other end.
            Transport.Send(Connection.Peer, Channel, Connection.Outgoing[Channel]);
            Connection.BytesSent += uint64(Connection.Outgoing[Channel].Num());
            Connection.Outgoing[Channel].Reset();
        }
}

void UNetDriver::FlushAll()
{
    for (UNetConnection* Each : ConnectionList)
        FlushConnection(*Each);
    Transport.Flush();
}

void UNetDriver::HandleBundle(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes)
{
    // Kept by value, since the connection may be gone after any of the messages below.
    const uint32 Peer = Connection.Peer;
    FWireReader Reader(Bytes);
    TArray<uint8> Message;
    while (!Reader.AtEnd())
    {
        const uint64 Length = KXNetWire::ReadVarUInt(Reader);
        // Checked against what is left before the resize, so a false length cannot ask for a huge
        // block of memory.
        if (Reader.IsBad() || Length == 0 || Length > Reader.Remaining())
        {
            // A frame that does not fit: the rest of the packet cannot be trusted.
            if (UNetConnection* Still = FindConnection(Peer))
                HandleMessage(*Still, Channel, TArray<uint8>());
            return;
        }
        Message.Std().resize(Length);
        Reader.ReadBytes(Message.GetData(), Length);
        // A message may close the connection (a refusal, a login gone wrong).
        UNetConnection* Still = FindConnection(Peer);
        if (!Still)
            return;
        // The empty message used above for a bad frame goes the same way: it has no kind byte to
        // read and so counts as one bad message.
        HandleMessage(*Still, Channel, Message);
    }
}

void UNetDriver::OnActorSpawnedHere(AActor* Actor)
{
    // Spawning one actor may spawn others inside the same call. The first of the exact class
    // expected is taken as the server's, and the rest stay local.
    if (bServer || !Spawning || Spawning->Actor || !Actor || Actor->GetClass() != Spawning->Class)
        return;
    FPendingSpawn& Pending = *Spawning;
    Pending.Actor = Actor;
    ActorsByNetId.Add(Pending.NetId, TWeakObjectPtr<AActor>(Actor));
    NetIdsByActor.Add(Actor, Pending.NetId);
    // The role comes before the state, so that hooks called while it is applied already see
    // whether this is the player's own actor or a simulated copy.
    Actor->SetRole((Pending.State->Flags & StateAutonomous) ? ROLE_AutonomousProxy : ROLE_SimulatedProxy);
    Actor->SetRemoteRole(ROLE_Authority);
    // The change handlers are stored and run by ReadSpawn once SpawnActor has returned.
    Pending.Notifies = ApplyState(Hooks, Actor, *Pending.State);
    Hooks.OnActorArriving(*this, Actor, Pending.bLocalController);
    if (Pending.State->Flags & StateHasPawn)
        Hooks.SetPossessedPawn(Actor, Cast<AActor>(FindByNetId(Pending.State->PawnNetId)));
}

void UNetDriver::OnActorDestroyedHere(AActor* Actor)
{
    const uint32* Found = NetIdsByActor.Find(Actor);
    if (!Found)
        return;
    // Copied, because Found points into the map that the next line removes from.
    const uint32 NetId = *Found;
    NetIdsByActor.Remove(Actor);
    ActorsByNetId.Remove(NetId);
    ReceivedMovement.Remove(NetId);
    // A client just forgets the actor. Updates still on their way then find no target and are
    // passed over.
    if (!bServer)
        return;
    for (UNetConnection* Each : ConnectionList)
        if (Each->Channels.Remove(NetId) > 0)
        {
            FWireWriter Writer;
            BeginMessage(Writer, EMessage::Destroy);
            KXNetWire::WriteVarUInt(Writer, NetId);
            SendTo(*Each, FNetTransport::ReliableChannel, Writer.GetBuffer());
        }
}

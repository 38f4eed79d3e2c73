#include "Net/NetDriver.h"

#include "Core/Rotator.h"
#include "Core/Transform.h"
#include "Net/NetSerialization.h"
#include "World/Actor.h"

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
    std::shared_ptr<void> OldValue;
};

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

enum class ERefusal : uint8
{
    Login,
    OutdatedClient,
    OutdatedServer,
};

constexpr uint32 HelloMagic = 0x544E584B; // "KXNT"
constexpr uint32 MaxOptionsBytes = 1024;
constexpr uint32 MaxNameBytes = 256;
constexpr uint32 MaxTextBytes = 1024;
constexpr size_t MaxBundleBytes = 32 * 1024; // a bundle this full goes out at once
constexpr int32 MaxOwnerChain = 32;
constexpr uint8 StateAutonomous = 1u << 0;
constexpr uint8 StateHasPawn = 1u << 1;
constexpr uint8 StateHasLocation = 1u << 2;
constexpr uint8 StateHasRotation = 1u << 3;
// Replicated movement's rotation: 65536 steps a turn per axis.
constexpr double RotationSteps = 65536.0;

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

// The remote call Text names on Class or a base. NOTE: text from the wire
// never becomes an FName: names are interned for the whole run, and a
// sender could grow the table without end.
const FRemoteFunction* FindRemoteByText(const UClass* Class, const FString& Text)
{
    for (const UClass* Each = Class; Each; Each = Each->GetSuperClass())
        for (const FRemoteFunction& Function : Each->GetOwnRemoteFunctions())
            if (Function.Name.ToString() == Text)
                return &Function;
    return nullptr;
}

// Values read from one state block, owned until applied.
struct FReceivedState
{
    struct FValue
    {
        int32 Index = 0;
        void* Value = nullptr;
    };
    const TArray<FLifetimeProperty>* Properties = nullptr;
    std::vector<FValue> Values;
    uint8 Flags = 0;
    uint32 PawnNetId = 0;
    FVector Location;
    FRotator Rotation;

    FReceivedState() = default;
    FReceivedState(const FReceivedState&) = delete;
    FReceivedState& operator=(const FReceivedState&) = delete;
    ~FReceivedState()
    {
        for (FValue& Each : Values)
            (*Properties)[Each.Index].Ops->DeleteValue(Each.Value);
    }
};

bool ReadState(FWireReader& Reader, const TArray<FLifetimeProperty>& Properties, FReceivedState& Out)
{
    Out.Properties = &Properties;
    Out.Flags = Reader.ReadPod<uint8>();
    const uint16 Count = Reader.ReadPod<uint16>();
    if (Reader.IsBad() || Count > Properties.Num())
        return false;
    for (uint16 I = 0; I < Count; ++I)
    {
        const uint16 Index = Reader.ReadPod<uint16>();
        if (Reader.IsBad() || Index >= Properties.Num())
            return false;
        const FPropertyOps* Ops = Properties[Index].Ops;
        Out.Values.push_back({Index, Ops->NewValue()});
        Ops->Read(Reader, Out.Values.back().Value);
        if (Reader.IsBad())
            return false;
    }
    if (Out.Flags & StateHasPawn)
        Out.PawnNetId = Reader.ReadPod<uint32>();
    if (Out.Flags & StateHasLocation)
    {
        FVector_NetQuantize100 Location;
        TWire<FVector_NetQuantize100>::Read(Reader, Location);
        Out.Location = Location;
    }
    if (Out.Flags & StateHasRotation)
    {
        Out.Rotation.Pitch = Reader.ReadPod<uint16>() * (360.0 / RotationSteps);
        Out.Rotation.Yaw = Reader.ReadPod<uint16>() * (360.0 / RotationSteps);
        Out.Rotation.Roll = Reader.ReadPod<uint16>() * (360.0 / RotationSteps);
    }
    return !Reader.IsBad() && Reader.AtEnd();
}

// Lands the values on Actor; answers the change handlers to run, in order,
// each with the value its property had before.
TArray<FNotifyCall> ApplyState(AActor* Actor, const FReceivedState& State)
{
    TArray<FNotifyCall> Notifies;
    if (State.Flags & StateHasLocation)
        Actor->SetActorLocation(State.Location, false, nullptr, ETeleportType::TeleportPhysics);
    if (State.Flags & StateHasRotation)
        Actor->SetActorRotation(State.Rotation, ETeleportType::TeleportPhysics);
    for (const FReceivedState::FValue& Each : State.Values)
    {
        const FLifetimeProperty& Property = (*State.Properties)[Each.Index];
        void* Address = Property.Address(Actor);
        if (Property.Ops->Identical(Address, Each.Value))
            continue;
        if (Property.Notify)
        {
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
    const TArray<FLifetimeProperty>* Properties = nullptr;
    std::vector<void*> Shadows; // last value sent, per property
    std::vector<bool> Sent;
    uint32 LastPawnNetId = 0;
    bool bMovementSent = false;
    FVector LastLocation;
    FRotator LastRotation;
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
// travels as 0 and marks the value to be sent again.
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
        if (NetId != 0 && Connection.Channels.Find(NetId))
            return NetId;
        const AActor* Actor = Cast<AActor>(const_cast<UObject*>(Object));
        if (Actor && IsValid(Actor) && Driver.IsRelevantTo(Actor, Connection))
            bUnresolved = true;
        return 0;
    }
    UObject* FindByNetId(uint32 NetId) override { return Driver.FindByNetId(NetId); }

    bool bUnresolved = false;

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
    if (World)
        OnWorldEnding(*World);
    Transport.Close();
}

bool UNetDriver::TryListen(UWorld& InWorld, uint16 Port)
{
    if (World || Transport.IsOpen())
        return false;
    if (!Transport.TryListen(Port, Settings.MaxClients, Settings.TimeoutMs))
        return false;
    Transport.SetIncomingLoss(Settings.IncomingLossPercent);
    bServer = true;
    AttachWorld(InWorld);
    return true;
}

bool UNetDriver::TryConnect(const FURL& Url, const FString& InUniqueId)
{
    if (World || Transport.IsOpen() || Url.Host.IsEmpty())
        return false;
    ConnectUrl = Url;
    UniqueId = InUniqueId;
    bServer = false;
    if (!Transport.TryConnect(Url.Host, Url.Port, Settings.TimeoutMs))
        return false;
    Transport.SetIncomingLoss(Settings.IncomingLossPercent);
    return true;
}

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
            FlushAll();
        }
}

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
    for (UNetConnection* Each : ConnectionList)
        Each->BadMessages = 0;
    Events.Reset();
    Transport.Poll(Events);
    for (const FNetEvent& Each : Events)
        HandleEvent(Each);
    Events.Reset();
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
    FlushAll();
}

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
    FlushAll();
}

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
    if (bServer && Actor && IsValid(Actor) && Actor->GetIsReplicated() && Actor->GetWorld() == World)
        return AssignNetId(Actor);
    return 0;
}

UObject* UNetDriver::FindByNetId(uint32 NetId)
{
    const TWeakObjectPtr<AActor>* Found = ActorsByNetId.Find(NetId);
    return Found ? Found->Get() : nullptr;
}

bool UNetDriver::SendRemoteCall(UObject* Target, const FRemoteFunction& Function, const TArray<uint8>& Params)
{
    AActor* Actor = Cast<AActor>(Target);
    if (!Actor || !IsValid(Actor) || !World)
        return false;
    UNetConnection* Connection = bServer ? FindOwningConnection(Actor) : GetServerConnection();
    if (!Connection || Connection->bClosing || (bServer && !Connection->bReady) || (!bServer && !bAccepted))
        return false;
    const uint32 NetId = GetNetId(Actor);
    if (NetId == 0)
        return false;
    // The client must know the target before the call reaches it.
    if (bServer && !Connection->Channels.Find(NetId) && !OpenChannel(*Connection, Actor))
        return false;
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Call);
    Writer.WritePod<uint32>(NetId);
    Writer.WriteString(Function.Name.ToString());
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
    if (World->GetRemoteCallSink() == this)
        World->SetRemoteCallSink(nullptr);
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
        UNetConnection& Connection = AddConnection(Event.Peer);
        if (!bServer)
        {
            FWireWriter Writer;
            BeginMessage(Writer, EMessage::Hello);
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
            if (Connection->bLoggedIn)
                Hooks.Logout(*this, *Connection);
            RemoveConnection(Event.Peer);
            return;
        }
        RemoveConnection(Event.Peer);
        if (bTravelling && !bFailed)
        {
            bFailed = true; // this connection's story ends here
            Hooks.OnServerTravel(*this, TravelMap);
            return;
        }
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
        if (static_cast<EMessage>(Kind) == EMessage::Call)
            bGood = ReadCall(Connection, Channel, Reader);
        else if (Channel == FNetTransport::ReliableChannel)
            bGood = bServer ? HandleServerMessage(Connection, Kind, Reader)
                            : HandleClientMessage(Connection, Kind, Reader);
    }
    if (bGood)
        return;
    ++Connection.BadMessages;
    if (bServer && Connection.BadMessages > MaxBadMessages)
        CloseConnection(Connection);
}

bool UNetDriver::HandleServerMessage(UNetConnection& Connection, uint8 Kind, FWireReader& Reader)
{
    switch (static_cast<EMessage>(Kind))
    {
    case EMessage::Hello:
        return !Connection.bLoggedIn && ReadHello(Connection, Reader);
    case EMessage::Ready:
        if (!Connection.bLoggedIn || Connection.bReady || !Reader.AtEnd())
            return false;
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
        if (!ReadCapped(Reader, MaxTextBytes, Text) || !Reader.AtEnd() || bAccepted ||
            Reason > static_cast<uint8>(ERefusal::OutdatedServer))
            return false;
        const ENetFailureKind Failure =
            Reason == uint8(ERefusal::OutdatedClient)   ? ENetFailureKind::OutdatedClient
            : Reason == uint8(ERefusal::OutdatedServer) ? ENetFailureKind::OutdatedServer
                                                        : ENetFailureKind::Refused;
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
        Refuse(Connection,
               uint8(Version < Settings.Version ? ERefusal::OutdatedClient : ERefusal::OutdatedServer),
               FString());
        return true;
    }
    Connection.Options = Options;
    Connection.UniqueId = Id;
    FString Error;
    AActor* Controller = Hooks.Login(*this, Connection, Error);
    if (!IsValid(Controller) || !Error.IsEmpty())
    {
        if (IsValid(Controller))
            Controller->Destroy();
        Refuse(Connection, uint8(ERefusal::Login), Error);
        return true;
    }
    Connection.bLoggedIn = true;
    Connection.SetController(Controller);
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Welcome);
    Writer.WriteString(World ? World->GetMapName() : FString());
    Writer.WritePod<uint32>(GetNetId(Controller));
    Writer.WriteString(Hooks.GetHUDClassPath(Controller));
    SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    return true;
}

bool UNetDriver::ReadCall(UNetConnection& Connection, uint8 Channel, FWireReader& Reader)
{
    (void)Channel;
    const uint32 NetId = Reader.ReadPod<uint32>();
    FString Name;
    if (!ReadCapped(Reader, MaxNameBytes, Name) || !World || (bServer && !Connection.bLoggedIn))
        return false;
    AActor* Target = Cast<AActor>(FindByNetId(NetId));
    if (!IsValid(Target))
        return true; // gone meanwhile: nothing to run
    const FRemoteFunction* Function = FindRemoteByText(Target->GetClass(), Name);
    const ERemoteDirection Wanted = bServer ? ERemoteDirection::Server : ERemoteDirection::Client;
    if (!Function || Function->Direction != Wanted || !Function->Invoke)
        return false;
    if (bServer && FindOwningConnection(Target) != &Connection)
        return true; // well formed, but not this connection's to call: dropped
    TArray<uint8> Bytes;
    Bytes.Std().resize(Reader.Remaining());
    Reader.ReadBytes(Bytes.GetData(), Bytes.Std().size());
    FWireReader ParamReader(Bytes, this);
    return Function->Invoke(Target, ParamReader);
}

bool UNetDriver::ReadSpawn(FWireReader& Reader)
{
    const uint32 NetId = Reader.ReadPod<uint32>();
    FString ClassPath;
    ReadCapped(Reader, MaxNameBytes, ClassPath);
    FVector Location;
    FRotator Rotation;
    TWire<FVector>::Read(Reader, Location);
    TWire<FRotator>::Read(Reader, Rotation);
    if (Reader.IsBad() || NetId == 0 || IsValid(FindByNetId(NetId)))
        return false;
    UClass* Class = FindClass(ClassPath);
    if (!Class || !Class->IsChildOf(AActor::StaticClass()) || !Class->CanCreate())
        return false;
    FReceivedState State;
    if (!ReadState(Reader, PropertiesOf(Class, nullptr), State))
        return false;

    FPendingSpawn Pending;
    Pending.Class = Class;
    Pending.NetId = NetId;
    Pending.State = &State;
    Pending.bLocalController = NetId == LocalControllerNetId;
    Spawning = &Pending;
    AActor* Actor = World->SpawnActor(Class, FTransform(Rotation, Location));
    Spawning = nullptr;
    if (!IsValid(Actor) || Pending.Actor != Actor)
        return true;
    RunNotifies(Actor, Pending.Notifies);
    if (Pending.bLocalController && IsValid(Actor))
        Hooks.OnLocalControllerArrived(*this, Actor, LocalHUDClassPath);
    return true;
}

bool UNetDriver::ReadUpdate(FWireReader& Reader)
{
    const uint32 NetId = Reader.ReadPod<uint32>();
    if (Reader.IsBad())
        return false;
    AActor* Actor = Cast<AActor>(FindByNetId(NetId));
    if (!IsValid(Actor))
        return true; // the client let it go; the next spawn brings it back
    FReceivedState State;
    if (!ReadState(Reader, PropertiesOf(Actor->GetClass(), Actor), State))
        return false;
    const TArray<FNotifyCall> Notifies = ApplyState(Actor, State);
    if (State.Flags & StateHasPawn)
        Hooks.SetPossessedPawn(Actor, Cast<AActor>(FindByNetId(State.PawnNetId)));
    RunNotifies(Actor, Notifies);
    return true;
}

bool UNetDriver::ReadDestroy(FWireReader& Reader)
{
    const uint32 NetId = Reader.ReadPod<uint32>();
    if (Reader.IsBad() || !Reader.AtEnd())
        return false;
    AActor* Actor = Cast<AActor>(FindByNetId(NetId));
    ActorsByNetId.Remove(NetId);
    if (Actor)
    {
        NetIdsByActor.Remove(Actor);
        if (IsValid(Actor))
            Actor->Destroy();
    }
    return true;
}

void UNetDriver::Refuse(UNetConnection& Connection, uint8 Reason, const FString& Text)
{
    FWireWriter Writer;
    BeginMessage(Writer, EMessage::Refuse);
    Writer.WritePod<uint8>(Reason);
    Writer.WriteString(Text.Left(MaxTextBytes));
    SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    FlushAll();
    CloseConnection(Connection);
}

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
    Connection.bClosing = true;
    const uint32 Peer = Connection.Peer;
    if (Connection.bLoggedIn)
        Hooks.Logout(*this, Connection);
    Transport.Disconnect(Peer);
    RemoveConnection(Peer);
}

uint32 UNetDriver::AssignNetId(AActor* Actor)
{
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
        Channel.NextUpdateSeconds = Now + (Frequency > 0.0f ? 1.0 / Frequency : 1.0);
        FConnectionMap Map(*this, Connection);
        FWireWriter Writer(&Map);
        BeginMessage(Writer, EMessage::Update);
        Writer.WritePod<uint32>(NetId);
        bool bWroteAny = false;
        WriteState(Writer, Connection, Channel, Actor, false, bWroteAny);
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
    Connection.Channels.Add(NetId, Channel);
    const float Frequency = Actor->GetNetUpdateFrequency();
    Channel->NextUpdateSeconds =
        (World ? World->GetRealTimeSeconds() : 0.0) + (Frequency > 0.0f ? 1.0 / Frequency : 1.0);

    FConnectionMap Map(*this, Connection);
    FWireWriter Writer(&Map);
    BeginMessage(Writer, EMessage::Spawn);
    Writer.WritePod<uint32>(NetId);
    Writer.WriteString(Actor->GetClass()->GetPathName());
    TWire<FVector>::Write(Writer, Actor->GetActorLocation());
    TWire<FRotator>::Write(Writer, Actor->GetActorRotation());
    bool bWroteAny = false;
    WriteState(Writer, Connection, *Channel, Actor, true, bWroteAny);
    SendTo(Connection, FNetTransport::ReliableChannel, Writer.GetBuffer());
    return true;
}

void UNetDriver::WriteState(FWireWriter& Writer, UNetConnection& Connection,
                            UNetConnection::FChannel& Channel, AActor* Actor, bool bInitial,
                            bool& bOutWroteAny)
{
    FConnectionMap& Map = *static_cast<FConnectionMap*>(Writer.GetMap());
    const TArray<FLifetimeProperty>& Properties = PropertiesOf(Actor->GetClass(), Actor);
    if (!Channel.Properties)
    {
        Channel.Properties = &Properties;
        for (const FLifetimeProperty& Each : Properties)
        {
            Channel.Shadows.push_back(Each.Ops->NewValue());
            Channel.Sent.push_back(false);
        }
    }
    const bool bOwner = FindOwningConnection(Actor) == &Connection;

    // The possessed pawn, when it changed and the client can resolve it.
    uint32 PawnNetId = 0;
    bool bSendPawn = false;
    if (AActor* Pawn = Hooks.GetPossessedPawn(Actor))
    {
        Map.bUnresolved = false;
        PawnNetId = Map.GetNetId(Pawn);
        bSendPawn = !Map.bUnresolved && PawnNetId != Channel.LastPawnNetId;
    }
    else
        bSendPawn = Channel.LastPawnNetId != 0;
    if (bSendPawn)
        Channel.LastPawnNetId = PawnNetId;

    // Replicated movement: the world placement, when it moved since the last send.
    const FVector Location = Actor->GetActorLocation();
    const FRotator Rotation = Actor->GetActorRotation();
    const bool bMoves = Actor->IsReplicatingMovement() && !bInitial;
    const bool bSendLocation = bMoves && (!Channel.bMovementSent || !(Location == Channel.LastLocation));
    const bool bSendRotation = bMoves && (!Channel.bMovementSent || !(Rotation == Channel.LastRotation));
    if (Actor->IsReplicatingMovement())
    {
        Channel.bMovementSent = true;
        Channel.LastLocation = Location;
        Channel.LastRotation = Rotation;
    }

    Writer.WritePod<uint8>(uint8((bOwner ? StateAutonomous : 0) | (bSendPawn ? StateHasPawn : 0) |
                                 (bSendLocation ? StateHasLocation : 0) |
                                 (bSendRotation ? StateHasRotation : 0)));
    const int32 CountAt = Writer.GetBuffer().Num();
    Writer.WritePod<uint16>(0);
    uint16 Count = 0;
    for (int32 I = 0; I < Properties.Num(); ++I)
    {
        const FLifetimeProperty& Property = Properties[I];
        const bool bWanted = Property.Condition == COND_OwnerOnly     ? bOwner
                             : Property.Condition == COND_SkipOwner   ? !bOwner
                             : Property.Condition == COND_InitialOnly ? bInitial
                                                                      : true;
        if (!bWanted)
            continue;
        const void* Value = Property.Address(Actor);
        if (!bInitial && Channel.Sent[size_t(I)] &&
            Property.Ops->Identical(Channel.Shadows[size_t(I)], Value))
            continue;
        Writer.WritePod<uint16>(static_cast<uint16>(I));
        Map.bUnresolved = false;
        Property.Ops->Write(Writer, Value);
        Property.Ops->Copy(Channel.Shadows[size_t(I)], Value);
        Channel.Sent[size_t(I)] = !Map.bUnresolved;
        ++Count;
    }
    std::memcpy(Writer.GetBuffer().GetData() + CountAt, &Count, sizeof(Count));
    if (bSendPawn)
        Writer.WritePod<uint32>(PawnNetId);
    if (bSendLocation)
        TWire<FVector_NetQuantize100>::Write(Writer, Location);
    if (bSendRotation)
        for (const double Angle : {Rotation.Pitch, Rotation.Yaw, Rotation.Roll})
        {
            const double Turn = std::isfinite(Angle) ? Angle - 360.0 * std::floor(Angle / 360.0) : 0.0;
            Writer.WritePod<uint16>(static_cast<uint16>(
                static_cast<uint32>(std::lround(Turn * (RotationSteps / 360.0))) & 0xffffu));
        }
    bOutWroteAny = Count > 0 || bSendPawn || bSendLocation || bSendRotation;
}

void UNetDriver::SendTo(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes)
{
    if (Channel > FNetTransport::UnreliableChannel || Bytes.IsEmpty())
        return;
    std::vector<uint8>& Bundle = Connection.Outgoing[Channel].Std();
    if (Bundle.size() + Bytes.Std().size() > MaxBundleBytes)
        FlushConnection(Connection);
    const uint32 Length = static_cast<uint32>(Bytes.Num());
    uint8 Prefix[sizeof(Length)];
    std::memcpy(Prefix, &Length, sizeof(Length));
    Bundle.insert(Bundle.end(), Prefix, Prefix + sizeof(Prefix));
    Bundle.insert(Bundle.end(), Bytes.Std().begin(), Bytes.Std().end());
}

void UNetDriver::FlushConnection(UNetConnection& Connection)
{
    for (uint8 Channel = 0; Channel < 2; ++Channel)
        if (!Connection.Outgoing[Channel].IsEmpty())
        {
            Transport.Send(Connection.Peer, Channel, Connection.Outgoing[Channel]);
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
    const uint32 Peer = Connection.Peer;
    FWireReader Reader(Bytes);
    TArray<uint8> Message;
    while (!Reader.AtEnd())
    {
        const uint32 Length = Reader.ReadPod<uint32>();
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
        HandleMessage(*Still, Channel, Message);
    }
}

void UNetDriver::OnActorSpawnedHere(AActor* Actor)
{
    if (bServer || !Spawning || Spawning->Actor || !Actor || Actor->GetClass() != Spawning->Class)
        return;
    FPendingSpawn& Pending = *Spawning;
    Pending.Actor = Actor;
    ActorsByNetId.Add(Pending.NetId, TWeakObjectPtr<AActor>(Actor));
    NetIdsByActor.Add(Actor, Pending.NetId);
    Actor->SetRole((Pending.State->Flags & StateAutonomous) ? ROLE_AutonomousProxy : ROLE_SimulatedProxy);
    Actor->SetRemoteRole(ROLE_Authority);
    Pending.Notifies = ApplyState(Actor, *Pending.State);
    Hooks.OnActorArriving(*this, Actor, Pending.bLocalController);
    if (Pending.State->Flags & StateHasPawn)
        Hooks.SetPossessedPawn(Actor, Cast<AActor>(FindByNetId(Pending.State->PawnNetId)));
}

void UNetDriver::OnActorDestroyedHere(AActor* Actor)
{
    const uint32* Found = NetIdsByActor.Find(Actor);
    if (!Found)
        return;
    const uint32 NetId = *Found;
    NetIdsByActor.Remove(Actor);
    ActorsByNetId.Remove(NetId);
    if (!bServer)
        return;
    for (UNetConnection* Each : ConnectionList)
        if (Each->Channels.Remove(NetId) > 0)
        {
            FWireWriter Writer;
            BeginMessage(Writer, EMessage::Destroy);
            Writer.WritePod<uint32>(NetId);
            SendTo(*Each, FNetTransport::ReliableChannel, Writer.GetBuffer());
        }
}

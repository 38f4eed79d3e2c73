#include "Engine/Net/NetFuzzHarness.h"

#include "Net/NetDriver.h"
#include "Net/NetSerialization.h"
#include "World/RemoteCall.h"
#include "World/World.h"

#include <memory>

namespace
{
constexpr uint32 FuzzPeer = 1000;
constexpr uint32 ServerPeerOnClient = 1; // the first peer a client's transport names
constexpr int32 PacketsPerFrame = 8;
} // namespace

// A replicated actor with properties and calls of several kinds.
class AFuzzNetActor : public AActor
{
    GENERATED_BODY()

public:
    AFuzzNetActor() { bReplicates = true; }
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        AActor::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME_WITH_NOTIFY(AFuzzNetActor, Count, OnRep_Count);
        DOREPLIFETIME(AFuzzNetActor, Name);
        DOREPLIFETIME(AFuzzNetActor, Spot);
        DOREPLIFETIME(AFuzzNetActor, Other);
        DOREPLIFETIME(AFuzzNetActor, Codes);
        DOREPLIFETIME_CONDITION(AFuzzNetActor, Fixed, COND_OwnerOnly);
    }
    void OnRep_Count() {}
    void ServerAct_Implementation(int32 N, const FString& Text, const FVector_NetQuantizeNormal& Dir,
                                  AActor* Target)
    {
        (void)N;
        (void)Text;
        (void)Dir;
        (void)Target;
    }
    void ClientAct_Implementation(const TArray<FString>& Lines, float F)
    {
        (void)Lines;
        (void)F;
    }

    int32 Count = 0;
    FString Name;
    FVector_NetQuantize10 Spot;
    AActor* Other = nullptr;
    TArray<int32> Codes;
    uint8 Fixed[4] = {};
};

namespace
{
// Logs every joiner in as a replicated actor; nothing else.
class FFuzzHooks : public FNetGameHooks
{
public:
    AActor* Login(UNetDriver& Driver, UNetConnection&, FString&) override
    {
        return Driver.GetWorld()->SpawnActor<AFuzzNetActor>();
    }
    FString GetHUDClassPath(AActor*) override { return FString(); }
    void Logout(UNetDriver&, UNetConnection& Connection) override
    {
        if (AActor* Controller = Connection.GetController())
            Controller->Destroy();
    }
    void OnAccepted(UNetDriver& Driver, const FString&) override
    {
        if (ClientWorld)
            Driver.AttachWorld(*ClientWorld);
    }
    void OnActorArriving(UNetDriver&, AActor*, bool) override {}
    void OnLocalControllerArrived(UNetDriver&, AActor*, const FString&) override {}
    void OnFailure(UNetDriver&, ENetFailureKind, const FString&) override {}
    void OnServerTravel(UNetDriver&, const FString&) override {}
    AActor* GetPossessedPawn(const AActor*) override { return nullptr; }
    void SetPossessedPawn(AActor*, AActor*) override {}

    UWorld* ClientWorld = nullptr;
};

std::unique_ptr<UWorld> MakeWorld(ENetMode Mode)
{
    FWorldInit Init;
    Init.MapName = "/Game/Maps/Fuzz";
    Init.NetMode = Mode;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    World->BeginPlay();
    return World;
}

TArray<uint8> ValidHello()
{
    FWireWriter Writer;
    Writer.GetBuffer().Reserve(64); // keeps GCC 12 from a false overflow warning
    Writer.WritePod<uint8>(1);
    Writer.WritePod<uint32>(0x544E584B);
    Writer.WritePod<uint32>(UNetDriver::ProtocolVersion);
    Writer.WriteString("?Nick=Fuzz");
    Writer.WriteString("fuzz");
    return Writer.GetBuffer();
}

TArray<uint8> ValidWelcome()
{
    FWireWriter Writer;
    Writer.GetBuffer().Reserve(64);
    Writer.WritePod<uint8>(3);
    Writer.WriteString("/Game/Maps/Fuzz");
    Writer.WritePod<uint32>(1);
    Writer.WriteString(FString());
    return Writer.GetBuffer();
}

FNetEvent Connected(uint32 Peer)
{
    FNetEvent Event;
    Event.Kind = FNetEvent::EKind::Connected;
    Event.Peer = Peer;
    return Event;
}
} // namespace

IMPLEMENT_CLASS(AFuzzNetActor, AActor)
IMPLEMENT_REMOTE_CALL(AFuzzNetActor, ServerAct, Server, true)
IMPLEMENT_REMOTE_CALL(AFuzzNetActor, ClientAct, Client, false)

void KXNetFuzz::RunOne(const uint8* Data, size_t Size)
{
    if (Size == 0)
        return;
    const bool bClient = Data[0] & 1;
    const bool bHandshake = Data[0] & 2;
    const bool bRawBundles = Data[0] & 4; // whole packets of frames, else single messages
    FFuzzHooks Hooks;
    std::unique_ptr<UWorld> World = MakeWorld(bClient ? NM_Client : NM_DedicatedServer);
    auto Driver = std::make_unique<UNetDriver>(Hooks, UNetDriver::FSettings{});
    uint32 Peer = FuzzPeer;
    if (bClient)
    {
        Hooks.ClientWorld = World.get();
        FURL Url;
        if (!FURL::TryParseAddress("127.0.0.1:9", Url) || !Driver->TryConnect(Url, "fuzz"))
            return;
        Peer = ServerPeerOnClient;
        Driver->InjectEvent(Connected(Peer));
        if (bHandshake)
            Driver->InjectPacket(Peer, 0, ValidWelcome());
    }
    else
    {
        if (!Driver->TryListen(*World, 0))
            return;
        World->SpawnActor<AFuzzNetActor>();
        Driver->InjectEvent(Connected(Peer));
        if (bHandshake)
        {
            Driver->InjectPacket(Peer, 0, ValidHello());
            Driver->InjectPacket(Peer, 0, TArray<uint8>(std::vector<uint8>{4}));
        }
    }
    size_t At = 1;
    int32 Packets = 0;
    while (At + 2 <= Size)
    {
        const uint8 Channel = Data[At] & 1;
        const size_t Length = Data[At + 1];
        At += 2;
        const size_t Take = Length < Size - At ? Length : Size - At;
        TArray<uint8> Packet;
        Packet.Std().assign(Data + At, Data + At + Take);
        At += Take;
        if (bRawBundles)
        {
            FNetEvent Event;
            Event.Kind = FNetEvent::EKind::Received;
            Event.Peer = Peer;
            Event.Channel = Channel;
            Event.Bytes = Packet;
            Driver->InjectEvent(Event);
        }
        else
            Driver->InjectPacket(Peer, Channel, Packet);
        if (++Packets % PacketsPerFrame == 0)
            World->Tick(1.0f / 60.0f);
    }
    World->Tick(1.0f / 60.0f);
    World->EndWorld(EEndPlayReason::Quit);
}

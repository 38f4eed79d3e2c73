/*
 * Feeds one byte string to a network driver, as server or as client, and reports whether the
 * character body stayed within its limits. RunOne reads the mode byte, builds hooks, world and
 * driver, injects a valid handshake if asked, then cuts the remaining bytes into packets and ticks
 * the world between groups of them. The hooks are the state both sides share: Login leaves the
 * controller and body there for ActOnBody and the sanity check to find. On a client, hand-built
 * spawn messages create the same pair. Both routes depend on the same fixed net ids, because the
 * input addresses the body by number.
 */
#include "Engine/Net/NetFuzzHarness.h"

#include "Framework/Controller.h"
#include "Framework/Pawn.h"
#include "Net/NetDriver.h"
#include "Net/NetSerialization.h"
#include "World/RemoteCall.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr uint32 FuzzPeer = 1000;
constexpr uint32 ServerPeerOnClient = 1; // the first peer a client's transport names
// Several packets meet in one frame before the world reacts. With 20 packets the world ticks after
// the 8th and the 16th, and once more at the end for the remaining four.
constexpr int32 PacketsPerFrame = 8;
constexpr float FrameSeconds = 1.0f / 60.0f;
constexpr int32 PredictedFrames = 3; // frames a client's body predicts before the input starts
// The world's actors net ids in movement runs: the joiner's controller, then its body.
constexpr uint32 ControllerNetId = 1;
// Input generators write this id into their calls, so it has to change together with the constant
// of the same name in NetFuzzTest.cpp.
constexpr uint32 BodyNetId = 2;
// What a packet's channel byte asks of the server in movement runs, before the packet.
constexpr uint8 LetBodyGo = 0x80;
// The three acts are separate bits beside the channel in bit 0, so they combine: 0xC1 lets the
// body go, possesses it again and delivers the packet on channel 1.
constexpr uint8 PossessBodyAgain = 0x40;
constexpr uint8 DestroyBody = 0x20;
} // namespace

// A replicated actor with properties and calls of several kinds.
class AFuzzNetActor : public AActor
{
    GENERATED_BODY()

public:
    AFuzzNetActor() { bReplicates = true; }
    // Registers properties of differing shapes, from integer and string to quantized vector, actor
    // reference, dynamic array and fixed array, so that replication handles more than one kind of
    // value.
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
    // The body does nothing on purpose: what a run exercises is the decoding of the arguments
    // before the call, here an integer, a string, a quantized direction and an actor reference.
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

// A replicated person's body, moved by its player's predicted moves.
class AFuzzCharacter : public ACharacter
{
    GENERATED_BODY()

public:
    AFuzzCharacter()
    {
        bReplicates = true;
        // Matches FrameSeconds, the sixty ticks a second that RunOne simulates.
        NetUpdateFrequency = 60.0f;
        GetCharacterMovement()->NavAgentProps.bCanCrouch = true;
    }
};

namespace
{
// Logs every joiner in as a replicated actor; in movement runs as a player
// controller that possesses a body, which moves as the framework moves it.
class FFuzzHooks : public FNetGameHooks
{
public:
    // Without movement the joiner is a bare replicated actor and the weak pointers below stay
    // empty, which ActOnBody and IsBodySane accept.
    AActor* Login(UNetDriver& Driver, UNetConnection&, FString&) override
    {
        UWorld* World = Driver.GetWorld();
        if (!bMovement)
            return World->SpawnActor<AFuzzNetActor>();
        APlayerController* Controller = World->SpawnActor<APlayerController>();
        Controller->SetReplicates(true); // as the framework's controllers of remote players
        Controller->bOnlyRelevantToOwner = true;
        AFuzzCharacter* Body = World->SpawnActor<AFuzzCharacter>(FTransform(FVector(0.0, 0.0, 100.0)));
        // The ids are requested here, controller before body, to obtain ControllerNetId and
        // BodyNetId. In the other order, calls in the input meant for the body would address the
        // controller.
        Driver.GetNetId(Controller);
        Driver.GetNetId(Body);
        Controller->Possess(Body);
        PlayerController = Controller;
        PlayerBody = Body;
        return Controller;
    }
    FString GetHUDClassPath(AActor*) override { return FString(); }
    void Logout(UNetDriver&, UNetConnection& Connection) override
    {
        if (AActor* Controller = Connection.GetController())
            Controller->Destroy();
    }
    // ClientWorld is set by RunOne for a client alone, so on a server this does nothing.
    void OnAccepted(UNetDriver& Driver, const FString&) override
    {
        if (ClientWorld)
            Driver.AttachWorld(*ClientWorld);
    }
    void OnActorArriving(UNetDriver&, AActor*, bool) override {}
    void OnLocalControllerArrived(UNetDriver&, AActor*, const FString&) override {}
    void OnFailure(UNetDriver&, ENetFailureKind, const FString&) override {}
    void OnServerTravel(UNetDriver&, const FString&) override {}
    AActor* GetPossessedPawn(const AActor* Actor) override
    {
        const AController* Controller = Cast<AController>(const_cast<AActor*>(Actor));
        return Controller ? Controller->GetPawn() : nullptr;
    }
    // A null Pawn, or an actor that is not a pawn, releases the current body; an actor that is not
    // a controller is ignored.
    void SetPossessedPawn(AActor* Controller, AActor* Pawn) override
    {
        AController* Possessor = Cast<AController>(Controller);
        if (!Possessor)
            return;
        if (APawn* Body = Cast<APawn>(Pawn))
            Possessor->Possess(Body);
        else
            Possessor->UnPossess();
    }
    // The answer changes during a run: once ActOnBody has released the body it has no player
    // controller, and this returns false until it is possessed again.
    bool IsMovedByOwner(const AActor* Actor) override
    {
        const ACharacter* Character = Cast<ACharacter>(const_cast<AActor*>(Actor));
        return Character && Character->GetCharacterMovement()->bWaitForMoves &&
               Character->GetController<APlayerController>();
    }
    bool ReceiveReplicatedMovement(AActor* Actor, const FRepMovement& Movement) override
    {
        ACharacter* Character = Cast<ACharacter>(Actor);
        if (!Character)
            return false;
        Character->OnReplicatedMovement(Movement.Location, Movement.Rotation, Movement.LinearVelocity);
        return true;
    }

    UWorld* ClientWorld = nullptr;
    bool bMovement = false;
    // Weak, because the input can have either actor destroyed while the hooks live on.
    TWeakObjectPtr<APlayerController> PlayerController; // server, movement runs
    TWeakObjectPtr<AFuzzCharacter> PlayerBody;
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

// The version comes from the driver itself, so the greeting stays valid when the protocol number
// changes. The order of the writes is the wire format.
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
    // The same map path that MakeWorld gives the client's world.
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

// A spawn of Class at Net id, autonomous (the client's own), with no properties.
TArray<uint8> AutonomousSpawn(uint32 NetId, UClass* Class)
{
    FWireWriter Writer;
    Writer.GetBuffer().Reserve(128);
    Writer.WritePod<uint8>(5);
    KXNetWire::WriteVarUInt(Writer, NetId);
    Writer.WriteString(Class->GetPathName());
    // The same starting point that Login gives the body on a server.
    TWire<FVector>::Write(Writer, FVector(0.0, 0.0, 100.0));
    TWire<FRotator>::Write(Writer, FRotator::ZeroRotator);
    Writer.WritePod<uint8>(1); // autonomous
    return Writer.GetBuffer();
}

// The client's controller possesses its body.
TArray<uint8> PossessUpdate()
{
    FWireWriter Writer;
    Writer.GetBuffer().Reserve(16);
    Writer.WritePod<uint8>(6);
    KXNetWire::WriteVarUInt(Writer, ControllerNetId);
    // The flags add up to 3; the second one announces the pawn id written next.
    Writer.WritePod<uint8>(1 | 2); // autonomous, with a pawn
    KXNetWire::WriteVarUInt(Writer, BodyNetId);
    return Writer.GetBuffer();
}

// What bad input must never do to a body, its movement or its controller.
bool IsBodySane(const ACharacter* Body, bool bServer)
{
    // A missing body counts as sane: the input may have destroyed it, or no login may have created
    // it.
    if (!IsValid(Body))
        return true;
    const UCharacterMovementComponent* Movement = Body->GetCharacterMovement();
    if (!Body->GetActorLocation().IsFinite() || !Movement->Velocity.IsFinite())
        return false;
    // A released body has no controller, so then there is no control rotation to check.
    if (const AController* Controller = Body->GetController())
    {
        const FRotator Rotation = Controller->GetControlRotation();
        if (!std::isfinite(Rotation.Pitch) || !std::isfinite(Rotation.Yaw) || !std::isfinite(Rotation.Roll))
            return false;
    }
    if (bServer)
    {
        const UWorld* World = Body->GetWorld();
        // With a real time of 2.0 seconds and an allowance of 0.5, a move clock of 2.5 passes and
        // 2.6 fails. The finite test is still needed, because negative infinity would satisfy the
        // upper bound.
        const double Latest = World->GetRealTimeSeconds() + double(Movement->MaxClientTimeAhead);
        return std::isfinite(Movement->GetServerMoveTimeStamp()) &&
               Movement->GetServerMoveTimeStamp() <= Latest;
    }
    // One saved move is tolerated even when the configured limit is zero, and a negative limit on
    // free moves counts as zero.
    const FNetworkPredictionData_Client_Character* Data = Movement->GetPredictionData_Client();
    return Data->SavedMoves.Num() <= std::max(1, Data->MaxSavedMoveCount) &&
           Data->FreeMoves.Num() <= std::max(0, Data->MaxFreeMoveCount);
}

// The server's side of a movement run: the harness lets the body go, takes it
// again or destroys it as the channel byte asks.
void ActOnBody(FFuzzHooks& Hooks, uint8 ChannelByte)
{
    // Both pointers are looked up afresh for each packet, so acts that come before the login or
    // after the body's destruction are skipped.
    APlayerController* Controller = Hooks.PlayerController.Get();
    AFuzzCharacter* Body = Hooks.PlayerBody.Get();
    if (!IsValid(Controller) || !IsValid(Body))
        return;
    if (ChannelByte & LetBodyGo)
        Controller->UnPossess();
    // Runs after the release and before the destruction, so 0xC0 ends with the body possessed and
    // 0xE0 destroys a body that has just been possessed again.
    if (ChannelByte & PossessBodyAgain)
        Controller->Possess(Body);
    if (ChannelByte & DestroyBody)
        Body->Destroy();
}
} // namespace

IMPLEMENT_CLASS(AFuzzNetActor, AActor)
IMPLEMENT_CLASS(AFuzzCharacter, ACharacter)
IMPLEMENT_REMOTE_CALL(AFuzzNetActor, ServerAct, Server, true)
IMPLEMENT_REMOTE_CALL(AFuzzNetActor, ClientAct, Client, false)

bool KXNetFuzz::RunOne(const uint8* Data, size_t Size)
{
    if (Size == 0)
        return true;
    // A mode byte of 11, binary 1011, means a client with the handshake done, single messages and
    // movement.
    const bool bClient = Data[0] & 1;
    const bool bHandshake = Data[0] & 2;
    const bool bRawBundles = Data[0] & 4; // whole packets of frames, else single messages
    const bool bMovement = Data[0] & 8;
    FFuzzHooks Hooks;
    Hooks.bMovement = bMovement;
    std::unique_ptr<UWorld> World = MakeWorld(bClient ? NM_Client : NM_DedicatedServer);
    // Declared after the hooks and the world, so it is destroyed before them and can still reach
    // both while it shuts down.
    auto Driver = std::make_unique<UNetDriver>(Hooks, UNetDriver::FSettings{});
    uint32 Peer = FuzzPeer;
    if (bClient)
    {
        Hooks.ClientWorld = World.get();
        FURL Url;
        // A failed setup returns true, as no input has been read yet and there is nothing to
        // judge.
        if (!FURL::TryParseAddress("127.0.0.1:9", Url) || !Driver->TryConnect(Url, "fuzz"))
            return true;
        Peer = ServerPeerOnClient;
        Driver->InjectEvent(Connected(Peer));
        if (bHandshake)
            Driver->InjectPacket(Peer, 0, ValidWelcome());
        // The order matters: the welcome gets the world attached, the spawns create the two
        // actors, and the possession names ids that must exist by then. The ticks afterwards leave
        // predicted moves for answers in the input to refer to.
        if (bHandshake && bMovement)
        {
            // The client's controller and its predicted body, which makes a few moves first.
            Driver->InjectPacket(Peer, 0, AutonomousSpawn(ControllerNetId, APlayerController::StaticClass()));
            Driver->InjectPacket(Peer, 0, AutonomousSpawn(BodyNetId, AFuzzCharacter::StaticClass()));
            Driver->InjectPacket(Peer, 0, PossessUpdate());
            for (int32 I = 0; I < PredictedFrames; ++I)
                World->Tick(FrameSeconds);
        }
    }
    else
    {
        if (!Driver->TryListen(*World, 0))
            return true;
        // Gives the server an actor to replicate that does not come from the login.
        World->SpawnActor<AFuzzNetActor>();
        Driver->InjectEvent(Connected(Peer));
        if (bHandshake)
        {
            Driver->InjectPacket(Peer, 0, ValidHello());
            // Goes through a braced std::vector so that 4 is the single byte of the message and
            // not a size.
            Driver->InjectPacket(Peer, 0, TArray<uint8>(std::vector<uint8>{4}));
        }
    }
    // Runs without movement have no body to judge, so there the harness looks only for crashes.
    // The client's body is searched by id each time, as the input may have replaced or removed it.
    const auto IsSane = [&]
    {
        if (!bMovement)
            return true;
        if (!bClient)
            return IsBodySane(Hooks.PlayerBody.Get(), true);
        UNetDriver* Client = World->FindService<UNetDriver>();
        return !Client || IsBodySane(Cast<ACharacter>(Client->FindByNetId(BodyNetId)), false);
    };
    bool bSane = true;
    size_t At = 1;
    int32 Packets = 0;
    // A packet needs both header bytes, so a single byte left at the end is ignored.
    while (At + 2 <= Size)
    {
        const uint8 Channel = Data[At] & 1;
        // Acts before delivery, so a move in this very packet can arrive for a body that has just
        // been released or destroyed.
        if (bMovement && !bClient)
            ActOnBody(Hooks, Data[At]);
        const size_t Length = Data[At + 1];
        At += 2;
        // A length beyond the end is cut to what remains: 200 with 5 bytes left takes 5. The loop
        // condition keeps At within Size, so the subtraction cannot wrap.
        const size_t Take = Length < Size - At ? Length : Size - At;
        TArray<uint8> Packet;
        Packet.Std().assign(Data + At, Data + At + Take);
        At += Take;
        // A raw bundle has to carry its own frame lengths in its bytes, while InjectPacket takes
        // the bytes as one message.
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
        {
            World->Tick(FrameSeconds);
            // Once false it stays false, so a later recovery of the body cannot hide an earlier
            // bad value.
            bSane = bSane && IsSane();
        }
    }
    // Handles the packets left over from the last incomplete group, and gives an input without
    // packets its one tick.
    World->Tick(FrameSeconds);
    bSane = bSane && IsSane();
    // Comes after the last check, which needs the body still in play.
    World->EndWorld(EEndPlayReason::Quit);
    return bSane;
}

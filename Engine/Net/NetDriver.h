#pragma once
// UNetDriver: a world's network layer over ENet, on a dedicated server (one
// connection per client) or on a client (one connection to its server).
// Owned by its world as a service once attached; a client's pending driver is
// owned by whoever started the join until the client world takes it.
// - All input is handled in the world's receive slot and all output is
//   flushed in its send slot; nothing runs inside an actor's tick.
// - Handshake: the client says hello with its version, options and id; the
//   server refuses another version (outdated client or server) or a login
//   the game refuses (its text travels intact), else welcomes the client
//   with the map, its controller's net id and the HUD class.
// - Replication (server): every replicated actor relevant to a ready
//   connection is spawned there by class with its transform and all its
//   initial properties in one message; later changes are sent per
//   connection at the actor's update rate, whole per actor; owner-only
//   properties go only to the owner; a destroy ends the client's copy. A
//   reference to an actor the connection may not have (another player's
//   own actor) travels as null and again once the connection gains actors,
//   so a new owner hears what its ownership lets it see. An
//   actor that replicates movement also sends its world location (to
//   0.1 cm), velocity (to 0.1 cm/s) and rotation (to 1/65536 of a turn per
//   axis, as 0..360 degrees), each part only when it changed, location and
//   velocity as the change since the last send. Its owner gets none of it
//   when the owner moves the actor itself (a predicted character).
// - Replicated movement (client): the framework places the actor (a
//   character smooths its way there), else the driver sets it at once. The
//   role of a copy follows its ownership: autonomous for the owner,
//   simulated for everyone else.
// - Replication (client): values are applied together, then the change
//   handlers run, only for values that differ from what the client had.
// - Remote calls: a server call is accepted only from the connection that
//   owns its target; a client call goes to the target's owning connection;
//   reliable calls are ordered with the property updates. A call names its
//   function by its place among the remote calls of the target's class and
//   bases (base first), never by text.
// - Every message is read with a bounded reader; a malformed message is
//   dropped whole; a packet is a bundle of [varint length][message] frames
//   (one per channel and frame), and a frame that runs past the packet's
//   end drops the rest of it; a connection that sends more than MaxBadMessages
//   malformed messages in one frame is closed.
// - Logins (server): a connection that has not logged in within
//   LoginTimeoutMs (on FPlatformTime's clock) is dropped. At most
//   MaxPending connections may be logging in at once, at most
//   MaxPendingPerAddress of them from one address; one more is dropped as it
//   arrives. The transport holds MaxClients places for players plus
//   MaxPending for connections still logging in, so connections that never
//   log in cannot keep a player out; a login beyond MaxClients players is
//   dropped unanswered.

#include "Core/Array.h"
#include "Core/Map.h"
#include "Core/Rotator.h"
#include "Core/Vector.h"
#include "Core/Object.h"
#include "Net/NetTransport.h"
#include "Net/NetURL.h"
#include "World/World.h"

#include <memory>

class AActor;
class UNetDriver;
class UNetConnection;

// Why a client's connection failed.
enum class ENetFailureKind : uint8
{
    Refused,        // the server's login refused; the text is the server's
    OutdatedClient, // the server runs a newer version
    OutdatedServer, // the server runs an older version
    NoAnswer,       // the server never answered, or left before accepting
    ConnectionLost, // an accepted connection went away
};

// Replicated movement as a client receives it.
struct FRepMovement
{
    FVector Location = FVector::ZeroVector;
    FRotator Rotation = FRotator::ZeroRotator;
    FVector LinearVelocity = FVector::ZeroVector;
};

// What the framework does for the network layer: logins, logouts, the
// client's own controller, possession and failures.
class FNetGameHooks
{
public:
    virtual ~FNetGameHooks() = default;
    // Server: a client of the right version asks to join. Answers its new
    // controller, or null with Error set (which the client receives).
    virtual AActor* Login(UNetDriver& Driver, UNetConnection& Connection, FString& Error) = 0;
    // Server: the HUD class path the client of Controller makes.
    virtual FString GetHUDClassPath(AActor* Controller) = 0;
    // Server: a logged-in connection went away; its controller is still there.
    virtual void Logout(UNetDriver& Driver, UNetConnection& Connection) = 0;
    // Client: the server accepted; the client world for Map should now be
    // opened and handed to AttachWorld.
    virtual void OnAccepted(UNetDriver& Driver, const FString& Map) = 0;
    // Client: a replicated actor was spawned; its properties are in place and
    // its BeginPlay has not run yet. bLocalController marks this client's own controller.
    virtual void OnActorArriving(UNetDriver& Driver, AActor* Actor, bool bLocalController) = 0;
    // Client: this client's own controller has begun play.
    virtual void OnLocalControllerArrived(UNetDriver& Driver, AActor* Controller,
                                          const FString& HUDClassPath) = 0;
    virtual void OnFailure(UNetDriver& Driver, ENetFailureKind Kind, const FString& Text) = 0;
    // Client: the server announced travel to Map and has now closed this
    // connection; the client joins the same address again.
    virtual void OnServerTravel(UNetDriver& Driver, const FString& Map) = 0;
    // Both: the pawn a controller possesses (null for anything else), and
    // the client's copy of a possession.
    virtual AActor* GetPossessedPawn(const AActor* Actor) = 0;
    virtual void SetPossessedPawn(AActor* Controller, AActor* Pawn) = 0;
    // Server: Actor's owning client moves it itself and sends no replicated movement to it.
    virtual bool IsMovedByOwner(const AActor* Actor)
    {
        (void)Actor;
        return false;
    }
    // Client: the replicated movement of Actor arrived; false leaves the
    // placing to the driver.
    virtual bool ReceiveReplicatedMovement(AActor* Actor, const FRepMovement& Movement)
    {
        (void)Actor;
        (void)Movement;
        return false;
    }
};

// One client as the server sees it, or the server as a client sees it.
class UNetConnection
{
public:
    uint32 GetPeer() const { return Peer; }
    const FString& GetAddress() const { return Address; }
    const FString& GetOptions() const { return Options; }
    const FString& GetUniqueId() const { return UniqueId; }
    AActor* GetController() const { return Controller.Get(); }
    void SetController(AActor* InController) { Controller = InController; }
    bool IsLoggedIn() const { return bLoggedIn; }
    bool IsReady() const { return bReady; }
    // Message bytes handed to the transport for this connection so far
    // (bundles, both channels; the transport's own headers not counted).
    uint64 GetBytesSent() const { return BytesSent; }

private:
    friend class UNetDriver;
    struct FShadow;
    struct FChannel;

    uint32 Peer = 0;
    FString Address;
    FString Options;
    FString UniqueId;
    TWeakObjectPtr<AActor> Controller;
    bool bLoggedIn = false;
    double LoginDeadline = 0.0; // server: FPlatformTime seconds by which it must have logged in
    bool bReady = false;
    bool bClosing = false;
    int32 BadMessages = 0;
    uint32 ChannelsOpened = 0;                        // ever, so that a new one shows
    TMap<uint32, std::shared_ptr<FChannel>> Channels; // by net id
    TArray<uint8> Outgoing[2];                        // this frame's messages, per channel
    uint64 BytesSent = 0;
};

class UNetDriver : public FWorldService, public FRemoteCallSink, public FWireObjectMap
{
public:
    static constexpr uint32 ProtocolVersion = 1;
    // A connection that sends more malformed messages than this within one frame is closed.
    static constexpr int32 MaxBadMessages = 64;

    struct FSettings
    {
        uint32 Version = ProtocolVersion;
        uint32 TimeoutMs = FNetTransport::DefaultTimeoutMs;
        int32 MaxClients = 16;
        uint32 LoginTimeoutMs = 5000;   // server: from connecting to logged in
        int32 MaxPending = 16;          // server: connections logging in at once
        int32 MaxPendingPerAddress = 4; // server: of those, from one address
        uint32 IncomingLossPercent = 0; // simulated loss of arriving datagrams (tests)
        uint32 IncomingDelayFrames =
            0; // simulated latency: what arrives is handled this many frames later (tests)
    };

    UNetDriver(FNetGameHooks& InHooks, const FSettings& InSettings);
    ~UNetDriver() override;

    // Server: listens on Port (0: any free port) and serves World at once.
    [[nodiscard]] bool TryListen(UWorld& InWorld, uint16 Port);
    // Client: starts a join to Url with this player's id; false when the
    // address does not resolve. Until AttachWorld, Tick drives the handshake.
    [[nodiscard]] bool TryConnect(const FURL& Url, const FString& InUniqueId);
    // Client: the world the accepted client plays in (net mode client).
    void AttachWorld(UWorld& InWorld);

    bool IsServer() const { return bServer; }
    bool IsConnected() const { return Transport.IsOpen(); }
    // The local port (the one a server listens on), 0 when closed.
    uint16 GetLocalPort() const { return Transport.GetLocalPort(); }
    uint64 GetBytesSent() const { return Transport.GetBytesSent(); }
    UWorld* GetWorld() const { return World; }
    const TArray<UNetConnection*>& GetConnections() const { return ConnectionList; }
    // The connection whose controller the owner chain of Actor reaches, or null.
    UNetConnection* FindOwningConnection(const AActor* Actor) const;
    // Client: the server's connection (null before connecting).
    UNetConnection* GetServerConnection() const
    {
        return ConnectionList.IsEmpty() ? nullptr : ConnectionList[0];
    }

    // The receive and send slots; a pending client's Tick runs both.
    void ReceivePhase();
    void SendPhase();
    void Tick()
    {
        ReceivePhase();
        SendPhase();
    }
    // Handles Event as if Poll had delivered it (tests, fuzzing): a
    // Connected event makes a connection with no network behind it; a
    // Received event carries a bundle of frames.
    void InjectEvent(const FNetEvent& Event) { HandleEvent(Event); }
    // Handles one message as if it had arrived from Peer on Channel.
    void InjectPacket(uint32 Peer, uint8 Channel, const TArray<uint8>& Bytes);
    // Server: tells every client that the server travels to Map; they
    // follow when their connection closes (the server's world ends).
    void SendTravel(const FString& Map);
    // Closes every connection (the peers hear it) and stops serving.
    void Shutdown();

    // FWireObjectMap: net ids of replicated actors.
    uint32 GetNetId(const UObject* Object) override;
    UObject* FindByNetId(uint32 NetId) override;
    // FRemoteCallSink.
    FWireObjectMap* GetObjectMap() override { return this; }
    bool SendRemoteCall(UObject* Target, const FRemoteFunction& Function,
                        const TArray<uint8>& Params) override;
    // FWorldService.
    void OnWorldEnding(UWorld& EndingWorld) override;

private:
    class FConnectionMap;

    UNetConnection* FindConnection(uint32 Peer) const;
    UNetConnection& AddConnection(uint32 Peer);
    void RemoveConnection(uint32 Peer);
    void HandleEvent(const FNetEvent& Event);
    void HandleMessage(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes);
    bool HandleServerMessage(UNetConnection& Connection, uint8 Kind, FWireReader& Reader);
    bool HandleClientMessage(UNetConnection& Connection, uint8 Kind, FWireReader& Reader);
    bool ReadHello(UNetConnection& Connection, FWireReader& Reader);
    bool ReadCall(UNetConnection& Connection, uint8 Channel, FWireReader& Reader);
    bool ReadSpawn(FWireReader& Reader);
    bool ReadUpdate(FWireReader& Reader);
    bool ReadDestroy(FWireReader& Reader);
    bool HasRoomForLogin(const FString& Address) const;
    void DropStalledLogins();
    // Server: a connection that never logged in goes at once, unanswered.
    void DropConnection(UNetConnection& Connection);
    void Refuse(UNetConnection& Connection, uint8 Reason, const FString& Text);
    void Fail(ENetFailureKind Kind, const FString& Text);
    void CloseConnection(UNetConnection& Connection);

    uint32 AssignNetId(AActor* Actor);
    void ReplicateTo(UNetConnection& Connection, double Now);
    bool IsRelevantTo(const AActor* Actor, const UNetConnection& Connection) const;
    bool OpenChannel(UNetConnection& Connection, AActor* Actor);
    void WriteState(FWireWriter& Writer, UNetConnection& Connection, UNetConnection::FChannel& Channel,
                    AActor* Actor, bool bInitial, bool& bOutWroteAny);
    void SendTo(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes);
    void FlushConnection(UNetConnection& Connection);
    void FlushAll();
    void HandleBundle(UNetConnection& Connection, uint8 Channel, const TArray<uint8>& Bytes);
    void OnActorSpawnedHere(AActor* Actor);
    void OnActorDestroyedHere(AActor* Actor);

    FNetGameHooks& Hooks;
    FSettings Settings;
    FNetTransport Transport;
    UWorld* World = nullptr;
    bool bServer = false;
    bool bAccepted = false;
    bool bFailed = false;
    bool bTravelling = false;
    FString TravelMap;
    FURL ConnectUrl;
    FString UniqueId;
    uint32 NextNetId = 1;
    uint32 LocalControllerNetId = 0;
    FString LocalHUDClassPath;
    TMap<uint32, TWeakObjectPtr<AActor>> ActorsByNetId;
    TMap<const UObject*, uint32> NetIdsByActor;
    TArray<std::unique_ptr<UNetConnection>> Connections;
    TArray<UNetConnection*> ConnectionList;
    TArray<FNetEvent> Events;          // reused every frame
    TArray<TArray<FNetEvent>> Delayed; // arrived, held back by IncomingDelayFrames, oldest first
    TArray<int32> ChangedScratch;      // the properties one state block sends, reused
    // Client: the replicated movement of each copy as last received, in wire steps.
    struct FMovementSteps;
    TMap<uint32, std::shared_ptr<FMovementSteps>> ReceivedMovement;
    // Client: the values of an actor being spawned, applied before its BeginPlay.
    struct FPendingSpawn;
    FPendingSpawn* Spawning = nullptr;
    FDelegateHandle SpawnedHandle;
    FDelegateHandle DestroyedHandle;
};

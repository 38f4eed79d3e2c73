#pragma once
// The framework's side of networking: logins through the game mode, the
// controllers of remote players, the client's own controller and HUD,
// possession, the engine's failure events and the joins of a client.
// - Server: StartServer gives a world a listening net driver; a joining
//   player passes PreLogin (a non-empty error refuses, its text reaches
//   the client intact), then Login (the game mode's controller class and
//   InitNewPlayer), then PostLogin with HandleStartingNewPlayer; no pawn is
//   made. The world's game state replicates to every client, which takes it
//   as its own world's game state. A leaving player's controller runs Logout, then is destroyed (its
//   PawnLeavingGame runs while it still has its pawn).
// - One FNetGame per process serves both sides; it must outlive the worlds
//   whose drivers it serves.
// - Client: FNetGame::TryJoin joins "host[:port]?Key=Value…" while the current
//   world keeps ticking; once accepted, a client world (no game mode) takes
//   the connection and receives the player's own controller (local, with a
//   ULocalPlayer and the HUD class the server names). When the server
//   travels, the client joins its next world at the same address.
// - Movement: a character possessed by a remote player's controller is
//   moved by that player's predicted moves, and its replicated movement goes
//   to everyone else; a client's copies of characters take their
//   replicated movement through the character (smoothed, with velocity).
// - Failures reach GEngine's network-failure event: a refusal as a pending
//   connection failure with the server's text, a version mismatch as
//   outdated client or server, no answer as a pending connection failure
//   with no text, a lost connection as connection lost (and the entry map
//   opens). An address that does not parse or resolve is a travel failure.

#include "Framework/Player.h"
#include "Net/NetDriver.h"
#include "Net/NetURL.h"

#include <functional>
#include <memory>

class FEngineLoop;

// A remote player as the server sees it: its connection.
UCLASS()
class UNetConnectionPlayer : public UPlayer
{
    GENERATED_BODY()

public:
    UNetConnection* Connection = nullptr;
};

// The network game of one process: server logins and a client's joins.
class FNetGame : public FNetGameHooks
{
public:
    explicit FNetGame(const UNetDriver::FSettings& InSettings = {});
    ~FNetGame() override;

    // Server: serves World on Port; null when the port cannot be opened.
    // The driver becomes the world's service.
    UNetDriver* StartServer(UWorld& World, uint16 Port);
    // A dedicated server: every world Loop opens serves on Port; when the
    // port cannot be opened (another server holds it) OnListenFailed runs.
    void InstallServer(FEngineLoop& Loop, uint16 Port, std::function<void()> OnListenFailed = {});
    // Server travel: the clients hear of it, World opens URL TravelFrames
    // frames later, and each client joins the next world with its options.
    static constexpr int32 TravelFrames = 6;
    static void ServerTravel(UWorld& World, const FString& URL);

    // Starts joining URL while Current keeps ticking (the handshake runs in
    // its receive slot); false when the address does not parse or resolve.
    [[nodiscard]] bool TryJoin(const FString& URL, UWorld* Current, const FString& UniqueId = "player");
    bool IsJoining() const { return Pending != nullptr; }
    // Accepted and waiting for its client world.
    bool IsAccepted() const { return Pending && bAccepted; }
    const FString& GetAcceptedMap() const { return AcceptedMap; }
    // Hands the accepted connection to ClientWorld (net mode client), which owns it from now on.
    void AdoptWorld(UWorld& ClientWorld);
    // Runs the pending handshake once (the current world's receive slot calls it).
    void Pump();
    // Travel to addresses, client worlds and the entry world after a lost connection through Loop.
    void InstallInto(FEngineLoop& Loop);

    // Called when the server accepted (the engine integration opens the client world).
    std::function<void(FNetGame& Game, const FString& Map)> OnAcceptedHandler;

    // FNetGameHooks.
    AActor* Login(UNetDriver& Driver, UNetConnection& Connection, FString& Error) override;
    FString GetHUDClassPath(AActor* Controller) override;
    void Logout(UNetDriver& Driver, UNetConnection& Connection) override;
    void OnAccepted(UNetDriver& Driver, const FString& Map) override;
    void OnActorArriving(UNetDriver& Driver, AActor* Actor, bool bLocalController) override;
    void OnLocalControllerArrived(UNetDriver& Driver, AActor* Controller,
                                  const FString& HUDClassPath) override;
    void OnFailure(UNetDriver& Driver, ENetFailureKind Kind, const FString& Text) override;
    void OnServerTravel(UNetDriver& Driver, const FString& Map) override;
    AActor* GetPossessedPawn(const AActor* Actor) override;
    void SetPossessedPawn(AActor* Controller, AActor* Pawn) override;
    bool IsMovedByOwner(const AActor* Actor) override;
    bool ReceiveReplicatedMovement(AActor* Actor, const FRepMovement& Movement) override;

private:
    void DropPending();
    void ReapDiscarded();

    UNetDriver::FSettings Settings;
    std::unique_ptr<UNetDriver> Pending;
    std::unique_ptr<UNetDriver> Discarded; // failed while it was running; freed at the next chance
    UWorld* PumpWorld = nullptr;
    bool bAccepted = false;
    FString AcceptedMap;
    FString LastJoinURL;
    FString LastUniqueId;
};

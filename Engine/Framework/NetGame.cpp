/*
 * Joins the network driver to the game framework on both sides. On a server, StartServer gives the
 * world a listening driver, which calls back into Login and Logout for its connections. On a
 * client, TryJoin holds the new driver in Pending and the current world pumps it; OnAccepted then
 * requests travel to a marker URL, the loop opens a client world, and AdoptWorld moves the driver
 * into it. PumpWorld, Pending and bAccepted carry this state between the steps and have to change
 * together.
 */
#include "Framework/NetGame.h"

#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/GameStateBase.h"
#include "Framework/HUD.h"
#include "Framework/Pawn.h"

IMPLEMENT_CLASS(UNetConnectionPlayer, UPlayer)

namespace
{
constexpr const char* EntryMap = "/Engine/Maps/Entry";
// Asks the engine loop, after the frame, to open the accepted client world.
constexpr const char* AcceptedTravel = "?kx-net-accepted";

// A refusal and a missing answer share the general pending failure; the text sent along with it
// tells them apart.
ENetworkFailure::Type FailureType(ENetFailureKind Kind)
{
    switch (Kind)
    {
    case ENetFailureKind::OutdatedClient:
        return ENetworkFailure::OutdatedClient;
    case ENetFailureKind::OutdatedServer:
        return ENetworkFailure::OutdatedServer;
    case ENetFailureKind::ConnectionLost:
        return ENetworkFailure::ConnectionLost;
    case ENetFailureKind::Refused:
    case ENetFailureKind::NoAnswer:
        break;
    }
    return ENetworkFailure::PendingConnectionFailure;
}
} // namespace

FNetGame::FNetGame(const UNetDriver::FSettings& InSettings) : Settings(InSettings) {}

FNetGame::~FNetGame() = default;

UNetDriver* FNetGame::StartServer(UWorld& World, uint16 Port)
{
    // The world takes the driver only once it listens; on failure the local pointer frees it and
    // the world is left unchanged.
    auto Driver = std::make_unique<UNetDriver>(*this, Settings);
    if (!Driver->TryListen(World, Port))
        return nullptr;
    return World.AddService(std::move(Driver));
}

void FNetGame::InstallServer(FEngineLoop& Loop, uint16 Port, std::function<void()> OnListenFailed)
{
    // The hook keeps a pointer to this object, which must therefore outlive the loop's use of it.
    Loop.AddWorldHook(
        [this, Port, Failed = std::move(OnListenFailed)](UWorld& World)
        {
            if (!StartServer(World, Port) && Failed)
                Failed();
        });
}

void FNetGame::ServerTravel(UWorld& World, const FString& URL)
{
    UNetDriver* Driver = World.FindService<UNetDriver>();
    // With nobody connected there is no news to deliver, so the travel is requested at once.
    if (!Driver || Driver->GetConnections().IsEmpty())
    {
        World.SetPendingTravel(URL, true);
        return;
    }
    Driver->SendTravel(URL);
    // NOTE: a connection closed in the frame the news went out would lose
    // it on the client (ENet drops what a peer had not handed over yet), so
    // the world stays a few frames more.
    auto FramesLeft = std::make_shared<int32>(TravelFrames);
    static const int32 TravelOwner = 0; // a handle for the handler, nothing more
    // The counter is shared, so copies of the handler count down together. Were TravelFrames 3,
    // the calls would give 2, 1 and 0 and the third would request the travel; later calls go below
    // zero and do nothing.
    World.AddPhaseHandler(EWorldPhase::Send, &TravelOwner,
                          [FramesLeft, URL](UWorld& In, float)
                          {
                              if (--*FramesLeft == 0)
                                  In.SetPendingTravel(URL, true);
                          });
}

bool FNetGame::TryJoin(const FString& URL, UWorld* Current, const FString& UniqueId)
{
    ReapDiscarded();
    FURL Parsed;
    // The address is parsed before DropPending, so a malformed one leaves a join in progress
    // alone. A failure in TryConnect comes after it and has already ended the earlier join.
    if (!FURL::TryParseAddress(URL, Parsed))
        return false;
    DropPending();
    auto Driver = std::make_unique<UNetDriver>(*this, Settings);
    if (!Driver->TryConnect(Parsed, UniqueId))
        return false;
    Pending = std::move(Driver);
    LastJoinURL = URL;
    LastUniqueId = UniqueId;
    bAccepted = false;
    AcceptedMap.Empty();
    PumpWorld = Current;
    // The handler is registered under this object, which is how RemovePhaseHandlers(this) finds it
    // later. With no current world, the join waits for the world hook of InstallInto to start the
    // pumping.
    if (Current)
        Current->AddPhaseHandler(EWorldPhase::Receive, this, [this](UWorld&, float) { Pump(); });
    return true;
}

void FNetGame::AdoptWorld(UWorld& ClientWorld)
{
    if (!Pending || !bAccepted)
        return;
    if (PumpWorld)
        PumpWorld->RemovePhaseHandlers(this);
    PumpWorld = nullptr;
    // Ownership passes to the client world here and Pending becomes empty, so a later DropPending
    // cannot free a driver in use.
    UNetDriver* Driver = ClientWorld.AddService(std::move(Pending));
    bAccepted = false;
    Driver->AttachWorld(ClientWorld);
}

void FNetGame::Pump()
{
    ReapDiscarded();
    // Pumping stops at acceptance: the driver then waits for AdoptWorld to give it a world.
    if (Pending && !bAccepted)
        Pending->Tick();
}

void FNetGame::InstallInto(FEngineLoop& Loop)
{
    Loop.SetAddressTravel(
        [this](FEngineLoop& In, const FString& URL)
        {
            // The marker counts as handled even if the accepted join has gone meanwhile; otherwise
            // it would reach TryJoin as an address.
            if (URL == AcceptedTravel)
            {
                if (IsAccepted())
                    In.LoadMapAs(AcceptedMap.IsEmpty() ? FString(EntryMap) : AcceptedMap, NM_Client);
                return true;
            }
            return TryJoin(URL, In.GetWorld());
        });
    Loop.AddWorldHook(
        [this](UWorld& World)
        {
            PumpWorld = nullptr; // the world it ran in has ended
            // A client world takes over the accepted driver. Any other world opened while a join
            // still waits for its answer takes over the pumping, so changing maps does not stall
            // the join.
            if (World.IsNetMode(NM_Client))
                AdoptWorld(World);
            else if (Pending && !bAccepted)
            {
                PumpWorld = &World;
                World.AddPhaseHandler(EWorldPhase::Receive, this, [this](UWorld&, float) { Pump(); });
            }
        });
    // A handler set before InstallInto is kept; it then has to start the travel itself.
    if (!OnAcceptedHandler)
        OnAcceptedHandler = [](FNetGame& Game, const FString&)
        {
            // Acceptance is reported from inside the driver's tick, so this only requests the
            // travel and leaves the current world standing for now.
            if (Game.PumpWorld)
                Game.PumpWorld->SetPendingTravel(AcceptedTravel, true);
        };
}

// Runs the game mode's login steps in order for a remote player. Null means refused, with the
// reason in Error.
AActor* FNetGame::Login(UNetDriver& Driver, UNetConnection& Connection, FString& Error)
{
    UWorld* World = Driver.GetWorld();
    AGameModeBase* Mode = World ? World->GetAuthGameMode() : nullptr;
    if (!Mode)
    {
        Error = "The server has no game running.";
        return nullptr;
    }
    // The game state is every client's.
    if (AGameStateBase* State = World->GetGameState())
    {
        State->SetReplicates(true);
        State->bAlwaysRelevant = true;
    }
    const FUniqueNetIdRepl Id{Connection.GetUniqueId()};
    Mode->PreLogin(Connection.GetOptions(), Connection.GetAddress(), Id, Error);
    if (!Error.IsEmpty())
        return nullptr;
    APlayerController* Controller = Mode->Login(Connection.GetOptions(), Id, Error);
    // An override may answer a controller and an error together; that counts as a refusal, and the
    // controller is destroyed.
    if (!IsValid(Controller) || !Error.IsEmpty())
    {
        if (IsValid(Controller))
            Controller->Destroy();
        if (Error.IsEmpty())
            Error = "The server could not make a player.";
        return nullptr;
    }
    Controller->SetReplicates(true);
    Controller->bOnlyRelevantToOwner = true;
    // Controller, player and connection are linked before PostLogin, so game code that runs there
    // can already reach the client.
    UNetConnectionPlayer* Player = NewObject<UNetConnectionPlayer>(Controller);
    Player->Connection = &Connection;
    Controller->Player = Player;
    Connection.SetController(Controller);
    Mode->PostLogin(Controller);
    // PostLogin runs game code, which may have destroyed the controller.
    if (!IsValid(Controller))
    {
        Error = "The server could not make a player.";
        return nullptr;
    }
    return Controller;
}

// The class travels as a path, which OnLocalControllerArrived looks up on the client. An empty
// path leads to a plain AHUD there.
FString FNetGame::GetHUDClassPath(AActor* Controller)
{
    const UWorld* World = Controller ? Controller->GetWorld() : nullptr;
    const AGameModeBase* Mode = World ? World->GetAuthGameMode() : nullptr;
    return Mode && Mode->HUDClass ? Mode->HUDClass.Get()->GetPathName() : FString();
}

void FNetGame::Logout(UNetDriver& Driver, UNetConnection& Connection)
{
    APlayerController* Controller = Cast<APlayerController>(Connection.GetController());
    // A controller that is already gone ends this early, so the game mode's Logout is not called
    // for it.
    if (!IsValid(Controller))
        return;
    if (UNetConnectionPlayer* Player = Cast<UNetConnectionPlayer>(Controller->Player))
        Player->Connection = nullptr; // the connection goes after this
    UWorld* World = Driver.GetWorld();
    if (AGameModeBase* Mode = World ? World->GetAuthGameMode() : nullptr)
        Mode->Logout(Controller);
    // Its end of play runs PawnLeavingGame while it still has its pawn.
    if (IsValid(Controller))
        Controller->Destroy();
    Connection.SetController(nullptr);
}

void FNetGame::OnAccepted(UNetDriver& Driver, const FString& Map)
{
    // News from a driver that is no longer the pending one, such as one replaced by a later join,
    // is ignored.
    if (&Driver != Pending.get())
        return;
    // Both values are set before the handler runs, since it and the travel it starts depend on
    // them.
    bAccepted = true;
    AcceptedMap = Map;
    if (OnAcceptedHandler)
        OnAcceptedHandler(*this, Map);
}

void FNetGame::OnActorArriving(UNetDriver& Driver, AActor* Actor, bool bLocalController)
{
    UWorld* World = Driver.GetWorld();
    if (bLocalController)
        if (APlayerController* Controller = Cast<APlayerController>(Actor))
            Controller->Player = NewObject<ULocalPlayer>(Controller);
    // A client has no game mode to register the game state, so the replicated one is registered on
    // arrival.
    if (AGameStateBase* State = Cast<AGameStateBase>(Actor); State && World)
        World->SetGameState(State);
}

void FNetGame::OnLocalControllerArrived(UNetDriver& Driver, AActor* Controller, const FString& HUDClassPath)
{
    (void)Driver;
    APlayerController* Local = Cast<APlayerController>(Controller);
    if (!Local)
        return;
    UClass* Class = HUDClassPath.IsEmpty() ? nullptr : FindClass(HUDClassPath);
    // A path that names no known class, or a class that is not a HUD, falls back to AHUD.
    Local->ClientSetHUD(Class && Class->IsChildOf(AHUD::StaticClass()) ? Class : AHUD::StaticClass());
}

void FNetGame::OnFailure(UNetDriver& Driver, ENetFailureKind Kind, const FString& Text)
{
    // A driver still joining may have no world of its own yet, so the world that pumps it is
    // reported instead.
    UWorld* World = Driver.GetWorld() ? Driver.GetWorld() : PumpWorld;
    if (GEngine)
        GEngine->BroadcastNetworkFailure(World, &Driver, FailureType(Kind), Text);
    if (&Driver == Pending.get())
    {
        // Called from inside the pending driver's frame: free it later.
        if (PumpWorld)
            PumpWorld->RemovePhaseHandlers(this);
        PumpWorld = nullptr;
        Discarded = std::move(Pending);
        bAccepted = false;
        return;
    }
    // A driver already adopted by a world lands here. Only a lost connection sends the player back
    // to the entry map; other failures are just broadcast.
    if (Kind == ENetFailureKind::ConnectionLost && Driver.GetWorld())
        Driver.GetWorld()->SetPendingTravel(EntryMap, true);
}

void FNetGame::OnServerTravel(UNetDriver& Driver, const FString& Map)
{
    (void)Map;
    UWorld* World = Driver.GetWorld();
    // The client joins the same address again with the same id, and learns the new map when it is
    // accepted. If the join cannot start, this driver is not the pending one, so OnFailure takes
    // the player to the entry map.
    if (!TryJoin(LastJoinURL, World, LastUniqueId))
        OnFailure(Driver, ENetFailureKind::ConnectionLost, FString());
}

AActor* FNetGame::GetPossessedPawn(const AActor* Actor)
{
    const AController* Controller = Cast<AController>(const_cast<AActor*>(Actor));
    return Controller ? Controller->GetPawn() : nullptr;
}

void FNetGame::SetPossessedPawn(AActor* Controller, AActor* Pawn)
{
    AController* Possessor = Cast<AController>(Controller);
    if (!Possessor)
        return;
    // Null, or an actor that is not a pawn, releases the pawn held now.
    if (APawn* Body = Cast<APawn>(Pawn))
        Possessor->Possess(Body);
    else
        Possessor->UnPossess();
}

bool FNetGame::IsMovedByOwner(const AActor* Actor)
{
    const ACharacter* Character = Cast<ACharacter>(const_cast<AActor*>(Actor));
    const UCharacterMovementComponent* Movement = Character ? Character->GetCharacterMovement() : nullptr;
    // True only for a character that waits for moves and has a player controller; one driven by
    // another kind of controller gives false.
    return Movement && Movement->bWaitForMoves && Character->GetController<APlayerController>();
}

bool FNetGame::ReceiveReplicatedMovement(AActor* Actor, const FRepMovement& Movement)
{
    ACharacter* Character = Cast<ACharacter>(Actor);
    // False tells the caller that nothing was applied to this actor.
    if (!Character)
        return false;
    Character->OnReplicatedMovement(Movement.Location, Movement.Rotation, Movement.LinearVelocity);
    return true;
}

// Frees the driver at once, unlike OnFailure, so it must not run from inside that driver's own
// tick. The handler goes first, so the old world stops pumping for this object.
void FNetGame::DropPending()
{
    if (PumpWorld)
        PumpWorld->RemovePhaseHandlers(this);
    PumpWorld = nullptr;
    Pending.reset();
    bAccepted = false;
}

void FNetGame::ReapDiscarded()
{
    Discarded.reset();
}

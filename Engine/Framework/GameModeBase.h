#pragma once
// AGameModeBase: the rules of a world, on the server and in a standalone
// game only (a client has none). Names the classes of the game state, the
// player controllers and the HUD; the engine spawns no pawn for a player and
// never restarts one. Login runs PreLogin (remote players), makes the
// controller, InitNewPlayer, then PostLogin and HandleStartingNewPlayer.

#include "Core/Object.h"
#include "World/Actor.h"

class AController;
class AGameStateBase;
class AHUD;
class APawn;
class APlayerController;

// A player's identity as the network layer gives it.
struct FUniqueNetIdRepl
{
    FString Id;
    bool IsValid() const { return !Id.IsEmpty(); }
};

UCLASS()
class AGameModeBase : public AActor
{
    GENERATED_BODY()

public:
    AGameModeBase();

    // Spawns the game state of GameStateClass; the engine calls it before play begins.
    virtual void InitGameState();
    // A non-empty ErrorMessage refuses the player.
    virtual void PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                          FString& ErrorMessage);
    // Makes a controller of PlayerControllerClass; null with ErrorMessage set when it cannot.
    virtual APlayerController* Login(const FString& Options, const FUniqueNetIdRepl& UniqueId,
                                     FString& ErrorMessage);
    // Answers an error text; empty accepts.
    virtual FString InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                                  const FString& Options, const FString& Portal = FString());
    virtual void PostLogin(APlayerController* NewPlayer);
    void HandleStartingNewPlayer(APlayerController* NewPlayer)
    {
        HandleStartingNewPlayer_Implementation(NewPlayer);
    }
    // The engine's own does nothing: no pawn, no restart.
    virtual void HandleStartingNewPlayer_Implementation(APlayerController* NewPlayer) { (void)NewPlayer; }
    virtual void Logout(AController* Exiting);

    // Pausing is allowed in a standalone game only.
    virtual bool SetPause(APlayerController* PC);
    virtual bool ClearPause();
    bool AllowPausing() const;

    AGameStateBase* GetGameState() const { return GameState; }

    TSubclassOf<AGameStateBase> GameStateClass;
    TSubclassOf<APlayerController> PlayerControllerClass;
    TSubclassOf<AHUD> HUDClass;
    // Always null in this engine: every body is spawned by the game.
    TSubclassOf<APawn> DefaultPawnClass;
    // Kept as data: travel between maps is never seamless.
    bool bUseSeamlessTravel = false;

private:
    AGameStateBase* GameState = nullptr;
};

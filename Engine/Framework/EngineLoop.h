#pragma once
// FEngineLoop: start-up, the frame and shut-down of one program run. Makes
// the engine object (GEngine), the game instance and the start map's world
// with its game mode, logs the local player in (not on a dedicated server),
// then runs frames until quitting is asked.
// - A frame is the world's fixed order of slots (see EWorldPhase), then any
//   map opening asked during it: the old world ends (actors, then
//   subsystems) before anything of the new one begins; the game instance
//   stays.
// - Tick paces frames at a fixed rate (60 a second) instead of spinning;
//   TickWithDelta runs one frame at once with a given frame time (tests).

#include "Core/String.h"
#include "World/World.h"

#include <functional>
#include <memory>

class AGameModeBase;
class APlayerController;
class UEngine;
class UGameInstance;

struct FEngineLoopInit
{
    bool bDedicatedServer = false;
    double FramesPerSecond = 60.0;
};

namespace KXEngine
{
// Spawns the game mode of Class (the engine's base when null) and its game
// state, and begins play. Not on a client, which gets its state replicated.
AGameModeBase* StartPlay(UWorld& World, UClass* GameModeClass);
// The engine's local login: a controller of the game mode's class
// (InitNewPlayer, then PostLogin with its HUD and HandleStartingNewPlayer).
APlayerController* LoginLocalPlayer(UWorld& World);
// The input, camera and HUD slots of a world with local players.
void InstallViewHandlers(UWorld& World);
} // namespace KXEngine

class FEngineLoop
{
public:
    using FWorldHook = std::function<void(UWorld& World)>;
    // Connects to a server address; false when the travel cannot start.
    using FAddressTravel = std::function<bool(FEngineLoop& Loop, const FString& URL)>;

    FEngineLoop();
    ~FEngineLoop();

    // Reads the project configuration and opens the start map.
    bool Init(const FEngineLoopInit& Settings);
    void Tick();
    void TickWithDelta(float DeltaSeconds);
    bool IsExitRequested() const;
    // Ends the world and the game instance; idempotent.
    void Exit();

    // Opens Map at once: a new world of this program's net mode.
    void LoadMap(const FString& URL);
    // Opens Map at once as a world of net mode Mode (a joining client's world).
    void LoadMapAs(const FString& URL, ENetMode Mode);
    // Runs for every new world before play begins (services attach here).
    void AddWorldHook(FWorldHook Hook) { WorldHooks.Add(std::move(Hook)); }
    void SetAddressTravel(FAddressTravel Handler) { AddressTravel = std::move(Handler); }

    UWorld* GetWorld() const { return World.get(); }
    UGameInstance* GetGameInstance() const { return GameInstance; }
    bool IsDedicatedServer() const { return Settings.bDedicatedServer; }

private:
    void HandlePendingTravel();
    void EndCurrentWorld(EEndPlayReason::Type Reason);

    FEngineLoopInit Settings;
    UEngine* Engine = nullptr;
    UGameInstance* GameInstance = nullptr;
    UClass* GameModeClass = nullptr;
    std::unique_ptr<UWorld> World;
    TArray<FWorldHook> WorldHooks;
    FAddressTravel AddressTravel;
    double LastFrameSeconds = 0.0;
    double NextFrameSeconds = 0.0;
    bool bInitialised = false;
    bool bExited = false;
};

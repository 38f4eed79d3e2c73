/*
 * Carries one program run from start-up to exit: it makes the engine object and the game instance,
 * opens a map as a new world, and ticks that world. Map openings go through LoadMapAs, which ends
 * the old world before it makes, hooks up and starts the next. Travel asked for during a frame
 * waits on the world until its tick has returned, so a world is not replaced while it is ticking.
 * The project settings must be filled in before Init reads them.
 */
#include "Framework/EngineLoop.h"

#include "Core/PlatformTime.h"
#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/GameInstance.h"
#include "Framework/GameModeBase.h"
#include "Framework/HUD.h"
#include "Framework/Player.h"
#include "Framework/ProjectSettings.h"

#include <chrono>
#include <thread>

namespace
{
constexpr const char* EntryMap = "/Engine/Maps/Entry";

// An unknown name, a class outside Base's family or one that cannot be created gives Base, so a
// wrong setting still starts with the engine's own class.
UClass* ClassOrFallback(const FString& Name, UClass* Base)
{
    UClass* Found = FindClass(Name);
    return Found && Found->IsChildOf(Base) && Found->CanCreate() ? Found : Base;
}

// A map is a path in the content ("/Engine/Maps/Entry"); anything else is a server address.
bool IsMapPath(const FString& URL)
{
    return URL.StartsWith("/");
}
} // namespace

FProjectSettings& FProjectSettings::Get()
{
    // Built on first use, so a registrar that runs during static initialisation finds it ready
    // whatever the order of the source files.
    static FProjectSettings Settings;
    return Settings;
}

FProjectSettingsRegistrar::FProjectSettingsRegistrar(const char* ModuleName, const char* GameInstanceClass,
                                                     const char* GameModeClass, const char* StartMap)
{
    // All four values are overwritten, so with several registrars the last one constructed wins.
    FProjectSettings& Settings = FProjectSettings::Get();
    Settings.ModuleName = ModuleName;
    Settings.GameInstanceClass = GameInstanceClass;
    Settings.GameModeClass = GameModeClass;
    Settings.StartMap = StartMap;
}

AGameModeBase* KXEngine::StartPlay(UWorld& World, UClass* GameModeClass)
{
    AGameModeBase* Mode = nullptr;
    if (!World.IsNetMode(NM_Client))
    {
        UClass* Class = GameModeClass && GameModeClass->IsChildOf(AGameModeBase::StaticClass())
                            ? GameModeClass
                            : AGameModeBase::StaticClass();
        // The game mode and its game state are made before World.BeginPlay, so actors beginning
        // play can find them. On a client Mode stays null.
        Mode = World.SpawnActor<AGameModeBase>(Class, FTransform::Identity);
        World.SetGameMode(Mode);
        if (Mode)
            Mode->InitGameState();
    }
    World.BeginPlay();
    return Mode;
}

APlayerController* KXEngine::LoginLocalPlayer(UWorld& World)
{
    AGameModeBase* Mode = World.GetAuthGameMode();
    if (!Mode || World.IsNetMode(NM_DedicatedServer))
        return nullptr;
    FString Error;
    APlayerController* Controller = Mode->Login(FString(), FUniqueNetIdRepl{"local"}, Error);
    if (!Controller)
        return nullptr;
    // Must come before PostLogin: outside standalone, IsLocalController tests Player, and
    // PostLogin gives a HUD only to a local controller.
    Controller->Player = NewObject<ULocalPlayer>(Controller);
    Mode->PostLogin(Controller);
    return Controller;
}

void KXEngine::InstallViewHandlers(UWorld& World)
{
    World.AddPhaseHandler(EWorldPhase::Camera, &World,
                          [](UWorld& In, float DeltaSeconds)
                          {
                              // Walks a copy of the list, so a camera update that adds or removes
                              // controllers does not disturb the loop.
                              for (APlayerController* Each :
                                   TArray<APlayerController*>(In.GetPlayerControllers()))
                                  if (IsValid(Each) && Each->IsLocalController())
                                      Each->UpdateCameraView(DeltaSeconds);
                          });
    World.AddPhaseHandler(EWorldPhase::Input, &World, [](UWorld& In, float) { KXEngine::UpdateInput(In); });
    World.AddPhaseHandler(EWorldPhase::Hud, &World, [](UWorld& In, float) { KXEngine::DrawHUDs(In); });
}

FEngineLoop::FEngineLoop() {}

FEngineLoop::~FEngineLoop()
{
    Exit();
}

bool FEngineLoop::Init(const FEngineLoopInit& InSettings)
{
    if (bInitialised)
        return false;
    bInitialised = true;
    Settings = InSettings;
    // The negated range also catches NaN. Both bounds are exclusive, so exactly 1 or 1000 becomes
    // 60.
    if (!(Settings.FramesPerSecond > 1.0 && Settings.FramesPerSecond < 1000.0))
        Settings.FramesPerSecond = 60.0;

    Engine = NewObject<UEngine>(nullptr, nullptr, "GameEngine");
    // Rooted because the loop holds only a raw pointer, which does not keep the object from
    // garbage collection.
    Engine->AddToRoot();
    GEngine = Engine;

    const FProjectSettings& Project = FProjectSettings::Get();
    GameModeClass = ClassOrFallback(Project.GameModeClass, AGameModeBase::StaticClass());
    GameInstance = NewObject<UGameInstance>(
        nullptr, ClassOrFallback(Project.GameInstanceClass, UGameInstance::StaticClass()), "GameInstance");
    GameInstance->AddToRoot();
    GameInstance->Init();

    LoadMap(Project.StartMap.IsEmpty() ? FString(EntryMap) : Project.StartMap);
    // The clock starts after the map has loaded, so loading time is not part of the first frame's
    // delta.
    LastFrameSeconds = FPlatformTime::Seconds();
    NextFrameSeconds = LastFrameSeconds;
    return true;
}

void FEngineLoop::Tick()
{
    // Sleeps toward a running deadline, so small oversleeps do not add up. At 60 frames a second
    // the interval is about 16.7 ms; a frame done after 5 ms sleeps about 11.7 ms. A delay of up
    // to 0.25 s is made up by frames that do not sleep.
    const double Interval = 1.0 / Settings.FramesPerSecond;
    NextFrameSeconds += Interval;
    double Now = FPlatformTime::Seconds();
    if (NextFrameSeconds > Now)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(NextFrameSeconds - Now));
        Now = FPlatformTime::Seconds();
    }
    else if (Now - NextFrameSeconds > 0.25)
        NextFrameSeconds = Now; // fell far behind: do not race to catch up
    const float Delta = static_cast<float>(Now - LastFrameSeconds);
    LastFrameSeconds = Now;
    TickWithDelta(Delta);
}

void FEngineLoop::TickWithDelta(float DeltaSeconds)
{
    if (!World || bExited)
        return;
    World->Tick(DeltaSeconds);
    HandlePendingTravel();
}

bool FEngineLoop::IsExitRequested() const
{
    return bExited || !Engine || Engine->IsExitRequested();
}

void FEngineLoop::Exit()
{
    if (bExited || !bInitialised)
        return;
    // Set before anything is torn down, so a nested call returns at once. The world ends first,
    // then the game instance, and GEngine stays available to both.
    bExited = true;
    EndCurrentWorld(EEndPlayReason::Quit);
    if (GameInstance)
        GameInstance->Shutdown();
    // Clears the global only if it is still this loop's engine.
    if (GEngine == Engine)
        GEngine = nullptr;
}

void FEngineLoop::LoadMap(const FString& URL)
{
    LoadMapAs(URL, Settings.bDedicatedServer ? NM_DedicatedServer : NM_Standalone);
}

void FEngineLoop::LoadMapAs(const FString& URL, ENetMode Mode)
{
    FString Map = URL;
    FString Left, Options;
    if (URL.Split("?", &Left, &Options))
        Map = Left;
    // The old world is gone before the new one is created, so the two never exist together in this
    // loop.
    EndCurrentWorld(EEndPlayReason::LevelTransition);

    FWorldInit Init;
    Init.MapName = Map.IsEmpty() ? FString(EntryMap) : Map;
    Init.NetMode = Mode;
    Init.GameInstance = GameInstance;
    World = UWorld::CreateWorld(Init);
    // The game instance knows the new world before the hooks run, and the hooks run before play
    // begins.
    if (GameInstance)
        GameInstance->SetWorld(World.get());
    for (const FWorldHook& Hook : WorldHooks)
        Hook(*World);
    KXEngine::InstallViewHandlers(*World);
    KXEngine::StartPlay(*World, GameModeClass);
    KXEngine::LoginLocalPlayer(*World);
}

void FEngineLoop::HandlePendingTravel()
{
    if (!World || !World->HasPendingTravel())
        return;
    // Copied and cleared first: LoadMap frees the world that holds the request, and a failed
    // address travel would otherwise be tried again every frame.
    const FString URL = World->GetPendingTravelURL();
    World->ClearPendingTravel();
    if (IsMapPath(URL))
    {
        LoadMap(URL);
        return;
    }
    if (AddressTravel && AddressTravel(*this, URL))
        return;
    if (GEngine)
        GEngine->BroadcastTravelFailure(World.get(), ETravelFailure::PendingNetGameCreateFailure,
                                        FString::Printf("Could not travel to %s.", *URL));
}

void FEngineLoop::EndCurrentWorld(EEndPlayReason::Type Reason)
{
    if (!World)
        return;
    // The world ends while the game instance can still reach it. The instance's pointer is then
    // cleared before the world is freed, so it does not dangle.
    World->EndWorld(Reason);
    if (GameInstance)
        GameInstance->SetWorld(nullptr);
    World.reset();
}

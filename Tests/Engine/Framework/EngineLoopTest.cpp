// The engine loop: start-up from the project's settings, the local login,
// the dedicated server, opening a map at the end of a frame, travel to an
// address without a network layer, and quitting. Frames are run with
// TickWithDelta, never with the pacing Tick.

#include "Framework/EngineLoop.h"

#include "Core/PlatformTime.h"
#include "Engine/WorldFixture.h"
#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/GameInstance.h"
#include "Framework/GameModeBase.h"
#include "Framework/GameStateBase.h"
#include "Framework/GameplayStatics.h"
#include "Framework/HUD.h"
#include "Framework/Player.h"
#include "Framework/ProjectSettings.h"

#include <functional>

using namespace KXTest;

// Logs its start and end. InitCount lets the map change test check that the same instance carries
// on without a second Init.
UCLASS()
class ULoopTestGameInstance : public UGameInstance
{
    GENERATED_BODY()

public:
    void Init() override
    {
        ++InitCount;
        Note("GameInstance:Init");
    }
    void Shutdown() override { Note("GameInstance:Shutdown"); }
    int32 InitCount = 0;
};
// Registration lets the class be found by text, which is how the project settings name it.
IMPLEMENT_CLASS(ULoopTestGameInstance, UGameInstance)

UCLASS()
class ALoopTestGameState : public AGameStateBase
{
    // Adds nothing to its base: its class alone shows that the game mode's GameStateClass was
    // used.
    GENERATED_BODY()
};
IMPLEMENT_CLASS(ALoopTestGameState, AGameStateBase)

UCLASS()
class ALoopTestHUD : public AHUD
{
    GENERATED_BODY()

public:
    // The map name in the line tells which world was drawn when a frame includes a map change.
    void DrawHUD() override { Note("HUD:DrawHUD:" + GetWorld()->GetMapName().Std()); }
};
IMPLEMENT_CLASS(ALoopTestHUD, AHUD)

// Opens PendingOpen from its tick, the way a menu does.
UCLASS()
class ALoopTestController : public APlayerController
{
    GENERATED_BODY()

public:
    void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction) override
    {
        APlayerController::TickActor(DeltaTime, TickType, ThisTickFunction);
        // An empty name means no request, so ordinary frames pass through without a log line.
        if (PendingOpen.IsEmpty())
            return;
        UGameplayStatics::OpenLevel(this, FName(PendingOpen), true, "Side=1");
        // Cleared at once so that one request opens one level and a later tick does not repeat it.
        PendingOpen.Empty();
        Note("Controller:OpenLevel");
    }
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        // Logged before the base call, so the line comes ahead of anything the base class ends.
        Note(std::string("Controller:EndPlay:") + ReasonName(Reason));
        APlayerController::EndPlay(Reason);
    }
    FString PendingOpen;
};
IMPLEMENT_CLASS(ALoopTestController, APlayerController)

UCLASS()
class ALoopTestGameMode : public AGameModeBase
{
    GENERATED_BODY()

public:
    ALoopTestGameMode()
    {
        // These three classes follow from the choice of game mode, which is why a fallback to the
        // base mode also changes the game state, the controller and the HUD.
        GameStateClass = ALoopTestGameState::StaticClass();
        PlayerControllerClass = ALoopTestController::StaticClass();
        HUDClass = ALoopTestHUD::StaticClass();
    }
    void BeginPlay() override
    {
        AGameModeBase::BeginPlay();
        Note("GameMode:BeginPlay:" + GetWorld()->GetMapName().Std());
    }
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        Note(std::string("GameMode:EndPlay:") + ReasonName(Reason));
        AGameModeBase::EndPlay(Reason);
    }
    void PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                  FString& ErrorMessage) override
    {
        // Logged so that a test can show the local player's login does not pass through here.
        Note("PreLogin");
        AGameModeBase::PreLogin(Options, Address, UniqueId, ErrorMessage);
    }
    FString InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                          const FString& Options, const FString& Portal) override
    {
        // The logged class name has no leading A, so the expected line reads LoopTestController.
        Note("InitNewPlayer:" + NewPlayerController->GetClass()->GetName().Std());
        return AGameModeBase::InitNewPlayer(NewPlayerController, UniqueId, Options, Portal);
    }
    void HandleStartingNewPlayer_Implementation(APlayerController* NewPlayer) override
    {
        // Records whether the HUD is already there at this point, so the expected text also fixes
        // the order of the login steps.
        Note(IsValid(NewPlayer->GetHUD()) ? "HandleStartingNewPlayer with HUD" : "HandleStartingNewPlayer");
    }
};
IMPLEMENT_CLASS(ALoopTestGameMode, AGameModeBase)

UCLASS()
class ALoopTestActor : public AActor
{
    GENERATED_BODY()

public:
    // Stands for an ordinary actor of the level, to show where such actors end relative to the
    // game mode and the controller.
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        Note(std::string("Actor:EndPlay:") + ReasonName(Reason));
        AActor::EndPlay(Reason);
    }
};
IMPLEMENT_CLASS(ALoopTestActor, AActor)

// Made for every world; logs which map it starts and ends with.
UCLASS()
class ULoopTestSubsystem : public UWorldSubsystem
{
    GENERATED_BODY()

public:
    // Uses the world's map name at both ends of its life, so the world must be reachable in
    // Initialize and still be there in Deinitialize.
    void Initialize() override { Note("Subsystem:Initialize:" + GetWorld()->GetMapName().Std()); }
    void Deinitialize() override { Note("Subsystem:Deinitialize:" + GetWorld()->GetMapName().Std()); }
};
IMPLEMENT_CLASS(ULoopTestSubsystem, UWorldSubsystem)

namespace
{
constexpr const char* StartMap = "/Game/Maps/Start";
constexpr const char* EntryMap = "/Engine/Maps/Entry";

// One engine loop per test, on the project settings the test names.
class EngineLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Get returns the shared settings by reference. A full copy is kept so that TearDown can
        // undo whatever a test changes.
        Saved = FProjectSettings::Get();
        FProjectSettings& Project = FProjectSettings::Get();
        Project.GameInstanceClass = "/Script/Engine.LoopTestGameInstance";
        Project.GameModeClass = "LoopTestGameMode";
        Project.StartMap = StartMap;
        // Real time stays out of the tests: the clock stands still and frames get a fixed step.
        FPlatformTime::SetManualClock(1000.0);
        Log().clear();
    }
    void TearDown() override
    {
        // Goes first, so the loop shuts down under the settings and clock it ran with and its last
        // log lines are wiped below.
        Loop.reset();
        FProjectSettings::Get() = Saved;
        FPlatformTime::ClearManualClock();
        Log().clear();
    }

    // Settings are read during Init, so a test changes them before calling this. The assignment
    // builds the new loop before it destroys an old one, so tests that start several times reset
    // Loop in between.
    bool Start(bool bDedicatedServer = false)
    {
        Loop = std::make_unique<FEngineLoop>();
        FEngineLoopInit Init;
        Init.bDedicatedServer = bDedicatedServer;
        return Loop->Init(Init);
    }
    void Frame(int32 Count = 1)
    {
        for (int32 I = 0; I < Count; ++I)
            Loop->TickWithDelta(FrameSeconds);
    }
    // Asks the loop each time because opening a map replaces the world; a stored pointer would
    // still mean the old one.
    UWorld* World() const { return Loop->GetWorld(); }
    // Gives null when there is no world or when the first controller is of another class, as with
    // the fallback game mode.
    ALoopTestController* Player() const
    {
        return World() ? Cast<ALoopTestController>(World()->GetFirstPlayerController()) : nullptr;
    }

    FProjectSettings Saved;
    std::unique_ptr<FEngineLoop> Loop;
};
} // namespace

TEST_F(EngineLoopTest, InitMakesTheEngineTheGameInstanceAndTheStartWorldWithItsPlayer)
{
    // The global engine pointer is set by Init and cleared by Exit, so a value here would be left
    // over from an earlier loop.
    EXPECT_EQ(GEngine, nullptr);
    ASSERT_TRUE(Start());
    // The second call is refused and must leave the first start intact, which the checks after it
    // rely on.
    EXPECT_FALSE(Loop->Init(FEngineLoopInit{})); // once per loop
    EXPECT_NE(GEngine, nullptr);
    EXPECT_FALSE(Loop->IsExitRequested());

    auto* Instance = Cast<ULoopTestGameInstance>(Loop->GetGameInstance());
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->InitCount, 1);
    UWorld* StartWorld = World();
    ASSERT_NE(StartWorld, nullptr);
    EXPECT_EQ(StartWorld->GetMapName(), FString(StartMap));
    EXPECT_EQ(StartWorld->GetNetMode(), NM_Standalone);
    EXPECT_TRUE(StartWorld->HasBegunPlay());
    EXPECT_EQ(StartWorld->GetGameInstance(), Instance);
    EXPECT_EQ(Instance->GetWorld(), StartWorld);

    auto* Mode = StartWorld->GetAuthGameMode<ALoopTestGameMode>();
    ASSERT_NE(Mode, nullptr);
    ASSERT_NE(StartWorld->GetGameState<ALoopTestGameState>(), nullptr);
    EXPECT_EQ(Mode->GetGameState(), StartWorld->GetGameState());
    EXPECT_EQ(StartWorld->GetGameState()->GetOwner(), Mode);

    ASSERT_EQ(StartWorld->GetPlayerControllers().Num(), 1);
    ALoopTestController* Controller = Player();
    ASSERT_NE(Controller, nullptr);
    EXPECT_TRUE(Controller->IsLocalController());
    // A controller's Player is what ties it to a person at this machine; here it has to be a
    // ULocalPlayer.
    EXPECT_NE(Cast<ULocalPlayer>(Controller->Player), nullptr);
    EXPECT_EQ(Instance->GetFirstLocalPlayerController(), Controller);
    ASSERT_NE(Cast<ALoopTestHUD>(Controller->GetHUD()), nullptr);
    EXPECT_EQ(Controller->GetHUD()->GetOwningPlayerController(), Controller);
    EXPECT_EQ(Controller->GetHUD()->GetOwner(), Controller);
    // The local player is no remote login: no PreLogin.
    EXPECT_EQ(Log(), (FLines{"GameInstance:Init", "Subsystem:Initialize:/Game/Maps/Start",
                             "GameMode:BeginPlay:/Game/Maps/Start", "InitNewPlayer:LoopTestController",
                             "HandleStartingNewPlayer with HUD"}));

    // The HUD draws every frame, also while paused.
    Log().clear();
    // Two running frames and one paused frame make the three draws counted below.
    Frame(2);
    ASSERT_TRUE(Controller->SetPause(true));
    Frame();
    EXPECT_TRUE(StartWorld->IsPaused());
    EXPECT_EQ(CountOf("HUD:DrawHUD:/Game/Maps/Start"), 3);
}

TEST_F(EngineLoopTest, TheGameModeIsFoundByNameOrFallsBackToTheEnginesBase)
{
    struct FCase
    {
        const char* Name;
        bool bFound;
    };
    // The name may be bare, carry its script path, keep the A prefix or differ in case. A wrong
    // package, an unknown name, a class of another kind and an empty name all fall back, and the
    // start still succeeds.
    const FCase Cases[] = {
        {"LoopTestGameMode", true},
        {"/Script/Engine.LoopTestGameMode", true},
        {"ALoopTestGameMode", true},
        {"looptestgamemode", true},
        {"NoSuchMode", false},
        {"LoopTestActor", false}, // registered, but no game mode
        {"/Script/Korvex.LoopTestGameMode", false},
        {"", false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FProjectSettings::Get().GameModeClass = Case.Name;
        ASSERT_TRUE(Start());
        AGameModeBase* Mode = World()->GetAuthGameMode();
        ASSERT_NE(Mode, nullptr);
        APlayerController* Controller = World()->GetFirstPlayerController();
        ASSERT_NE(Controller, nullptr);
        ASSERT_NE(Controller->GetHUD(), nullptr);
        if (Case.bFound)
        {
            EXPECT_EQ(Mode->GetClass(), ALoopTestGameMode::StaticClass());
            EXPECT_EQ(Controller->GetClass(), ALoopTestController::StaticClass());
        }
        else
        {
            // The base mode brings its own state, controller and HUD classes, so none of the
            // test's classes may appear.
            EXPECT_EQ(Mode->GetClass(), AGameModeBase::StaticClass());
            EXPECT_EQ(World()->GetGameState()->GetClass(), AGameStateBase::StaticClass());
            EXPECT_EQ(Controller->GetClass(), APlayerController::StaticClass());
            EXPECT_EQ(Controller->GetHUD()->GetClass(), AHUD::StaticClass());
        }
        Loop.reset();
    }

    // GameModeClass is still empty from the last case. The game instance falls back on its own, in
    // the same way.
    FProjectSettings::Get().GameInstanceClass = "NoSuchInstance";
    ASSERT_TRUE(Start());
    EXPECT_EQ(Loop->GetGameInstance()->GetClass(), UGameInstance::StaticClass());
}

TEST_F(EngineLoopTest, ADedicatedServerLogsNobodyInAndDrawsNoHUD)
{
    ASSERT_TRUE(Start(true));
    EXPECT_TRUE(Loop->IsDedicatedServer());
    EXPECT_EQ(World()->GetNetMode(), NM_DedicatedServer);
    EXPECT_NE(World()->GetAuthGameMode<ALoopTestGameMode>(), nullptr);
    EXPECT_TRUE(World()->GetPlayerControllers().IsEmpty());
    // Walks the actors themselves, so a controller that was spawned but not listed would be found
    // too.
    EXPECT_TRUE(WalkActors<APlayerController>(World()).empty());
    EXPECT_TRUE(WalkActors<AHUD>(World()).empty());
    EXPECT_EQ(Loop->GetGameInstance()->GetFirstLocalPlayerController(), nullptr);
    EXPECT_EQ(Log(), (FLines{"GameInstance:Init", "Subsystem:Initialize:/Game/Maps/Start",
                             "GameMode:BeginPlay:/Game/Maps/Start"}));

    Log().clear();
    Frame(3);
    // With no HUD there is nothing to draw, so three frames leave the log empty.
    EXPECT_TRUE(Log().empty());
    // The counter already stands at 1 when Start returns, so three frames bring it to 4.
    EXPECT_EQ(World()->GetFrameCounter(), 4u);
}

TEST_F(EngineLoopTest, OpenLevelWaitsForTheEndOfTheFrameAndEndsTheOldWorldFirst)
{
    // The paused run shows that the controller's tick, which asks for the level, still happens
    // while the world is paused.
    for (const bool bPaused : {false, true})
    {
        SCOPED_TRACE(bPaused ? "paused" : "running");
        ASSERT_TRUE(Start());
        UGameInstance* Instance = Loop->GetGameInstance();
        World()->SpawnActor<ALoopTestActor>(FTransform::Identity, Named("Crate"));
        ALoopTestController* Controller = Player();
        ASSERT_NE(Controller, nullptr);
        if (bPaused)
        {
            ASSERT_TRUE(Controller->SetPause(true));
        }
        // Only stores the name. The request is made from inside the next frame's tick, while the
        // old world is still being updated.
        Controller->PendingOpen = EntryMap;

        Log().clear();
        Frame();
        // The rest of the frame runs in the old world; then its actors end,
        // then its subsystems, and only then does the new world begin.
        EXPECT_EQ(Log(),
                  (FLines{"Controller:OpenLevel", "HUD:DrawHUD:/Game/Maps/Start",
                          "GameMode:EndPlay:LevelTransition", "Controller:EndPlay:LevelTransition",
                          "Actor:EndPlay:LevelTransition", "Subsystem:Deinitialize:/Game/Maps/Start",
                          "Subsystem:Initialize:/Engine/Maps/Entry", "GameMode:BeginPlay:/Engine/Maps/Entry",
                          "InitNewPlayer:LoopTestController", "HandleStartingNewPlayer with HUD"}));
        ASSERT_NE(World(), nullptr);
        EXPECT_EQ(World()->GetMapName(), FString(EntryMap)); // the options are not part of the map
        // The pause belonged to the old world and must not carry over to the new one.
        EXPECT_FALSE(World()->IsPaused());
        // The same count as after a fresh start: the frame that opened the map is not added to the
        // new world.
        EXPECT_EQ(World()->GetFrameCounter(), 1u);
        EXPECT_EQ(Loop->GetGameInstance(), Instance);
        EXPECT_EQ(Cast<ULoopTestGameInstance>(Instance)->InitCount, 1);
        // The instance outlives the world, so its world pointer has to be moved to the new one.
        EXPECT_EQ(Instance->GetWorld(), World());
        EXPECT_EQ(World()->GetGameInstance(), Instance);
        EXPECT_NE(Player(), nullptr);
        // The crate was spawned by hand in the old world and must not travel along.
        EXPECT_TRUE(WalkActors<ALoopTestActor>(World()).empty());
        Loop.reset();
    }
}

TEST_F(EngineLoopTest, ClientTravelToAnAddressWithoutANetworkLayerFails)
{
    ASSERT_TRUE(Start());
    int32 Failures = 0;
    UWorld* FailedIn = nullptr;
    FString FailureText;
    // Added after Start because the event belongs to the engine, which does not exist earlier. It
    // counts its calls, so a repeated report would be noticed.
    GEngine->OnTravelFailure().AddLambda(
        [&](UWorld* In, ETravelFailure::Type, const FString& Text)
        {
            ++Failures;
            FailedIn = In;
            FailureText = Text;
        });
    UWorld* StartWorld = World();
    Player()->ClientTravel("127.0.0.1:7777", TRAVEL_Absolute);
    EXPECT_EQ(Failures, 0); // the travel is tried at the end of the frame
    Frame();
    EXPECT_EQ(Failures, 1);
    EXPECT_EQ(FailedIn, StartWorld);
    EXPECT_TRUE(FailureText.Contains("127.0.0.1:7777"));
    EXPECT_EQ(World(), StartWorld); // the world stays
    // A second frame shows that the failed request was dropped and is not tried again.
    Frame();
    EXPECT_EQ(Failures, 1);

    // A network layer that takes the address: no failure.
    FString Asked;
    // Returning true means the address has been taken over, so the loop reports no failure. The
    // handler gets the whole text, options included.
    Loop->SetAddressTravel(
        [&Asked](FEngineLoop&, const FString& URL)
        {
            Asked = URL;
            return true;
        });
    Player()->ClientTravel("127.0.0.1:7778?Nick=Sarge", TRAVEL_Absolute);
    Frame();
    EXPECT_EQ(Asked, FString("127.0.0.1:7778?Nick=Sarge"));
    EXPECT_EQ(Failures, 1);
}

TEST_F(EngineLoopTest, QuittingIsAskedForThenExitEndsTheWorldAndTheGame)
{
    struct FCase
    {
        const char* What;
        // Takes the controller because it receives the console command and also serves as the
        // world context for QuitGame.
        std::function<void(APlayerController*)> Ask;
        bool bQuits;
    };
    // Spaces around the command and its case do not matter, as "  EXIT " shows. The unrelated
    // command proves that not just any text asks to quit.
    const FCase Cases[] = {
        {"quit", [](APlayerController* PC) { PC->ConsoleCommand("quit"); }, true},
        {"exit in capitals", [](APlayerController* PC) { PC->ConsoleCommand("  EXIT "); }, true},
        {"another command", [](APlayerController* PC) { PC->ConsoleCommand("ToggleFullscreen"); }, false},
        {"quit game", [](APlayerController* PC) { UKismetSystemLibrary::QuitGame(PC); }, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        ASSERT_TRUE(Start());
        Case.Ask(Player());
        // Checked without running a frame: the request shows at once, though the world is still
        // there.
        EXPECT_EQ(Loop->IsExitRequested(), Case.bQuits);
        Loop.reset();
    }

    ASSERT_TRUE(Start());
    // Kept in a local so that the instance can still be examined after Exit.
    UGameInstance* Instance = Loop->GetGameInstance();
    World()->SpawnActor<ALoopTestActor>(FTransform::Identity, Named("Crate"));
    Player()->ConsoleCommand("quit");
    Frame(); // the frame still runs; the program ends the loop
    Log().clear();
    // Ends things in the same order as a map change, actors before subsystems, but with the reason
    // Quit, and shuts the game instance down last.
    Loop->Exit();
    EXPECT_EQ(Log(), (FLines{"GameMode:EndPlay:Quit", "Controller:EndPlay:Quit", "Actor:EndPlay:Quit",
                             "Subsystem:Deinitialize:/Game/Maps/Start", "GameInstance:Shutdown"}));
    EXPECT_EQ(GEngine, nullptr);
    EXPECT_EQ(Loop->GetWorld(), nullptr);
    EXPECT_EQ(Instance->GetWorld(), nullptr);
    EXPECT_TRUE(Loop->IsExitRequested());

    Log().clear();
    // Once the loop has exited, a second Exit, another frame and the destructor must all do
    // nothing; a repeated shutdown would put lines in the log.
    Loop->Exit();
    Frame();
    Loop.reset();
    EXPECT_TRUE(Log().empty());
}

// The framework on a headless world: the order of one frame with its game
// mode, game state, controller, movement and HUD; possession and the camera
// view; characters with their own movement class; and a server world beside
// a client world in one process.

#include "Framework/Controller.h"

#include "Engine/WorldFixture.h"
#include "Framework/CameraComponent.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/GameStateBase.h"
#include "Framework/GameplayStatics.h"
#include "Framework/HUD.h"
#include "Framework/Pawn.h"
#include "Movement/CharacterMovementComponent.h"
#include "World/PrimitiveComponent.h"

using namespace KXTest;

// Small subclasses of the engine's controller, game state, HUD, game mode, movement and pawn write
// a line to one shared log when the engine calls them, and tests compare that log with an exact
// list. The fixture starts play with the test game mode, whose constructor names the classes to
// use, and then empties the log. Tests spawn actors, clear the log where earlier lines would get
// in the way, run frames with Step and check the resulting state. The last test uses no fixture:
// it creates two worlds itself and ticks each by hand.
UCLASS()
class AFrameTestController : public APlayerController
{
    GENERATED_BODY()

public:
    // Notes before calling the base, so a line logged from inside the base tick would follow this
    // one. The other ticking classes here note after their base call.
    void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction) override
    {
        Note("Controller:TickActor");
        APlayerController::TickActor(DeltaTime, TickType, ThisTickFunction);
    }
};
IMPLEMENT_CLASS(AFrameTestController, APlayerController)

UCLASS()
class AFrameTestGameState : public AGameStateBase
{
    GENERATED_BODY()

public:
    void Tick(float DeltaSeconds) override
    {
        AGameStateBase::Tick(DeltaSeconds);
        Note("GameState:Tick");
    }
};
IMPLEMENT_CLASS(AFrameTestGameState, AGameStateBase)

UCLASS()
class AFrameTestHUD : public AHUD
{
    GENERATED_BODY()

public:
    // Leaves out the base call: the frame test needs just the moment of the call, not a drawing.
    void DrawHUD() override { Note("HUD:DrawHUD"); }
};
IMPLEMENT_CLASS(AFrameTestHUD, AHUD)

UCLASS()
class AFrameTestGameMode : public AGameModeBase
{
    GENERATED_BODY()

public:
    // The classes are set in the constructor because StartPlay receives only the class of the
    // mode, which leaves a test no chance to set them on the object first.
    AFrameTestGameMode()
    {
        GameStateClass = AFrameTestGameState::StaticClass();
        PlayerControllerClass = AFrameTestController::StaticClass();
        HUDClass = AFrameTestHUD::StaticClass();
    }
    void Tick(float DeltaSeconds) override
    {
        AGameModeBase::Tick(DeltaSeconds);
        Note("GameMode:Tick");
    }
};
IMPLEMENT_CLASS(AFrameTestGameMode, AGameModeBase)

UCLASS()
class UFrameTestMovement : public UCharacterMovementComponent
{
    GENERATED_BODY()

public:
    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override
    {
        UCharacterMovementComponent::TickComponent(DeltaTime, TickType, ThisTickFunction);
        Note("Movement:Tick");
    }
};
IMPLEMENT_CLASS(UFrameTestMovement, UCharacterMovementComponent)

UCLASS()
class AFrameTestCharacter : public ACharacter
{
    GENERATED_BODY()

public:
    // Hands the movement class to the base constructor, so the base creates this one instead of
    // its own and the character ends up with a single movement component.
    AFrameTestCharacter() : ACharacter(UFrameTestMovement::StaticClass()) {}
};
IMPLEMENT_CLASS(AFrameTestCharacter, ACharacter)

// An ordinary ticking actor; counts its ticks for worlds side by side.
UCLASS()
class AFrameTestActor : public AActor
{
    GENERATED_BODY()

public:
    // Ticking has to be switched on here, or Ticks would stay 0 and "Actor:Tick" would be missing
    // from the log.
    AFrameTestActor() { PrimaryActorTick.bCanEverTick = true; }
    void Tick(float DeltaSeconds) override
    {
        AActor::Tick(DeltaSeconds);
        ++Ticks;
        Note("Actor:Tick");
    }
    int32 Ticks = 0;
};
IMPLEMENT_CLASS(AFrameTestActor, AActor)

// A pawn that logs its possession; with a camera 60 cm up, looking 10
// degrees down, 75 degrees wide.
UCLASS()
class AFrameTestPawn : public APawn
{
    GENERATED_BODY()

public:
    AFrameTestPawn()
    {
        // Root comes first because the camera is attached to it below.
        Root = CreateDefaultSubobject<USceneComponent>("Root");
        SetRootComponent(Root);
        Cam = CreateDefaultSubobject<UCameraComponent>("Cam");
        Cam->SetupAttachment(Root);
        // The offset is relative to Root, so it follows the pawn. A pawn at (100, 0, 0) with yaw
        // 90 puts the camera at (100, 0, 60): turning about the vertical axis leaves a purely
        // vertical offset unchanged.
        Cam->SetRelativeLocationAndRotation(FVector(0.0, 0.0, 60.0), FRotator(-10.0, 0.0, 0.0));
        Cam->SetFieldOfView(75.0f);
    }
    void PossessedBy(AController* NewController) override
    {
        APawn::PossessedBy(NewController);
        // Gives lines such as "Pawn:PossessedBy:PC", so the log shows which controller took the
        // pawn as well as the order.
        Note(NameOf(this) + ":PossessedBy:" + NameOf(NewController));
    }
    void UnPossessed() override
    {
        APawn::UnPossessed();
        Note(NameOf(this) + ":UnPossessed");
    }
    USceneComponent* Root = nullptr;
    UCameraComponent* Cam = nullptr;
};
IMPLEMENT_CLASS(AFrameTestPawn, APawn)

// Made for every world of this program.
UCLASS()
class UFrameTestSubsystem : public UWorldSubsystem
{
    GENERATED_BODY()
};
IMPLEMENT_CLASS(UFrameTestSubsystem, UWorldSubsystem)

namespace
{
// A standalone world with the test game mode, begun.
class FrameworkTest : public FWorldFixture
{
protected:
    // The base SetUp must run first, as World is used right after it. Clearing the log last lets
    // the possession tests compare it without clearing it themselves.
    void SetUp() override
    {
        FWorldFixture::SetUp();
        Mode = KXEngine::StartPlay(*World, AFrameTestGameMode::StaticClass());
        Log().clear();
    }
    AGameModeBase* Mode = nullptr;
};
} // namespace

// The frame ---------------------------------------------------------------------

TEST_F(FrameworkTest, OneFrameRunsEverySlotInItsOrder)
{
    ASSERT_NE(Mode, nullptr);
    // Spawned before Walker and the controller, yet its line is expected after theirs: the order
    // comes from the phases, not from spawning.
    Spawn<AFrameTestActor>("Other");
    AFrameTestCharacter* Walker = Spawn<AFrameTestCharacter>("Walker");
    Walker->SetActorTickEnabled(false);                                 // its movement ticks anyway
    APlayerController* Controller = KXEngine::LoginLocalPlayer(*World); // spawned after the others
    ASSERT_NE(Controller, nullptr);
    // Installed before the logging handlers below, and "HUD:DrawHUD" is expected ahead of
    // "slot:Hud" within the same phase.
    KXEngine::InstallViewHandlers(*World);
    struct FSlot
    {
        EWorldPhase Phase;
        const char* Line;
    };
    // Movement has no entry here; its place in the frame shows through the line the movement
    // component notes itself.
    const FSlot Slots[] = {{EWorldPhase::Receive, "slot:Receive"}, {EWorldPhase::Input, "slot:Input"},
                           {EWorldPhase::Physics, "slot:Physics"}, {EWorldPhase::Send, "slot:Send"},
                           {EWorldPhase::Camera, "slot:Camera"},   {EWorldPhase::Hud, "slot:Hud"},
                           {EWorldPhase::Render, "slot:Render"},   {EWorldPhase::Audio, "slot:Audio"}};
    // The lambda copies the pointer to the string literal, not a reference to Slot, so the
    // handlers stay valid after the loop and this table are gone.
    for (const FSlot& Slot : Slots)
        World->AddPhaseHandler(Slot.Phase, this, [Line = Slot.Line](UWorld&, float) { Note(Line); });

    Log().clear();
    Step();
    // Fourteen lines: eight slots and six calls into the test classes. The comparison is exact, so
    // an extra call fails as surely as a missing or misplaced one.
    EXPECT_EQ(Log(), (FLines{"slot:Receive", "slot:Input", "Controller:TickActor", "GameMode:Tick",
                             "GameState:Tick", "Movement:Tick", "slot:Physics", "Actor:Tick", "slot:Send",
                             "slot:Camera", "HUD:DrawHUD", "slot:Hud", "slot:Render", "slot:Audio"}));

    // Paused: the controller, the HUD and the service slots run; movement,
    // physics, the rules and the other actors wait.
    ASSERT_TRUE(Controller->SetPause(true));
    EXPECT_TRUE(Controller->IsPaused());
    Log().clear();
    Step();
    // Nine of the fourteen lines remain. Game mode, game state, movement, physics and the ordinary
    // actor drop out, and the rest keep their order.
    EXPECT_EQ(Log(), (FLines{"slot:Receive", "slot:Input", "Controller:TickActor", "slot:Send", "slot:Camera",
                             "HUD:DrawHUD", "slot:Hud", "slot:Render", "slot:Audio"}));
    // The pause was set through the controller and is lifted through the statics, so both must act
    // on the same state.
    ASSERT_TRUE(UGameplayStatics::SetGamePaused(Controller, false));
    EXPECT_FALSE(UGameplayStatics::IsGamePaused(Controller));
}

// Possession --------------------------------------------------------------------

TEST_F(FrameworkTest, PossessLinksPawnAndControllerAndViewsThroughThePawn)
{
    APlayerController* Controller = Spawn<APlayerController>("PC");
    // The rotation is not zero, so the checks below can tell that possession copied the pawn's
    // rotation into the control rotation.
    AFrameTestPawn* Pawn =
        Spawn<AFrameTestPawn>("Pawn", FTransform(FRotator(10.0, 45.0, 0.0), FVector(100.0, 0.0, 0.0)));
    EXPECT_EQ(Controller->GetViewTarget(), Controller);

    Controller->Possess(Pawn);
    Controller->Possess(Pawn); // already his: nothing happens
    // A single line for two calls shows that the second Possess did not run the pawn's hook again.
    EXPECT_EQ(Log(), (FLines{"Pawn:PossessedBy:PC"}));
    EXPECT_EQ(Controller->GetPawn(), Pawn);
    EXPECT_EQ(Controller->GetPawn<AFrameTestPawn>(), Pawn);
    EXPECT_EQ(Pawn->GetController(), Controller);
    EXPECT_EQ(Pawn->GetOwner(), Controller);
    EXPECT_TRUE(Near(Controller->GetControlRotation(), FRotator(10.0, 45.0, 0.0)));
    EXPECT_TRUE(Near(Pawn->GetControlRotation(), FRotator(10.0, 45.0, 0.0)));
    EXPECT_EQ(Controller->GetViewTarget(), Pawn);
    EXPECT_TRUE(Pawn->IsLocallyControlled());

    Log().clear();
    Controller->UnPossess();
    Controller->UnPossess(); // nothing left to let go
    EXPECT_EQ(Log(), (FLines{"Pawn:UnPossessed"}));
    EXPECT_EQ(Controller->GetPawn(), nullptr);
    EXPECT_EQ(Pawn->GetController(), nullptr);
    EXPECT_EQ(Controller->GetViewTarget(), Controller);
    EXPECT_FALSE(Pawn->IsLocallyControlled());

    // Null is accepted while no pawn is held, and leaves the controller without one.
    Controller->Possess(nullptr);
    EXPECT_EQ(Controller->GetPawn(), nullptr);
}

TEST_F(FrameworkTest, PossessingAnotherControllersPawnMovesIt)
{
    APlayerController* First = Spawn<APlayerController>("First");
    APlayerController* Second = Spawn<APlayerController>("Second");
    AFrameTestPawn* P = Spawn<AFrameTestPawn>("P");
    AFrameTestPawn* Q = Spawn<AFrameTestPawn>("Q");

    First->Possess(P);
    // P is still held by First here. The log below has it released by First before Second takes
    // it, so it never has two controllers.
    Second->Possess(P);
    EXPECT_EQ(First->GetPawn(), nullptr);
    EXPECT_EQ(First->GetViewTarget(), First);
    EXPECT_EQ(Second->GetPawn(), P);
    EXPECT_EQ(P->GetController(), Second);
    EXPECT_EQ(P->GetOwner(), Second);

    Second->Possess(Q); // a new pawn lets the old one go
    EXPECT_EQ(P->GetController(), nullptr);
    EXPECT_EQ(Q->GetController(), Second);
    EXPECT_EQ(Second->GetViewTarget(), Q);
    // Five lines for three Possess calls: one to take P, two to move P from First to Second, and
    // two to swap P for Q, with the old pawn released before the new one is taken.
    EXPECT_EQ(Log(), (FLines{"P:PossessedBy:First", "P:UnPossessed", "P:PossessedBy:Second", "P:UnPossessed",
                             "Q:PossessedBy:Second"}));
}

TEST_F(FrameworkTest, APawnEndsWithItsLeavingControllerAndADestroyedPawnIsLetGo)
{
    // The engine's PawnLeavingGame destroys the pawn.
    APlayerController* Controller = KXEngine::LoginLocalPlayer(*World);
    ASSERT_NE(Controller, nullptr);
    AFrameTestPawn* Left = Spawn<AFrameTestPawn>("Left");
    Controller->Possess(Left);
    Controller->PawnLeavingGame();
    EXPECT_FALSE(IsValid(Left));
    EXPECT_EQ(Controller->GetPawn(), nullptr);

    // A destroyed pawn is unpossessed; the controller views through itself.
    AFrameTestPawn* Shot = Spawn<AFrameTestPawn>("Shot");
    Controller->Possess(Shot);
    Shot->Destroy();
    EXPECT_EQ(Controller->GetPawn(), nullptr);
    EXPECT_EQ(Controller->GetViewTarget(), Controller);
    EXPECT_TRUE(IsValid(Controller));

    // A destroyed controller takes its pawn and its HUD with it.
    AFrameTestPawn* Kept = Spawn<AFrameTestPawn>("Kept");
    Controller->Possess(Kept);
    // Fetched before the controller is destroyed, because afterwards there is no valid controller
    // to ask. Destroyed actors are only passed to IsValid below.
    AHUD* HUD = Controller->GetHUD();
    ASSERT_NE(HUD, nullptr);
    Controller->Destroy();
    EXPECT_FALSE(IsValid(Kept));
    EXPECT_FALSE(IsValid(HUD));
    EXPECT_TRUE(World->GetPlayerControllers().IsEmpty());
}

TEST_F(FrameworkTest, TheCameraViewComesFromTheViewTargetsCameraAfterAFrame)
{
    APlayerController* Controller = KXEngine::LoginLocalPlayer(*World);
    ASSERT_NE(Controller, nullptr);
    KXEngine::InstallViewHandlers(*World);
    AFrameTestPawn* Pawn =
        Spawn<AFrameTestPawn>("Pawn", FTransform(FRotator(0.0, 90.0, 0.0), FVector(100.0, 0.0, 0.0)));
    Controller->Possess(Pawn);
    EXPECT_TRUE(Near(Controller->GetCameraView().Location, FVector::ZeroVector)); // not computed yet

    // The view is computed during a frame, so each change in this test needs a Step before its
    // result can be read.
    Step();
    const FMinimalViewInfo& View = Controller->GetCameraView();
    // Pawn location (100, 0, 0) plus the camera's 60 up. The rotation joins the camera's pitch of
    // -10 to the pawn's yaw of 90.
    EXPECT_TRUE(Near(View.Location, FVector(100.0, 0.0, 60.0)));
    EXPECT_TRUE(Near(View.Rotation, FRotator(-10.0, 90.0, 0.0)));
    EXPECT_FLOAT_EQ(View.FOV, 75.0f);
    FVector Location;
    FRotator Rotation;
    Controller->GetPlayerViewPoint(Location, Rotation);
    EXPECT_TRUE(Near(Location, View.Location));
    EXPECT_TRUE(Near(Rotation, View.Rotation));

    // A view target without an active camera is seen from its own place.
    Pawn->Cam->Deactivate();
    // The pawn is moved as well, so a stale view would be noticed: the old one was at (100, 0,
    // 60), the new one is at (0, 300, 0) without the 60 offset, and the field of view goes from 75
    // to 90.
    Pawn->SetActorLocation(FVector(0.0, 300.0, 0.0));
    Step();
    EXPECT_TRUE(Near(Controller->GetCameraView().Location, FVector(0.0, 300.0, 0.0)));
    EXPECT_TRUE(Near(Controller->GetCameraView().Rotation, FRotator(0.0, 90.0, 0.0)));
    EXPECT_FLOAT_EQ(Controller->GetCameraView().FOV, 90.0f);

    // A camera actor as the view target.
    ACameraActor* Camera =
        World->SpawnActor<ACameraActor>(FVector(0.0, 0.0, 1000.0), FRotator(-90.0, 0.0, 0.0));
    Camera->GetCameraComponent()->SetFieldOfView(60.0f);
    // The pawn is still possessed, so an explicitly set view target takes precedence over it. The
    // 60 degrees differ from both earlier values.
    Controller->SetViewTarget(Camera);
    Step();
    EXPECT_TRUE(Near(Controller->GetCameraView().Location, FVector(0.0, 0.0, 1000.0)));
    EXPECT_FLOAT_EQ(Controller->GetCameraView().FOV, 60.0f);

    // Unpossessed, the controller looks along its control rotation.
    Controller->UnPossess();
    // Set after UnPossess, which must also have moved the view target from the camera actor back
    // to the controller; otherwise the view would still point straight down.
    Controller->SetControlRotation(FRotator(0.0, 30.0, 0.0));
    Step();
    EXPECT_TRUE(Near(Controller->GetCameraView().Rotation, FRotator(0.0, 30.0, 0.0)));
}

// Characters ----------------------------------------------------------------------

TEST_F(FrameworkTest, ACharacterSubclassPutsItsOwnMovementClassInPlace)
{
    AFrameTestCharacter* Walker = Spawn<AFrameTestCharacter>("Walker", FTransform(FVector(0.0, 0.0, 90.0)));
    UCharacterMovementComponent* Movement = Walker->GetCharacterMovement();
    ASSERT_NE(Movement, nullptr);
    // Compares the exact class, so a plain UCharacterMovementComponent would fail here.
    EXPECT_EQ(Movement->GetClass(), UFrameTestMovement::StaticClass());
    TArray<UCharacterMovementComponent*> Movements;
    Walker->GetComponents(Movements);
    EXPECT_EQ(Movements.Num(), 1); // the engine's own was never made
    EXPECT_TRUE(Movement->IsRegistered());
    // This phase puts "Movement:Tick" after the game state and before physics in the frame test.
    EXPECT_EQ(Movement->PrimaryComponentTick.Phase, EWorldPhase::Movement);

    UCapsuleComponent* Capsule = Walker->GetCapsuleComponent();
    ASSERT_NE(Capsule, nullptr);
    EXPECT_EQ(Walker->GetRootComponent(), Capsule);
    EXPECT_EQ(Movement->GetUpdatedComponent(), Capsule);
    EXPECT_EQ(Capsule->GetCollisionObjectType(), ECC_Pawn);
    EXPECT_EQ(Capsule->GetUnscaledCapsuleRadius(), 34.0);
    EXPECT_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 88.0);
    EXPECT_EQ(Walker->GetMesh()->GetAttachParent(), Capsule);
    // The mesh sits at the capsule's own location, so it has no offset by default.
    EXPECT_TRUE(Near(Walker->GetMesh()->GetComponentLocation(), FVector(0.0, 0.0, 90.0)));

    // The counterpart: without a class passed to the constructor, the engine's own movement class
    // is used.
    ACharacter* Plain = Spawn<ACharacter>("Plain");
    ASSERT_NE(Plain->GetCharacterMovement(), nullptr);
    EXPECT_EQ(Plain->GetCharacterMovement()->GetClass(), UCharacterMovementComponent::StaticClass());
}

// Two worlds in one process -----------------------------------------------------------

TEST(ServerAndClientWorlds, RunSideBySideSharingNothing)
{
    FWorldInit ServerInit;
    ServerInit.MapName = "/Game/Maps/Battle";
    ServerInit.NetMode = NM_DedicatedServer;
    // Copied from the server's settings, so the two worlds differ only in net mode.
    FWorldInit ClientInit = ServerInit;
    ClientInit.NetMode = NM_Client;
    const std::unique_ptr<UWorld> Server = UWorld::CreateWorld(ServerInit);
    const std::unique_ptr<UWorld> Client = UWorld::CreateWorld(ClientInit);

    AGameModeBase* Mode = KXEngine::StartPlay(*Server, AFrameTestGameMode::StaticClass());
    ASSERT_NE(Mode, nullptr);
    EXPECT_TRUE(Server->GetGameState()->IsA<AFrameTestGameState>());
    EXPECT_EQ(KXEngine::LoginLocalPlayer(*Server), nullptr); // nobody sits at a dedicated server
    EXPECT_FALSE(UGameplayStatics::SetGamePaused(Mode, true));
    // A client gets no game mode, so null is the expected result here and not a failure; play
    // begins all the same.
    EXPECT_EQ(KXEngine::StartPlay(*Client, AFrameTestGameMode::StaticClass()), nullptr);
    EXPECT_TRUE(Client->HasBegunPlay());
    EXPECT_EQ(Client->GetAuthGameMode(), nullptr);
    EXPECT_EQ(Client->GetGameState(), nullptr);

    // Both tanks have the same name, which must not clash because the names belong to different
    // worlds.
    AFrameTestActor* ServerTank = Server->SpawnActor<AFrameTestActor>(FTransform::Identity, Named("Tank"));
    AFrameTestActor* ClientTank = Client->SpawnActor<AFrameTestActor>(FTransform::Identity, Named("Tank"));
    UFrameTestSubsystem* ServerScene = UWorld::GetSubsystem<UFrameTestSubsystem>(ServerTank);
    UFrameTestSubsystem* ClientScene = UWorld::GetSubsystem<UFrameTestSubsystem>(ClientTank);
    ASSERT_NE(ServerScene, nullptr);
    ASSERT_NE(ClientScene, nullptr);
    EXPECT_NE(ServerScene, ClientScene);
    EXPECT_EQ(ClientScene->GetWorld(), Client.get());

    // The server runs at 30 frames a second, the client at 60.
    double ServerTime = 0.0;
    double ClientTime = 0.0;
    for (int32 Round = 0; Round < 3; ++Round)
    {
        Server->Tick(1.0f / 30.0f);
        // Adds the same float step that Tick receives, widened to double. Summing 1.0 / 30.0 in
        // double would differ by the float's rounding, which is more than EXPECT_DOUBLE_EQ allows.
        ServerTime += 1.0f / 30.0f;
        for (int32 Half = 0; Half < 2; ++Half)
        {
            Client->Tick(1.0f / 60.0f);
            ClientTime += 1.0f / 60.0f;
        }
    }
    EXPECT_DOUBLE_EQ(Server->GetTimeSeconds(), ServerTime);
    EXPECT_DOUBLE_EQ(Client->GetTimeSeconds(), ClientTime);
    // The counter reads one more than the ticks made: 3 give 4 on the server and 6 give 7 on the
    // client.
    EXPECT_EQ(Server->GetFrameCounter(), 4u);
    EXPECT_EQ(Client->GetFrameCounter(), 7u);
    EXPECT_EQ(ServerTank->Ticks, 3);
    EXPECT_EQ(ClientTank->Ticks, 6);

    // Destroying on one side leaves the other alone.
    EXPECT_FALSE(Server->DestroyActor(ClientTank));
    EXPECT_TRUE(IsValid(ClientTank));
    ClientTank->Destroy();
    EXPECT_TRUE(IsValid(ServerTank));
    EXPECT_EQ(WalkActors<AFrameTestActor>(Server.get()), (FLines{"Tank"}));
    EXPECT_TRUE(WalkActors<AFrameTestActor>(Client.get()).empty());
    // Pausing the world directly does work on the server, unlike the request through
    // UGameplayStatics above. Its clock and its tank's ticks then stand still while the client
    // advances by one step.
    Server->SetPaused(true);
    Server->Tick(1.0f / 30.0f);
    Client->Tick(1.0f / 60.0f);
    EXPECT_DOUBLE_EQ(Server->GetTimeSeconds(), ServerTime);
    EXPECT_DOUBLE_EQ(Client->GetTimeSeconds(), ClientTime + double(1.0f / 60.0f));
    EXPECT_EQ(ServerTank->Ticks, 3);
    // The list has no controller, since the login was refused, and nothing from the client.
    EXPECT_EQ(Names(Server->GetActors()), (FLines{NameOf(Mode), NameOf(Server->GetGameState()), "Tank"}));
}

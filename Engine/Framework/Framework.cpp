/*
 * Implements the gameplay layer between the engine loop and the world: game mode and state,
 * controllers, pawns, HUD, cameras, and static helpers that start from an object in a world. A
 * login spawns a controller, lets InitNewPlayer refuse it, and PostLogin then gives a local one
 * its HUD and starts the player. Controller and pawn point at each other, and either side's
 * destruction goes through UnPossess to undo the link. Pause and travel requests end up as state
 * on the world.
 */
#include "Framework/CameraComponent.h"
#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/GameInstance.h"
#include "Framework/GameModeBase.h"
#include "Framework/GameStateBase.h"
#include "Framework/GameplayStatics.h"
#include "Framework/HUD.h"
#include "Framework/Pawn.h"
#include "Framework/Player.h"
#include "Movement/CharacterMovementComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

IMPLEMENT_CLASS(UGameInstance, UObject)
IMPLEMENT_CLASS(AGameModeBase, AActor)
IMPLEMENT_CLASS(AGameStateBase, AActor)
IMPLEMENT_CLASS(AController, AActor)
IMPLEMENT_CLASS(APlayerController, AController)
IMPLEMENT_CLASS(APawn, AActor)
IMPLEMENT_CLASS(ACharacter, APawn)
IMPLEMENT_CLASS(AHUD, AActor)
IMPLEMENT_CLASS(UCommandlet, UObject)
IMPLEMENT_CLASS(UCameraComponent, USceneComponent)
IMPLEMENT_CLASS(ACameraActor, AActor)
IMPLEMENT_CLASS(UPlayer, UObject)
IMPLEMENT_CLASS(ULocalPlayer, UPlayer)

// Game instance ---------------------------------------------------------------

APlayerController* UGameInstance::GetFirstLocalPlayerController(const UWorld* World) const
{
    // A null argument means the instance's current world, which is itself null between maps.
    const UWorld* In = World ? World : CurrentWorld;
    if (!In)
        return nullptr;
    for (APlayerController* Each : In->GetPlayerControllers())
        if (IsValid(Each) && Each->IsLocalController())
            return Each;
    return nullptr;
}

// Game mode -------------------------------------------------------------------

AGameModeBase::AGameModeBase()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::GameMode;
    // Defaults that a subclass constructor can replace. InitGameState, Login and ClientSetHUD each
    // fall back to the base class if theirs is null.
    GameStateClass = AGameStateBase::StaticClass();
    PlayerControllerClass = APlayerController::StaticClass();
    HUDClass = AHUD::StaticClass();
}

void AGameModeBase::InitGameState()
{
    UWorld* World = GetWorld();
    // A second call does nothing, so a mode keeps the one game state it made.
    if (!World || GameState)
        return;
    FActorSpawnParameters Params;
    Params.Owner = this;
    UClass* Class = GameStateClass ? GameStateClass.Get() : AGameStateBase::StaticClass();
    GameState = World->SpawnActor<AGameStateBase>(Class, FTransform::Identity, Params);
    World->SetGameState(GameState);
}

void AGameModeBase::PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                             FString& ErrorMessage)
{
    (void)Options;
    (void)Address;
    (void)UniqueId;
    (void)ErrorMessage;
}

// Null means failure, with the reason in ErrorMessage. On success ErrorMessage is overwritten with
// the empty string that InitNewPlayer returned.
APlayerController* AGameModeBase::Login(const FString& Options, const FUniqueNetIdRepl& UniqueId, FString& ErrorMessage)
{
    UWorld* World = GetWorld();
    if (!World)
    {
        ErrorMessage = "No world to join.";
        return nullptr;
    }
    UClass* Class = PlayerControllerClass ? PlayerControllerClass.Get() : APlayerController::StaticClass();
    APlayerController* Controller = World->SpawnActor<APlayerController>(Class, FTransform::Identity);
    if (!Controller)
    {
        ErrorMessage = "Could not make a player controller.";
        return nullptr;
    }
    ErrorMessage = InitNewPlayer(Controller, UniqueId, Options);
    // A non-empty message is a refusal. The controller already exists by then, so it has to be
    // destroyed here.
    if (!ErrorMessage.IsEmpty())
    {
        Controller->Destroy();
        return nullptr;
    }
    return Controller;
}

FString AGameModeBase::InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                                     const FString& Options, const FString& Portal)
{
    (void)NewPlayerController;
    (void)UniqueId;
    (void)Options;
    (void)Portal;
    // An empty string accepts the player; an override refuses one by returning a reason.
    return FString();
}

void AGameModeBase::PostLogin(APlayerController* NewPlayer)
{
    if (!NewPlayer)
        return;
    // The HUD is made before HandleStartingNewPlayer, so that step can already use it. A remote
    // player's controller gets none here.
    if (NewPlayer->IsLocalController())
        NewPlayer->ClientSetHUD(HUDClass);
    HandleStartingNewPlayer(NewPlayer);
}

void AGameModeBase::Logout(AController* Exiting)
{
    (void)Exiting;
}

bool AGameModeBase::AllowPausing() const
{
    // SetPause asks this first, so an override that widens it also lets networked games pause.
    return GetNetMode() == NM_Standalone;
}

// The controller is not used, and UGameplayStatics::SetGamePaused passes null, so an override must
// cope with null.
bool AGameModeBase::SetPause(APlayerController* PC)
{
    (void)PC;
    UWorld* World = GetWorld();
    if (!World || !AllowPausing())
        return false;
    World->SetPaused(true);
    return true;
}

// Does not ask AllowPausing, so a paused world can be resumed even where a new pause would be
// refused.
bool AGameModeBase::ClearPause()
{
    UWorld* World = GetWorld();
    if (!World)
        return false;
    World->SetPaused(false);
    return true;
}

AGameStateBase::AGameStateBase()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::GameState;
}

// Controllers -----------------------------------------------------------------

AController::AController()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::Controllers;
}

// Example: controller A holds pawn P and takes pawn Q from controller B. A releases P, B releases
// Q, and only then are A and Q linked.
void AController::Possess(APawn* InPawn)
{
    if (!IsValid(InPawn) || InPawn == GetPawn())
        return;
    if (GetPawn())
        UnPossess();
    // Must run before the new link is written, because UnPossess resets the pawn's Controller and
    // would wipe it.
    if (AController* Previous = InPawn->GetController())
        Previous->UnPossess();
    Pawn = InPawn;
    InPawn->Controller = this;
    InPawn->SetOwner(this);
    // Copied once at possession; the two rotations are not kept equal by this code afterwards.
    ControlRotation = InPawn->GetActorRotation();
    InPawn->PossessedBy(this);
    OnPossess(InPawn);
}

void AController::UnPossess()
{
    APawn* Current = GetPawn();
    // With no pawn held there are no notifications, so a repeated release is silent.
    if (!Current)
        return;
    OnUnPossess();
    Current->UnPossessed();
    Current->Controller.Reset();
    Pawn.Reset();
}

bool AController::IsLocalController() const
{
    return GetNetMode() == NM_Standalone;
}

void AController::EndPlay(EEndPlayReason::Type Reason)
{
    // UnPossess is virtual, so a destroyed player controller also resets its view target here.
    if (Reason == EEndPlayReason::Destroyed)
        UnPossess();
    AActor::EndPlay(Reason);
}

APlayerController::APlayerController()
{
    // Lets the controller run while the world is paused, so its tick can still call
    // SetPause(false).
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void APlayerController::BeginPlay()
{
    AController::BeginPlay();
    if (UWorld* World = GetWorld())
        World->AddController(this);
}

void APlayerController::EndPlay(EEndPlayReason::Type Reason)
{
    // Without authority, as on a client's copy, the pawn is not destroyed here; the base EndPlay
    // only unlinks it.
    if (Reason == EEndPlayReason::Destroyed && HasAuthority() && GetPawn())
        PawnLeavingGame();
    // Leaves the list before the HUD and the base class are wound up, so loops over the world's
    // controllers no longer meet it.
    if (UWorld* World = GetWorld())
        World->RemoveController(this);
    if (IsValid(MyHUD) && Reason == EEndPlayReason::Destroyed)
        MyHUD->Destroy();
    AController::EndPlay(Reason);
}

void APlayerController::TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction)
{
    AController::TickActor(DeltaTime, TickType, ThisTickFunction);
}

bool APlayerController::IsLocalController() const
{
    // The net mode settles the first two cases without looking at Player. That lets a standalone
    // controller act as local during login, before its ULocalPlayer is assigned.
    switch (GetNetMode())
    {
    case NM_Standalone: return true;
    case NM_DedicatedServer: return false;
    default: return Cast<ULocalPlayer>(Player) != nullptr;
    }
}

void APlayerController::Possess(APawn* InPawn)
{
    AController::Possess(InPawn);
    // With no pawn held, Possess(nullptr) also passes this test, and SetViewTarget turns the null
    // into the controller itself.
    if (GetPawn() == InPawn)
        SetViewTarget(InPawn);
}

void APlayerController::UnPossess()
{
    AController::UnPossess();
    // Without this the view would stay on the released pawn for as long as that pawn is valid.
    SetViewTarget(this);
}

void APlayerController::PawnLeavingGame()
{
    if (APawn* Current = GetPawn())
    {
        // Skips the override above, so the view target is not reset here. GetViewTarget drops the
        // pawn once it is no longer valid.
        AController::UnPossess();
        Current->Destroy();
    }
}

void APlayerController::SetViewTarget(AActor* NewViewTarget)
{
    // Null stands for viewing through the controller itself.
    ViewTarget = NewViewTarget ? NewViewTarget : this;
}

AActor* APlayerController::GetViewTarget() const
{
    AActor* Target = ViewTarget.Get();
    // The target is held weakly and can vanish at any time, so validity is tested on each call.
    if (IsValid(Target))
        return Target;
    APawn* Current = GetPawn();
    return Current ? static_cast<AActor*>(Current) : const_cast<APlayerController*>(this);
}

void APlayerController::GetPlayerViewPoint(FVector& OutLocation, FRotator& OutRotation) const
{
    OutLocation = CameraView.Location;
    OutRotation = CameraView.Rotation;
}

void APlayerController::UpdateCameraView(float DeltaTime)
{
    AActor* Target = GetViewTarget();
    FMinimalViewInfo View;
    // Begins with the target's own place and rotation, which stand if it has no active camera
    // component. In that case the field of view keeps the struct's default.
    View.Location = Target->GetActorLocation();
    View.Rotation = Target == this ? GetControlRotation() : Target->GetActorRotation();
    if (UCameraComponent* Camera = Target->FindComponentByClass<UCameraComponent>())
        if (Camera->IsActive())
            Camera->GetCameraView(DeltaTime, View);
    CameraView = View;
}

bool APlayerController::SetPause(bool bPause)
{
    UWorld* World = GetWorld();
    // A client's world has no game mode, so pausing from there answers false.
    AGameModeBase* Mode = World ? World->GetAuthGameMode() : nullptr;
    if (!Mode)
        return false;
    return bPause ? Mode->SetPause(this) : Mode->ClearPause();
}

bool APlayerController::IsPaused() const
{
    const UWorld* World = GetWorld();
    return World && World->IsPaused();
}

void APlayerController::ClientTravel(const FString& URL, ETravelType TravelType, bool bSeamless)
{
    (void)bSeamless;
    // Nothing opens at this point: the current world keeps running until the loop has finished its
    // tick.
    if (UWorld* World = GetWorld(); World && IsLocalController())
        World->SetPendingTravel(URL, TravelType == TRAVEL_Absolute);
}

FString APlayerController::ConsoleCommand(const FString& Command, bool bWriteToLog)
{
    (void)bWriteToLog;
    const FString Verb = Command.TrimStartAndEnd();
    if (Verb.Equals("quit", ESearchCase::IgnoreCase) || Verb.Equals("exit", ESearchCase::IgnoreCase))
    {
        // Only sets a flag, so the current frame still runs to its end.
        if (GEngine)
            GEngine->RequestExit();
        return FString();
    }
    return FString();
}

void APlayerController::ClientSetHUD(TSubclassOf<AHUD> HUDClass)
{
    UWorld* World = GetWorld();
    // Controllers of remote players return here, so they never own a HUD through this call.
    if (!World || !IsLocalController())
        return;
    if (IsValid(MyHUD))
        MyHUD->Destroy();
    FActorSpawnParameters Params;
    Params.Owner = this;
    MyHUD = World->SpawnActor<AHUD>(HUDClass ? HUDClass.Get() : AHUD::StaticClass(), FTransform::Identity, Params);
    if (MyHUD)
        MyHUD->PlayerOwner = this;
}

// Pawns -----------------------------------------------------------------------

APawn::APawn()
{
}

AController* APawn::GetController() const
{
    return Controller.Get();
}

bool APawn::IsLocallyControlled() const
{
    const AController* Current = GetController();
    // An unpossessed pawn is not locally controlled, even in a standalone world.
    return Current && Current->IsLocalController();
}

FRotator APawn::GetControlRotation() const
{
    const AController* Current = GetController();
    // Without a controller this is the zero rotation, not the pawn's own facing.
    return Current ? Current->GetControlRotation() : FRotator::ZeroRotator;
}

void APawn::PossessedBy(AController* NewController)
{
    (void)NewController;
}

void APawn::UnPossessed()
{
}

void APawn::EndPlay(EEndPlayReason::Type Reason)
{
    // The virtual UnPossess also moves a player controller's view back to itself. After
    // PawnLeavingGame the link is already gone and nothing happens here.
    if (Reason == EEndPlayReason::Destroyed)
        if (AController* Current = GetController())
            Current->UnPossess();
    AActor::EndPlay(Reason);
}

ACharacter::ACharacter()
{
    MakeComponents(UCharacterMovementComponent::StaticClass());
}

// Lets a subclass choose its movement component at construction, since MakeComponents creates it
// just once.
ACharacter::ACharacter(UClass* MovementClass)
{
    MakeComponents(MovementClass);
}

void ACharacter::MakeComponents(UClass* MovementClass)
{
    CapsuleComponent = CreateDefaultSubobject<UCapsuleComponent>("CollisionCylinder");
    // Radius, then half height with the round ends included: the capsule is 68 across and 176
    // tall.
    CapsuleComponent->InitCapsuleSize(34.0, 88.0);
    CapsuleComponent->SetCollisionObjectType(ECC_Pawn);
    // The capsule is the root, so moving it carries the attached mesh and the whole actor along.
    SetRootComponent(CapsuleComponent);
    Mesh = CreateDefaultSubobject<USceneComponent>("CharacterMesh0");
    Mesh->SetupAttachment(CapsuleComponent);
    // Null or a class that is no character movement gives the standard component, so the typed
    // pointer below always fits.
    UClass* Movement = MovementClass && MovementClass->IsChildOf(UCharacterMovementComponent::StaticClass())
                           ? MovementClass
                           : UCharacterMovementComponent::StaticClass();
    CharacterMovement = NewObject<UCharacterMovementComponent>(this, Movement, "CharMoveComp");
    // The movement component moves the component named here, so it is handed the root capsule.
    if (CharacterMovement)
        CharacterMovement->SetUpdatedComponent(CapsuleComponent);
}

// HUD and cameras -------------------------------------------------------------

AHUD::AHUD()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void UCameraComponent::GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const
{
    (void)DeltaTime;
    // Replaces what UpdateCameraView filled in from the actor, so a camera mounted off the actor's
    // origin gives its own viewpoint.
    DesiredView.Location = GetComponentLocation();
    DesiredView.Rotation = GetComponentRotation();
    DesiredView.FOV = FieldOfView;
}

ACameraActor::ACameraActor()
{
    CameraComponent = CreateDefaultSubobject<UCameraComponent>("CameraComponent");
    // The camera is the root, so placing the actor places the view.
    SetRootComponent(CameraComponent);
}

// Statics ---------------------------------------------------------------------

namespace
{
// Lets the helpers below accept a null object and treat it like one without a world.
UWorld* WorldOf(const UObject* Object)
{
    return Object ? Object->GetWorld() : nullptr;
}
} // namespace

void UGameplayStatics::OpenLevel(const UObject* WorldContextObject, FName LevelName, bool bAbsolute,
                                 const FString& Options)
{
    UWorld* World = WorldOf(WorldContextObject);
    if (!World)
        return;
    FString URL = LevelName.ToString();
    // The separator is added only when it is not there: "/Maps/A" with "x=1" or "?x=1" gives
    // "/Maps/A?x=1" both times. The engine loop treats a name without a leading slash as a server
    // address.
    if (!Options.IsEmpty())
        URL += Options.StartsWith("?") ? Options : FString("?") + Options;
    World->SetPendingTravel(URL, bAbsolute);
}

UGameInstance* UGameplayStatics::GetGameInstance(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetGameInstance() : nullptr;
}

AGameModeBase* UGameplayStatics::GetGameMode(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetAuthGameMode() : nullptr;
}

AGameStateBase* UGameplayStatics::GetGameState(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetGameState() : nullptr;
}

APlayerController* UGameplayStatics::GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex)
{
    UWorld* World = WorldOf(WorldContextObject);
    // The index counts the world's list as it stands, remote players included, so on a server
    // index 0 need not be a local player. An index out of range gives null.
    if (!World || !World->GetPlayerControllers().IsValidIndex(PlayerIndex))
        return nullptr;
    return World->GetPlayerControllers()[PlayerIndex];
}

bool UGameplayStatics::SetGamePaused(const UObject* WorldContextObject, bool bPaused)
{
    UWorld* World = WorldOf(WorldContextObject);
    AGameModeBase* Mode = World ? World->GetAuthGameMode() : nullptr;
    if (!Mode)
        return false;
    // Goes through the game mode, so AllowPausing can refuse the pause, and without a game mode
    // the answer is false.
    return bPaused ? Mode->SetPause(nullptr) : Mode->ClearPause();
}

bool UGameplayStatics::IsGamePaused(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World && World->IsPaused();
}

void UKismetSystemLibrary::QuitGame(const UObject* WorldContextObject, APlayerController* SpecificPlayer)
{
    (void)WorldContextObject;
    (void)SpecificPlayer;
    // Ends the whole program whichever player is named; the loop sees the request through
    // IsExitRequested.
    if (GEngine)
        GEngine->RequestExit();
}

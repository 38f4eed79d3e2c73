#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/GameModeBase.h"
#include "Framework/HUD.h"
#include "Framework/Player.h"
#include "World/World.h"

IMPLEMENT_CLASS(AController, AActor)
IMPLEMENT_CLASS(APlayerController, AController)
IMPLEMENT_CLASS(UPlayer, UObject)
IMPLEMENT_CLASS(ULocalPlayer, UPlayer)

AController::AController()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::Controllers;
}

void AController::Possess(APawn* InPawn)
{
    if (!IsValid(InPawn) || InPawn == GetPawn())
        return;
    if (GetPawn())
        UnPossess();
    if (AController* Previous = InPawn->GetController())
        Previous->UnPossess();
    Pawn = InPawn;
    InPawn->Controller = this;
    InPawn->SetOwner(this);
    ControlRotation = InPawn->GetActorRotation();
    InPawn->PossessedBy(this);
    OnPossess(InPawn);
}

void AController::UnPossess()
{
    APawn* Current = GetPawn();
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
    if (Reason == EEndPlayReason::Destroyed)
        UnPossess();
    AActor::EndPlay(Reason);
}

APlayerController::APlayerController()
{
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
    if (Reason == EEndPlayReason::Destroyed && HasAuthority() && GetPawn())
        PawnLeavingGame();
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
    switch (GetNetMode())
    {
    case NM_Standalone:
        return true;
    case NM_DedicatedServer:
        return false;
    default:
        return Cast<ULocalPlayer>(Player) != nullptr;
    }
}

void APlayerController::Possess(APawn* InPawn)
{
    AController::Possess(InPawn);
    if (GetPawn() == InPawn)
        SetViewTarget(InPawn);
}

void APlayerController::UnPossess()
{
    AController::UnPossess();
    SetViewTarget(this);
}

void APlayerController::PawnLeavingGame()
{
    if (APawn* Current = GetPawn())
    {
        AController::UnPossess();
        Current->Destroy();
    }
}

void APlayerController::SetViewTarget(AActor* NewViewTarget)
{
    ViewTarget = NewViewTarget ? NewViewTarget : this;
}

AActor* APlayerController::GetViewTarget() const
{
    AActor* Target = ViewTarget.Get();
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
    if (UWorld* World = GetWorld(); World && IsLocalController())
        World->SetPendingTravel(URL, TravelType == TRAVEL_Absolute);
}

FString APlayerController::ConsoleCommand(const FString& Command, bool bWriteToLog)
{
    (void)bWriteToLog;
    const FString Verb = Command.TrimStartAndEnd();
    if (Verb.Equals("quit", ESearchCase::IgnoreCase) || Verb.Equals("exit", ESearchCase::IgnoreCase))
    {
        if (GEngine)
            GEngine->RequestExit();
        return FString();
    }
    return FString();
}

void APlayerController::ClientSetHUD(TSubclassOf<AHUD> HUDClass)
{
    UWorld* World = GetWorld();
    if (!World || !IsLocalController())
        return;
    if (IsValid(MyHUD))
        MyHUD->Destroy();
    FActorSpawnParameters Params;
    Params.Owner = this;
    MyHUD = World->SpawnActor<AHUD>(HUDClass ? HUDClass.Get() : AHUD::StaticClass(), FTransform::Identity,
                                    Params);
    if (MyHUD)
        MyHUD->PlayerOwner = this;
}

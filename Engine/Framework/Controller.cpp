/*
 * Links a controller to its pawn, works out the view it sees, and passes local keyboard, mouse and
 * cursor requests to the process-wide FInputState. AController keeps the two sides of a possession
 * in step, and APlayerController moves its view target along with them. UpdateCameraView stores
 * one view in CameraView; view point queries and screen projection read that stored copy, so they
 * lag any movement made since. Input calls first ask IsLocalController, because the input state is
 * shared by the whole process.
 */
#include "Framework/Controller.h"

#include "Canvas/GameViewport.h"
#include "Framework/Engine.h"
#include "Framework/GameModeBase.h"
#include "Framework/HUD.h"
#include "Framework/Player.h"
#include "Input/InputState.h"
#include "World/World.h"

#include <cmath>

IMPLEMENT_CLASS(AController, AActor)
IMPLEMENT_CLASS(APlayerController, AController)
IMPLEMENT_CLASS(UPlayer, UObject)
IMPLEMENT_CLASS(ULocalPlayer, UPlayer)

namespace
{
constexpr float FallbackFieldOfView = 90.0f; // degrees, for a view whose angle is unusable
constexpr double NearestDepth = 1e-4;        // cm in front of the camera for a point to project

// The first valid local controller in list order decides input and cursor for the process. Null
// means this world has no local player.
APlayerController* FirstLocalController(const UWorld& World)
{
    for (APlayerController* Each : World.GetPlayerControllers())
        if (IsValid(Each) && Each->IsLocalController())
            return Each;
    return nullptr;
}
} // namespace

AController::AController()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::Controllers;
}

void AController::Possess(APawn* InPawn)
{
    // An invalid pawn, or the one already held, changes nothing and fires no notifications.
    if (!IsValid(InPawn) || InPawn == GetPawn())
        return;
    if (GetPawn())
        UnPossess();
    if (AController* Previous = InPawn->GetController())
        Previous->UnPossess();
    // Links, owner and control rotation are all in place before PossessedBy and OnPossess run, so
    // handlers see a finished possession.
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
    // Both notifications run while the links still stand, so a handler can still reach the other
    // side. Clearing the links first would leave it with null.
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
    // Only destruction releases the pawn. On a level transition or quit the links stay as they
    // are.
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
    // Joins the list that FirstLocalController walks; EndPlay takes the controller out again.
    if (UWorld* World = GetWorld())
        World->AddController(this);
}

void APlayerController::EndPlay(EEndPlayReason::Type Reason)
{
    // PawnLeavingGame is virtual, so an override may keep the pawn alive. A pawn still possessed
    // afterwards is released by AController::EndPlay below.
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
    // Standalone is local even before Player is set. In the remaining net modes the type of Player
    // decides, and a null Player is not local.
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
    // The base call may have refused the pawn, so the view moves only if InPawn really is the
    // current one.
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
        // The base version is called by name, which skips overrides of UnPossess. Unlinking before
        // Destroy means the pawn's own EndPlay finds no controller to release.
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
    // Falls back from the set target to the pawn, then to the controller itself. The answer is
    // never null, which UpdateCameraView relies on.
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
    // ControlRotation steers the view only when the controller views itself. For another target
    // its actor rotation is used, until an active camera component overwrites it.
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
    // Only records the request on the world; the engine loop carries it out after the world's
    // tick. Partial and relative travel are both passed on as not absolute.
    if (UWorld* World = GetWorld(); World && IsLocalController())
        World->SetPendingTravel(URL, TravelType == TRAVEL_Absolute);
}

FString APlayerController::ConsoleCommand(const FString& Command, bool bWriteToLog)
{
    (void)bWriteToLog;
    if (GEngine)
        GEngine->Exec(Command);
    return FString();
}

void APlayerController::ClientSetHUD(TSubclassOf<AHUD> HUDClass)
{
    UWorld* World = GetWorld();
    if (!World || !IsLocalController())
        return;
    // The old HUD goes before its successor is spawned, so repeated calls leave one HUD.
    if (IsValid(MyHUD))
        MyHUD->Destroy();
    FActorSpawnParameters Params;
    Params.Owner = this;
    MyHUD = World->SpawnActor<AHUD>(HUDClass ? HUDClass.Get() : AHUD::StaticClass(), FTransform::Identity,
                                    Params);
    // PlayerOwner is set after the spawn returns, so code running inside the spawn does not see it
    // yet.
    if (MyHUD)
        MyHUD->PlayerOwner = this;
}

bool APlayerController::IsInputKeyDown(const FKey& Key) const
{
    return IsLocalController() && FInputState::Get().IsKeyDown(Key);
}

bool APlayerController::WasInputKeyJustPressed(const FKey& Key) const
{
    return IsLocalController() && FInputState::Get().WasKeyJustPressed(Key);
}

bool APlayerController::WasInputKeyJustReleased(const FKey& Key) const
{
    return IsLocalController() && FInputState::Get().WasKeyJustReleased(Key);
}

float APlayerController::GetInputAnalogKeyState(const FKey& Key) const
{
    return IsLocalController() ? FInputState::Get().GetKeyValue(Key) : 0.0f;
}

void APlayerController::GetInputMouseDelta(float& DeltaX, float& DeltaY) const
{
    const bool bLocal = IsLocalController();
    DeltaX = bLocal ? FInputState::Get().GetMouseDeltaX() : 0.0f;
    DeltaY = bLocal ? FInputState::Get().GetMouseDeltaY() : 0.0f;
}

bool APlayerController::GetMousePosition(float& LocationX, float& LocationY) const
{
    if (!IsLocalController() || !KXViewport::HasViewport())
    {
        LocationX = -1.0f;
        LocationY = -1.0f;
        return false;
    }
    return FInputState::Get().GetMousePosition(LocationX, LocationY);
}

void APlayerController::SetInputMode(const FInputModeGameOnly& Mode)
{
    (void)Mode;
    if (!IsLocalController())
        return;
    FInputState::Get().SetInputMode(EInputMode::GameOnly);
    // Sends the cursor wish at once instead of waiting for the next input slot.
    FInputState::Get().SetCursorWanted(bShowMouseCursor);
}

void APlayerController::SetInputMode(const FInputModeGameAndUI& Mode)
{
    (void)Mode; // the pointer is never locked to the viewport, nor hidden while it is free
    if (!IsLocalController())
        return;
    FInputState::Get().SetInputMode(EInputMode::GameAndUI);
    FInputState::Get().SetCursorWanted(bShowMouseCursor);
}

void APlayerController::FlushPressedKeys()
{
    if (IsLocalController())
        FInputState::Get().FlushPressedKeys();
}

bool APlayerController::ProjectWorldLocationToScreen(const FVector& WorldLocation, FVector2D& ScreenLocation,
                                                     bool bPlayerViewportRelative) const
{
    (void)bPlayerViewportRelative; // one player fills the viewport
    int32 Width = 0;
    int32 Height = 0;
    if (!IsLocalController() || !KXViewport::TryGetSize(Width, Height))
        return false;
    return KXEngine::ProjectWorldToScreen(CameraView, Width, Height, WorldLocation, ScreenLocation);
}

void APlayerController::GetViewportSize(int32& SizeX, int32& SizeY) const
{
    if (!KXViewport::TryGetSize(SizeX, SizeY))
    {
        SizeX = 0;
        SizeY = 0;
    }
}

void KXEngine::UpdateInput(UWorld& World)
{
    // Without a local controller the input state is not updated by this world.
    if (!FirstLocalController(World))
        return;
    FInputState::Get().Update();
    ApplyMouseCursor(World);
}

void KXEngine::ApplyMouseCursor(UWorld& World)
{
    if (APlayerController* Local = FirstLocalController(World))
        FInputState::Get().SetCursorWanted(Local->bShowMouseCursor);
}

// Example: a 1920 × 1080 viewport, a 90 degree field of view and a point 100 ahead, 50 right and
// 25 up. TanHalf is 1, NdcX is 0.5 and NdcY is 25 × 1.778 / 100 = 0.444, which lands on pixel
// (1440, 300).
bool KXEngine::ProjectWorldToScreen(const FMinimalViewInfo& View, int32 Width, int32 Height,
                                    const FVector& WorldLocation, FVector2D& OutScreen)
{
    if (Width <= 0 || Height <= 0)
        return false;
    // Engine space seen from the camera: X the depth ahead, Y right, Z up.
    const FVector Local = View.Rotation.UnrotateVector(WorldLocation - View.Location);
    // Written as a negated comparison so that a NaN depth is rejected too. It also keeps the
    // divisions below away from zero.
    if (!(Local.X > NearestDepth))
        return false;
    // Near 0 or 180 degrees the tangent collapses or explodes. NaN fails both comparisons and
    // takes the fallback as well.
    const float Fov = View.FOV > 0.01f && View.FOV < 179.0f ? View.FOV : FallbackFieldOfView;
    const double TanHalf = std::tan(FMath::DegreesToRadians(double(Fov)) * 0.5);
    const double Aspect = double(Width) / double(Height);
    const double NdcX = Local.Y / (Local.X * TanHalf);
    // The angle is horizontal, so the height is scaled by the aspect ratio to keep pixels square.
    const double NdcY = Local.Z * Aspect / (Local.X * TanHalf);
    if (!std::isfinite(NdcX) || !std::isfinite(NdcY))
        return false;
    // Maps -1..1 to pixels. Y is flipped because it grows upward in the view and downward on the
    // screen.
    OutScreen = FVector2D((1.0 + NdcX) * 0.5 * Width, (1.0 - NdcY) * 0.5 * Height);
    return true;
}

#pragma once
// AController and APlayerController. A controller possesses at most one
// pawn; possession links both ways, makes the controller the pawn's owner,
// takes the control rotation from the pawn and views through it. A player
// controller belongs to a player: a local one on this machine, or a remote
// connection on the server. Player controllers tick in the controller slot
// of the frame, also while paused.
// - Only the local controller reads the keyboard and mouse (the process's
//   input, updated in the frame's input slot); any other answers false or 0
//   and its mode calls change nothing.
// - Projection and the viewport size need the game viewport: with none (a
//   headless run) nothing projects and the size is 0 × 0.

#include "Core/Vector2D.h"
#include "Framework/CameraComponent.h"
#include "Framework/Pawn.h"
#include "Input/InputCoreTypes.h"
#include "Input/InputModes.h"
#include "World/Actor.h"

class AHUD;
class UPlayer;

enum ETravelType : uint8
{
    TRAVEL_Absolute,
    TRAVEL_Partial,
    TRAVEL_Relative,
};

UCLASS()
class AController : public AActor
{
    GENERATED_BODY()

public:
    AController();

    virtual void Possess(APawn* InPawn);
    virtual void UnPossess();
    APawn* GetPawn() const { return Pawn.Get(); }
    template <typename T> T* GetPawn() const { return Cast<T>(GetPawn()); }
    FRotator GetControlRotation() const { return ControlRotation; }
    virtual void SetControlRotation(const FRotator& NewRotation) { ControlRotation = NewRotation; }
    virtual bool IsLocalController() const;

protected:
    virtual void OnPossess(APawn* InPawn) { (void)InPawn; }
    virtual void OnUnPossess() {}
    void EndPlay(EEndPlayReason::Type Reason) override;

private:
    TWeakObjectPtr<APawn> Pawn;
    FRotator ControlRotation = FRotator::ZeroRotator;
};

UCLASS()
class APlayerController : public AController
{
    GENERATED_BODY()

public:
    APlayerController();

    void BeginPlay() override;
    void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction) override;
    bool IsLocalController() const override;
    bool IsLocalPlayerController() const { return IsLocalController(); }

    void Possess(APawn* InPawn) override;
    void UnPossess() override;
    // The controller leaves the game while it has a pawn: the engine's own
    // handling destroys the pawn.
    virtual void PawnLeavingGame();

    void SetViewTarget(AActor* NewViewTarget);
    AActor* GetViewTarget() const;
    // The view computed in the frame's camera slot.
    const FMinimalViewInfo& GetCameraView() const { return CameraView; }
    void GetPlayerViewPoint(FVector& OutLocation, FRotator& OutRotation) const;
    void UpdateCameraView(float DeltaTime);

    // Pauses or unpauses the world when the game mode allows it.
    virtual bool SetPause(bool bPause);
    bool IsPaused() const;
    // Travels this player's machine to a map ("/Engine/Maps/Entry") or a
    // server address, at the end of the frame.
    void ClientTravel(const FString& URL, ETravelType TravelType, bool bSeamless = false);
    // Runs a console command through the engine ("quit", "ToggleFullscreen",
    // whatever the program registered). Answers what the command printed.
    FString ConsoleCommand(const FString& Command, bool bWriteToLog = true);

    // The HUD of a local controller.
    void ClientSetHUD(TSubclassOf<AHUD> HUDClass);
    AHUD* GetHUD() const { return MyHUD; }

    // Keys and mouse buttons by the engine's key names: held now, or went
    // down (up) at least once this frame.
    bool IsInputKeyDown(const FKey& Key) const;
    bool WasInputKeyJustPressed(const FKey& Key) const;
    bool WasInputKeyJustReleased(const FKey& Key) const;
    // A mouse axis's raw value this frame (MouseX, MouseY); 1 or 0 for a key.
    float GetInputAnalogKeyState(const FKey& Key) const;
    // Raw mouse motion of this frame in mouse counts, X right and Y up.
    void GetInputMouseDelta(float& DeltaX, float& DeltaY) const;
    // The pointer in viewport pixels; false with (-1, -1) when there is none.
    bool GetMousePosition(float& LocationX, float& LocationY) const;
    // This controller has a player's input: it is the local controller.
    bool HasPlayerInput() const { return IsLocalController(); }
    // Game only: the mouse is captured while bShowMouseCursor is off. Game
    // and interface: the pointer is free, shown while bShowMouseCursor is on.
    void SetInputMode(const FInputModeGameOnly& Mode);
    void SetInputMode(const FInputModeGameAndUI& Mode);
    // Every key is up until pressed again.
    void FlushPressedKeys();

    // The pixel WorldLocation falls on in this controller's view (the camera
    // slot's view, horizontal field of view, the viewport's size); false when
    // it lies behind the camera or there is no viewport. A point in front but
    // outside the view still projects (off the screen's edges).
    bool ProjectWorldLocationToScreen(const FVector& WorldLocation, FVector2D& ScreenLocation,
                                      bool bPlayerViewportRelative = false) const;
    void GetViewportSize(int32& SizeX, int32& SizeY) const;

    UPlayer* Player = nullptr;
    // Wanted over the game's view; the platform follows in the input and HUD slots.
    bool bShowMouseCursor = false;

protected:
    void EndPlay(EEndPlayReason::Type Reason) override;

private:
    TWeakObjectPtr<AActor> ViewTarget;
    FMinimalViewInfo CameraView;
    AHUD* MyHUD = nullptr;
};

namespace KXEngine
{
// The input slot of a world with a local player: the process's input takes
// this frame's events, and the local controller's cursor wish is applied.
void UpdateInput(UWorld& World);
// Hands the first local controller's bShowMouseCursor to the input service.
void ApplyMouseCursor(UWorld& World);
// The projection of ProjectWorldLocationToScreen for a view and a viewport
// of Width × Height pixels.
[[nodiscard]] bool ProjectWorldToScreen(const FMinimalViewInfo& View, int32 Width, int32 Height,
                                        const FVector& WorldLocation, FVector2D& OutScreen);
} // namespace KXEngine

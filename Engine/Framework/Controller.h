#pragma once
// AController and APlayerController. A controller possesses at most one
// pawn; possession links both ways, makes the controller the pawn's owner,
// takes the control rotation from the pawn and views through it. A player
// controller belongs to a player: a local one on this machine, or a remote
// connection on the server. Player controllers tick in the controller slot
// of the frame, also while paused.

#include "Framework/CameraComponent.h"
#include "Framework/Pawn.h"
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
    // Runs a console command: "quit"/"exit" ask the engine to end; others
    // go to whatever registered them. Answers what the command printed.
    FString ConsoleCommand(const FString& Command, bool bWriteToLog = true);

    // The HUD of a local controller.
    void ClientSetHUD(TSubclassOf<AHUD> HUDClass);
    AHUD* GetHUD() const { return MyHUD; }

    UPlayer* Player = nullptr;

protected:
    void EndPlay(EEndPlayReason::Type Reason) override;

private:
    TWeakObjectPtr<AActor> ViewTarget;
    FMinimalViewInfo CameraView;
    AHUD* MyHUD = nullptr;
};

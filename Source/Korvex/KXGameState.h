#pragma once
// AKXGameState: the replicated state of a battle, one per world. On the
// server or in a single-player game the director and its rules write it and
// everybody reads it (through KX::GS); clients receive its fifteen
// replicated properties 20 times a second. It also holds the two queues of
// shown events that the director sends to ready clients at the end of each
// of its frames, and a client's projectile visuals.
// - Positions in MarkerPos are game metres; the records of the queues carry
//   engine centimetres.
// - The local fields are never replicated; Clock, OverTime and SinceBuilt
//   are seconds.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/Reflection.h"
#include "Core/String.h"
#include "Framework/GameStateBase.h"
#include "KXNet.h"

UCLASS()
class AKXGameState : public AGameStateBase
{
    GENERATED_BODY()

public:
    // One projectile visual on a client.
    struct FFlying
    {
        uint8 Id = 0;                         // projectile number of its Rocket event
        AActor* Actor = nullptr;              // the visual
        FVector Pos = FVector(0.0, 0.0, 0.0); // game metres
        FVector Vel = FVector(0.0, 0.0, 0.0); // metres per second; zero once stopped
        double Life = 0.0;                    // seconds left
        double Trail = 0.0;                   // seconds to the next trail puff
    };

    AKXGameState();

    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override;

    // A remote client's driver of the battle (nothing elsewhere): builds the
    // level once, reports ready, sets up and steps the replicated soldiers
    // and other persons, topples animals, flies projectile visuals, shows the
    // order marker and presents the scene. The frame is clamped to 0.1 s.
    void Tick(float DeltaSeconds) override;
    // Moves the client's projectile visuals; one stops where the world stands
    // and goes within 1 s, a free one after 4 s.
    void StepFlying(double Dt);

    // Sends the queued events to every ready controller in chunks of at most
    // 12, then empties both queues.
    void SendShown();
    // Plays one received event on a client; nothing before the level is
    // built, nothing for an unknown kind. Keys that are no safe file-name
    // part play nothing. At most MAX_FLYING visuals fly at once.
    void Play(const FKXShown& Event);

    UPROPERTY(Replicated)
    int32 LevelIndex = 0; // level 0..9 of the battle
    UPROPERTY(Replicated)
    bool bStarted = false; // the battle is set up
    UPROPERTY(Replicated)
    bool bActive = false; // the battle runs (the clock advances)
    UPROPERTY(Replicated)
    bool bOver = false;
    UPROPERTY(Replicated)
    int32 Winner = -1; // winning side, -1 none
    UPROPERTY(Replicated)
    bool bTeamBattle = false;
    UPROPERTY(Replicated)
    bool bEnemiesAlerted = false; // first contact has happened
    UPROPERTY(Replicated)
    int32 Order[2] = {0, 1}; // squad order per side: 0 follow, 1 hold, 2 move to the marker, 3 attack
    UPROPERTY(Replicated)
    FVector MarkerPos[2] = {FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)}; // game metres
    UPROPERTY(Replicated)
    bool bBuiltTanks = true; // this battle was built with tanks
    UPROPERTY(Replicated)
    int32 BuiltSquad = 5; // squad size this battle was built with
    UPROPERTY(Replicated)
    bool bCleared = false; // every defender is down (campaign)
    UPROPERTY(Replicated)
    FString Objective[2]; // objective text per side
    UPROPERTY(Replicated)
    uint32 AnimalsDown = 0; // bit i: animal i of the scene has been toppled
    UPROPERTY(Replicated)
    uint32 AnimalsLeft = 0; // bit i: animal i fell to the left

    double Clock = 0.0;    // battle clock
    double OverTime = 0.0; // client: seconds since bOver was seen set
    static constexpr int32 MAX_FLYING = 64;
    TArray<FFlying> Flying;
    TArray<FKXShown> Shown;     // sent unreliably
    TArray<FKXShown> ShownSure; // sent reliably
    double SinceBuilt = 0.0;    // client: seconds since the scene was built
    bool bReadySent = false;
    bool bBattleReadyShown = false;
};

#pragma once
// UKXPlayerMove: the person's character movement. It adds two wishes of the
// player that change the speed, sprint and aim, which the body's step sets
// every frame on the owning machine before the movement runs. Speeds are
// engine centimetres per second.
// - Walking (nav-walking too) and falling: 950 sprinting (not aiming, not
//   crouched), else 600, or 360 aiming; crouched halves it (300, 180). The
//   air keeps the limit the person had on the ground.
// - Every other mode (flying, swimming, custom) keeps the engine's limits.
// - The two wishes travel with each saved move as the first two custom move
//   flags, so a replay after a correction uses the wishes it was made with.

#include "Movement/CharacterMovementComponent.h"

UCLASS()
class UKXPlayerMove : public UCharacterMovementComponent
{
    GENERATED_BODY()

public:
    UKXPlayerMove();

    float GetMaxSpeed() const override;
    // The owning client's prediction data, an FKXPrediction made on first use.
    FNetworkPredictionData_Client_Character* GetPredictionData_Client() const override;
    // A received or replayed move's flags: the engine's, then sprint (0x10) and aim (0x20).
    void UpdateFromCompressedFlags(uint8 Flags) override;

    bool bWantsSprint = false; // the player wants to sprint
    bool bAiming = false;      // the player is aiming down the sights
};

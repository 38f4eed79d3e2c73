/*
 * Gives a person walking, aiming and sprinting speeds that the client can predict and the server
 * can repeat. The sprint and aim wishes are copied from the movement component into each saved
 * move, packed into two custom flag bits, and unpacked into the same two fields on the receiving
 * side. GetMaxSpeed works from those fields, the crouch state and the movement mode, so both sides
 * reach the same limit when these agree.
 */
#include "KXPlayerMove.h"

#include "Framework/Pawn.h"

#include <memory>

IMPLEMENT_CLASS(UKXPlayerMove, UCharacterMovementComponent)

namespace
{
constexpr uint8 SPRINT_FLAG = FCharacterMoveFlags::FLAG_Custom_0;
constexpr uint8 AIM_FLAG = FCharacterMoveFlags::FLAG_Custom_1;
constexpr float WALK_CM_S = 600.0f;
constexpr float AIM_CM_S = 360.0f;
constexpr float SPRINT_CM_S = 950.0f;
constexpr float CROUCHED_HALF_HEIGHT_CM = 52.0f;

// One saved move of the person: the engine's move with the sprint and aim wishes.
class FKXSavedMove : public FSavedMove_Character
{
public:
    void Clear() override
    {
        FSavedMove_Character::Clear();
        // Saved moves are reused, so a wish left here could leak into a later move.
        bSprint = bAim = false;
    }
    void SetMoveFor(ACharacter* Character, float InDeltaTime, const FVector& NewAccel,
                    FNetworkPredictionData_Client_Character& ClientData) override
    {
        FSavedMove_Character::SetMoveFor(Character, InDeltaTime, NewAccel, ClientData);
        if (const UKXPlayerMove* Move =
                Character ? Cast<UKXPlayerMove>(Character->GetCharacterMovement()) : nullptr)
        {
            bSprint = Move->bWantsSprint;
            bAim = Move->bAiming;
        }
    }
    bool CanCombineWith(const FSavedMovePtr& NewMove, ACharacter* InCharacter, float MaxDelta) const override
    {
        // The cast holds because AllocateNewMove below makes every move an FKXSavedMove.
        const FKXSavedMove* Other = static_cast<const FKXSavedMove*>(NewMove.get());
        // Moves with different wishes can have different speed limits, so merging them could
        // replay part of the path at the wrong speed.
        if (!Other || Other->bSprint != bSprint || Other->bAim != bAim)
            return false;
        return FSavedMove_Character::CanCombineWith(NewMove, InCharacter, MaxDelta);
    }
    void PrepMoveFor(ACharacter* Character) override
    {
        FSavedMove_Character::PrepMoveFor(Character);
        // A replay must run under the wishes of its own moment, not the current ones.
        if (UKXPlayerMove* Move =
                Character ? Cast<UKXPlayerMove>(Character->GetCharacterMovement()) : nullptr)
        {
            Move->bWantsSprint = bSprint;
            Move->bAiming = bAim;
        }
    }
    uint8 GetCompressedFlags() const override
    {
        return uint8(FSavedMove_Character::GetCompressedFlags() | (bSprint ? SPRINT_FLAG : 0) |
                     (bAim ? AIM_FLAG : 0));
    }

    bool bSprint = false;
    bool bAim = false;
};

// The person's client prediction data: it hands out the person's saved moves.
class FKXPrediction : public FNetworkPredictionData_Client_Character
{
public:
    using FNetworkPredictionData_Client_Character::FNetworkPredictionData_Client_Character;
    FSavedMovePtr AllocateNewMove() override { return std::make_shared<FKXSavedMove>(); }
};
} // namespace

UKXPlayerMove::UKXPlayerMove()
{
    NavAgentProps.bCanCrouch = true;
    CrouchedHalfHeight = CROUCHED_HALF_HEIGHT_CM;
    MaxWalkSpeed = WALK_CM_S;
}

float UKXPlayerMove::GetMaxSpeed() const
{
    // Falling is included so that a jump keeps the sprint limit; swimming, flying and the rest use
    // the engine's own.
    if (MovementMode != MOVE_Walking && MovementMode != MOVE_NavWalking && MovementMode != MOVE_Falling)
        return UCharacterMovementComponent::GetMaxSpeed();
    const bool bCrouching = IsCrouching();
    // Aiming or crouching overrides the sprint wish without clearing it.
    if (bWantsSprint && !bAiming && !bCrouching)
        return SPRINT_CM_S;
    const float Speed = bAiming ? AIM_CM_S : WALK_CM_S;
    // Crouched and aiming gives 360 / 2 = 180 cm/s, crouched alone 300.
    return bCrouching ? Speed / 2.0f : Speed;
}

FNetworkPredictionData_Client_Character* UKXPlayerMove::GetPredictionData_Client() const
{
    // Made on the first request, then kept; the component owns it.
    if (!ClientPredictionData)
        ClientPredictionData = std::make_unique<FKXPrediction>(*this);
    return ClientPredictionData.get();
}

void UKXPlayerMove::UpdateFromCompressedFlags(uint8 Flags)
{
    UCharacterMovementComponent::UpdateFromCompressedFlags(Flags);
    bWantsSprint = (Flags & SPRINT_FLAG) != 0;
    bAiming = (Flags & AIM_FLAG) != 0;
}

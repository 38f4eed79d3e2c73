#include "KXPlayerMove.h"

IMPLEMENT_CLASS(UKXPlayerMove, UCharacterMovementComponent)

namespace
{
constexpr float WALK_CM_S = 600.0f;
constexpr float AIM_CM_S = 360.0f;
constexpr float SPRINT_CM_S = 950.0f;
constexpr float CROUCHED_HALF_HEIGHT_CM = 52.0f;
} // namespace

UKXPlayerMove::UKXPlayerMove()
{
    NavAgentProps.bCanCrouch = true;
    CrouchedHalfHeight = CROUCHED_HALF_HEIGHT_CM;
    MaxWalkSpeed = WALK_CM_S;
}

float UKXPlayerMove::GetMaxSpeed() const
{
    if (MovementMode != MOVE_Walking && MovementMode != MOVE_NavWalking && MovementMode != MOVE_Falling)
        return UCharacterMovementComponent::GetMaxSpeed();
    const bool bCrouching = IsCrouching();
    if (bWantsSprint && !bAiming && !bCrouching)
        return SPRINT_CM_S;
    const float Speed = bAiming ? AIM_CM_S : WALK_CM_S;
    return bCrouching ? Speed / 2.0f : Speed;
}

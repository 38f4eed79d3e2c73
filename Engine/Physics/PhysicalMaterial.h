#pragma once
// UPhysicalMaterial: the surface of a rigid body, its friction and its
// restitution (bounciness). Owned by whoever made it (the grenade owns its
// own); a component refers to it through SetPhysMaterialOverride and the
// physics scene reads it when the component's body is rebuilt. Both sides.
// - A body without a material uses the default one: friction 0.7,
//   restitution 0.3, both combined by Average.
// - When two bodies touch, each value is combined by the larger of the two
//   bodies' combine modes in the order Average < Min < Multiply < Max.
// - Values are clamped to 0..10 (friction) and 0..1 (restitution) when read;
//   a non-finite value reads as the default.

#include "Core/Object.h"

namespace EFrictionCombineMode
{
enum Type : uint8
{
    Average,
    Min,
    Multiply,
    Max,
};
}

UCLASS()
class UPhysicalMaterial : public UObject
{
    GENERATED_BODY()

public:
    static constexpr float DefaultFriction = 0.7f;
    static constexpr float DefaultRestitution = 0.3f;

    float Friction = DefaultFriction;
    float Restitution = DefaultRestitution;
    EFrictionCombineMode::Type FrictionCombineMode = EFrictionCombineMode::Average;
    EFrictionCombineMode::Type RestitutionCombineMode = EFrictionCombineMode::Average;

    // The values as the physics scene uses them: clamped, defaults for
    // non-finite ones.
    float GetUsableFriction() const;
    float GetUsableRestitution() const;

    // Combines two values by the mode that the pair uses.
    static float Combine(float A, float B, EFrictionCombineMode::Type ModeA,
                         EFrictionCombineMode::Type ModeB);
};

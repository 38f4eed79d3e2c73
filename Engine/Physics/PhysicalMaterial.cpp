/*
 * Bounds a material's friction and restitution on reading and merges the values of two touching
 * bodies into one.
 */
#include "Physics/PhysicalMaterial.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UPhysicalMaterial, UObject)

namespace
{
constexpr float MaxFriction = 10.0f;

float Usable(float Value, float Fallback, float Hi)
{
    // The finite test comes first because clamp would pass a NaN through.
    return std::isfinite(Value) ? std::clamp(Value, 0.0f, Hi) : Fallback;
}
} // namespace

float UPhysicalMaterial::GetUsableFriction() const
{
    return Usable(Friction, DefaultFriction, MaxFriction);
}

float UPhysicalMaterial::GetUsableRestitution() const
{
    return Usable(Restitution, DefaultRestitution, 1.0f);
}

float UPhysicalMaterial::Combine(float A, float B, EFrictionCombineMode::Type ModeA,
                                 EFrictionCombineMode::Type ModeB)
{
    // Relies on the enum's numeric order: 0.7 with Average against 0.2 with Multiply gives
    // Multiply, 0.14.
    switch (std::max(ModeA, ModeB))
    {
    case EFrictionCombineMode::Min:
        return std::min(A, B);
    case EFrictionCombineMode::Multiply:
        return A * B;
    case EFrictionCombineMode::Max:
        return std::max(A, B);
    case EFrictionCombineMode::Average:
        break;
    }
    return 0.5f * (A + B);
}

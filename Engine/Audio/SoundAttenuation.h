#pragma once
// How a placed sound fades with distance and where it sits between the ears.
// Plain data kept by an audio component (its attenuation override), read on
// the game thread by the world's audio scene. Engine units: centimetres.
// - Within the shape's extent (a sphere's radius: AttenuationShapeExtents.X)
//   the gain is full; every shape is treated as that sphere.
// - Inverse: gain = min(1, 0.02 · FalloffDistance / distance), the distance
//   measured from the sound's centre: with FalloffDistance = 5000·R cm a
//   listener hears full level within R metres and R/d at d metres.
// - Linear: the gain falls from 1 at the extent to 0 at extent + falloff.
// - Pan: a source to the listener's right is louder in the right ear: the
//   near ear keeps the level, the far ear falls to a quarter for a source
//   straight to the side. Straight ahead, behind, above or below: both ears
//   alike.
// - Nothing here divides by zero: a zero, negative or NaN distance or
//   falloff gives a finite gain in [0, 1].

#include "Core/Vector.h"

enum class EAttenuationDistanceModel : uint8
{
    Linear,
    Inverse,
};

enum class EAttenuationShape : uint8
{
    Sphere,
    Capsule,
    Box,
    Cone,
};

struct FSoundAttenuationSettings
{
    bool bAttenuate = true;  // fade with distance
    bool bSpatialize = true; // pan between the ears
    EAttenuationDistanceModel DistanceAlgorithm = EAttenuationDistanceModel::Linear;
    EAttenuationShape AttenuationShape = EAttenuationShape::Sphere;
    FVector AttenuationShapeExtents = FVector(400.0, 0.0, 0.0); // cm; X is the sphere's radius
    float FalloffDistance = 3600.0f;                            // cm
};

namespace KXAudio
{
inline constexpr float FarEarFloor = 0.25f; // far-ear gain for a source straight to the side

// The distance gain of a sound Distance cm from the listener.
float DistanceGain(const FSoundAttenuationSettings& Settings, double Distance);
// Ear gains for Pan in [-1 (left), 1 (right)]: the dot product of the
// listener's right vector and the unit direction to the source.
void PanGains(double Pan, float& OutLeft, float& OutRight);
} // namespace KXAudio

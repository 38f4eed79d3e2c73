/*
 * Computes gains from geometry with stateless functions: one level from a distance, and one per
 * ear from a sideways position. Settings that are not finite count as zero.
 */
#include "Audio/SoundAttenuation.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double InverseScale = 0.02; // the inverse model's level at the falloff distance
constexpr double HalfPi = 1.5707963267948966;

double FiniteOrZero(double Value)
{
    return std::isfinite(Value) ? Value : 0.0;
}
} // namespace

float KXAudio::DistanceGain(const FSoundAttenuationSettings& Settings, double Distance)
{
    if (std::isnan(Distance))
        return 0.0f;
    const double Inner = std::max(0.0, FiniteOrZero(Settings.AttenuationShapeExtents.X));
    const double Falloff = std::max(0.0, FiniteOrZero(Settings.FalloffDistance));
    if (Distance <= Inner)
        return 1.0f;
    switch (Settings.DistanceAlgorithm)
    {
    case EAttenuationDistanceModel::Inverse:
        // With a falloff of 5000 cm the level is full up to 100 cm and 0.5 at 200 cm.
        return static_cast<float>(std::min(1.0, InverseScale * Falloff / Distance)); // Distance > 0 here
    case EAttenuationDistanceModel::Linear:
        break;
    }
    // Without a falloff the sound cuts off at the extent.
    if (Falloff <= 0.0)
        return 0.0f;
    // With extent 400 and falloff 3600, a distance of 2200 gives 0.5.
    return static_cast<float>(std::clamp(1.0 - (Distance - Inner) / Falloff, 0.0, 1.0));
}

void KXAudio::PanGains(double Pan, float& OutLeft, float& OutRight)
{
    const double Side = std::clamp(FiniteOrZero(Pan), -1.0, 1.0);
    // A Pan of 0.5 gives 0.25 + 0.75 × cos 45°, about 0.78, for the left ear.
    const double Far = FarEarFloor + (1.0 - FarEarFloor) * std::cos(std::abs(Side) * HalfPi);
    OutLeft = static_cast<float>(Side > 0.0 ? Far : 1.0);
    OutRight = static_cast<float>(Side < 0.0 ? Far : 1.0);
}

// Grass blades and their colours, drawn from the builder's generator. Each
// draw is its own statement: the order of the draws is part of the level.

#include "Levels/KXLevelBuilder.h"
#include "World/Actor.h"

namespace
{
constexpr double BLADE_ROOT_Y = -0.05; // m: the root sits below the ground
constexpr double UPRIGHT_SHARE = 0.7;  // of blades stand nearly upright
constexpr float DRY_SHARE = 0.42f;     // of blades are dry straw
} // namespace

FKXBlade FKXLevelBuilder::Blade(double X, double Z, double Height)
{
    const double U1 = Rng.Uniform();
    const double U2 = Rng.Uniform();
    const double U3 = Rng.Uniform();
    const double U4 = Rng.Uniform();
    const double U5 = Rng.Uniform();
    const double Yaw = 2.0 * FMath::PI * U1;
    // Nearly upright (-0.3 .. 0.4 rad) or bowed far over (0.5 .. 1.25 rad).
    const double Lean = U2 < UPRIGHT_SHARE ? 0.7 * U3 - 0.3 : 0.75 * U3 + 0.5;

    FKXBlade Made;
    Made.Basis = KX::FBasis::Euler(FVector(Lean, Yaw, 0.0));
    Made.Pos = FVector(X, BLADE_ROOT_Y, Z);
    Made.Width = 0.07 + 0.13 * U4;
    Made.Height = Height;
    Made.Bend = 0.05 + 0.4 * U5;
    Made.Color = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f);
    return Made;
}

FLinearColor FKXLevelBuilder::GrassColor()
{
    const float U1 = float(Rng.Uniform());
    const float U2 = float(Rng.Uniform());
    if (U1 < DRY_SHARE)
        return FLinearColor(0.62f - 0.22f * U2, 0.56f - 0.22f * U2, 0.36f - 0.18f * U2, 1.0f);
    const float U3 = float(Rng.Uniform());
    const float U4 = float(Rng.Uniform());
    // The alpha is a variation value for the grass material, not an opacity.
    return FLinearColor(0.10f + 0.20f * U2, 0.22f + 0.18f * U2, 0.05f + 0.07f * U2, U3 * U4);
}

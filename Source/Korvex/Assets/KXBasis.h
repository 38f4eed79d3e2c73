#pragma once
// KX::FBasis: the game's orientation record, three axes in game space
// (metres, Y up, right-handed), made from an axis and angle, from Euler
// angles or from a viewing direction, and turned into an engine transform at
// the last moment. Plain value, both sides; axes may carry scale.
// - A point (a, b, c) in the basis's frame is a*X + b*Y + c*Z in game space.
// - Game point (x, y, z) metres is engine (-100z, 100x, 100y) centimetres; a
//   game direction (x, y, z) is engine (-z, x, y).
// - ToUE: scale from the lengths of Z, X, Y (engine X, Y, Z); an axis of
//   length 1e-9 or less takes its identity direction for the rotation.

#include "Core/CoreMath.h"

namespace KX
{
// Game metres to engine centimetres, and back.
inline FVector UEPoint(const FVector& GameM)
{
    return FVector(-100.0 * GameM.Z, 100.0 * GameM.X, 100.0 * GameM.Y);
}
inline FVector GamePoint(const FVector& EngineCm)
{
    return FVector(EngineCm.Y / 100.0, EngineCm.Z / 100.0, -EngineCm.X / 100.0);
}
// Game axes to engine axes (no scaling), and back.
inline FVector UEDir(const FVector& Game)
{
    return FVector(-Game.Z, Game.X, Game.Y);
}
inline FVector GameDir(const FVector& Engine)
{
    return FVector(Engine.Y, Engine.Z, -Engine.X);
}

struct FBasis
{
    FVector X = FVector(1.0, 0.0, 0.0);
    FVector Y = FVector(0.0, 1.0, 0.0);
    FVector Z = FVector(0.0, 0.0, 1.0);

    // The right-handed rotation by Angle radians about InAxis (safely
    // normalised); a zero axis gives the axes scaled by cos Angle.
    static FBasis Axis(const FVector& InAxis, double Angle);
    // Angles (a_x, a_y, a_z) in radians: turned about Z, then X, then Y, all
    // about the fixed game axes. (0, a, 0) faces (-sin a, 0, -cos a) along -Z.
    static FBasis Euler(const FVector& Angles);
    // Z points against Direction, Y as close to Up as it allows; an Up
    // parallel to Direction leans on (1, 0, 0). A zero direction: zero basis.
    static FBasis LookingAt(const FVector& Direction, const FVector& Up);

    // The engine transform of this basis placed at the game point Position.
    FTransform ToUE(const FVector& Position) const;

    // The same axes stretched by these factors.
    FBasis Scaled(double SX, double SY, double SZ) const { return FBasis{X * SX, Y * SY, Z * SZ}; }

    // The game-space image of a point of this frame.
    FVector Apply(const FVector& Local) const { return X * Local.X + Y * Local.Y + Z * Local.Z; }
};
} // namespace KX

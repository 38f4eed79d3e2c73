#pragma once
// FBox2D: an axis-aligned 2D box (HUD rectangles, map bounds), in its owner's
// unit. Both sides.
// - A default box is invalid (empty); adding the first point makes it the box
//   of that one point, later points grow it.
// - IsInside is strict on every side, IsInsideOrOn includes the edges; an
//   invalid box contains nothing and intersects nothing.
// - Intersect counts touching edges as intersecting.

#include "Core/Vector2D.h"

struct FBox2D
{
    FVector2D Min;
    FVector2D Max;
    bool bIsValid = false;

    constexpr FBox2D() = default;
    constexpr FBox2D(const FVector2D& InMin, const FVector2D& InMax) : Min(InMin), Max(InMax), bIsValid(true)
    {
    }

    FBox2D& operator+=(const FVector2D& Point)
    {
        if (!bIsValid)
        {
            Min = Point;
            Max = Point;
            bIsValid = true;
            return *this;
        }
        Min = FVector2D(FMath::Min(Min.X, Point.X), FMath::Min(Min.Y, Point.Y));
        Max = FVector2D(FMath::Max(Max.X, Point.X), FMath::Max(Max.Y, Point.Y));
        return *this;
    }

    bool IsInside(const FVector2D& P) const
    {
        return bIsValid && P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y;
    }
    bool IsInsideOrOn(const FVector2D& P) const
    {
        return bIsValid && P.X >= Min.X && P.X <= Max.X && P.Y >= Min.Y && P.Y <= Max.Y;
    }
    bool Intersect(const FBox2D& Other) const
    {
        return bIsValid && Other.bIsValid && Min.X <= Other.Max.X && Other.Min.X <= Max.X &&
               Min.Y <= Other.Max.Y && Other.Min.Y <= Max.Y;
    }

    FVector2D GetCenter() const { return (Min + Max) * 0.5; }
    // Half the size.
    FVector2D GetExtent() const { return (Max - Min) * 0.5; }
    FVector2D GetSize() const { return Max - Min; }
    // The box grown by W on every side (shrunk for a negative W).
    FBox2D ExpandBy(double W) const
    {
        FBox2D Result(Min - FVector2D(W, W), Max + FVector2D(W, W));
        Result.bIsValid = bIsValid;
        return Result;
    }
};

#pragma once
// The farm's cabbage: a pale heart sphere wrapped in four rings of curled
// leaves (five folded over the top, then four, six and five that spread and
// droop), coloured from yellow-green at the heart to dark green outside.
// Plain mesh arithmetic, both sides. Game metres, Y up, standing on y = 0
// around the vertical axis through the origin.
// - A variant's shape depends on its number alone: it draws from a private
//   generator seeded with the number, never from a level's.
// - The heart's first UV pair is (-2, 0); a leaf's stays within [-1, 1].
// - CachedCabbage keeps the mesh under "cabbage_%d" for the whole run,
//   its vertex colours halved when built.

#include "Assets/KXMesh.h"
#include "Battle/KXHelpers.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"

class UStaticMesh;

namespace KX
{
// The shape of one leaf; metres and radians.
struct FLeafShape
{
    double Azimuth = 0.0;         // heading of the spine from the centre
    double Length = 1.0;          // spine length
    double Width = 1.0;           // arc length across the blade at its widest
    double Cup = 1.0;             // radius of the cupped cross-section
    double Lift = 0.0;            // pitch the spine rises to
    double Droop = 0.0;           // pitch it loses over its last 45 %; 0: a straight rise
    double Clearance = 1.0;       // no vertex nearer than this to (0, 1, 0)
    double Ripple = 0.0;          // ripple depth toward the edges
    FVector Color = FVector(1.0); // red, green, blue (sRGB) before brightness and fade
};

// Appends one leaf of 15 rows by 11 columns (165 vertices, 280 triangles);
// takes two draws from Rng (ripple phase, brightness).
void Leaf(FKXMesh& Mesh, FRng& Rng, const FLeafShape& Shape);
// The whole cabbage of a variant: 3,453 vertices, 5,856 triangles, colours
// on, normals smoothed.
FKXMesh CabbageMesh(int32 Variant);
// The cached mesh of a variant.
UStaticMesh* CachedCabbage(int32 Variant);
} // namespace KX

#pragma once
// FKXMesh: the game's own growable triangle mesh in game space (metres, Y up),
// and the generators of the standard shapes (box, tapered cylinder, sphere,
// plane, sprite, rock, grass blade). Plain data and arithmetic, no engine
// objects, deterministic on every machine; both sides.
// - Positions defines the vertex count V; Normals, UV0, UV1 and Colors count
//   only when their length is exactly V (else they are absent when built);
//   Colors counts only with bColors set as well.
// - Indices are read in whole triples; a triple that repeats an index or
//   names a vertex outside 0..V-1 is dropped when built.
// - A triangle's index order does not decide its front when the mesh has
//   normals: the static-mesh build orders it from its vertex normals.
// - Generators return equal-length per-vertex arrays, white colours, UV1
//   (0, 0), bColors false and unit normals. Counts beyond a sane maximum are
//   clamped (see MaxSides / MaxSegments), so no request can overflow.

#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"

// Three single-precision floats: a mesh position or normal.
struct FKXVec3f
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;

    constexpr FKXVec3f() = default;
    constexpr FKXVec3f(float InX, float InY, float InZ) : X(InX), Y(InY), Z(InZ) {}
    explicit FKXVec3f(const FVector& V) : X(float(V.X)), Y(float(V.Y)), Z(float(V.Z)) {}
    FVector ToVector() const { return FVector(X, Y, Z); }
    bool operator==(const FKXVec3f& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
    bool operator!=(const FKXVec3f& O) const { return !(*this == O); }
};

// Two single-precision floats: a texture coordinate.
struct FKXVec2f
{
    float X = 0.0f;
    float Y = 0.0f;

    constexpr FKXVec2f() = default;
    constexpr FKXVec2f(float InX, float InY) : X(InX), Y(InY) {}
    explicit FKXVec2f(const FVector2D& V) : X(float(V.X)), Y(float(V.Y)) {}
    bool operator==(const FKXVec2f& O) const { return X == O.X && Y == O.Y; }
    bool operator!=(const FKXVec2f& O) const { return !(*this == O); }
};

struct FKXMesh
{
    TArray<FKXVec3f> Positions; // game metres
    TArray<FKXVec3f> Normals;   // unit, game axes
    TArray<FKXVec2f> UV0;
    TArray<FKXVec2f> UV1;
    TArray<FLinearColor> Colors; // sRGB red, green, blue; alpha linear
    TArray<int32> Indices;       // three per triangle
    bool bColors = false;        // the vertex colours are to be used

    FKXMesh() = default;
    FKXMesh(const FKXMesh&) = default;
    FKXMesh& operator=(const FKXMesh&) = default;
    // Moving leaves the source empty.
    FKXMesh(FKXMesh&& Other) noexcept;
    FKXMesh& operator=(FKXMesh&& Other) noexcept;

    // Appends one element to each per-vertex array (narrowed to single
    // precision) and answers the new vertex's index. Leaves Indices and
    // bColors alone.
    int32 Add(const FVector& Position, const FVector& Normal, const FVector2D& InUV0 = FVector2D(0.0, 0.0),
              const FLinearColor& Colour = FLinearColor::White, const FVector2D& InUV1 = FVector2D(0.0, 0.0));
    // The triangles (A, B, C) and (A, C, D) of existing vertices.
    void Quad(int32 A, int32 B, int32 C, int32 D);

    int32 NumVertices() const { return Positions.Num(); }
    int32 NumTriangles() const { return Indices.Num() / 3; }
};

namespace KX
{
// Largest counts the generators take; larger requests are clamped.
inline constexpr int32 MaxSides = 4096;    // cylinder sides
inline constexpr int32 MaxSegments = 1024; // sphere and rock segments and rings

// Squared length exactly 1 stays, below 1e-8 becomes zero, else divided by
// the length. Non-finite input gives zero.
FVector SafeNormal(const FVector& V);

// A box centred on the origin, Size the full edge lengths: 24 vertices, 12 triangles.
FKXMesh MeshBox(const FVector& Size);
// A tapered cylinder centred on the origin, axis along Y; a cap where its
// radius is at least 1e-5. Zero sides: no triangles; negative: no side vertices.
FKXMesh MeshCylinder(double TopRadius, double BottomRadius, double Height, int32 Sides);
// A UV sphere centred on the origin, poles on Y. Negative rings: empty;
// negative segments: no vertices; zero segments: no triangles.
FKXMesh MeshSphere(double Radius, int32 Segments, int32 Rings);
// A rectangle in y = 0 facing up; a negative width mirrors it.
FKXMesh MeshPlane(double Width, double Depth);
// A unit square in z = 0 facing +Z.
FKXMesh MeshSprite();
// A noise-displaced sphere of the given full size, normals smoothed outward.
FKXMesh MeshRock(const FVector& Size, int32 Seed, int32 Segments, int32 Rings);
// A grass blade one metre high facing +Z, its tip bent by Bend along Z:
// 20 vertices, 16 triangles.
FKXMesh MeshBlade(double Bend);

// Smooth value noise in [-1, 1). A non-finite coordinate counts as 0; huge
// ones wrap on the lattice.
double Noise3(const FVector& Point, int32 Seed);

// Replaces the normals: face normals weighted by area, summed over vertices
// that share a position rounded to 0.5 mm. Mode 1 turns faces outward from
// the origin, mode 2 upward, any other mode keeps them as wound. Triangles
// naming a vertex that does not exist are skipped.
void SmoothNormals(FKXMesh& Mesh, int32 Mode);
} // namespace KX

/*
 * Builds simple triangle meshes in code and fills their vertex and index arrays. The shape
 * functions append vertices through Add, which keeps the per-vertex arrays in step, then connect
 * them through Quad or by writing Indices directly. MeshRock chains the parts: a unit sphere is
 * pushed in and out by Noise3, and SmoothNormals then recomputes the normals, which has to come
 * after the last change of positions. The noise depends on its point and seed alone, so a rock can
 * be rebuilt from the same arguments.
 */
#include "Assets/KXMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr double TinyRadius = 1e-5;   // no cap below this radius
constexpr float SmoothGrid = 2000.0f; // smoothing keys: 0.5 mm cells
constexpr float ZeroNormalTolerance = 1e-4f;
const FVector RockNoiseOffset(11.3, 5.7, 3.1);
constexpr double RockNoiseScale = 1.44;
const FVector BladeLeftNormal(-0.4208848, 0.2505267, 0.8718328);
const FVector BladeRightNormal(0.4208848, 0.2505267, 0.8718328);

// A step of a count: i / Count, and 0 where the count is 0 (no division by zero).
double Fraction(int32 I, int32 Count)
{
    return Count == 0 ? 0.0 : double(I) / double(Count);
}

double Angle(int32 I, double Full, int32 Count)
{
    return Count == 0 ? 0.0 : double(I) * Full / double(Count);
}

// One lattice coordinate: the integer cell, wrapped to 32 bits, and the
// fraction inside it. A non-finite value counts as 0.
void LatticeCell(double V, uint32& Cell, double& Frac)
{
    if (!std::isfinite(V))
    {
        Cell = 0;
        Frac = 0.0;
        return;
    }
    const double Floor = std::floor(V);
    Frac = V - Floor;
    // For V = -0.25 the floor is -1 and the fraction 0.75. fmod keeps the sign, and a negative
    // double has no defined conversion to uint32, so -1 is lifted to 4294967295. The neighbour
    // Cell + 1 then wraps to 0, which keeps the noise continuous across zero.
    double Wrapped = std::fmod(Floor, 4294967296.0);
    if (Wrapped < 0.0)
        Wrapped += 4294967296.0;
    Cell = uint32(Wrapped);
}

double Corner(uint32 X, uint32 Y, uint32 Z, uint32 Seed)
{
    uint32 H = X * 374761393u + Y * 668265263u + Z * 2246822519u + Seed * 3266489917u;
    H = H ^ (H >> 13u);
    H = H * 1274126177u;
    // The low 24 bits divided by 2^24 lie in [0, 1); doubling and subtracting 1 gives [-1, 1), so
    // 0x800000 becomes 0.
    return double((H ^ (H >> 16u)) & 0xFFFFFFu) * (1.0 / 16777216.0) * 2.0 - 1.0;
}

double Ease(double F)
{
    // 0.25 becomes 0.15625. The slope is zero at 0 and 1, so neighbouring noise cells meet without
    // a crease.
    return F * F * (3.0 - 2.0 * F);
}

double Lerp(double A, double B, double T)
{
    return A + (B - A) * T;
}

// A saturating float-to-int32 of a smoothing grid coordinate; NaN is 0.
int32 GridKey(float V)
{
    // Rounds to the nearest cell: 0.0012 gives 2, and both 0.0002 and -0.0002 give 0. Two close
    // points on either side of a cell border still get different keys.
    const float Scaled = std::floor(V * SmoothGrid + 0.5f);
    if (!(Scaled == Scaled))
        return 0;
    // The cast below is undefined outside the int32 range, so both ends are caught first.
    // 2147483647 has no exact float, hence the comparison with 2147483648.
    if (Scaled >= 2147483648.0f)
        return std::numeric_limits<int32>::max();
    if (Scaled <= -2147483648.0f)
        return std::numeric_limits<int32>::min();
    return int32(Scaled);
}

struct FGridKey
{
    int32 X = 0;
    int32 Y = 0;
    int32 Z = 0;
    bool operator==(const FGridKey& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
};

struct FGridKeyHash
{
    size_t operator()(const FGridKey& K) const
    {
        // Going through uint32 keeps a negative coordinate from sign-extending into the upper
        // half. The shifts of H below make the order of the coordinates count.
        uint64 H = uint64(uint32(K.X)) * 0x9E3779B97F4A7C15ull;
        H ^= uint64(uint32(K.Y)) * 0xC2B2AE3D27D4EB4Full + (H << 6u) + (H >> 2u);
        H ^= uint64(uint32(K.Z)) * 0x165667B19E3779F9ull + (H << 6u) + (H >> 2u);
        return size_t(H);
    }
};

FGridKey KeyOf(const FKXVec3f& P)
{
    return FGridKey{GridKey(P.X), GridKey(P.Y), GridKey(P.Z)};
}

FKXVec3f Sub(const FKXVec3f& A, const FKXVec3f& B)
{
    return FKXVec3f(A.X - B.X, A.Y - B.Y, A.Z - B.Z);
}

FKXVec3f Cross(const FKXVec3f& A, const FKXVec3f& B)
{
    return FKXVec3f(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}

float Dot(const FKXVec3f& A, const FKXVec3f& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}
} // namespace

FKXMesh::FKXMesh(FKXMesh&& Other) noexcept
    : Positions(std::move(Other.Positions)), Normals(std::move(Other.Normals)), UV0(std::move(Other.UV0)),
      UV1(std::move(Other.UV1)), Colors(std::move(Other.Colors)), Indices(std::move(Other.Indices)),
      bColors(Other.bColors)
{
    // Runs the move assignment with a fresh mesh, which leaves the source empty.
    Other = FKXMesh();
}

FKXMesh& FKXMesh::operator=(FKXMesh&& Other) noexcept
{
    // Without this test a self-move would reach the clearing below and lose the mesh.
    if (this == &Other)
        return *this;
    Positions = std::move(Other.Positions);
    Normals = std::move(Other.Normals);
    UV0 = std::move(Other.UV0);
    UV1 = std::move(Other.UV1);
    Colors = std::move(Other.Colors);
    Indices = std::move(Other.Indices);
    bColors = Other.bColors;
    // Emptied member by member: writing Other = FKXMesh() here would call this operator again
    // without end.
    Other.Positions = TArray<FKXVec3f>();
    Other.Normals = TArray<FKXVec3f>();
    Other.UV0 = TArray<FKXVec2f>();
    Other.UV1 = TArray<FKXVec2f>();
    Other.Colors = TArray<FLinearColor>();
    Other.Indices = TArray<int32>();
    Other.bColors = false;
    return *this;
}

int32 FKXMesh::Add(const FVector& Position, const FVector& Normal, const FVector2D& InUV0,
                   const FLinearColor& Colour, const FVector2D& InUV1)
{
    // The five arrays grow together, so the returned index addresses the same vertex in each of
    // them. bColors is left as it is.
    Positions.Add(FKXVec3f(Position));
    Normals.Add(FKXVec3f(Normal));
    UV0.Add(FKXVec2f(InUV0));
    Colors.Add(Colour);
    UV1.Add(FKXVec2f(InUV1));
    return Positions.Num() - 1;
}

void FKXMesh::Quad(int32 A, int32 B, int32 C, int32 D)
{
    // The corners go around the outline and are split along A-C: 0, 1, 2, 3 gives the triangles 0
    // 1 2 and 0 2 3. The indices are not checked here.
    Indices.Add(A);
    Indices.Add(B);
    Indices.Add(C);
    Indices.Add(A);
    Indices.Add(C);
    Indices.Add(D);
}

namespace KX
{
FVector SafeNormal(const FVector& V)
{
    const double SizeSq = V.SizeSquared();
    // Exact unit input comes back untouched by rounding. Below, a length under 1e-4 or a squared
    // length that is NaN or infinite gives the zero vector, which callers can test for.
    if (SizeSq == 1.0)
        return V;
    if (!std::isfinite(SizeSq) || SizeSq < 1e-8)
        return FVector::ZeroVector;
    return V / std::sqrt(SizeSq);
}

FKXMesh MeshBox(const FVector& Size)
{
    FKXMesh Mesh;
    const FVector Half = Size * 0.5;
    const FVector Axes[3] = {FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector(0.0, 0.0, 1.0)};
    for (int32 A = 0; A < 3; ++A)
    {
        for (double Sign : {-1.0, 1.0})
        {
            // The other two axes follow in cyclic order: for A = 1 (Y), U is 2 (Z) and V is 0 (X).
            // A face gets four vertices of its own, 24 in all, so its normal stays constant up to
            // the edges.
            const int32 U = (A + 1) % 3;
            const int32 V = (A + 2) % 3;
            const FVector N = Axes[A] * Sign;
            const FVector C = N * Half[A];
            const FVector UAxis = Axes[U] * Half[U];
            const FVector VAxis = Axes[V] * Half[V];
            const int32 First = Mesh.Add(C - UAxis - VAxis, N, FVector2D(0.0, 0.0));
            Mesh.Add(C + UAxis - VAxis, N, FVector2D(1.0, 0.0));
            Mesh.Add(C + UAxis + VAxis, N, FVector2D(1.0, 1.0));
            Mesh.Add(C - UAxis + VAxis, N, FVector2D(0.0, 1.0));
            Mesh.Quad(First, First + 1, First + 2, First + 3);
        }
    }
    return Mesh;
}

FKXMesh MeshCylinder(double TopRadius, double BottomRadius, double Height, int32 Sides)
{
    FKXMesh Mesh;
    Sides = std::min(Sides, MaxSides);
    const double HalfHeight = Height / 2.0;
    if (Sides >= 0)
    {
        // The wall normal tilts by the change of radius over the height: top 0, bottom 1 and
        // height 1 give slope 1, a normal 45 degrees upwards. The lower bound on Height avoids a
        // division by zero.
        const double Slope = (BottomRadius - TopRadius) / std::max(Height, 1e-6);
        // There are Sides + 1 columns: the last repeats the first position with U = 1, so the
        // texture does not run backwards across the closing quad. A column adds its top vertex,
        // then its bottom one, so even indices are on top.
        for (int32 I = 0; I <= Sides; ++I)
        {
            const double Theta = Angle(I, 2.0 * Pi, Sides);
            const double CosT = std::cos(Theta);
            const double SinT = std::sin(Theta);
            const FVector N = SafeNormal(FVector(CosT, Slope, SinT));
            const double U = Fraction(I, Sides);
            Mesh.Add(FVector(TopRadius * CosT, HalfHeight, TopRadius * SinT), N, FVector2D(U, 0.0));
            Mesh.Add(FVector(BottomRadius * CosT, -HalfHeight, BottomRadius * SinT), N, FVector2D(U, 1.0));
        }
        for (int32 I = 0; I < Sides; ++I)
            Mesh.Quad(2 * I, 2 * I + 2, 2 * I + 3, 2 * I + 1);
    }
    const struct
    {
        double Radius;
        double Y;
        double NormalY;
    } Caps[2] = {{TopRadius, HalfHeight, 1.0}, {BottomRadius, -HalfHeight, -1.0}};
    for (const auto& Cap : Caps)
    {
        // The negated form also skips a NaN radius. The pointed end of a cone gets no cap.
        if (!(Cap.Radius >= TinyRadius))
            continue;
        const FVector N(0.0, Cap.NormalY, 0.0);
        // The cap needs its own rim, since the wall's rim vertices carry the wall's normals and
        // UVs.
        const int32 Centre = Mesh.Add(FVector(0.0, Cap.Y, 0.0), N, FVector2D(0.5, 0.5));
        const int32 Ring = Centre + 1;
        for (int32 I = 0; I <= Sides; ++I)
        {
            const double Theta = Angle(I, 2.0 * Pi, Sides);
            const double CosT = std::cos(Theta);
            const double SinT = std::sin(Theta);
            Mesh.Add(FVector(Cap.Radius * CosT, Cap.Y, Cap.Radius * SinT), N,
                     FVector2D(0.5 + 0.5 * CosT, 0.5 + 0.5 * SinT));
        }
        for (int32 K = 0; K < Sides; ++K)
        {
            Mesh.Indices.Add(Centre);
            Mesh.Indices.Add(Ring + K);
            Mesh.Indices.Add(Ring + K + 1);
        }
    }
    return Mesh;
}

FKXMesh MeshSphere(double Radius, int32 Segments, int32 Rings)
{
    FKXMesh Mesh;
    if (Rings < 0)
        return Mesh;
    Segments = std::min(Segments, MaxSegments);
    Rings = std::min(Rings, MaxSegments);
    // Rows run from the bottom pole (Phi = -Pi/2) to the top one, with Segments + 1 vertices in a
    // row: 8 segments and 4 rings give 45 vertices. A pole row repeats one position with different
    // U.
    for (int32 I = 0; I <= Rings; ++I)
    {
        const double Phi = Angle(I, Pi, Rings) - Pi / 2.0;
        for (int32 J = 0; J <= Segments; ++J)
        {
            const double Lambda = Angle(J, 2.0 * Pi, Segments);
            const FVector D(std::cos(Phi) * std::cos(Lambda), std::sin(Phi),
                            std::cos(Phi) * std::sin(Lambda));
            Mesh.Add(D * Radius, D, FVector2D(Fraction(J, Segments), 1.0 - Fraction(I, Rings)));
        }
    }
    if (Segments > 0)
    {
        const int32 Row = Segments + 1;
        for (int32 I = 0; I < Rings; ++I)
        {
            for (int32 J = 0; J < Segments; ++J)
            {
                const int32 A = I * Row + J;
                const int32 B = (I + 1) * Row + J;
                Mesh.Indices.Add(A);
                Mesh.Indices.Add(B);
                Mesh.Indices.Add(B + 1);
                Mesh.Indices.Add(A);
                Mesh.Indices.Add(B + 1);
                Mesh.Indices.Add(A + 1);
            }
        }
    }
    return Mesh;
}

FKXMesh MeshPlane(double Width, double Depth)
{
    FKXMesh Mesh;
    const FVector Up(0.0, 1.0, 0.0);
    const double W = Width / 2.0;
    const double D = Depth / 2.0;
    Mesh.Add(FVector(-W, 0.0, -D), Up, FVector2D(0.0, 0.0));
    Mesh.Add(FVector(W, 0.0, -D), Up, FVector2D(1.0, 0.0));
    Mesh.Add(FVector(W, 0.0, D), Up, FVector2D(1.0, 1.0));
    Mesh.Add(FVector(-W, 0.0, D), Up, FVector2D(0.0, 1.0));
    Mesh.Quad(0, 1, 2, 3);
    return Mesh;
}

FKXMesh MeshSprite()
{
    FKXMesh Mesh;
    const FVector Facing(0.0, 0.0, 1.0);
    Mesh.Add(FVector(-0.5, -0.5, 0.0), Facing, FVector2D(0.0, 1.0));
    Mesh.Add(FVector(0.5, -0.5, 0.0), Facing, FVector2D(1.0, 1.0));
    Mesh.Add(FVector(0.5, 0.5, 0.0), Facing, FVector2D(1.0, 0.0));
    Mesh.Add(FVector(-0.5, 0.5, 0.0), Facing, FVector2D(0.0, 0.0));
    Mesh.Quad(0, 1, 2, 3);
    return Mesh;
}

FKXMesh MeshRock(const FVector& Size, int32 Seed, int32 Segments, int32 Rings)
{
    FKXMesh Mesh = MeshSphere(1.0, Segments, Rings);
    for (FKXVec3f& P : Mesh.Positions)
    {
        const FVector D = SafeNormal(P.ToVector());
        // Noise in [-1, 1) puts G between 0.5 and 1.5, so it stays positive and no vertex is
        // pushed through the centre. Where the noise is 0 the surface is the ellipsoid with full
        // extents Size.
        const double G = Noise3(D * RockNoiseScale + RockNoiseOffset, Seed) * 0.5 + 1.0;
        P = FKXVec3f(FVector(D.X * G * Size.X / 2.0, D.Y * G * Size.Y / 2.0, D.Z * G * Size.Z / 2.0));
    }
    // The sphere's normals no longer fit the moved vertices. Mode 1 matters here: the sphere's
    // index order yields inward face normals in SmoothNormals, and the flip turns them away from
    // the origin.
    SmoothNormals(Mesh, 1);
    return Mesh;
}

FKXMesh MeshBlade(double Bend)
{
    FKXMesh Mesh;
    for (int32 Half = 0; Half < 2; ++Half)
    {
        const FVector& N = Half == 0 ? BladeLeftNormal : BladeRightNormal;
        for (int32 K = 0; K <= 4; ++K)
        {
            const double T = K * 0.25;
            // The half width falls from 0.504 at the root through about 0.416 at T = 0.5 to 0.004
            // at the tip, so the tip keeps a little width.
            const double W = 0.5 * (1.0 - std::pow(T, 2.5)) + 0.004;
            const double EdgeZ = Bend * T * T;
            // The centre line lies slightly behind the edges, which folds the blade. It is stored
            // once per half because the halves have different normals.
            const double MidZ = EdgeZ - 0.006 * W;
            if (Half == 0)
            {
                Mesh.Add(FVector(-W, T, EdgeZ), N, FVector2D(0.0, T));
                Mesh.Add(FVector(0.0, T, MidZ), N, FVector2D(0.5, T));
            }
            else
            {
                Mesh.Add(FVector(0.0, T, MidZ), N, FVector2D(0.5, T));
                Mesh.Add(FVector(W, T, EdgeZ), N, FVector2D(1.0, T));
            }
        }
    }
    // A half has 10 vertices, two per level, so the second starts at 10. Both halves add the
    // vertex with the smaller X first, which lets one index pattern serve both.
    for (int32 B : {0, 10})
    {
        for (int32 K = 0; K < 4; ++K)
        {
            Mesh.Indices.Add(B + 2 * K);
            Mesh.Indices.Add(B + 2 * K + 1);
            Mesh.Indices.Add(B + 2 * K + 3);
            Mesh.Indices.Add(B + 2 * K);
            Mesh.Indices.Add(B + 2 * K + 3);
            Mesh.Indices.Add(B + 2 * K + 2);
        }
    }
    return Mesh;
}

double Noise3(const FVector& Point, int32 Seed)
{
    uint32 IX = 0, IY = 0, IZ = 0;
    double FX = 0.0, FY = 0.0, FZ = 0.0;
    LatticeCell(Point.X, IX, FX);
    LatticeCell(Point.Y, IY, FY);
    LatticeCell(Point.Z, IZ, FZ);
    // Only the fractions are eased. At a lattice point they are 0, and the result is that corner's
    // own value.
    FX = Ease(FX);
    FY = Ease(FY);
    FZ = Ease(FZ);
    const uint32 S = uint32(Seed);
    // Along x on the four x-edges, then along y, then along z.
    const double X00 = Lerp(Corner(IX, IY, IZ, S), Corner(IX + 1u, IY, IZ, S), FX);
    const double X10 = Lerp(Corner(IX, IY + 1u, IZ, S), Corner(IX + 1u, IY + 1u, IZ, S), FX);
    const double X01 = Lerp(Corner(IX, IY, IZ + 1u, S), Corner(IX + 1u, IY, IZ + 1u, S), FX);
    const double X11 = Lerp(Corner(IX, IY + 1u, IZ + 1u, S), Corner(IX + 1u, IY + 1u, IZ + 1u, S), FX);
    const double Y0 = Lerp(X00, X10, FY);
    const double Y1 = Lerp(X01, X11, FY);
    return Lerp(Y0, Y1, FZ);
}

// Sums face normals by grid cell of the position, not by vertex index, so the copies along a seam
// shade as one surface. A Mode other than 1 or 2 keeps the direction the index order gives.
void SmoothNormals(FKXMesh& Mesh, int32 Mode)
{
    const int32 NumVertices = Mesh.Positions.Num();
    std::unordered_map<FGridKey, FKXVec3f, FGridKeyHash> Sums;
    Sums.reserve(size_t(NumVertices));
    const int32 NumTriangles = Mesh.Indices.Num() / 3;
    for (int32 T = 0; T < NumTriangles; ++T)
    {
        const int32 I[3] = {Mesh.Indices[3 * T], Mesh.Indices[3 * T + 1], Mesh.Indices[3 * T + 2]};
        if (!Mesh.Positions.IsValidIndex(I[0]) || !Mesh.Positions.IsValidIndex(I[1]) ||
            !Mesh.Positions.IsValidIndex(I[2]))
            continue;
        const FKXVec3f& P0 = Mesh.Positions[I[0]];
        const FKXVec3f& P1 = Mesh.Positions[I[1]];
        const FKXVec3f& P2 = Mesh.Positions[I[2]];
        // Left unnormalised: the length is twice the triangle's area, so large faces weigh more
        // and a collapsed one adds nothing.
        FKXVec3f N = Cross(Sub(P2, P0), Sub(P1, P0));
        // Three times the centroid; only the sign of the dot product is used, so the division is
        // spared. Mode 1 turns faces away from the origin, so the shape has to surround it; Mode 2
        // turns them upwards.
        const FKXVec3f Centre(P0.X + P1.X + P2.X, P0.Y + P1.Y + P2.Y, P0.Z + P1.Z + P2.Z);
        const bool bFlip = (Mode == 1 && Dot(N, Centre) < 0.0f) || (Mode == 2 && N.Y < 0.0f);
        if (bFlip)
            N = FKXVec3f(-N.X, -N.Y, -N.Z);
        for (int32 Corner : I)
        {
            FKXVec3f& Sum = Sums[KeyOf(Mesh.Positions[Corner])];
            Sum = FKXVec3f(Sum.X + N.X, Sum.Y + N.Y, Sum.Z + N.Z);
        }
    }
    const FKXVec3f Up(0.0f, 1.0f, 0.0f);
    Mesh.Normals.SetNum(NumVertices);
    for (int32 V = 0; V < NumVertices; ++V)
    {
        const auto Found = Sums.find(KeyOf(Mesh.Positions[V]));
        if (Found == Sums.end())
        {
            Mesh.Normals[V] = Up;
            continue;
        }
        const FKXVec3f N(SafeNormal(Found->second.ToVector()));
        // SafeNormal gives zero when opposing faces cancel out or the sum is shorter than 1e-4.
        // Such a vertex gets the up vector, like one that no triangle uses, so no zero normal is
        // stored.
        const bool bZero = std::fabs(N.X) <= ZeroNormalTolerance && std::fabs(N.Y) <= ZeroNormalTolerance &&
                           std::fabs(N.Z) <= ZeroNormalTolerance;
        Mesh.Normals[V] = bZero ? Up : N;
    }
}
} // namespace KX

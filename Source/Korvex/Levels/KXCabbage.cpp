/*
 * Builds one vertex-coloured cabbage: a latitude-longitude sphere first, then twenty leaves
 * appended ring by ring to the same vertex and index arrays. The ring functions only choose a
 * leaf's proportions and colour; Leaf turns them into a grid, bending a spine upward and cupping
 * rows of vertices about it. One generator runs through the whole build, so adding, dropping or
 * reordering a draw changes the leaves after it. Normals are smoothed once the last ring is in
 * place.
 */
#include "Levels/KXCabbage.h"

#include "Assets/KXStaticMesh.h"
#include "Core/MathUtility.h"
#include "Core/String.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double PI = FMath::PI;

constexpr int32 HEART_RINGS = 9;    // latitude rows of the heart, pole to pole
constexpr int32 HEART_COLUMNS = 17; // the seventeenth repeats the first
constexpr double HEART_RADIUS = 0.99;
const FVector HEART_CENTRE(0.0, 1.0, 0.0);
const FLinearColor HEART_COLOR(0.66f, 0.8f, 0.3f, 1.0f);
constexpr int32 LEAF_ROWS = 15;
constexpr int32 LEAF_COLUMNS = 11;
constexpr float CABBAGE_COLOR_SCALE = 0.5f;

double Clamp01(double X)
{
    return std::clamp(X, 0.0, 1.0);
}

// Eases from 0 to 1 with zero slope at both ends. It holds only for X in [0, 1], so callers clamp
// first; Smooth(0.25) is 0.15625.
double Smooth(double X)
{
    return X * X * (3.0 - 2.0 * X);
}

void AddHeart(FKXMesh& Mesh)
{
    for (int32 I = 0; I < HEART_RINGS; ++I)
    {
        // Runs from -PI/2 to PI/2, so the first and last rows each collapse to a pole, at y 0.01
        // and 1.99.
        const double Phi = I * PI / 8.0 - PI / 2.0;
        for (int32 J = 0; J < HEART_COLUMNS; ++J)
        {
            const double Lambda = 2.0 * PI * J / 16.0;
            const FVector P(HEART_RADIUS * std::cos(Phi) * std::cos(Lambda),
                            1.0 + HEART_RADIUS * std::sin(Phi),
                            HEART_RADIUS * std::cos(Phi) * std::sin(Lambda));
            Mesh.Add(P, FVector(0.0, 1.0, 0.0), FVector2D(-2.0, 0.0), HEART_COLOR, FVector2D(0.0, 0.0));
        }
    }
    // The last column starts no quad: it already lies on column 0 and closes the seam.
    for (int32 I = 0; I + 1 < HEART_RINGS; ++I)
        for (int32 J = 0; J + 1 < HEART_COLUMNS; ++J)
        {
            const int32 A = HEART_COLUMNS * I + J;
            Mesh.Indices.Append(
                {A, A + HEART_COLUMNS, A + 1, A + 1, A + HEART_COLUMNS, A + HEART_COLUMNS + 1});
        }
}

// Ring 1: five heart leaves rising so far that they fold over the top.
void AddHeartLeaves(FKXMesh& Mesh, KX::FRng& Rng, double Base)
{
    for (int32 J = 0; J < 5; ++J)
    {
        const double U1 = Rng.Uniform();
        const double U2 = Rng.Uniform();
        const double U3 = Rng.Uniform();
        const double T = 1.02 + 0.022 * J;
        const double V = 2.55 + 0.45 * U1;
        const double K = 0.15 + 0.13 * J;
        KX::FLeafShape S;
        // Steps of 0.8 PI put successive leaves 144 degrees apart, which still spreads the five
        // over headings 72 degrees apart.
        S.Azimuth = Base + 0.8 * PI * J + 0.4 * U2 - 0.2;
        // Length over Lift is T, so with no droop the spine bends as an arc of radius T, close
        // round the heart. V, from 2.55 to 3 radians, carries it over the top, and T grows by
        // 0.022 a leaf to keep the layers apart.
        S.Length = T * V;
        S.Width = 1.05 + 0.25 * U3;
        S.Cup = T;
        S.Lift = V;
        S.Droop = 0.0;
        S.Clearance = T;
        S.Ripple = 0.02;
        S.Color = FVector(0.66 - K * 0.36, 0.8 - K * 0.28, 0.3 - K * 0.13);
        KX::Leaf(Mesh, Rng, S);
    }
}

// The six draws every leaf of rings 2 to 4 takes before it is made.
struct FLeafDraws
{
    double U[6] = {};
    explicit FLeafDraws(KX::FRng& Rng)
    {
        // Taken before Leaf makes its own two draws, so a leaf of these rings uses eight in a
        // fixed order.
        for (double& Each : U)
            Each = Rng.Uniform();
    }
};

void AddInnerRing(FKXMesh& Mesh, KX::FRng& Rng, double Base)
{
    for (int32 K = 0; K < 4; ++K)
    {
        const FLeafDraws D(Rng);
        const double M = 0.2 + 0.3 * D.U[5];
        KX::FLeafShape S;
        S.Azimuth = Base + 0.5 + K * PI / 2.0 + 0.5 * D.U[0] - 0.25;
        S.Length = 2.25 + 0.35 * D.U[1];
        S.Width = 1.15 + 0.2 * D.U[2];
        S.Cup = 1.35;
        S.Lift = 1.75 + 0.25 * D.U[3];
        S.Droop = 0.5 + 0.4 * D.U[4];
        S.Clearance = 1.15 + 0.02 * K;
        S.Ripple = 0.07;
        // M, from 0.2 to 0.5, moves the colour from a lighter green towards (0.11, 0.3, 0.13), the
        // tone the next two rings start from.
        S.Color = FVector(0.3 - M * 0.19, 0.52 - M * 0.22, 0.17 - M * 0.04);
        KX::Leaf(Mesh, Rng, S);
    }
}

void AddMiddleRing(FKXMesh& Mesh, KX::FRng& Rng, double Base)
{
    for (int32 L = 0; L < 6; ++L)
    {
        const FLeafDraws D(Rng);
        const double M = 0.3 * D.U[5];
        KX::FLeafShape S;
        S.Azimuth = Base + 0.2 + L * PI / 3.0 + 0.5 * D.U[0] - 0.25;
        S.Length = 2.3 + 0.5 * D.U[1];
        S.Width = 1.2 + 0.25 * D.U[2];
        S.Cup = 1.9;
        S.Lift = 1.0 + 0.3 * D.U[3];
        S.Droop = 0.7 + 0.5 * D.U[4];
        S.Clearance = 1.26;
        S.Ripple = 0.13;
        S.Color = FVector(0.11 + M * 0.19, 0.3 + M * 0.22, 0.13 + M * 0.04);
        KX::Leaf(Mesh, Rng, S);
    }
}

void AddOuterRing(FKXMesh& Mesh, KX::FRng& Rng, double Base)
{
    for (int32 N = 0; N < 5; ++N)
    {
        const FLeafDraws D(Rng);
        const double A = 0.85 + 0.15 * D.U[5];
        KX::FLeafShape S;
        S.Azimuth = Base + 0.7 + 2.0 * PI * N / 5.0 + 0.6 * D.U[0] - 0.3;
        S.Length = 2.2 + 0.5 * D.U[1];
        S.Width = 1.15 + 0.25 * D.U[2];
        S.Cup = 2.6;
        S.Lift = 0.35 + 0.25 * D.U[3];
        S.Droop = 0.3 + 0.3 * D.U[4];
        S.Clearance = 1.3;
        S.Ripple = 0.16;
        S.Color = FVector(A * 0.11, A * 0.3, A * 0.13);
        KX::Leaf(Mesh, Rng, S);
    }
}
} // namespace

namespace KX
{
void Leaf(FKXMesh& Mesh, FRng& Rng, const FLeafShape& Shape)
{
    // The index array is shared, so this leaf's indices are offset by the vertices already
    // present.
    const int32 First = Mesh.NumVertices();
    const double A = Shape.Azimuth;
    const FVector Dir(std::cos(A), 0.0, std::sin(A));
    const FVector Side(-std::sin(A), 0.0, std::cos(A));
    const FVector Up(0.0, 1.0, 0.0);
    const double Psi = 2.0 * PI * Rng.Uniform();
    const double Bright = 0.9 + 0.18 * Rng.Uniform();

    FVector Spine = FVector::ZeroVector;
    for (int32 I = 0; I < LEAF_ROWS; ++I)
    {
        const double S = double(I) / 14.0;
        const double D = Clamp01(S / 0.6);
        const double D2 = Clamp01((S - 0.55) / 0.45);
        // The pitch reaches Lift at S 0.6 and starts losing Droop at 0.55, so the tip ends at Lift
        // - Droop. Without droop the climb is linear, which keeps the curvature constant.
        const double Theta = (Shape.Droop <= 0.0 ? S : Smooth(D)) * Shape.Lift - Smooth(D2) * Shape.Droop;
        if (I >= 1)
            Spine = Spine + (Dir * std::cos(Theta) + Up * std::sin(Theta)) * (Shape.Length / 14.0);
        // The power 0.7 shifts the widest row towards the base, near S 0.37. The max guards the
        // tip, where a sine rounded below zero would give NaN under a fractional power.
        const double HalfWidth = std::pow(std::max(std::sin(PI * std::pow(S, 0.7)), 0.0), 0.55);
        const double Envelope = Smooth(Clamp01((S - 0.15) / 0.65));
        // At right angles to the spine and to Side. It points straight down while the leaf is
        // level, so subtracting it below curls the edges up.
        const FVector Under(std::cos(A) * std::sin(Theta), -std::cos(Theta), std::sin(A) * std::sin(Theta));
        const double Fade = 0.82 + 0.23 * S;
        const FLinearColor Colour(float(Shape.Color.X * Bright * Fade), float(Shape.Color.Y * Bright * Fade),
                                  float(Shape.Color.Z * Bright * Fade), 1.0f);
        for (int32 M = 0; M < LEAF_COLUMNS; ++M)
        {
            const double T = 2.0 * M / 10.0 - 1.0;
            // HalfWidth is 0 at the base, so the 0.1 floor leaves a stub there; the floor shrinks
            // with S and is gone at the tip.
            const double Q = std::max(0.1 * (1.0 - S), HalfWidth) * T;
            const double Phi = Q * Shape.Width / Shape.Cup;
            FVector V = Spine + Side * (Shape.Cup * std::sin(Phi)) -
                        Under * (Shape.Cup * (1.0 - std::cos(Phi))) +
                        Under * (Envelope * T * T * Shape.Ripple * std::sin(Psi + 11.0 * S + 2.5 * T));
            // Nothing cuts into the heart: a point inside the clearance goes
            // out along its own direction; the centre itself has none.
            const FVector FromHeart = V - HEART_CENTRE;
            const double Dist = FromHeart.Size();
            if (Dist < Shape.Clearance && Dist > 0.0)
                V = HEART_CENTRE + FromHeart * (Shape.Clearance / Dist);
            // Comes after the push-out, so the ground has the last word: a midrib base at the
            // origin with clearance 1.3 goes to y -0.3, then up to 0.03.
            V.Y = std::max(0.03 + 0.02 * std::abs(T), V.Y);
            Mesh.Add(V, Up, FVector2D(Q, S), Colour, FVector2D(T, 0.0));
        }
    }
    for (int32 I = 0; I + 1 < LEAF_ROWS; ++I)
        for (int32 M = 0; M + 1 < LEAF_COLUMNS; ++M)
        {
            const int32 K = First + LEAF_COLUMNS * I + M;
            Mesh.Indices.Append({K, K + LEAF_COLUMNS, K + 1, K + 1, K + LEAF_COLUMNS, K + LEAF_COLUMNS + 1});
        }
}

FKXMesh CabbageMesh(int32 Variant)
{
    FRng Rng{uint64(int64(Variant))};
    FKXMesh Mesh;
    Mesh.bColors = true;
    AddHeart(Mesh);
    const double Base = 2.0 * PI * Rng.Uniform();
    AddHeartLeaves(Mesh, Rng, Base);
    AddInnerRing(Mesh, Rng, Base);
    AddMiddleRing(Mesh, Rng, Base);
    AddOuterRing(Mesh, Rng, Base);
    // Has to wait for the last leaf: until here the vertices carry only a placeholder normal
    // pointing up.
    SmoothNormals(Mesh, 0);
    return Mesh;
}

UStaticMesh* CachedCabbage(int32 Variant)
{
    return CachedMesh(
        FString::Printf("cabbage_%d", Variant), [Variant] { return CabbageMesh(Variant); },
        CABBAGE_COLOR_SCALE);
}
} // namespace KX

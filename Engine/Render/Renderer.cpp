/*
 * Turns a world and a view into one frame on a window. FWorldRenderer hooks the world's render
 * phase; RenderFrame clears, has CollectFrame fill an FSceneFrame, gives that to the window's
 * FRenderDevice, then draws the canvas, serves screenshots and swaps. CollectFrame writes camera,
 * sky, fog, tone and lights into the uniform block, then lets SetUpCascades and CollectDraws build
 * the draw lists and shadow casters. Those two share an FShadowCull and depend on its order:
 * cascades first, then receivers from every component, then casters tested against them. Matrices
 * are computed in doubles, indexed by row for column vectors, and narrowed to column-major floats
 * when stored in the frame.
 */
#include "Render/Renderer.h"

#include "Canvas/CanvasDrawList.h"
#include "Platform/PlatformWindow.h"
#include "Render/Atmosphere.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/RenderDevice.h"
#include "Render/Screenshot.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"

#include <algorithm>
#include <cmath>

// Read afresh by each FViewProjection::Make, which clamps it to the limits below and falls back to
// 5 when it is not finite.
float GNearClippingPlane = 5.0f;

namespace
{
constexpr double MinNearPlane = 0.01;   // centimetres
constexpr double MaxNearPlane = 1000.0; // centimetres
// Both limits keep the tangent of the half angle positive and finite: 170 degrees gives tan 85,
// about 11.4, while 180 would have no usable projection.
constexpr double MinFOV = 1.0;          // degrees
constexpr double MaxFOV = 170.0;
constexpr double BaseExposure = 1.6;        // the tone curve's scale at an exposure bias of 0
constexpr double MaxShadowDistance = 1.0e6; // centimetres
constexpr double MaxFogExponent = 120.0;    // keeps 2^x finite in floats
constexpr double CullMargin = 1.0;          // centimetres every culling box grows by (rounding)
constexpr double ShadowReachTexels = 4.0;   // how far a shadow lookup reaches from its point
static_assert(FRenderStats::MaxCascades == KXShader::MaxCascades);

// Rows of the 3x4 column-vector form of a transform.
void ToRows(const FTransform& Transform, float Out[12])
{
    // FMatrix holds row vectors with the translation in M[3], so the indices swap here: Out[3],
    // Out[7] and Out[11] receive the translation.
    const FMatrix M = Transform.ToMatrixWithScale();
    for (int32 Row = 0; Row < 3; ++Row)
        for (int32 Column = 0; Column < 4; ++Column)
            Out[Row * 4 + Column] = float(M.M[Column][Row]);
}

// Narrows a position or direction to floats. W is free for the caller: a light's radius, or a flag
// such as the 1 that marks a sun as present.
void Store(float Out[4], const FVector& V, float W)
{
    Out[0] = float(V.X);
    Out[1] = float(V.Y);
    Out[2] = float(V.Z);
    Out[3] = W;
}

// Scale multiplies the three colour channels alone; the colour's alpha is dropped and W is stored
// as given.
void Store(float Out[4], const FLinearColor& C, float Scale, float W)
{
    Out[0] = C.R * Scale;
    Out[1] = C.G * Scale;
    Out[2] = C.B * Scale;
    Out[3] = W;
}

// The shared test for a light that counts. CollectLights and FindShadowSun must both use it, or
// the shadows could belong to another sun than the one lighting the scene. A NaN intensity fails
// the comparison and the light is skipped.
bool LightsAnything(const ULightComponent& Light)
{
    return Light.ShouldRender() && Light.bAffectsWorld && Light.Intensity > 0.0f;
}

void CollectSkyLight(UWorld& World, const FLinearColor& Fallback, KXShader::FFrameBlock& Block)
{
    // The fallback goes in first, so it stays when there is no usable sky light. A captured sky
    // replaces it rather than adding to it.
    Store(Block.Ambient, Fallback, 1.0f, 0.0f);
    for (TComponentIterator<USkyLightComponent> It(&World); It; ++It)
        if (LightsAnything(**It))
        {
            const FSkyIrradiance& Sky = It->GetIrradiance();
            // The first sky light that counts settles the matter: if it has no capture yet the
            // search still ends, and later ones are not tried.
            if (!Sky.bCaptured)
                break;
            const FLinearColor Tint = It->GetLightColor();
            const auto Scaled = [&](const FLinearColor& C)
            { return FLinearColor(C.R * Tint.R, C.G * Tint.G, C.B * Tint.B, 1.0f); };
            Store(Block.Ambient, Scaled(Sky.Constant), It->Intensity, 0.0f);
            for (int32 A = 0; A < 3; ++A)
                Store(Block.SkyGradient[A], Scaled(Sky.Gradient[A]), It->Intensity, 0.0f);
            break;
        }
}

// Fills tone, colour grading and fog. The first enabled, unbound volume is the one used: its
// exposure bias adds to the settings' bias, while its saturation and contrast replace the neutral
// 1.
void CollectAtmosphere(UWorld& World, const FVector& Eye, const FRenderSettings& Settings,
                       KXShader::FFrameBlock& Block)
{
    double Bias = Settings.ExposureBias;
    FLinearColor Saturation(1, 1, 1, 1), Contrast(1, 1, 1, 1);
    for (TActorIterator<APostProcessVolume> It(&World); It; ++It)
        if (It->bEnabled && It->bUnbound)
        {
            const FPostProcessSettings& Post = It->Settings;
            if (Post.bOverride_AutoExposureBias && std::isfinite(Post.AutoExposureBias))
                Bias += Post.AutoExposureBias;
            if (Post.bOverride_ColorSaturation)
                Saturation = Post.ColorSaturation;
            if (Post.bOverride_ColorContrast)
                Contrast = Post.ColorContrast;
            break;
        }
    // Each step of bias doubles the scale: 0 gives 1.6, 1 gives 3.2, -1 gives 0.8. The clamp keeps
    // the power within 2^-16 to 2^16.
    Block.Tone[0] = float(BaseExposure * std::exp2(std::clamp(Bias, -16.0, 16.0)));
    // Alpha acts as a master for the three channels: (1, 1, 1, 0.5) becomes 0.5 each. The finite
    // test comes before the clamp because std::clamp would let a NaN through; such a channel
    // becomes the neutral 1.
    const auto Channels = [](float Out[4], const FLinearColor& C, float Low)
    {
        const float Each[3] = {C.R * C.A, C.G * C.A, C.B * C.A};
        for (int32 I = 0; I < 3; ++I)
            Out[I] = std::isfinite(Each[I]) ? std::clamp(Each[I], Low, 4.0f) : 1.0f;
        Out[3] = 0.0f;
    };
    Channels(Block.Saturation, Saturation, 0.0f);
    // Contrast has a floor of 0.01 where saturation may reach 0.
    Channels(Block.Contrast, Contrast, 0.01f);

    for (TComponentIterator<UExponentialHeightFogComponent> It(&World); It; ++It)
        if (It->ShouldRender() && It->FogDensity > 0.0f && It->FogMaxOpacity > 0.0f)
        {
            // Density is worked out at the eye's height and halves for every 1 / Falloff of
            // height. With a height falloff of 0.2 and the eye 1000 above the component, the
            // exponent is -0.2 and the density is scaled by about 0.87. Below the component the
            // exponent turns positive and the fog thickens.
            const double Falloff = double(It->FogHeightFalloff) / 1000.0;
            const double Exponent = std::clamp(-Falloff * (Eye.Z - It->GetComponentLocation().Z),
                                               -MaxFogExponent, MaxFogExponent);
            Block.Fog[0] = float(double(It->FogDensity) / 1000.0 * std::exp2(Exponent));
            Block.Fog[1] = float(Falloff);
            Block.Fog[2] = It->FogMaxOpacity;
            Block.Fog[3] = It->StartDistance;
            Store(Block.FogColor, It->FogInscatteringColor, 1.0f, 1.0f);
            break;
        }
}

void CollectLights(UWorld& World, const FVector& Eye, KXShader::FFrameBlock& Block)
{
    // Zero means no sun; Store sets it to 1 when one is found.
    Block.SunDirection[3] = 0.0f;
    for (TComponentIterator<UDirectionalLightComponent> It(&World); It; ++It)
        if (LightsAnything(**It))
        {
            Store(Block.SunDirection, It->GetDirection(), 1.0f);
            Store(Block.SunColor, It->GetLightColor(), It->Intensity, 0.0f);
            break;
        }

    struct FCandidate
    {
        UPointLightComponent* Light;
        // Distance to the light less its radius, negative when the eye is inside its reach. A
        // light 500 away with radius 800 scores -300 and goes ahead of one 200 away with radius
        // 100, which scores 100.
        double Score; // how far its reach stays from the eye
    };
    TArray<FCandidate> Candidates;
    for (TComponentIterator<UPointLightComponent> It(&World); It; ++It)
        if (LightsAnything(**It) && It->AttenuationRadius > 0.0f)
            Candidates.Add({*It, FVector::Dist(It->GetComponentLocation(), Eye) - It->AttenuationRadius});
    // The sort is stable, so lights of equal score keep the world's order and the choice at the
    // limit does not depend on the sort.
    Candidates.StableSort([](const FCandidate& A, const FCandidate& B) { return A.Score < B.Score; });
    // Lights past the shader's limit are dropped, those whose reach ends farthest from the eye
    // first.
    const int32 Count = std::min(Candidates.Num(), KXShader::MaxPointLights);
    for (int32 I = 0; I < Count; ++I)
    {
        const UPointLightComponent& Light = *Candidates[I].Light;
        // A falloff of -1 stands for inverse-square attenuation; otherwise the slot holds the
        // light's own exponent.
        const float Falloff = Light.bUseInverseSquaredFalloff ? -1.0f : Light.LightFalloffExponent;
        Store(Block.PointPosition[I], Light.GetComponentLocation(), Light.AttenuationRadius);
        Store(Block.PointColor[I], Light.GetLightColor(), Light.Intensity, Falloff);
    }
    // Entries from Count on are left unwritten, so readers must stop at this count. Counts[1]
    // belongs to SetUpCascades.
    Block.Counts[0] = Count;
}

// The world sphere around a component's drawn geometry; false when it draws nothing.
bool WorldBounds(const UStaticMeshComponent& Component, const UStaticMesh& Mesh, FVector& OutCentre,
                 double& OutRadius)
{
    // Starts from the sphere around the mesh's box, with half the diagonal as its radius. For an
    // instanced component that sphere is the input from which the one around all instances is
    // made.
    FVector Centre = (Mesh.GetBoundsMin() + Mesh.GetBoundsMax()) * 0.5;
    double Radius = (Mesh.GetBoundsMax() - Mesh.GetBoundsMin()).Size() * 0.5;
    if (const UInstancedStaticMeshComponent* Instanced = Cast<UInstancedStaticMeshComponent>(&Component))
        if (!Instanced->GetInstanceBounds(Centre, Radius, Centre, Radius))
            return false;
    const FTransform& Place = Component.GetComponentTransform();
    // The largest axis scale keeps the sphere around the geometry under uneven scaling, and the
    // absolute value copes with mirroring: scale (1, -3, 2) turns radius 10 into 30.
    const FVector Scale = Place.GetScale3D().GetAbs();
    OutCentre = Place.TransformPosition(Centre);
    OutRadius = Radius * std::max({Scale.X, Scale.Y, Scale.Z});
    return true;
}

// A box in world space, centimetres.
struct FWorldBox
{
    FVector Centre = FVector::ZeroVector;
    FVector Extent = FVector::ZeroVector; // half size
};

// A local box placed by a component's matrix (row vectors), grown by the
// culling margin.
FWorldBox ToWorld(const FMatrix& M, const FVector& Centre, const FVector& Extent)
{
    // Handles one world axis J. The centre is transformed as a point; the half size sums each
    // local half size times the absolute matrix entry, which encloses the turned box. A box of
    // half size 10 by 10 turned 45 degrees about Z gets 14.14 on X and Y, plus the margin.
    const auto Axis = [&M, &Centre, &Extent](int32 J, double& OutCentre, double& OutExtent)
    {
        OutCentre = Centre.X * M.M[0][J] + Centre.Y * M.M[1][J] + Centre.Z * M.M[2][J] + M.M[3][J];
        OutExtent = Extent.X * std::abs(M.M[0][J]) + Extent.Y * std::abs(M.M[1][J]) +
                    Extent.Z * std::abs(M.M[2][J]) + CullMargin;
    };
    FWorldBox Out;
    Axis(0, Out.Centre.X, Out.Extent.X);
    Axis(1, Out.Centre.Y, Out.Extent.Y);
    Axis(2, Out.Centre.Z, Out.Extent.Z);
    return Out;
}

// A plane N.p + W = 0 with unit N; inside where N.p + W >= 0.
struct FCullPlane
{
    FVector N = FVector::ZeroVector;
    double W = 0.0;
    // Signed distance in centimetres. On vectors | is the dot product and ^ the cross product; |
    // binds looser than +, hence the parentheses here and elsewhere.
    double Distance(const FVector& P) const { return (N | P) + W; }
    // False when the box lies wholly outside.
    bool Touches(const FWorldBox& Box) const
    {
        // The second term is how far the box extends along N, so this tests its innermost corner:
        // a centre 8 outside with a reach of 10 still touches. The test is conservative: a box
        // beyond a corner of the view can pass every plane and yet be out of sight.
        return Distance(Box.Centre) + (Box.Extent | N.GetAbs()) >= 0.0;
    }
};

// Scales the equation to a unit normal, so that W is in centimetres. CloseReceivers relies on that
// when it adds a margin to W.
FCullPlane MakePlane(double A, double B, double C, double D)
{
    const double Length = std::sqrt(A * A + B * B + C * C);
    // Written as a negated comparison so that a NaN length also takes this branch. With a zero
    // normal and W of 1 every distance is 1, which counts as inside.
    if (!(Length > 0.0))
        return {FVector::ZeroVector, 1.0}; // degenerate: keeps everything
    return {FVector(A, B, C) / Length, D / Length};
}

// The view's side planes (left, right, bottom, top), then near and, when
// finite, far: from the rows of the view-projection matrix.
int32 ViewPlanes(const FViewProjection& Matrices, bool bFinite, FCullPlane Out[6])
{
    // A point is inside when each clip coordinate lies between -w and w. Row 3 yields w, so w + x
    // >= 0 is row 3 plus row 0 and w - x >= 0 is row 3 minus row 0. The normals therefore point
    // into the view.
    const auto& M = Matrices.ViewProj;
    const auto Combine = [&M](int32 Row, double Sign)
    {
        return MakePlane(M[3][0] + Sign * M[Row][0], M[3][1] + Sign * M[Row][1], M[3][2] + Sign * M[Row][2],
                         M[3][3] + Sign * M[Row][3]);
    };
    Out[0] = Combine(0, 1.0);
    Out[1] = Combine(0, -1.0);
    Out[2] = Combine(1, 1.0);
    Out[3] = Combine(1, -1.0);
    Out[4] = Combine(2, 1.0);
    // With the far plane at infinity, w - z is the constant 2 * Near and describes no plane.
    // Out[5] is left untouched, so callers must go by the returned count.
    if (!bFinite)
        return 5;
    Out[5] = Combine(2, -1.0);
    return 6;
}

// What a shadow caster is tested against in one cascade: the cascade's box
// seen along the light, and the region of the lit surfaces drawn in its
// slice of the view, grown by what the shadow lookup reaches around a point.
struct FCascadeCull
{
    // X and Y are snapped to texels, Z is not; Radius is the half size on all three axes.
    double X = 0.0, Y = 0.0, Z = 0.0, Radius = 0.0; // the box, light space
    double SliceNear = 0.0, SliceFar = 0.0;         // view depth, centimetres
    double Margin = 0.0;                            // centimetres
    // Starts inside out, so that the first box's minimum and maximum replace it.
    FVector ReceiversLow = FVector(1e300, 1e300, 1e300);
    FVector ReceiversHigh = FVector(-1e300, -1e300, -1e300);
    // While false, CastsInto refuses every caster for this cascade.
    bool bReceivers = false;
    // The receivers' region seen along the light: its outline (counter-
    // clockwise), bounding rectangle and the far side of it from the sun.
    TArray<FVector2D> Outline;
    double Low[2] = {0.0, 0.0}, High[2] = {0.0, 0.0};
    double FarZ = 0.0;
};

// The state that the shadow steps pass along: SetUpCascades fills the axes, side planes and
// slices, AddReceiver grows the receivers' bounds, CloseReceivers turns them into outlines, and
// CastsInto reads the result.
struct FShadowCull
{
    // Perpendicular unit axes of the light. Lz runs away from the sun, so a smaller Z is nearer to
    // it.
    FVector Lx = FVector::ZeroVector, Ly = FVector::ZeroVector, Lz = FVector::ZeroVector;
    FVector Eye = FVector::ZeroVector, Forward = FVector::ForwardVector;
    // Left, right, bottom and top of the view. Near and far are absent because each cascade adds
    // its own slice limits.
    FCullPlane Sides[4];
    // Stays 0 without a shadow-casting sun, which turns the loops over cascades into no-ops.
    int32 Count = 0;
    FCascadeCull Cascades[KXShader::MaxCascades];
};

// Merges a lit box into the receivers of every cascade whose slice it reaches. With slices 5 to
// 1000 and 1000 to 3000, a box at depth 990 reaching 50 either way goes into both.
void AddReceiver(FShadowCull& Shadows, const FWorldBox& Box)
{
    const double Depth = (Box.Centre - Shadows.Eye) | Shadows.Forward;
    const double Reach = Box.Extent | Shadows.Forward.GetAbs();
    for (int32 C = 0; C < Shadows.Count; ++C)
    {
        FCascadeCull& Cascade = Shadows.Cascades[C];
        if (Depth + Reach < Cascade.SliceNear - Cascade.Margin ||
            Depth - Reach > Cascade.SliceFar + Cascade.Margin)
            continue;
        const FVector Low = Box.Centre - Box.Extent, High = Box.Centre + Box.Extent;
        FVector& L = Cascade.ReceiversLow;
        FVector& H = Cascade.ReceiversHigh;
        // One box per cascade encloses all its receivers, including the gaps between them.
        // CloseReceivers cuts it back to the slice of the view.
        L = FVector(std::min(L.X, Low.X), std::min(L.Y, Low.Y), std::min(L.Z, Low.Z));
        H = FVector(std::max(H.X, High.X), std::max(H.Y, High.Y), std::max(H.Z, High.Z));
        Cascade.bReceivers = true;
    }
}

// The convex outline of points, counter-clockwise (monotone chain).
TArray<FVector2D> Outline(TArray<FVector2D> Points)
{
    // The chain needs the points from left to right, with ties ordered by Y.
    Points.Sort([](const FVector2D& A, const FVector2D& B) { return A.X != B.X ? A.X < B.X : A.Y < B.Y; });
    // Fewer than three points enclose no area. CastsInto accepts such an outline and skips its
    // edge test.
    if (Points.Num() < 3)
        return Points;
    // Positive when O, A, B turn left, zero when they lie on a line. Dropping points at zero also
    // removes duplicates, which Corners can produce.
    const auto Turn = [](const FVector2D& O, const FVector2D& A, const FVector2D& B)
    { return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X); };
    TArray<FVector2D> Hull;
    // The first pass builds the lower side from left to right, the second the upper side back
    // again. The square (0,0), (2,0), (2,2), (0,2) with an extra point (1,1) comes out as just its
    // four corners, in that order.
    for (int32 Pass = 0; Pass < 2; ++Pass)
    {
        // Keeps the second pass from popping points that the first one settled.
        const int32 Start = Hull.Num();
        for (int32 K = 0; K < Points.Num(); ++K)
        {
            const FVector2D& P = Points[Pass == 0 ? K : Points.Num() - 1 - K];
            while (Hull.Num() >= Start + 2 && Turn(Hull[Hull.Num() - 2], Hull.Last(), P) <= 0.0)
                Hull.Pop();
            Hull.Add(P);
        }
        Hull.Pop(); // the next pass starts at it
    }
    return Hull;
}

// The corners of the region inside every plane: each point where three
// planes meet that lies inside the rest.
TArray<FVector> Corners(const TArray<FCullPlane>& Planes)
{
    // Tries every three planes. CloseReceivers passes twelve, which makes 220 triples per cascade,
    // each tested against all twelve planes; added planes raise the cost steeply.
    TArray<FVector> Out;
    for (int32 A = 0; A < Planes.Num(); ++A)
        for (int32 B = A + 1; B < Planes.Num(); ++B)
            for (int32 C = B + 1; C < Planes.Num(); ++C)
            {
                const FVector BC = Planes[B].N ^ Planes[C].N;
                const double Det = Planes[A].N | BC;
                // Near zero when two of the planes are parallel, such as opposite faces of a box,
                // or when the three share a direction: they have no single common point.
                if (std::abs(Det) < 1e-9)
                    continue;
                // Cramer's rule for N.p = -W on all three planes. For the planes x = 2, y = 3 and
                // z = 4 it gives (2, 3, 4).
                const FVector P = (BC * -Planes[A].W + (Planes[C].N ^ Planes[A].N) * -Planes[B].W +
                                   (Planes[A].N ^ Planes[B].N) * -Planes[C].W) /
                                  Det;
                bool bInside = true;
                // Rounding can put the point slightly outside the very planes it was made from, so
                // a small miss is allowed. It grows with the coordinates: 0.001 near the origin,
                // 0.002 at a million centimetres.
                for (const FCullPlane& Each : Planes)
                    bInside = bInside && Each.Distance(P) >= -1e-3 * (1.0 + P.GetAbs().GetMax() * 1e-6);
                if (bInside)
                    Out.Add(P);
            }
    return Out;
}

// Closes each cascade's receiver region: its slice of the view cut by the
// box around the lit surfaces drawn there, every plane pushed out by the
// margin, then seen along the light.
void CloseReceivers(FShadowCull& Shadows)
{
    // Must run after the last AddReceiver and before the first CastsInto, which reads the outline,
    // rectangle and FarZ set here.
    for (int32 C = 0; C < Shadows.Count; ++C)
    {
        FCascadeCull& Cascade = Shadows.Cascades[C];
        if (!Cascade.bReceivers)
            continue;
        const double M = Cascade.Margin;
        TArray<FCullPlane> Planes;
        // The normals are unit length and point inward, so adding to W moves a plane outward by
        // that many centimetres.
        for (const FCullPlane& Side : Shadows.Sides)
            Planes.Add({Side.N, Side.W + M});
        // Slice limits are measured from the eye, planes from the world's origin. With the eye at
        // 100 along Forward and a slice from 5 to 1000, the planes stand at 105 and 1100 before
        // the margin.
        const double EyeDepth = Shadows.Eye | Shadows.Forward;
        Planes.Add({Shadows.Forward, -(EyeDepth + Cascade.SliceNear) + M});
        Planes.Add({-Shadows.Forward, EyeDepth + Cascade.SliceFar + M});
        for (int32 A = 0; A < 3; ++A)
        {
            FVector Axis = FVector::ZeroVector;
            Axis[A] = 1.0;
            Planes.Add({Axis, -Cascade.ReceiversLow[A] + M});
            Planes.Add({-Axis, Cascade.ReceiversHigh[A] + M});
        }
        const TArray<FVector> Points = Corners(Planes);
        // The receivers' box touched the slice's depth but misses its part of the view, so nothing
        // drawn there can be darkened.
        if (Points.IsEmpty())
        {
            Cascade.bReceivers = false;
            continue;
        }
        TArray<FVector2D> Seen;
        // These fields start at 0, which would wrongly stretch the rectangle to the origin, so
        // they are turned inside out first.
        Cascade.Low[0] = Cascade.Low[1] = 1e300;
        Cascade.High[0] = Cascade.High[1] = -1e300;
        Cascade.FarZ = -1e300;
        for (const FVector& P : Points)
        {
            const FVector2D Q(P | Shadows.Lx, P | Shadows.Ly);
            Seen.Add(Q);
            Cascade.Low[0] = std::min(Cascade.Low[0], Q.X);
            Cascade.Low[1] = std::min(Cascade.Low[1], Q.Y);
            Cascade.High[0] = std::max(Cascade.High[0], Q.X);
            Cascade.High[1] = std::max(Cascade.High[1], Q.Y);
            // The greatest depth from the sun among the corners. A caster that begins beyond it
            // cannot shade any receiver.
            Cascade.FarZ = std::max(Cascade.FarZ, P | Shadows.Lz);
        }
        Cascade.Outline = Outline(std::move(Seen));
    }
}

// A world box seen along the light: centre and half size on each light axis.
struct FLightBox
{
    double X = 0.0, Ex = 0.0, Y = 0.0, Ey = 0.0, Z = 0.0, Ez = 0.0;
};

// Each half size is the box's reach along that axis, the same projection as in
// FCullPlane::Touches. It does not depend on the cascade, so CollectDraws computes it once per
// box.
FLightBox SeenAlongLight(const FShadowCull& Shadows, const FWorldBox& Box)
{
    return {Box.Centre | Shadows.Lx, Box.Extent | Shadows.Lx.GetAbs(),
            Box.Centre | Shadows.Ly, Box.Extent | Shadows.Ly.GetAbs(),
            Box.Centre | Shadows.Lz, Box.Extent | Shadows.Lz.GetAbs()};
}

// Whether a caster's box can darken anything drawn in the cascade.
bool CastsInto(const FCascadeCull& Cascade, const FLightBox& Box)
{
    if (!Cascade.bReceivers)
        return false;
    const double X = Box.X, Ex = Box.Ex, Y = Box.Y, Ey = Box.Ey, Z = Box.Z, Ez = Box.Ez;
    // The cascade's own box: nothing outside it reaches the map; nearer the
    // sun it flattens onto the near side.
    if (std::abs(X - Cascade.X) > Cascade.Radius + Ex || std::abs(Y - Cascade.Y) > Cascade.Radius + Ey ||
        Z - Ez > Cascade.Z + Cascade.Radius)
        return false;
    // Beyond every receiver from the sun, or beside them all.
    if (Z - Ez > Cascade.FarZ || X + Ex < Cascade.Low[0] || X - Ex > Cascade.High[0] ||
        Y + Ey < Cascade.Low[1] || Y - Ey > Cascade.High[1])
        return false;
    const TArray<FVector2D>& Hull = Cascade.Outline;
    // The outline has no usable edges; the rectangle test above has already passed, so the caster
    // is kept.
    if (Hull.Num() < 3)
        return true;
    for (int32 K = 0; K < Hull.Num(); ++K)
    {
        const FVector2D& A = Hull[K];
        const FVector2D& B = Hull[(K + 1) % Hull.Num()];
        const double Nx = B.Y - A.Y, Ny = A.X - B.X; // outward for a counter-clockwise outline
        // Tests the corner of the box nearest the outline against this edge; one edge with the
        // whole box outside is enough to reject. For the edge (0,0) to (2,0) and a box of half
        // size 1 at (1,-5), the value is 10 - 2 = 8 and the box is out; at (1,-0.5) it is 1 - 2 =
        // -1 and it stays. The normal need not be unit length, since only the sign counts.
        if (Nx * (X - A.X) + Ny * (Y - A.Y) - (std::abs(Nx) * Ex + std::abs(Ny) * Ey) > 0.0)
            return false;
    }
    return true;
}

// One component's wish to cast, waiting for the cascades' receivers.
struct FCasterCandidate
{
    FShadowCaster Caster;
    // An index rather than a pointer, because the array of boxes keeps growing while candidates
    // are gathered.
    int32 FirstBox = 0; // into the frame's boxes
    int32 NumBoxes = 0;
    FVector SphereCentre = FVector::ZeroVector; // without culling: the whole component
    double SphereRadius = 0.0;
};

// The span of ranges of the clusters whose flag is set, neighbours joined.
FRangeSpan AddRanges(const TArray<FInstanceCluster>& Clusters, const TArray<uint8>& Flags, int32 FirstFlag,
                     TArray<FInstanceRange>& Ranges)
{
    // New ranges go at the end of the shared array, so the span is contiguous as long as nothing
    // else appends before this returns.
    FRangeSpan Span{Ranges.Num(), 0};
    for (int32 K = 0; K < Clusters.Num(); ++K)
    {
        if (!Flags[FirstFlag + K])
            continue;
        const FInstanceCluster& Cluster = Clusters[K];
        // The count check stops the first range from joining one that an earlier call left at the
        // end. Clusters (0,64), (64,64), (128,64) and (192,10) with the third flag clear give the
        // ranges (0,128) and (192,10).
        if (Span.Count > 0 && Ranges.Last().First + Ranges.Last().Count == Cluster.First)
            Ranges.Last().Count += Cluster.Count;
        else
        {
            Ranges.Add({Cluster.First, Cluster.Count});
            ++Span.Count;
        }
    }
    return Span;
}
const UDirectionalLightComponent* FindShadowSun(UWorld& World)
{
    // The first directional light that counts decides, as in CollectLights. If it casts no shadows
    // the answer is null, not a later light, whose shadows would not match the sun being drawn.
    for (TComponentIterator<UDirectionalLightComponent> It(&World); It; ++It)
        if (LightsAnything(**It))
            return It->CastShadows && It->DynamicShadowDistanceMovableLight > 0.0f ? *It : nullptr;
    return nullptr;
}

// Fits the sun's cascades to slices of the view: each slice's bounding
// sphere, seen along the light, snapped to whole texels so that the shadows
// hold still while the view turns. Casters outside a cascade's box are left
// out of it; those nearer the sun than the box are flattened onto its near
// side by depth clamping, so they still cast.
void SetUpCascades(const UDirectionalLightComponent& Sun, const FRenderView& View,
                   const FViewProjection& Matrices, FSceneFrame& Frame, FShadowCull& Out)
{
    const int32 Count = std::clamp(Sun.DynamicShadowCascades, 1, KXShader::MaxCascades);
    const double Distance = std::min(double(Sun.DynamicShadowDistanceMovableLight), MaxShadowDistance);
    // An exponent below 1 or one that is not finite counts as 1, which means slices of equal
    // depth.
    const double Exponent = std::isfinite(Sun.CascadeDistributionExponent)
                                ? std::max(double(Sun.CascadeDistributionExponent), 1.0)
                                : 1.0;
    // The same clamping as in FViewProjection::Make. The two must agree, or the cascades would be
    // fitted to another view than the one drawn.
    const double Fov = std::isfinite(View.FOV) ? std::clamp(double(View.FOV), MinFOV, MaxFOV) : 90.0;
    const double TanX = std::tan(FMath::DegreesToRadians(Fov) * 0.5);
    const double TanY = TanX * double(Matrices.Height) / double(Matrices.Width);
    const FVector F = View.Rotation.GetForwardVector();
    const FVector R = View.Rotation.GetRightVector();
    const FVector U = View.Rotation.GetUpVector();
    const FVector Lz = Sun.GetDirection().GetSafeNormal();
    // Any axis not parallel to the light will do as a reference. For a nearly vertical light,
    // world up would give a cross product close to zero, so forward takes its place.
    const FVector Lx =
        ((FMath::Abs(Lz.Z) < 0.99 ? FVector::UpVector : FVector::ForwardVector) ^ Lz).GetSafeNormal();
    const FVector Ly = Lz ^ Lx;
    Out.Lx = Lx;
    Out.Ly = Ly;
    Out.Lz = Lz;
    Out.Eye = View.Location;
    Out.Forward = F;
    Out.Count = Count;
    FCullPlane Planes[6];
    (void)ViewPlanes(Matrices, false, Planes);
    // Drops the near plane: the side planes serve all cascades, the depth limits differ for each.
    std::copy(Planes, Planes + 4, Out.Sides);

    // Each slice starts where the previous one ended, so there are no gaps in depth.
    double SliceNear = Matrices.NearPlane;
    for (int32 C = 0; C < Count; ++C)
    {
        // Terms of a geometric series as a share of the whole. Exponent 3 with three cascades
        // gives 2/26, 8/26 and 1; over 20000 centimetres the slices end at about 1538, 6154 and
        // 20000. At exponent 1 the formula would be 0/0, hence the even split.
        const double Share = Exponent > 1.0
                                 ? (std::pow(Exponent, C + 1) - 1.0) / (std::pow(Exponent, Count) - 1.0)
                                 : double(C + 1) / Count;
        // A slice is at least one centimetre deep, even when the shadow distance is shorter than
        // the near plane.
        const double SliceFar = std::max(Distance * Share, SliceNear + 1.0);
        FVector Corners[8];
        FVector Centre = FVector::ZeroVector;
        // The bits of K choose the corner: 1 for right, 2 for up, 4 for the far end.
        for (int32 K = 0; K < 8; ++K)
        {
            const double D = (K & 4) ? SliceFar : SliceNear;
            Corners[K] = View.Location + F * D + R * (D * TanX * ((K & 1) ? 1 : -1)) +
                         U * (D * TanY * ((K & 2) ? 1 : -1));
            Centre += Corners[K] / 8.0;
        }
        double Radius = 1.0;
        for (const FVector& Corner : Corners)
            Radius = std::max(Radius, FVector::Dist(Corner, Centre));
        // Rounding up hides small numeric changes in the radius as the view turns. Without it the
        // texel size would vary, and with it the grid that the centre snaps to.
        Radius = std::ceil(Radius);
        const double Texel = 2.0 * Radius / FRenderDevice::ShadowMapSize;
        FCascadeCull& Box = Out.Cascades[C];
        // Moves the box in whole texels only, so a fixed point keeps its place within a texel. A
        // radius of 512 gives texels of 1 centimetre, and a centre at 10.7 then snaps to 10.
        Box.X = std::floor((Centre | Lx) / Texel) * Texel;
        Box.Y = std::floor((Centre | Ly) / Texel) * Texel;
        Box.Z = Centre | Lz;
        Box.Radius = Radius;
        Box.SliceNear = SliceNear;
        Box.SliceFar = SliceFar;
        // The lookup's reach around a point: its push off the surface, the
        // filter's texels and rounding, with room to spare.
        Box.Margin = ShadowReachTexels * Texel + CullMargin;

        // Light clip space: x and y over the sphere, z from its near to its far side.
        const double Near = Box.Z - Radius;
        const double Depth = 2.0 * Radius;
        // Maps the box to -1..1 on each axis. For a centre at Z 0 and radius 100, Near is -100 and
        // Depth 200, so Z -100 becomes -1 and Z 100 becomes 1.
        const double M[4][4] = {
            {Lx.X / Radius, Lx.Y / Radius, Lx.Z / Radius, -Box.X / Radius},
            {Ly.X / Radius, Ly.Y / Radius, Ly.Z / Radius, -Box.Y / Radius},
            {2.0 * Lz.X / Depth, 2.0 * Lz.Y / Depth, 2.0 * Lz.Z / Depth, -2.0 * Near / Depth - 1.0},
            {0.0, 0.0, 0.0, 1.0}};
        for (int32 Row = 0; Row < 4; ++Row)
            for (int32 Column = 0; Column < 4; ++Column)
            {
                Frame.LightViewProjection[C][Column * 4 + Row] = float(M[Row][Column]);
                // The same matrix for lookups: halving and adding half of w takes -1..1 to the
                // 0..1 of a texture coordinate and depth. The last row stays as it is.
                const double ToTexture = Row < 3 ? 0.5 * M[Row][Column] + 0.5 * M[3][Column] : M[Row][Column];
                Frame.Block.ShadowMatrix[C][Column * 4 + Row] = float(ToTexture);
            }
        Frame.Block.CascadeFar[C] = float(SliceFar);
        Frame.Block.CascadeTexel[C] = float(Texel);
        SliceNear = SliceFar;
    }
    // The count is kept twice, once beside the light matrices and once inside the uniform block;
    // the two must match.
    Frame.Cascades = Count;
    Frame.Block.Counts[1] = Count;
}

// One section's material as drawn: the default for none or a broken one.
struct FSectionLook
{
    const UMaterial* Base = nullptr;
    const UMaterialInterface* Material = nullptr;
};

// When the base is missing or broken, both pointers go to the default together, so that parameter
// values always come from a material belonging to the shader in use.
FSectionLook LookOf(const UStaticMeshComponent& Component, const FStaticMeshSection& Section,
                    UMaterial* Default)
{
    const UMaterialInterface* Material = Component.GetMaterial(Section.MaterialSlot);
    const UMaterial* Base = Material ? Material->GetBaseMaterial() : nullptr;
    if (!Base || Base->IsBroken())
        return {Default, Default};
    return {Base, Material};
}

// Gathers the frame's draws and casters. With culling, a component or
// cluster is drawn when its box touches the view; its lit boxes mark where
// each cascade's receivers are, and casters are then kept for a cascade only
// where they can darken one of those.
void CollectDraws(UWorld& World, const FRenderView& View, const FViewProjection& Matrices, bool bCulling,
                  bool bShadows, FShadowCull& Shadows, FSceneFrame& Frame)
{
    UMaterial* Default = UMaterial::GetDefaultMaterial();
    FCullPlane Planes[6];
    // A FarPlane of 0 marks a view without a far limit.
    const int32 NumPlanes = ViewPlanes(Matrices, Matrices.FarPlane > 0.0, Planes);
    // Shares its indices with Flags and keeps the boxes of all components, because casters are
    // tested after the loop.
    TArray<FWorldBox> Boxes;
    TArray<uint8> Flags; // per box: in view, then per cascade: casts into it
    TArray<FCasterCandidate> Candidates;
    TArray<FSectionLook> Looks;
    for (TComponentIterator<UStaticMeshComponent> It(&World); It; ++It)
    {
        UStaticMeshComponent& Component = **It;
        const UStaticMesh* Mesh = Component.GetStaticMesh();
        if (!Mesh || Mesh->GetNumTriangles() == 0 || !Component.ShouldRender())
            continue;
        const bool bSeen = KXRender::IsVisibleInView(Component, View.ViewActor);
        // A component hidden from this view may still cast a shadow, for instance one its owner
        // does not see. One visible to its owner alone casts none.
        const bool bMayCast = bShadows && Component.CastShadow && !Component.bOnlyOwnerSee;
        if (!bSeen && !bMayCast)
            continue;
        const UInstancedStaticMeshComponent* Instanced = Cast<UInstancedStaticMeshComponent>(&Component);
        if (Instanced && Instanced->GetInstanceCount() == 0)
            continue;

        const TArray<FStaticMeshSection>& Sections = Mesh->GetSections();
        Looks.Reset();
        // Summed over the sections. Lit far-depth sections are tracked apart because they are
        // drawn without culling and so receive wherever they are.
        bool bCasts = false, bBlended = false, bLit = false, bLitFar = false;
        for (const FStaticMeshSection& Section : Sections)
        {
            const FSectionLook& Look = Looks[Looks.Add(LookOf(Component, Section, Default))];
            const bool bTranslucent = Look.Base->GetBlendMode() == BLEND_Translucent;
            bCasts = bCasts || (!bTranslucent && !Look.Base->IsFarDepth());
            bBlended = bBlended || bTranslucent;
            const bool bLitHere = Look.Base->GetShadingModel() != MSM_Unlit;
            bLit = bLit || (bLitHere && !Look.Base->IsFarDepth());
            bLitFar = bLitFar || (bLitHere && Look.Base->IsFarDepth());
        }

        const FTransform& Place = Component.GetComponentTransform();
        const FInstanceClusters* Clusters =
            bCulling && Instanced
                ? &Instanced->GetInstanceClusters(Mesh->GetBoundsMin(), Mesh->GetBoundsMax(), bBlended)
                : nullptr;
        // The component owns the boxes from here to the end of the array: one per cluster, a
        // single one without clusters, or none when culling is off.
        const int32 FirstBox = Boxes.Num();
        if (bCulling)
        {
            const FMatrix M = Place.ToMatrixWithScale();
            if (Clusters)
                for (const FInstanceCluster& Cluster : Clusters->Clusters)
                    Boxes.Add(ToWorld(M, Cluster.Centre, Cluster.Extent));
            else
                Boxes.Add(ToWorld(M, (Mesh->GetBoundsMin() + Mesh->GetBoundsMax()) * 0.5,
                                  (Mesh->GetBoundsMax() - Mesh->GetBoundsMin()) * 0.5));
        }
        const int32 NumBoxes = Boxes.Num() - FirstBox;
        Flags.SetNum(Boxes.Num());
        for (int32 B = FirstBox; B < Boxes.Num(); ++B)
        {
            // A hidden component starts as false and stays so, yet keeps its boxes for casting.
            bool bInView = bSeen;
            for (int32 P = 0; P < NumPlanes && bInView; ++P)
                bInView = Planes[P].Touches(Boxes[B]);
            Flags[B] = bInView;
            // A box out of view receives only for lit far-depth sections, which are drawn
            // regardless of the planes.
            if (bShadows && ((bInView && bLit) || (bSeen && bLitFar)))
                AddReceiver(Shadows, Boxes[B]);
        }
        FRangeSpan InView;
        if (Clusters)
            InView = AddRanges(Clusters->Clusters, Flags, FirstBox, Frame.Ranges);
        // Without culling there are no boxes, so this must not reach Flags. With culling but no
        // clusters the component has exactly one box.
        const bool bAnyInView = !bCulling ? bSeen : Clusters ? InView.Count > 0 : Flags[FirstBox];
        FRangeSpan Everything; // for far-depth sections, never culled
        if (Clusters && bSeen)
        {
            Everything = {Frame.Ranges.Num(), 1};
            Frame.Ranges.Add({0, Instanced->GetInstanceCount()});
        }

        // Filled once and copied for each section; the loop changes just the section, its look and
        // its ranges.
        FDrawItem Item;
        Item.Mesh = Mesh;
        Item.Instances = Instanced;
        Item.Clusters = Clusters;
        ToRows(Place, Item.Component);
        const FVector Scale = Place.GetScale3D();
        // Negative when an odd number of axes are mirrored: (-1, 1, 1) reverses the winding, (-1,
        // -1, 1) does not.
        Item.bReversedWinding = Scale.X * Scale.Y * Scale.Z < 0.0;
        for (int32 S = 0; S < Sections.Num() && bSeen; ++S)
        {
            Item.Section = S;
            Item.Base = Looks[S].Base;
            Item.Material = Looks[S].Material;
            if (Item.Base->IsFarDepth())
            {
                Item.Ranges = Everything;
                Frame.Sky.Add(Item);
            }
            else if (bAnyInView)
            {
                Item.Ranges = InView;
                (Item.Base->GetBlendMode() == BLEND_Translucent ? Frame.Translucent : Frame.Opaque).Add(Item);
            }
        }
        if (!bMayCast || !bCasts)
            continue;
        FCasterCandidate Candidate;
        // The sphere replaces the boxes when culling is off. A component that draws nothing is
        // dropped here.
        if (!bCulling && !WorldBounds(Component, *Mesh, Candidate.SphereCentre, Candidate.SphereRadius))
            continue;
        Candidate.Caster.Mesh = Mesh;
        Candidate.Caster.Instances = Instanced;
        Candidate.Caster.Clusters = Clusters;
        std::copy(std::begin(Item.Component), std::end(Item.Component), Candidate.Caster.Component);
        Candidate.FirstBox = FirstBox;
        Candidate.NumBoxes = NumBoxes;
        // Whether it casts cannot be settled yet, since a later component may still add receivers.
        Candidates.Add(Candidate);
    }
    // Fewer program and parameter switches; translucent draws keep their order.
    Frame.Opaque.StableSort([](const FDrawItem& A, const FDrawItem& B)
                            { return A.Base != B.Base ? A.Base < B.Base : A.Material < B.Material; });
    if (!bShadows)
        return;

    // All receivers are known by now.
    if (bCulling)
        CloseReceivers(Shadows);
    TArray<FLightBox> LightBoxes;
    for (FCasterCandidate& Candidate : Candidates)
    {
        FShadowCaster& Caster = Candidate.Caster;
        LightBoxes.Reset();
        for (int32 B = Candidate.FirstBox; B < Candidate.FirstBox + Candidate.NumBoxes; ++B)
            LightBoxes.Add(SeenAlongLight(Shadows, Boxes[B]));
        for (int32 C = 0; C < Shadows.Count; ++C)
        {
            const FCascadeCull& Cascade = Shadows.Cascades[C];
            // With culling off no receivers were marked, so the component's sphere is tested
            // against the cascade's box alone. There is no lower limit on Z: a caster nearer the
            // sun still throws its shadow into the box.
            if (!bCulling)
            {
                const FVector& Centre = Candidate.SphereCentre;
                const double X = Centre | Shadows.Lx, Y = Centre | Shadows.Ly, Z = Centre | Shadows.Lz;
                const double Reach = Cascade.Radius + Candidate.SphereRadius;
                if (FMath::Abs(X - Cascade.X) <= Reach && FMath::Abs(Y - Cascade.Y) <= Reach &&
                    Z - Candidate.SphereRadius <= Cascade.Z + Cascade.Radius)
                    Caster.CascadeMask |= 1u << C;
                continue;
            }
            // Overwrites the in-view flags, which have served their purpose in the ranges built
            // above, and does so again for each cascade.
            for (int32 B = Candidate.FirstBox; B < Candidate.FirstBox + Candidate.NumBoxes; ++B)
                Flags[B] = CastsInto(Cascade, LightBoxes[B - Candidate.FirstBox]);
            if (Caster.Clusters)
            {
                Caster.Ranges[C] =
                    AddRanges(Caster.Clusters->Clusters, Flags, Candidate.FirstBox, Frame.Ranges);
                // An empty span leaves the bit clear, so the caster is not part of that cascade.
                if (Caster.Ranges[C].Count > 0)
                    Caster.CascadeMask |= 1u << C;
            }
            else if (Flags[Candidate.FirstBox])
                Caster.CascadeMask |= 1u << C;
        }
        // A caster that reaches no cascade is left out altogether.
        if (Caster.CascadeMask)
            Frame.Casters.Add(Caster);
    }
}

// Reads the back buffer, so it must run before the swap. The reset after the broadcast marks the
// request as served; without it RenderFrame could capture the same request twice.
void Capture(FRenderDevice& Device, int32 Width, int32 Height)
{
    TArray<FColor> Pixels;
    Device.ReadPixels(Width, Height, Pixels);
    FScreenshotRequest::OnScreenshotCaptured().Broadcast(Width, Height, Pixels);
    FScreenshotRequest::Reset();
}
} // namespace

FViewProjection FViewProjection::Make(const FRenderView& View, int32 Width, int32 Height, double FarPlane)
{
    FViewProjection Out;
    // At least one pixel each way, so that a minimised window does not divide by zero in the
    // aspect ratio.
    Out.Width = std::max(Width, 1);
    Out.Height = std::max(Height, 1);
    Out.Location = View.Location;
    const double Near = std::isfinite(GNearClippingPlane)
                            ? std::clamp(double(GNearClippingPlane), MinNearPlane, MaxNearPlane)
                            : 5.0;
    Out.NearPlane = Near;
    const double Fov = std::isfinite(View.FOV) ? std::clamp(double(View.FOV), MinFOV, MaxFOV) : 90.0;

    // Engine space to GL eye space: right becomes x, up y, forward -z (a mirror).
    const FVector F = View.Rotation.GetForwardVector();
    const FVector R = View.Rotation.GetRightVector();
    const FVector U = View.Rotation.GetUpVector();
    const FVector L = View.Location;
    // The rows are the camera's axes; the last column moves the camera's position to the origin.
    const double Eye[4][4] = {{R.X, R.Y, R.Z, -(R | L)},
                              {U.X, U.Y, U.Z, -(U | L)},
                              {-F.X, -F.Y, -F.Z, (F | L)},
                              {0.0, 0.0, 0.0, 1.0}};
    // Horizontal field of view; the far plane at FarPlane or at infinity.
    const double Sx = 1.0 / std::tan(FMath::DegreesToRadians(Fov) * 0.5);
    // The horizontal angle is fixed and the vertical one follows the window: at 90 degrees and
    // 1600 by 900, Sx is 1 and Sy about 1.78.
    const double Sy = Sx * double(Out.Width) / double(Out.Height);
    // A far plane that is not finite or not beyond the near one means an infinite view, recorded
    // as 0 for CollectDraws to read.
    const bool bFinite = std::isfinite(FarPlane) && FarPlane > Near;
    Out.FarPlane = bFinite ? FarPlane : 0.0;
    // The infinite values are the limits of the finite ones. Either way the near plane lands on
    // depth -1; the far plane, or infinity, lands on 1.
    const double Zz = bFinite ? -(FarPlane + Near) / (FarPlane - Near) : -1.0;
    const double Zw = bFinite ? -2.0 * FarPlane * Near / (FarPlane - Near) : -2.0 * Near;
    // The -1 in the last row makes clip w the distance along the view direction, which
    // ProjectWorldToPixel compares with the near plane.
    const double Proj[4][4] = {
        {Sx, 0.0, 0.0, 0.0}, {0.0, Sy, 0.0, 0.0}, {0.0, 0.0, Zz, Zw}, {0.0, 0.0, -1.0, 0.0}};
    for (int32 Row = 0; Row < 4; ++Row)
        for (int32 Column = 0; Column < 4; ++Column)
        {
            double Sum = 0.0;
            for (int32 K = 0; K < 4; ++K)
                Sum += Proj[Row][K] * Eye[K][Column];
            Out.ViewProj[Row][Column] = Sum;
        }
    return Out;
}

bool FViewProjection::ProjectWorldToPixel(const FVector& WorldPoint, FVector2D& OutPixel) const
{
    const double P[4] = {WorldPoint.X, WorldPoint.Y, WorldPoint.Z, 1.0};
    double Clip[4] = {};
    for (int32 Row = 0; Row < 4; ++Row)
        for (int32 K = 0; K < 4; ++K)
            Clip[Row] += ViewProj[Row][K] * P[K];
    // Rejects points behind the camera or up to and on the near plane, and NaN too, leaving
    // OutPixel untouched. Points beside the view still pass, so the pixel may lie outside the
    // window.
    if (!(Clip[3] > NearPlane))
        return false;
    const double NdcX = Clip[0] / Clip[3];
    const double NdcY = Clip[1] / Clip[3];
    // Clip y points up and pixel y down, hence the flip: in an 800 by 600 window the middle of the
    // top edge is (400, 0).
    OutPixel = FVector2D((NdcX * 0.5 + 0.5) * Width, (0.5 - NdcY * 0.5) * Height);
    return true;
}

FWorldRenderer::FWorldRenderer(UWorld& InWorld, FPlatformWindow* InWindow) : World(&InWorld), Window(InWindow)
{
    // The handler holds a plain this pointer and is filed under it, so it has to be removed before
    // this object goes.
    InWorld.AddPhaseHandler(EWorldPhase::Render, this, [this](UWorld&, float) { RenderFrame(); });
    bHandlerAdded = true;
}

FWorldRenderer::~FWorldRenderer()
{
    // Skipped when OnWorldEnding has already taken the handler off.
    if (bHandlerAdded && World)
        World->RemovePhaseHandlers(this);
}

bool FWorldRenderer::IsReady() const
{
    return Window && Window->HasContext();
}

void FWorldRenderer::SetView(const FRenderView& View)
{
    // Keeps its own copy of the view, which then serves every frame until the source is replaced.
    ViewSource = [View](UWorld&, FRenderView& Out)
    {
        Out = View;
        return true;
    };
}

void FWorldRenderer::RenderFrame()
{
    // Cleared before the early returns, so that a frame which draws nothing does not report the
    // previous one's numbers.
    Stats = FRenderStats();
    if (!IsReady() || !World)
        return;
    const std::optional<FViewportSize> Size = Window->GetViewportSize();
    FRenderDevice* Device = Size ? FRenderDevice::Get(*Window) : nullptr;
    if (!Device)
        return;
    const int32 Width = Size->Width;
    const int32 Height = Size->Height;
    Device->BeginFrame(Width, Height, Settings.ClearColor);

    FRenderView View;
    // Without a view the world is skipped, but the cleared frame, canvas and swap still happen.
    if (ViewSource && ViewSource(*World, View))
    {
        // Draw items hold bare pointers to meshes, materials and clusters, so the frame is built
        // and drawn within one call and not kept.
        FSceneFrame Frame;
        CollectFrame(View, Width, Height, Frame);
        Device->DrawScene(Frame, Stats);
    }

    // A request without the UI has to be served between the scene and the canvas. Capture then
    // resets it, and the check after the canvas finds nothing left to do.
    if (FScreenshotRequest::IsScreenshotRequested() && !FScreenshotRequest::ShouldShowUI())
        Capture(*Device, Width, Height);
    if (CanvasDrawList)
        Device->DrawCanvas(*CanvasDrawList, Width, Height, Stats);
    if (FScreenshotRequest::IsScreenshotRequested())
        Capture(*Device, Width, Height);
    // Last, because captures read the back buffer.
    Window->Swap();
}

void FWorldRenderer::CollectFrame(const FRenderView& View, int32 Width, int32 Height, FSceneFrame& Frame)
{
    if (!World)
        return;
    const FViewProjection Matrices = FViewProjection::Make(View, Width, Height, Settings.FarClipPlane);
    // Transposes from rows to the column-major order of the uniform block while narrowing to
    // floats.
    for (int32 Row = 0; Row < 4; ++Row)
        for (int32 Column = 0; Column < 4; ++Column)
            Frame.Block.ViewProjection[Column * 4 + Row] = float(Matrices.ViewProj[Row][Column]);
    Store(Frame.Block.CameraPosition, View.Location, 1.0f);
    Store(Frame.Block.CameraForward, View.Rotation.GetForwardVector(), 0.0f);
    // The second tone slot carries the world's time; CollectAtmosphere writes the first slot alone
    // and leaves this one as it is.
    Frame.Block.Tone[1] = float(World->GetTimeSeconds());
    CollectSkyLight(*World, Settings.Ambient, Frame.Block);
    CollectAtmosphere(*World, View.Location, Settings, Frame.Block);
    CollectLights(*World, View.Location, Frame.Block);
    const UDirectionalLightComponent* Sun = FindShadowSun(*World);
    FShadowCull Shadows;
    // Has to come before CollectDraws, which marks receivers against the slices set up here.
    if (Sun)
        SetUpCascades(*Sun, View, Matrices, Frame, Shadows);
    CollectDraws(*World, View, Matrices, Settings.bCulling, Sun != nullptr, Shadows, Frame);
}

void FWorldRenderer::OnWorldEnding(UWorld& InWorld)
{
    // Detaches while the world still exists. Clearing the flag then keeps the destructor from
    // touching the world.
    if (bHandlerAdded)
        InWorld.RemovePhaseHandlers(this);
    bHandlerAdded = false;
}

FWorldRenderer* KXRender::Install(UWorld& World, FPlatformWindow* Window,
                                  FWorldRenderer::FViewSource ViewSource)
{
    // One renderer per world: a second call returns the existing one, and its Window argument goes
    // unused.
    FWorldRenderer* Renderer = World.FindService<FWorldRenderer>();
    if (!Renderer)
        Renderer = World.AddService(std::make_unique<FWorldRenderer>(World, Window));
    // An empty source leaves the current one in place.
    if (ViewSource)
        Renderer->SetViewSource(std::move(ViewSource));
    return Renderer;
}

FWorldRenderer* KXRender::FindRenderer(const UWorld& World)
{
    return World.FindService<FWorldRenderer>();
}

bool KXRender::IsVisibleInView(const UPrimitiveComponent& Component, const AActor* ViewActor)
{
    // Most components carry neither flag and need no walk up the owners.
    if (!Component.bOnlyOwnerSee && !Component.bOwnerNoSee)
        return true;
    bool bOwnedByView = false;
    int32 Guard = 0; // an owner loop must not hang the frame
    // The owner itself or any owner above it counts. Without a view actor nothing is owned by the
    // view, so owner-only components are hidden and owner-hidden ones are shown.
    for (const AActor* Each = Component.GetOwner(); Each && ViewActor && Guard < 64;
         Each = Each->GetOwner(), ++Guard)
        if (Each == ViewActor)
        {
            bOwnedByView = true;
            break;
        }
    if (Component.bOnlyOwnerSee && !bOwnedByView)
        return false;
    // With both flags set the component is hidden from everyone: the check above turns away other
    // views, this one the owner's.
    return !(Component.bOwnerNoSee && bOwnedByView);
}

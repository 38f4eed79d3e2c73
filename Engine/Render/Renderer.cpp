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

float GNearClippingPlane = 5.0f;

namespace
{
constexpr double MinNearPlane = 0.01;   // centimetres
constexpr double MaxNearPlane = 1000.0; // centimetres
constexpr double MinFOV = 1.0;          // degrees
constexpr double MaxFOV = 170.0;
constexpr double BaseExposure = 1.6;        // the tone curve's scale at an exposure bias of 0
constexpr double MaxShadowDistance = 1.0e6; // centimetres
constexpr double MaxFogExponent = 120.0;    // keeps 2^x finite in floats

// Rows of the 3x4 column-vector form of a transform.
void ToRows(const FTransform& Transform, float Out[12])
{
    const FMatrix M = Transform.ToMatrixWithScale();
    for (int32 Row = 0; Row < 3; ++Row)
        for (int32 Column = 0; Column < 4; ++Column)
            Out[Row * 4 + Column] = float(M.M[Column][Row]);
}

void Store(float Out[4], const FVector& V, float W)
{
    Out[0] = float(V.X);
    Out[1] = float(V.Y);
    Out[2] = float(V.Z);
    Out[3] = W;
}

void Store(float Out[4], const FLinearColor& C, float Scale, float W)
{
    Out[0] = C.R * Scale;
    Out[1] = C.G * Scale;
    Out[2] = C.B * Scale;
    Out[3] = W;
}

bool LightsAnything(const ULightComponent& Light)
{
    return Light.ShouldRender() && Light.bAffectsWorld && Light.Intensity > 0.0f;
}

void CollectSkyLight(UWorld& World, const FLinearColor& Fallback, KXShader::FFrameBlock& Block)
{
    Store(Block.Ambient, Fallback, 1.0f, 0.0f);
    for (TComponentIterator<USkyLightComponent> It(&World); It; ++It)
        if (LightsAnything(**It))
        {
            const FSkyIrradiance& Sky = It->GetIrradiance();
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
    Block.Tone[0] = float(BaseExposure * std::exp2(std::clamp(Bias, -16.0, 16.0)));
    const auto Channels = [](float Out[4], const FLinearColor& C, float Low)
    {
        const float Each[3] = {C.R * C.A, C.G * C.A, C.B * C.A};
        for (int32 I = 0; I < 3; ++I)
            Out[I] = std::isfinite(Each[I]) ? std::clamp(Each[I], Low, 4.0f) : 1.0f;
        Out[3] = 0.0f;
    };
    Channels(Block.Saturation, Saturation, 0.0f);
    Channels(Block.Contrast, Contrast, 0.01f);

    for (TComponentIterator<UExponentialHeightFogComponent> It(&World); It; ++It)
        if (It->ShouldRender() && It->FogDensity > 0.0f && It->FogMaxOpacity > 0.0f)
        {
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
        double Score; // how far its reach stays from the eye
    };
    TArray<FCandidate> Candidates;
    for (TComponentIterator<UPointLightComponent> It(&World); It; ++It)
        if (LightsAnything(**It) && It->AttenuationRadius > 0.0f)
            Candidates.Add({*It, FVector::Dist(It->GetComponentLocation(), Eye) - It->AttenuationRadius});
    Candidates.StableSort([](const FCandidate& A, const FCandidate& B) { return A.Score < B.Score; });
    const int32 Count = std::min(Candidates.Num(), KXShader::MaxPointLights);
    for (int32 I = 0; I < Count; ++I)
    {
        const UPointLightComponent& Light = *Candidates[I].Light;
        const float Falloff = Light.bUseInverseSquaredFalloff ? -1.0f : Light.LightFalloffExponent;
        Store(Block.PointPosition[I], Light.GetComponentLocation(), Light.AttenuationRadius);
        Store(Block.PointColor[I], Light.GetLightColor(), Light.Intensity, Falloff);
    }
    Block.Counts[0] = Count;
}

// The world sphere around a component's drawn geometry; false when it draws nothing.
bool WorldBounds(const UStaticMeshComponent& Component, const UStaticMesh& Mesh, FVector& OutCentre,
                 double& OutRadius)
{
    FVector Centre = (Mesh.GetBoundsMin() + Mesh.GetBoundsMax()) * 0.5;
    double Radius = (Mesh.GetBoundsMax() - Mesh.GetBoundsMin()).Size() * 0.5;
    if (const UInstancedStaticMeshComponent* Instanced = Cast<UInstancedStaticMeshComponent>(&Component))
        if (!Instanced->GetInstanceBounds(Centre, Radius, Centre, Radius))
            return false;
    const FTransform& Place = Component.GetComponentTransform();
    const FVector Scale = Place.GetScale3D().GetAbs();
    OutCentre = Place.TransformPosition(Centre);
    OutRadius = Radius * std::max({Scale.X, Scale.Y, Scale.Z});
    return true;
}

void CollectDraws(UWorld& World, const FRenderView& View, bool bShadows, FSceneFrame& Frame)
{
    UMaterial* Default = UMaterial::GetDefaultMaterial();
    for (TComponentIterator<UStaticMeshComponent> It(&World); It; ++It)
    {
        UStaticMeshComponent& Component = **It;
        const UStaticMesh* Mesh = Component.GetStaticMesh();
        if (!Mesh || Mesh->GetNumTriangles() == 0 || !Component.ShouldRender())
            continue;
        const bool bSeen = KXRender::IsVisibleInView(Component, View.ViewActor);
        const bool bMayCast = bShadows && Component.CastShadow && !Component.bOnlyOwnerSee;
        if (!bSeen && !bMayCast)
            continue;
        const UInstancedStaticMeshComponent* Instanced = Cast<UInstancedStaticMeshComponent>(&Component);
        if (Instanced && Instanced->GetInstanceCount() == 0)
            continue;

        FDrawItem Item;
        Item.Mesh = Mesh;
        Item.Instances = Instanced;
        const FTransform& Place = Component.GetComponentTransform();
        ToRows(Place, Item.Component);
        const FVector Scale = Place.GetScale3D();
        Item.bReversedWinding = Scale.X * Scale.Y * Scale.Z < 0.0;
        bool bCasts = false;
        const TArray<FStaticMeshSection>& Sections = Mesh->GetSections();
        for (int32 S = 0; S < Sections.Num(); ++S)
        {
            Item.Section = S;
            const UMaterialInterface* Material = Component.GetMaterial(Sections[S].MaterialSlot);
            const UMaterial* Base = Material ? Material->GetBaseMaterial() : nullptr;
            Item.Base = Base ? Base : Default;
            Item.Material = Base ? Material : Default;
            if (Item.Base->IsBroken())
            {
                Item.Base = Default;
                Item.Material = Default;
            }
            const bool bTranslucent = Item.Base->GetBlendMode() == BLEND_Translucent;
            bCasts = bCasts || (!bTranslucent && !Item.Base->IsFarDepth());
            if (bSeen)
                (Item.Base->IsFarDepth() ? Frame.Sky
                 : bTranslucent          ? Frame.Translucent
                                         : Frame.Opaque)
                    .Add(Item);
        }
        FShadowCaster Caster;
        if (bMayCast && bCasts && WorldBounds(Component, *Mesh, Caster.BoundsCentre, Caster.BoundsRadius))
        {
            Caster.Mesh = Mesh;
            Caster.Instances = Instanced;
            std::copy(std::begin(Item.Component), std::end(Item.Component), Caster.Component);
            Frame.Casters.Add(Caster);
        }
    }
    // Fewer program and parameter switches; translucent draws keep their order.
    Frame.Opaque.StableSort([](const FDrawItem& A, const FDrawItem& B)
                            { return A.Base != B.Base ? A.Base < B.Base : A.Material < B.Material; });
}

const UDirectionalLightComponent* FindShadowSun(UWorld& World)
{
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
void SetUpShadows(const UDirectionalLightComponent& Sun, const FRenderView& View,
                  const FViewProjection& Matrices, FSceneFrame& Frame)
{
    const int32 Count = std::clamp(Sun.DynamicShadowCascades, 1, KXShader::MaxCascades);
    const double Distance = std::min(double(Sun.DynamicShadowDistanceMovableLight), MaxShadowDistance);
    const double Exponent = std::isfinite(Sun.CascadeDistributionExponent)
                                ? std::max(double(Sun.CascadeDistributionExponent), 1.0)
                                : 1.0;
    const double Fov = std::isfinite(View.FOV) ? std::clamp(double(View.FOV), MinFOV, MaxFOV) : 90.0;
    const double TanX = std::tan(FMath::DegreesToRadians(Fov) * 0.5);
    const double TanY = TanX * double(Matrices.Height) / double(Matrices.Width);
    const FVector F = View.Rotation.GetForwardVector();
    const FVector R = View.Rotation.GetRightVector();
    const FVector U = View.Rotation.GetUpVector();
    const FVector Lz = Sun.GetDirection().GetSafeNormal();
    const FVector Lx =
        ((FMath::Abs(Lz.Z) < 0.99 ? FVector::UpVector : FVector::ForwardVector) ^ Lz).GetSafeNormal();
    const FVector Ly = Lz ^ Lx;

    struct FBox
    {
        double X, Y, Z, Radius;
    };
    FBox Boxes[KXShader::MaxCascades] = {};
    double SliceNear = Matrices.NearPlane;
    for (int32 C = 0; C < Count; ++C)
    {
        const double Share = Exponent > 1.0
                                 ? (std::pow(Exponent, C + 1) - 1.0) / (std::pow(Exponent, Count) - 1.0)
                                 : double(C + 1) / Count;
        const double SliceFar = std::max(Distance * Share, SliceNear + 1.0);
        FVector Corners[8];
        FVector Centre = FVector::ZeroVector;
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
        Radius = std::ceil(Radius);
        const double Texel = 2.0 * Radius / FRenderDevice::ShadowMapSize;
        FBox& Box = Boxes[C];
        Box = {std::floor((Centre | Lx) / Texel) * Texel, std::floor((Centre | Ly) / Texel) * Texel,
               Centre | Lz, Radius};

        // Light clip space: x and y over the sphere, z from its near to its far side.
        const double Near = Box.Z - Radius;
        const double Depth = 2.0 * Radius;
        const double M[4][4] = {
            {Lx.X / Radius, Lx.Y / Radius, Lx.Z / Radius, -Box.X / Radius},
            {Ly.X / Radius, Ly.Y / Radius, Ly.Z / Radius, -Box.Y / Radius},
            {2.0 * Lz.X / Depth, 2.0 * Lz.Y / Depth, 2.0 * Lz.Z / Depth, -2.0 * Near / Depth - 1.0},
            {0.0, 0.0, 0.0, 1.0}};
        for (int32 Row = 0; Row < 4; ++Row)
            for (int32 Column = 0; Column < 4; ++Column)
            {
                Frame.LightViewProjection[C][Column * 4 + Row] = float(M[Row][Column]);
                const double ToTexture = Row < 3 ? 0.5 * M[Row][Column] + 0.5 * M[3][Column] : M[Row][Column];
                Frame.Block.ShadowMatrix[C][Column * 4 + Row] = float(ToTexture);
            }
        Frame.Block.CascadeFar[C] = float(SliceFar);
        Frame.Block.CascadeTexel[C] = float(Texel);
        SliceNear = SliceFar;
    }
    Frame.Cascades = Count;
    Frame.Block.Counts[1] = Count;

    int32 Kept = 0;
    for (FShadowCaster& Caster : Frame.Casters)
    {
        const double X = Caster.BoundsCentre | Lx, Y = Caster.BoundsCentre | Ly, Z = Caster.BoundsCentre | Lz;
        for (int32 C = 0; C < Count; ++C)
        {
            const FBox& Box = Boxes[C];
            const double Reach = Box.Radius + Caster.BoundsRadius;
            if (FMath::Abs(X - Box.X) <= Reach && FMath::Abs(Y - Box.Y) <= Reach &&
                Z - Caster.BoundsRadius <= Box.Z + Box.Radius)
                Caster.CascadeMask |= 1u << C;
        }
        if (Caster.CascadeMask)
            Frame.Casters[Kept++] = Caster;
    }
    Frame.Casters.SetNum(Kept);
}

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
    const double Eye[4][4] = {{R.X, R.Y, R.Z, -(R | L)},
                              {U.X, U.Y, U.Z, -(U | L)},
                              {-F.X, -F.Y, -F.Z, (F | L)},
                              {0.0, 0.0, 0.0, 1.0}};
    // Horizontal field of view; the far plane at FarPlane or at infinity.
    const double Sx = 1.0 / std::tan(FMath::DegreesToRadians(Fov) * 0.5);
    const double Sy = Sx * double(Out.Width) / double(Out.Height);
    const bool bFinite = std::isfinite(FarPlane) && FarPlane > Near;
    const double Zz = bFinite ? -(FarPlane + Near) / (FarPlane - Near) : -1.0;
    const double Zw = bFinite ? -2.0 * FarPlane * Near / (FarPlane - Near) : -2.0 * Near;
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
    if (!(Clip[3] > NearPlane))
        return false;
    const double NdcX = Clip[0] / Clip[3];
    const double NdcY = Clip[1] / Clip[3];
    OutPixel = FVector2D((NdcX * 0.5 + 0.5) * Width, (0.5 - NdcY * 0.5) * Height);
    return true;
}

FWorldRenderer::FWorldRenderer(UWorld& InWorld, FPlatformWindow* InWindow) : World(&InWorld), Window(InWindow)
{
    InWorld.AddPhaseHandler(EWorldPhase::Render, this, [this](UWorld&, float) { RenderFrame(); });
    bHandlerAdded = true;
}

FWorldRenderer::~FWorldRenderer()
{
    if (bHandlerAdded && World)
        World->RemovePhaseHandlers(this);
}

bool FWorldRenderer::IsReady() const
{
    return Window && Window->HasContext();
}

void FWorldRenderer::SetView(const FRenderView& View)
{
    ViewSource = [View](UWorld&, FRenderView& Out)
    {
        Out = View;
        return true;
    };
}

void FWorldRenderer::RenderFrame()
{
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
    if (ViewSource && ViewSource(*World, View))
    {
        FSceneFrame Frame;
        const FViewProjection Matrices = FViewProjection::Make(View, Width, Height, Settings.FarClipPlane);
        for (int32 Row = 0; Row < 4; ++Row)
            for (int32 Column = 0; Column < 4; ++Column)
                Frame.Block.ViewProjection[Column * 4 + Row] = float(Matrices.ViewProj[Row][Column]);
        Store(Frame.Block.CameraPosition, View.Location, 1.0f);
        Store(Frame.Block.CameraForward, View.Rotation.GetForwardVector(), 0.0f);
        Frame.Block.Tone[1] = float(World->GetTimeSeconds());
        CollectSkyLight(*World, Settings.Ambient, Frame.Block);
        CollectAtmosphere(*World, View.Location, Settings, Frame.Block);
        CollectLights(*World, View.Location, Frame.Block);
        const UDirectionalLightComponent* Sun = FindShadowSun(*World);
        CollectDraws(*World, View, Sun != nullptr, Frame);
        if (Sun)
            SetUpShadows(*Sun, View, Matrices, Frame);
        Device->DrawScene(Frame, Stats);
    }

    if (FScreenshotRequest::IsScreenshotRequested() && !FScreenshotRequest::ShouldShowUI())
        Capture(*Device, Width, Height);
    if (CanvasDrawList)
        Device->DrawCanvas(*CanvasDrawList, Width, Height, Stats);
    if (FScreenshotRequest::IsScreenshotRequested())
        Capture(*Device, Width, Height);
    Window->Swap();
}

void FWorldRenderer::OnWorldEnding(UWorld& InWorld)
{
    if (bHandlerAdded)
        InWorld.RemovePhaseHandlers(this);
    bHandlerAdded = false;
}

FWorldRenderer* KXRender::Install(UWorld& World, FPlatformWindow* Window,
                                  FWorldRenderer::FViewSource ViewSource)
{
    FWorldRenderer* Renderer = World.FindService<FWorldRenderer>();
    if (!Renderer)
        Renderer = World.AddService(std::make_unique<FWorldRenderer>(World, Window));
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
    if (!Component.bOnlyOwnerSee && !Component.bOwnerNoSee)
        return true;
    bool bOwnedByView = false;
    int32 Guard = 0; // an owner loop must not hang the frame
    for (const AActor* Each = Component.GetOwner(); Each && ViewActor && Guard < 64;
         Each = Each->GetOwner(), ++Guard)
        if (Each == ViewActor)
        {
            bOwnedByView = true;
            break;
        }
    if (Component.bOnlyOwnerSee && !bOwnedByView)
        return false;
    return !(Component.bOwnerNoSee && bOwnedByView);
}

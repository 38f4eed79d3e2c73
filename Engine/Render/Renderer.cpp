#include "Render/Renderer.h"

#include "Canvas/CanvasDrawList.h"
#include "Platform/PlatformWindow.h"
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
constexpr double BaseExposure = 1.6; // the tone curve's scale at an exposure bias of 0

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

void CollectDraws(UWorld& World, const FRenderView& View, FSceneFrame& Frame)
{
    UMaterial* Default = UMaterial::GetDefaultMaterial();
    for (TComponentIterator<UStaticMeshComponent> It(&World); It; ++It)
    {
        UStaticMeshComponent& Component = **It;
        const UStaticMesh* Mesh = Component.GetStaticMesh();
        if (!Mesh || Mesh->GetNumTriangles() == 0 || !Component.ShouldRender() ||
            !KXRender::IsVisibleInView(Component, View.ViewActor))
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
            (Item.Base->GetBlendMode() == BLEND_Translucent ? Frame.Translucent : Frame.Opaque).Add(Item);
        }
    }
    // Fewer program and parameter switches; translucent draws keep their order.
    Frame.Opaque.StableSort([](const FDrawItem& A, const FDrawItem& B)
                            { return A.Base != B.Base ? A.Base < B.Base : A.Material < B.Material; });
}

void Capture(FRenderDevice& Device, int32 Width, int32 Height)
{
    TArray<FColor> Pixels;
    Device.ReadPixels(Width, Height, Pixels);
    FScreenshotRequest::OnScreenshotCaptured().Broadcast(Width, Height, Pixels);
    FScreenshotRequest::Reset();
}
} // namespace

FViewProjection FViewProjection::Make(const FRenderView& View, int32 Width, int32 Height)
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
    // Horizontal field of view, far plane at infinity.
    const double Sx = 1.0 / std::tan(FMath::DegreesToRadians(Fov) * 0.5);
    const double Sy = Sx * double(Out.Width) / double(Out.Height);
    const double Proj[4][4] = {
        {Sx, 0.0, 0.0, 0.0}, {0.0, Sy, 0.0, 0.0}, {0.0, 0.0, -1.0, -2.0 * Near}, {0.0, 0.0, -1.0, 0.0}};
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
        const FViewProjection Matrices = FViewProjection::Make(View, Width, Height);
        for (int32 Row = 0; Row < 4; ++Row)
            for (int32 Column = 0; Column < 4; ++Column)
                Frame.Block.ViewProjection[Column * 4 + Row] = float(Matrices.ViewProj[Row][Column]);
        Store(Frame.Block.CameraPosition, View.Location, 1.0f);
        Store(Frame.Block.Ambient, Settings.Ambient, 1.0f, 0.0f);
        Frame.Block.Tone[0] = float(BaseExposure * std::exp2(double(Settings.ExposureBias)));
        Frame.Block.Tone[1] = float(World->GetTimeSeconds());
        CollectLights(*World, View.Location, Frame.Block);
        CollectDraws(*World, View, Frame);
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

#pragma once
// FWorldRenderer: the drawing of one world, a service the world owns, run in
// the frame's Render slot on the client: the 3-D scene from the view source,
// then the pending screenshot without the HUD, then the canvas draw list,
// then the screenshot with the HUD, then the swap. Not ready (and doing
// nothing) without a window that has a GL context: the dedicated server and
// headless tests keep every mesh, material and component CPU-side.
// - Engine space (left-handed: X forward, Y right, Z up, centimetres) is
//   mirrored into GL's right-handed eye space; after the mirror the stored
//   triangles face front counter-clockwise and the back faces are culled.
// - Horizontal field of view; the near clip is GNearClippingPlane; the far
//   plane is the settings' FarClipPlane (at infinity when 0). Far-depth
//   materials (the sky) are drawn at the far depth behind everything and
//   never clipped by the far plane.
// - The first shadow-casting directional light casts cascaded shadows over
//   its dynamic shadow distance from the view; the first sky light gives
//   the light from all around (the settings' Ambient until it has been
//   captured); the first visible height fog and enabled unbound
//   post-process volume apply.
// - A component casts a shadow with CastShadow unless it is owner-only-see
//   (a first-person view model); translucent and far-depth surfaces cast
//   none. Cascades are fitted to the view, never to the casters, so parked
//   pool instances far away change nothing.
// - Culling (the settings' bCulling) changes no pixel: components and
//   clusters of instances are tested by their boxes at this frame's place
//   against the view, and against each cascade as far as the lit surfaces
//   drawn in its slice of the view; far-depth surfaces are never culled.
//   Opaque instances are drawn cluster by cluster, translucent ones in their
//   own order.
// - The window must outlive every world that draws through it.

#include "Core/CoreMath.h"
#include "World/World.h"

#include <functional>

class AActor;
class FPlatformWindow;
class UPrimitiveComponent;
struct FCanvasDrawList;
struct FSceneFrame;

// The near clipping plane of every view, centimetres (the game sets it).
extern float GNearClippingPlane;

struct FRenderView
{
    FVector Location = FVector::ZeroVector;
    FRotator Rotation = FRotator::ZeroRotator;
    float FOV = 90.0f;                 // horizontal, degrees
    const AActor* ViewActor = nullptr; // the view target: who "owns" the view
};

// A view's matrices for a viewport of Width x Height pixels.
struct FViewProjection
{
    // FarPlane in centimetres; 0 or less puts it at infinity.
    static FViewProjection Make(const FRenderView& View, int32 Width, int32 Height, double FarPlane = 0.0);
    // The pixel (x right, y down, origin top left) a world point projects to,
    // possibly outside the viewport; false at or behind the near plane.
    bool ProjectWorldToPixel(const FVector& WorldPoint, FVector2D& OutPixel) const;

    double ViewProj[4][4] = {}; // [row][column], column vectors: clip = M * (p, 1)
    FVector Location = FVector::ZeroVector;
    int32 Width = 1;
    int32 Height = 1;
    double NearPlane = 5.0;
    double FarPlane = 0.0; // 0: at infinity
};

struct FRenderSettings
{
    FLinearColor ClearColor = FLinearColor(0.05f, 0.06f, 0.08f, 1.0f); // linear, where nothing is drawn
    FLinearColor Ambient = FLinearColor(0.18f, 0.20f, 0.24f, 1.0f);    // linear light from all around
    float ExposureBias = 0.0f;                                         // stops, added to the volume's
    float FarClipPlane = 0.0f;                                         // centimetres; 0: at infinity
    // Leaves out what cannot change the picture: outside the view, clusters
    // of instances outside it, shadow casters whose shadow falls on nothing
    // drawn in a cascade. Off draws everything, as a reference.
    bool bCulling = true;
};

struct FRenderStats
{
    static constexpr int32 MaxCascades = 4;

    int32 SceneDraws = 0;  // draw calls of the 3-D scene (per component, material and run of clusters)
    int32 Triangles = 0;   // triangles of the 3-D scene submitted, instances counted
    int32 CanvasDraws = 0; // draw calls of the canvas
    int32 ShadowDraws = 0; // draw calls of the shadow cascades (per caster, cascade and run of clusters)
    int32 CascadeTriangles[MaxCascades] = {}; // triangles submitted to each shadow cascade
};

class FWorldRenderer : public FWorldService
{
public:
    // Answers the view to draw; false when there is none this frame (only
    // the canvas is drawn then).
    using FViewSource = std::function<bool(UWorld& World, FRenderView& OutView)>;

    FWorldRenderer(UWorld& InWorld, FPlatformWindow* InWindow);
    ~FWorldRenderer() override;
    FWorldRenderer(const FWorldRenderer&) = delete;
    FWorldRenderer& operator=(const FWorldRenderer&) = delete;

    bool IsReady() const;
    void SetViewSource(FViewSource Source) { ViewSource = std::move(Source); }
    // A fixed view (tools, tests).
    void SetView(const FRenderView& View);
    // The HUD's draw list, owned by whoever set it (null: no canvas pass).
    void SetCanvasDrawList(const FCanvasDrawList* List) { CanvasDrawList = List; }
    FRenderSettings& GetSettings() { return Settings; }
    const FRenderStats& GetStats() const { return Stats; }

    // Draws and presents one frame now; the Render slot calls it.
    void RenderFrame();
    // What a frame from View at a viewport of Width x Height pixels draws
    // (the frame's uniforms, draws, cascades and casters), with no GL: the
    // first step of RenderFrame, open to tools, tests and benchmarks.
    void CollectFrame(const FRenderView& View, int32 Width, int32 Height, FSceneFrame& Frame);

    void OnWorldEnding(UWorld& World) override;

private:
    UWorld* World = nullptr;
    FPlatformWindow* Window = nullptr;
    FViewSource ViewSource;
    const FCanvasDrawList* CanvasDrawList = nullptr;
    FRenderSettings Settings;
    FRenderStats Stats;
    bool bHandlerAdded = false;
};

namespace KXRender
{
// The renderer of a world, added on the first call (the program calls it for
// every new world). Window may be null or headless: the renderer is then not
// ready and draws nothing.
FWorldRenderer* Install(UWorld& World, FPlatformWindow* Window, FWorldRenderer::FViewSource ViewSource = {});
FWorldRenderer* FindRenderer(const UWorld& World);
// Owner-only-see primitives show only to a view whose view actor is in the
// owner chain of the primitive's actor (its owner, its owner's owner, ...);
// owner-no-see primitives show to every other view.
bool IsVisibleInView(const UPrimitiveComponent& Component, const AActor* ViewActor);
} // namespace KXRender

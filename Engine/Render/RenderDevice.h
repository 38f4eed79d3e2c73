#pragma once
// FRenderDevice: the renderer's GPU side, internal to Engine/Render. One per
// window, owned by it as its GPU resources and destroyed with the context
// current. Uploads meshes, textures, instance data and base-material shaders
// at their first draw (and again when their revision changes), and frees
// the GPU copies of objects that have gone. Client side, game thread.
// - A base material whose shader fails to compile or link draws as the
//   default material from then on; the compiler's message goes to the
//   diagnostic sink once.

#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/Object.h"
#include "Platform/PlatformWindow.h"
#include "Render/ShaderSource.h"

#include <unordered_map>

class UInstancedStaticMeshComponent;
struct FInstanceClusters;
class UMaterial;
class UMaterialInterface;
class UStaticMesh;
class UTexture;
struct FCanvasDrawList;
struct FCanvasImage;
struct FRenderStats;

// Places First .. First + Count - 1 of an instanced component's drawing
// order; as a span, of the frame's ranges (FSceneFrame::Ranges).
struct FInstanceRange
{
    int32 First = 0;
    int32 Count = 0;
};
using FRangeSpan = FInstanceRange;

// One draw: a section of a mesh, once or at the instances of a component:
// every instance in its own order without clusters, else the ranges of
// the clusters' order.
struct FDrawItem
{
    const UStaticMesh* Mesh = nullptr;
    int32 Section = 0;
    const UMaterial* Base = nullptr;                            // whose shader (never null)
    const UMaterialInterface* Material = nullptr;               // whose parameter values (never null)
    float Component[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; // rows of the 3x4 world transform
    const UInstancedStaticMeshComponent* Instances = nullptr;
    const FInstanceClusters* Clusters = nullptr;
    FRangeSpan Ranges;
    bool bReversedWinding = false; // a mirroring transform turns front faces clockwise
};

// One shadow caster: a mesh drawn into the cascades of its mask, whole or,
// with clusters, by the ranges of each cascade.
struct FShadowCaster
{
    const UStaticMesh* Mesh = nullptr;
    float Component[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const UInstancedStaticMeshComponent* Instances = nullptr;
    const FInstanceClusters* Clusters = nullptr;
    FRangeSpan Ranges[KXShader::MaxCascades];
    uint32 CascadeMask = 0;
};

struct FSceneFrame
{
    KXShader::FFrameBlock Block = {};
    TArray<FDrawItem> Opaque;
    TArray<FDrawItem> Sky; // far-depth materials, after the opaque
    TArray<FDrawItem> Translucent;
    TArray<FInstanceRange> Ranges;
    int32 Cascades = 0;
    float LightViewProjection[KXShader::MaxCascades][16] = {}; // column-major, to clip space
    TArray<FShadowCaster> Casters;
};

class FRenderDevice : public FGpuResources
{
public:
    // The window's device, made on first use; null when the window has no
    // context or GL cannot be set up.
    static FRenderDevice* Get(FPlatformWindow& Window);

    FRenderDevice() = default;
    ~FRenderDevice() override;
    FRenderDevice(const FRenderDevice&) = delete;
    FRenderDevice& operator=(const FRenderDevice&) = delete;

    // Texels across one shadow cascade.
    static constexpr int32 ShadowMapSize = 1024;

    void BeginFrame(int32 Width, int32 Height, const FLinearColor& ClearColor);
    void DrawScene(const FSceneFrame& Frame, FRenderStats& Stats);
    void DrawCanvas(const FCanvasDrawList& List, int32 Width, int32 Height, FRenderStats& Stats);
    // The back buffer as opaque top-down BGRA.
    void ReadPixels(int32 Width, int32 Height, TArray<FColor>& Out);

private:
    struct FProgram
    {
        uint32 Id = 0;
        bool bFailed = false;
        int32 ComponentLocation = -1;
        TArray<int32> ParameterLocations; // per declared parameter
    };
    struct FMeshBuffers
    {
        uint32 Vao = 0, Vertices = 0, Indices = 0;
        uint32 Revision = 0;
    };
    struct FTextureObject
    {
        uint32 Id = 0;
        uint32 Revision = 0;
    };
    struct FInstanceBuffer
    {
        uint32 Buffer = 0;
        uint32 Revision = 0;
        uint32 Layout = 0; // the clusters' layout it follows; 0: the instances' own order
        int32 Count = 0;
    };
    struct FCanvasTexture
    {
        uint32 Id = 0;
        uint64 Revision = 0;
        int32 Width = 0, Height = 0;
        uint64 LastFrame = 0; // an image unused for a while has gone
    };

    bool Init();
    FProgram& ProgramFor(const UMaterial* Base);
    bool BuildProgram(const UMaterial& Base, FProgram& Out);
    const FMeshBuffers* MeshFor(const UStaticMesh& Mesh);
    uint32 TextureFor(const UTexture* Texture, uint32 Fallback);
    const FInstanceBuffer* InstancesFor(const UInstancedStaticMeshComponent& Component,
                                        const FInstanceClusters* Clusters);
    // Draws IndexCount indices of the bound mesh from FirstIndex: once
    // without instances, at every instance without clusters, else at the
    // span's ranges. Answers the copies drawn and counts the draw calls.
    int32 DrawCopies(int32 IndexCount, int32 FirstIndex, const FInstanceBuffer* Instances,
                     const FInstanceClusters* Clusters, const FRangeSpan& Span,
                     const TArray<FInstanceRange>& Ranges, int32& InOutDraws);
    uint32 CanvasTextureFor(const FCanvasImage* Image);
    void BindParameters(const FProgram& Program, const UMaterial& Declared, const UMaterialInterface& Values);
    void DrawItems(const TArray<FDrawItem>& Items, const TArray<FInstanceRange>& Ranges, FRenderStats& Stats);
    void DrawShadows(const FSceneFrame& Frame, FRenderStats& Stats);
    void SweepGoneObjects();

    bool bReady = false;
    uint32 FrameBuffer = 0; // the frame's uniform block
    uint32 WhiteTexture = 0, BlackTexture = 0, NormalTexture = 0;
    uint32 CanvasProgram = 0, CanvasVao = 0, CanvasVertices = 0, CanvasIndices = 0;
    int32 CanvasViewportLocation = -1;
    uint32 ShadowProgram = 0, ShadowTexture = 0, ShadowFrameBuffer = 0;
    int32 ShadowComponentLocation = -1, ShadowMatrixLocation = -1;
    int32 FrameWidth = 1, FrameHeight = 1;
    uint64 Frames = 0;
    std::unordered_map<const UMaterial*, FProgram> Programs;
    std::unordered_map<FWeakObjectPtr, FMeshBuffers> Meshes;
    std::unordered_map<FWeakObjectPtr, FTextureObject> Textures;
    std::unordered_map<FWeakObjectPtr, FInstanceBuffer> InstanceBuffers;
    std::unordered_map<const FCanvasImage*, FCanvasTexture> CanvasTextures;
    TArray<float> PackScratch; // instance data on its way up, kept to spare the allocation
};

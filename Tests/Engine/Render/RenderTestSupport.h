#pragma once
// What the renderer's tests share: meshes built by the game's triangle-order
// rule, an offscreen GL window for the whole test program (made on first
// use, destroyed by a test environment before the program ends), and a
// fixture that renders a world and captures its pixels through a
// screenshot request.

#include "../TestSupport.h"
#include "../WorldFixture.h"
#include "Core/Log.h"
#include "Core/Paths.h"
#include "Platform/PlatformWindow.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace KXRenderTest
{
constexpr int32 ViewWidth = 200;
constexpr int32 ViewHeight = 150;

// The game's triangle-order rule: stored as (i0, i2, i1) when the face
// normal in index order points along the vertex normals, else as given.
inline void AddTriangleByRule(FMeshDescription& Mesh, int32 I0, int32 I1, int32 I2)
{
    const FMeshVertex& A = Mesh.Vertices[I0];
    const FMeshVertex& B = Mesh.Vertices[I1];
    const FMeshVertex& C = Mesh.Vertices[I2];
    const FVector Face = (B.Position - A.Position) ^ (C.Position - A.Position);
    if ((Face | (A.Normal + B.Normal + C.Normal)) > 0.0)
        Mesh.AddTriangle(I0, I2, I1);
    else
        Mesh.AddTriangle(I0, I1, I2);
}

// A square of side Size centred on Centre, facing Normal; the producer
// writes its triangles in either order (bFlipProducer).
inline void AddQuad(FMeshDescription& Mesh, const FVector& Centre, const FVector& Normal, double Size,
                    bool bFlipProducer = false)
{
    const FVector N = Normal.GetSafeNormal();
    const FVector Side =
        (FMath::Abs(N.Z) < 0.9 ? (FVector::UpVector ^ N) : (FVector::ForwardVector ^ N)).GetSafeNormal();
    const FVector Up = N ^ Side;
    const int32 First = Mesh.Vertices.Num();
    const double H = Size * 0.5;
    const FVector Corners[4] = {Centre - Side * H - Up * H, Centre + Side * H - Up * H,
                                Centre + Side * H + Up * H, Centre - Side * H + Up * H};
    const FVector2D UVs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int32 I = 0; I < 4; ++I)
    {
        FMeshVertex Vertex;
        Vertex.Position = Corners[I];
        Vertex.Normal = N;
        Vertex.Tangent = Side;
        Vertex.UV0 = UVs[I];
        Mesh.AddVertex(Vertex);
    }
    if (bFlipProducer)
    {
        AddTriangleByRule(Mesh, First, First + 2, First + 1);
        AddTriangleByRule(Mesh, First, First + 3, First + 2);
    }
    else
    {
        AddTriangleByRule(Mesh, First, First + 1, First + 2);
        AddTriangleByRule(Mesh, First, First + 2, First + 3);
    }
}

inline UStaticMesh* MakeMesh(const FMeshDescription& Description)
{
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    Mesh->BuildFromMeshDescription(Description);
    return Mesh;
}

// A quad facing -X (toward a camera at the origin looking along +X).
inline UStaticMesh* FacingQuad(double Size, bool bFlipProducer = false)
{
    FMeshDescription Description;
    AddQuad(Description, FVector::ZeroVector, FVector(-1, 0, 0), Size, bFlipProducer);
    return MakeMesh(Description);
}

// A box of half size Extent centred on the origin, faces outward.
inline UStaticMesh* BoxMesh(double Extent)
{
    FMeshDescription Description;
    const FVector Axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const FVector& Axis : Axes)
        AddQuad(Description, Axis * Extent, Axis, Extent * 2.0);
    return MakeMesh(Description);
}

inline FString SourceContentDir()
{
    return FString(KX_SOURCE_CONTENT_DIR); // absolute, whatever folder the tests run from
}

// The program's offscreen window; null when no GL context can be made.
FPlatformWindow* Window();

struct FImage
{
    int32 Width = 0;
    int32 Height = 0;
    TArray<FColor> Pixels;
    FColor At(int32 X, int32 Y) const { return Pixels[Y * Width + X]; }
    FColor At(const FVector2D& P) const { return At(int32(P.X), int32(P.Y)); }
};

inline int32 Brightness(const FColor& C)
{
    return int32(C.R) + C.G + C.B;
}

inline std::string Describe(const FColor& C)
{
    return "(R=" + std::to_string(C.R) + " G=" + std::to_string(C.G) + " B=" + std::to_string(C.B) + ")";
}

// A world drawn through the offscreen window, its view at the origin
// looking along +X with a 90 degree field of view, on a black background.
class FRenderFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        GlWindow = Window();
        if (!GlWindow)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        FPaths::SetProjectContentDir(SourceContentDir());
        World = UWorld::CreateWorld(FWorldInit{});
        Renderer = KXRender::Install(*World, GlWindow);
        Renderer->GetSettings().ClearColor = FLinearColor::Black;
        View.FOV = 90.0f;
        Renderer->SetView(View);
    }
    void TearDown() override
    {
        World.reset();
        FScreenshotRequest::Reset();
        FPaths::SetProjectContentDir(FString());
    }

    void SetView(const FRenderView& NewView)
    {
        View = NewView;
        Renderer->SetView(View);
    }

    // Renders one frame (without the HUD in the picture unless asked) and
    // answers its pixels.
    FImage Render(bool bShowUI = false)
    {
        FImage Image;
        const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
            [&Image](int32 Width, int32 Height, const TArray<FColor>& Pixels)
            {
                Image.Width = Width;
                Image.Height = Height;
                Image.Pixels = Pixels;
            });
        FScreenshotRequest::RequestScreenshot("frame.png", bShowUI, false);
        World->Tick(KXTest::FrameSeconds);
        FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
        return Image;
    }

    FVector2D Project(const FVector& Point) const
    {
        FVector2D Pixel;
        const bool bInFront =
            FViewProjection::Make(View, ViewWidth, ViewHeight).ProjectWorldToPixel(Point, Pixel);
        EXPECT_TRUE(bInFront);
        return Pixel;
    }

    // A registered static-mesh component of Owner placed in the world at Place.
    UStaticMeshComponent* AddMesh(AActor* Owner, UStaticMesh* Mesh, UMaterialInterface* Material,
                                  const FTransform& Place)
    {
        UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(Owner);
        Component->SetStaticMesh(Mesh);
        if (Material)
            Component->SetMaterial(0, Material);
        Component->SetRelativeTransform(Place);
        Component->RegisterComponent();
        return Component;
    }

    AActor* SpawnActor(const char* Name, AActor* Owner = nullptr)
    {
        return World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity,
                                         KXTest::Named(Name, Owner));
    }

    static UMaterialInstanceDynamic* Unlit(const FLinearColor& Color)
    {
        UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(
            KXRender::LoadMaterial("/Game/Materials/KX_TestUnlit.KX_TestUnlit"), nullptr);
        Instance->SetVectorParameterValue("Color", Color);
        return Instance;
    }

    FPlatformWindow* GlWindow = nullptr;
    std::unique_ptr<UWorld> World;
    FWorldRenderer* Renderer = nullptr;
    FRenderView View;
};

// Collects the diagnostic notes of one scope.
class FNoteCapture
{
public:
    FNoteCapture()
    {
        KXLog::SetCapture([this](const FString& Category, const FString& Text)
                          { Notes.push_back(Category.Std() + ": " + Text.Std()); });
    }
    ~FNoteCapture() { KXLog::SetCapture({}); }
    FNoteCapture(const FNoteCapture&) = delete;
    FNoteCapture& operator=(const FNoteCapture&) = delete;

    bool Contains(const std::string& Part) const
    {
        for (const std::string& Each : Notes)
            if (Each.find(Part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> Notes;
};
} // namespace KXRenderTest

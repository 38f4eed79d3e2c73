// The asset kit drawn together offscreen: a ground, a lit box, the sky
// sphere, a soldier figure (fallback boxes, as no model files ship), a
// blast with its dust, chips, a tracer and a smoke plume, in one frame that
// is written as a PNG to the test's scratch folder. Skipped where no GL
// context can be made.

#include "../../Engine/TestSupport.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXMesh.h"
#include "Assets/KXSoldierModel.h"
#include "Assets/KXStaticMesh.h"
#include "Assets/KXTextures.h"
#include "Battle/KXHelpers.h"
#include "Core/Paths.h"
#include "Korvex/Support/Offscreen.h"
#include "Platform/PlatformWindow.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{
constexpr int32 ShotWidth = 480;
constexpr int32 ShotHeight = 320;
const FVector CameraG(0.0, 1.7, 7.0); // game metres; the view looks along game -Z

// A panorama from a pale horizon to a deeper blue zenith, with a warm band
// low in the sky so the sphere's orientation shows.
UTexture2D* SkyPanorama()
{
    constexpr int32 W = 64;
    constexpr int32 H = 32;
    TArray<uint8> Pixels;
    Pixels.SetNum(W * H * 4);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const double T = double(Y) / double(H - 1); // 0 at the top row
            uint8* P = &Pixels[(Y * W + X) * 4];
            const bool bBand = Y >= H / 2 - 3 && Y < H / 2;
            P[0] = uint8(bBand ? 150 : 235 - 60 * (1.0 - T));  // B
            P[1] = uint8(bBand ? 190 : 205 - 90 * (1.0 - T));  // G
            P[2] = uint8(bBand ? 235 : 170 - 110 * (1.0 - T)); // R
            P[3] = 255;
        }
    return KX::MakeTexture(W, H, Pixels, true);
}

FVector2D Pixel(const FRenderView& View, const FVector& GamePoint)
{
    FVector2D Out;
    FViewProjection::Make(View, ShotWidth, ShotHeight).ProjectWorldToPixel(KX::UEPoint(GamePoint), Out);
    return Out;
}

FColor At(const TArray<FColor>& Pixels, const FVector2D& P)
{
    const int32 X = std::clamp(int32(P.X), 0, ShotWidth - 1);
    const int32 Y = std::clamp(int32(P.Y), 0, ShotHeight - 1);
    return Pixels[Y * ShotWidth + X];
}

class KitSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Window = KXTest::OffscreenWindow(ShotWidth, ShotHeight);
        if (!Window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        FPaths::SetProjectContentDir(KXTest::SourceContentDir());
        KX::Detail::SetMaterialLoader(nullptr); // the shipped base materials, loaded afresh
        World = UWorld::CreateWorld(FWorldInit{});
        Renderer = KXRender::Install(*World, Window);
    }
    void TearDown() override
    {
        World.reset();
        FScreenshotRequest::Reset();
        KX::Detail::SetMaterialLoader(nullptr);
        FPaths::SetProjectContentDir(FString());
    }

    FPlatformWindow* Window = nullptr;
    std::unique_ptr<UWorld> World;
    FWorldRenderer* Renderer = nullptr;
};

TEST_F(KitSceneTest, DrawsTheKitInOneScreenshot)
{
    ASSERT_TRUE(Renderer && Renderer->IsReady());
    UWorld* W = World.get();

    FRenderView View;
    View.Location = KX::UEPoint(CameraG);
    View.Rotation = FRotator(-8.0, 0.0, 0.0);
    View.FOV = 75.0f;
    Renderer->SetView(View);

    ADirectionalLight* Sun =
        W->SpawnActor<ADirectionalLight>(FVector::ZeroVector, FRotator(-40.0, 35.0, 0.0));
    ASSERT_NE(Sun, nullptr);
    Sun->GetComponent()->SetIntensity(3.0f * 3.1415927f);

    // The sky sphere, centred on the camera and seen from inside.
    AActor* Env = KX::SpawnHost(W, CameraG, 0.0);
    UMaterialInstanceDynamic* Sky = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Sky), Env);
    Sky->SetTextureParameterValue("Pano", SkyPanorama());
    Sky->SetScalarParameterValue("Yaw", 0.0f);
    KX::AddMesh(Env, nullptr, KX::SphereMesh(800.0, 32, 16), Sky, FTransform::Identity, false);

    // Ground and a lit box.
    AActor* Props = KX::SpawnHost(W, FVector::ZeroVector, 0.0);
    UStaticMesh* Ground = KX::CachedMesh("kitscene_ground", [] { return KX::MeshPlane(40.0, 40.0); });
    KX::AddMesh(Props, nullptr, Ground,
                KX::MakeLit(Props, FLinearColor(0.36f, 0.42f, 0.24f, 1.0f), 0.9f, 0.0f, 0.3f),
                FTransform::Identity, true);
    const FVector BoxG(-2.2, 0.6, 1.0);
    KX::AddMesh(Props, nullptr, KX::BoxMesh(FVector(1.2, 1.2, 1.2)),
                KX::MakeLit(Props, FLinearColor(0.75f, 0.25f, 0.15f, 1.0f), 0.5f, 0.0f, 0.5f),
                KX::FBasis::Euler(FVector(0.0, 0.6, 0.0)).ToUE(BoxG), true);

    // A soldier figure, facing the camera a little turned.
    AActor* Soldier = KX::SpawnHost(W, FVector(0.6, 0.0, 2.5), 2.7);
    FKXFx Fx;
    Fx.Init(W, nullptr);
    ASSERT_TRUE(Fx.IsReady());
    FKXSoldierModel Figure;
    Figure.Build(Soldier, nullptr, FVector(0.0, 0.9, 0.0),
                 KX::MakeLit(Soldier, FLinearColor(0.33f, 0.36f, 0.2f, 1.0f), 0.85f, 0.0f, 0.45f),
                 Fx.FlashMat, "us_garand", "aim", false);

    // The effects: a blast behind, dust and chips in front, smoke off the box, a tracer.
    const FVector BlastG(3.0, 0.0, -5.0);
    Fx.Blast(BlastG);
    Fx.Dust(FVector(-0.8, 0.1, 3.5), FLinearColor(0.55f, 0.47f, 0.36f, 1.0f), 1.0, 40);
    Fx.Puff(FVector(1.8, 0.2, 2.0), FVector(0.0, 1.0, 0.3), FLinearColor(0.85f, 0.8f, 0.7f, 1.0f), 60);
    FKXSmokeSource Smoke;
    Smoke.Actor = Props;
    Smoke.Offset = BoxG + FVector(0.0, 0.6, 0.0);
    Smoke.Size = 0.5;
    Smoke.Rate = 20.0;
    Fx.Smokes.Add(Smoke);
    const FQuat CamRot = FQuat(View.Rotation);
    for (int32 Frame = 0; Frame < 10; ++Frame)
        Fx.Step(0.04, CamRot, CameraG);
    Fx.Blast(BlastG); // a fresh fireball for the picture
    Fx.Step(0.05, CamRot, CameraG);
    Fx.Tracer(FVector(-3.0, 1.4, 5.0), FVector(4.0, 0.8, -6.0));
    Fx.Step(0.02, CamRot, CameraG);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height));
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);

    const std::filesystem::path Path = KXTest::MakeScratchDir() / "kit_scene.png";
    ASSERT_TRUE(KXTest::WritePicture(Path, Width, Height, Pixels));
    EXPECT_TRUE(std::filesystem::file_size(Path) > 1000u);

    // The box shows its red-brown, the sky is not the empty background, and
    // the fireball is hot and bright.
    const FColor Box = At(Pixels, Pixel(View, BoxG + FVector(0.0, 0.2, 0.0)));
    EXPECT_GT(int32(Box.R), int32(Box.G) + 20) << "box (R=" << int32(Box.R) << " G=" << int32(Box.G) << ")";
    const FColor SkyPixel = At(Pixels, FVector2D(ShotWidth / 2.0, 4.0));
    EXPECT_GT(int32(SkyPixel.R) + SkyPixel.G + SkyPixel.B, 150);
    const FColor Fire = At(Pixels, Pixel(View, BlastG + FVector(0.0, 0.5, 0.0)));
    EXPECT_GT(int32(Fire.R), 180);
    EXPECT_GT(int32(Fire.R), int32(Fire.B));
}
} // namespace

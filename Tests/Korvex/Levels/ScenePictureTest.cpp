// A battle set up by the director and drawn offscreen: the fixture level
// under fog with a named sky (white where no panorama ships), both sides at
// their slots and posts, the single player at the start and the two tanks,
// seen from the west of the field with the sun to the right, so that the
// shadows fall across the view. Written as a PNG to the test's scratch folder
// and, when KX_PICTURE_DIR names a folder, there too. Skipped where no GL
// context can be made.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Korvex/Support/BattlePicture.h"
#include "Korvex/Support/Offscreen.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "Physics/PhysicsScene.h"
#include "Platform/PlatformWindow.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
namespace Fixture = KXTest::Fixture;

constexpr int32 ShotWidth = 1024;
constexpr int32 ShotHeight = 768;
const FVector CameraG(-20.0, 11.2, 45.5); // west of the field, 11 m up
const FVector LookAtG(1.5, 0.0, 33.5);    // between the squad and the posts: looking east-north-east
constexpr float CameraFov = 75.0f;

FColor At(const TArray<FColor>& Pixels, int32 X, int32 Y)
{
    return Pixels[std::clamp(Y, 0, ShotHeight - 1) * ShotWidth + std::clamp(X, 0, ShotWidth - 1)];
}

int32 Brightness(const FColor& C)
{
    return int32(C.R) + C.G + C.B;
}

class ScenePictureTest : public KXTest::FBattlePicture
{
};

TEST_F(ScenePictureTest, DrawsABattleWithSkySunShadowsAndFog)
{
    FWorldRenderer* Renderer = MakeBattleWorld();
    ASSERT_TRUE(Renderer && Renderer->IsReady());
    FRenderView View;
    View.Location = KX::UEPoint(CameraG);
    View.Rotation = KX::UEDir(LookAtG - CameraG).Rotation();
    View.FOV = CameraFov;
    Renderer->SetView(View);

    // The director's frames, until the battle is set up.
    for (int32 Frame = 0; Frame < 10 && !State->bStarted; ++Frame)
        World->Tick(1.0f / 60.0f);
    ASSERT_TRUE(State->bStarted);
    const UKXScene* Scene = KX::Sc(World.get());
    ASSERT_TRUE(Scene->Def.bFog);
    EXPECT_EQ(Scene->TeamSoldiers[0].Num(), Gi->SquadSize);
    EXPECT_EQ(Scene->TeamSoldiers[1].Num(), 3);
    EXPECT_EQ(Scene->Players.Num(), 1);
    EXPECT_EQ(Scene->Tanks.Num(), 2);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height));
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);

    ASSERT_TRUE(KXTest::KeepPicture(Dir, "scene_battle.png", Width, Height, Pixels));

    // The sky above is bright, the ground below lit and greener than blue.
    EXPECT_GT(Brightness(At(Pixels, ShotWidth / 2, 4)), 300);
    const FColor Ground = At(Pixels, ShotWidth / 2, ShotHeight - 4);
    EXPECT_GT(int32(Ground.G), int32(Ground.B));
    EXPECT_GT(Brightness(Ground), 60);

    // The tower's shadow falls toward -x and -z: the ground just north-west
    // of it is darker than the sunny ground just south-west of it.
    const FViewProjection Projection = FViewProjection::Make(View, Width, Height);
    const auto Pixel = [&](const FVector& GroundG)
    {
        FVector2D P;
        EXPECT_TRUE(Projection.ProjectWorldToPixel(KX::UEPoint(GroundG), P));
        return At(Pixels, int32(P.X), int32(P.Y));
    };
    const FVector Tower = Fixture::TowerCentre;
    const FColor Shadowed = Pixel(FVector(Tower.X - 2.0, Fixture::GroundTopY, Tower.Z - 2.3));
    const FColor Sunny = Pixel(FVector(Tower.X - 2.0, Fixture::GroundTopY, Tower.Z + 2.5));
    EXPECT_LT(Brightness(Shadowed) + 30, Brightness(Sunny));

    // The fog: far fields toward the horizon are greyer than the grass below.
    FVector Flat = LookAtG - CameraG;
    Flat.Y = 0.0;
    const FColor Far =
        Pixel(FVector(CameraG.X, Fixture::GroundTopY, CameraG.Z) + Flat.GetSafeNormal() * 300.0);
    EXPECT_LT(int32(Far.G) - Far.B + 30, int32(Ground.G) - Ground.B);
}
} // namespace

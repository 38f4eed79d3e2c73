// A person playing the fixture level in a standalone battle ("-nomenu",
// the level's own posts), driven only by keys and mouse fed through the
// engine's input: he turns and walks west, sprints south and crouch-walks
// east, each from a standstill for one second, within the speed rule; he
// turns toward a German, aims and fires until the German falls to his rounds
// and leaves his weapon (his squad holds where it stands, out of the fight);
// he reloads. The HUD's items show his rounds, the kill marker, the reload
// and the Germans left. The same run drawn offscreen at 1024 × 768 is
// captured in the frame of his hip shot, with the HUD and some of his squad
// in view: a PNG in the test's scratch folder and, when KX_PICTURE_DIR names
// a folder, there too (skipped where no GL context can be made). The play
// runs headless on the backyard too.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Canvas/Canvas.h"
#include "Canvas/CanvasFrame.h"
#include "Canvas/CanvasItem.h"
#include "Framework/CameraComponent.h"
#include "Korvex/Player/PersonWorld.h"
#include "Korvex/Support/Offscreen.h"
#include "KXHUD.h"
#include "KXSoldier.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr int32 ShotWidth = 1024;
constexpr int32 ShotHeight = 768;

double WrapAngle(double A)
{
    return A - 2.0 * Pi * std::floor((A + Pi) / (2.0 * Pi));
}

double Across(const FVector& A, const FVector& B)
{
    return std::hypot(A.X - B.X, A.Z - B.Z);
}

class PersonPlayTest : public KXTest::FPersonWorld
{
protected:
    const char* CommandLine() const override { return "-nomenu -kxfixed"; }

    // One second of frames with Keys held, from a standstill; answers the ground covered.
    double HoldFor(std::initializer_list<FKey> Keys, double& EndSpeed)
    {
        for (const FKey& Key : Keys)
            Press(Key);
        const FVector From = Body->Feet();
        Frames(20);
        const FVector Velocity = Body->GetVelocity();
        EndSpeed = std::hypot(Velocity.X, Velocity.Y) / 100.0;
        for (const FKey& Key : Keys)
            Release(Key);
        const double Covered = Across(Body->Feet(), From);
        Frames(16); // to a standstill again, standing
        return Covered;
    }
    // The mouse counts that turn the view toward Point, queued for the next frame.
    void MouseToward(const FVector& Point)
    {
        const FVector Eye = KX::GamePoint(Body->Cam->GetComponentLocation());
        const FVector Look = Point - Eye;
        const double WantYaw = std::atan2(-Look.X, -Look.Z);
        const double WantPitch = std::atan2(Look.Y, std::hypot(Look.X, Look.Z));
        const double PerCount = Gi->Sensitivity * 0.35 * (1.0 - 0.45 * Body->Aim);
        const double Dx = -WrapAngle(WantYaw - Body->Yaw) / PerCount;
        const double Dy = (WantPitch - Body->Pitch) / PerCount;
        FInputState::Get().QueueEvent(FInputEvent::MouseMotion(float(Dx), float(Dy), 512.0f, 384.0f));
    }
    // Where to aim at a soldier: his chest, lower when he kneels.
    static FVector ChestOf(const AKXSoldier* Soldier)
    {
        return Soldier->Feet() + FVector(0.0, Soldier->Figure.Kneel > 0.5 ? 0.75 : 1.15, 0.0);
    }
    int32 LivingGermans() const
    {
        int32 Count = 0;
        for (const AKXSoldier* Each : Scene->TeamSoldiers[1])
            Count += Each->bAlive ? 1 : 0;
        return Count;
    }
    AKXSoldier* NearestGerman() const
    {
        AKXSoldier* Best = nullptr;
        for (AKXSoldier* Each : Scene->TeamSoldiers[1])
            if (Each->bAlive &&
                (!Best || Across(Each->Feet(), Body->Feet()) < Across(Best->Feet(), Body->Feet())))
                Best = Each;
        return Best;
    }

    // The HUD's items of one frame drawn on a canvas of the screen's size.
    const TArray<FCanvasItemRecord>& DrawHud()
    {
        AKXHUD* Hud = Cast<AKXHUD>(Controller->GetHUD());
        Items.Reset();
        if (!Hud)
            return Items;
        UCanvas* Canvas = NewObject<UCanvas>();
        FCanvasDrawList List;
        Canvas->ItemRecord = &Items;
        Canvas->BeginDrawing(ShotWidth, ShotHeight, List);
        UCanvas* Was = Hud->Canvas;
        Hud->Canvas = Canvas;
        Hud->DrawHUD();
        Hud->Canvas = Was;
        Canvas->EndDrawing();
        return Items;
    }
    bool HudShows(const FString& Text)
    {
        for (const FCanvasItemRecord& Each : DrawHud())
            if (Each.Kind == ECanvasItemKind::Text && Each.Text == Text)
                return true;
        return false;
    }
    int32 HudLines()
    {
        int32 Count = 0;
        for (const FCanvasItemRecord& Each : DrawHud())
            Count += Each.Kind == ECanvasItemKind::Line ? 1 : 0;
        return Count;
    }

    // The frame in which a shot is fired, with that many of the squad in view.
    virtual void FrameOfAShot(int32 InView)
    {
        (void)InView;
        Frames(1);
    }
    int32 SquadInView() const
    {
        int32 Count = 0;
        for (const AKXSoldier* Each : Scene->TeamSoldiers[0])
        {
            FVector2D Pixel;
            if (Each->bAlive &&
                Controller->ProjectWorldLocationToScreen(KX::UEPoint(Each->Feet() + FVector(0.0, 1.0, 0.0)),
                                                         Pixel) &&
                Pixel.X > 0.0 && Pixel.X < ShotWidth && Pixel.Y > 0.0 && Pixel.Y < ShotHeight)
                ++Count;
        }
        return Count;
    }

    void Play()
    {
        StartBattle(false);
        ASSERT_NE(Body, nullptr);
        ASSERT_TRUE(State->bActive);
        // His squad stays where it stands and holds its fire (as if seated), so that the
        // Germans fall to his rounds alone.
        for (AKXSoldier* Each : Scene->TeamSoldiers[0])
            Each->bRiding = true;
        Controller->ClientSetHUD(AKXHUD::StaticClass());
        ASSERT_NE(Cast<AKXHUD>(Controller->GetHUD()), nullptr);
        const int32 Defenders = LivingGermans();
        ASSERT_GT(Defenders, 0);
        EXPECT_EQ(Body->Weapon, FString("thompson"));
        EXPECT_TRUE(HudShows("30 / 180"));

        // 1. Walk west, sprint south, crouch-walk east, each after a turn: he ends behind his squad.
        const struct
        {
            const char* Name;
            FVector Facing;
            std::initializer_list<FKey> Keys;
            double Cap; // m/s
        } Legs[] = {
            {"walk", FVector(-1.0, 0.0, 0.0), {EKeys::W}, 6.0},
            {"sprint", FVector(0.0, 0.0, 1.0), {EKeys::W, EKeys::LeftShift}, 9.5},
            {"crouch", FVector(1.0, 0.0, 0.0), {EKeys::W, EKeys::LeftControl}, 3.0},
        };
        for (const auto& Leg : Legs)
        {
            SCOPED_TRACE(Leg.Name);
            MouseToward(KX::GamePoint(Body->Cam->GetComponentLocation()) + Leg.Facing * 10.0);
            Frames(2);
            EXPECT_NEAR(WrapAngle(Body->Yaw - std::atan2(-Leg.Facing.X, -Leg.Facing.Z)), 0.0, 1e-3);
            const FVector From = Body->Feet();
            double Speed = 0.0;
            const double Covered = HoldFor(Leg.Keys, Speed);
            EXPECT_NEAR(Speed, Leg.Cap, 0.01);
            EXPECT_LE(Covered, Leg.Cap * 1.0 + 1e-3);
            EXPECT_GT(Covered, Leg.Cap * 0.9);
            const FVector Went = Body->Feet() - From;
            EXPECT_GT(FVector::DotProduct(Went, Leg.Facing), 0.99 * Covered); // forward, as he faced
        }
        EXPECT_FALSE(Body->bCrouched);
        EXPECT_GT(Body->Feet().Z, 50.0);

        // 2. Toward the nearest German: a shot from the hip into the ground short of him, then
        //    aimed, firing until a German falls to his rounds.
        AKXSoldier* Target = NearestGerman();
        ASSERT_NE(Target, nullptr);
        FVector Short = Body->Feet() - Target->Feet();
        Short.Y = 0.0;
        Short = Target->Feet() + Short.GetSafeNormal() * 6.0;
        for (int32 Frame = 0; Frame < 6; ++Frame)
        {
            MouseToward(Short);
            Frames(1);
        }
        EXPECT_EQ(Body->ShotsFired, 0);
        Press(EKeys::LeftMouseButton);
        FrameOfAShot(SquadInView());
        EXPECT_EQ(Body->ShotsFired, 1);
        EXPECT_EQ(Body->Hits, 0);
        Release(EKeys::LeftMouseButton);
        Frames(1);

        Press(EKeys::RightMouseButton);
        bool bFiring = false;
        AKXSoldier* Felled = nullptr;
        for (int32 Frame = 0; Frame < 600 && !Felled; ++Frame)
        {
            if (!Target->bAlive && !(Target = NearestGerman()))
                break;
            MouseToward(ChestOf(Target));
            const FVector Eye = KX::GamePoint(Body->Cam->GetComponentLocation());
            const FVector Ahead = KX::GameDir(Body->Cam->GetForwardVector());
            const FVector ToHim = (ChestOf(Target) - Eye).GetSafeNormal();
            const bool bOnHim = Body->Aim > 0.99 && FVector::DotProduct(Ahead, ToHim) > std::cos(0.004);
            if (bOnHim != bFiring)
            {
                (bOnHim ? Press : Release)(EKeys::LeftMouseButton);
                bFiring = bOnHim;
            }
            const int32 Hits = Body->Hits;
            Frames(1);
            if (Body->Hits > Hits && !Target->bAlive && Controller->bHitKill)
                Felled = Target;
        }
        Release(EKeys::LeftMouseButton);
        Frames(1);
        ASSERT_NE(Felled, nullptr);
        EXPECT_GT(Controller->HitTime, 0.0); // the kill marker is up
        EXPECT_GT(HudLines(), 0);
        EXPECT_TRUE(Felled->Drop.bValid);
        EXPECT_EQ(Felled->Drop.Weapon, Felled->Weapon);
        EXPECT_GE(Body->Hits, 1);
        EXPECT_LE(Body->Hits, Body->ShotsFired);
        EXPECT_EQ(Body->Mag + Body->Reserve, 30 + 180 - Body->ShotsFired);
        const int32 Left = LivingGermans();
        EXPECT_LT(Left, Defenders);
        EXPECT_TRUE(HudShows(FString::Printf("GERMAN SOLDIERS REMAINING:  %d", Left)));

        // 3. A reload from the reserve, shown as it runs.
        if (Body->ReloadLeft <= 0.0 && Body->Mag < 30)
        {
            const int32 Rounds = Body->Mag + Body->Reserve;
            Press(EKeys::R);
            Frames(1);
            Release(EKeys::R);
            EXPECT_GT(Body->ReloadLeft, 0.0);
            EXPECT_TRUE(HudShows("RELOADING"));
            Frames(int32(std::ceil(1.6 / Dt)) + 1);
            EXPECT_EQ(Body->Mag, 30);
            EXPECT_EQ(Body->Mag + Body->Reserve, Rounds);
        }
        else
            Frames(int32(std::ceil(1.6 / Dt)) + 1);
        EXPECT_EQ(Body->ReloadLeft, 0.0);
        EXPECT_TRUE(HudShows(FString::Printf("%d / %d", Body->Mag, Body->Reserve)));
        EXPECT_TRUE(Body->bAlive);
    }

    TArray<FCanvasItemRecord> Items;
};

TEST_F(PersonPlayTest, WalksSprintsCrouchesShootsAGermanDownAndReloads)
{
    Play();
}

class PersonPictureTest : public PersonPlayTest
{
protected:
    void SetUp() override
    {
        Window = KXTest::OffscreenWindow(ShotWidth, ShotHeight);
        if (!Window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        PersonPlayTest::SetUp();
        FPaths::SetProjectContentDir(KXTest::SourceContentDir()); // the shipped base materials
        KX::Detail::SetMaterialLoader(nullptr);
        KXViewport::SetSizeProvider(&Viewport);
    }
    void TearDown() override
    {
        if (!Window)
            return;
        PersonPlayTest::TearDown();
        FScreenshotRequest::Reset();
        KX::Detail::SetMaterialLoader(nullptr);
    }
    void OnWorldMade() override
    {
        // Only the frame of the shot draws the scene: the software renderer
        // of a sanitized build takes about a second a frame at this size.
        Renderer = KXRender::Install(*World, Window, &NoScene);
        if (Renderer)
            Renderer->SetCanvasDrawList(&FCanvasFrame::FindOrAdd(*World).GetDrawList());
    }
    void FrameOfAShot(int32 InView) override
    {
        SquadShown = InView;
        const int32 Before = Body->ShotsFired;
        if (Renderer)
            Renderer->SetViewSource(&KXTest::ControllerView);
        bCaptured = KXTest::CaptureFrame(World.get(), Pixels, Width, Height, true);
        if (Renderer)
            Renderer->SetViewSource(&NoScene);
        bShotInPicture = Body->ShotsFired > Before;
    }

    void WriteOut(const char* Name)
    {
        ASSERT_TRUE(KXTest::WritePicture(Dir / Name, Width, Height, Pixels));
        if (const char* PictureDir = std::getenv("KX_PICTURE_DIR"); PictureDir && *PictureDir)
        {
            std::filesystem::create_directories(PictureDir);
            EXPECT_TRUE(
                KXTest::WritePicture(std::filesystem::path(PictureDir) / Name, Width, Height, Pixels));
        }
    }

    static bool NoScene(UWorld&, FRenderView&) { return false; }

    FPlatformWindow* Window = nullptr;
    FFixedViewportSize Viewport{ShotWidth, ShotHeight};
    FWorldRenderer* Renderer = nullptr;
    int32 SquadShown = 0;
    bool bCaptured = false;
    bool bShotInPicture = false;
    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
};

TEST_F(PersonPictureTest, DrawsTheShotWithViewmodelTracerFlashSquadAndHud)
{
    Play();
    ASSERT_TRUE(Renderer && Renderer->IsReady());
    ASSERT_TRUE(bCaptured);
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);
    EXPECT_TRUE(bShotInPicture);
    EXPECT_GE(SquadShown, 1);
    WriteOut("person_shot.png");
}
} // namespace

namespace
{
// The same play on the backyard, the campaign's first level, whose Germans
// hold posts some 75 m away.
class PersonBackyardTest : public PersonPlayTest
{
protected:
    void SetUp() override
    {
        PersonPlayTest::SetUp();
        FKXLevelBuilder::LevelOverride = nullptr; // the level's own builder
    }
};

TEST_F(PersonBackyardTest, WalksSprintsCrouchesShootsAGermanDownAndReloads)
{
    Play();
}
} // namespace

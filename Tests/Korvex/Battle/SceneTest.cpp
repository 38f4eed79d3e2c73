// The scene of a battle: its defaults before the build, the build on the
// fixture level (materials, keep list, definition, master volume, marker),
// the once-per-frame presentation with the local controller's timers, notes
// and banners to every player, the nearness test, the rocket visual and the
// level names.

#include "Assets/KXBasis.h"
#include "Core/Object.h"
#include "KXGameInstance.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Compares the two points axis by axis. EXPECT_NEAR does not stop the test, so one failure reports
// every axis that is off, not just the first.
void ExpectNear(const FVector& A, const FVector& B, double Tol = 1e-6)
{
    EXPECT_NEAR(A.X, B.X, Tol);
    EXPECT_NEAR(A.Y, B.Y, Tol);
    EXPECT_NEAR(A.Z, B.Z, Tol);
}

// World owns the scene, and Scene is a plain pointer into it, valid only while that world lives.
// The fixture does not call BeginPlay, so a test that wants a built or presented scene calls Build
// or Present itself.
class SceneTest : public testing::Test
{
protected:
    // Replaces the world and fetches its scene again, since the old Scene pointer dies with the
    // old world. The assignment destroys an earlier world only after the new one exists; a test
    // that must not have two at once resets World first. A failed ASSERT here leaves this helper,
    // not the calling test.
    void MakeWorld(UGameInstance* Game = nullptr)
    {
        FWorldInit Init;
        Init.GameInstance = Game;
        World = UWorld::CreateWorld(Init);
        Scene = World->GetSubsystem<UKXScene>();
        ASSERT_NE(Scene, nullptr);
    }
    void SetUp() override { MakeWorld(); }

    // The controller gets no pawn here. That is enough for notes, banners and timers, but a test
    // that needs LocalPlayer must also call Possess.
    AKXPlayerController* AddController()
    {
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        return Controller;
    }
    // A person of Side whose feet stand at FeetG (game metres), listed in the scene.
    AKXPlayer* AddPerson(int32 Side, const FVector& FeetG)
    {
        // The actor's origin lies 0.9 m above its feet, so feet at y 0 put the origin at y 0.9
        // before the conversion to engine space.
        AKXPlayer* Person =
            World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FeetG + FVector(0.0, 0.9, 0.0))));
        Person->Team = Side;
        // The person is listed by hand, because PlayerNear answers from this list and would not
        // find somebody merely spawned.
        Scene->Players.Add(Person);
        return Person;
    }

    std::unique_ptr<UWorld> World;
    UKXScene* Scene = nullptr;
};

TEST_F(SceneTest, HoldsTheDefaultsBeforeTheBuild)
{
    const FKXLevelDef& D = Scene->Def;
    EXPECT_FALSE(Scene->bBuilt);
    ExpectNear(D.Start, FVector(0.0, 0.1, 44.0));
    EXPECT_EQ(D.FallBackAt, 3);
    EXPECT_EQ(D.FiringLine, 30.0);
    EXPECT_EQ(D.ParTime, 300.0);
    EXPECT_EQ(D.SunPitch, -58.0);
    EXPECT_EQ(D.SunYaw, 32.0);
    EXPECT_EQ(D.SunIntensity, 0.85);
    EXPECT_EQ(D.FogColor, FLinearColor(0.6f, 0.66f, 0.6f, 1.0f));
    EXPECT_EQ(D.DefenderCount, 0);
    EXPECT_TRUE(D.Posts.IsEmpty() && D.PostWeapons.IsEmpty() && D.ExcludedPosts.IsEmpty());
    EXPECT_FALSE(D.bFog || D.bSnow || D.bRoad || D.bTruckRoute || D.bDefended);
    EXPECT_EQ(Scene->Audio.Volume, 0.45);
    EXPECT_EQ(Scene->RecaptureWait, 0.5);
    EXPECT_EQ(Scene->Recaptures, 0);
    EXPECT_TRUE(Scene->Keep.IsEmpty());
    // The materials come with the build, so the first slot is still null here; code that runs
    // before Build must not count on them.
    EXPECT_EQ(Scene->Mats[0], nullptr);
}

TEST_F(SceneTest, BuildsTheFixtureLevelIntoTheScene)
{
    KXTest::FScopedFixtureLevel Fixture;
    Scene->Def.ParTime = 1.0; // the builder starts from the defaults, whatever the scene held
    Scene->Build(0);

    EXPECT_TRUE(Scene->bBuilt);
    const FKXLevelDef& D = Scene->Def;
    ASSERT_EQ(D.Posts.Num(), 3);
    ExpectNear(D.Posts[1], KXTest::Fixture::Posts[1]);
    EXPECT_EQ(D.FallBackPosts.Num(), 2);
    EXPECT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.ParTime, 300.0);
    EXPECT_EQ(D.PostWeapons.Num(), 7);
    // Arrays compare element by element, so the order 2, 5, 6 is checked as well as the contents.
    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));

    for (UMaterialInstanceDynamic* Mat : Scene->Mats)
        EXPECT_NE(Mat, nullptr);
    // Keep lists the four entries of Mats at 0 to 3, then FlashMat at 4 and TraceMat at 5. The
    // ASSERT guards the indexing below.
    ASSERT_EQ(Scene->Keep.Num(), 6);
    for (int32 I = 0; I < 4; ++I)
        EXPECT_EQ(Scene->Keep[I].Get(), static_cast<UObject*>(Scene->Mats[I]));
    EXPECT_EQ(Scene->Keep[4].Get(), static_cast<UObject*>(Scene->Fx.FlashMat));
    EXPECT_EQ(Scene->Keep[5].Get(), static_cast<UObject*>(Scene->Fx.TraceMat));

    EXPECT_EQ(Scene->Audio.World, World.get());
    // Sound and effects share one host actor, so whatever removes the effects' host takes the
    // sound's host with it.
    EXPECT_EQ(Scene->Audio.Host, Scene->Fx.Host);
    EXPECT_EQ(Scene->Audio.Volume, 0.45); // no game instance: full level
    ASSERT_NE(Scene->Marker, nullptr);
    // The marker is built once and starts hidden; a move order reveals it later.
    EXPECT_TRUE(Scene->Marker->IsHidden());
    // The marker: a pole standing on its origin in the American body
    // material, and a flag off to its game +x near the top.
    TArray<UStaticMeshComponent*> Marker;
    Scene->Marker->GetComponents(Marker);
    // The checks below take index 0 for the pole and index 1 for the flag, so they depend on the
    // order in which the two components are added.
    ASSERT_EQ(Marker.Num(), 2);
    EXPECT_EQ(Marker[0]->GetMaterial(0), static_cast<UMaterialInterface*>(Scene->Mats[0]));
    ExpectNear(KX::GamePoint(Marker[0]->GetComponentLocation()), FVector(0.0, 1.3, 0.0));
    EXPECT_EQ(Marker[1]->GetMaterial(0), static_cast<UMaterialInterface*>(Scene->Fx.FlashMat));
    ExpectNear(KX::GamePoint(Marker[1]->GetComponentLocation()), FVector(0.47, 2.3, 0.0));
    EXPECT_EQ(Scene->Fx.SnowPool, nullptr); // the fixture asks for no snow
    EXPECT_NE(Scene->EnvHost, nullptr);
    EXPECT_NE(Scene->SkyLight, nullptr);
    EXPECT_TRUE(Scene->Animals.IsEmpty());

    // A second build stacks nothing on the first.
    const int32 Actors = World->GetActors().Num();
    // A different level number is passed on purpose: even that adds no actors, and Keep stays at 6
    // where a repeated build would have made it 12.
    Scene->Build(3);
    EXPECT_EQ(World->GetActors().Num(), Actors);
    EXPECT_EQ(Scene->Keep.Num(), 6);
}

// The plain fixture fills the definition first and the flag is set on top of it, so snow is the
// one difference from the level the other tests build.
void BuildSnowyFixture(FKXLevelBuilder& B)
{
    KXTest::BuildFixtureLevel(B);
    B.Def.bSnow = true;
}

TEST_F(SceneTest, SnowFallsAfterTheBuildWhereTheLevelAsks)
{
    KXTest::FScopedFixtureLevel Fixture;
    // Set before Build, which runs whichever builder function the override names at that moment.
    FKXLevelBuilder::LevelOverride = &BuildSnowyFixture;
    Scene->Build(0);
    EXPECT_TRUE(Scene->Def.bSnow);
    EXPECT_NE(Scene->Fx.SnowPool, nullptr);
}

TEST_F(SceneTest, MasterVolumeFollowsTheVolumeOption)
{
    // The level is 0.45 times the option over 10, so option 5 gives 0.45 * 0.5 = 0.225 and option
    // 0 is silence.
    const struct
    {
        int32 Volume;
        double Expected;
    } Cases[] = {{10, 0.45}, {5, 0.225}, {0, 0.0}};
    KXTest::FScopedFixtureLevel Fixture;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Volume);
        UKXGameInstance* Game = NewObject<UKXGameInstance>();
        // The option is set before the build, because Build is what carries it into the scene's
        // audio.
        Game->Volume = Case.Volume;
        // The previous world goes before the next is made. Scene dangles from here until MakeWorld
        // fetches it anew.
        World.reset();
        MakeWorld(Game);
        Scene->Build(0);
        EXPECT_NEAR(Scene->Audio.Volume, Case.Expected, 1e-12);
        World.reset();
    }
}

TEST_F(SceneTest, PresentsOncePerEngineFrame)
{
    AKXPlayerController* Local = AddController();
    ASSERT_EQ(Scene->LocalController(), Local);
    Local->NoteText = "hold";
    Local->NoteTime = 1.0;
    Local->HitTime = 0.5;
    Local->RedFlash = 1.0;

    // Both calls fall in the same engine frame, so the second must do nothing: NoteTime ends at
    // 0.9, where counting twice would leave 0.8. The red flash fades at 0.6 a second, hence 1.0 -
    // 0.06 = 0.94.
    Scene->Present(0.1);
    Scene->Present(0.1);
    EXPECT_NEAR(Local->NoteTime, 0.9, 1e-12);
    EXPECT_NEAR(Local->HitTime, 0.4, 1e-12);
    EXPECT_NEAR(Local->RedFlash, 0.94, 1e-12);

    // A tick starts a new frame, and Present counts again. The timers run on the time handed to
    // Present, not on the tick's 0.01 s: 0.9 - 0.1 = 0.8.
    World->Tick(0.01f);
    Scene->Present(0.1);
    EXPECT_NEAR(Local->NoteTime, 0.8, 1e-12);
}

TEST_F(SceneTest, CountsTheNoteDownAndClearsIt)
{
    AKXPlayerController* Local = AddController();
    const struct
    {
        double Seconds;
        double Dt;
        bool bCleared;
    } Cases[] = {
        {0.01, 0.016, true}, // drops to -0.006: cleared in that frame
        {0.1, 0.1, true},    // exactly 0: cleared
        {1.0, 0.1, false},   // still showing
        {0.0, 0.1, false},   // a note with no time is never counted down nor cleared
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Seconds);
        Local->NoteText = "note";
        Local->NoteTime = Case.Seconds;
        // Each case needs a frame of its own; without this tick the second Present would be
        // skipped as a repeat and its note would stay.
        World->Tick(0.01f);
        Scene->Present(Case.Dt);
        EXPECT_EQ(Local->NoteText.IsEmpty(), Case.bCleared);
        // The countdown is skipped for a note without time, so the value stays exactly 0 and does
        // not become -0.1.
        if (Case.Seconds == 0.0)
        {
            EXPECT_EQ(Local->NoteTime, 0.0);
        }
    }
    // The fade would take off 0.06 and leave -0.05, so the result is clamped to 0.
    Local->RedFlash = 0.01;
    World->Tick(0.01f);
    Scene->Present(0.1);
    EXPECT_EQ(Local->RedFlash, 0.0); // not below 0
}

TEST_F(SceneTest, SaysAndShowsBannersToTheLocalPlayer)
{
    AKXPlayerController* Local = AddController();
    Local->NoteText = "old";
    Local->NoteTime = 9.0;
    const FLinearColor Green(0.8f, 0.95f, 0.5f, 1.0f);
    // A new note replaces the old text and its remaining time outright: 9.0 becomes 3.0, neither
    // the longer of the two nor their sum.
    Scene->Say("Move up!", 3.0, Green);
    EXPECT_EQ(Local->NoteText, FString("Move up!"));
    EXPECT_EQ(Local->NoteTime, 3.0);
    EXPECT_EQ(Local->NoteColor, Green);

    Scene->Banner("VICTORY", "The field is yours.", Green);
    EXPECT_EQ(Local->BannerTitle, FString("VICTORY"));
    EXPECT_EQ(Local->BannerSub, FString("The field is yours."));
}

TEST_F(SceneTest, FindsNoLocalPlayerWithoutAGameController)
{
    EXPECT_EQ(Scene->LocalController(), nullptr);
    EXPECT_EQ(Scene->LocalPlayer(), nullptr);
    AKXPlayerController* Local = AddController();
    AKXPlayer* Person = AddPerson(0, FVector(0.0, 0.0, 0.0));
    // LocalPlayer goes through the local controller to its pawn, so listing the person in the
    // scene is not enough; he must be possessed.
    Local->Possess(Person);
    EXPECT_EQ(Scene->LocalPlayer(), Person);

    // The controller and its pawn are still there, but a dedicated server has nobody at its own
    // screen, so both lookups must give null. Callers have to expect that.
    World->SetNetMode(NM_DedicatedServer);
    EXPECT_EQ(Scene->LocalController(), nullptr);
    EXPECT_EQ(Scene->LocalPlayer(), nullptr);
}

TEST_F(SceneTest, PlayerNearIsStrictlyInsideTheRadius)
{
    EXPECT_FALSE(Scene->PlayerNear(0, FVector::ZeroVector, 100.0)); // nobody listed
    // Feet at (3, 0, 4) are exactly 5 m from the origin by the 3-4-5 triangle, so the comparison
    // at the radius involves no rounding.
    AddPerson(1, FVector(3.0, 0.0, 4.0));
    const FVector Origin = FVector::ZeroVector;
    EXPECT_FALSE(Scene->PlayerNear(1, Origin, 5.0)); // exactly at the radius
    EXPECT_TRUE(Scene->PlayerNear(1, Origin, 5.0001));
    EXPECT_FALSE(Scene->PlayerNear(0, Origin, 50.0));                // the other side
    // The point is 5 m straight above the feet. Measured along the ground the distance would be 0
    // and the answer true; with height it is exactly 5, which is not inside.
    EXPECT_FALSE(Scene->PlayerNear(1, FVector(3.0, 5.0, 4.0), 5.0)); // height counts too
}

TEST_F(SceneTest, OrientsTheRocketAlongItsFlight)
{
    KXTest::FScopedFixtureLevel Fixture;
    Scene->Build(0);
    // The game direction of a host's local axis.
    auto AxisOf = [](const AActor* Host, const FVector& LocalG)
    { return KX::GameDir(Host->GetActorTransform().TransformVectorNoScale(KX::UEDir(LocalG))); };

    // Already of unit length (0.36 + 0.64 = 1) and without a y part, so the host's own up axis
    // should stay exactly upright.
    const FVector Level = FVector(0.6, 0.0, -0.8);
    AActor* Flat = Scene->SpawnRocket(FVector(1.0, 2.0, 3.0), Level, 1);
    ASSERT_NE(Flat, nullptr);
    ExpectNear(KX::GamePoint(Flat->GetActorLocation()), FVector(1.0, 2.0, 3.0));
    // The host flies along its local game -z, so that axis must come out as the direction given.
    ExpectNear(AxisOf(Flat, FVector(0.0, 0.0, -1.0)), Level);
    ExpectNear(AxisOf(Flat, FVector(0.0, 1.0, 0.0)), FVector(0.0, 1.0, 0.0));

    // Nearly straight up: the up vector is +x, so the host's y leans toward +x.
    const FVector Up = FVector(0.1, 0.995, 0.0).GetSafeNormal();
    AActor* Steep = Scene->SpawnRocket(FVector::ZeroVector, Up, 0);
    ASSERT_NE(Steep, nullptr);
    ExpectNear(AxisOf(Steep, FVector(0.0, 0.0, -1.0)), Up);
    // The axis square to this flight and nearest to +x is about (0.995, -0.1, 0). Had the usual +y
    // been the up vector, the same axis would have leaned to about -0.995, so the sign tells which
    // one was used.
    EXPECT_GT(AxisOf(Steep, FVector(0.0, 1.0, 0.0)).X, 0.9);

    TArray<UStaticMeshComponent*> Meshes;
    Flat->GetComponents(Meshes);
    ASSERT_EQ(Meshes.Num(), 2);
    EXPECT_EQ(Meshes[0]->GetMaterial(0),
              static_cast<UMaterialInterface*>(Scene->Mats[1])); // the side's body material
    EXPECT_EQ(Meshes[1]->GetMaterial(0), static_cast<UMaterialInterface*>(Scene->Fx.FlashMat));
    // The body's narrow end points forward.
    ExpectNear(KX::GameDir(Meshes[0]->GetComponentTransform().TransformVectorNoScale(FVector(0.0, 0.0, 1.0))),
               Level);
    // The flash sits 0.3 m behind the rocket's origin, against the flight: an offset of (-0.18, 0,
    // 0.24) here.
    ExpectNear(KX::GamePoint(Meshes[1]->GetComponentLocation()) - FVector(1.0, 2.0, 3.0), Level * -0.3);
    EXPECT_NE(Flat->FindComponentByClass<UPointLightComponent>(), nullptr);
}

TEST(LevelNameTest, ClampsTheLevelNumber)
{
    // The two functions agree up to 9 and part above it. A number below 0 counts as 0 in both, but
    // 10 keeps the name of level 9 while level 0 is what gets built.
    const struct
    {
        int32 Level;
        const char* Name;
        int32 Built;
    } Cases[] = {{-3, "the backyard", 0}, {0, "the backyard", 0}, {1, "the town", 1},  {4, "the farm", 4},
                 {9, "the patio", 9},     {10, "the patio", 0},   {12, "the patio", 0}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Level);
        EXPECT_EQ(FKXLevelBuilder::LevelName(Case.Level), FString(Case.Name));
        EXPECT_EQ(FKXLevelBuilder::LevelToBuild(Case.Level), Case.Built);
    }
}
} // namespace

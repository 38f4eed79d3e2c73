// The person's body as the battle core uses it: set-up by side and weapon
// (ray channel, magazine and reserve), the feet point standing and crouched,
// damage and death, notes to his own player, and leaving the person list;
// the controller's login choices from a joiner's options.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "KXGameMode.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXPlayerMove.h"
#include "KXScene.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXModels.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Gives each test its own standalone world, already begun, with its scene. A test that needs a
// client or a server calls MakeWorld again before it spawns anything, because that replaces the
// world and Scene with it.
class PersonTest : public testing::Test
{
protected:
    void SetUp() override { MakeWorld(NM_Standalone); }
    void TearDown() override
    {
        // The director pointer is static and outlives the world. Some tests point it at an actor
        // of this world, so it is cleared before the world goes, or the next test would start with
        // a stale director and its damage gate open.
        AKXGameMode::Inst = nullptr;
        World->EndWorld(EEndPlayReason::Quit);
    }
    void MakeWorld(ENetMode Mode)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        World = UWorld::CreateWorld(Init);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
    }
    // Adds 0.9 m, half the standing capsule's height, because the actor's location is the middle
    // of its capsule: feet at (1, 0, 2) give a centre at (1, 0.9, 2), which UEPoint then turns
    // into engine space.
    AKXPlayer* Spawn(const FVector& Feet = FVector(1.0, 0.0, 2.0))
    {
        return World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
    }

    std::unique_ptr<UWorld> World;
    UKXScene* Scene = nullptr;
};

TEST_F(PersonTest, SetupTakesTheSideChannelFigureAndTheWeaponsRounds)
{
    // Rounds go with the weapon, the figure with the side: the bar gives 20 and 160 to both, but
    // shows as us_bar on side 0 and as a kneeling de_mg42 on side 1. Names match in either case.
    // An unknown or empty name gets the thompson's 30 and 180, while Weapon keeps the text it was
    // given.
    const struct
    {
        int32 Side;
        const char* Weapon;
        int32 Mag;
        int32 Reserve;
        const char* Figure;
        const char* Pose;
    } Cases[] = {
        {0, "thompson", 30, 180, "us_bar", "aim"},   {0, "garand", 8, 96, "us_garand", "aim"},
        {0, "bar", 20, 160, "us_bar", "aim"},        {0, "bazooka", 1, 2, "us_bazooka", "kneel"},
        {1, "g43", 10, 80, "de_g43", "aim"},         {1, "mp40", 32, 192, "de_mp40", "aim"},
        {1, "stg44", 30, 180, "de_stg44", "aim"},    {1, "mg42", 50, 300, "de_mg42", "kneel"},
        {1, "schreck", 1, 2, "de_schreck", "kneel"}, {1, "bar", 20, 160, "de_mg42", "kneel"},
        {0, "MG42", 50, 300, "us_bar", "aim"},       {0, "STG44", 30, 180, "us_bar", "aim"},
        {0, "Schreck", 1, 2, "us_bazooka", "kneel"}, {0, "g43", 10, 80, "us_garand", "aim"},
        {1, "thompson", 30, 180, "de_mp40", "aim"},  {1, "no such gun", 30, 180, "de_mp40", "aim"},
        {0, "", 30, 180, "us_bar", "aim"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Side << " " << Case.Weapon);
        AKXPlayer* Person = Spawn();
        Person->Setup(Case.Side, Case.Weapon);
        EXPECT_TRUE(Person->bSetUp);
        EXPECT_EQ(Person->Team, Case.Side);
        EXPECT_EQ(Person->Weapon, FString(Case.Weapon));
        ASSERT_NE(Person->WeaponRow, nullptr);
        // The capsule's object type tells the sides apart for rays: side 1 is on channel 2 and
        // side 0 on channel 4. Death moves the capsule off both, as the damage test checks.
        EXPECT_EQ(Person->GetCapsuleComponent()->GetCollisionObjectType(),
                  Case.Side != 0 ? ECC_GameTraceChannel2 : ECC_GameTraceChannel4);
        EXPECT_EQ(Person->Mag, Case.Mag);
        EXPECT_EQ(Person->Reserve, Case.Reserve);
        EXPECT_EQ(Person->Grenades, 3);
        EXPECT_EQ(Person->Figure.Figure, FString(Case.Figure));
        EXPECT_EQ(Person->Figure.Pose, FString(Case.Pose));
    }
}

TEST_F(PersonTest, ViewmodelIsTheOwnersAndTheFigureEverybodyElses)
{
    AKXPlayer* Person = Spawn();
    Person->Setup(1, "mp40");
    ASSERT_NE(Person->ViewRoot, nullptr);
    EXPECT_EQ(Person->ViewRoot->GetAttachParent(), Person->Cam);
    const FVector Hip = Person->ViewRoot->GetRelativeLocation(); // forward, right, up
    EXPECT_NEAR(Hip.X, 50.0, 1e-9);
    EXPECT_NEAR(Hip.Y, 24.0, 1e-9);
    EXPECT_NEAR(Hip.Z, -22.0, 1e-9);
    // These parts are for the owner alone, and the figure's meshes below carry the opposite flags.
    // Both flags on one part would hide it from everybody, so each loop checks the pair.
    const UStaticMeshComponent* Owners[] = {Person->ViewGun, Person->ViewHands, Person->ViewFlash,
                                            Person->ViewGrenade};
    for (const UStaticMeshComponent* Part : Owners)
    {
        ASSERT_NE(Part, nullptr);
        EXPECT_TRUE(Part->bOnlyOwnerSee);
        EXPECT_FALSE(Part->bOwnerNoSee);
    }
    EXPECT_TRUE(Person->ViewHands->IsVisible()); // a German gun
    EXPECT_FALSE(Person->ViewFlash->IsVisible());
    ASSERT_NE(Person->ViewLight, nullptr);
    EXPECT_FALSE(Person->ViewLight->IsVisible());
    EXPECT_EQ(Person->ViewLight->GetAttachParent(), Person->ViewFlash);
    ASSERT_NE(Person->ArmRoot, nullptr);
    EXPECT_FALSE(Person->ArmRoot->IsVisible());
    EXPECT_FALSE(Person->ViewGrenade->IsVisible());

    const UStaticMeshComponent* Others[] = {Person->Figure.ReadyMesh, Person->Figure.PoseMesh,
                                            Person->Figure.Flash};
    for (const UStaticMeshComponent* Part : Others)
    {
        ASSERT_NE(Part, nullptr);
        EXPECT_TRUE(Part->bOwnerNoSee);
        EXPECT_FALSE(Part->bOnlyOwnerSee);
    }
    // The figure stands on the feet, under the mesh anchor, which never ticks.
    EXPECT_EQ(Person->Figure.Root->GetAttachParent(), Person->GetMesh());
    EXPECT_NEAR(KX::GamePoint(Person->Figure.Root->GetComponentLocation()).Y, Person->Feet().Y, 1e-9);
    EXPECT_FALSE(Person->GetMesh()->PrimaryComponentTick.bCanEverTick);
}

TEST_F(PersonTest, GunsKeepTheirSidesColourAndGermanGunsShowHandsInTheCarriers)
{
    for (int32 I = 0; I < 4; ++I)
        Scene->Mats[I] =
            KX::MakeLit(Scene, FLinearColor(0.1f * float(I + 1), 0.2f, 0.3f, 1.0f), 0.5f, 0.0f, 0.5f);
    // Slot 1 goes to a German gun on either side, and also to the garand when side 1 carries it.
    // Hands show only with the German guns and take the carrier's slot, so a g43 on side 0 has its
    // gun in slot 1 and its hands in slot 0.
    const struct
    {
        int32 Side;
        const char* Weapon;
        int32 GunMat;
        bool bHands;
    } Cases[] = {
        {0, "g43", 1, true},
        {0, "thompson", 0, false},
        {1, "garand", 1, false},
        {1, "mp40", 1, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Side << " " << Case.Weapon);
        AKXPlayer* Person = Spawn();
        Person->Setup(Case.Side, Case.Weapon);
        EXPECT_EQ(Person->ViewGun->GetMaterial(0), Scene->Mats[Case.GunMat]);
        EXPECT_EQ(Person->ViewHands->IsVisible(), Case.bHands);
        if (Case.bHands)
        {
            EXPECT_EQ(Person->ViewHands->GetMaterial(0), Scene->Mats[Case.Side]);
            EXPECT_EQ(Person->ViewHands->GetStaticMesh(),
                      KX::ModelMesh(Person->WeaponRow->Viewmodel + "_hands"));
        }
        EXPECT_EQ(Person->ViewGun->GetStaticMesh(), KX::ModelMesh(Person->WeaponRow->Viewmodel));
    }
    // Changing guns keeps the rounds and moves the hands.
    AKXPlayer* Person = Spawn();
    Person->Setup(0, "g43");
    // Four is neither the g43's full 10 nor the bar's 20, so a refill in Equip would show. Setup
    // loads the magazine, Equip leaves it alone.
    Person->Mag = 4;
    Person->Equip("bar");
    EXPECT_EQ(Person->Mag, 4);
    EXPECT_FALSE(Person->ViewHands->IsVisible());
    EXPECT_EQ(Person->ViewGun->GetMaterial(0), Scene->Mats[0]);
}

TEST_F(PersonTest, MaxSpeedFollowsSprintAimAndCrouchOnFootAndInTheAir)
{
    AKXPlayer* Person = Spawn();
    UKXPlayerMove* Move = Cast<UKXPlayerMove>(Person->GetCharacterMovement());
    ASSERT_NE(Move, nullptr);
    EXPECT_TRUE(Move->CanEverCrouch());
    EXPECT_EQ(Move->CrouchedHalfHeight, 52.0f);
    EXPECT_EQ(Move->MaxWalkSpeed, 600.0f);
    EXPECT_EQ(Move->JumpZVelocity, 820.0f); // the body's tuning sits on the person's own movement
    // Sprint counts only when he neither aims nor crouches: 950 against a walk of 600. Aiming
    // multiplies by 0.6, giving 360 standing and, from the crouched 300, 180. Falling keeps the
    // same rules; flying, swimming and custom movement use their own limits, and no mode at all
    // gives 0.
    const struct
    {
        EMovementMode Mode;
        bool bSprint;
        bool bAim;
        bool bCrouch;
        float Speed;
    } Cases[] = {
        {MOVE_Walking, false, false, false, 600.0f},
        {MOVE_Walking, true, false, false, 950.0f},
        {MOVE_Walking, false, true, false, 360.0f},
        {MOVE_Walking, true, true, false, 360.0f},
        {MOVE_Walking, false, false, true, 300.0f},
        {MOVE_Walking, true, false, true, 300.0f},
        {MOVE_Walking, false, true, true, 180.0f},
        {MOVE_Walking, true, true, true, 180.0f},
        {MOVE_NavWalking, true, false, false, 950.0f},
        {MOVE_NavWalking, false, true, true, 180.0f},
        {MOVE_Falling, true, false, false, 950.0f},
        {MOVE_Falling, false, true, false, 360.0f},
        {MOVE_Falling, false, false, true, 300.0f},
        {MOVE_Flying, true, false, false, Move->MaxFlySpeed},
        {MOVE_Swimming, true, true, true, Move->MaxSwimSpeed},
        {MOVE_Custom, true, false, false, Move->MaxCustomMovementSpeed},
        {MOVE_None, true, false, false, 0.0f},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << int32(Case.Mode) << " sprint " << Case.bSprint << " aim "
                                        << Case.bAim << " crouch " << Case.bCrouch);
        Move->SetMovementMode(Case.Mode);
        Move->bWantsSprint = Case.bSprint;
        Move->bAiming = Case.bAim;
        Person->bIsCrouched = Case.bCrouch;
        EXPECT_EQ(Move->GetMaxSpeed(), Case.Speed);
    }
}

TEST_F(PersonTest, LookNeverTakesANonFiniteOrHugeTurnIntoTheView)
{
    AKXPlayer* Person = Spawn();
    Person->Setup(0, "thompson");
    const double Nan = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    // Two kinds of bad turn are tried: NaN and infinity, and finite values so large that adding
    // them up overflows. One 1e308 still fits in a double, two make 2e308, above the limit of
    // about 1.8e308, which is why each turn is made twice.
    const struct
    {
        double Dx;
        double Dy;
    } Cases[] = {{Nan, 0.0},     {0.0, Nan},       {Inf, 0.0},  {0.0, -Inf},
                 {1e308, 1e308}, {-1e308, -1e308}, {1e308, 0.0}};
    for (const bool bAlive : {true, false})
        for (const auto& Case : Cases)
        {
            SCOPED_TRACE(testing::Message() << (bAlive ? "alive " : "dead ") << Case.Dx << ", " << Case.Dy);
            Person->bAlive = bAlive;
            Person->Look(Case.Dx, Case.Dy);
            Person->Look(Case.Dx, Case.Dy);
            EXPECT_TRUE(std::isfinite(Person->Yaw));
            EXPECT_TRUE(std::isfinite(Person->DeadYaw));
            EXPECT_TRUE(std::isfinite(Person->Pitch));
            EXPECT_LE(std::abs(Person->Pitch), 1.5);
            EXPECT_TRUE(std::isfinite(Person->GetActorRotation().Yaw));
        }
    // An ordinary turn, slowed while aiming.
    Person->bAlive = true;
    Person->Yaw = 0.0;
    Person->Pitch = 0.0;
    // Full aim slows the turn to 0.55 of its size: 0.1 across becomes 0.055 rad and 0.2 becomes a
    // pitch of 0.11. Yaw falls when he looks right, but the engine's yaw runs the other way, so
    // the actor ends at plus 0.055 rad, about 3.15 degrees.
    Person->Aim = 1.0;
    Person->Look(0.1, 0.2);
    EXPECT_NEAR(Person->Yaw, -0.055, 1e-12);
    EXPECT_NEAR(Person->Pitch, 0.11, 1e-12);
    EXPECT_NEAR(Person->GetActorRotation().Yaw, 0.055 * 180.0 / 3.14159265358979323846, 1e-9);
}

TEST_F(PersonTest, FeetFollowTheCapsulesHalfHeight)
{
    AKXPlayer* Person = Spawn(FVector(1.0, 0.0, 2.0));
    const FVector Standing = Person->Feet();
    EXPECT_NEAR(Standing.X, 1.0, 1e-9);
    EXPECT_NEAR(Standing.Y, 0.0, 1e-9);
    EXPECT_NEAR(Standing.Z, 2.0, 1e-9);
    // The centre stays where it is while the half height drops to 52 cm, so the feet point rises
    // to 0.9 - 0.52 = 0.38 m. Feet must read the present half height and not a fixed 0.9.
    Person->GetCapsuleComponent()->SetCapsuleHalfHeight(52.0);
    EXPECT_NEAR(Person->Feet().Y, 0.9 - 0.52, 1e-9);
}

TEST_F(PersonTest, HurtCountsOnlyWhileADirectorRunsAndKillsAtNoHealth)
{
    AKXPlayer* Person = Spawn();
    Person->Setup(0, "thompson");
    AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    Controller->Possess(Person);

    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 100.0); // no battle on this machine

    AKXGameMode::Inst = World->SpawnActor<AKXGameMode>();
    Person->bSheltered = true;
    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 100.0);
    Person->bSheltered = false;

    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 70.0);
    EXPECT_DOUBLE_EQ(Person->SinceHurt, 0.0);
    EXPECT_NEAR(Controller->RedFlash, 0.45, 1e-12);
    // The first hit gave a flash of 0.45; a second would bring 0.9 by plain adding, but the flash
    // stops at 0.8. Health is 40 after this one, so the 500 that follows must be held at 0 and not
    // carried below.
    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_NEAR(Controller->RedFlash, 0.8, 1e-12);
    EXPECT_TRUE(Person->bAlive);

    Person->Hurt(500.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 0.0);
    EXPECT_FALSE(Person->bAlive);
    EXPECT_EQ(Person->GetCapsuleComponent()->GetCollisionObjectType(), ECC_Pawn);
    Person->Hurt(10.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 0.0);
}

TEST_F(PersonTest, SayReachesOnlyTheGamesOwnController)
{
    AKXPlayer* Person = Spawn();
    // With no controller there is nobody to show the note to; the check is that the call simply
    // returns.
    Person->Say("nobody hears this", 2.0, FLinearColor(1.0f, 0.0f, 0.0f, 1.0f));

    AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    Controller->Possess(Person);
    Person->Say("Man down", 2.5, FLinearColor(1.0f, 0.45f, 0.4f, 1.0f));
    EXPECT_EQ(Controller->NoteText, FString("Man down"));
    EXPECT_DOUBLE_EQ(Controller->NoteTime, 2.5);
    EXPECT_FLOAT_EQ(Controller->NoteColor.G, 0.45f);
}

TEST_F(PersonTest, EndPlayRemovesEveryEntryOfTheBody)
{
    AKXPlayer* A = Spawn();
    AKXPlayer* B = Spawn();
    // The same body is listed twice on purpose. Removing just the first match would leave a
    // pointer to a destroyed actor in the list, so one entry, B, must remain.
    Scene->Players = {A, B, A};
    A->Destroy();
    ASSERT_EQ(Scene->Players.Num(), 1);
    EXPECT_EQ(Scene->Players[0], B);
}

TEST_F(PersonTest, JoinersSideGunAndNickComeFromTheirOptions)
{
    MakeWorld(NM_DedicatedServer);
    AKXGameMode* Director = World->SpawnActor<AKXGameMode>();
    // Rows run in order, as each nick is compared with those already in the game, ignoring case:
    // Ann, Ann-2, ann-3. The two-letter Bo and a missing nick become Soldier. A suffix must fit
    // within 15 characters, so the 14-letter name is cut to 13 before -2 is added. Side is
    // clamped, 2 to 1 and -1 to 0, and a gun not on offer to that side becomes the thompson or the
    // mp40.
    const struct
    {
        const char* Options;
        int32 Side;
        const char* Gun;
        const char* Nick;
    } Cases[] = {
        {"?Nick=Ann?Side=2?Gun=G43", 1, "G43", "Ann"},
        {"?Nick=Ann?Side=-1?Gun=bazooka", 0, "bazooka", "Ann-2"},
        {"?Nick=ann?Gun=mg42", 0, "thompson", "ann-3"},
        {"?Nick=Bo?Side=1?Gun=MG42", 1, "mp40", "Soldier"},
        {"?Side=1?Gun=mp44", 1, "mp40", "Soldier-2"},
        {"?Nick=Abcdefghijklmn", 0, "thompson", "Abcdefghijklmn"},
        {"?Nick=Abcdefghijklmn", 0, "thompson", "Abcdefghijklm-2"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Options);
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        EXPECT_TRUE(Director->InitNewPlayer(Controller, FUniqueNetIdRepl(), Case.Options).IsEmpty());
        EXPECT_EQ(Controller->Side, Case.Side);
        EXPECT_EQ(Controller->Gun, FString(Case.Gun));
        EXPECT_EQ(Controller->Nick, FString(Case.Nick));
    }
}
} // namespace

namespace
{
TEST_F(PersonTest, ANetworkedClientsShotIsNumberedForTheServerAndDrawsNoSpreadOfItsOwn)
{
    MakeWorld(NM_Client);
    AKXPlayer* Person = Spawn();
    Person->Setup(0, "thompson");
    KX::Rng() = KX::FRng(7);
    for (int32 Shot = 1; Shot <= 2; ++Shot)
    {
        SCOPED_TRACE(Shot);
        // A copy of the generator, stepped by hand through the draws one shot should make. If
        // Shoot drew any more, for instance for a spread, the final states would differ.
        KX::FRng Expected = KX::Rng();
        for (int32 I = 0; I < 3; ++I) // the report's variant, level and pitch
            Expected.Next();
        const double YawU = Expected.Uniform();
        const double Yaw = Person->Yaw;
        Person->FireWait = 0.0;
        Person->Shoot(0.0);
        EXPECT_EQ(Person->ShotsSent, Shot);
        EXPECT_EQ(Person->ShotsFired, Shot);
        EXPECT_EQ(Person->Hits, 0);
        // The kick lies between -0.003 and 0.003 rad, and a draw of 0.5 leaves the view about
        // where it was. The comparison is exact, so the terms must be added in the same order as
        // in Shoot.
        EXPECT_EQ(Person->Yaw, Yaw + 0.006 * YawU - 0.003);
        EXPECT_EQ(KX::Rng().State, Expected.State);
    }
    EXPECT_EQ(Person->Mag, 28);
}
} // namespace

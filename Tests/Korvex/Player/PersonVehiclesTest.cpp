// The person's grenades, damage, float, loot and vehicles on the fixture
// level: own grenades before captured ones, one release per throw, the
// server's gates, the wall check on both releases, damage gates, the float's
// vantage point, scavenging and swapping (E near a fallen man), and
// driving and riding.

#include "Assets/KXBasis.h"
#include "Framework/CameraComponent.h"
#include "Engine/WorldFixture.h"
#include "Korvex/Player/PersonWorld.h"
#include "KXGrenade.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "World/PrimitiveComponent.h"

#include <cmath>

namespace
{
// Puts the person into a started battle with his controller and director, so tests can drive him
// by keys, by single steps or by direct calls.
class PersonVehiclesTest : public KXTest::FPersonWorld
{
protected:
    // The base SetUp must come first, since StartBattle works on the world it makes. A failed
    // assert here keeps the test body from running, and the grenade list is emptied so that tests
    // can count and index from 0.
    void SetUp() override
    {
        FPersonWorld::SetUp();
        StartBattle();
        ASSERT_NE(Body, nullptr);
        ASSERT_TRUE(State->bActive);
        Director->Grenades.Reset();
    }
    // One whole throw, animated in 1/60 s frames.
    void Throw()
    {
        // Runs until ThrowTime is spent; the limit of 40 frames, two thirds of a second, stops a
        // throw that does not end from hanging the test.
        Body->StartThrow();
        for (int32 Frame = 0; Frame < 40 && Body->ThrowTime > 0.0; ++Frame)
            Body->AnimateThrow(1.0 / 60.0);
    }
    AActor* AddWall(const FVector& CentreM, const FVector& HalfM)
    {
        AActor* Host = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, FName("Wall"));
        Host->SetRootComponent(Box);
        Box->SetWorldTransform(FTransform(KX::UEPoint(CentreM)));
        Box->SetCollisionObjectType(ECC_WorldStatic);
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Box->SetCollisionResponseToAllChannels(ECR_Block);
        // Half sizes come in game axes in metres and are put into engine order, Z, X, Y, in
        // centimetres: (3.0, 2.0, 0.05) becomes (5, 300, 200), a sheet facing a man who looks
        // along z.
        Box->SetBoxExtent(FVector(HalfM.Z, HalfM.X, HalfM.Y) * 100.0);
        Box->RegisterComponent();
        return Host;
    }
    AKXSoldier* DeadSoldier(int32 Side, const char* Weapon, const FVector& Feet)
    {
        AKXSoldier* S = Director->SpawnSoldier(Side, Feet, "Pvt. Down", Weapon);
        Scene->TeamSoldiers[Side].Add(S);
        S->Hurt(500.0, Feet, nullptr);
        return S;
    }
    AKXTank* OwnTank(const FVector& At)
    {
        AKXTank* Tank = World->SpawnActor<AKXTank>();
        Tank->Setup(Body->Team, At, 0.0);
        Scene->Tanks.Add(Tank);
        return Tank;
    }
    FVector Ahead(double Metres) const
    {
        // A yaw of 0 looks along -z, so 0.55 m ahead is (0, 0, -0.55) from the feet. The height
        // stays that of the feet; callers add the eye's.
        return Body->Feet() + FVector(-Metres * std::sin(Body->Yaw), 0.0, -Metres * std::cos(Body->Yaw));
    }
};
} // namespace

TEST_F(PersonVehiclesTest, OwnGrenadesGoFirstThenCapturedOnesInTheirModelWithTheThrowersBlast)
{
    // Captured grenades are counted inside the total, so 5 with 2 captured means three of his own.
    // Each throw lowers the total, and the captured ones go only once his own are gone: looks 0,
    // 0, 0, 1, 1.
    Body->Grenades = 5;
    Body->EnemyGrenades = 2;
    for (int32 I = 0; I < 5; ++I)
        Throw();
    ASSERT_EQ(Director->Grenades.Num(), 5);
    const int32 Looks[5] = {0, 0, 0, 1, 1};
    for (int32 I = 0; I < 5; ++I)
    {
        SCOPED_TRACE(I);
        EXPECT_EQ(Director->Grenades[I].Grenade->GetLook(), Looks[I]);
        EXPECT_EQ(Director->Grenades[I].Team, 0) << "the blast is the thrower's side";
    }
    EXPECT_EQ(Body->Grenades, 0);
    EXPECT_EQ(Body->EnemyGrenades, 0);
}

TEST_F(PersonVehiclesTest, ALongFrameReleasesOnceAndAWallKeepsTheGrenadeAtTheEye)
{
    Body->Grenades = 2;
    Body->StartThrow();
    // A tenth of a second is short of the release and half a second is past it, though the frame
    // jumps right over the moment. The third step goes beyond the end of the throw and must not
    // release again.
    Body->AnimateThrow(0.1);
    EXPECT_TRUE(Director->Grenades.IsEmpty());
    Body->AnimateThrow(0.4);
    EXPECT_EQ(Director->Grenades.Num(), 1);
    Body->AnimateThrow(0.4);
    EXPECT_EQ(Director->Grenades.Num(), 1);
    EXPECT_DOUBLE_EQ(Body->ThrowTime, 0.0);

    // A thin wall 0.5 m ahead of the eye: the grenade starts at the eye.
    const FVector Eye = Body->CamPoint();
    // Centred 0.55 m ahead with a half thickness of 0.05 m, so its near face is at 0.5 m. The look
    // is then made level so that the throw goes straight at it.
    AddWall(Ahead(0.55) + FVector(0.0, 1.6, 0.0), FVector(3.0, 2.0, 0.05));
    Body->Pitch = 0.0;
    Body->Cam->SetRelativeRotation(FRotator(0.0, 0.0, 0.0));
    Throw();
    ASSERT_EQ(Director->Grenades.Num(), 2);
    EXPECT_TRUE(KXTest::Near(KX::GamePoint(Director->Grenades[1].Grenade->GetActorLocation()), Eye, 0.02));
}

TEST_F(PersonVehiclesTest, TheServerThrowsOnlyAWoundUpValidTimelyDirection)
{
    Body->Grenades = 3;
    Body->ServerWindUp_Implementation();
    Body->ServerWindUp_Implementation(); // counted, but no second wind-up
    EXPECT_EQ(Body->ThrowsSent, 2);
    EXPECT_EQ(Body->Grenades, 2);
    const FVector Forward = FVector(-std::sin(Body->Yaw), 0.0, -std::cos(Body->Yaw));
    struct FCase
    {
        const char* Name;
        FVector Dir;
        double Left; // of the wind-up
        bool bThrows;
    };
    // The order matters. The three refused rows leave the wind-up standing, the valid one at
    // exactly 0.5 s left uses it up, and the last is turned away although WindUpLeft is set to 0.3
    // again: the time left does not by itself permit a throw.
    const FCase Cases[] = {
        {"too early", Forward, 0.52, false},      {"not finite", FVector(NAN, 0.0, 0.0), 0.3, false},
        {"not unit", Forward * 1.1, 0.3, false},  {"valid", Forward, 0.5, true},
        {"no wind-up left", Forward, 0.3, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Body->WindUpLeft = Case.Left;
        const int32 Before = Director->Grenades.Num();
        Body->ServerThrow_Implementation(FVector_NetQuantizeNormal(Case.Dir));
        EXPECT_EQ(Director->Grenades.Num() - Before, Case.bThrows ? 1 : 0);
    }
    // At a wall the server's release starts at the eye too.
    AddWall(Ahead(0.55) + FVector(0.0, 1.6, 0.0), FVector(3.0, 2.0, 0.05));
    Body->WindUpLeft = 0.0;
    Body->ServerWindUp_Implementation();
    Body->WindUpLeft = 0.3;
    Body->ServerThrow_Implementation(FVector_NetQuantizeNormal(Forward));
    ASSERT_EQ(Director->Grenades.Num(), 2);
    EXPECT_TRUE(KXTest::Near(KX::GamePoint(Director->Grenades[1].Grenade->GetActorLocation()),
                             Body->ServerEye(), 0.02));
}

TEST_F(PersonVehiclesTest, DamageCountsOnlyForTheLivingUnshelteredAndExactlyZeroKills)
{
    Body->bSheltered = true;
    Body->Hurt(30.0, FVector::ZeroVector, nullptr);
    EXPECT_DOUBLE_EQ(Body->Hp, 100.0);
    EXPECT_GT(Body->SinceHurt, 1.0);
    Body->bSheltered = false;
    AKXGameMode* Was = AKXGameMode::Inst;
    AKXGameMode::Inst = nullptr;
    Body->Hurt(30.0, FVector::ZeroVector, nullptr);
    AKXGameMode::Inst = Was;
    EXPECT_DOUBLE_EQ(Body->Hp, 100.0);

    // 60 and then 40 make exactly the 100 he has, so the second hit lands on 0 and must kill; a
    // check for less than 0 would leave him standing.
    Body->Hurt(60.0, FVector::ZeroVector, nullptr);
    EXPECT_DOUBLE_EQ(Body->Figure.Flinch, 1.0);
    EXPECT_TRUE(Body->bAlive);
    Body->Hurt(40.0, FVector::ZeroVector, nullptr);
    EXPECT_FALSE(Body->bAlive);
    EXPECT_DOUBLE_EQ(Body->FallTime, 0.0);
    EXPECT_EQ(Body->GetCapsuleComponent()->GetCollisionObjectType(), ECC_Pawn);
    Body->Hurt(40.0, FVector::ZeroVector, nullptr);
    EXPECT_DOUBLE_EQ(Body->Hp, 0.0);
}

TEST_F(PersonVehiclesTest, TheFloatPicksAnOpenVantageElseTwelveMetresOverHisFeet)
{
    for (AKXSoldier* S : Scene->Soldiers)
        S->bAlive = false;
    Body->Yaw = 0.0;
    Body->DeadYaw = 0.0;
    const FVector Feet = Body->Feet();
    Body->PickFloat();
    // Nobody gathered: radius 16, the first candidate behind his view, 16 m up.
    EXPECT_TRUE(KXTest::Near(Body->FloatTo, FVector(Feet.X, 16.0, Feet.Z + 0.7 * 16.0), 1e-6));
    // From 16 m up and 0.7 * 16 = 11.2 m back, the look down to feet at height 0 is atan2(-16,
    // 11.2), about -0.96 rad, inside the limits of -1.5 and -0.5.
    EXPECT_DOUBLE_EQ(Body->FloatPitch, std::clamp(std::atan2(Feet.Y - 16.0, 0.7 * 16.0), -1.5, -0.5));

    // Every candidate inside rock: the default stands.
    AddWall(FVector(Feet.X, 15.0, Feet.Z), FVector(40.0, 14.0, 40.0));
    // The block fills heights 1 to 29 m and 40 m to each side, so a spot 16 m up is within it. So
    // is the fallback 12 m over his feet, which is taken all the same.
    Body->PickFloat();
    EXPECT_TRUE(KXTest::Near(Body->FloatTo, Feet + FVector(0.0, 12.0, 0.0), 1e-6));
}

TEST_F(PersonVehiclesTest, ScavengingTakesGrenadesAndMatchingRoundsAndASwapGivesTheDropsFullLoad)
{
    struct FCase
    {
        int32 Side;
        const char* Weapon;
        int32 Carried; // grenades the dead man carries
        int32 Held;    // grenades the person holds
        int32 Gets;
        bool bEnemy;
        bool bRounds;
    };
    // He holds at most 6: with 5 he takes one of two, with 6 none. Grenades from side 1 are
    // counted as captured as well. Rounds pass when the dead man's weapon matches the one in hand,
    // and the drop is then emptied but stays valid.
    const FCase Cases[] = {
        {1, "mp40", 2, 3, 2, true, false},
        {0, "garand", 2, 5, 1, false, false},
        {1, "mp40", 2, 6, 0, true, false},
        {0, "thompson", 0, 3, 0, false, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Weapon << " " << Case.Held);
        Body->Equip("thompson");
        Body->Grenades = Case.Held;
        Body->EnemyGrenades = 0;
        Body->Reserve = 10;
        AKXSoldier* S = DeadSoldier(Case.Side, Case.Weapon, Body->Feet() + FVector(1.0, 0.0, 0.0));
        S->Grenades = Case.Carried;
        Body->Scavenge(S);
        EXPECT_EQ(Body->Grenades, Case.Held + Case.Gets);
        EXPECT_EQ(S->Grenades, Case.Carried - Case.Gets);
        EXPECT_EQ(Body->EnemyGrenades, Case.bEnemy ? Case.Gets : 0);
        if (Case.bRounds)
        {
            EXPECT_GT(Body->Reserve, 10);
            EXPECT_EQ(S->Drop.Mag, 0);
            EXPECT_EQ(S->Drop.Reserve, 0);
            EXPECT_TRUE(S->Drop.bValid);
        }
        S->Destroy();
    }

    AKXSoldier* German = DeadSoldier(1, "mp40", Body->Feet() + FVector(1.0, 0.0, 0.0));
    // A load of -1 stands for one not yet settled, and Swap fills it in: 32 in the magazine and 96
    // in reserve, three magazines, half the 192 that Setup gives. His own 7 and 40 go into the
    // drop with the thompson.
    German->Drop.Mag = -1;
    German->Drop.Reserve = -1;
    Body->Mag = 7;
    Body->Reserve = 40;
    Body->Swap(German);
    EXPECT_EQ(Body->Weapon, FString("mp40"));
    EXPECT_EQ(Body->Mag, 32);
    EXPECT_EQ(Body->Reserve, 96);
    EXPECT_EQ(German->Drop.Weapon, FString("thompson"));
    EXPECT_EQ(German->Drop.Mag, 7);
    EXPECT_EQ(German->Drop.Reserve, 40);
}

TEST_F(PersonVehiclesTest, PressingENearAFallenGermanSwapsForHisWeapon)
{
    Body->Equip("thompson");
    AKXSoldier* German = DeadSoldier(1, "mp40", Body->Feet() + FVector(1.5, 0.0, 0.0));
    Frames(4); // the look round for loot comes every eighth of a second
    ASSERT_EQ(Body->LootTarget, German);
    EXPECT_EQ(Body->Weapon, FString("thompson"));
    Press(EKeys::E);
    Frames(1);
    Release(EKeys::E);
    Frames(1);
    EXPECT_EQ(Body->Weapon, FString("mp40"));
    EXPECT_EQ(German->Drop.Weapon, FString("thompson"));
    EXPECT_EQ(Body->Tank, nullptr) << "E took the weapon, not a vehicle";
}

TEST_F(PersonVehiclesTest, DrivingFiresEvery35SecondsAndClimbsOutWhereThereIsRoom)
{
    AKXTank* Tank = OwnTank(Body->Feet() + FVector(0.0, 0.0, -12.0));
    Tank->Reload = 0.0;
    Body->ReloadLeft = 1.0;
    Body->Mount(Tank);
    EXPECT_EQ(Body->Tank, Tank);
    EXPECT_TRUE(Tank->bCrewed);
    EXPECT_TRUE(Body->bSheltered);
    EXPECT_DOUBLE_EQ(Body->ReloadLeft, 0.0);

    Tap({EKeys::LeftMouseButton});
    Body->StepDriving(Dt);
    EXPECT_DOUBLE_EQ(Tank->Reload, 3.5);
    const int32 Shells = Director->Rockets.Num();
    Tap({EKeys::LeftMouseButton}); // still loading: a click, no shell
    Body->StepDriving(Dt);
    EXPECT_EQ(Director->Rockets.Num(), Shells);
    // StepDriving does not count the reload down itself, so it still reads exactly 3.5 after
    // another step, and the unchanged shell count shows that no shot was made.
    EXPECT_DOUBLE_EQ(Tank->Reload, 3.5);

    // Out on E: a wall on the left sends him to the right.
    const double H = Tank->Yaw;
    const FVector Right(std::cos(H), 0.0, -std::sin(H));
    // The ways out lie 3.4 m to each side of the tank, 1 m up, and the left one is tried first. At
    // yaw 0 Right is (1, 0, 0), so the block sits at x - 3.4 and leaves x + 3.4 free.
    AddWall(Tank->Pos - 3.4 * Right + FVector(0.0, 1.0, 0.0), FVector(0.6, 1.5, 0.6));
    Tap({EKeys::E});
    Body->StepDriving(Dt);
    EXPECT_EQ(Body->Tank, nullptr);
    EXPECT_FALSE(Tank->bCrewed);
    EXPECT_FALSE(Body->bSheltered);
    EXPECT_TRUE(KXTest::Near(Body->Feet() + FVector(0.0, 0.9, 0.0),
                             Tank->Pos + 3.4 * Right + FVector(0.0, 1.0, 0.0), 1e-3));

    // A wrecked tank throws him out with a wound and the note, even when it kills.
    Body->Mount(Tank);
    Body->Hp = 50.0;
    Tank->bAlive = false;
    NextFrame();
    Body->StepDriving(Dt);
    EXPECT_EQ(Body->Tank, nullptr);
    EXPECT_FALSE(Body->bAlive);
    EXPECT_EQ(Controller->NoteText, FString("The Sherman is hit \xE2\x80\x94 you bail out!"));
}

TEST_F(PersonVehiclesTest, ARiderTakesNoDamageAndAlightsFalling)
{
    AKXTruck* Truck = World->SpawnActor<AKXTruck>();
    Truck->Setup({Body->Feet() + FVector(0.0, 0.0, -10.0), Body->Feet() + FVector(0.0, 0.0, -30.0)}, {});
    Truck->State = 1;
    Body->Board(Truck);
    EXPECT_EQ(Body->Truck, Truck);
    EXPECT_EQ(Body->GetAttachParentActor(), Truck);
    EXPECT_NEAR(Body->Feet().Y, 1.16, 1e-3);
    Body->Hurt(50.0, FVector::ZeroVector, nullptr);
    EXPECT_DOUBLE_EQ(Body->Hp, 100.0);
    const int32 Grenades = Body->Grenades;
    // Fire, grenade and E are all pressed at once; a passenger's step must ignore the lot, and
    // Alight is what sets him down.
    Tap({EKeys::LeftMouseButton, EKeys::G, EKeys::E});
    Body->Step(Dt);
    EXPECT_EQ(Body->Grenades, Grenades);
    EXPECT_EQ(Body->Truck, Truck);

    Body->Alight(FVector(2.0, 0.0, 3.0), 0.5);
    EXPECT_EQ(Body->Truck, nullptr);
    EXPECT_EQ(Body->GetAttachParentActor(), nullptr);
    EXPECT_FALSE(Body->bSheltered);
    EXPECT_EQ(Body->GetCharacterMovement()->MovementMode, MOVE_Falling);
}

TEST_F(PersonVehiclesTest, TheFreeFlightStopsDeadAtAWallAndStaysInsideTheBox)
{
    Body->bAlive = false;
    Body->bFloating = true;
    Body->FloatBlend = 1.0;
    Body->Yaw = 0.0;
    Body->DeadYaw = 0.0;
    const FVector Start(0.0, 10.0, 20.0);
    Body->Cam->SetWorldLocation(KX::UEPoint(Start));
    AddWall(Start + FVector(0.0, 0.0, -6.0), FVector(5.0, 5.0, 0.2)); // ahead: the view faces -z
    Tap({EKeys::W});
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        Body->StepFloat(1.0 / 30.0);
        NextFrame();
    }
    const FVector At = Body->CamPoint();
    // The near face is at z = 20 - 6 + 0.2 = 14.2. The camera must end between that and 18: short
    // of the wall, but at least 2 m on its way.
    EXPECT_GT(At.Z, Start.Z - 6.0 + 0.2) << "never through the wall";
    EXPECT_LT(At.Z, Start.Z - 2.0) << "but flew up to it";
    EXPECT_NEAR(At.X, Start.X, 1e-6) << "no sliding";
    // Pushing into the wall refuses the whole move; let go of W and climb.
    Tap({EKeys::SpaceBar, EKeys::LeftShift});
    FInputState::Get().ApplyEvent(FInputEvent::KeyUp(EKeys::W));
    // Three seconds to climb the 24 m from 10 to 34; any frames left over push against the ceiling
    // and must not pass it.
    for (int32 Frame = 0; Frame < 90; ++Frame)
    {
        Body->StepFloat(1.0 / 30.0);
        NextFrame();
    }
    EXPECT_NEAR(Body->CamPoint().Y, 34.0, 1e-6) << "the box's ceiling";
}

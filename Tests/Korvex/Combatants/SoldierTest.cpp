// The AI soldier as the battle set-up needs it: the weapon row and the
// random draws of Setup, damage, wounding and death with the drop and the
// capsule that stops colliding, the turn toward the killer, the fall, and
// leaving the scene's lists at the end of play.

#include "KXSoldier.h"

#include "Assets/KXBasis.h"
#include "Combatants/KXAiWeapons.h"
#include "CombatantWorld.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Drives soldiers through Setup, Hurt, Step and the end of play by direct calls and reads the
// fields they leave behind, without ticking the world. The soldiers come from Spawn, which also
// lists them in the scene. Hurt needs a director in AKXGameMode::Inst, and the live part of Step
// needs an active battle as well, so some tests take these away to see the call do nothing. Setup
// draws from the shared generator, so its test reseeds that and replays the draws on a second one.
// The last test needs no world and sends a drop through the wire format.
constexpr double PI = 3.14159265358979323846;

class KXSoldierTest : public KXTest::FCombatantWorld
{
protected:
    // A soldier spawned the way the director does it: capsule centre 0.9 m
    // above the feet, set up, listed in the scene.
    AKXSoldier* Spawn(int32 Team, const FString& Weapon, const FVector& Feet = FVector(0.0, 0.0, 0.0))
    {
        AKXSoldier* Soldier = World->SpawnActor<AKXSoldier>(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0)),
                                                            FRotator(0.0, 0.0, 0.0));
        Soldier->Setup(Team, "Pvt. Test", Weapon);
        // Without a scene the soldier is set up but stands in no list. Team serves as an index
        // here, so it must be 0 or 1.
        if (Scene)
        {
            Scene->Soldiers.Add(Soldier);
            Scene->TeamSoldiers[Team].Add(Soldier);
        }
        return Soldier;
    }
};

// What Setup must draw from the generator, by the row's flags, in order.
struct FExpectedDraws
{
    bool bKneels = false;
    double ThinkTimer = 0.0;
    int32 Grenades = 0;
    double NadeTimer = 0.0;
    double PauseTimer = 0.0;
    uint64 StateAfter = 0;
};

FExpectedDraws ExpectedDraws(uint64 Seed, const FString& Weapon)
{
    // The row can be used without a null check because even an unknown key gets one, the garand
    // row.
    const FKXAiWeapon* Row = KX::AiWeapon(Weapon);
    KX::FRng R(Seed);
    FExpectedDraws Out;
    // A row without kneeling draws nothing and stays false, a row with a kneel chance spends one
    // draw on the coin, and a kneeling row without a chance is true at no cost. A needless draw
    // would shift the timers that follow.
    if (Row->bKneeling)
        Out.bKneels = Row->bKneelChance ? R.Uniform() < 0.5 : true;
    Out.ThinkTimer = 0.3 * R.Uniform();
    // Grenades go by the weapon's own key and not by its row, so a flamer on the garand row gets
    // none. A carrier gets one or two, from the lowest bit of a single draw.
    const bool bNades = Weapon.Equals("garand", ESearchCase::IgnoreCase) ||
                        Weapon.Equals("g43", ESearchCase::IgnoreCase) ||
                        Weapon.Equals("mp40", ESearchCase::IgnoreCase);
    if (bNades)
        Out.Grenades = 1 + int32(R.Next() & 1u);
    // Drawn for soldiers without grenades too, so a bar uses up this number although he has
    // nothing to throw.
    Out.NadeTimer = 7.0 + 9.0 * R.Uniform();
    Out.PauseTimer = 0.3 + 0.7 * R.Uniform();
    Out.StateAfter = R.State;
    return Out;
}
} // namespace

TEST_F(KXSoldierTest, SetupTakesTheRowAndDrawsAsItsFlagsSay)
{
    struct FCase
    {
        int32 Team;
        const char* Weapon;
        // The side's prefix and the weapon as it was spelled: MG42 keeps its capitals in de_MG42,
        // while its row is the one found as mg42.
        const char* Figure;
        const char* RowKey;
    };
    const FCase Cases[] = {
        {0, "garand", "us_garand", "garand"},    // kneels on a coin, carries grenades
        {0, "bar", "us_bar", "bar"},             // never kneels, no grenades
        {0, "bazooka", "us_bazooka", "bazooka"}, // always kneels, no draw for it
        {1, "MG42", "de_MG42", "mg42"},          // always kneels
        {1, "mp40", "de_mp40", "mp40"},          // never kneels, carries grenades
        {1, "g43", "de_g43", "g43"},             // kneels on a coin, carries grenades
        {0, "flamer", "us_flamer", "garand"},    // unknown key: the garand row, but no grenades
    };
    for (uint64 Seed : {1944ull, 7ull, 123456789ull})
        for (const FCase& Case : Cases)
        {
            SCOPED_TRACE(testing::Message() << Case.Weapon << " seed " << Seed);
            // Setup must start from the very state that ExpectedDraws replays. That function works
            // on a generator of its own, so calling it before Spawn does not disturb this one.
            KX::Rng() = KX::FRng(Seed);
            const FExpectedDraws E = ExpectedDraws(Seed, Case.Weapon);
            AKXSoldier* Soldier = Spawn(Case.Team, Case.Weapon);

            EXPECT_EQ(Soldier->Team, Case.Team);
            EXPECT_EQ(Soldier->Weapon, FString(Case.Weapon));
            EXPECT_EQ(Soldier->WeaponRow, KX::AiWeapon(Case.RowKey));
            EXPECT_EQ(Soldier->SoldierName, FString("Pvt. Test"));
            EXPECT_EQ(Soldier->bKneels, E.bKneels);
            EXPECT_DOUBLE_EQ(Soldier->ThinkTimer, E.ThinkTimer);
            EXPECT_EQ(Soldier->Grenades, E.Grenades);
            EXPECT_DOUBLE_EQ(Soldier->NadeTimer, E.NadeTimer);
            EXPECT_DOUBLE_EQ(Soldier->PauseTimer, E.PauseTimer);
            EXPECT_EQ(KX::Rng().State, E.StateAfter) << "Setup drew more or fewer numbers than its row asks";

            EXPECT_DOUBLE_EQ(Soldier->Hp, 70.0);
            EXPECT_TRUE(Soldier->bAlive);
            EXPECT_TRUE(Soldier->bFigureBuilt);
            EXPECT_EQ(Soldier->Figure.Figure, FString(Case.Figure));
            EXPECT_EQ(Soldier->Figure.Pose, FString(E.bKneels ? "kneel" : "aim"));
            EXPECT_EQ(Soldier->GetCapsuleComponent()->GetCollisionObjectType(),
                      Case.Team == 0 ? ECC_GameTraceChannel1 : ECC_GameTraceChannel2);
            ASSERT_NE(Scene, nullptr);
            EXPECT_EQ(Soldier->Agent.Grid, &Scene->Grids[0]);
            EXPECT_DOUBLE_EQ(Soldier->Agent.WaypointRadius, 0.8);
            EXPECT_DOUBLE_EQ(Soldier->Agent.ArriveRadius, 1.0);
        }
}

// Feet at 0.25 m put the capsule's centre at 1.15 m; the half height of 90 cm is the same 0.9 m
// that Feet takes off again. PosOf must agree with Feet.
TEST_F(KXSoldierTest, FeetAreTheCapsuleCentreLessNinetyCentimetres)
{
    AKXSoldier* Soldier = Spawn(0, "garand", FVector(3.0, 0.25, -7.5));
    EXPECT_TRUE(KXTest::Near(Soldier->Feet(), FVector(3.0, 0.25, -7.5), 1e-9));
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Soldier), FVector(3.0, 0.25, -7.5), 1e-9));
    const UCapsuleComponent* Capsule = Soldier->GetCapsuleComponent();
    EXPECT_DOUBLE_EQ(Capsule->GetUnscaledCapsuleRadius(), 36.0);
    EXPECT_DOUBLE_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 90.0);
}

// Health runs 70, 35, 25 and then 0: the last hit would leave -5, and the value is held at zero.
// The wound needs health strictly below 35.
TEST_F(KXSoldierTest, WoundsOnceBelowThirtyFiveAndDiesOnceAtZero)
{
    AKXSoldier* Soldier = Spawn(1, "mp40");
    const FVector At(0.0, 1.2, 0.0);

    Soldier->Hurt(35.0, At, nullptr); // exactly 35 left: not yet wounded
    EXPECT_DOUBLE_EQ(Soldier->Hp, 35.0);
    EXPECT_FALSE(Soldier->bWounded);
    EXPECT_DOUBLE_EQ(Soldier->Figure.Flinch, 1.0);

    Soldier->Hurt(10.0, At, nullptr);
    EXPECT_DOUBLE_EQ(Soldier->Hp, 25.0);
    EXPECT_TRUE(Soldier->bWounded);
    EXPECT_TRUE(Soldier->Figure.bWounded);
    EXPECT_TRUE(Soldier->bAlive);
    EXPECT_FALSE(Soldier->Drop.bValid);

    Soldier->Hurt(30.0, At, nullptr);
    EXPECT_FALSE(Soldier->bAlive);
    EXPECT_DOUBLE_EQ(Soldier->Hp, 0.0);
    EXPECT_EQ(Soldier->Drop, (FKXDrop{true, "mp40", -1, -1}));
    EXPECT_EQ(Soldier->GetCapsuleComponent()->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
    EXPECT_DOUBLE_EQ(Soldier->FallTime, 0.0);

    // A second lethal hit on the body changes nothing.
    Soldier->Drop.Weapon = "marker";
    Soldier->Hurt(50.0, At, nullptr);
    EXPECT_DOUBLE_EQ(Soldier->Hp, 0.0);
    EXPECT_FALSE(Soldier->bAlive);
    EXPECT_EQ(Soldier->Drop.Weapon, FString("marker"));
}

TEST_F(KXSoldierTest, AHealthySoldierKilledOutrightIsNeverWounded)
{
    AKXSoldier* Soldier = Spawn(0, "bar");
    // One hit takes him from 70 past both limits; the death must be settled without setting the
    // wound flag on the way.
    Soldier->Hurt(999.0, FVector(0.0, 1.0, 0.0), nullptr);
    EXPECT_FALSE(Soldier->bAlive);
    EXPECT_FALSE(Soldier->bWounded);
    EXPECT_DOUBLE_EQ(Soldier->Hp, 0.0);
}

TEST_F(KXSoldierTest, DamageIsIgnoredWithoutARunningDirector)
{
    AKXSoldier* Soldier = Spawn(1, "g43");
    AKXGameMode::Inst = nullptr;
    Soldier->Hurt(999.0, FVector(0.0, 1.0, 0.0), nullptr);
    EXPECT_TRUE(Soldier->bAlive);
    EXPECT_DOUBLE_EQ(Soldier->Hp, 70.0);
}

TEST_F(KXSoldierTest, RaysSeeALivingSoldierOnlyOnHisSidesChannel)
{
    AKXSoldier* German = Spawn(1, "g43", FVector(0.0, 0.0, -10.0));
    AKXSoldier* American = Spawn(0, "garand", FVector(4.0, 0.0, -10.0));
    // The ray runs along z at a height of 1 m, from -5 to -15, and so passes through a soldier at
    // -10. X chooses which soldier it meets, and the mask which channels can stop it.
    auto RayAt = [this](double X, uint32 Mask)
    { return KX::Ray(World.get(), FVector(X, 1.0, -5.0), FVector(X, 1.0, -15.0), Mask); };

    EXPECT_EQ(RayAt(0.0, KX::RAY_GERMAN).Actor, German);
    EXPECT_FALSE(RayAt(0.0, KX::RAY_US_AI | KX::RAY_US_PERSON | KX::RAY_VEHICLE).bHit);
    EXPECT_EQ(RayAt(4.0, KX::RAY_US_AI).Actor, American);
    EXPECT_FALSE(RayAt(4.0, KX::RAY_GERMAN).bHit);

    German->Hurt(999.0, FVector(0.0, 1.0, -10.0), nullptr);
    EXPECT_FALSE(RayAt(0.0, KX::RAY_GERMAN).bHit) << "a dead soldier's capsule still collides";
}

TEST_F(KXSoldierTest, TheDyingSoldierTurnsToFaceAKillerFartherThanTenCentimetres)
{
    AKXSoldier* Victim = Spawn(1, "g43", FVector(0.0, 0.0, 0.0));
    AActor* Killer = KX::SpawnHost(World.get(), FVector(3.0, 0.0, 4.0), 0.0);
    Victim->Hurt(999.0, FVector(0.0, 1.0, 0.0), Killer);
    // A yaw faces (-sin, -cos). Toward the killer at x 3, z 4 that makes atan2(-3, -4), about
    // -2.498, which faces (0.6, 0.8). The engine's yaw is the same angle in degrees with the sign
    // turned, about 143.1.
    const double Expected = std::atan2(-3.0, -4.0);
    EXPECT_NEAR(Victim->Yaw, Expected, 1e-12);
    EXPECT_NEAR(Victim->GetActorRotation().Yaw, -Expected * 180.0 / PI, 1e-6);

    AKXSoldier* Other = Spawn(1, "g43", FVector(10.0, 0.0, 0.0));
    Other->Yaw = 0.25;
    // He is 0.05 m off on both axes, about 0.07 m in all and under the limit of 0.1 m, so the yaw
    // of 0.25 must stand. A turn would have given about -2.36.
    AActor* Close = KX::SpawnHost(World.get(), FVector(10.05, 0.0, 0.05), 0.0);
    Other->Hurt(999.0, FVector(10.0, 1.0, 0.0), Close);
    EXPECT_DOUBLE_EQ(Other->Yaw, 0.25);
}

TEST_F(KXSoldierTest, AHitLooksTowardTheInstigatorOnlyWithoutATarget)
{
    AKXSoldier* Soldier = Spawn(0, "garand");
    AActor* Shooter = KX::SpawnHost(World.get(), FVector(5.0, 0.0, -2.0), 0.0);
    Soldier->Hurt(5.0, FVector(0.0, 1.0, 0.0), Shooter);
    EXPECT_TRUE(Soldier->bSeen);
    EXPECT_TRUE(KXTest::Near(Soldier->LastSeen, FVector(5.0, 0.0, -2.0)));

    AKXSoldier* Aiming = Spawn(0, "garand", FVector(2.0, 0.0, 0.0));
    AKXSoldier* Enemy = Spawn(1, "g43", FVector(2.0, 0.0, -30.0));
    Aiming->Target = Enemy;
    Aiming->Hurt(5.0, FVector(2.0, 1.0, 0.0), Shooter);
    EXPECT_FALSE(Aiming->bSeen);
    EXPECT_TRUE(KXTest::Near(Aiming->LastSeen, FVector::ZeroVector));
}

TEST_F(KXSoldierTest, TheFallEndsAtAQuarterTurnAndThenLeavesTheFigureAlone)
{
    AKXSoldier* Soldier = Spawn(1, "g43");
    Soldier->Hurt(999.0, FVector(0.0, 1.0, 0.0), nullptr);
    // Five steps make 0.5 s, past the end of the fall, and FallTime stops at 0.45. The battle is
    // not active here, so the fall must run without it.
    for (int32 Frame = 0; Frame < 5; ++Frame)
        Soldier->Step(0.1);
    EXPECT_DOUBLE_EQ(Soldier->FallTime, 0.45);
    EXPECT_NEAR(Soldier->Figure.Pitch, -PI / 2.0, 1e-12);
    EXPECT_NEAR(Soldier->Figure.Lift, 0.16, 1e-12);

    Soldier->Figure.Pitch = 0.5;
    Soldier->Step(0.1);
    EXPECT_DOUBLE_EQ(Soldier->Figure.Pitch, 0.5);
}

TEST_F(KXSoldierTest, StepRunsTheLivePhasesOnlyInALiveBattleWithADirector)
{
    AKXSoldier* Soldier = Spawn(0, "bar");
    // PinnedTime is the probe, since it counts down in the live part of Step. The blocks are
    // lifted one after another: the inactive battle, the missing director, the ride. With the last
    // one gone, a step takes 1.0 to 0.9.
    Soldier->PinnedTime = 1.0;
    Soldier->Step(0.1); // the battle is not live yet
    EXPECT_DOUBLE_EQ(Soldier->PinnedTime, 1.0);

    State->bActive = true;
    AKXGameMode::Inst = nullptr;
    Soldier->Step(0.1); // no director
    EXPECT_DOUBLE_EQ(Soldier->PinnedTime, 1.0);

    AKXGameMode::Inst = Director;
    Soldier->bRiding = true;
    Soldier->Step(0.1); // riding the truck
    EXPECT_DOUBLE_EQ(Soldier->PinnedTime, 1.0);

    Soldier->bRiding = false;
    Soldier->Step(0.1);
    EXPECT_DOUBLE_EQ(Soldier->PinnedTime, 0.9);
}

TEST_F(KXSoldierTest, EndPlayUnlistsTheSoldierFromEverySceneList)
{
    ASSERT_NE(Scene, nullptr);
    AKXSoldier* Gone = Spawn(1, "g43");
    AKXSoldier* Stays = Spawn(1, "mp40");
    Scene->TeamSoldiers[0].Add(Gone); // even a stray entry in the other side's list
    // The end of play runs within Destroy, so the lists are right without a tick. From here on
    // Gone serves just as an address to search for.
    Gone->Destroy();
    EXPECT_EQ(Scene->Soldiers.Find(Gone), INDEX_NONE);
    EXPECT_EQ(Scene->TeamSoldiers[0].Find(Gone), INDEX_NONE);
    EXPECT_EQ(Scene->TeamSoldiers[1].Find(Gone), INDEX_NONE);
    EXPECT_NE(Scene->Soldiers.Find(Stays), INDEX_NONE);
    EXPECT_NE(Scene->TeamSoldiers[1].Find(Stays), INDEX_NONE);

    // The world's end runs every actor's end before the scene's: the lists
    // are empty by the time the scene goes.
    World->EndWorld(EEndPlayReason::Quit);
    EXPECT_TRUE(Scene->Soldiers.IsEmpty());
    EXPECT_TRUE(Scene->TeamSoldiers[1].IsEmpty());
}

TEST_F(KXSoldierTest, AnAmericansWoundIsNotedToTheAmericanPersonsOnly)
{
    ASSERT_NE(Scene, nullptr);
    // There is one person on either side, with his controller at the index of his side, so
    // Listens[0] shows what the Americans are told and Listens[1] what the Germans are told.
    AKXPlayerController* Listens[2] = {};
    for (int32 Side = 0; Side < 2; ++Side)
    {
        AKXPlayer* Person = World->SpawnActor<AKXPlayer>(KX::UEPoint(FVector(20.0 + Side, 0.9, 0.0)),
                                                         FRotator(0.0, 0.0, 0.0));
        Person->Team = Side;
        Listens[Side] = World->SpawnActor<AKXPlayerController>();
        World->AddController(Listens[Side]);
        Listens[Side]->Possess(Person);
        Scene->Players.Add(Person);
    }

    AKXSoldier* German = Spawn(1, "mp40");
    German->Hurt(50.0, FVector(0.0, 1.2, 0.0), nullptr);
    ASSERT_TRUE(German->bWounded);
    EXPECT_TRUE(Listens[0]->NoteText.IsEmpty()) << "a German's wound is nobody's news";

    AKXSoldier* American = Spawn(0, "garand", FVector(3.0, 0.0, 0.0));
    American->Hurt(40.0, FVector(3.0, 1.2, 0.0), nullptr);
    ASSERT_TRUE(American->bWounded);
    EXPECT_EQ(Listens[0]->NoteText, FString("Pvt. Test is wounded!"));
    EXPECT_DOUBLE_EQ(Listens[0]->NoteTime, 3.0);
    EXPECT_FLOAT_EQ(Listens[0]->NoteColor.G, 0.7f);
    EXPECT_TRUE(Listens[1]->NoteText.IsEmpty());

    // Wounded once: a second wounding hit says nothing again.
    Listens[0]->NoteText = FString();
    American->Hurt(5.0, FVector(3.0, 1.2, 0.0), nullptr);
    EXPECT_TRUE(Listens[0]->NoteText.IsEmpty());
}

TEST_F(KXSoldierTest, ReplicatesTenPropertiesWithChangeHandlersOnHealthWoundAndLife)
{
    AKXSoldier* Soldier = Spawn(1, "g43");
    TArray<FLifetimeProperty> All;
    Soldier->GetLifetimeReplicatedProps(All);
    TArray<FLifetimeProperty> Base;
    Soldier->ACharacter::GetLifetimeReplicatedProps(Base);
    const struct
    {
        const char* Name;
        bool bNotify;
    } Expected[] = {{"Team", false},    {"Weapon", false}, {"SoldierName", false}, {"Hp", true},
                    {"bWounded", true}, {"bAlive", true},  {"bKneels", false},     {"bAiming", false},
                    {"VoiceI", false},  {"Drop", false}};
    ASSERT_EQ(All.Num() - Base.Num(), 10);
    for (int32 I = 0; I < 10; ++I)
    {
        const FLifetimeProperty& Property = All[Base.Num() + I];
        SCOPED_TRACE(Expected[I].Name);
        EXPECT_EQ(Property.Name, FName(Expected[I].Name));
        EXPECT_EQ(Property.Condition, COND_None);
        EXPECT_EQ(Property.Notify != nullptr, Expected[I].bNotify);
    }
    // Plays the part of replication: the new value is already in the field, and the handler gets a
    // pointer to the old one, which must have the field's type. Name must be a property that has a
    // handler.
    auto Notify = [&](const char* Name, const void* Old)
    {
        for (const FLifetimeProperty& Property : All)
            if (Property.Name == FName(Name))
                Property.Notify(Soldier, Old);
    };

    // A rise in health (the old value below the new) does not flinch; a drop does.
    Soldier->Figure.Flinch = 0.0;
    const double Lower = 60.0;
    const double Higher = 80.0;
    Soldier->Hp = 70.0;
    Notify("Hp", &Lower);
    EXPECT_DOUBLE_EQ(Soldier->Figure.Flinch, 0.0);
    Notify("Hp", &Higher);
    EXPECT_DOUBLE_EQ(Soldier->Figure.Flinch, 1.0);

    Soldier->bWounded = true;
    const bool Was = false;
    Notify("bWounded", &Was);
    EXPECT_TRUE(Soldier->Figure.bWounded);

    // On a client the death arrives as a changed flag and not through Hurt, so the handler itself
    // must start the fall and switch the capsule's collision off.
    Soldier->bAlive = false;
    const bool WasAlive = true;
    Notify("bAlive", &WasAlive);
    EXPECT_DOUBLE_EQ(Soldier->FallTime, 0.0);
    EXPECT_EQ(Soldier->GetCapsuleComponent()->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
}

TEST(KXDropTest, CrossesTheWireWholeAndARunOutReaderMarksItselfBad)
{
    const FKXDrop Sent{true, "schreck", 3, -1};
    FWireWriter Writer;
    TWire<FKXDrop>::Write(Writer, Sent);
    FWireReader Reader(Writer.GetBuffer());
    FKXDrop Got;
    TWire<FKXDrop>::Read(Reader, Got);
    EXPECT_FALSE(Reader.IsBad());
    // Nothing may be left over: a field written but not read would shift whatever follows in the
    // stream.
    EXPECT_TRUE(Reader.AtEnd());
    EXPECT_EQ(Got, Sent);

    // Three bytes cannot hold the drop, whose weapon name alone has seven letters. The reader must
    // report this through IsBad; what Cut holds afterwards is not checked.
    FWireReader Short(Writer.GetBuffer().GetData(), 3);
    FKXDrop Cut;
    TWire<FKXDrop>::Read(Short, Cut);
    EXPECT_TRUE(Short.IsBad());
}

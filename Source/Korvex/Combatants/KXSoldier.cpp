/*
 * Runs one AI soldier from spawn to death. Setup arms him and builds his figure, then the director
 * calls Step, which thinks, moves, fires and throws grenades, or plays the fall once he is dead.
 * Damage enters through Hurt, which may wound him or pass on to Die. Replicated health, wound and
 * life flags call the OnRep handlers, which repeat the visible part of those changes through the
 * same ShowWounded and Fall. Positions are in game metres with Y up, converted where they meet the
 * engine's centimetres.
 */
#include "KXSoldier.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXNet.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXTruck.h"
#include "Audio/AudioComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXSoldier, ACharacter)

namespace
{
constexpr double CAPSULE_RADIUS_CM = 36.0;
constexpr double CAPSULE_HALF_CM = 90.0;
// Must equal CAPSULE_HALF_CM in metres: it converts between the capsule's centre and the soles in
// Feet, Board and the figure's offset.
constexpr double FEET_BELOW_CENTRE_M = 0.9;
constexpr double WOUND_BELOW = 35.0; // a hit leaving 0 < Hp < this wounds
constexpr double FALL_SECONDS = 0.45;
constexpr double PI = 3.14159265358979323846;
// Grenade throws.
constexpr double NADE_WIND_UP = 0.5;
// The wind-up counts down from 0.5, so the grenade leaves 0.28 s after the throw begins.
constexpr double NADE_RELEASE_AT = 0.22; // wind-up left when the grenade leaves the hand
constexpr double NADE_FLIGHT = 1.3;      // seconds to the aim point
constexpr double NADE_DROP = 8.281;      // 9.8 / 2 * 1.3^2
constexpr double NADE_MIN_RANGE = 9.0;
constexpr double NADE_MAX_RANGE = 26.0;
constexpr double NADE_FRIEND_CLEAR = 9.0;
constexpr double NADE_RETRY = 2.0;
const FLinearColor WOUND_NOTE(1.0f, 0.7f, 0.3f, 1.0f);
// The side colours and the dirt colour of the hit and fall effects (sRGB).

// c moved 15 % toward 1 per channel, alpha kept.
FLinearColor Lighten(const FLinearColor& C)
{
    // A channel at 0.2 becomes 0.2 + 0.8 * 0.15 = 0.32; one already at 1 stays there.
    return FLinearColor(C.R + (1.0f - C.R) * 0.15f, C.G + (1.0f - C.G) * 0.15f, C.B + (1.0f - C.B) * 0.15f,
                        C.A);
}

// The change handlers, at file scope: the engine's notify macro names its
// lambda parameter Target, which a member function of the soldier would shadow.
void NotifyHp(UObject* Object, const void* OldValue)
{
    static_cast<AKXSoldier*>(Object)->OnRep_Hp(*static_cast<const double*>(OldValue));
}
void NotifyWounded(UObject* Object, const void*)
{
    static_cast<AKXSoldier*>(Object)->OnRep_Wounded();
}
void NotifyAlive(UObject* Object, const void*)
{
    static_cast<AKXSoldier*>(Object)->OnRep_Alive();
}

bool CarriesGrenades(const FString& Weapon)
{
    return Weapon.Equals("garand", ESearchCase::IgnoreCase) ||
           Weapon.Equals("g43", ESearchCase::IgnoreCase) || Weapon.Equals("mp40", ESearchCase::IgnoreCase);
}
} // namespace

// The fields carry no tags on the wire, so NetRead must take them in exactly this order and with
// these types.
void FKXDrop::NetWrite(FWireWriter& Writer) const
{
    TWire<bool>::Write(Writer, bValid);
    TWire<FString>::Write(Writer, Weapon);
    TWire<int32>::Write(Writer, Mag);
    TWire<int32>::Write(Writer, Reserve);
}

void FKXDrop::NetRead(FWireReader& Reader)
{
    TWire<bool>::Read(Reader, bValid);
    TWire<FString>::Read(Reader, Weapon);
    TWire<int32>::Read(Reader, Mag);
    TWire<int32>::Read(Reader, Reserve);
}

AKXSoldier::AKXSoldier()
{
    // Stepped by the director: neither the actor nor its mesh anchor ticks.
    PrimaryActorTick.bCanEverTick = false;
    SetActorTickEnabled(false);
    if (USceneComponent* MeshAnchor = GetMesh())
    {
        MeshAnchor->PrimaryComponentTick.bCanEverTick = false;
        MeshAnchor->SetComponentTickEnabled(false);
    }

    SetReplicates(true);
    SetReplicateMovement(true);
    bAlwaysRelevant = true;
    SetNetUpdateFrequency(30.0f);

    bUseControllerRotationPitch = false;
    bUseControllerRotationYaw = false;
    bUseControllerRotationRoll = false;
    AutoPossessAI = EAutoPossessAI::Disabled;

    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
    {
        Capsule->InitCapsuleSize(CAPSULE_RADIUS_CM, CAPSULE_HALF_CM);
        Capsule->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Capsule->SetCollisionObjectType(ECC_GameTraceChannel1);
        // The blanket ignore has to come before the two blocks below, since it would overwrite
        // them.
        Capsule->SetCollisionResponseToAllChannels(ECR_Ignore);
        Capsule->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
        Capsule->SetCollisionResponseToChannel(ECC_GameTraceChannel3, ECR_Block);
        Capsule->SetCanEverAffectNavigation(false);
    }
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
    {
        Move->MaxWalkSpeed = 460.0f;
        Move->MaxAcceleration = 9000.0f;
        Move->BrakingDecelerationWalking = 6000.0f;
        Move->GroundFriction = 8.0f;
        // With gravity at 9.8 m/s² this gives a fall of about 22 m/s².
        Move->GravityScale = 2.2448978f;
        Move->MaxStepHeight = 30.0f;
        Move->bOrientRotationToMovement = false;
        // Nothing possesses the soldier, and without this flag the movement component would not
        // simulate a character that has no controller.
        Move->bRunPhysicsWithNoController = true;
    }
}

// Team, Weapon and bKneels must be set before BuildFigure, which picks the collision channel,
// material, figure name and pose from them.
void AKXSoldier::Setup(int32 InTeam, const FString& Name, const FString& InWeapon)
{
    Team = InTeam;
    Weapon = InWeapon;
    WeaponRow = KX::AiWeapon(Weapon);
    SoldierName = Name;

    bKneels = false;
    // A kneeling weapon with bKneelChance kneels half the time, one without it every time. The
    // result is stored and replicated, so it is rolled once per soldier.
    if (WeaponRow->bKneeling)
        bKneels = WeaponRow->bKneelChance ? KX::Rng().Uniform() < 0.5 : true;

    BuildFigure();

    UKXScene* Scene = KX::Sc(this);
    Agent.Grid = Scene ? &Scene->Grids[0] : nullptr;
    Agent.WaypointRadius = 0.8;
    Agent.ArriveRadius = 1.0;

    // A random first delay of up to 0.3 s spreads the thinking of soldiers spawned together over
    // several frames.
    ThinkTimer = 0.3 * KX::Rng().Uniform();
    // The lowest random bit adds 0 or 1, giving one or two grenades.
    if (CarriesGrenades(Weapon))
        Grenades = 1 + int32(KX::Rng().Next() & 1u);
    NadeTimer = 7.0 + 9.0 * KX::Rng().Uniform();
    PauseTimer = 0.3 + 0.7 * KX::Rng().Uniform();
}

// Sets bFigureBuilt, which the OnRep handlers test before touching the figure. The capsule's
// object type is chosen here and not in the constructor because the team is not known there.
void AKXSoldier::BuildFigure()
{
    bFigureBuilt = true;
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionObjectType(Team != 0 ? ECC_GameTraceChannel2 : ECC_GameTraceChannel1);

    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* BodyMat = Scene ? Scene->Mats[Team != 0 ? 1 : 0] : nullptr;
    UMaterialInterface* FlashMat = Scene ? Scene->Fx.FlashMat : nullptr;
    const FString FigureName = (Team != 0 ? FString("de_") : FString("us_")) + Weapon;
    Figure.Build(this, GetMesh(), FVector(0.0, -FEET_BELOW_CENTRE_M, 0.0), BodyMat, FlashMat, FigureName,
                 bKneels ? FString("kneel") : FString("aim"), false);
}

// Engine axes map to game axes as (Y, Z, -X) / 100, less 0.9 m of height. A capsule centre at
// (-1000, 200, 90) cm gives feet at (2, 0, 10) m.
FVector AKXSoldier::Feet() const
{
    const USceneComponent* Root = GetRootComponent();
    const FVector Centre = Root ? Root->GetComponentLocation() : FVector::ZeroVector;
    return FVector(Centre.Y / 100.0, Centre.Z / 100.0 - FEET_BELOW_CENTRE_M, -Centre.X / 100.0);
}

// The order matters: the target is checked after thinking and before moving or firing, so neither
// acts on someone already dead. A dead soldier still needs these calls, as they advance his fall.
void AKXSoldier::Step(double Dt)
{
    if (!AKXGameMode::Inst)
        return;
    if (!bAlive)
    {
        StepFall(Dt);
        return;
    }
    const AKXGameState* State = KX::GS(this);
    // Before the battle is active, or on the truck, only the animation runs and no timer counts
    // down.
    if (!State || !State->bActive || bRiding)
    {
        Figure.Animate(Dt, 0.0, false);
        return;
    }
    PinnedTime = std::max(0.0, PinnedTime - Dt);
    ThinkTimer -= Dt;
    if (ThinkTimer <= 0.0)
    {
        // The next thought comes 0.2 to 0.3 s later, drawn anew each time so that soldiers do not
        // fall into step.
        ThinkTimer = 0.2 + 0.1 * KX::Rng().Uniform();
        Think();
    }
    if (Target.IsValid() && !KX::IsAlive(Target.Get()))
    {
        Target.Reset();
        // Without this, StepGrenades would still take LastSeen as something to throw at.
        bSeen = false;
    }
    Move(Dt);
    if (bFallingBack) // falling back to the second line: neither fires nor throws
        return;
    Combat(Dt);
    StepGrenades(Dt);
}

// Hits on a dead soldier are ignored, so Die runs once. The shooter may be null; the hit point
// then stands in for his position in the alert.
void AKXSoldier::Hurt(double Amount, const FVector& At, AActor* Instigator)
{
    if (!bAlive || !AKXGameMode::Inst)
        return;
    Hp -= Amount;

    UKXScene* Scene = KX::Sc(this);
    if (Scene)
    {
        const FLinearColor Side = Team == 0 ? KX::GREEN : KX::TAN;
        // Points from 1 m above the feet toward the hit, so the puff flies outward from the body.
        const FVector Dir = (At - (Feet() + FVector(0.0, 1.0, 0.0))).GetSafeNormal(1e-8);
        Scene->Fx.Puff(At, Dir + FVector(0.0, 0.5, 0.0), Side, 6);
        Scene->Fx.Dust(At, Lighten(Side), 0.8, 4);
        Scene->Audio.PlayAt("tick", At, 2.0);
    }

    if (Team != 0)
        AKXGameMode::Inst->AlertEnemies(Instigator ? KX::PosOf(Instigator) : At);
    // A soldier with no target remembers where the shot came from, which is enough for a later
    // grenade throw.
    if (!Target.IsValid() && Instigator)
    {
        LastSeen = KX::PosOf(Instigator);
        bSeen = true;
    }
    Figure.Flinch = 1.0;

    // Happens once per soldier. From 50 Hp, a hit of 20 leaves 30 and wounds; a hit of 50 leaves 0
    // and goes straight to Die.
    if (!bWounded && Hp > 0.0 && Hp < WOUND_BELOW)
    {
        bWounded = true;
        AKXGameMode::Inst->Shout(this, Team != 0 ? FString("getroffen") : FString("hit"), true, true);
        ShowWounded();
        if (Team == 0 && Scene)
        {
            const FString Note = FString::Printf("%s is wounded!", *SoldierName);
            for (AKXPlayer* Person : Scene->Players)
                if (IsValid(Person) && Person->Team == 0)
                    Person->Say(Note, 3.0, WOUND_NOTE);
        }
    }
    if (Hp <= 0.0)
        Die(Instigator);
}

// Shared by Fall and Board. Movement must stop along with collision, or gravity would pull the
// capsule through the ground.
void AKXSoldier::Freeze()
{
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
    {
        Move->StopMovementImmediately();
        Move->DisableMovement();
    }
    if (Figure.Flash)
        Figure.Flash->SetVisibility(false, true);
    Figure.FlashTime = 0.0;
}

// Reached through Die where damage is applied and through OnRep_Alive where the death arrives by
// replication. Setting FallTime to 0 is what starts StepFall.
void AKXSoldier::Fall()
{
    Freeze();
    Figure.Pitch = 0.0;
    Figure.Yaw = 0.0;
    Figure.Roll = 0.0;
    FallTime = 0.0;

    if (UKXScene* Scene = KX::Sc(this))
    {
        const FVector F = Feet();
        Scene->Audio.PlayAt("clack", F, 4.0);
        Scene->Fx.Dust(F + FVector(0.0, 0.4, 0.0), KX::DIRT, 1.6, 8);
        if (UAudioComponent* Voice = VoiceSound.Get())
            Scene->Audio.Stop(Voice); // a dying soldier falls silent mid-line
    }
}

void AKXSoldier::Board(AKXTruck* Truck, int32 Seat)
{
    if (!IsValid(Truck))
        return;
    bRiding = true;
    bHasGoal = false;
    Target.Reset();
    Freeze();

    // Seats 0..7 in four rows, even ones on one side and odd ones on the other, facing out.
    const bool bBench = Seat >= 0 && Seat <= 7;
    // Seat 3 is odd and in the second row: 0.62 across and 0.25 + 0.72 = 0.97 along. With the
    // truck's yaw at 0 that adds (0.62, 1.16, 0.97) to its position. A seat outside 0 to 7 goes on
    // the centre line, 3 m along.
    const double C = bBench ? (Seat % 2 == 0 ? -0.62 : 0.62) : 0.0;
    const double B = bBench ? 0.25 + 0.72 * double(Seat / 2) : 3.0;
    const FVector P = Truck->Pos;
    const double A = Truck->Yaw;
    const FVector S(P.X + C * std::cos(A) + B * std::sin(A), P.Y + 1.16,
                    P.Z + B * std::cos(A) - C * std::sin(A));
    Yaw = A + (Seat % 2 == 0 ? PI / 2.0 : -PI / 2.0);
    // The seat point is for the feet, so the capsule centre goes 0.9 m higher. Game yaw is in
    // radians and turns the opposite way to engine yaw, hence the minus sign.
    SetActorLocationAndRotation(KX::UEPoint(S + FVector(0.0, FEET_BELOW_CENTRE_M, 0.0)),
                                FRotator(0.0, -Yaw * 180.0 / PI, 0.0), false, nullptr,
                                ETeleportType::TeleportPhysics);
    // Keeps the world placement just set; from here the truck carries him.
    AttachToActor(Truck, FAttachmentTransformRules::KeepWorldTransform);
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", Feet(), 0.0);
}

void AKXSoldier::OnRep_Alive()
{
    if (bFigureBuilt && !bAlive)
        Fall();
}

// Only a loss of health flinches; a rise passes silently.
void AKXSoldier::OnRep_Hp(double Was)
{
    if (bFigureBuilt && Was > Hp)
        Figure.Flinch = 1.0;
}

void AKXSoldier::OnRep_Wounded()
{
    if (!bFigureBuilt || !bWounded)
        return;
    ShowWounded();
}

// Hp, bWounded and bAlive are registered by hand because they need change handlers. Yaw is not
// listed: facing travels with the replicated movement.
void AKXSoldier::GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const
{
    ACharacter::GetLifetimeReplicatedProps(OutLifetimeProps);
    DOREPLIFETIME(AKXSoldier, Team);
    DOREPLIFETIME(AKXSoldier, Weapon);
    DOREPLIFETIME(AKXSoldier, SoldierName);
    OutLifetimeProps.Add(KXReflection::MakeProperty<&AKXSoldier::Hp>("Hp", COND_None, &NotifyHp));
    OutLifetimeProps.Add(
        KXReflection::MakeProperty<&AKXSoldier::bWounded>("bWounded", COND_None, &NotifyWounded));
    OutLifetimeProps.Add(KXReflection::MakeProperty<&AKXSoldier::bAlive>("bAlive", COND_None, &NotifyAlive));
    DOREPLIFETIME(AKXSoldier, bKneels);
    DOREPLIFETIME(AKXSoldier, bAiming);
    DOREPLIFETIME(AKXSoldier, VoiceI);
    DOREPLIFETIME(AKXSoldier, Drop);
}

// Removes him from both team lists, whatever his team, so later loops over the scene's soldiers no
// longer meet him.
void AKXSoldier::EndPlay(EEndPlayReason::Type Reason)
{
    if (UKXScene* Scene = KX::Sc(this))
    {
        Scene->Soldiers.Remove(this);
        Scene->TeamSoldiers[0].Remove(this);
        Scene->TeamSoldiers[1].Remove(this);
    }
    ACharacter::EndPlay(Reason);
}

void AKXSoldier::SetBase(UPrimitiveComponent* NewBase, FName BoneName, bool bNotifyActor)
{
    // A networked soldier never rides a moving base (the truck bed).
    ACharacter::SetBase(GetNetMode() == NM_Standalone ? NewBase : nullptr, BoneName, bNotifyActor);
}

// All state, including Drop and the final facing, is settled before Fall and before the director
// is told, so OnSoldierDied sees a finished death.
void AKXSoldier::Die(AActor* Killer)
{
    bAlive = false;
    Hp = 0.0;
    Drop = FKXDrop{true, Weapon, -1, -1};

    if (Killer)
    {
        const USceneComponent* Root = GetRootComponent();
        const FVector Centre = KX::GamePoint(Root ? Root->GetComponentLocation() : FVector::ZeroVector);
        const FVector K = KX::PosOf(Killer);
        const double DX = Centre.X - K.X;
        const double DZ = Centre.Z - K.Z;
        // Within 0.1 m the direction is too unsure to use, and the old facing stays.
        if (DX * DX + DZ * DZ > 0.1 * 0.1) // the soldier turns to face his killer
        {
            // Yaw 0 faces -Z, so the angle is taken from killer to soldier. A soldier 10 m along
            // +Z from his killer gets yaw 0 and looks back at him.
            Yaw = std::atan2(DX, DZ);
            SetActorRotation(FRotator(0.0, -Yaw * 180.0 / PI, 0.0));
        }
    }
    Fall();
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->OnSoldierDied(this, Killer);
}

void AKXSoldier::StepFall(double Dt)
{
    if (FallTime < 0.0 || FallTime >= FALL_SECONDS)
        return;
    // Clamping makes the last step land exactly on T = 1, after which the test above ends the
    // fall. Halfway, at 0.225 s, the lift is 0.08.
    FallTime = std::min(FallTime + Dt, FALL_SECONDS);
    const double T = FallTime / FALL_SECONDS;
    Figure.Pitch = -(PI / 2.0) * KX::Bounce(T);
    Figure.Lift = 0.16 * T;
    Figure.Apply(0.0);
}

// Works in two phases: a running wind-up blocks everything else until it ends, and otherwise the
// timers and checks decide whether a new one starts.
void AKXSoldier::StepGrenades(double Dt)
{
    AKXGameMode* Director = AKXGameMode::Inst;
    if (WindUp > 0.0)
    {
        const double Was = WindUp;
        WindUp -= Dt;
        // Tests for crossing the mark, so the throw happens once however long the frame: 0.25 to
        // 0.20 releases, and the next step does not.
        if (Was > NADE_RELEASE_AT && WindUp <= NADE_RELEASE_AT && Director)
        {
            const FVector O = Feet() + FVector(-0.4 * std::sin(Yaw), 1.75, -0.4 * std::cos(Yaw));
            // Drawn in separate statements because C++ leaves the evaluation order of constructor
            // arguments open.
            const double N1 = KX::Rng().Gauss();
            const double N2 = KX::Rng().Gauss();
            // Adding the 1.3 s drop to the height difference brings the grenade to the aim height
            // on time. For a level aim point 13 m away this is 10 m/s forward and about 6.4 m/s
            // up, before the random sideways error.
            const FVector V((NadeAim.X - O.X) / NADE_FLIGHT + 0.5 * N1,
                            (NadeAim.Y - O.Y + NADE_DROP) / NADE_FLIGHT,
                            (NadeAim.Z - O.Z) / NADE_FLIGHT + 0.5 * N2);
            Director->ThrowGrenade(Team, O, V, this, -1);
        }
        return;
    }
    if (Grenades <= 0 || !(Target.IsValid() || bSeen))
        return;
    // Runs down only while there is a target or a remembered position.
    NadeTimer -= Dt;
    if (NadeTimer > 0.0 || !Director)
        return;
    const int32 Side = Team != 0 ? 1 : 0;
    // The wait is shared by the whole side. NadeTimer stays spent, so the soldier tries again on
    // the next step.
    if (Director->NadeWait[Side] > 0.0)
        return;
    const AKXGameState* State = KX::GS(this);
    const UKXScene* Scene = KX::Sc(this);
    const FVector F = Feet();
    const FVector A = Target.IsValid() ? KX::PosOf(Target.Get()) : LastSeen;
    const double Range = KX::GroundDist(F, A);
    if (!State || State->bCleared || State->bOver || !Director->NearestTarget(Team, F) ||
        Range < NADE_MIN_RANGE || Range > NADE_MAX_RANGE || !Scene ||
        Scene->PlayerNear(Team, A, NADE_FRIEND_CLEAR))
    {
        // A refused throw costs no grenade and is retried after 2 s.
        NadeTimer = NADE_RETRY;
        return;
    }
    --Grenades;
    const double U1 = KX::Rng().Uniform();
    // This soldier waits 12 to 22 s for his next throw, and his whole side 5 to 9 s.
    NadeTimer = 12.0 + 10.0 * U1;
    const double U2 = KX::Rng().Uniform();
    Director->NadeWait[Side] = 5.0 + 4.0 * U2;
    WindUp = NADE_WIND_UP;
    // The aim is fixed now and not at release, so a target that moves during the wind-up is not
    // followed.
    NadeAim = A;
    Figure.Throw = 1.0;
    if (AKXGameState* Gs = KX::GS(this))
    {
        FKXShown Event;
        Event.Kind = EKXShown::WindUp;
        Event.Who = this;
        Gs->Shown.Add(Event);
    }
    Director->Shout(this, Team == 1 ? FString("granate") : FString("grenade"), true, true);
    if (Team == 1)
        if (AKXSoldier* Caller = Director->RandomAlive(Scene->TeamSoldiers[0]))
            Director->Shout(Caller, "grenade_in", true, true);
}

// Called from Hurt and from OnRep_Wounded. Wounded materials sit two places after the healthy
// ones, at 2 and 3; without one the figure is still marked wounded but keeps its old look.
void AKXSoldier::ShowWounded()
{
    Figure.bWounded = true;
    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* Mat = Scene ? Scene->Mats[2 + (Team != 0 ? 1 : 0)] : nullptr;
    if (!Mat)
        return;
    if (Figure.ReadyMesh)
        Figure.ReadyMesh->SetMaterial(0, Mat);
    if (Figure.PoseMesh)
        Figure.PoseMesh->SetMaterial(0, Mat);
}

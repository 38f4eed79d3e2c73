/*
 * Runs one on-foot or vehicle-borne person: view, movement, shooting, looting, grenades, damage
 * and death. Setup must come first, since it builds the models and picks the weapon row that the
 * rest reads. Step then poses the third-person figure and follows one path: dead, driving, riding
 * or on foot. On foot it handles movement, then actions, then the camera and viewmodel. A network
 * client shows its own shots and throws at once and sends requests, while damage and grenades are
 * settled where the game mode lives. Positions are in metres with Y up and yaw 0 facing -Z,
 * converted at each engine call.
 */
#include "KXPlayer.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "Core/CommandLine.h"
#include "Framework/CameraComponent.h"
#include "KXAnimal.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXNet.h"
#include "KXPlayerController.h"
#include "KXPlayerMove.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/RemoteCall.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXPlayer, ACharacter)

namespace
{
constexpr double CAPSULE_RADIUS_CM = 38.0;
constexpr double CAPSULE_HALF_HEIGHT_CM = 90.0;
// Added to the 90 cm half height this puts the eye 162 cm above the feet, the same height as
// EYE_STANDING_M.
constexpr double EYE_ABOVE_CENTRE_CM = 72.0;
constexpr double RED_FLASH_STEP = 0.45; // added by each hit
// A first hit sets the flash to 0.45, and a second at once would give 0.9 and is held at 0.8.
constexpr double RED_FLASH_MAX = 0.8;
constexpr double PI = 3.14159265358979323846;
constexpr double VIEW_FLASH_RADIUS_M = 0.07;
constexpr double VIEW_FLASH_STRETCH = 2.2; // along the barrel
const FLinearColor VIEW_LIGHT_COLOR(1.0f, 0.8f, 0.4f, 1.0f);
constexpr double VIEW_LIGHT_INTENSITY = 3.0;
constexpr double VIEW_LIGHT_RADIUS_M = 9.0;
const FVector GRENADE_IN_HAND_CM(3.0, 0.0, 3.0); // forward and up of the arm root
constexpr double FALL_SECONDS = 0.45;
// Lies past FALL_SECONDS on purpose: the figure has to reach its final pose at 0.45 s before the
// timer stops and StepBody leaves it alone.
constexpr double FALL_END = 0.5;     // the fall timer stops here
constexpr double FALL_LIFT_M = 0.16; // the fallen figure ends this much higher
constexpr double FLOAT_AFTER_SECONDS = 1.4;
constexpr double EYE_STANDING_M = 1.62;   // above the feet
constexpr double EYE_CROUCH_DROP_M = 0.7; // to 0.92 m crouched
constexpr double MAX_PITCH = 1.45;
constexpr double REGEN_AFTER_SECONDS = 8.0;
constexpr double REGEN_PER_SECOND = 3.0;
constexpr double STEP_EVERY_M = 3.4;
constexpr double TANK_REACH_M = 6.5;
constexpr double TRUCK_REACH_M = 8.0;
constexpr double SHOT_RANGE_M = 200.0;
constexpr double FLOAT_GLIDE_SECONDS = 3.5;
constexpr double CREW_RELOAD_SECONDS = 3.5;
constexpr double CREW_MG_EVERY = 0.085;
constexpr double CREW_MG_SPREAD = 0.022;
constexpr double LOOT_EVERY = 0.12;
constexpr double LOOT_REACH = 2.4;
constexpr double BAIL_OUT_DAMAGE = 55.0;
constexpr double THROW_RELEASE = 0.32;       // seconds into the throw
constexpr double SERVER_WIND_UP = 0.62;      // the server's wind-up, seconds
constexpr double SERVER_WIND_UP_BUSY = 0.15; // a new wind-up waits while more is left
constexpr double SERVER_THROW_FROM = 0.5;    // a throw counts once this much is left
const FLinearColor NOTE_COLOUR(1.0f, 1.0f, 0.8f, 1.0f);
const FLinearColor BAIL_OUT_COLOUR(1.0f, 0.7f, 0.3f, 1.0f);
const FLinearColor THROW_NOTE_COLOUR(0.85f, 1.0f, 0.6f, 1.0f);
constexpr double SUPPRESS_RADIUS_M = 5.0;
constexpr double MAX_KICK_OVER = 0.2; // the kick never exceeds the recoil plus this
constexpr double VIEW_FLASH_SECONDS = 0.04;
constexpr double FIGURE_FLASH_SECONDS = 0.05;
constexpr double FIRING_POSE_SECONDS = 1.2;
constexpr double HEAD_STANDING_M = 1.48; // above the feet a hit is a head hit
constexpr double HEAD_CROUCHED_M = 0.95;
constexpr double KILL_MARKER_SECONDS = 0.25;
constexpr double HIT_MARKER_SECONDS = 0.1;
// What a person's bullets can hit: the world, the other side's bodies, vehicles.
constexpr uint32 AMERICAN_SHOT_MASK = KX::RAY_WORLD | KX::RAY_GERMAN | KX::RAY_VEHICLE;
constexpr uint32 GERMAN_SHOT_MASK = KX::RAY_WORLD | KX::RAY_US_AI | KX::RAY_US_PERSON | KX::RAY_VEHICLE;
const FLinearColor BACK_BLAST(0.8f, 0.8f, 0.78f, 1.0f);

// "kxgod": read once per process.
bool IsGodMode()
{
    static const bool bGod = FParse::Param(FCommandLine::Get(), "kxgod");
    return bGod;
}

ECollisionChannel ChannelOfSide(int32 Side)
{
    // The capsule's object type carries the side. Setup sets it again once the real side is known,
    // and Fall replaces it with ECC_Pawn.
    return Side != 0 ? ECC_GameTraceChannel2 : ECC_GameTraceChannel4;
}

// The index of a side's tables (0 the Americans, 1 the Germans).
int32 SideIndex(int32 Side)
{
    return Side != 0 ? 1 : 0;
}

// The third-person figure for a side and a weapon, keys compared ignoring case.
FString FigureOf(int32 Side, const FString& WeaponKey)
{
    const auto Is = [&WeaponKey](const char* Key) { return WeaponKey.Equals(Key, ESearchCase::IgnoreCase); };
    const bool bGerman = Side != 0;
    if (Is("garand") || Is("g43"))
        return bGerman ? "de_g43" : "us_garand";
    if (Is("bazooka") || Is("schreck"))
        return bGerman ? "de_schreck" : "us_bazooka";
    if (Is("stg44"))
        return bGerman ? "de_stg44" : "us_bar";
    if (Is("bar") || Is("mg42"))
        return bGerman ? "de_mg42" : "us_bar";
    return bGerman ? "de_mp40" : "us_bar";
}

// The AI row of a figure's weapon: the figure name without its side prefix.
const FKXAiWeapon& FigureWeapon(const FString& FigureName)
{
    // Mid(3) cuts "us_" or "de_", so "us_garand" looks up "garand". The result is dereferenced
    // unchecked, so each name FigureOf can return needs a row in the AI weapon table, and a new
    // figure needs the same three-character prefix.
    return *KX::AiWeapon(FigureName.Mid(3));
}

// A figure with a standing firing pose aims standing; any other kneels.
FString StandingPose(const FString& FigureName)
{
    // The flag reads the other way round from its name here: a row with bKneelChance set gets the
    // standing "aim" pose, a row without it gets "kneel".
    return FigureWeapon(FigureName).bKneelChance ? "aim" : "kneel";
}

// A movable scene frame of Owner under Parent at a relative engine offset.
USceneComponent* MakeFrame(AActor* Owner, USceneComponent* Parent, const FVector& OffsetCm)
{
    USceneComponent* Frame = NewObject<USceneComponent>(Owner);
    Frame->SetMobility(EComponentMobility::Movable);
    // Attached before the relative transform is set, so OffsetCm is measured from Parent. With a
    // null Parent the frame stays loose and the offset counts from the world origin.
    if (Parent)
        Frame->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
    Frame->SetRelativeTransform(FTransform(FQuat::Identity, OffsetCm, FVector::OneVector));
    Frame->RegisterComponent();
    return Frame;
}

// The once-per-process test switches of the step; read on first use.
struct FStepSwitches
{
    bool bRead = false;
    bool bCrouch = false;  // "kxcrouch": crouched all the time
    bool bDrive = false;   // "kxdrive": into the first own tank at the first chance; cleared then
    bool bBoard = false;   // "kxboard": aboard the truck whenever it may be boarded
    bool bDriving = false; // "kxdrive" for the driver: full throttle, then reverse and turn, guns firing
    bool bFly = false;     // "kxfly": the floating camera keeps flying forward
};

FStepSwitches& StepSwitches()
{
    static FStepSwitches Switches;
    if (!Switches.bRead)
    {
        const char* Cmd = FCommandLine::Get();
        Switches.bRead = true;
        Switches.bCrouch = FParse::Param(Cmd, "kxcrouch");
        Switches.bDrive = FParse::Param(Cmd, "kxdrive");
        Switches.bBoard = FParse::Param(Cmd, "kxboard");
        // Copied before anything can clear bDrive: StepActions resets bDrive at the first mount,
        // while StepDriving needs to know for the whole run that the test drive is on.
        Switches.bDriving = Switches.bDrive;
        Switches.bFly = FParse::Param(Cmd, "kxfly");
    }
    return Switches;
}

// A uniform draw of the shared generator, taken into a local by the caller
// so that the order of draws is the order of the statements.
double Draw()
{
    return KX::Rng().Uniform();
}

// A Gaussian deviation of deviation Sigma from two uniform draws.
double Deviation(double Sigma, double U1, double U2)
{
    // Box-Muller transform: two uniform draws become one normally distributed value. The floor of
    // 1e-9 keeps the logarithm finite when U1 is 0, which also limits a deviation to about 6.4
    // times Sigma.
    return Sigma * std::sqrt(-2.0 * std::log(std::max(U1, 1e-9))) * std::cos(2.0 * PI * U2);
}

// Normalised the game's safe way: exactly unit stays, below 1e-8 squared is zero.
FVector SafeUnit(const FVector& V)
{
    const double LengthSq = V.SizeSquared();
    if (LengthSq == 1.0)
        return V;
    // The limit applies to the squared length, so vectors shorter than 0.0001 become zero instead
    // of being blown up by a tiny divisor. Callers get a zero vector for no input, not a NaN.
    if (LengthSq < 1e-8)
        return FVector::ZeroVector;
    return V / std::sqrt(LengthSq);
}

// Steps at a fixed rate and lands exactly on Target, so callers may compare with the end value.
// From 0.95 towards 1 with a step of 0.1 it returns 1, not 1.05.
double MoveToward(double Value, double Target, double MaxStep)
{
    if (std::abs(Target - Value) <= MaxStep)
        return Target;
    return Value < Target ? Value + MaxStep : Value - MaxStep;
}
} // namespace

void KXTest::ResetPersonSwitches()
{
    // Clears bRead along with the switches, so the next use reads the command line again and a
    // used-up "kxdrive" works once more.
    StepSwitches() = FStepSwitches();
}

AKXPlayer::AKXPlayer() : ACharacter(UKXPlayerMove::StaticClass())
{
    NetUpdateFrequency = 60.0f;
    bAlwaysRelevant = true;
    bReplicates = true;
    // With the actor's own tick off, nothing here advances by itself: timers, view and figure move
    // only when Step or StepBody is called.
    PrimaryActorTick.bCanEverTick = false;
    bUseControllerRotationPitch = false;
    // Yaw and Pitch of this class are the source of the view. SetYaw turns the actor and the
    // camera gets its pitch directly, so the engine must not copy the controller's rotation over
    // them.
    bUseControllerRotationYaw = false;
    bUseControllerRotationRoll = false;

    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
    {
        Capsule->SetCapsuleSize(CAPSULE_RADIUS_CM, CAPSULE_HALF_HEIGHT_CM);
        Capsule->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Capsule->SetCollisionObjectType(ChannelOfSide(0));
        // Everything is ignored first and two channels are then opened again, so the order
        // matters. The capsule is blocked by static world and by channel 3 only, and people do not
        // push each other.
        Capsule->SetCollisionResponseToAllChannels(ECR_Ignore);
        Capsule->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
        Capsule->SetCollisionResponseToChannel(ECC_GameTraceChannel3, ECR_Block);
        Capsule->SetCanEverAffectNavigation(false);
    }
    if (USceneComponent* Anchor = GetMesh())
        Anchor->PrimaryComponentTick.bCanEverTick = false;
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
    {
        Move->JumpZVelocity = 820.0f;
        Move->MaxAcceleration = 7000.0f;
        Move->BrakingDecelerationWalking = 5000.0f;
        Move->GroundFriction = 8.0f;
        Move->AirControl = 0.35f;
        // With a world gravity of 980 cm/s² this scale gives about 2200 cm/s², and a take-off
        // speed of 820 cm/s then lifts a jump about 1.53 m.
        Move->GravityScale = 2.2449f;
        Move->MaxStepHeight = 35.0f;
        Move->SetWalkableFloorAngle(52.0f);
        Move->bOrientRotationToMovement = false;
    }
    Cam = CreateDefaultSubobject<UCameraComponent>("Cam");
    Cam->SetupAttachment(GetCapsuleComponent());
    Cam->SetRelativeLocation(FVector(0.0, 0.0, EYE_ABOVE_CENTRE_CM));
    Cam->SetFieldOfView(100.0f);
    Cam->bUsePawnControlRotation = false;
}

void AKXPlayer::EndPlay(EEndPlayReason::Type Reason)
{
    // Leaves the scene's list before the base class ends play, so that nobody walking the list
    // meets a person who is already gone.
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Players.Remove(this);
    ACharacter::EndPlay(Reason);
}

// Outside standalone play the base is passed on as null, so code that asks what this person stands
// on gets no floor there.
void AKXPlayer::SetBase(UPrimitiveComponent* NewBase, FName BoneName, bool bNotifyActor)
{
    const bool bNetworked = GetNetMode() != NM_Standalone;
    ACharacter::SetBase(bNetworked ? nullptr : NewBase, BoneName, bNotifyActor);
}

void AKXPlayer::OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust)
{
    ACharacter::OnEndCrouch(HalfHeightAdjust, ScaledHalfHeightAdjust);
    bCrouched = false;
    // The capsule centre moves up by HalfHeightAdjust when it grows, so the camera goes down by as
    // much relative to it. The eye keeps its world height and Step eases it from there.
    if (Cam)
        Cam->SetRelativeLocation(Cam->GetRelativeLocation() - FVector(0.0, 0.0, HalfHeightAdjust));
}

void AKXPlayer::OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust)
{
    ACharacter::OnStartCrouch(HalfHeightAdjust, ScaledHalfHeightAdjust);
    bCrouched = true;
    // The mirror of OnEndCrouch: the centre drops at once, the camera is raised by the same
    // amount, and the view does not jump.
    if (Cam)
        Cam->SetRelativeLocation(Cam->GetRelativeLocation() + FVector(0.0, 0.0, HalfHeightAdjust));
}

// Order matters: Team picks the materials and the grenade model, BuildViewmodel creates the meshes
// that Equip fills, and Equip sets WeaponRow, which the ammunition lines read. Step, Shoot and
// StartReload dereference WeaponRow without a test, so nothing of the kind may run before this.
void AKXPlayer::Setup(int32 Side, const FString& WeaponKey)
{
    bSetUp = true;
    Team = Side;
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionObjectType(ChannelOfSide(Side));

    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* BodyMat = Scene ? Scene->Mats[SideIndex(Team)] : nullptr;
    BuildViewmodel(BodyMat, Scene ? Scene->Fx.FlashMat : nullptr);

    const FString FigureName = FigureOf(Team, WeaponKey);
    // The figure hangs 0.9 m below the capsule centre, which puts its origin at the feet of a
    // standing person.
    Figure.Build(this, GetMesh(), FVector(0.0, -CAPSULE_HALF_HEIGHT_CM / 100.0, 0.0), BodyMat,
                 Scene ? Scene->Fx.FlashMat : nullptr, FigureName, StandingPose(FigureName), false);
    // The owner sees the viewmodel and everyone else the figure. StepFloat turns the figure's two
    // meshes visible again for its owner once the camera leaves the body.
    for (UStaticMeshComponent* Part : {Figure.ReadyMesh, Figure.PoseMesh, Figure.Flash})
        if (Part)
            Part->SetOwnerNoSee(true);

    Equip(WeaponKey);
    Mag = WeaponRow->Mag;
    // Spare ammunition depends on the kind of weapon. A launcher row with Mag 1 and Reserve 6
    // starts with 1 loaded and 5 spare, and a gun row with Mag 8 and Reserve 80 with 8 loaded and
    // 160 spare.
    Reserve = WeaponRow->bLauncher ? WeaponRow->Reserve - WeaponRow->Mag : 2 * WeaponRow->Reserve;
}

void AKXPlayer::BuildViewmodel(UMaterialInterface* BodyMat, UMaterialInterface* FlashMat)
{
    // Without a camera the models hang on the root component, so the later code still finds valid
    // frames.
    USceneComponent* Eye = Cam ? static_cast<USceneComponent*>(Cam) : GetRootComponent();
    ViewRoot = MakeFrame(this, Eye, KX::UEPoint(KX::VIEW_HIP));
    ViewGun = KX::AddMesh(this, ViewRoot, KX::ModelMesh("viewmodel"), BodyMat, FTransform::Identity);
    ViewHands = KX::AddMesh(this, ViewRoot, KX::ModelMesh("vm_g43_hands"), BodyMat, FTransform::Identity);
    ViewFlash = KX::AddMesh(this, ViewRoot, KX::SphereMesh(VIEW_FLASH_RADIUS_M, 12, 6), FlashMat,
                            FTransform::Identity, false);
    // The light is a child of the flash sphere and therefore sits at the muzzle, wherever Equip
    // moves the flash.
    ViewLight = KX::AddLight(this, ViewFlash, VIEW_LIGHT_COLOR, VIEW_LIGHT_INTENSITY, VIEW_LIGHT_RADIUS_M,
                             FVector::ZeroVector);

    // The throwing arm has a frame of its own beside ViewRoot, so AnimateThrow can swing it while
    // the gun only dips a little.
    ArmRoot = MakeFrame(this, Eye, FVector::ZeroVector);
    UStaticMeshComponent* Arm =
        KX::AddMesh(this, ArmRoot, KX::ModelMesh("vm_arm"), BodyMat, FTransform::Identity);
    ViewGrenade = KX::AddMesh(this, ArmRoot, KX::ModelMesh(Team != 0 ? "grenade_de" : "grenade_us"), BodyMat,
                              FTransform(FQuat::Identity, GRENADE_IN_HAND_CM, FVector::OneVector));
    // Starts at the hip, matching the frame's first position, so the first StepView does not sweep
    // the gun in from elsewhere.
    ViewOffset = KX::VIEW_HIP;

    for (UStaticMeshComponent* Part : {ViewHands, ViewFlash})
        if (Part)
            Part->SetVisibility(false);
    if (ViewLight)
        ViewLight->SetVisibility(false);
    // The second argument reaches the children, so arm and grenade disappear together until
    // StartThrow shows them.
    if (ArmRoot)
        ArmRoot->SetVisibility(false, true);
    for (UStaticMeshComponent* Part : {ViewGun, ViewHands, ViewFlash, Arm, ViewGrenade})
        if (Part)
            Part->SetOnlyOwnerSee(true);
}

// Changes the weapon and its looks only. Mag and Reserve belong to the caller: Setup fills them
// afterwards, Swap before. WeaponRow points at the table row, which must outlive its use here.
void AKXPlayer::Equip(const FString& WeaponKey)
{
    Weapon = WeaponKey;
    WeaponRow = &KX::PlayerWeapon(WeaponKey);
    const UKXScene* Scene = KX::Sc(this);
    const bool bGerman = WeaponRow->Side != 0;
    if (ViewGun)
    {
        ViewGun->SetStaticMesh(KX::ModelMesh(WeaponRow->Viewmodel));
        // A German gun keeps the German colour whoever carries it.
        if (Scene && Scene->Mats[bGerman ? 1 : SideIndex(Team)])
            ViewGun->SetMaterial(0, Scene->Mats[bGerman ? 1 : SideIndex(Team)]);
    }
    if (ViewHands)
    {
        // Only weapons whose row has a non-zero side use a separate hands mesh. That lets the gun
        // keep its own colour while the hands take the colour of the carrier's side.
        ViewHands->SetVisibility(bGerman);
        if (bGerman)
        {
            ViewHands->SetStaticMesh(KX::ModelMesh(WeaponRow->Viewmodel + "_hands"));
            if (Scene && Scene->Mats[SideIndex(Team)])
                ViewHands->SetMaterial(0, Scene->Mats[SideIndex(Team)]);
        }
    }
    Muzzle = KX::ModelInfo(WeaponRow->Viewmodel).Muzzle;
    if (ViewFlash)
    {
        // Z is the barrel axis in game space, so only that axis is scaled: the round sphere
        // becomes a flame 2.2 times as long as it is wide, centred on this weapon's muzzle.
        KX::FBasis Stretched;
        Stretched.Z = FVector(0.0, 0.0, VIEW_FLASH_STRETCH);
        ViewFlash->SetRelativeTransform(Stretched.ToUE(Muzzle));
    }
}

FVector AKXPlayer::Feet() const
{
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    // Read live because crouching shrinks the capsule. With a fixed 0.9 m the feet of a crouched
    // person would be reported below the ground.
    const double HalfM = Capsule ? Capsule->GetUnscaledCapsuleHalfHeight() / 100.0 : 0.9;
    return KX::GamePoint(GetActorLocation()) - FVector(0.0, HalfM, 0.0);
}

void AKXPlayer::SetYaw(double InYaw)
{
    Yaw = InYaw;
    // Game yaw is in radians and grows to the left, engine yaw is in degrees and grows to the
    // right, hence the minus: a yaw of PI/2 becomes -90 degrees.
    SetActorRotation(FRotator(0.0, -InYaw * 180.0 / 3.14159265358979323846, 0.0));
}

// Puts a note on this person's screen. On the machine that owns the controller the note is written
// directly, otherwise it is sent to that machine. A body without such a controller drops it.
void AKXPlayer::Say(const FString& Text, double Seconds, const FLinearColor& Color)
{
    AKXPlayerController* PC = GetController<AKXPlayerController>();
    if (!PC)
        return;
    if (PC->IsLocalController())
    {
        PC->NoteText = Text;
        PC->NoteColor = Color;
        PC->NoteTime = Seconds;
    }
    else
        PC->ClientNote(Text, float(Seconds), Color);
}

bool AKXPlayer::KeyDown(const FKey& Key) const
{
    const AKXPlayerController* PC = GetController<AKXPlayerController>();
    return PC && PC->KeyDown(Key);
}

bool AKXPlayer::KeyPressed(const FKey& Key) const
{
    const AKXPlayerController* PC = GetController<AKXPlayerController>();
    return PC && PC->KeyPressed(Key);
}

// Applies damage only where a game mode instance exists, so a machine without one never lowers Hp
// here. People in a vehicle are sheltered. The hit point plays no part; the caller has already
// chosen the damage for head or body.
void AKXPlayer::Hurt(double Amount, const FVector& Point, AActor* Instigator)
{
    (void)Point;
    if (!bAlive || bSheltered || !AKXGameMode::Inst || IsGodMode())
        return;
    Hp -= Amount;
    // Serves two readers: Regenerate waits on it, and StepView uses it as the time in the shake's
    // sine waves, so each hit starts the shake from the same phase.
    SinceHurt = 0.0;
    Shake = 1.0;
    Figure.Flinch = 1.0;
    if (UKXScene* Scene = KX::Sc(this))
    {
        const FVector Eye = CamPoint();
        Scene->Audio.PlayAt("clack", Eye, 3.0);
        Scene->Audio.PlayAt("tick", Eye, 6.0);
    }
    if (AKXPlayerController* PC = GetController<AKXPlayerController>())
        PC->RedFlash = std::min(PC->RedFlash + RED_FLASH_STEP, RED_FLASH_MAX);
    if (Hp > 0.0)
        return;
    Hp = 0.0;
    // Set before Fall and OnPlayerDied, so any further hit returns at the top and a death is
    // reported once. Hp is set to exactly 0 first: 20 points hit for 30 do not end at -10.
    bAlive = false;
    Fall();
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->OnPlayerDied(this, Instigator);
}

// Switches the body to its dead state. StepView and Figure.Animate no longer run afterwards, so a
// muzzle flash still showing has to be put out here or it would stay lit.
void AKXPlayer::Fall()
{
    if (ViewRoot)
        ViewRoot->SetVisibility(false, true);
    if (ArmRoot)
        ArmRoot->SetVisibility(false, true);
    if (Figure.Flash)
        Figure.Flash->SetVisibility(false, true);
    Figure.FlashTime = 0.0;
    // No ray sees a dead person: his capsule becomes a plain pawn, still resting on the world.
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionObjectType(ECC_Pawn);
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
        Move->StopMovementImmediately();
    // Starts the fall: StepBody ignores a negative timer, and StepDead counts it up from here to
    // FALL_END.
    FallTime = 0.0;
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", Feet(), 4.0);
}

FVector AKXPlayer::CamPoint() const
{
    return Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Feet() + FVector(0.0, EYE_STANDING_M, 0.0);
}

// The early returns decide what stands still. While driving or riding, healing, reload, fire
// delay, throw and viewmodel get no time, so Mount and Board have to leave those values in a state
// that can wait.
void AKXPlayer::Step(double Dt)
{
    StepBody(Dt);
    if (!bAlive)
    {
        StepDead(Dt);
        return;
    }
    // The vehicle can be destroyed between two steps. Clearing the pointer here lets the step
    // carry on to the later branches instead of using a dead object.
    if (Tank && !IsValid(Tank))
        Tank = nullptr;
    if (Truck && !IsValid(Truck))
        Truck = nullptr;
    if (Tank)
    {
        StepDriving(Dt);
        return;
    }
    if (Truck)
    {
        StepRiding();
        return;
    }
    Regenerate(Dt);

    // Keys that move or act count only while the battle is live.
    const AKXGameState* State = KX::GS(this);
    const bool bLive = State && State->bActive;
    const auto Held = [this, bLive](const FKey& Key) { return bLive && KeyDown(Key) ? 1.0 : 0.0; };
    const double Right = Held(EKeys::D) - Held(EKeys::A);
    const double Back = Held(EKeys::S) - Held(EKeys::W);
    // Aiming is refused during a reload, so the gun sinks from the sights by itself and comes back
    // up if the button is still held.
    const bool bAimWanted = bLive && KeyDown(EKeys::RightMouseButton) && ReloadLeft <= 0.0;
    UKXPlayerMove* Move = Cast<UKXPlayerMove>(GetCharacterMovement());
    const bool bOnGround = Move && Move->IsMovingOnGround();

    // Crouching, and the eye easing between 1.62 m and 0.92 m above the feet.
    if (bLive && KeyPressed(EKeys::C))
        bCrouchToggle = !bCrouchToggle;
    if (bLive && (bCrouchToggle || StepSwitches().bCrouch || KeyDown(EKeys::LeftControl) ||
                  KeyDown(EKeys::RightControl)))
        Crouch();
    else
        UnCrouch();
    const double EyeTarget = bCrouched ? 1.0 : 0.0;
    // The easing below only approaches its target, so a remaining difference under 0.0001 is
    // snapped to the end value.
    if ((EyeTarget - CrouchBlend) * (EyeTarget - CrouchBlend) < 1e-8)
        CrouchBlend = EyeTarget;
    else
        CrouchBlend += std::clamp(12.0 * Dt, 0.0, 1.0) * (EyeTarget - CrouchBlend);
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    const double HalfCm = Capsule ? Capsule->GetUnscaledCapsuleHalfHeight() : CAPSULE_HALF_HEIGHT_CM;
    // The wanted height counts from the feet but the camera hangs on the capsule centre, so the
    // current half height is subtracted: standing gives 162 - 90 = 72 cm. As the capsule shrinks
    // at once and CrouchBlend slowly, this keeps the view smooth.
    if (Cam)
        Cam->SetRelativeLocation(
            FVector(0.0, 0.0, (EYE_STANDING_M - EYE_CROUCH_DROP_M * CrouchBlend) * 100.0 - HalfCm));

    // Sprint only straight on or diagonally forward, neither aiming nor crouched.
    const bool bSprint =
        (KeyDown(EKeys::LeftShift) || KeyDown(EKeys::RightShift)) && Back < 0.0 && !bAimWanted && !bCrouched;
    if (Move)
    {
        // Back is below 0 only when W is held in a live battle, so the sprint needs no live test
        // of its own. The movement component gets both wishes each step, including when they end.
        Move->bWantsSprint = bSprint;
        Move->bAiming = bAimWanted;
    }
    // A client keeps the controller's rotation in line with its own view, with the yaw negated as
    // in SetYaw.
    if (GetNetMode() == NM_Client)
        if (AController* Owner = GetController())
            Owner->SetControlRotation(
                FRotator(FMath::RadiansToDegrees(Pitch), FMath::RadiansToDegrees(-Yaw), 0.0));

    if (std::abs(Right) > 0.0001 || std::abs(Back) > 0.0001)
    {
        const double S = std::sin(Yaw);
        const double C = std::cos(Yaw);
        // Turns the key input by the yaw. At yaw 0, W gives (0, 0, -1), and at yaw PI/2 it gives
        // (-1, 0, 0). SafeUnit makes W and D together as long as W alone, so diagonal walking is
        // no faster.
        const FVector Walk = SafeUnit(FVector(Right * C + Back * S, 0.0, Back * C - Right * S));
        AddMovementInput(KX::UEDir(Walk), 1.0f, false);
    }

    // The crouch case must stand before the jump case, since both ask for the same key press. It
    // clears the toggle only, and the standing up follows in the next step, unless Control is
    // still held.
    if (!bLive)
        StopJumping();
    else if (KeyPressed(EKeys::SpaceBar) && bCrouched)
        bCrouchToggle = false; // stands up instead of jumping
    else if (KeyPressed(EKeys::SpaceBar))
        Jump();
    else if (!KeyDown(EKeys::SpaceBar))
        StopJumping();

    const FVector Velocity = GetVelocity();
    // Horizontal speed in metres per second; falling and jumping do not count towards footsteps,
    // bob or spread.
    const double Speed = std::sqrt(Velocity.X * Velocity.X + Velocity.Y * Velocity.Y) / 100.0;
    StepFootsteps(Dt, Speed, bOnGround);

    FireWait -= Dt;
    // While the reload timer runs, StepActions is not called at all: no firing, throwing, looting
    // or boarding until the step after it ends.
    if (ReloadLeft > 0.0)
    {
        ReloadLeft -= Dt;
        if (ReloadLeft <= 0.0)
        {
            ReloadLeft = 0.0;
            // Moves what fits and what there is. With room for 8, 3 loaded and 4 spare, 4 rounds
            // move and leave 7 loaded and 0 spare. The lower bound stops rounds flowing back if
            // Mag exceeds the row's size.
            const int32 Moved = std::max(0, std::min(WeaponRow->Mag - Mag, Reserve));
            Reserve -= Moved;
            Mag += Moved;
        }
    }
    else if (bLive && !(GetNetMode() == NM_Client && State->bOver))
    {
        // True means a vehicle was entered. StepView must then be skipped, because it would
        // overwrite the field of view and camera that Mount or Board has just set.
        if (StepActions(Dt, bSprint, Speed))
            return;
    }
    StepView(Dt, bAimWanted, bSprint, Speed, bOnGround);
}

// Poses the figure that others see. Dead, it tips over; in a tank, it is hidden; otherwise it
// takes the model for the weapon, the pose for the crouch and the walk for the speed. The dead
// branch only reads FallTime, which StepDead advances.
void AKXPlayer::StepBody(double Dt)
{
    if (!bAlive)
    {
        if (FallTime < 0.0 || FallTime >= FALL_END)
            return;
        // Step calls this before StepDead, so Dt is added here to show the pose for the end of the
        // step. T reaches 1 at 0.45 s: the figure then lies at a quarter turn, 0.16 m higher.
        const double T = std::min((FallTime + Dt) / FALL_SECONDS, 1.0);
        Figure.Pitch = -(PI / 2.0) * KX::Bounce(T);
        Figure.Lift = FALL_LIFT_M * T;
        Figure.Apply(0.0);
        return;
    }
    if (!Figure.Root)
        return;
    SinceShot += Dt;
    if (Tank && !IsValid(Tank))
        Tank = nullptr;
    const bool bShown = Tank == nullptr;
    // Acts on a change only. On leaving the tank just one of the two meshes may come back, chosen
    // by bFiring, or ready and firing pose would show inside each other.
    if (Figure.Root->IsVisible() != bShown)
    {
        Figure.Root->SetVisibility(bShown);
        if (Figure.ReadyMesh)
            Figure.ReadyMesh->SetVisibility(bShown && !Figure.bFiring);
        if (Figure.PoseMesh)
            Figure.PoseMesh->SetVisibility(bShown && Figure.bFiring);
    }
    if (Tank)
        return;

    FString FigureName = FigureOf(Team, Weapon);
    // Refers to the row of the carried weapon and keeps doing so when a crouching person borrows
    // the rifleman's figure below, so the firing test still follows the real weapon.
    const FKXAiWeapon& Row = FigureWeapon(FigureName);
    FString Pose;
    if (!bCrouched)
    {
        Figure.bHoldPose = false;
        Pose = Row.bKneelChance ? "aim" : "kneel";
    }
    else
    {
        // A weapon without a kneeling pose kneels as the side's rifleman.
        if (!Row.bKneeling)
            FigureName = FigureOf(Team, "garand");
        Figure.bHoldPose = true;
        Pose = "kneel";
    }
    Figure.SetFigure(FigureName, Pose);
    double Speed = 0.0;
    // A rider keeps speed 0, so the truck's motion does not set his legs walking.
    if (!Truck)
    {
        const FVector Velocity = GetVelocity();
        Speed = std::sqrt(Velocity.X * Velocity.X + Velocity.Y * Velocity.Y) / 100.0;
    }
    // The gun stays raised for 1.2 s after a shot, so the figure does not drop it between single
    // shots. More than half way to the sights also counts.
    const bool bFiring = Row.bKneelChance && (SinceShot < FIRING_POSE_SECONDS || Aim > 0.5 || bGunUp);
    Figure.Animate(Dt, Speed, bFiring);
}

void AKXPlayer::Look(double Dx, double Dy)
{
    // A non-finite movement never reaches the view: one NaN would poison every later shot.
    if (!std::isfinite(Dx) || !std::isfinite(Dy))
        return;
    if (bAlive)
    {
        // Looking slows as the sights come up: a mouse movement of 0.1 rad turns the view 0.1 from
        // the hip and 0.055 fully aimed.
        const double K = 1.0 - 0.45 * Aim;
        const double NewYaw = Yaw - K * Dx;
        // Finite inputs can still overflow in the sum, so the result is tested as well and the old
        // yaw kept if it fails.
        if (std::isfinite(NewYaw))
            Yaw = NewYaw;
        Pitch = std::clamp(Pitch + K * Dy, -MAX_PITCH, MAX_PITCH);
        SetYaw(Yaw);
        return;
    }
    // The dead body keeps its Yaw. DeadYaw is an extra turn of the camera on top of it, so the
    // corpse does not spin with the mouse.
    const double NewDeadYaw = DeadYaw - Dx;
    if (std::isfinite(NewDeadYaw))
        DeadYaw = NewDeadYaw;
    Pitch = std::clamp(Pitch + Dy, bFloating ? -1.5 : -1.2, MAX_PITCH);
    // Once the player looks around himself, StepFloat stops turning the pitch towards the one
    // PickFloat chose. The small threshold ignores jitter.
    if (bFloating && std::abs(Dx) + std::abs(Dy) > 0.002)
        bFloatLook = true;
}

// Fires one round. The caller has checked that Mag is at least 1 and the delay is over. The ray
// runs from the eye, so bullets go where the view points, and only the tracer starts at the
// muzzle. A client shows the shot and reports it; elsewhere hits, suppression and alarms take
// effect here.
void AKXPlayer::Shoot(double Speed)
{
    const KX::FPlayerWeaponRow& Row = *WeaponRow;
    UKXScene* Scene = KX::Sc(this);
    const bool bNetClient = GetNetMode() == NM_Client;
    --Mag;
    FireWait = Row.Interval;
    const double Spread = ShotSpread(Speed);

    // Taken from the camera, not from Pitch and Yaw, so the kick and shake that StepView put into
    // the camera also move the shot.
    const FVector AimDir = Cam ? KX::GameDir(Cam->GetForwardVector()) : KX::NEG_Z_AXIS;
    const FVector Eye = Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Feet();
    FVector Dir;
    if (bNetClient)
        Dir = Stray(AimDir, Spread, Ammo.Seed, ShotsSent + 1); // the number the server gives this shot
    else
    {
        // Four separate statements fix the order of the draws. Drawn inside the expression below,
        // their order would be up to the compiler and the same seed could give different shots.
        const double U1 = Draw();
        const double U2 = Draw();
        const double U3 = Draw();
        const double U4 = Draw();
        const FVector RightDir = Cam ? KX::GameDir(Cam->GetRightVector()) : KX::X_AXIS;
        const FVector UpDir = Cam ? KX::GameDir(Cam->GetUpVector()) : KX::UP;
        Dir = SafeUnit(AimDir + RightDir * Deviation(Spread, U1, U2) + UpDir * Deviation(Spread, U3, U4));
    }
    // Stands for a miss: the tracer ends 200 m out unless the ray finds something nearer.
    FVector End = Eye + Dir * SHOT_RANGE_M;
    const FVector MuzzleAt =
        ViewRoot ? KX::GamePoint(ViewRoot->GetComponentTransform().TransformPosition(KX::UEPoint(Muzzle)))
                 : Eye;
    const KX::FRayHit Hit =
        KX::Ray(GetWorld(), Eye, End, Team != 0 ? GERMAN_SHOT_MASK : AMERICAN_SHOT_MASK, this);
    if (Hit.bHit)
        End = Hit.Point;

    if (Row.bLauncher)
    {
        if (Scene)
        {
            Scene->Audio.PlayAt("rocket", Eye, 7.0);
            Scene->Fx.Dust(Eye - AimDir * 1.4, BACK_BLAST, 1.4, 6);
        }
    }
    else
    {
        if (Hit.bHit)
            HitWith(Hit, bNetClient);
        ++ShotsFired;
        // An American's shot that strikes anything on a defended level pins the Germans near it.
        if (!bNetClient && Team == 0 && Hit.bHit && Scene && Scene->Def.bDefended && AKXGameMode::Inst)
            AKXGameMode::Inst->Suppress(End, SUPPRESS_RADIUS_M);
        if (Scene)
        {
            Scene->Fx.Tracer(MuzzleAt, End);
            const FKXPcmRef Report = FKXAudio::Shot(Weapon);
            const double LevelU = Draw();
            const double PitchU = Draw();
            // Level varies from 7.5 to 10.5 and pitch from about 0.96 to 1.04, so rapid shots do
            // not sound alike.
            Scene->Audio.Start(Report, 9.0 + (3.0 * LevelU - 1.5), 0.9615385 + 0.0784615 * PitchU, false, Eye,
                               1.0);
        }
    }

    if (ViewFlash)
        ViewFlash->SetVisibility(true);
    if (ViewLight)
        ViewLight->SetVisibility(true);
    FlashLeft = VIEW_FLASH_SECONDS;
    // Read by StepBody to keep the figure's firing pose up.
    SinceShot = 0.0;
    if (Figure.Flash)
        Figure.Flash->SetVisibility(true);
    Figure.FlashTime = FIGURE_FLASH_SECONDS;

    if (Weapon.Equals("garand", ESearchCase::IgnoreCase) && Mag <= 0 && Scene)
        Scene->Audio.PlayAt("ping", Eye, -4.0); // the empty clip flies out

    // Limits build-up in automatic fire. With a recoil of 0.5 and 0.3 left from the last shot, the
    // sum of 0.8 is cut to 0.7.
    Kick = std::min(Kick + Row.Recoil, Row.Recoil + MAX_KICK_OVER);
    // Unlike Kick this climb does not fade: each shot lifts the aim by 0.007 rad, or 0.0042 fully
    // aimed, until the player pulls it down. The yaw below wanders by up to 0.003 to either side.
    Pitch = std::min(Pitch + 0.007 * (1.0 - 0.4 * Aim), MAX_PITCH);
    const double YawU = Draw();
    SetYaw(Yaw + 0.006 * YawU - 0.003);

    // Eye and AimDir were read before the recoil turned the view, so the server is told the aim of
    // this shot and not of the next. AimDir goes without the stray.
    if (bNetClient)
        SendShot(Eye, AimDir, Spread);
    else if (AKXGameMode* Director = AKXGameMode::Inst)
    {
        // A German's shot is heard where the Americans stand.
        FVector Heard = Feet();
        if (Team != 0)
            if (const AActor* Nearest = Director->NearestTarget(1, Heard))
                Heard = KX::PosOf(Nearest);
        Director->AlertEnemies(Heard);
        Director->SinceCombat = 0.0;
    }
    if (Mag <= 0 && Reserve > 0)
        StartReload();
}

double AKXPlayer::ShotSpread(double Speed) const
{
    // Slides from hip to sight spread with Aim: between 0.03 and 0.004, half way gives 0.017, and
    // crouching makes that about 0.011. The amounts for moving faster than 4 m/s and for being off
    // the ground come after the factor, so crouching does not reduce them.
    double Spread = WeaponRow->Spread + Aim * (WeaponRow->AimSpread - WeaponRow->Spread);
    if (bCrouched)
        Spread *= 0.65;
    if (Speed > 4.0)
        Spread += 0.012;
    const UCharacterMovementComponent* Move = GetCharacterMovement();
    if (!Move || !Move->IsMovingOnGround())
        Spread += 0.02;
    return Spread;
}

// Works out a shot's deviation from the seed and shot number alone, without the shared generator,
// so the same arguments give the same direction wherever it is called. Changing the number or
// order of draws changes every shot, and must happen on both ends at once.
FVector AKXPlayer::Stray(const FVector& Dir, double Spread, int32 Seed, int32 Shot)
{
    // Unsigned arithmetic: the seed may be negative and the sum wraps.
    const uint32 Mixed = uint32(Seed) + 7919u * uint32(Shot);
    KX::FRng Generator(uint64(Mixed) * 0x9E3779B97F4A7C15ull);
    const double U1 = Generator.Uniform();
    const double U2 = Generator.Uniform();
    const double U3 = Generator.Uniform();
    const double U4 = Generator.Uniform();
    FVector RightDir = FVector::CrossProduct(Dir, KX::UP);
    // Looking straight up or down makes Dir parallel to the up axis and the cross product almost
    // zero, so a fixed axis steps in.
    if (RightDir.SizeSquared() < 1e-6)
        RightDir = KX::X_AXIS;
    else
        RightDir = RightDir.GetSafeNormal();
    const FVector UpDir = FVector::CrossProduct(RightDir, Dir);
    return SafeUnit(Dir + RightDir * Deviation(Spread, U1, U2) + UpDir * Deviation(Spread, U3, U4));
}

void AKXPlayer::SendShot(const FVector& From, const FVector& Dir, double Spread)
{
    const AKXPlayerController* PC = GetController<AKXPlayerController>();
    const double When = PC ? PC->SeenTime() : 0.0;
    // Counted after Shoot has used ShotsSent + 1 for the stray, so that number and the counter
    // agree once the shot is sent. The time is what the shooter saw on his screen, or 0 without a
    // controller.
    ++ShotsSent;
    ServerFire(FVector_NetQuantize100(KX::UEPoint(From)), FVector_NetQuantizeNormal(Dir), float(Spread),
               When);
}

void AKXPlayer::Hitmarker(bool bKill)
{
    AKXPlayerController* PC = GetController<AKXPlayerController>();
    if (!PC)
        return;
    // The marker belongs on the shooter's screen, so for a remote player it is forwarded and
    // nothing is stored here.
    if (!PC->IsLocalController())
    {
        PC->ClientHit(bKill);
        return;
    }
    PC->bHitKill = bKill;
    PC->HitTime = bKill ? KILL_MARKER_SECONDS : HIT_MARKER_SECONDS;
}

void AKXPlayer::StartReload()
{
    // Only starts the clock; the rounds move in Step when it runs out. Callers test Reserve first,
    // as nothing here does.
    ReloadLeft = WeaponRow->Reload;
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Feet(), -6.0);
    if (GetNetMode() == NM_Client)
        ServerReload();
}

void AKXPlayer::ServerFire(const FVector_NetQuantize100& FromUE, const FVector_NetQuantizeNormal& InDir,
                           float Claimed, double When)
{
    // The sending half of the call. The work is done in the matching _Implementation on the
    // receiving side, so game logic does not belong here.
    KX_SEND_REMOTE(ServerFire, FromUE, InDir, Claimed, When);
}

void AKXPlayer::ServerReload()
{
    KX_SEND_REMOTE(ServerReload);
}

void AKXPlayer::ServerSwap(AKXSoldier* S)
{
    KX_SEND_REMOTE(ServerSwap, S);
}

// The truck carries the attached body along, so only the camera needs setting: the player can look
// up and down from a standing eye height.
void AKXPlayer::StepRiding()
{
    if (!Cam)
        return;
    Cam->SetRelativeRotation(FRotator(FMath::RadiansToDegrees(Pitch), 0.0, 0.0));
    Cam->SetRelativeLocation(FVector(0.0, 0.0, EYE_ABOVE_CENTRE_CM));
}

void AKXPlayer::Regenerate(double Dt)
{
    SinceHurt += Dt;
    // A person left with 40 points waits 8 s and then needs 20 s at 3 points a second, so he is
    // whole again 28 s after the last hit. Each new hit starts the wait over.
    if (SinceHurt > REGEN_AFTER_SECONDS && Hp < 100.0)
        Hp = std::min(Hp + REGEN_PER_SECOND * Dt, 100.0);
}

void AKXPlayer::StepFootsteps(double Dt, double Speed, bool bOnGround)
{
    if (!bOnGround)
        return;
    // Measures distance, not time, so faster walking brings quicker steps: at 5 m/s one falls
    // every 0.68 s. Time in the air adds nothing.
    StepDist += Speed * Dt;
    if (StepDist <= STEP_EVERY_M)
        return;
    StepDist = 0.0;
    // Picks one of step_1 to step_7; Below(7) gives 0 to 6.
    const uint32 Variant = KX::Rng().Below(7) + 1;
    const double LevelU = Draw();
    const double PitchU = Draw();
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.Start(FKXAudio::File(FString::Printf("step_%u", Variant)), -18.0 + (6.0 * LevelU - 3.0),
                           0.9 + 0.22 * PitchU, false, Feet(), 1.0);
}

// Handles the keys that act on the world and returns true once a vehicle is entered. E has a fixed
// priority: the truck first, then a weapon on the ground, and a tank only if neither is in reach.
bool AKXPlayer::StepActions(double Dt, bool bSprint, double Speed)
{
    UKXScene* Scene = KX::Sc(this);
    const FVector At = Feet();
    // Ground distance without height, so a vehicle standing a little higher or lower is still in
    // reach.
    const auto Across = [&At](const FVector& P) { return std::hypot(P.X - At.X, P.Z - At.Z); };

    // The last own live tank of the list within reach is the one E climbs into.
    TankInReach = nullptr;
    if (Scene)
        for (AKXTank* Each : Scene->Tanks)
            if (IsValid(Each) && Each->Team == Team && Each->bAlive && Across(Each->Pos) < TANK_REACH_M)
                TankInReach = Each;

    FStepSwitches& Switches = StepSwitches();
    if (Switches.bDrive && Scene)
        for (AKXTank* Each : Scene->Tanks)
            if (IsValid(Each) && Each->Team == Team && Each->bAlive)
            {
                // Cleared before mounting, so the test drive boards once and a later dismount is
                // not undone at once.
                Switches.bDrive = false;
                Mount(Each);
                return true;
            }

    AKXTruck* Ride = Scene && IsValid(Scene->Truck) ? Scene->Truck : nullptr;
    const bool bBoardable = Ride && Ride->State == 1 && !Ride->bArrival;
    bNearTruck = bBoardable && Across(Ride->Pos) < TRUCK_REACH_M;
    // No vehicle may be entered during a throw: AnimateThrow runs from StepView on foot only, and
    // the throw would freeze until the person got out.
    if (bBoardable && ThrowTime <= 0.0 && (Switches.bBoard || (bNearTruck && KeyPressed(EKeys::E))))
    {
        Board(Ride);
        return true;
    }
    if (LootTarget && !IsValid(LootTarget))
        LootTarget = nullptr;
    if (TankInReach && !LootTarget && !bNearTruck && KeyPressed(EKeys::E) && ThrowTime <= 0.0)
    {
        Mount(TankInReach);
        return true;
    }
    // Comes before the trigger. A weapon swapped here sets FireWait, which keeps the new gun from
    // firing in the same step.
    Loot(Dt);

    // A button still held from before a vehicle does not fire.
    const bool bPress = KeyPressed(EKeys::LeftMouseButton);
    bool bTrigger = false;
    // A shot needs a press seen on foot. bTriggerHeld remembers it for automatic fire, and
    // BackOnFoot clears it, so a button held while leaving a tank does nothing until pressed
    // again.
    if (bPress)
        bTrigger = bTriggerHeld = true;
    else if (KeyDown(EKeys::LeftMouseButton))
        bTrigger = bTriggerHeld;
    else
        bTriggerHeld = false;

    if (KeyPressed(EKeys::R) && Mag < WeaponRow->Mag && Reserve > 0)
        StartReload();
    else if (bTrigger && FireWait <= 0.0 && !bSprint && ThrowTime <= 0.0)
    {
        if (Mag < 1)
        {
            // The click answers a fresh press only; a held trigger would repeat it every step.
            if (bPress && Scene)
                Scene->Audio.PlayAt("click", Cam ? KX::GamePoint(Cam->GetComponentLocation()) : At, 0.0);
            if (Reserve > 0)
                StartReload();
        }
        else if (bPress || WeaponRow->bAuto)
            Shoot(Speed);
    }
    if (KeyPressed(EKeys::G) && Grenades > 0 && ThrowTime <= 0.0)
        StartThrow();
    return false;
}

// Moves all view values one step and writes them to camera and viewmodel. It runs after
// StepActions, so a shot fired in this step already shows its kick.
void AKXPlayer::StepView(double Dt, bool bAimWanted, bool bSprint, double Speed, bool bOnGround)
{
    // Aim runs evenly from 0 to 1 in about 0.14 s, whereas Kick fades by a share of what is left,
    // a fifth per step at 60 steps a second. Shake is gone 0.4 s after a hit.
    Aim = MoveToward(Aim, bAimWanted ? 1.0 : 0.0, 7.0 * Dt);
    Kick += std::clamp(12.0 * Dt, 0.0, 1.0) * (0.0 - Kick);
    Shake = MoveToward(Shake, 0.0, 2.5 * Dt);
    if (Cam)
    {
        // Kick and shake are added to the camera only. Pitch stays as the player set it, so the
        // view settles back where it was.
        const double ViewPitch = Pitch + 0.25 * Kick + 0.06 * Shake * std::sin(45.0 * SinceHurt);
        const double ViewRoll = 0.07 * Shake * std::sin(37.0 * SinceHurt);
        Cam->SetRelativeRotation(
            FRotator(FMath::RadiansToDegrees(ViewPitch), 0.0, FMath::RadiansToDegrees(ViewRoll)));
    }
    SetFieldOfView();

    // The viewmodel: hip to sights, walking bob, recoil, the reload's dip, the sprint's turn.
    if (Speed > 0.5 && bOnGround)
        BobPhase += 1.5 * Speed * Dt;
    const FVector Hip = KX::VIEW_HIP;
    const FVector Sights = KX::VIEW_AIMED;
    // Walking sways the gun at full strength from the hip and at 15 % when aimed.
    const double BobK = 1.0 - 0.85 * Aim;
    FVector Target(Hip.X + Aim * (Sights.X - Hip.X) + 0.012 * std::sin(BobPhase) * BobK,
                   Hip.Y + Aim * (Sights.Y - Hip.Y) + 0.012 * std::abs(std::cos(BobPhase)) * BobK,
                   Hip.Z + Aim * (Sights.Z - Hip.Z) + 0.35 * Kick);
    // The sine is 0 at both ends of the reload and -1 in the middle, so the gun sinks by 0.22 m
    // half way through and is back up as the reload ends.
    if (ReloadLeft > 0.0)
        Target.Y += 0.22 * std::sin(-PI * std::clamp(ReloadLeft / WeaponRow->Reload, 0.0, 1.0));
    double TurnTarget = 0.0;
    if (bSprint)
    {
        Target += FVector(-0.05, -0.05, 0.05);
        TurnTarget = 0.5;
    }
    // The cap of 1 keeps a long frame from overshooting the target and swinging the gun back and
    // forth.
    ViewOffset += (Target - ViewOffset) * std::min(18.0 * Dt, 1.0);
    ViewKick = 0.5 * Kick;
    // Has to stand between the easing and the writing of the transform, since it adds the throw's
    // dip to ViewOffset.
    AnimateThrow(Dt);
    ViewTurn += std::min(10.0 * Dt, 1.0) * (TurnTarget - ViewTurn);
    if (ViewRoot)
        ViewRoot->SetRelativeLocationAndRotation(
            KX::UEPoint(ViewOffset),
            FRotator(FMath::RadiansToDegrees(ViewKick), FMath::RadiansToDegrees(-ViewTurn), 0.0));
    StepFlash(Dt);
}

void AKXPlayer::StepFlash(double Dt)
{
    if (FlashLeft <= 0.0)
        return;
    // At 60 steps a second the 0.04 s run out in the third step, counting the one that fired.
    FlashLeft -= Dt;
    if (FlashLeft > 0.0)
        return;
    if (ViewFlash)
        ViewFlash->SetVisibility(false);
    if (ViewLight)
        ViewLight->SetVisibility(false);
}

void AKXPlayer::SetFieldOfView()
{
    if (!Cam)
        return;
    int32 Width = 0;
    int32 Height = 0;
    if (const APlayerController* PC = GetController<APlayerController>())
        PC->GetViewportSize(Width, Height);
    // Falls back to 16:9 when there is no controller or the viewport has no size yet, which also
    // avoids dividing by zero.
    const double Aspect = Width > 1 && Height > 1 ? double(Width) / double(Height) : 16.0 / 9.0;
    // The zoom is defined on the vertical angle, 72 degrees from the hip and 46 aimed, and the
    // camera takes the horizontal one. On 16:9 that makes about 104.5 and 74.1 degrees, and a
    // wider window shows more at the sides.
    const double Vertical = FMath::DegreesToRadians(72.0 - 26.0 * Aim);
    Cam->SetFieldOfView(float(FMath::RadiansToDegrees(2.0 * std::atan(Aspect * std::tan(Vertical / 2.0)))));
}

// Settles what a bullet struck. The test order matters: soldiers and people choose head or body
// damage by height above the feet, and whatever is left goes to KX::Hurt, with dirt thrown up if
// that reports nothing hurt.
void AKXPlayer::HitWith(const KX::FRayHit& Hit, bool bNetClient)
{
    UKXScene* Scene = KX::Sc(this);
    const auto Impact = [Scene, &Hit]()
    {
        if (!Scene)
            return;
        Scene->Fx.Puff(Hit.Point, Hit.Normal, KX::DIRT, 5);
        Scene->Fx.Dust(Hit.Point, KX::DIRT, 0.7, 4);
    };
    AKXSoldier* Soldier = Cast<AKXSoldier>(Hit.Actor);
    AKXPlayer* Person = Cast<AKXPlayer>(Hit.Actor);
    if (bNetClient)
    {
        // The server decides what a body took; the world shows its dirt at once.
        if (!Soldier && !Person && !Cast<AKXAnimal>(Hit.Actor))
            Impact();
        return;
    }
    const KX::FPlayerWeaponRow& Row = *WeaponRow;
    if (Soldier)
    {
        ++Hits;
        // The head line sinks as the soldier kneels, from 1.48 m standing to 1.10 m with Kneel at
        // 1.
        const bool bHead = Hit.Point.Y - Soldier->Feet().Y > HEAD_STANDING_M - 0.38 * Soldier->Figure.Kneel;
        Soldier->Hurt(bHead ? Row.HeadDamage : Row.BodyDamage, Hit.Point, this);
        // Has to follow Hurt: bAlive then tells whether this very hit killed.
        Hitmarker(!Soldier->bAlive);
        return;
    }
    if (Person)
    {
        ++Hits;
        const bool bHead =
            Hit.Point.Y - Person->Feet().Y > (Person->bCrouched ? HEAD_CROUCHED_M : HEAD_STANDING_M);
        Person->Hurt(bHead ? Row.HeadDamage : Row.BodyDamage, Hit.Point, this);
        Hitmarker(!Person->bAlive);
        return;
    }
    if (!KX::Hurt(Hit.Actor, Row.BodyDamage, Hit.Point, this))
        Impact();
}

void AKXPlayer::StepDead(double Dt)
{
    DeadTime += Dt;
    // Held at 0.5, which makes M below end at exactly 1 and tells StepBody that the fall is over.
    FallTime = std::min(FallTime + Dt, FALL_END);
    const AKXGameState* State = KX::GS(this);
    // In a team battle the camera leaves the body after 1.4 s; in other battles it stays with it.
    if (State && State->bTeamBattle && DeadTime > FLOAT_AFTER_SECONDS)
    {
        StepFloat(Dt);
        return;
    }
    if (!Cam)
        return;
    // The death camera drops to 0.45 m in 0.5 s, rolling over, and levels out again.
    const double M = 2.0 * FallTime;
    // Runs from 0 to 1 between 0.9 s and 1.8 s after death, and the smooth curve turns the full
    // roll of 1.2 rad back to level.
    const double U = std::clamp((DeadTime - 0.9) / 0.9, 0.0, 1.0);
    const double Roll = 1.2 * M * (1.0 - U * U * (3.0 - 2.0 * U));
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    const double HalfCm = Capsule ? Capsule->GetUnscaledCapsuleHalfHeight() : CAPSULE_HALF_HEIGHT_CM;
    Cam->SetRelativeRotation(FRotator(FMath::RadiansToDegrees(Pitch), FMath::RadiansToDegrees(-DeadYaw),
                                      FMath::RadiansToDegrees(Roll)));
    Cam->SetRelativeLocation(FVector(0.0, 0.0, (EYE_STANDING_M - 1.17 * KX::Bounce(M)) * 100.0 - HalfCm));
}

// Flies the dead player's camera: first a 3.5 s glide from the body to the point chosen by
// PickFloat, with the movement keys ignored, then free flight. The camera's own position is the
// only record of where it is, read at the start and written at the end of each step.
void AKXPlayer::StepFloat(double Dt)
{
    if (!bFloating)
    {
        // Runs once per death, on the first floating step, and notes the start of the glide before
        // the camera moves.
        bFloating = true;
        FloatFrom = CamPoint();
        FloatFromPitch = Pitch;
        PickFloat();
        if (Figure.ReadyMesh)
            Figure.ReadyMesh->SetOwnerNoSee(false);
        if (Figure.PoseMesh)
            Figure.PoseMesh->SetOwnerNoSee(false);
    }
    FVector P = CamPoint();
    if (FloatBlend < 1.0)
    {
        FloatBlend = std::min(FloatBlend + Dt / FLOAT_GLIDE_SECONDS, 1.0);
        const double S = FloatBlend * FloatBlend * (3.0 - 2.0 * FloatBlend);
        P.X = FloatFrom.X + S * (FloatTo.X - FloatFrom.X);
        P.Z = FloatFrom.Z + S * (FloatTo.Z - FloatFrom.Z);
        // Height follows a sine that runs ahead of the ground movement: half way across, the
        // camera has already gained 71 % of its climb, so it rises before it travels.
        P.Y = FloatFrom.Y + std::sin(S * PI / 2.0) * (FloatTo.Y - FloatFrom.Y);
        if (!bFloatLook)
            Pitch = FloatFromPitch + S * (FloatPitch - FloatFromPitch);
    }
    else
    {
        const auto Held = [this](const FKey& Key) { return KeyDown(Key) ? 1.0 : 0.0; };
        const double R = Held(EKeys::D) - Held(EKeys::A);
        const double B = StepSwitches().bFly ? -1.0 : Held(EKeys::S) - Held(EKeys::W);
        const double U = Held(EKeys::SpaceBar) - std::max(Held(EKeys::LeftControl), Held(EKeys::C));
        // Flight follows the way the camera looks, body yaw plus the dead player's own turn. Pitch
        // is left out, so W flies level and height changes by Space, Control or C.
        const double A = Yaw + DeadYaw;
        const FVector D =
            SafeUnit(FVector(R * std::cos(A) + B * std::sin(A), U, B * std::cos(A) - R * std::sin(A)));
        const double K = KeyDown(EKeys::LeftShift) ? 28.0 : 14.0;
        // Speed eases towards 14 m/s, or 28 with Shift, so the camera starts and stops softly.
        FloatVel += (K * D - FloatVel) * std::min(6.0 * Dt, 1.0);
        FVector N = P + FloatVel * Dt;
        // Keeps the camera inside a fixed box, from 2 m to 34 m high.
        N.X = std::clamp(N.X, -44.0, 44.0);
        N.Y = std::clamp(N.Y, 2.0, 34.0);
        N.Z = std::clamp(N.Z, -94.0, 54.0);
        if ((N - P).Size() > 0.0001)
        {
            // Looks 0.6 m beyond the next position, so the camera stops before a wall and not in
            // it. A blocked step keeps the old position and drops all speed.
            const FVector Ahead = N + 0.6 * (N - P).GetSafeNormal();
            if (KX::Ray(GetWorld(), P, Ahead, KX::RAY_WORLD).bHit)
                FloatVel = FVector::ZeroVector;
            else
                P = N;
        }
    }
    if (!Cam)
        return;
    Cam->SetWorldLocation(KX::UEPoint(P));
    // The same curve as in StepDead, whose fall is complete by now, so the change of method does
    // not show: at 1.4 s both give a roll of about 0.50 rad.
    const double V = std::clamp((DeadTime - 0.9) / 0.9, 0.0, 1.0);
    const double Roll = 1.2 * (1.0 - V * V * (3.0 - 2.0 * V));
    Cam->SetRelativeRotation(FRotator(FMath::RadiansToDegrees(Pitch), FMath::RadiansToDegrees(-DeadYaw),
                                      FMath::RadiansToDegrees(Roll)));
}

// Chooses where the floating camera goes. It takes the middle of all living soldiers, tries points
// behind and above it, drops those touching static world, and keeps the one that scores best for
// height and for soldiers in plain view.
void AKXPlayer::PickFloat()
{
    UWorld* World = GetWorld();
    const UKXScene* Scene = KX::Sc(this);
    TArray<FVector> Seen;
    double SumX = 0.0, SumZ = 0.0, SumY = 0.0;
    if (Scene)
        for (AKXSoldier* S : Scene->Soldiers)
        {
            if (!IsValid(S) || !S->bAlive)
                continue;
            const FVector F = S->Feet();
            // Aims the later sight tests at 1.2 m above the feet, so low ground cover does not
            // hide a soldier.
            Seen.Add(F + FVector(0.0, 1.2, 0.0));
            SumX += F.X;
            SumZ += F.Z;
            SumY += F.Y;
        }
    const FVector Own = Feet();
    // With no soldier alive the person's own body serves as the centre.
    FVector C(Own.X, 0.0, Own.Z);
    double Ground = Own.Y;
    if (Seen.Num() > 0)
    {
        C = FVector(SumX / Seen.Num(), 0.0, SumZ / Seen.Num());
        Ground = SumY / Seen.Num();
    }
    double Far = 0.0;
    for (const FVector& Q : Seen)
        Far = std::max(Far, std::hypot(Q.X - C.X, Q.Z - C.Z));
    // Scales the height to the spread of the fight within 16 m to 26 m: a farthest soldier at 10 m
    // gives 16, at 25 m gives 20 and at 40 m gives 26.
    const double Rho = std::max(std::min(0.8 * Far, 26.0), 16.0);
    const double A = Yaw + DeadYaw;
    const FVector Back(std::sin(A), 0.0, std::cos(A));
    // Used if every candidate is blocked: 12 m straight above the body.
    FloatTo = Own + FVector(0.0, 12.0, 0.0);
    double Best = -1e9;
    const FCollisionObjectQueryParams Statics(ECC_WorldStatic);
    const FCollisionShape Ball = FCollisionShape::MakeSphere(60.0);
    for (const double Factor : {1.0, 0.8, 0.6, 0.45, 0.3})
    {
        const double H = Rho * Factor;
        // Each pair holds a distance behind the centre, as a share of the height, and what that
        // choice costs. The first, 0.7, is free; steeper or flatter views lose points.
        const struct
        {
            double Out;
            double Penalty;
        } Tries[] = {{0.7, 0.0}, {0.35, 0.35}, {0.0, 0.7}, {1.1, 0.4}};
        for (const auto& Try : Tries)
        {
            FVector Cand = C + Try.Out * H * Back;
            Cand.Y = H;
            if (World && World->OverlapAnyTestByObjectType(KX::UEPoint(Cand), FQuat::Identity, Statics, Ball,
                                                           FCollisionQueryParams()))
                continue;
            int32 Visible = 0;
            for (const FVector& Q : Seen)
                if (!KX::Ray(World, Cand, Q, KX::RAY_WORLD).bHit)
                    ++Visible;
            // One more soldier in view is worth more than some height: factor 1 seeing three
            // scores 8.5, while factor 0.6 seeing five scores 9.9 and wins. On a tie the earlier
            // candidate stays, as only a higher score replaces it.
            const double Score = 4.0 * Factor + 1.5 * Visible - Try.Penalty;
            if (Score > Best)
            {
                Best = Score;
                FloatTo = Cand;
            }
        }
    }
    // Tilts the view down at the middle of the fight: 16 m up and 11.2 m back gives about -0.96
    // rad. The candidates lie straight behind the centre as seen by the player, so the yaw can
    // stay. The minimum of 0.1 covers a camera right above it.
    FloatPitch = std::clamp(
        std::atan2(Ground - FloatTo.Y, std::max(std::hypot(FloatTo.X - C.X, FloatTo.Z - C.Z), 0.1)), -1.5,
        -0.5);
}

// Passes the keys to the tank and follows it with the camera. The tank is tested first, since it
// may have been destroyed since the last step, and the driver is then thrown out with damage.
void AKXPlayer::StepDriving(double /*Dt: the tank counts its own timers*/)
{
    AKXTank* Drive = Tank;
    if (!IsValid(Drive) || !Drive->bAlive)
    {
        Dismount(true);
        return;
    }
    const AKXGameState* State = KX::GS(this);
    const bool bLive = State && State->bActive && !State->bOver;
    const auto Held = [this](const FKey& Key) { return KeyDown(Key) ? 1.0 : 0.0; };
    // Written as zero when the battle is not live, because the tank would otherwise keep the last
    // values and drive on.
    Drive->Throttle = bLive ? Held(EKeys::W) - Held(EKeys::S) : 0.0;
    Drive->Steer = bLive ? Held(EKeys::D) - Held(EKeys::A) : 0.0;
    // The player's look yaw is handed over as the aim and is separate from the hull, which only
    // Steer turns.
    Drive->AimYaw = Yaw;
    const bool bAuto = StepSwitches().bDriving;
    if (bAuto && bLive)
    {
        const double Clock = State->Clock;
        Drive->Throttle = Clock < 14.0 ? 1.0 : -1.0;
        Drive->Steer = Clock > 14.0 ? 1.0 : 0.0;
        Pitch = -0.12;
    }
    // Carries the hidden driver along. The 0.9 m is his half height, so Feet gives the tank's
    // position.
    SetActorLocation(KX::UEPoint(Drive->Pos + FVector(0.0, 0.9, 0.0)), false, nullptr,
                     ETeleportType::TeleportPhysics);
    Pitch = std::clamp(Pitch, -0.9, 0.5);
    if (Cam)
    {
        // The rotation comes first, as the forward direction F is read back from the camera to
        // place it 10.5 m behind and 5 m above the tank, never lower than 0.6 m.
        Cam->SetRelativeRotation(FRotator(FMath::RadiansToDegrees(Pitch), 0.0, 0.0));
        const FVector F = KX::GameDir(Cam->GetComponentQuat().GetAxisX());
        FVector Chase = Drive->Pos + FVector(0.0, 5.0, 0.0) - 10.5 * F;
        Chase.Y = std::max(Chase.Y, 0.6);
        Cam->SetWorldLocation(KX::UEPoint(Chase));
        const FVector Eye = CamPoint();
        // Starts 2 m ahead of the camera and passes over the own tank and the driver, who stand in
        // the line of sight. Nothing hit within 160 m means aiming at the far end.
        const KX::FRayHit Hit = KX::Ray(GetWorld(), Eye + 2.0 * F, Eye + 160.0 * F,
                                        Team != 0 ? GERMAN_SHOT_MASK : AMERICAN_SHOT_MASK, Drive, this);
        AimPoint = Hit.bHit ? Hit.Point : Eye + 160.0 * F;
    }
    if (!bLive)
        return;
    UKXScene* Scene = KX::Sc(this);
    if (KeyPressed(EKeys::LeftMouseButton))
    {
        if (Drive->Reload > 0.0)
        {
            if (Scene)
                Scene->Audio.PlayAt("click", CamPoint(), 0.0);
        }
        else
        {
            Drive->Reload = CREW_RELOAD_SECONDS;
            Drive->ShootMain(Drive->AlongGun(AimPoint));
        }
    }
    if (bAuto && Drive->Reload <= 0.0)
    {
        Drive->Reload = CREW_RELOAD_SECONDS;
        Drive->ShootMain(Drive->AlongGun(AimPoint));
    }
    // One round each 0.085 s, about 12 a second at most; the tank counts MgTimer down. Each round
    // also alerts the enemies around the tank.
    if ((KeyDown(EKeys::RightMouseButton) || KeyDown(EKeys::SpaceBar) || bAuto) && Drive->MgTimer <= 0.0)
    {
        Drive->MgTimer = CREW_MG_EVERY;
        Drive->ShootMg(Drive->AlongGun(AimPoint), CREW_MG_SPREAD);
        if (AKXGameMode::Inst)
            AKXGameMode::Inst->AlertEnemies(Drive->Pos);
    }
    // Comes last, since Dismount clears Tank and the code above still uses it.
    if (KeyPressed(EKeys::E))
        Dismount(false);
}

// Searches the fallen within 2.4 m every 0.12 s, taking ammunition and grenades without a key
// press, and remembers the nearest different weapon for E. Between searches the target stays, so
// the key works in each step.
void AKXPlayer::Loot(double Dt)
{
    LootWait -= Dt;
    const UKXScene* Scene = KX::Sc(this);
    if (LootWait <= 0.0)
    {
        LootWait = LOOT_EVERY;
        LootTarget = nullptr;
        double Best = LOOT_REACH;
        const FVector At = Feet();
        // Walks a copy of the list, so a change to the scene's list meanwhile does not upset the
        // loop.
        if (Scene)
            for (AKXSoldier* S : TArray<AKXSoldier*>(Scene->Soldiers))
            {
                if (!IsValid(S) || S->bAlive)
                    continue;
                const double D = FVector::Dist(At, S->Feet());
                if (D > LOOT_REACH)
                    continue;
                // A client leaves the counts alone, as bodies and stocks are kept by the other
                // side.
                if (GetNetMode() != NM_Client)
                    Scavenge(S);
                if (D < Best && S->Drop.bValid && !S->Drop.Weapon.Equals(Weapon, ESearchCase::IgnoreCase))
                {
                    LootTarget = S;
                    Best = D;
                }
            }
    }
    if (LootTarget && !IsValid(LootTarget))
        LootTarget = nullptr;
    if (!LootTarget || !GetController<AKXPlayerController>())
        return;
    if (KeyPressed(EKeys::E) && ReloadLeft <= 0.0 && ThrowTime <= 0.0)
    {
        if (GetNetMode() == NM_Client)
        {
            // The client does not swap by itself. It asks for the swap and holds its fire for a
            // second.
            ServerSwap(LootTarget);
            FireWait = 1.0;
        }
        else
            Swap(LootTarget);
        LootTarget = nullptr;
    }
}

// Takes what is useful from a body: grenades up to a total of six, and rounds if the dropped
// weapon is the one carried. What is taken is removed from the body, so the next search finds
// nothing and gives no second note.
void AKXPlayer::Scavenge(AKXSoldier* S)
{
    if (!IsValid(S))
        return;
    TArray<FString> Parts;
    if (S->Grenades >= 1 && Grenades <= 5)
    {
        // Holding five and finding three, a person takes one and leaves two. EnemyGrenades counts
        // the captured ones among Grenades and is not an extra stock.
        const int32 C = std::min(S->Grenades, 6 - Grenades);
        S->Grenades -= C;
        Grenades += C;
        if (S->Team != Team)
            EnemyGrenades += C;
        Parts.Add(
            FString::Printf("%d %s%s", C, S->Team == 1 ? "stick grenade" : "grenade", C > 1 ? "s" : ""));
    }
    if (S->Drop.bValid && S->Drop.Weapon.Equals(Weapon, ESearchCase::IgnoreCase))
    {
        const KX::FPlayerWeaponRow& Row = KX::PlayerWeapon(S->Drop.Weapon);
        // A negative count stands for an untouched weapon and is replaced by the row's own number.
        // Loaded and spare rounds are added together and all go to Reserve.
        const int32 N =
            (S->Drop.Mag < 0 ? Row.Mag : S->Drop.Mag) + (S->Drop.Reserve < 0 ? Row.Reserve : S->Drop.Reserve);
        if (N >= 1)
        {
            Reserve += N;
            S->Drop.Mag = 0;
            S->Drop.Reserve = 0;
            Parts.Add(FString::Printf("%d %s", N, WeaponRow && WeaponRow->bLauncher ? "rockets" : "rounds"));
        }
    }
    if (Parts.IsEmpty())
        return;
    FString Note = "Picked up ";
    for (int32 I = 0; I < Parts.Num(); ++I)
        Note += (I > 0 ? FString(" and ") : FString()) + Parts[I];
    Say(Note, 2.5, NOTE_COLOUR);
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", CamPoint(), -8.0);
}

// Exchanges the carried weapon for the body's. The dropped values are copied out first because the
// body then receives the current weapon with its exact counts, so swapping back returns the same
// rounds.
void AKXPlayer::Swap(AKXSoldier* S)
{
    if (!IsValid(S) || !S->Drop.bValid)
        return;
    const FString K = S->Drop.Weapon;
    const KX::FPlayerWeaponRow& Row = KX::PlayerWeapon(K);
    const int32 M = S->Drop.Mag < 0 ? Row.Mag : S->Drop.Mag;
    const int32 R = S->Drop.Reserve < 0 ? Row.Reserve : S->Drop.Reserve;
    S->Drop.bValid = true;
    S->Drop.Weapon = Weapon;
    S->Drop.Mag = Mag;
    S->Drop.Reserve = Reserve;
    Mag = M;
    Reserve = R;
    Equip(K);
    // Drops the viewmodel by 0.35 m; StepView eases it back, so the new gun comes up from below
    // while FireWait holds the trigger.
    ViewOffset.Y -= 0.35;
    FireWait = 0.45;
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", CamPoint(), -4.0);
    Say(FString::Printf("Picked up the %s", *WeaponRow->Display), 2.5, NOTE_COLOUR);
}

// Stands up, capsule at full height, as both vehicles need.
void AKXPlayer::StandUpForVehicle()
{
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
    {
        Move->UnCrouch();
        Move->bWantsToCrouch = false;
    }
    bCrouched = false;
    bCrouchToggle = false;
    CrouchBlend = 0.0;
    // The height is set outright, since StepDriving and Board both place the body with a half
    // height of 0.9 m. The radius stays as it is.
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCapsuleSize(Capsule->GetUnscaledCapsuleRadius(), CAPSULE_HALF_HEIGHT_CM);
}

// Back on foot: collision, falling, the gun back, the trigger released.
void AKXPlayer::BackOnFoot()
{
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
        Move->SetMovementMode(MOVE_Falling);
    // Undoes the shrinking done by Mount and Board. They scale the gun instead of hiding it, so
    // the visibility of gun, hands and flash is still right here.
    if (ViewRoot)
        ViewRoot->SetRelativeScale3D(FVector::OneVector);
    // From here on Hurt takes effect again, which Dismount relies on for its damage.
    bSheltered = false;
    bTriggerHeld = false;
}

// Puts the person into the tank. Setting Tank sends the next Step to StepDriving, bSheltered turns
// damage away, and collision and movement go off so the body can travel inside the hull.
// BackOnFoot reverses these, so anything switched off here needs its counterpart there.
void AKXPlayer::Mount(AKXTank* InTank)
{
    if (!IsValid(InTank))
        return;
    Tank = InTank;
    TankInReach = nullptr;
    LootTarget = nullptr;
    ReloadLeft = 0.0;
    Tank->bCrewed = true;
    Tank->bMoving = false;
    Tank->AimYaw = Yaw;
    bSheltered = true;
    Aim = 0.0;
    StandUpForVehicle();
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
        Move->DisableMovement();
    if (ViewRoot)
        ViewRoot->SetRelativeScale3D(FVector(0.0001));
    // SetFieldOfView runs on foot only, so a zoom still in progress has to be ended here.
    if (Cam)
        Cam->SetFieldOfView(100.0f);
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clang", CamPoint(), -2.0);
    Say(FString::Printf("You're driving the %s", *Tank->TankName), 3.0, NOTE_COLOUR);
}

// Leaves the tank, by choice or because it was lost. It copes with a tank that no longer exists by
// using the person's own position and yaw.
void AKXPlayer::Dismount(bool bBailOut)
{
    AKXTank* Was = Tank;
    Tank = nullptr;
    FVector P = Feet();
    double H = Yaw;
    if (IsValid(Was))
    {
        // The controls are zeroed because nobody writes them any more and the empty tank would
        // otherwise keep driving.
        Was->bCrewed = false;
        Was->Throttle = 0.0;
        Was->Steer = 0.0;
        P = Was->Pos;
        H = Was->Yaw;
    }
    const FVector Right(std::cos(H), 0.0, -std::sin(H));
    const FVector Facing(-std::sin(H), 0.0, -std::cos(H));
    const FVector Up(0.0, 1.0, 0.0);
    // Left, right, then behind. At yaw 0 these lie at X -3.4, X +3.4 and Z +5.4 from the tank,
    // each 1 m up. The first one free is taken, and the left one if none is.
    const FVector Spots[3] = {P - 3.4 * Right + Up, P + 3.4 * Right + Up, P - 5.4 * Facing + Up};
    FCollisionObjectQueryParams Types(ECC_WorldStatic);
    Types.AddObjectTypesToQuery(ECC_GameTraceChannel3);
    const FCollisionQueryParams Params(FName("KXDismount"), false, this);
    // A little smaller than the person's own 38 by 90 cm, so brushing a wall does not rule a place
    // out.
    const FCollisionShape Shape = FCollisionShape::MakeCapsule(36.0, 80.0);
    FVector Out = Spots[0];
    if (UWorld* World = GetWorld())
        for (const FVector& Spot : Spots)
            if (!World->OverlapAnyTestByObjectType(KX::UEPoint(Spot), FQuat::Identity, Types, Shape, Params))
            {
                Out = Spot;
                break;
            }
    SetActorLocation(KX::UEPoint(Out), false, nullptr, ETeleportType::TeleportPhysics);
    BackOnFoot();
    Pitch = std::clamp(Pitch, -0.4, 0.4);
    if (bBailOut)
    {
        // Must come after BackOnFoot, as a sheltered person takes no damage. From full health 45
        // points remain; anyone with 55 or less dies.
        Hurt(BAIL_OUT_DAMAGE, FVector::ZeroVector, nullptr);
        Say("The Sherman is hit \xE2\x80\x94 you bail out!", 3.0, BAIL_OUT_COLOUR);
    }
}

// Puts the person on the truck, much as Mount does for a tank, but attached to it, so the truck
// moves him without any work in Step.
void AKXPlayer::Board(AKXTruck* InTruck)
{
    if (!IsValid(InTruck))
        return;
    Truck = InTruck;
    bNearTruck = false;
    TankInReach = nullptr;
    LootTarget = nullptr;
    ReloadLeft = 0.0;
    bSheltered = true;
    Aim = 0.0;
    StandUpForVehicle();
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
    {
        Move->StopMovementImmediately();
        Move->DisableMovement();
    }
    if (ViewRoot)
        ViewRoot->SetRelativeScale3D(FVector(0.0001));
    const double H = Truck->Yaw;
    // A seat 3 m behind the truck's centre: at yaw 0 that is Z +3. The height is 1.16 m for the
    // feet plus the 0.9 m half height.
    const FVector Seat(Truck->Pos.X + 3.0 * std::sin(H), Truck->Pos.Y + 1.16 + 0.9,
                       Truck->Pos.Z + 3.0 * std::cos(H));
    SetActorLocation(KX::UEPoint(Seat), false, nullptr, ETeleportType::TeleportPhysics);
    SetYaw(H);
    Pitch = -0.1;
    // Place and yaw have to be set before attaching, because KeepWorldTransform freezes the offset
    // as it is at this moment.
    AttachToActor(Truck, FAttachmentTransformRules::KeepWorldTransform);
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clang", CamPoint(), -2.0);
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->OnPlayerBoarded(this);
}

void AKXPlayer::Alight(const FVector& AtFeet, double AtYaw)
{
    // Detaching comes before the move, so the new place is a world position and the truck no
    // longer pulls the body along.
    Truck = nullptr;
    DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    // AtFeet is where the feet should be. The centre goes 1 m above it, so a standing body starts
    // 0.1 m off the ground and settles by falling.
    SetActorLocation(KX::UEPoint(AtFeet + FVector(0.0, 1.0, 0.0)), false, nullptr,
                     ETeleportType::TeleportPhysics);
    SetYaw(AtYaw);
    Pitch = 0.0;
    BackOnFoot();
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clang", CamPoint(), -4.0);
}

void AKXPlayer::TakeGrenade()
{
    // Own grenades go first. With three in hand, one of them captured, the first two throws are
    // own and the third is the captured one. The answer is kept until release, which picks the
    // grenade's type by it. Callers make sure Grenades is above 0.
    bThrowsCaptured = EnemyGrenades >= Grenades;
    --Grenades;
    if (bThrowsCaptured)
        --EnemyGrenades;
}

void AKXPlayer::StartThrow()
{
    // Any value above 0 marks a throw as running, so AnimateThrow starts and a second throw, a
    // swap or boarding has to wait.
    ThrowTime = 0.001;
    TakeGrenade();
    const int32 Side = SideIndex(Team);
    // A captured grenade looks like the other side's, in model and in colour.
    const int32 LookSide = bThrowsCaptured ? 1 - Side : Side;
    UKXScene* Scene = KX::Sc(this);
    if (ViewGrenade)
    {
        ViewGrenade->SetStaticMesh(
            KX::ModelMesh(LookSide == 0 ? FString("grenade_us") : FString("grenade_de")));
        if (Scene)
            ViewGrenade->SetMaterial(0, Scene->Mats[LookSide]);
        ViewGrenade->SetVisibility(true);
    }
    Figure.Throw = 1.0;
    if (ArmRoot)
        ArmRoot->SetVisibility(true, true);
    if (GetNetMode() == NM_Client)
    {
        // ServerWindUp_Implementation counts the same way on its side, so the two numbers can be
        // matched.
        ++ThrowsSent;
        ServerWindUp();
    }
    if (Scene)
        Scene->Audio.Start(FKXAudio::File(Side == 0 ? "voice/sarge0_grenade" : "voice/de0_granate"), -2.0,
                           1.0, false, FVector::ZeroVector, 1.0);
    Say(Side == 0 ? "Sarge:  \xE2\x80\x9CGrenade out!\xE2\x80\x9D"
                  : "You:  \xE2\x80\x9CHandgranate!\xE2\x80\x9D",
        2.0, THROW_NOTE_COLOUR);
}

FVector AKXPlayer::ReleasePoint(const FVector& Eye, const FVector& D, const FVector& P) const
{
    // A grenade is never released on the far side of a wall.
    return KX::Ray(GetWorld(), Eye, P + 0.15 * D, KX::RAY_WORLD).bHit ? Eye : P;
}

FVector AKXPlayer::ThrowVelocity(const FVector& D) const
{
    // 17 m/s along the view and 4.5 m/s upwards, about 17.6 m/s in all for a level throw, plus
    // half of the thrower's own speed: running forward at 6 m/s adds 3.
    return 17.0 * D + FVector(0.0, 4.5, 0.0) + 0.5 * KX::GameDir(GetVelocity()) / 100.0;
}

void AKXPlayer::AnimateThrow(double Dt)
{
    if (ThrowTime <= 0.0)
        return;
    const double T0 = ThrowTime;
    ThrowTime += Dt;
    const double T = ThrowTime;
    // True in the one step that crosses 0.32 s, however long that step is, so a throw releases
    // once. It stands before the end test below, so a very long step still lets the grenade go.
    if (T0 < THROW_RELEASE && T >= THROW_RELEASE)
    {
        if (ViewGrenade)
            ViewGrenade->SetVisibility(false);
        const FQuat Q = Cam ? Cam->GetComponentQuat() : FQuat::Identity;
        const FVector D = KX::GameDir(Q.GetAxisX());
        const FVector R = KX::GameDir(Q.GetAxisY());
        const FVector U = KX::GameDir(Q.GetAxisZ());
        const FVector E = CamPoint();
        if (GetNetMode() == NM_Client)
            ServerThrow(FVector_NetQuantizeNormal(D));
        else if (AKXGameMode* Director = AKXGameMode::Inst)
        {
            // The hand is 0.7 m ahead, 0.25 m to the left and 0.05 m above the eye.
            const FVector P = ReleasePoint(E, D, E + 0.7 * D - 0.25 * R + 0.05 * U);
            const int32 Side = SideIndex(Team);
            Director->ThrowGrenade(Team, P, ThrowVelocity(D), this, bThrowsCaptured ? 1 - Side : Side);
        }
    }
    const int32 Keys = int32(sizeof(KX::THROW_KEYS) / sizeof(KX::THROW_KEYS[0]));
    if (T >= KX::THROW_KEYS[Keys - 1][0])
    {
        ThrowTime = 0.0;
        if (ArmRoot)
            ArmRoot->SetVisibility(false, true);
        return;
    }
    int32 K = 1;
    // Finds the first key not earlier than T, stopping at the last, so K - 1 and K always enclose
    // the time. The table needs at least two rows with rising times.
    while (K < Keys - 1 && KX::THROW_KEYS[K][0] < T)
        ++K;
    const double* A = KX::THROW_KEYS[K - 1];
    const double* B = KX::THROW_KEYS[K];
    double S = std::clamp((T - A[0]) / (B[0] - A[0]), 0.0, 1.0);
    S = S * S * (3.0 - 2.0 * S);
    // Column 0 of a key is its time, 1 to 3 the position in metres and 4 and 5 the pitch and yaw
    // in radians. The lines below turn that into engine axes, where forward is minus Z, and
    // centimetres.
    const auto Mix = [S, A, B](int32 I) { return A[I] + S * (B[I] - A[I]); };
    if (ArmRoot)
        ArmRoot->SetRelativeLocationAndRotation(
            FVector(-100.0 * Mix(3), 100.0 * Mix(1), 100.0 * Mix(2)),
            FRotator(FMath::RadiansToDegrees(Mix(4)), FMath::RadiansToDegrees(-Mix(5)), 0.0));
    const double Push = std::sin(PI * std::clamp(T / KX::THROW_KEYS[Keys - 1][0], 0.0, 1.0));
    // Moves the gun aside and down, most in the middle of the throw. The amount is added again
    // each step while StepView's easing pulls it back.
    ViewOffset += FVector(0.05 * Push, -0.1 * Push, 0.03 * Push);
}

void AKXPlayer::ServerWindUp()
{
    KX_SEND_REMOTE(ServerWindUp);
}

void AKXPlayer::ServerThrow(const FVector_NetQuantizeNormal& InDir)
{
    KX_SEND_REMOTE(ServerThrow, InDir);
}

void AKXPlayer::ServerWindUp_Implementation()
{
    // Counted before any test, so a refused wind-up still counts and the number stays level with
    // the client's.
    ++ThrowsSent;
    const AKXGameState* State = KX::GS(this);
    if (!bSetUp || !bAlive || !State || !State->bActive || State->bOver)
        return;
    // A new wind-up is accepted once 0.15 s or less of the last is left, so about 0.47 s after it
    // began.
    if (Grenades <= 0 || WindUpLeft > SERVER_WIND_UP_BUSY)
        return;
    // The grenade is paid for here. The throw that follows only needs bWoundUp and does not look
    // at the count again.
    TakeGrenade();
    WindUpLeft = SERVER_WIND_UP;
    bWoundUp = true;
    if (AKXGameState* Gs = KX::GS(this))
    {
        FKXShown Event;
        Event.Kind = EKXShown::WindUp;
        Event.Who = this;
        Gs->Shown.Add(Event);
    }
}

void AKXPlayer::ServerThrow_Implementation(const FVector_NetQuantizeNormal& InDir)
{
    AKXGameMode* Director = AKXGameMode::Inst;
    const AKXGameState* State = KX::GS(this);
    const FVector Dir = InDir;
    // Tested separately because a NaN passes the length test: comparing it with 0.05 gives false.
    const bool bFinite = std::isfinite(Dir.X) && std::isfinite(Dir.Y) && std::isfinite(Dir.Z);
    // The length may be off by 5 %, more than rounding in transit causes. Of the 0.62 s at most
    // 0.5 may be left, so a throw needs at least 0.12 s of wind-up; a normal release after 0.32 s
    // leaves about 0.30.
    if (!Director || !bSetUp || !bWoundUp || !bAlive || !State || State->bOver || !bFinite ||
        std::abs(Dir.Size() - 1.0) > 0.05 || WindUpLeft > SERVER_THROW_FROM)
        return; // the wound-up throw stays pending
    // Uses up the wind-up, so one wind-up gives one grenade even if the request arrives twice.
    bWoundUp = false;
    FVector R = FVector::CrossProduct(Dir, FVector(0.0, 1.0, 0.0));
    R = R.SizeSquared() < 1e-6 ? FVector(1.0, 0.0, 0.0) : R.GetSafeNormal();
    // The release point is worked out from the server's own eye position. The client supplies the
    // direction and nothing else.
    const FVector Eye = ServerEye();
    const FVector P = ReleasePoint(Eye, Dir, Eye + 0.7 * Dir - 0.25 * R + FVector(0.0, 0.05, 0.0));
    const int32 Side = SideIndex(Team);
    Director->ThrowGrenade(Team, P, ThrowVelocity(Dir), this, bThrowsCaptured ? 1 - Side : Side);
}

IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerFire, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerReload, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerWindUp, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerThrow, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerSwap, Server, true)

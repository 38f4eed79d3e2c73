/*
 * Puts engine calls behind small functions that work in game metres: points go in through UEPoint
 * and come back through GamePoint or GameDir. What an actor is gets settled by trying casts in
 * turn, so PosOf, IsAlive and Hurt each need a new branch when a new kind of actor joins the game.
 * The only state kept here is the shared generator and the weapon rows, both built on first use.
 * The weapon rows are copied from the constant table below, which a change of fields must follow.
 */
#include "Battle/KXHelpers.h"

#include "Assets/KXBasis.h"
#include "Core/Paths.h"
#include "Core/PlatformTime.h"
#include "Framework/Pawn.h"
#include "KXAnimal.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "World/Actor.h"
#include "World/CollisionQueryParams.h"
#include "World/SceneComponent.h"
#include "World/World.h"

#include <algorithm>

namespace
{
// An AI soldier's feet lie this far below its capsule centre, metres.
constexpr double SOLDIER_FEET_BELOW_M = 0.9;

// The engine object type of each bit of a ray's mask, in bit order.
constexpr ECollisionChannel RAY_CHANNELS[] = {
    ECC_WorldStatic,       // 1: level collision, animals
    ECC_GameTraceChannel1, // 2: American AI soldiers
    ECC_GameTraceChannel4, // 4: American persons
    ECC_GameTraceChannel2, // 8: German soldiers and persons
    ECC_GameTraceChannel3, // 16: tanks and the truck
};

// Plain C strings and numbers let the table be constexpr. The rows below and the copy in
// PlayerWeapon both fill their fields by position, so a field added, removed or moved here must
// change in FPlayerWeaponRow and in both of those places too.
struct FWeaponRowInit
{
    const char* Key;
    const char* Display;
    const char* Viewmodel;
    int32 Side;
    int32 Mag;
    int32 Reserve;
    double Interval;
    bool bAuto;
    double BodyDamage;
    double HeadDamage;
    double Spread;
    double AimSpread;
    double Recoil;
    double Reload;
    bool bLauncher;
};

// The persons' weapons; the first row is also the fallback.
// clang-format off
//  Key         Display          Viewmodel    Side Mag Res  Interval Auto   Body Head  Spread AimSpr  Recoil Reload Launcher
constexpr FWeaponRowInit PLAYER_WEAPONS[] = {
    {"thompson", "THOMPSON",      "viewmodel",  0, 30, 90,  0.085, true,  26, 100, 0.018, 0.005,  0.07, 1.6, false},
    {"garand",   "M1 GARAND",     "vm_garand",  0, 8,  48,  0.2,   false, 55, 140, 0.008, 0.0015, 0.12, 1.5, false},
    {"bar",      "BAR",           "vm_bar",     0, 20, 80,  0.115, true,  40, 120, 0.014, 0.004,  0.09, 2.0, false},
    {"bazooka",  "BAZOOKA",       "vm_bazooka", 0, 1,  3,   0.5,   false, 0,  0,   0.012, 0.004,  0.2,  3.0, true},
    {"g43",      "GEWEHR 43",     "vm_g43",     1, 10, 40,  0.22,  false, 55, 140, 0.008, 0.0015, 0.12, 1.8, false},
    {"mp40",     "MP40",          "vm_mp40",    1, 32, 96,  0.115, true,  24, 100, 0.02,  0.006,  0.06, 1.7, false},
    {"stg44",    "STG 44",        "vm_stg44",   1, 30, 90,  0.115, true,  34, 115, 0.015, 0.004,  0.08, 1.9, false},
    {"mg42",     "MG42",          "vm_mg42",    1, 50, 150, 0.05,  true,  22, 90,  0.03,  0.012,  0.05, 3.4, false},
    {"schreck",  "PANZERSCHRECK", "vm_schreck", 1, 1,  3,   0.5,   false, 0,  0,   0.012, 0.004,  0.2,  3.2, true},
};
// clang-format on
constexpr int32 NUM_PLAYER_WEAPONS = int32(sizeof(PLAYER_WEAPONS) / sizeof(PLAYER_WEAPONS[0]));
static_assert(NUM_PLAYER_WEAPONS == 9, "the persons' weapon table has nine rows");

// The four gun choices of each side, in choice order.
constexpr const char* SIDE_GUNS[2][4] = {
    {"thompson", "garand", "bar", "bazooka"}, // Americans
    {"mp40", "g43", "stg44", "schreck"},      // Germans
};
} // namespace

namespace KX
{
FRng& Rng()
{
    static FRng Shared(uint64(FDateTime::UtcNow().GetTicks()));
    return Shared;
}

double Bounce(double T)
{
    // 7.5625 is 2.75 squared, so this first arc reaches exactly 1 at T = 1/2.75. The later arcs
    // use the same parabola around their own middle and dip to 0.75, 0.9375 and 0.984375, meeting
    // at 1 on each border. For example T = 0.5 falls in the second arc: U is about -0.04545 and
    // the result 0.765625.
    if (T < 1.0 / 2.75)
        return 7.5625 * T * T;
    if (T < 2.0 / 2.75)
    {
        const double U = T - 1.5 / 2.75;
        return 7.5625 * U * U + 0.75;
    }
    if (T < 2.5 / 2.75)
    {
        const double U = T - 2.25 / 2.75;
        return 7.5625 * U * U + 0.9375;
    }
    const double U = T - 2.625 / 2.75;
    return 7.5625 * U * U + 0.984375;
}

FString RawPath(const FString& Rel)
{
    return FPaths::ConvertRelativePathToFull(
        FPaths::Combine(FPaths::ProjectContentDir(), FString("Raw"), Rel));
}

AActor* SpawnHost(UWorld* World, const FVector& Pos, double Yaw)
{
    if (!World)
        return nullptr;
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    // A plain actor has no root component and so nothing to carry a transform. It is spawned at
    // identity and gets its place only after the root below is set.
    AActor* Host = World->SpawnActor<AActor>(FTransform::Identity, Params);
    if (!Host)
        return nullptr;
    USceneComponent* Root = NewObject<USceneComponent>(Host, nullptr, FName("Root"));
    if (Root)
    {
        Root->SetMobility(EComponentMobility::Movable);
        Host->SetRootComponent(Root);
        Root->RegisterComponent();
    }
    Host->SetActorLocation(UEPoint(Pos));
    // The angle is in radians, and its sign flips between the game's axes and the engine's;
    // EndArrival does the same in degrees.
    Host->SetActorRotation(FQuat(FVector::UpVector, -Yaw));
    return Host;
}

UKXScene* Sc(const UObject* Object)
{
    UWorld* World = Object ? Object->GetWorld() : nullptr;
    return World ? World->GetSubsystem<UKXScene>() : nullptr;
}

AKXGameState* GS(const UObject* Object)
{
    UWorld* World = Object ? Object->GetWorld() : nullptr;
    return World ? World->GetGameState<AKXGameState>() : nullptr;
}

FVector PosOf(const AActor* Actor)
{
    if (!Actor)
        return FVector(0.0, 0.0, 0.0);
    // NOTE: the actor's location is its root's; an actor without a root
    // stands at the engine origin.
    const FVector At = GamePoint(Actor->GetActorLocation());
    // An AI soldier uses the fixed offset, while a person below uses the live capsule.
    if (Cast<AKXSoldier>(Actor))
        return At - FVector(0.0, SOLDIER_FEET_BELOW_M, 0.0);
    if (const AKXPlayer* Person = Cast<AKXPlayer>(Actor))
    {
        // The current half height follows crouching, so the feet stay put.
        const UCapsuleComponent* Capsule = Person->GetCapsuleComponent();
        // The engine gives centimetres: a half height of 90 becomes 0.9 m. Without a capsule the
        // location is returned unlowered.
        const double HalfM = Capsule ? Capsule->GetScaledCapsuleHalfHeight() / 100.0 : 0.0;
        return At - FVector(0.0, HalfM, 0.0);
    }
    if (const AKXTank* Tank = Cast<AKXTank>(Actor))
        return Tank->Pos;
    if (const AKXAnimal* Animal = Cast<AKXAnimal>(Actor))
        return Animal->Pos;
    return At;
}

bool IsSafeKey(const FString& Key)
{
    constexpr int32 MAX_KEY = 64;
    // A null-length or overlong key is refused before the loop, which therefore looks at 64
    // characters at most.
    if (Key.IsEmpty() || Key.Len() > MAX_KEY)
        return false;
    for (int32 I = 0; I < Key.Len(); ++I)
    {
        const char C = Key[I];
        // Explicit ranges make the answer independent of the locale and refuse accented letters.
        // Dots, slashes and spaces fail as well, so "../x" is refused at its first character and a
        // key cannot lead into another folder.
        const bool bOk = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
                         C == '_' || C == '-' || C == '#';
        if (!bOk)
            return false;
    }
    return true;
}

bool IsAlive(const AActor* Actor)
{
    if (const AKXSoldier* Soldier = Cast<AKXSoldier>(Actor))
        return Soldier->bAlive;
    if (const AKXPlayer* Person = Cast<AKXPlayer>(Actor))
        return Person->bAlive;
    if (const AKXTank* Tank = Cast<AKXTank>(Actor))
        return Tank->bAlive;
    if (const AKXAnimal* Animal = Cast<AKXAnimal>(Actor))
        return Animal->bAlive;
    // A null actor also ends here, because each cast of null gives null.
    return false;
}

FRayHit Ray(UWorld* World, const FVector& From, const FVector& To, uint32 Mask, const AActor* IgnoreA,
            const AActor* IgnoreB)
{
    FRayHit Out;
    if (!World)
        return Out;
    FCollisionObjectQueryParams Objects;
    // Bit number and array index must agree, so a new RAY_ constant needs its channel at the same
    // place in RAY_CHANNELS. RAY_WORLD | RAY_VEHICLE is 17, bits 0 and 4, which adds
    // ECC_WorldStatic and ECC_GameTraceChannel3. Higher bits are ignored.
    for (int32 Bit = 0; Bit < int32(sizeof(RAY_CHANNELS) / sizeof(RAY_CHANNELS[0])); ++Bit)
        if (Mask & (1u << Bit))
            Objects.AddObjectTypesToQuery(RAY_CHANNELS[Bit]);
    // NOTE: an empty object set would mean "everything" to some queries; a
    // mask without a known bit sees nothing.
    if (!Objects.IsValid())
        return Out;
    // The false asks for simple collision shapes instead of a test against each triangle.
    FCollisionQueryParams Params(FName("KXRay"), false);
    Params.bFindInitialOverlaps = false;
    Params.AddIgnoredActor(IgnoreA);
    Params.AddIgnoredActor(IgnoreB);
    FHitResult Hit;
    if (!World->LineTraceSingleByObjectType(Hit, UEPoint(From), UEPoint(To), Objects, Params) ||
        !Hit.bBlockingHit)
        return Out;
    Out.bHit = true;
    Out.Point = GamePoint(Hit.ImpactPoint);
    Out.Normal = GameDir(Hit.ImpactNormal);
    Out.Actor = Hit.GetActor();
    return Out;
}

// The answer depends on the victim's kind alone: the alive flag is not looked at here, and a null
// victim gives false.
bool Hurt(AActor* Victim, double Amount, const FVector& At, AActor* Instigator)
{
    if (AKXSoldier* Soldier = Cast<AKXSoldier>(Victim))
    {
        Soldier->Hurt(Amount, At, Instigator);
        return true;
    }
    if (AKXPlayer* Person = Cast<AKXPlayer>(Victim))
    {
        Person->Hurt(Amount, At, Instigator);
        return true;
    }
    if (AKXTank* Tank = Cast<AKXTank>(Victim))
    {
        // Bullets cannot hurt a tank: only the strike shows.
        Tank->Spark(At);
        // Still true, so the caller counts a strike on a tank as a hit, although Amount and
        // Instigator are dropped.
        return true;
    }
    if (AKXAnimal* Animal = Cast<AKXAnimal>(Victim))
    {
        Animal->Hurt(Amount, At, Instigator);
        return true;
    }
    return false;
}

const FPlayerWeaponRow& PlayerWeapon(const FString& Key)
{
    // Filled once and never changed afterwards, which keeps the returned references valid; adding
    // rows later could move the array and leave them dangling.
    static const TArray<FPlayerWeaponRow> Rows = []
    {
        TArray<FPlayerWeaponRow> Table;
        for (const FWeaponRowInit& R : PLAYER_WEAPONS)
            Table.Add(FPlayerWeaponRow{R.Key, R.Display, R.Viewmodel, R.Side, R.Mag, R.Reserve, R.Interval,
                                       R.bAuto, R.BodyDamage, R.HeadDamage, R.Spread, R.AimSpread, R.Recoil,
                                       R.Reload, R.bLauncher});
        return Table;
    }();
    for (const FPlayerWeaponRow& Row : Rows)
        if (Row.Key.Equals(Key, ESearchCase::IgnoreCase))
            return Row;
    return Rows[0];
}

FString SideGun(int32 Side, int32 Choice)
{
    // Side 1 with choice 7 clamps to 3 and gives "schreck"; side -1 counts as American. The
    // choices cover eight of the nine weapons: "mg42" can be had only by its key.
    return SIDE_GUNS[Side == 1 ? 1 : 0][std::clamp(Choice, 0, 3)];
}
} // namespace KX

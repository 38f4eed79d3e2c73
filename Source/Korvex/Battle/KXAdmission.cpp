// How persons come into a battle: the login hooks of a networked game and
// the bodies of single-player persons (AKXGameMode, the battle director).

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/PlatformTime.h"
#include "Framework/CameraComponent.h"
#include "Framework/GameplayStatics.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Combatants/KXAiWeapons.h"
#include "Core/Map.h"
#include "World/World.h"

namespace
{
constexpr double CAPSULE_ABOVE_FEET = 0.9; // metres
constexpr double KXAT_HEIGHT = 1.0;        // metres: the capsule centre's height for "kxat="
constexpr int32 MIN_NICK = 3;
constexpr int32 NICK_STEM = 13; // characters kept before "-%d"

// A number of "kxat=": the whole text a finite decimal, else 0.
double ParseCoordinate(const FString& Text)
{
    double Value = 0.0;
    // The parser reads a value behind a key, so the bare text is given one.
    const FString Probe = FString("v=") + Text;
    return FParse::Value(*Probe, "v=", Value) ? Value : 0.0;
}

constexpr double KX_PI = 3.14159265358979323846;
const FLinearColor NOTE_COLOUR(1.0f, 1.0f, 0.8f, 1.0f);

// The weapon an AI soldier of Side carries in place of a leaving person's,
// or null when the person's weapon stays. Keys compare ignoring case.
const FString* HandbackWeapon(int32 Side, const FString& Weapon)
{
    struct FRow
    {
        const char* Person;
        const char* Soldier;
    };
    // Index 0 serves side 0 and index 1 the other side, each built once. A weapon without a row is
    // kept: on side 0 "mp40" becomes "bar", while "garand" finds nothing.
    static const TMap<FString, FString> HANDBACK_WEAPONS[2] = {
        []
        {
            TMap<FString, FString> Us;
            for (const FRow& Row : {FRow{"thompson", "bar"}, FRow{"mp40", "bar"}, FRow{"stg44", "bar"},
                                    FRow{"mg42", "bar"}, FRow{"g43", "garand"}, FRow{"schreck", "bazooka"}})
                Us.Add(FString(Row.Person), FString(Row.Soldier));
            return Us;
        }(),
        []
        {
            TMap<FString, FString> De;
            for (const FRow& Row : {FRow{"thompson", "mp40"}, FRow{"bar", "stg44"}, FRow{"garand", "g43"},
                                    FRow{"bazooka", "schreck"}})
                De.Add(FString(Row.Person), FString(Row.Soldier));
            return De;
        }(),
    };
    // The map itself compares exact letters and its keys are lower case, hence ToLower. The
    // pointer refers to a static table and stays valid.
    return HANDBACK_WEAPONS[Side != 0 ? 1 : 0].Find(Weapon.ToLower());
}

// Compares against the name already written to Self, so the caller must store a candidate there
// before asking. Self is skipped, or every name would count as taken.
bool NickTaken(const UWorld* World, const AKXPlayerController* Self)
{
    for (TActorIterator<AKXPlayerController> It(World); It; ++It)
        if (*It != Self && It->Nick.Equals(Self->Nick, ESearchCase::IgnoreCase))
            return true;
    return false;
}
} // namespace

void AKXGameMode::PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                           FString& ErrorMessage)
{
    AGameModeBase::PreLogin(Options, Address, UniqueId, ErrorMessage);
    // A non-empty message refuses the login, so a refusal by the base class is kept and not
    // overwritten.
    if (!ErrorMessage.IsEmpty())
        return;
    const AKXGameState* State = GetWorld() ? GetWorld()->GetGameState<AKXGameState>() : nullptr;
    // With no battle running there is nobody to take over yet, so the person is let in.
    if (!State || !State->bActive)
        return;
    // Values below 1, and a missing option, mean side 0; anything else means side 1. InitNewPlayer
    // reads the option the same way, so both look at the same side.
    const int32 Side = UGameplayStatics::GetIntOption(Options, "Side", 0) < 1 ? 0 : 1;
    if (State->bOver)
    {
        ErrorMessage = "*That battle has just ended. The next one starts in a few seconds: try again.";
        return;
    }
    const UKXScene* Sc = KX::Sc(this);
    bool bAnyAlive = false;
    // Without a scene nobody counts as alive and the login is refused. TakeOver looks again later,
    // because the last soldier may die between login and spawning.
    if (Sc)
        for (const AKXSoldier* Soldier : Sc->TeamSoldiers[Side])
            bAnyAlive = bAnyAlive || (IsValid(Soldier) && Soldier->bAlive);
    if (!bAnyAlive)
        ErrorMessage = FString::Printf("*The %s have no soldier left for you to take over. Try the other "
                                       "side, or wait for the next battle.",
                                       Side == 0 ? "Americans" : "Germans");
}

FString AKXGameMode::InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                                   const FString& Options, const FString& Portal)
{
    const FString Result = AGameModeBase::InitNewPlayer(NewPlayerController, UniqueId, Options, Portal);
    AKXPlayerController* Controller = Cast<AKXPlayerController>(NewPlayerController);
    // Single-player persons get their side and weapon in AddPlayer instead.
    if (!Controller || GetNetMode() == NM_Standalone)
        return Result;

    Controller->Side = UGameplayStatics::GetIntOption(Options, "Side", 0) > 0 ? 1 : 0;
    // The side's first gun is the default; the asked one replaces it only when it matches one of
    // the side's four choices, ignoring case. An unknown gun, or one of the other side, leaves the
    // default.
    Controller->Gun = KX::SideGun(Controller->Side, 0);
    const FString AskedGun = UGameplayStatics::ParseOption(Options, "Gun");
    for (int32 Choice = 0; Choice < 4; ++Choice)
        if (KX::SideGun(Controller->Side, Choice).Equals(AskedGun, ESearchCase::IgnoreCase))
            Controller->Gun = AskedGun;

    FString Nick = UKXGameInstance::CleanNick(UGameplayStatics::ParseOption(Options, "Nick"));
    if (Nick.Len() < MIN_NICK)
        Nick = "Soldier";
    Controller->Nick = Nick;
    // Tries the plain name first, then numbered ones: a second "Soldier" becomes "Soldier-2", a
    // third "Soldier-3". The stem is cut from the plain name each time, so suffixes do not pile
    // up, and long names stay at 15 characters up to "-9". Each round gives a new name, so the
    // loop ends once it passes those in use.
    for (int32 K = 2; NickTaken(GetWorld(), Controller); ++K)
        Controller->Nick = Nick.Left(NICK_STEM) + FString::Printf("-%d", K);
    return Result;
}

void AKXGameMode::AddPlayer(APlayerController* Controller)
{
    UWorld* World = GetWorld();
    if (!Controller || !World)
        return;
    const FString Weapon = KX::SideGun(LocalSide, Gi ? Gi->Gun : 0);
    // Without a scene the person starts at the origin.
    const FVector Start = Scene ? Scene->Def.Start : FVector(0.0, 0.0, 0.0);
    AKXPlayer* Body = NewPlayer(Controller, LocalSide, Weapon, Start);
    if (!Body)
        return;

    FString At;
    if (FParse::Value(FCommandLine::Get(), "kxat=", At))
    {
        // The text is "x,z" in game metres: "kxat=12.5,-40" puts the body at x 12.5 and z -40, at
        // the fixed height. Without a comma the whole text is x.
        const int32 Comma = At.Find(",");
        const FString XText = Comma == INDEX_NONE ? At : At.Left(Comma);
        const FString ZText = Comma == INDEX_NONE ? FString() : At.Mid(Comma + 1);
        Body->SetActorLocation(
            KX::UEPoint(FVector(ParseCoordinate(XText), KXAT_HEIGHT, ParseCoordinate(ZText))), false, nullptr,
            ETeleportType::TeleportPhysics);
    }

    Controller->Possess(Body);
    Controller->SetViewTarget(Body);

    const char* Cmd = FCommandLine::Get();
    // Also matches "-kxthird=FRONT", which begins with the same text; the longer form is told
    // apart below.
    if (FParse::Contains(Cmd, "-kxthird"))
    {
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        if (ACameraActor* Camera = World->SpawnActor<ACameraActor>(FTransform::Identity, Params))
        {
            const bool bFront = FParse::Contains(Cmd, "-kxthird=FRONT");
            Camera->AttachToActor(Body, FAttachmentTransformRules::KeepRelativeTransform);
            if (USceneComponent* Root = Camera->GetRootComponent())
            {
                // Offsets in engine centimetres relative to the body: 3.3 m ahead or behind, 1.1 m
                // to the side and 0.7 m up. From the front the yaw of 198 turns the camera back
                // towards the body.
                Root->SetRelativeLocation(FVector(bFront ? 330.0 : -330.0, 110.0, 70.0));
                Root->SetRelativeRotation(FRotator(-10.0, bFront ? 198.0 : -8.0, 0.0));
            }
            // Must follow the earlier SetViewTarget(Body), which would otherwise take the view
            // back.
            Controller->SetViewTarget(Camera);
        }
    }
    // Makes the game mode tick after the controller in each frame.
    AddTickPrerequisiteActor(Controller);
}

AKXPlayer* AKXGameMode::NewPlayer(APlayerController* Controller, int32 Side, const FString& Weapon,
                                  const FVector& Feet)
{
    UWorld* World = GetWorld();
    if (!World)
        return nullptr;
    FActorSpawnParameters Params;
    Params.Owner = Controller;
    // The body must appear even where something already stands: TakeOver spawns it at the feet of
    // a soldier who is destroyed only afterwards.
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    // Feet is a point on the ground in game metres, while an actor's location is its capsule
    // centre, so it is raised by 0.9 m before the conversion.
    AKXPlayer* Body = World->SpawnActor<AKXPlayer>(KX::UEPoint(Feet + FVector(0.0, CAPSULE_ABOVE_FEET, 0.0)),
                                                   FRotator(0.0, 0.0, 0.0), Params);
    if (!Body)
        return nullptr;
    Body->Setup(Side, Weapon);
    if (GetNetMode() != NM_Standalone)
    {
        // The spread seed both ends draw from; it stays for the body's life.
        static uint32 Bodies = 0;
        // The counter keeps two bodies made at the same clock reading apart. The multiplication
        // carries differences in the low bits upwards, and the seed is taken from the upper 32
        // bits.
        const uint64 Mixed = (FPlatformTime::Cycles64() + ++Bodies) * 0x9E3779B97F4A7C15ull;
        Body->Ammo.Seed = int32(uint32(Mixed >> 32));
        Body->FillAmmo();
    }
    // This list is what TakeOver searches for launchers and sends its notes to; GiveBack takes the
    // body out again.
    if (Scene)
        Scene->Players.Add(Body);
    return Body;
}

void AKXGameMode::PlayerReady(AKXPlayerController* Controller)
{
    // A repeated call must not count the person twice or queue a second takeover.
    if (!Controller || Controller->bReady)
        return;
    Controller->bReady = true;
    ++PlayersReady;
    // Held weakly, because the controller may be gone before its turn in the queue comes.
    TakeOverQueue.Add(TWeakObjectPtr<AKXPlayerController>(Controller));
}

void AKXGameMode::TakeOver(AKXPlayerController* Controller)
{
    if (!Controller || !Scene)
        return;
    const int32 Side = Controller->Side != 0 ? 1 : 0;
    FString Gun = Controller->Gun;
    // One living person per side may hold a launcher. A later one gets the side's first gun and a
    // note, and the loop stops at the first holder so that the note is sent once.
    if (KX::PlayerWeapon(Gun).bLauncher)
        for (const AKXPlayer* Person : Scene->Players)
            if (IsValid(Person) && Person->Team == Side && Person->bAlive && Person->WeaponRow &&
                Person->WeaponRow->bLauncher)
            {
                const FString First = KX::SideGun(Side, 0);
                Controller->ClientNote(FString::Printf("%s already has the %s: you have the %s.",
                                                       *Person->Nick, *KX::PlayerWeapon(Gun).Display,
                                                       *KX::PlayerWeapon(First).Display),
                                       6.0f, NOTE_COLOUR);
                Gun = First;
                break;
            }

    AKXSoldier* Taken = nullptr;
    AKXSoldier* Candidate = nullptr;
    for (AKXSoldier* Soldier : Scene->TeamSoldiers[Side])
    {
        if (!IsValid(Soldier) || !Soldier->bAlive)
            continue;
        if (Soldier->Weapon.Equals(Gun, ESearchCase::IgnoreCase))
        {
            Taken = Soldier;
            break;
        }
        // A soldier with the wanted weapon wins at once. Otherwise the first living one is kept,
        // but is replaced for as long as he carries a rocket weapon or an "mg42", to leave those
        // with the side. Asked for "thompson" among mg42, bazooka, garand and bar, the choice
        // moves to the garand and stays there. If all are specialists, the last one is taken.
        if (!Candidate || (Candidate->WeaponRow && Candidate->WeaponRow->bRocket) ||
            Candidate->Weapon.Equals("mg42", ESearchCase::IgnoreCase))
            Candidate = Soldier;
    }
    if (!Taken)
        Taken = Candidate;
    // The battle may have ended or the side died out since PreLogin agreed, so the person is
    // refused here too.
    if (!Taken || (Gs && Gs->bOver))
    {
        Controller->ClientRefused(
            "That side has no soldier left for you to take over. Try again in the next battle.");
        return;
    }

    // Made before the soldier is destroyed: if spawning fails, the side keeps him, and the lines
    // below can still read his state.
    AKXPlayer* Body = NewPlayer(Controller, Side, Gun, Taken->Feet());
    if (!Body)
        return;
    Body->Nick = Controller->Nick;
    Body->SoldierName = Taken->SoldierName;
    Body->SlotIndex = Taken->SlotIndex;
    // Rescales health from the soldiers' 70 to the persons' 100: 35 becomes 50. The floor spares a
    // person a nearly dead body: 5 would give 7.1 and becomes 10.
    Body->Hp = std::max(Taken->Hp * 100.0 / 70.0, 10.0);
    Body->SetYaw(Taken->Yaw);
    Body->FillAmmo();
    // His entry in TeamSoldiers is not removed here, so loops over that list must test IsValid.
    Taken->Destroy();
    Controller->Possess(Body);
    AddTickPrerequisiteActor(Controller);
    // Walks a copy, so a change to the list during Say cannot upset the loop. The new body is
    // already in it and gets the message too.
    for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
        if (IsValid(Person) && Person->Team == Side)
            Person->Say(FString::Printf("%s has joined you", *Body->Nick), 3.0, NOTE_COLOUR);
}

void AKXGameMode::GiveBack(AKXPlayer* Person)
{
    if (!Person || !Scene || !Gs)
        return;
    // Comes before the early return, so a dead person, or one leaving after the end, is dropped
    // from the list as well, and the farewell below does not go to the leaver.
    Scene->Players.Remove(Person);
    if (!Person->bAlive || !Gs->bActive || Gs->bOver)
        return;
    const int32 Side = Person->Team != 0 ? 1 : 0;
    FString Weapon = Person->Weapon;
    if (const FString* Mapped = HandbackWeapon(Side, Weapon))
        Weapon = *Mapped;
    AKXSoldier* Soldier = SpawnSoldier(Side, Person->Feet(), Person->SoldierName, Weapon);
    if (!Soldier)
        return;
    // The reverse of the scaling in TakeOver: 50 becomes 35, and never less than 1. Because of the
    // floor there, a soldier taken over at 5 comes back with 7.
    Soldier->Hp = std::max(Person->Hp * 70.0 / 100.0, 1.0);
    Soldier->SlotIndex = Person->SlotIndex;
    // Brings the slot into 0..3 even when negative, since % keeps the sign in C++: -1 gives (-1 +
    // 4) % 4 = 3, and 6 gives 2.
    Soldier->VoiceI = ((Person->SlotIndex % 4) + 4) % 4;
    Soldier->Yaw = Person->Yaw;
    // Yaw is in radians and turns the opposite way to the engine's degrees: pi / 2 becomes -90.
    Soldier->SetActorRotation(FRotator(0.0, -Person->Yaw * 180.0 / KX_PI, 0.0));
    Soldier->PostPos = Person->Feet();
    // The alert state, order and marker are copied from the running battle, so he starts under the
    // orders his side has now.
    Soldier->bAlerted = Gs->bEnemiesAlerted;
    Soldier->Order = Gs->Order[Side];
    Soldier->Marker = Gs->MarkerPos[Side];
    // From here on he counts as a living soldier for PreLogin and can be taken over again.
    Scene->TeamSoldiers[Side].Add(Soldier);
    for (AKXPlayer* Other : TArray<AKXPlayer*>(Scene->Players))
        if (IsValid(Other) && Other->Team == Side)
            Other->Say(FString::Printf("%s has left: %s carries on", *Person->Nick, *Soldier->SoldierName),
                       3.0, NOTE_COLOUR);
}

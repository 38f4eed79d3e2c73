/*
 * Runs one battle on the machine that simulates it. Tick drives everything: until the game is set
 * up it waits for a controller or a pending join, then calls StartGame once, and from the next
 * frame on it runs the steps in a fixed order, with sending and drawing last. StartGame builds the
 * level, both sides and the tanks, but the battle turns live only later, when StepClock calls
 * GoLive. The steps share the lists in Scene, the battle state in Gs and the settings in Gi; loops
 * in which a death or spawn may change a list walk a copy of it.
 */
#include "KXGameMode.h"

#include "Assets/KXBasis.h"
#include "Combatants/KXPosts.h"
#include "Core/CommandLine.h"
#include "Core/FileHelper.h"
#include "Core/Json.h"
#include "Core/PlatformTime.h"
#include "Framework/GameplayStatics.h"
#include "Framework/NetGame.h"
#include "KXAnimal.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Battle/KXHelpers.h"
#include "Render/Renderer.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXGameMode, AGameModeBase)

AKXGameMode* AKXGameMode::Inst = nullptr;

namespace
{
constexpr double PI_D = 3.14159265358979323846;
constexpr double LIVE_AFTER = 0.3;         // battle clock before the battle may go live
constexpr double LULL_AFTER = 12.0;        // team battle: seconds without a kill
constexpr double BOARD_BEHIND = 4.6;       // metres behind the parked truck
constexpr double BOARD_REACH = 3.2;        // ground metres from the boarding point
constexpr double ROTATE_AFTER = 5.0;       // seconds after the end of a waiting server's battle
constexpr double CLOCK_EVERY = 0.5;        // seconds between clock samples
constexpr double CAPSULE_ABOVE_FEET = 0.9; // metres, a body's capsule centre over its feet
constexpr double PERSON_ABOVE_POST = 1.0;  // metres, a person put on a post
constexpr double PINNED_FOR = 3.5;         // seconds a suppressed German stays pinned
constexpr double CONTACT_NOTE_SECONDS = 3.0;
constexpr double DE_CHATTER_AFTER_CONTACT = 1.5; // seconds
const char* const ENTRY_MAP = "/Engine/Maps/Entry";

// Indexed by place in the squad; SpawnSide compares these names with a person's weapon to decide
// whose place that person takes.
const char* const SQUAD_WEAPONS[8] = {"bar",    "bazooka", "garand", "garand",
                                      "garand", "bar",     "garand", "garand"};
const char* const SQUAD_NAMES[8] = {"Mac", "Dutch", "Tex", "Ace", "Red", "Smitty", "Doc", "Gus"};
const char* const GERMAN_NAMES[8] = {"Karl", "Otto", "Fritz", "Hans", "Kurt", "Willi", "Ernst", "Max"};

// A switch read once per process: present or not, and its value.
struct FOnceSwitch
{
    bool bRead = false;
    bool bPresent = false;
    double Value = -1.0;
};
// Both switches live outside the game mode, so their state carries over when a new map brings a
// new mode.
FOnceSwitch WinSwitch; // "kxwin="
FOnceSwitch CowSwitch; // "kxcow="

// A value of -1 means absent or used up. bRead is what stops a later call from restoring a value
// that StepTestKills has already spent.
void ReadOnce(FOnceSwitch& Switch, const char* Match)
{
    if (Switch.bRead)
        return;
    Switch.bRead = true;
    double Value = -1.0;
    Switch.bPresent = FParse::Value(FCommandLine::Get(), Match, Value);
    Switch.Value = Switch.bPresent ? Value : -1.0;
}

// Copies the members of the object member Name of Root that read as text
// (strings, and numbers and booleans in their text form) into Map; arrays,
// objects and nulls are skipped.
void ReadLines(const FJsonObject* Root, const FString& Name, TMap<FString, FString>& Map)
{
    const FJsonObject* Lines = Root ? Root->GetObjectField(Name) : nullptr;
    if (!Lines)
        return;
    for (const FJsonObject::FMember& Member : *Lines)
        if (Member.Value.IsString() || Member.Value.IsNumber() || Member.Value.IsBool())
            Map.Add(Member.Key, Member.Value.AsString());
}

// Game yaw is in radians and turns the opposite way to the engine's yaw in degrees, so PI becomes
// -180.
FRotator RotationOfYaw(double GameYaw)
{
    return FRotator(0.0, -GameYaw * 180.0 / PI_D, 0.0);
}

bool IsPlainSwitch(const char* Name)
{
    return FParse::Param(FCommandLine::Get(), Name);
}

// Moves without a sweep, so nothing on the way blocks it. Above lifts the point from the feet to
// the actor's own location, 0.9 m for a soldier.
void TeleportFeet(AActor* Actor, const FVector& Feet, double Above)
{
    if (Actor)
        Actor->SetActorLocation(KX::UEPoint(Feet + FVector(0.0, Above, 0.0)), false, nullptr,
                                ETeleportType::TeleportPhysics);
}
} // namespace

// Test hooks that stay null unless a test sets them, so each caller checks first.
void (*KXTest::GrenadeFuseSeam)(const AKXGameMode::FGrenade& Grenade) = nullptr;
void (*KXTest::ShownSeam)(const AKXGameState& State) = nullptr;

// Lets the next ReadOnce parse the command line again, for a test that runs with a different one.
void KXTest::ResetDirectorSwitches()
{
    WinSwitch = FOnceSwitch();
    CowSwitch = FOnceSwitch();
}

// Offsets in metres from the level's start point. An index above 7 shares the last slot.
FVector KX::Slot(int32 I)
{
    static const FVector Slots[8] = {
        FVector(-3.0, 0.0, -1.5), FVector(3.0, 0.0, -1.5), FVector(-6.0, 0.0, 0.8), FVector(6.0, 0.0, 0.8),
        FVector(-2.0, 0.0, 3.2),  FVector(2.0, 0.0, 3.2),  FVector(-5.0, 0.0, 5.0), FVector(5.0, 0.0, 5.0)};
    return Slots[std::clamp(I, 0, 7)];
}

void JoinFromCommandLine(UKXGameInstance* Instance, const FString& Address)
{
    if (!Instance)
        return;
    Instance->bOnline = true;
    Instance->bMultiplayer = true;
    Instance->Server = Address;
    const char* Cmd = FCommandLine::Get();
    int32 Team = 0;
    if (FParse::Value(Cmd, "-team=", Team))
        Instance->Side = Team;
    // Side must be settled before the gun is looked up, because the same choice number names a
    // different gun list per side.
    Instance->Side = Instance->Side > 0 ? 1 : 0;
    FString Gun;
    if (FParse::Value(Cmd, "-gun=", Gun))
        for (int32 Choice = 0; Choice < 4; ++Choice)
            if (KX::SideGun(Instance->Side, Choice).Equals(Gun, ESearchCase::IgnoreCase))
                Instance->Gun = Choice;
    FString Name;
    if (FParse::Value(Cmd, "-name=", Name))
        Instance->Nick = UKXGameInstance::CleanNick(Name);
    // Join comes last, once address, side, gun and nick are all in place.
    if (AKXPlayerController* Controller =
            Cast<AKXPlayerController>(Instance->GetFirstLocalPlayerController()))
        Controller->Join();
}

AKXGameMode::AKXGameMode()
{
    HUDClass = AKXHUD::StaticClass();
    PlayerControllerClass = AKXPlayerController::StaticClass();
    GameStateClass = AKXGameState::StaticClass();
    // Together with the empty HandleStartingNewPlayer this keeps the engine from spawning a pawn
    // by itself; StartGame adds standalone players through AddPlayer.
    DefaultPawnClass = nullptr;
    bUseSeamlessTravel = false;
    PrimaryActorTick.bCanEverTick = true;
    // Tick must run in a pause so that a failed join can still return to the entry map; the battle
    // steps are held back by the IsPaused test instead.
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void AKXGameMode::BeginPlay()
{
    AGameModeBase::BeginPlay();
    Inst = this;
}

void AKXGameMode::EndPlay(EEndPlayReason::Type Reason)
{
    // Cleared only if it still points here, so an old mode that ends late does not wipe the entry
    // of its successor.
    if (Inst == this)
        Inst = nullptr;
    AGameModeBase::EndPlay(Reason);
}

void AKXGameMode::Tick(float DeltaSeconds)
{
    AGameModeBase::Tick(DeltaSeconds);
    UWorld* World = GetWorld();
    if (!World)
        return;
    UKXGameInstance* Instance = World->GetGameInstance<UKXGameInstance>();
    if (Instance && Instance->bToEntry)
    {
        // Cleared before the map opens; the instance outlives the map, and the next mode would
        // otherwise open the entry map again.
        Instance->bToEntry = false;
        Instance->bJoining = false;
        UGameplayStatics::OpenLevel(this, FName(ENTRY_MAP), true, FString());
        return;
    }

    AKXGameState* State = World->GetGameState<AKXGameState>();
    if (!bSetUp && (!State || !State->bStarted))
    {
        // Nothing is built until a controller exists, because StartGame hands the standalone
        // controllers their players and menu.
        if (World->GetPlayerControllers().IsEmpty())
            return;
        if (Instance)
        {
            FString Address;
            if (!Instance->bStarted && FParse::Value(FCommandLine::Get(), "-join=", Address) &&
                !Address.IsEmpty())
            {
                // Marks the command line as used, so the join is tried once per process and a
                // later return to the entry map does not start it again.
                Instance->bStarted = true;
                JoinFromCommandLine(Instance, Address);
            }
            // No local battle is built while a join is under way.
            if (Instance->bJoining)
                return;
        }
        StartGame();
        return;
    }
    if (World->IsPaused())
        return;

    // A long frame is cut to MAX_FRAME_SECONDS, so that after a hitch the battle falls behind real
    // time rather than taking one huge step.
    const double Dt = std::clamp(double(DeltaSeconds), 0.0, KX::MAX_FRAME_SECONDS);
    // The clock goes first, so that every later step sees this frame's time; StepTestKills relies
    // on the clock having moved by the same Dt.
    StepClock(Dt);
    StepTestKills(Dt);
    StepTruck(Dt);
    if (Gs && Gs->bTeamBattle && Gs->bActive && !Gs->bOver && !bLull && Gs->Clock - LastKill > LULL_AFTER)
        bLull = true;
    StepPeople(Dt);
    if (Gs && Gs->bTeamBattle && Gs->bActive && !Gs->bOver)
        BreakStandoff();
    StepSimulation(Dt);
    // Projectiles and fuses follow the soldiers and tanks, so whatever is fired or thrown during
    // StepSimulation already gets its first step in this frame.
    StepRockets(Dt);
    StepFuses(Dt);
    Chatter(Dt);
    if (Gs && KXTest::ShownSeam)
        KXTest::ShownSeam(*Gs);
    // Sent after all the steps that can queue rockets and blasts, so that a frame's events leave
    // in that same frame. The test hook looks at them just before.
    if (Gs)
        Gs->SendShown();
    if (Scene)
        Scene->Present(Dt);
}

// Left empty to replace the engine's default, which would try to spawn a pawn for each new
// controller.
void AKXGameMode::HandleStartingNewPlayer_Implementation(APlayerController* NewPlayer)
{
    (void)NewPlayer;
}

// Builds the battle in a fixed order: command line, level, rules, players, then soldiers and
// tanks. The soldiers depend on all the steps before them, since SpawnSide reads the level
// definition, the team-battle flag, the squad size and the people already present.
void AKXGameMode::StartGame()
{
    UWorld* World = GetWorld();
    if (!World)
        return;
    bSetUp = true;
    Inst = this;
    GNearClippingPlane = 5.0f;
    Scene = World->GetSubsystem<UKXScene>();
    Gs = World->GetGameState<AKXGameState>();
    Gi = World->GetGameInstance<UKXGameInstance>();
    const char* Cmd = FCommandLine::Get();
    const bool bStandalone = GetNetMode() == NM_Standalone;

    // The first start of the process reads the level, side and gun once.
    // NOTE: the start menu's decision below needs this value from before it is set.
    const bool bFirstStart = Gi && !Gi->bStarted;
    if (bFirstStart)
    {
        Gi->bStarted = true;
        int32 LevelNumber = 0;
        // The switch counts from 1, so "level=3" gives index 2. Zero and negative numbers give a
        // negative index, which the clamp below turns into the first level.
        if (FParse::Value(Cmd, "level=", LevelNumber))
            Gi->Level = std::max(LevelNumber, -1) - 1;
        int32 TeamSwitch = 0;
        if (FParse::Value(Cmd, "-team=", TeamSwitch))
        {
            Gi->bMultiplayer = true;
            Gi->Side = TeamSwitch > 0 ? 1 : 0;
        }
        FString GunName;
        if (FParse::Value(Cmd, "-gun=", GunName))
        {
            // An unknown gun name ends up as choice 0, not as the earlier choice.
            Gi->Gun = 0;
            for (int32 Choice = 0; Choice < 4; ++Choice)
                if (KX::SideGun(Gi->Side, Choice).Equals(GunName, ESearchCase::IgnoreCase))
                {
                    Gi->Gun = Choice;
                    break;
                }
        }
    }

    int32 LevelIndex = 0;
    if (Gi)
    {
        // Ten levels, 0 to 9; StepPeople draws from the same ten.
        LevelIndex = std::clamp(Gi->Level, 0, 9);
        Gi->Level = LevelIndex;
    }
    if (Gs)
        Gs->LevelIndex = LevelIndex;

    FString LinesText;
    if (FFileHelper::LoadFileToString(LinesText, KX::RawPath("sounds/voice/lines.json")))
    {
        FJsonValue Root;
        if (FJsonReader::Parse(LinesText, Root) && Root.IsObject())
            ReadLines(&Root.AsObject(), "us", UsLines);
    }

    if (Scene)
        Scene->Build(LevelIndex);

    LocalSide = Gi ? Gi->Side : 0;
    FParse::Value(Cmd, "-side=", PerSide);
    PerSide = std::clamp(PerSide, 1, 8);
    // A count above zero holds the clock in StepClock until that many people are ready, and also
    // turns on the change of level after a battle. "nowait" skips both.
    if (GetNetMode() == NM_DedicatedServer && !IsPlainSwitch("nowait"))
    {
        PlayersNeeded = 1;
        FParse::Value(Cmd, "-players=", PlayersNeeded);
    }

    // Playing the German side makes it a team battle even without multiplayer. The computer's side
    // is then the other one: with LocalSide 1, AiSide is 0.
    const bool bTeamBattle = Gi && (Gi->bMultiplayer || Gi->Side == 1);
    if (Gs)
        Gs->bTeamBattle = bTeamBattle;
    if (bTeamBattle)
        AiSide = 1 - LocalSide;

    // People must exist before SpawnSide runs, because in a team battle each takes the place of
    // one computer soldier.
    if (bStandalone)
        for (APlayerController* Controller : TArray<APlayerController*>(World->GetPlayerControllers()))
            if (Cast<AKXPlayerController>(Controller))
                AddPlayer(Controller);

    const bool bTanks = !bTeamBattle && (Gi ? Gi->Tanks : true);
    if (Gs)
    {
        // SpawnSide reads the squad size from the game state, so it has to be stored before the
        // sides are spawned.
        Gs->bBuiltTanks = bTanks;
        Gs->BuiltSquad = Gi ? Gi->SquadSize : 5;
    }
    if (Gi)
        Gi->Save();

    SpawnSide(0);
    SpawnSide(1);

    if (bTanks && Scene)
    {
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        for (const FKXTankSpot& Spot : TArray<FKXTankSpot>(Scene->Def.TankSpots))
            if (AKXTank* Tank = World->SpawnActor<AKXTank>(FTransform::Identity, Params))
            {
                Tank->Setup(Spot.Team, Spot.Pos, Spot.Yaw);
                Scene->Tanks.Add(Tank);
            }
    }

    if (Gs)
    {
        Gs->Objective[1] = "Hold the line against the Americans";
        const bool bFlank = Scene && !Scene->Def.FlankObjective.IsEmpty();
        Gs->Objective[0] = bFlank ? Scene->Def.FlankObjective : FString("Wipe out the German squad");
    }

    // A team battle never starts with the truck ride. The request is cleared once used, so it
    // holds for a single start.
    if (bTeamBattle)
        bRideIn = false;
    else
        bRideIn = (Gi && Gi->bRideInNext) ? true : IsPlainSwitch("kxarrive");
    if (Gi)
        Gi->bRideInNext = false;

    if (Gs)
        Gs->bStarted = true;

    if (bStandalone)
    {
        bool bMenu = false;
        if (Gi)
        {
            // The first start of the process opens the menu unless "nomenu" is given; otherwise
            // bShowMenu decides, which Fail sets. It is cleared here so that the following start
            // goes straight into the battle.
            bMenu = (bFirstStart && !IsPlainSwitch("nomenu")) ? true : Gi->bShowMenu;
            Gi->bShowMenu = false;
        }
        for (APlayerController* Controller : TArray<APlayerController*>(World->GetPlayerControllers()))
            if (AKXPlayerController* Game = Cast<AKXPlayerController>(Controller))
                Game->BattleReady(bMenu);
    }
}

// Fills a side's places. In a team battle people claim places first and soldiers take the rest, so
// 5 a side with two people gives three soldiers. Otherwise the Germans get one soldier per post
// and the Americans the chosen squad size.
void AKXGameMode::SpawnSide(int32 Side)
{
    if (!Scene)
        return;
    const FKXLevelDef& Def = Scene->Def;
    const bool bTeamBattle = Gs && Gs->bTeamBattle;
    const int32 SideIndex = Side == 0 ? 0 : 1;
    int32 Count = 0;
    if (bTeamBattle)
        Count = PerSide;
    else if (SideIndex == 1)
        Count = Def.Posts.Num();
    else
        Count = std::clamp(Gs ? Gs->BuiltSquad : 5, 0, 8);

    TArray<FString> Weapons;
    TArray<uint8> Taken;
    for (int32 J = 0; J < Count; ++J)
    {
        if (SideIndex == 0)
            Weapons.Add(SQUAD_WEAPONS[std::min(J, 7)]);
        else
            Weapons.Add(J < Def.PostWeapons.Num() ? Def.PostWeapons[J] : FString("g43"));
        Taken.Add(0);
    }

    // NOTE: a level without posts or a second line has no spot to repeat;
    // its Germans stand at the origin rather than divide by zero.
    auto GermanSpot = [&Def](int32 J) -> FVector
    {
        const int32 NumPosts = Def.Posts.Num();
        // Posts come first, then the second line in turn, then posts again. With 3 posts and 2
        // fall-back posts, place 6 gives (6 - 3) % 2 = 1, the second fall-back post.
        if (J < NumPosts)
            return Def.Posts[J];
        if (Def.FallBackPosts.Num() > 0)
            return Def.FallBackPosts[(J - NumPosts) % Def.FallBackPosts.Num()];
        if (NumPosts > 0)
            return Def.Posts[J % NumPosts];
        return FVector(0.0, 0.0, 0.0);
    };

    if (bTeamBattle)
        for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
        {
            if (!IsValid(Person) || Person->Team != Side)
                continue;
            // A person takes the first free place with a matching weapon, otherwise the last free
            // place. With more people than places, the surplus keeps no place and is not moved.
            int32 Pick = INDEX_NONE;
            for (int32 J = 0; J < Count && Pick == INDEX_NONE; ++J)
                if (!Taken[J] && Weapons[J].Equals(Person->Weapon, ESearchCase::IgnoreCase))
                    Pick = J;
            for (int32 J = Count - 1; J >= 0 && Pick == INDEX_NONE; --J)
                if (!Taken[J])
                    Pick = J;
            if (Pick == INDEX_NONE)
                continue;
            Taken[Pick] = 1;
            Person->SlotIndex = Pick;
            if (SideIndex == 1)
            {
                TeleportFeet(Person, GermanSpot(Pick), PERSON_ABOVE_POST);
                Person->SetYaw(PI_D);
            }
        }

    // J is the place, K the count of soldiers actually spawned. If a person took place 0, the
    // soldier of place 1 has K = 0. Americans line up by K without gaps, while Germans keep J as
    // PostIndex, which ApplyPosts needs.
    int32 K = 0;
    for (int32 J = 0; J < Count; ++J)
    {
        if (Taken[J])
            continue;
        if (SideIndex == 1)
        {
            const FVector Spot = GermanSpot(J);
            AKXSoldier* Soldier = SpawnSoldier(1, Spot, GERMAN_NAMES[J % 8], Weapons[J]);
            if (!Soldier)
                continue;
            Soldier->Order = 1;
            Soldier->PostIndex = J;
            Soldier->SlotIndex = K;
            Soldier->PostPos = Spot;
            Soldier->Yaw = PI_D;
            Soldier->SetActorRotation(RotationOfYaw(PI_D));
            Soldier->bReleased = Def.ExcludedPosts.Contains(J);
            // The first DefenderCount places hold their posts; ApplyPosts may change this when the
            // battle goes live.
            Soldier->bHoldsPost = J < Def.DefenderCount;
            Soldier->VoiceI = J % 4;
            Scene->TeamSoldiers[1].Add(Soldier);
        }
        else
        {
            AKXSoldier* Soldier =
                SpawnSoldier(0, Def.Start + KX::Slot(K), SQUAD_NAMES[std::min(K, 7)], Weapons[J]);
            if (!Soldier)
                continue;
            Soldier->SlotIndex = K;
            Soldier->VoiceI = K % 4;
            Scene->TeamSoldiers[0].Add(Soldier);
        }
        ++K;
    }
}

// Adds the soldier to the list that StepSimulation walks, but not to TeamSoldiers; the caller must
// do that, or the soldier can never be a target. Returns null if the spawn fails.
AKXSoldier* AKXGameMode::SpawnSoldier(int32 Side, const FVector& Feet, const FString& Name,
                                      const FString& Weapon)
{
    UWorld* World = GetWorld();
    if (!World)
        return nullptr;
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXSoldier* Soldier = World->SpawnActor<AKXSoldier>(
        KX::UEPoint(Feet + FVector(0.0, CAPSULE_ABOVE_FEET, 0.0)), FRotator(0.0, 0.0, 0.0), Params);
    if (!Soldier)
        return nullptr;
    Soldier->Setup(Side, Name, Weapon);
    if (Scene)
        Scene->Soldiers.Add(Soldier);
    return Soldier;
}

// Returns null when nobody is alive. A sole survivor is returned without drawing from the random
// generator.
AKXSoldier* AKXGameMode::RandomAlive(const TArray<AKXSoldier*>& List) const
{
    TArray<AKXSoldier*> Alive;
    for (AKXSoldier* Soldier : List)
        if (IsValid(Soldier) && Soldier->bAlive)
            Alive.Add(Soldier);
    if (Alive.IsEmpty())
        return nullptr;
    if (Alive.Num() == 1)
        return Alive[0];
    return Alive[int32(KX::Rng().Below(uint32(Alive.Num())))];
}

void AKXGameMode::StepPeople(double Dt)
{
    UWorld* World = GetWorld();
    // The rest serves networked games only; a standalone battle leaves here.
    if (!World || GetNetMode() == NM_Standalone)
        return;
    Remember();

    ClockWait -= Dt;
    if (ClockWait <= 0.0)
    {
        ClockWait = CLOCK_EVERY;
        const double Now = FPlatformTime::Seconds();
        for (APlayerController* Controller : TArray<APlayerController*>(World->GetPlayerControllers()))
            if (AKXPlayerController* Game = Cast<AKXPlayerController>(Controller))
                if (Game->bReady)
                    Game->ClientClock(Now);
    }

    if (Gs && Gs->bActive)
    {
        // Controllers queued during these calls wait for the next frame.
        TArray<TWeakObjectPtr<AKXPlayerController>> Queue = std::move(TakeOverQueue);
        // A moved-from array has no promised content, so it is emptied explicitly. The entries are
        // weak pointers, and a controller that has since gone is skipped.
        TakeOverQueue.Empty();
        for (const TWeakObjectPtr<AKXPlayerController>& Entry : Queue)
            if (AKXPlayerController* Controller = Entry.Get())
                TakeOver(Controller);
    }

    for (APlayerController* Controller : TArray<APlayerController*>(World->GetPlayerControllers()))
        if (AKXPlayerController* Game = Cast<AKXPlayerController>(Controller))
            Game->ApplyPendingOrder();
    if (Scene)
        for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
            if (IsValid(Person))
                Person->ServerStep(Dt);

    // Only a server that waits for players moves on by itself, ROTATE_AFTER seconds after the end.
    if (Gs && Gs->bOver && PlayersNeeded > 0)
    {
        SinceOver += Dt;
        if (SinceOver > ROTATE_AFTER && Gi)
        {
            // Pushed far below zero so that the travel is not requested again each frame while the
            // map change is pending.
            SinceOver = -1e9;
            // RandomLevel avoids LastLevel, so storing the level just played guarantees a
            // different one.
            Gi->LastLevel = Gs->LevelIndex;
            Gi->Level = Gi->RandomLevel(10);
            FNetGame::ServerTravel(*World, ENTRY_MAP);
        }
    }
}

// Prefers the first living person of the side, falls back to the first dead one, and returns null
// if the side has nobody.
AKXPlayer* AKXGameMode::Leader(int32 Side) const
{
    if (!Scene)
        return nullptr;
    AKXPlayer* First = nullptr;
    for (AKXPlayer* Person : Scene->Players)
    {
        if (!IsValid(Person) || Person->Team != Side)
            continue;
        if (Person->bAlive)
            return Person;
        if (!First)
            First = Person;
    }
    return First;
}

void AKXGameMode::StepClock(double Dt)
{
    if (!Gs)
        return;
    if (Gs->bActive)
    {
        Gs->Clock += Dt;
        return;
    }
    // While people are missing the clock stands still, but StartWait keeps running down. With
    // PlayersNeeded at 0 nobody is waited for.
    const bool bWaiting = PlayersReady < PlayersNeeded;
    if (!bWaiting)
        Gs->Clock += Dt;
    StartWait -= Dt;
    if (StartWait <= 0.0 && Gs->Clock > LIVE_AFTER && !bWaiting)
        GoLive();
}

void AKXGameMode::GoLive()
{
    if (Scene)
    {
        Scene->Grids[0].Build(GetWorld(), false);
        Scene->Grids[1].Build(GetWorld(), true);
        // Copied before the erosion, so that grid 1 keeps its full extent and only grid 2 shrinks.
        Scene->Grids[2] = Scene->Grids[1];
        Scene->Grids[2].Erode(1.5);
        if (!IsPlainSwitch("kxfixed"))
            ApplyPosts();
    }
    // Raised after the grids and posts are done, so the steps that test it never see a
    // half-prepared battlefield.
    Gs->bActive = true;
    if (bRideIn)
        BeginArrival();
}

// Moves the Germans from their provisional places to the picked posts. It also lowers FallBackAt
// in the shared level definition, so it must run only once per built level.
void AKXGameMode::ApplyPosts()
{
    TArray<FKXGermanPost> Posts;
    KX_PickPosts(Scene, (Gs && Gs->bTeamBattle) ? PerSide : 0, Posts);
    FKXLevelDef& Def = Scene->Def;
    const int32 Manned = std::min(Posts.Num(), Def.Posts.Num());
    // Each manned post that is not held lowers the fall-back count by one, but never below 1: 4
    // with two such posts becomes 2, with five it becomes 1.
    for (int32 I = 0; I < Manned; ++I)
        if (Def.DefenderCount > 0 && !Posts[I].bHold && Def.FallBackAt > 1)
            --Def.FallBackAt;
    for (AKXSoldier* Soldier : Scene->TeamSoldiers[1])
    {
        if (!IsValid(Soldier) || Soldier->PostIndex < 0 || Soldier->PostIndex >= Posts.Num())
            continue;
        const FKXGermanPost& Post = Posts[Soldier->PostIndex];
        Soldier->PostPos = Post.Pos;
        Soldier->bHoldsPost = Post.bHold;
        // A soldier stays released only if the new post is one to hold.
        Soldier->bReleased = Soldier->bReleased && Post.bHold;
        TeleportFeet(Soldier, Post.Pos, CAPSULE_ABOVE_FEET);
    }
    // A person's SlotIndex and a soldier's PostIndex are both place numbers from SpawnSide, and
    // each place has one owner, so nobody shares a post.
    for (AKXPlayer* Person : Scene->Players)
        if (IsValid(Person) && Person->Team == 1 && Person->SlotIndex >= 0 && Person->SlotIndex < Posts.Num())
            TeleportFeet(Person, Posts[Person->SlotIndex].Pos, PERSON_ABOVE_POST);
}

void AKXGameMode::StepTestKills(double Dt)
{
    if (!Gs)
        return;
    ReadOnce(WinSwitch, "kxwin=");
    ReadOnce(CowSwitch, "kxcow=");
    if (WinSwitch.Value >= 0.0 && Gs->bActive && Gs->Clock > WinSwitch.Value)
    {
        WinSwitch.Value = -1.0; // once per process
        AKXPlayer* Killer = Leader();
        if (Scene)
        {
            for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->TeamSoldiers[1]))
                if (IsValid(Soldier))
                    Soldier->Hurt(999.0, Soldier->Feet(), Killer);
            for (AKXTank* Tank : TArray<AKXTank*>(Scene->Tanks))
                if (IsValid(Tank) && Tank->Team != 0 && Tank->bAlive)
                {
                    // Damage 0 spares everyone on foot, while 9999 goes to the tank. The blast
                    // sits exactly at the tank's centre height, so its distance is 0 and within
                    // reach.
                    ExplodeAt(Tank->Pos + FVector(0.0, 1.0, 0.0), 0, Killer, 4.0, 0.0, 9999.0, 0);
                    break;
                }
        }
    }
    // True in the one frame in which the clock passes the value. With value 2 and steps of 0.1, it
    // holds at 2.05, since 2 >= 1.95, but not at 2.15, since 2 < 2.05. Nothing is used up, so it
    // fires again in the next battle.
    if (CowSwitch.bPresent && Gs->bActive && Scene && Gs->Clock > CowSwitch.Value &&
        CowSwitch.Value >= Gs->Clock - Dt)
    {
        const TArray<AKXSoldier*>& Americans = Scene->TeamSoldiers[0];
        for (int32 I = 0; I < 2 && I < Scene->Animals.Num(); ++I)
            if (AKXAnimal* Animal = Scene->Animals[I]; IsValid(Animal))
                Animal->Hurt(999.0, Animal->Pos, I < Americans.Num() ? Americans[I] : nullptr);
    }
}

void AKXGameMode::StepTruck(double Dt)
{
    AKXTruck* Truck = Scene ? Scene->Truck : nullptr;
    if (!IsValid(Truck))
        return;
    Truck->Step(Dt);
    // Riders turn with the truck by the yaw it gained in this step, so Step has to run first.
    for (AKXPlayer* Person : Scene->Players)
        if (IsValid(Person) && Person->Truck == Truck)
            Person->Yaw += Truck->YawStep;
    if (bArriving && Truck->State >= 1)
        EndArrival();
    if (Truck->State == 1 && !Truck->bArrival)
    {
        // The boarding point lies behind the truck: at yaw 0 that is 4.6 m toward +Z, at yaw PI/2
        // it is 4.6 m toward +X.
        const double BoardX = Truck->Pos.X + BOARD_BEHIND * std::sin(Truck->Yaw);
        const double BoardZ = Truck->Pos.Z + BOARD_BEHIND * std::cos(Truck->Yaw);
        for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->TeamSoldiers[0]))
        {
            if (!IsValid(Soldier) || !Soldier->bAlive || Soldier->bRiding)
                continue;
            const FVector Feet = Soldier->Feet();
            // Height is ignored. BoardSeat counts on across frames, so successive soldiers get
            // successive seats, starting over after eight.
            if (std::hypot(Feet.X - BoardX, Feet.Z - BoardZ) <= BOARD_REACH)
                Soldier->Board(Truck, BoardSeat++ % 8);
        }
    }
    // A negative VictoryWait means no countdown. Crossing zero calls Victory once, and the
    // negative value left behind keeps this branch shut.
    if (VictoryWait >= 0.0 && Gs && !Gs->bOver)
    {
        VictoryWait -= Dt;
        if (VictoryWait < 0.0)
            Victory();
    }
}

void AKXGameMode::StepSimulation(double Dt)
{
    if (!Scene)
        return;
    // Copies, because a step may kill or spawn and so change the lists. The check on each entry
    // covers one destroyed earlier in the same loop.
    for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->Soldiers))
        if (IsValid(Soldier))
            Soldier->Step(Dt);
    for (AKXTank* Tank : TArray<AKXTank*>(Scene->Tanks))
        if (IsValid(Tank))
            Tank->Step(Dt);
    for (AKXAnimal* Animal : TArray<AKXAnimal*>(Scene->Animals))
        if (IsValid(Animal))
            Animal->Step(Dt);
}

void AKXGameMode::StepFuses(double Dt)
{
    // From the end, so that moving the last entry into a freed place never
    // skips an unvisited one.
    for (int32 I = Grenades.Num() - 1; I >= 0; --I)
    {
        Grenades[I].Fuse -= Dt;
        if (Grenades[I].Fuse > 0.0)
            continue;
        // Copied and removed before the explosion, whose deaths run the rules and may change the
        // list, which would leave a reference dangling. A grenade added meanwhile goes to the end
        // and starts burning in the next frame.
        const FGrenade Expired = Grenades[I];
        Grenades.RemoveAtSwap(I);
        if (KXTest::GrenadeFuseSeam)
            KXTest::GrenadeFuseSeam(Expired);
        ExplodeGrenade(Expired);
    }
}

// Collects the living enemies of Team on foot; a person inside a tank is left out, and tanks
// themselves are not listed. Any team other than 1 gets the Germans. Out is emptied first, even
// without a scene.
void AKXGameMode::TargetsFor(int32 Team, TArray<AActor*>& Out) const
{
    Out.Reset();
    if (!Scene)
        return;
    for (AKXSoldier* Soldier : Scene->TeamSoldiers[Team == 1 ? 0 : 1])
        if (IsValid(Soldier) && Soldier->bAlive)
            Out.Add(Soldier);
    for (AKXPlayer* Person : Scene->Players)
        if (IsValid(Person) && Person->Team != Team && Person->bAlive && !Person->Tank)
            Out.Add(Person);
}

// Measures straight-line distance, height included. On a tie the earlier entry wins, so soldiers
// come before people; without targets the result is null.
AActor* AKXGameMode::NearestTarget(int32 Team, const FVector& Point) const
{
    TArray<AActor*> Targets;
    TargetsFor(Team, Targets);
    AActor* Best = nullptr;
    double BestDist = 1e9;
    for (AActor* Target : Targets)
    {
        const double Dist = FVector::Dist(KX::PosOf(Target), Point);
        if (Dist < BestDist)
        {
            BestDist = Dist;
            Best = Target;
        }
    }
    return Best;
}

// Anything that is not a soldier, person or animal counts as ground, including tanks and a null
// actor.
int32 AKXGameMode::ShotEnd(const AActor* Actor)
{
    if (const AKXSoldier* Soldier = Cast<AKXSoldier>(Actor))
        return Soldier->Team != 0 ? KXShot::German : KXShot::American;
    if (const AKXPlayer* Person = Cast<AKXPlayer>(Actor))
        return Person->Team != 0 ? KXShot::German : KXShot::American;
    if (Cast<AKXAnimal>(Actor))
        return KXShot::Animal;
    return KXShot::Ground;
}

void AKXGameMode::AlertEnemies(const FVector& At)
{
    if (!Gs || Gs->bEnemiesAlerted)
        return;
    // Set before the shouts below, so the alarm is raised once per battle however many blasts
    // follow.
    Gs->bEnemiesAlerted = true;
    if (Scene)
    {
        for (AKXSoldier* German : Scene->TeamSoldiers[1])
        {
            if (!IsValid(German))
                continue;
            German->bAlerted = true;
            // A soldier who has already seen someone keeps that position; the others are given the
            // place of the noise.
            if (!German->bSeen)
            {
                German->LastSeen = At;
                German->bSeen = true;
            }
        }
        for (AKXTank* Tank : Scene->Tanks)
            if (IsValid(Tank))
                Tank->bAlerted = true;
        for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
            if (IsValid(Person))
                Person->Say(Person->Team == 0 ? FString("Contact! The Germans know you're here.")
                                              : FString("Contact! The Americans are here."),
                            CONTACT_NOTE_SECONDS, KX::NOTE_COLOUR);
        if (AKXSoldier* American = RandomAlive(Scene->TeamSoldiers[0]))
            Shout(American, "contact", true, true);
        if (AKXSoldier* German = RandomAlive(Scene->TeamSoldiers[1]))
            Shout(German, "ami", true, true);
    }
    DeChatterWait = DE_CHATTER_AFTER_CONTACT;
}

// Affects Germans only, whoever fired, by ground distance and strictly inside Radius. In a team
// battle only those at their posts are pinned. The time is set anew rather than added, so steady
// fire keeps a man pinned until 3.5 seconds after the last call.
void AKXGameMode::Suppress(const FVector& At, double Radius)
{
    if (!Scene)
        return;
    const bool bTeamBattle = Gs && Gs->bTeamBattle;
    for (AKXSoldier* German : Scene->TeamSoldiers[1])
    {
        if (!IsValid(German) || !German->bAlive)
            continue;
        if (KX::GroundDist(German->Feet(), At) >= Radius)
            continue;
        if (!bTeamBattle || German->IsAtPost())
            German->PinnedTime = PINNED_FOR;
    }
}

#pragma once
// AKXGameMode: the battle director, one per world on the server or in a
// single-player game (a client has none). It sets up one battle (StartGame),
// runs the battle's fixed order of work every frame (Tick), admits players
// and hands bodies over, and holds the battle's explosives, history and
// voices. The rest of the game reaches it through Inst, which is null when
// no battle runs on this machine. Game space: metres, Y up; times are
// battle-clock seconds unless a line says otherwise.
// - It names the game's HUD, controller and game state, has no default pawn
//   (every body is spawned by the game) and ticks also while the engine is
//   paused (its frame then stops after the pause test).
// - StartGame runs once per director; the first-start switches ("level=",
//   "-team=", "-gun=") once per process, guarded by the game instance.
// - Command-line numbers that do not parse are absent; "-side=" is clamped
//   to 1..8, "level=" to a level of 0..9.
// - "kxwin=" and "kxcow=" are read once per process; KXTest::ResetDirectorSwitches
//   forgets them (tests only).

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/Map.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Framework/GameModeBase.h"

class AActor;
class AKXGameState;
class AKXGrenade;
class AKXPlayer;
class AKXPlayerController;
class AKXSoldier;
class AKXTank;
class UKXGameInstance;
class UKXScene;

UCLASS()
class AKXGameMode : public AGameModeBase
{
    GENERATED_BODY()

public:
    // One recorded pose of one body for lag compensation (platform-clock time).
    struct FWas
    {
        double When = 0.0;
        FVector Pos = FVector(0.0, 0.0, 0.0); // feet point, game metres
        double Height = 1.8;
        double HeadHeight = 1.48; // above the feet a hit counts as a head hit
    };

    // The result of one hit scan.
    struct FStruck
    {
        bool bHit = false;                   // the shot struck the world or a body
        bool bBody = false;                  // the shot struck an enemy body
        bool bHead = false;                  // above the body's head height
        FVector At = FVector(0.0, 0.0, 0.0); // where the shot ended, game metres
        AActor* Actor = nullptr;
    };

    // A live grenade with its fuse.
    struct FGrenade
    {
        TWeakObjectPtr<AKXGrenade> Grenade;
        int32 Team = 0; // 0 the American values, any other the German ones
        TWeakObjectPtr<AActor> Thrower;
        double Fuse = 2.4; // seconds left
    };

    // A live rocket or tank shell: a straight-line projectile.
    struct FRocket
    {
        AActor* Visual = nullptr;
        FVector Pos = FVector(0.0, 0.0, 0.0); // game metres
        FVector Vel = FVector(0.0, 0.0, 0.0); // metres per second
        int32 Team = 0;
        TWeakObjectPtr<AActor> Instigator;
        AKXTank* Tank = nullptr; // the firing tank of a shell
        double Life = 4.0;
        double Trail = 0.0;
        uint8 Id = 0; // projectile number 1..255
        double Radius = 0.0;
        double Damage = 0.0;
        double TankDamage = 0.0;
    };

    AKXGameMode();

    void BeginPlay() override;
    void EndPlay(EEndPlayReason::Type Reason) override;
    // The director's frame, in its fixed order.
    void Tick(float DeltaSeconds) override;
    // The engine does nothing for a new player: the game gives bodies itself.
    void HandleStartingNewPlayer_Implementation(APlayerController* NewPlayer) override;
    // Turns a late joiner away while the battle runs and his side has no soldier left.
    void PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                  FString& ErrorMessage) override;
    // Reads the joiner's side, gun and nick from the connection's options
    // (networked games only); answers the engine's own result.
    FString InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                          const FString& Options, const FString& Portal = FString()) override;

    // The running director, or null.
    static AKXGameMode* Inst;

    // Set-up of one battle.
    void StartGame();
    // Fills the slots of one side (0 Americans, 1 Germans).
    void SpawnSide(int32 Side);
    // One AI soldier whose feet stand at Feet; appended to the scene's Soldiers only.
    AKXSoldier* SpawnSoldier(int32 Side, const FVector& Feet, const FString& Name, const FString& Weapon);
    // A random living soldier of List, or null; draws only when two or more live.
    AKXSoldier* RandomAlive(const TArray<AKXSoldier*>& List) const;
    // The networked persons' share of the frame.
    void StepPeople(double Dt);

    // Admission and hand-over.
    // A single-player body for a local controller at the battle start.
    void AddPlayer(APlayerController* Controller);
    // Spawns and sets up a person's body owned by Controller; does not possess.
    AKXPlayer* NewPlayer(APlayerController* Controller, int32 Side, const FString& Weapon,
                         const FVector& Feet);
    void PlayerReady(AKXPlayerController* Controller);
    void TakeOver(AKXPlayerController* Controller);
    void GiveBack(AKXPlayer* Person);

    // Campaign rules; they do nothing once the battle is over.
    // An AI soldier died (Killer may be null).
    void OnSoldierDied(AKXSoldier* Soldier, AActor* Killer);
    // A person died (Killer may be null).
    void OnPlayerDied(AKXPlayer* Person, AActor* Killer);
    void OnTankDied(AKXTank* Tank);
    // A person climbed onto the pick-up truck; starts the victory countdown once.
    void OnPlayerBoarded(AKXPlayer* Person);
    // The defenders' holders move to the level's second line.
    void FallBack();
    // The last defender is down: the truck comes (at most once per battle).
    void Cleared();
    // The campaign's victory banner, rating and progress.
    void Victory();

    // Team-battle rules.
    // Ends the team battle when a side has nobody standing.
    void CheckWiped();
    // Each person's own banner; the battle is over.
    void EndTeamBattle(int32 Winner);
    // A side without a living person gets its default order.
    void FightOn(int32 Side);
    // A side that stood still 30 s attacks.
    void BreakStandoff();

    // A person's squad order 0..3 for his whole side; anything else changes nothing.
    void SetOrder(AKXPlayer* Person, int32 Order);

    // Truck arrival.
    // The free lane behind the start: direction of travel (toward the
    // enemy) and free length in metres; true when the length is above 0.
    bool FindLane(FVector& Direction, double& Length) const;
    // The squad rides in; false when no stop was found (nobody moves).
    bool BeginArrival();
    // The ride-in truck stopped: every rider back at his recorded spot.
    void EndArrival();

    // Position history, hit scan and targets (networked games only; times
    // are platform-clock seconds).
    // Records one pose per living body, trims each body's records to the
    // last 0.55 s and forgets destroyed actors.
    void Remember();
    // Where Actor stood at When: interpolated between two records (the
    // head height of the earlier one), clamped to the oldest and newest;
    // false when it has no record.
    bool WasAt(const AActor* Actor, double When, FWas& Out) const;
    // A person's shot: one world ray (ignoring Shooter), then every enemy of
    // Team as a capsule where it stood at When. The nearest body in front of
    // the world hit wins; on a tie the world or the earlier target keeps it.
    void Trace(const AActor* Shooter, int32 Team, const FVector& From, const FVector& Dir, double Range,
               double When, FStruck& Out) const;
    // The live enemies of side Team, into Out (emptied first, storage kept):
    // the other side's AI soldiers in the scene's per-side order (side 1's
    // enemies are side 0, any other side's are side 1), then the persons of
    // another side who sit in no tank, in the scene's order.
    void TargetsFor(int32 Team, TArray<AActor*>& Out) const;
    // The live enemy of Team whose ground point is nearest to Point
    // (straight-line; the earlier one on a tie), or null.
    AActor* NearestTarget(int32 Team, const FVector& Point) const;
    // The impact kind of the actor a shot ended on: 1 nothing or anything
    // else, 2 an American body, 3 a German one, 4 an animal.
    static int32 ShotEnd(const AActor* Actor);

    // Explosions, grenades, rockets and shells.
    // The battle's first contact, at a game point; later calls do nothing.
    void AlertEnemies(const FVector& At);
    // Pins the living Germans within Radius metres (ground distance) of At
    // for 3.5 s; in a team battle only those standing at their posts.
    void Suppress(const FVector& At, double Radius);
    // Spawns a grenade at From (game point) flying at Vel (m/s) and registers
    // it with a 2.4 s fuse; Look is the model's side (negative: Team).
    void ThrowGrenade(int32 Team, const FVector& From, const FVector& Vel, AActor* Thrower, int32 Look);
    // The grenade explodes where it lies; nothing when its actor is gone.
    void ExplodeGrenade(const FGrenade& G);
    // One explosion at At caused by side Team: falloff to Radius, wall and
    // vehicle cover, enemies of Team only, animals without cover, the first
    // living enemy tank within 4 m takes TankDamage.
    void ExplodeAt(const FVector& At, int32 Team, AActor* Instigator, double Radius, double Damage,
                   double TankDamage, uint8 Id);
    // Moves every projectile by Dt and detonates those that hit or expire.
    void StepRockets(double Dt);

    // Launches a rocket from From toward Target (game points) for side Team.
    void FireRocket(AActor* Instigator, int32 Team, const FVector& From, const FVector& Target);
    // Launches a tank's shell from From toward Target (game points).
    void FireShell(AKXTank* Tank, const FVector& From, const FVector& Target);
    // Registers a filled projectile: its visual, its number and its event.
    void SpawnRocket(FRocket R, const FVector& From, const FVector& Target);

    // Shouts, voices and chatter.
    // The soldier speaks Key; bForce overrides the cooldowns, bSubtitle asks
    // for a subtitle (standalone games only). Nothing for a dead or null soldier.
    void Shout(AKXSoldier* Soldier, const FString& Key, bool bForce, bool bSubtitle);
    // The call-out key of a game point: a landmark's name, else the side of
    // the leader it lies on ("ahead", "behind", "left", "right").
    FString WhereKey(const FVector& Point) const;
    // The calls that follow a tank's first main-gun shot, an AI soldier's
    // rocket, machine-gun burst and fire at a covered holder.
    void OnTankOpenedFire(AKXTank* Tank);
    void OnRocketFired(AKXSoldier* Soldier);
    void OnMgFire(AKXSoldier* Soldier);
    void OnPinnedFire(AKXSoldier* Soldier);
    // Voice timers and the background chatter of both sides, once a frame.
    void Chatter(double Dt);

    // The leader of a side: the first living person of that side in the
    // scene's list, else the first person of that side, else null.
    AKXPlayer* Leader(int32 Side = 0) const;

    double SinceCombat = 99.0;
    double NadeWait[2] = {0.0, 0.0};
    TMap<TWeakObjectPtr<AActor>, TArray<FWas>> History;
    uint8 RocketId = 0;
    double ClockWait = 0.0;
    UKXScene* Scene = nullptr;
    AKXGameState* Gs = nullptr;
    UKXGameInstance* Gi = nullptr;
    TArray<FGrenade> Grenades;
    TArray<FRocket> Rockets;
    TMap<FString, FString> UsLines;
    double UsChatterWait = 2.0;
    double DeChatterWait = 1.0;
    double UsShoutWait = 0.0;
    double MgCallWait = 0.0;
    double StartWait = 0.1;
    int32 PlayersNeeded = 0;
    int32 PlayersReady = 0;
    TArray<TWeakObjectPtr<AKXPlayerController>> TakeOverQueue;
    double SinceOver = 0.0;
    bool bFellBack = false;
    bool bPinnedHint = false;
    int32 MenLost = 0;
    int32 LocalSide = 0;
    int32 PerSide = 8;
    int32 AiSide = 1;
    double ClearedAt = 0.0;
    double LastKill = 0.0;
    bool bLull = false;
    double OrderedAt[2] = {0.0, 0.0};
    FVector StandPos[2] = {FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)};
    double StandSince[2] = {0.0, 0.0};
    int32 BoardSeat = 0;
    double VictoryWait = -1.0;
    bool bRideIn = false;
    bool bArriving = false;
    TArray<FVector> ArrivalSpots;
    TArray<double> ArrivalYaws;
    // The soldier of each arrival record: a take-over during the ride can
    // shift the side's list, so each spot stays with its own soldier.
    TArray<TWeakObjectPtr<AKXSoldier>> ArrivalRiders;
    FVector LeaderSpot = FVector(0.0, 0.0, 0.0);
    FVector ArrivalEntry = FVector(0.0, 0.0, 0.0);
    double LeaderYaw = 0.0;
    // Cleared has run in this battle.
    bool bClearedDone = false;

private:
    // A random living soldier of List shouts Key (KeyB instead on a uniform
    // draw of 0.5 or more when given); nothing and no draw without one.
    void ShoutFrom(const TArray<AKXSoldier*>& List, const char* Key, bool bForce, bool bSubtitle,
                   const char* KeyB = nullptr);
    // A note to every person of Side.
    void SayTo(int32 Side, const FString& Text, double Seconds, const FLinearColor& Color) const;
    // The number of live members of Side (AI soldiers, then persons not in a tank).
    int32 LiveCount(int32 Side) const;
    // The rules' order for a side: the game state's order and its clock,
    // every AI soldier (planning anew) and tank of the side; markers stay.
    void OrderSide(int32 Side, int32 Order);
    // Hides the order marker when the local person (or none) is of Side.
    void HideMarkerFor(int32 Side) const;

    // The frame's steps after the pause test.
    void StepClock(double Dt);
    void GoLive();
    void ApplyPosts();
    void StepTestKills(double Dt);
    void StepTruck(double Dt);
    void StepSimulation(double Dt);
    void StepFuses(double Dt);

    // StartGame has run (also when the world's game state is of another class).
    bool bSetUp = false;
};

// The start-up join of "-join=": online multiplayer with the command line's
// side, gun and nick, then the first local controller's Join.
void JoinFromCommandLine(UKXGameInstance* Instance, const FString& Address);

namespace KX
{
// Formation offset of squad slot I (clamped to 0..7): x lateral, y up, z depth.
FVector Slot(int32 I);
} // namespace KX

namespace KXTest
{
// Forgets the once-per-process switches "kxwin=" and "kxcow=" so that a test
// can read them again. The game never calls it.
void ResetDirectorSwitches();
// When set, the director's frame calls it with each expired grenade just
// before exploding it, in explosion order. Null in the game.
extern void (*GrenadeFuseSeam)(const AKXGameMode::FGrenade& Grenade);
// When set, the director's frame calls it with the game state just before
// the frame's shown events are sent. Null in the game.
extern void (*ShownSeam)(const AKXGameState& State);
} // namespace KXTest

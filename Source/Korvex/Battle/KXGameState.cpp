/*
 * On a client, Tick builds the scene once the replicated state says the match has started, then
 * each frame steps soldiers, other players, animals and rocket visuals. One-off effects take
 * another path: SendShown cuts two event queues into chunks for the ready controllers, and Play
 * turns a single event into tracers, dust, sound or a rocket. Both paths meet in Flying, where
 * Play adds rockets and removes them on a blast, while StepFlying moves and expires them.
 */
#include "KXGameState.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "Framework/CameraComponent.h"
#include "KXAnimal.h"
#include "KXGameInstance.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Render/Renderer.h"
#include "Render/StaticMeshComponent.h"
#include "World/World.h"

#include <algorithm>

IMPLEMENT_CLASS(AKXGameState, AGameStateBase)

namespace
{
constexpr double MAX_DT = 0.1;
constexpr double READY_AFTER = 0.4; // seconds after the build
constexpr int32 CHUNK = 12;         // shown events per call
constexpr double FLY_SPEED = 42.0;  // m/s of every projectile visual
constexpr double FLY_LIFE = 4.0;
constexpr double STOPPED_LIFE = 1.0;
constexpr double TRAIL_EVERY = 0.035;
constexpr double OWN_BODY_HIDE_M = 1.3; // chips this close to the own camera are not shown
constexpr double MUZZLE_FLASH = 0.05;
const FLinearColor TRAIL_COLOUR(0.85f, 0.85f, 0.82f, 1.0f);
const FLinearColor BACK_BLAST(0.8f, 0.8f, 0.78f, 1.0f);

// Moves each colour channel 15% of the way to 1 and keeps alpha, so 0.4 becomes 0.49 and 1 stays
// 1.
FLinearColor Lighter(const FLinearColor& C)
{
    const auto Up = [](float V) { return V + (1.0f - V) * 0.15f; };
    return FLinearColor(Up(C.R), Up(C.G), Up(C.B), C.A);
}

// A queue of 30 events goes out as 12, 12 and 6; an empty queue sends nothing.
void SendChunks(UWorld& World, const TArray<FKXShown>& Queue, bool bSure)
{
    for (int32 Offset = 0; Offset < Queue.Num(); Offset += CHUNK)
    {
        TArray<FKXShown> Chunk;
        for (int32 I = Offset; I < std::min(Offset + CHUNK, Queue.Num()); ++I)
            Chunk.Add(Queue[I]);
        // Loops over a copy, so a change to the world's controller list during the sends cannot
        // upset the iteration.
        for (APlayerController* Each : TArray<APlayerController*>(World.GetPlayerControllers()))
        {
            AKXPlayerController* Controller = Cast<AKXPlayerController>(Each);
            if (!Controller || !Controller->bReady)
                continue;
            if (bSure)
                Controller->ClientShowSure(Chunk);
            else
                Controller->ClientShow(Chunk);
        }
    }
}
} // namespace

AKXGameState::AKXGameState()
{
    PrimaryActorTick.bCanEverTick = true;
    SetNetUpdateFrequency(20.0f);
}

// A property missing here would keep its default on clients, and Tick reads most of these to
// decide what to build, step and show.
void AKXGameState::GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const
{
    AGameStateBase::GetLifetimeReplicatedProps(OutLifetimeProps);
    DOREPLIFETIME(AKXGameState, LevelIndex);
    DOREPLIFETIME(AKXGameState, bStarted);
    DOREPLIFETIME(AKXGameState, bActive);
    DOREPLIFETIME(AKXGameState, bOver);
    DOREPLIFETIME(AKXGameState, Winner);
    DOREPLIFETIME(AKXGameState, bTeamBattle);
    DOREPLIFETIME(AKXGameState, bEnemiesAlerted);
    DOREPLIFETIME(AKXGameState, Order);
    DOREPLIFETIME(AKXGameState, AnimalsDown);
    DOREPLIFETIME(AKXGameState, AnimalsLeft);
    DOREPLIFETIME(AKXGameState, MarkerPos);
    DOREPLIFETIME(AKXGameState, bBuiltTanks);
    DOREPLIFETIME(AKXGameState, BuiltSquad);
    DOREPLIFETIME(AKXGameState, bCleared);
    DOREPLIFETIME(AKXGameState, Objective);
}

void AKXGameState::Tick(float DeltaSeconds)
{
    AGameStateBase::Tick(DeltaSeconds);
    UWorld* World = GetWorld();
    UKXScene* Scene = World ? World->GetSubsystem<UKXScene>() : nullptr;
    // Servers and standalone games stop here after the base tick; everything below is client
    // presentation.
    if (!World || GetNetMode() != NM_Client || !bStarted || !Scene)
        return;
    // The build takes a whole tick, and the clocks below start on the next one, so SinceBuilt does
    // not count the build frame.
    if (!Scene->bBuilt)
    {
        GNearClippingPlane = 5.0f;
        Scene->Build(LevelIndex);
        if (UKXGameInstance* Instance = World->GetGameInstance<UKXGameInstance>())
            Instance->bJoining = false;
        return;
    }
    // After a 0.5 s hitch only 0.1 s is simulated, so Clock can fall behind real time but nothing
    // jumps far in one step.
    const double Dt = std::min(double(DeltaSeconds), MAX_DT);
    SinceBuilt += Dt;
    if (bActive)
        Clock += Dt;

    AKXPlayerController* Local = Scene->LocalController();
    if (!bReadySent && SinceBuilt > READY_AFTER && Local)
    {
        bReadySent = true;
        Local->ServerReady();
    }
    for (TActorIterator<AKXSoldier> It(World); It; ++It)
        if (It->NetSetup())
            It->RemoteStep(Dt);
    if (bOver)
        OverTime += Dt;
    // NetSetup stands first in the condition so that it also runs for the own player; swapping the
    // operands would leave that one out.
    AKXPlayer* Own = Scene->LocalPlayer();
    for (TActorIterator<AKXPlayer> It(World); It; ++It)
        if (It->NetSetup() && *It != Own)
            It->RemoteStep(Dt);

    for (int32 I = 0; I < Scene->Animals.Num(); ++I)
    {
        AKXAnimal* Animal = Scene->Animals[I];
        if (!IsValid(Animal))
            continue;
        // The masks hold one bit per animal index, hence the limit of 31 on the shift. With
        // AnimalsDown 5 and AnimalsLeft 4, animal 0 topples with 1.0 and animal 2 with -1.0. Being
        // state rather than events, they also reach a client that joins late.
        if (I <= 31 && Animal->bAlive && (AnimalsDown >> I) & 1u)
            Animal->Topple(((AnimalsLeft >> I) & 1u) ? -1.0 : 1.0);
        Animal->Step(Dt);
    }
    StepFlying(Dt);

    if (Own && Own->bSetUp)
    {
        if (!bBattleReadyShown && Local)
        {
            bBattleReadyShown = true;
            Local->BattleReady(false);
        }
        if (AActor* Marker = Scene->Marker)
        {
            const int32 Side = Own->Team != 0 ? 1 : 0;
            const bool bShow = Order[Side] == 2 && !bOver;
            if (bShow)
                Marker->SetActorLocation(KX::UEPoint(MarkerPos[Side]));
            Marker->SetActorHiddenInGame(!bShow);
        }
    }
    // Comes last, after figures, animals and rockets have moved for this tick.
    Scene->Present(Dt);
}

void AKXGameState::StepFlying(double Dt)
{
    UKXScene* Scene = KX::Sc(this);
    // Runs backwards because RemoveAtSwap fills the freed slot with the last entry, which has
    // already been stepped.
    for (int32 I = Flying.Num() - 1; I >= 0; --I)
    {
        FFlying& F = Flying[I];
        F.Life -= Dt;
        if (F.Life <= 0.0)
        {
            if (F.Actor)
                F.Actor->Destroy();
            Flying.RemoveAtSwap(I);
            continue;
        }
        const FVector New = F.Pos + F.Vel * Dt;
        // The ray covers the whole step, up to 4.2 m at the capped Dt, so a fast rocket cannot
        // skip a thin wall. Zero velocity marks a stopped rocket, which stays hidden in the list
        // for at most a second and can still be matched by its blast.
        if (!F.Vel.IsZero() && KX::Ray(GetWorld(), F.Pos, New, KX::RAY_WORLD).bHit)
        {
            F.Vel = FVector(0.0, 0.0, 0.0);
            F.Life = std::min(F.Life, STOPPED_LIFE);
            if (F.Actor)
                F.Actor->SetActorHiddenInGame(true);
        }
        if (F.Vel.IsZero())
            continue;
        // The timer restarts instead of carrying the remainder over, so a call leaves at most one
        // puff. At 60 frames a second that is every third frame, about 2.1 m apart.
        F.Trail -= Dt;
        if (F.Trail <= 0.0)
        {
            F.Trail = TRAIL_EVERY;
            if (Scene)
                Scene->Fx.Dust(F.Pos, TRAIL_COLOUR, 0.45, 1);
        }
        F.Pos = New;
        if (F.Actor)
            F.Actor->SetActorLocation(KX::UEPoint(New));
    }
}

// Both queues are emptied even when no controller was ready, so events are not kept for later
// joiners. Everything in Shown goes out before ShownSure, whatever order they were queued in.
void AKXGameState::SendShown()
{
    if (UWorld* World = GetWorld())
    {
        SendChunks(*World, Shown, false);
        SendChunks(*World, ShownSure, true);
    }
    Shown.Reset();
    ShownSure.Reset();
}

void AKXGameState::Play(const FKXShown& Event)
{
    UKXScene* Scene = KX::Sc(this);
    if (!Scene || !Scene->bBuilt)
        return;
    // Events carry engine coordinates; from here on the work is in game space, in metres.
    const FVector A = KX::GamePoint(FVector(Event.A));
    const FVector B = KX::GamePoint(FVector(Event.B));
    AActor* Who = Event.Who.Get();
    AKXSoldier* Soldier = Cast<AKXSoldier>(Who);
    AKXPlayer* Person = Cast<AKXPlayer>(Who);
    // An actor whose figure is not ready counts as absent, so its shot loses the muzzle effects
    // but still shows a body hit.
    if (Soldier && !Soldier->bFigureBuilt)
        Soldier = nullptr;
    if (Person && !Person->bSetUp)
        Person = nullptr;
    AKXPlayer* Own = Scene->LocalPlayer();
    const bool bOwn = Person && Person == Own;
    FKXSoldierModel* Figure = Soldier ? &Soldier->Figure : Person ? &Person->Figure : nullptr;
    const auto Flash = [&]()
    {
        if (Soldier)
            Soldier->Figure.SetFiring(true);
        if (Figure && Figure->Flash)
        {
            Figure->Flash->SetVisibility(true);
            Figure->FlashTime = MUZZLE_FLASH;
        }
        if (Person)
            Person->SinceShot = 0.0;
    };

    switch (Event.Kind)
    {
    case EKXShown::Shot:
    {
        const int32 K = Event.N & KXShot::KindMask;
        // A non-null Figure guarantees that Soldier or Person is set, which the weapon lookups
        // below rely on. The tracer starts at this client's own figure's muzzle, not at the
        // event's point A.
        if (Figure && !bOwn)
        {
            const FVector M = Figure->MuzzleG();
            Flash();
            Scene->Fx.Tracer(M, B);
            // Only a weapon the tables know is heard: a name a server made up
            // would be looked up (and cached) as a sound file.
            const FString& Key = Soldier ? Soldier->Weapon : Person->Weapon;
            const bool bKnown =
                Soldier ? (Soldier->WeaponRow && Key.Equals(Soldier->WeaponRow->Key, ESearchCase::IgnoreCase))
                        : (Person->WeaponRow && Key.Equals(Person->WeaponRow->Key, ESearchCase::IgnoreCase));
            if (bKnown && KX::IsSafeKey(Key))
                Scene->Audio.PlayAt(Key, M, 8.0);
            if (Event.N & KXShot::Ping)
                Scene->Audio.PlayAt("ping", M, -4.0);
            if (K == KXShot::Ground)
            {
                Scene->Fx.Puff(B, (M - B).GetSafeNormal() + FVector(0.0, 0.6, 0.0), KX::DIRT, 4);
                Scene->Fx.Dust(B, KX::DIRT, 0.6, 3);
            }
        }
        if (K == KXShot::American || K == KXShot::German)
        {
            const bool bAtMe =
                Own && Own->bAlive && Own->Cam &&
                FVector::Dist(KX::GamePoint(Own->Cam->GetComponentLocation()), B) <= OWN_BODY_HIDE_M;
            // Leaves the whole switch, so the tick sound is dropped along with the chips.
            if (bAtMe)
                break;
            const FLinearColor C = K == KXShot::American ? KX::GREEN : KX::TAN;
            // With no known shooter F equals B, Toward becomes zero and the puff keeps only its
            // fixed offset.
            const FVector F = Soldier ? Soldier->Feet() : Person ? Person->Feet() : B;
            const FVector Toward =
                (F - B).SizeSquared() > 0.0 ? (F - B).GetSafeNormal() : FVector(0.0, 0.0, 0.0);
            Scene->Fx.Puff(B, Toward + FVector(0.0, 0.5, 0.0), C, 6);
            Scene->Fx.Dust(B, Lighter(C), 0.8, 4);
            Scene->Audio.PlayAt("tick", B, 2.0);
        }
        else if (K == KXShot::Animal)
            Scene->Audio.PlayAt("tick", B, 2.0);
        break;
    }
    case EKXShown::Rocket:
    {
        // Coinciding points get a fixed direction, since a zero one would give zero velocity and
        // StepFlying would treat the rocket as already stopped.
        const FVector D = FVector::Dist(A, B) < 0.001 ? FVector(0.0, 0.0, -1.0) : (B - A).GetSafeNormal();
        // The own player's launch effects are skipped, but the rocket itself is still spawned
        // below.
        if (!bOwn)
        {
            Flash();
            Scene->Audio.PlayAt("rocket", A, 7.0);
            Scene->Fx.Dust(A - D * 1.6, BACK_BLAST, 1.4, 6);
        }
        const int32 Side = Soldier ? Soldier->Team : Person ? Person->Team : 0;
        // Keeps the list within MAX_FLYING; the actor is destroyed first because dropping the
        // entry loses the pointer to it.
        if (Flying.Num() >= MAX_FLYING)
        {
            if (Flying[0].Actor)
                Flying[0].Actor->Destroy();
            Flying.RemoveAt(0);
        }
        FFlying F;
        F.Id = Event.N;
        F.Actor = Scene->SpawnRocket(A, D, Side);
        F.Pos = A;
        F.Vel = D * FLY_SPEED;
        F.Life = FLY_LIFE;
        Flying.Add(F);
        break;
    }
    case EKXShown::Blast:
        // A blast with N of 0 belongs to no rocket and removes none; otherwise N matches the Id
        // stored at launch. The explosion is drawn either way.
        if (Event.N != 0)
            for (int32 I = Flying.Num() - 1; I >= 0; --I)
                if (Flying[I].Id == Event.N)
                {
                    if (Flying[I].Actor)
                        Flying[I].Actor->Destroy();
                    Flying.RemoveAtSwap(I);
                }
        Scene->Fx.Blast(A);
        break;
    case EKXShown::Shout:
        // Casts Who again instead of using Soldier, so a shout does not depend on the figure being
        // built.
        if (Cast<AKXSoldier>(Who) && Cast<AKXSoldier>(Who)->bAlive && KX::IsSafeKey(Event.Key))
            Scene->Voice(Cast<AKXSoldier>(Who), Event.Key);
        break;
    case EKXShown::WindUp:
        if (Person && !bOwn)
            Person->Figure.Throw = 1.0;
        else if (Soldier)
            Soldier->Figure.Throw = 1.0;
        break;
    case EKXShown::Sound:
        if (KX::IsSafeKey(Event.Key))
            Scene->Audio.PlayAt(Event.Key, A, -6.0);
        break;
    default:
        break;
    }
}

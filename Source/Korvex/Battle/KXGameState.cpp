#include "KXGameState.h"

IMPLEMENT_CLASS(AKXGameState, AGameStateBase)

AKXGameState::AKXGameState()
{
    PrimaryActorTick.bCanEverTick = true;
    SetNetUpdateFrequency(20.0f);
}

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

void AKXGameState::SendShown()
{
    // The chunks of both queues go to every ready controller here; until
    // then the records are dropped as if no controller were ready, so the
    // queues never grow past one frame.
    Shown.Reset();
    ShownSure.Reset();
}

void AKXGameState::Play(const FKXShown& Event)
{
    // A client shows and sounds the received event here.
    (void)Event;
}

#pragma once
// Tick settings of an actor or a component: whether it can tick at all,
// whether it is on, whether it also ticks while the world is paused, and the
// frame slot it ticks in.
// - Until SetTickFunctionEnable is called, a tick is on exactly when
//   bStartWithTickEnabled says so; from then on the last call decides.

#include "World/EngineTypes.h"

struct FTickFunction
{
    bool bCanEverTick = false;
    bool bStartWithTickEnabled = true;
    bool bTickEvenWhenPaused = false;
    EWorldPhase Phase = EWorldPhase::Actors;

    bool IsTickFunctionEnabled() const
    {
        return bCanEverTick && (bEnableSet ? bEnabled : bStartWithTickEnabled);
    }
    void SetTickFunctionEnable(bool bEnable)
    {
        bEnabled = bEnable;
        bEnableSet = true;
    }

private:
    bool bEnabled = true;
    bool bEnableSet = false;
};

struct FActorTickFunction : FTickFunction
{
};

struct FActorComponentTickFunction : FTickFunction
{
};

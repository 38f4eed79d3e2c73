#pragma once
// Tick settings of an actor or a component: whether it can tick at all,
// whether it is on, whether it also ticks while the world is paused, and the
// frame slot it ticks in.

#include "World/EngineTypes.h"

struct FTickFunction
{
    bool bCanEverTick = false;
    bool bStartWithTickEnabled = true;
    bool bTickEvenWhenPaused = false;
    EWorldPhase Phase = EWorldPhase::Actors;

    bool IsTickFunctionEnabled() const { return bCanEverTick && bEnabled; }
    void SetTickFunctionEnable(bool bEnable) { bEnabled = bEnable; }

private:
    bool bEnabled = true;
};

struct FActorTickFunction : FTickFunction
{
};

struct FActorComponentTickFunction : FTickFunction
{
};

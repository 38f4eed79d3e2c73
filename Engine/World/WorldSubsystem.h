#pragma once
// UWorldSubsystem: an object the engine makes for every world, of every
// registered subclass that wants one; reached from any object of the world
// through UWorld::GetSubsystem. Made when the world is made, ended after its
// actors have ended, freed with the world. Runs wherever the world runs.

#include "Core/Object.h"

UCLASS()
class UWorldSubsystem : public UObject
{
    GENERATED_BODY()

public:
    // Asked of a fresh instance; false discards it.
    virtual bool ShouldCreateSubsystem(UObject* WorldOuter) const
    {
        (void)WorldOuter;
        return true;
    }
    virtual void Initialize() {}
    virtual void Deinitialize() {}
};

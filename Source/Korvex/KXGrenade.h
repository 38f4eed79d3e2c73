#pragma once
// AKXGrenade: a thrown hand grenade as a physics body. The director spawns
// it on the server at the release point, launches it and explodes it when
// its fuse runs out (destroying the actor ends it everywhere). Game space in
// the arguments (metres, Y up); the actor itself lives in engine units.
// - Look is the side whose model it shows (0 American, else German), -1
//   until launched.
// - Its body is on the physics-body object type, so no game ray sees it.

#include "Core/Object.h"
#include "World/Actor.h"

class USphereComponent;

UCLASS()
class AKXGrenade : public AActor
{
    GENERATED_BODY()

public:
    AKXGrenade();

    // Server only, right after spawning: Velocity in game metres per second,
    // Look the side whose model it shows.
    void Launch(const FVector& Velocity, int32 InLook);

    UPROPERTY()
    TObjectPtr<USphereComponent> Body;

    int32 Look = -1;
    FVector At = FVector::ZeroVector; // the body's world location, engine cm
};

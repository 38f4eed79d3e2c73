#pragma once
// AKXGrenade: a thrown hand grenade as a physical body. The director spawns
// it on the server at the release point and launches it; the server's
// physics lets it fly, bounce and roll until the director's fuse destroys
// it. The server publishes the body's pose every frame in At and Turn, and
// each client, which does not simulate it, eases its copy toward them.
// - Look picks the model and material only (0 American, any other German);
//   the blast's values are the thrower's side, kept by the director.
// - On a client a Look outside 0..1 shows as 0 or 1, a non-finite At or
//   Turn is ignored, and a zero At counts as no update yet.
// - Engine units (centimetres, Z up) in At and Turn; Launch takes game m/s.

#include "Net/NetSerialization.h"
#include "World/Actor.h"

class USphereComponent;

UCLASS()
class AKXGrenade : public AActor
{
    GENERATED_BODY()

public:
    AKXGrenade();

    // Server, right after spawning: the velocity in game metres per second
    // and the side whose model the grenade shows.
    void Launch(const FVector& Velocity, int32 InLook);
    // Attaches the visible mesh once it can (a side is known and the scene is built).
    void Dress();
    void Tick(float DeltaSeconds) override;
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override;

    UPROPERTY()
    TObjectPtr<USphereComponent> Body;
    bool bDressed = false;

    int32 GetLook() const { return Look; }
    const FVector& GetAt() const { return At; }
    const FRotator& GetTurn() const { return Turn; }

private:
    friend struct FKXGrenadeProbe; // tests write the replicated pose as a client receives it

    UPROPERTY(Replicated)
    int32 Look = -1;
    UPROPERTY(Replicated)
    FVector_NetQuantize10 At = FVector::ZeroVector;
    UPROPERTY(Replicated)
    FRotator Turn = FRotator::ZeroRotator;
};

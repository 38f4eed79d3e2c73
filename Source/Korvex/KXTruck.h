#pragma once
// AKXTruck: the campaign's toy troop truck, at most one per battle. The
// director spawns it for the arrival or the pick-up and steps it every
// frame; it never ticks by itself and is not replicated. Game space: metres,
// radians (facing (-sin Yaw, 0, -cos Yaw)); Pos stays on the ground plane.
// - State: 0 arriving, 1 parked, 2 leaving, 3 gone.
// - An empty route or road is never read: Setup without a point leaves the
//   truck where it stands, and a list without points ends at once (an
//   arriving truck parks, a leaving one is gone).
// - Grass whose component is destroyed, or an index past its count, is dropped.

#include "Core/Quat.h"
#include "World/Actor.h"

class UAudioComponent;
class UBoxComponent;
class UInstancedStaticMeshComponent;

UCLASS()
class AKXTruck : public AActor
{
    GENERATED_BODY()

public:
    // A grass instance near the path, not yet flattened.
    struct FBlade
    {
        TWeakObjectPtr<UInstancedStaticMeshComponent> Comp;
        int32 Index = 0;
        FVector Pos = FVector::ZeroVector; // (x, 0, z)
    };
    // A grass instance being bent down.
    struct FFalling
    {
        TWeakObjectPtr<UInstancedStaticMeshComponent> Comp;
        int32 Index = 0;
        FQuat From = FQuat::Identity; // engine space
        FQuat To = FQuat::Identity;
        double Alpha = 0.0; // 0..1
        double Rate = 0.0;  // per second
    };

    AKXTruck();

    // Called once right after spawning (identity transform): the route to
    // drive (at least one point) and the road to leave by. Every y becomes 0.
    void Setup(const TArray<FVector>& InRoute, const TArray<FVector>& InRoad);
    // Sends the truck out again from where it stands: the new route's points
    // from the second on, then the road. Body, engine, heading and the
    // falling grass are kept.
    void Recall(const TArray<FVector>& InRoute, const TArray<FVector>& InRoad);
    // Per server frame, in every state.
    void Step(double Dt);
    // Collects the standing grass blades within 6.5 m of the route and road.
    void FindGrass();
    // Tips over the collected blades the truck reaches and bends the falling ones.
    void FlattenGrass(double Dt);

    bool bArrival = false;
    double Yaw = 0.0;
    double YawStep = 0.0;
    UPROPERTY()
    TObjectPtr<UBoxComponent> Hull;
    TWeakObjectPtr<UAudioComponent> EngineSound;
    FVector Pos = FVector::ZeroVector;
    TArray<FVector> Route;
    TArray<FVector> Road;
    int32 RouteIndex = 0;
    int32 State = 0;
    double Speed = 0.0;
    double Phase = 0.0;
    TArray<FBlade> Blades;
    TArray<FFalling> Falling;
};

#pragma once
// AKXAnimal: a horse or a cow standing in a level. Every machine builds its
// own animals with the level, in the same order; the server hurts and kills
// them, clients replay a kill from the game state's bit masks. It never
// ticks by itself: the director (or the client's game state) steps it.
// Game space: metres, radians (facing (-sin Yaw, 0, -cos Yaw)), seconds.
// - The box is World Static and blocks everything, standing or fallen.
// - Hits on a toppled animal, or while no director runs, are ignored.

#include "World/Actor.h"

class UBoxComponent;
class UMaterialInterface;
class UStaticMeshComponent;

UCLASS()
class AKXAnimal : public AActor
{
    GENERATED_BODY()

public:
    AKXAnimal();

    // Called by the level builder right after spawning: model name, body
    // material, ground point, heading.
    void Setup(const FString& Name, UMaterialInterface* Material, const FVector& Point, double InYaw);
    // One frame of animation, on every machine: the wobble of a wounded
    // animal, the topple of a killed one; the fallen pose then stays.
    void Step(double Dt);
    // Server damage at a game point; Instigator may be null.
    void Hurt(double Amount, const FVector& At, AActor* Instigator);
    // Kills the animal visibly, falling to Side (+1 or -1).
    void Topple(double Side);

    UPROPERTY()
    TObjectPtr<UBoxComponent> Box;
    double Hp = 100.0;
    bool bAlive = true;
    bool bHorse = false;
    UStaticMeshComponent* Mesh = nullptr;
    FVector Pos = FVector::ZeroVector;
    double Yaw = 0.0;
    double WobbleTime = -1.0;
    double Wobble = 0.0;
    double ToppleTime = -1.0;
    double ToppleSide = 1.0;

private:
    // The mesh rolled by Theta about the forward axis (+ lays its top toward
    // local -Y), LiftM above the root.
    void Roll(double Theta, double LiftM);
};

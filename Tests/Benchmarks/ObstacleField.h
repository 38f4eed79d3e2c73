#pragma once
// The benchmarks' obstacle field: a ground box, 500 turned boxes and 1,200
// convex hulls (standing prisms and rocks) in one procedural-mesh body, all
// world-static, scattered over a rectangle from one fixed generator. The
// physics benchmark lays it on the engine's axes; the game's lays it over
// the battlefield's grid. Engine centimetres.
// - ToEngineCm maps a point of the field (across, along, up; centimetres
//   from its corner) to the engine; it must be an axis swap or mirror plus
//   an offset, so that the ground box still covers the field.
// - The draws come in one order, so every mapping gets the same field.

#include "Core/CoreMath.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <cmath>
#include <random>

namespace KXBench
{
inline void AddStaticBox(UWorld& World, const FVector& CentreCm, const FVector& HalfCm, double Yaw)
{
    AActor* Host = World.SpawnActor<AActor>();
    UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, "Box");
    Host->SetRootComponent(Box);
    Box->SetWorldTransform(FTransform(FRotator(0, Yaw, 0), CentreCm));
    Box->SetBoxExtent(HalfCm);
    Box->RegisterComponent();
}

template <typename FToEngineCm>
void AddObstacleField(UWorld& World, double SizeAcrossCm, double SizeAlongCm, FToEngineCm ToEngineCm)
{
    constexpr int32 HullCount = 1200;
    constexpr int32 BoxCount = 500;
    constexpr double PI = 3.14159265358979323846;
    std::mt19937 Rng(12345);
    auto Uniform = [&](double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };

    const FVector GroundHalf =
        ToEngineCm(SizeAcrossCm / 2 + 1000, SizeAlongCm / 2 + 1000, 100) - ToEngineCm(0, 0, 0);
    AddStaticBox(World, ToEngineCm(SizeAcrossCm / 2, SizeAlongCm / 2, -100), GroundHalf.GetAbs(), 0.0);
    for (int32 I = 0; I < BoxCount; ++I)
    {
        const FVector Half(Uniform(10, 300), Uniform(10, 60), Uniform(10, 150));
        const double Across = Uniform(0, SizeAcrossCm);
        const double Along = Uniform(0, SizeAlongCm);
        AddStaticBox(World, ToEngineCm(Across, Along, Half.Z), Half, Uniform(0, 360));
    }
    TArray<TArray<FVector>> Hulls;
    for (int32 I = 0; I < HullCount; ++I)
    {
        const double Across = Uniform(0, SizeAcrossCm);
        const double Along = Uniform(0, SizeAlongCm);
        const FVector Centre = ToEngineCm(Across, Along, 0);
        TArray<FVector> Cloud;
        if (I % 2 == 0) // a standing 14-sided prism: logs, posts, barrels
        {
            const double Radius = Uniform(10, 80);
            const double Height = Uniform(30, 300);
            for (int32 Side = 0; Side < 14; ++Side)
            {
                const double A = Side * 2.0 * PI / 14.0;
                Cloud.Add(Centre + FVector(Radius * std::cos(A), Radius * std::sin(A), 0));
                Cloud.Add(Centre + FVector(Radius * std::cos(A), Radius * std::sin(A), Height));
            }
        }
        else // a rock: a noisy half sphere reaching below the ground
        {
            const double Radius = Uniform(30, 200);
            for (int32 Ring = 0; Ring < 5; ++Ring)
                for (int32 Seg = 0; Seg < 8; ++Seg)
                {
                    const double Up = Ring * 0.5 * PI / 5.0;
                    const double Around = Seg * 2.0 * PI / 8.0;
                    const double R = Radius * Uniform(0.8, 1.2);
                    const FVector P = Centre + FVector(R * std::cos(Up) * std::cos(Around),
                                                       R * std::cos(Up) * std::sin(Around), R * std::sin(Up));
                    Cloud.Add(P);
                    Cloud.Add(FVector(P.X, P.Y, -20));
                }
        }
        Hulls.Add(Cloud);
    }
    AActor* Host = World.SpawnActor<AActor>();
    UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>(Host, nullptr, "Hulls");
    Host->SetRootComponent(Mesh);
    Mesh->RegisterComponent();
    Mesh->SetCollisionConvexMeshes(Hulls);
}
} // namespace KXBench

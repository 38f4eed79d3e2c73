#include "Battle/KXHelpers.h"

#include "Assets/KXBasis.h"
#include "Core/Paths.h"
#include "Core/PlatformTime.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"
#include "World/World.h"

namespace KX
{
FRng& Rng()
{
    static FRng Shared(uint64(FDateTime::UtcNow().GetTicks()));
    return Shared;
}

FString RawPath(const FString& Rel)
{
    return FPaths::ConvertRelativePathToFull(
        FPaths::Combine(FPaths::ProjectContentDir(), FString("Raw"), Rel));
}

AActor* SpawnHost(UWorld* World, const FVector& Pos, double Yaw)
{
    if (!World)
        return nullptr;
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AActor* Host = World->SpawnActor<AActor>(FTransform::Identity, Params);
    if (!Host)
        return nullptr;
    USceneComponent* Root = NewObject<USceneComponent>(Host, nullptr, FName("Root"));
    if (Root)
    {
        Root->SetMobility(EComponentMobility::Movable);
        Host->SetRootComponent(Root);
        Root->RegisterComponent();
    }
    Host->SetActorLocation(UEPoint(Pos));
    Host->SetActorRotation(FQuat(FVector::UpVector, -Yaw));
    return Host;
}
} // namespace KX

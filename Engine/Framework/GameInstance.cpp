/*
 * Finds the first valid local player controller in the given world, falling back to the current
 * world, and answers null when neither has one.
 */
#include "Framework/GameInstance.h"
#include "Framework/Controller.h"
#include "World/World.h"

IMPLEMENT_CLASS(UGameInstance, UObject)

APlayerController* UGameInstance::GetFirstLocalPlayerController(const UWorld* World) const
{
    const UWorld* In = World ? World : CurrentWorld;
    if (!In)
        return nullptr;
    for (APlayerController* Each : In->GetPlayerControllers())
        if (IsValid(Each) && Each->IsLocalController())
            return Each;
    return nullptr;
}

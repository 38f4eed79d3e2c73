/*
 * Carries a component from joining its actor's list at construction, through registration and
 * play, to its death. Registration is the gate: it needs a live owner that is in a world, and
 * BeginPlayIfNeeded starts play only for a registered component, at once when the owner is already
 * playing. Destruction undoes these steps in reverse order.
 */
#include "World/ActorComponent.h"

#include "World/Actor.h"
#include "World/World.h"

IMPLEMENT_CLASS(UActorComponent, UObject)

UActorComponent::UActorComponent()
{
    if (AActor* Owner = GetTypedOuter<AActor>())
        Owner->AddOwnedComponent(this);
}

AActor* UActorComponent::GetOwner() const
{
    return GetTypedOuter<AActor>();
}

UWorld* UActorComponent::GetWorld() const
{
    AActor* Owner = GetOwner();
    return Owner ? Owner->GetWorld() : UObject::GetWorld();
}

void UActorComponent::RegisterComponent()
{
    if (bRegistered || IsGarbage())
        return;
    AActor* Owner = GetOwner();
    if (!Owner || !IsValid(Owner) || !Owner->GetWorld())
        return;
    // Raised before OnRegister, because the primitive component's override finds its physics scene
    // only while IsRegistered is true.
    bRegistered = true;
    if (bAutoActivate)
        bIsActive = true;
    OnRegister();
    if (Owner->HasActorBegunPlay())
        BeginPlayIfNeeded();
}

void UActorComponent::UnregisterComponent()
{
    if (!bRegistered)
        return;
    // The hook runs before the flag drops, so overrides can still reach the scene they must leave.
    OnUnregister();
    bRegistered = false;
}

void UActorComponent::DestroyComponent(bool bPromoteChildren)
{
    if (IsGarbage())
        return;
    if (bHasBegunPlay)
        EndPlay(EEndPlayReason::Destroyed);
    UnregisterComponent();
    OnComponentDestroyed(bPromoteChildren);
    if (AActor* Owner = GetOwner())
        Owner->RemoveOwnedComponent(this);
    MarkAsGarbage();
}

void UActorComponent::BeginPlay() {}

void UActorComponent::EndPlay(EEndPlayReason::Type Reason)
{
    (void)Reason;
    // An override that skips this base leaves the flag up, and BeginPlayIfNeeded then refuses a
    // later start.
    bHasBegunPlay = false;
}

void UActorComponent::TickComponent(float DeltaTime, ELevelTick TickType,
                                    FActorComponentTickFunction* ThisTickFunction)
{
    (void)DeltaTime;
    (void)TickType;
    (void)ThisTickFunction;
}

void UActorComponent::Activate(bool bReset)
{
    (void)bReset;
    bIsActive = true;
}

void UActorComponent::Deactivate()
{
    bIsActive = false;
}

void UActorComponent::BeginPlayIfNeeded()
{
    if (bHasBegunPlay || !bRegistered)
        return;
    bHasBegunPlay = true;
    BeginPlay();
}

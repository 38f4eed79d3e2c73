/*
 * Gives an actor its place in the world through its root component and runs its components through
 * registration, begin play and end play. Location, rotation, scale and attachment live in the
 * root, so without one the getters return defaults and the setters change nothing. Two flags guard
 * the play calls: one records that play has begun, the other that its end was dispatched, so
 * repeated calls do nothing. The owned component list drives registration, play and garbage
 * marking.
 */
#include "World/Actor.h"

#include "World/PrimitiveComponent.h"
#include "World/SceneComponent.h"
#include "World/World.h"

IMPLEMENT_CLASS(AActor, UObject)

AActor::AActor()
{
    // Ticking is off unless a subclass turns it on.
    PrimaryActorTick.bCanEverTick = false;
}

UWorld* AActor::GetWorld() const
{
    return GetTypedOuter<UWorld>();
}

void AActor::BeginPlay() {}

void AActor::EndPlay(EEndPlayReason::Type Reason)
{
    (void)Reason;
}

void AActor::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
}

// Passes on only the time step; an actor that needs the tick type or tick function has to override
// this one instead of Tick.
void AActor::TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction)
{
    (void)TickType;
    (void)ThisTickFunction;
    Tick(DeltaTime);
}

// Returns false for an actor already marked as garbage. Inside a world the world carries out the
// destruction and its answer is returned; an actor outside any world ends play and is marked here,
// in that order, so EndPlay still runs on an unmarked actor.
bool AActor::Destroy()
{
    UWorld* World = GetWorld();
    if (IsGarbage())
        return false;
    if (World)
        return World->DestroyActor(this);
    DispatchEndPlay(EEndPlayReason::Destroyed);
    MarkAsGarbage();
    return true;
}

// An actor cannot wait on itself, and adding the same prerequisite twice keeps one entry. The weak
// pointer means that waiting on an actor does not keep it alive.
void AActor::AddTickPrerequisiteActor(AActor* Prerequisite)
{
    if (!Prerequisite || Prerequisite == this)
        return;
    const TWeakObjectPtr<AActor> Weak(Prerequisite);
    if (!TickPrerequisites.Contains(Weak))
        TickPrerequisites.Add(Weak);
}

void AActor::RemoveTickPrerequisiteActor(AActor* Prerequisite)
{
    TickPrerequisites.Remove(TWeakObjectPtr<AActor>(Prerequisite));
}

bool AActor::SetRootComponent(USceneComponent* NewRoot)
{
    // The root must belong to this actor, since moving the actor moves that component. Null is
    // accepted and leaves the actor without a transform.
    if (NewRoot && NewRoot->GetOwner() != this)
        return false;
    RootComponent = NewRoot;
    return true;
}

FVector AActor::GetActorLocation() const
{
    return RootComponent ? RootComponent->GetComponentLocation() : FVector::ZeroVector;
}

FRotator AActor::GetActorRotation() const
{
    return RootComponent ? RootComponent->GetComponentRotation() : FRotator::ZeroRotator;
}

FQuat AActor::GetActorQuat() const
{
    return RootComponent ? RootComponent->GetComponentQuat() : FQuat::Identity;
}

FTransform AActor::GetActorTransform() const
{
    return RootComponent ? RootComponent->GetComponentTransform() : FTransform::Identity;
}

FVector AActor::GetActorScale3D() const
{
    return RootComponent ? RootComponent->GetComponentScale() : FVector::OneVector;
}

FVector AActor::GetActorForwardVector() const
{
    return GetActorTransform().GetUnitAxis(EAxis::X);
}

FVector AActor::GetActorRightVector() const
{
    return GetActorTransform().GetUnitAxis(EAxis::Y);
}

FVector AActor::GetActorUpVector() const
{
    return GetActorTransform().GetUnitAxis(EAxis::Z);
}

// True means only that there was a root to move; a swept move may stop short, and the outcome is
// not reflected in the result.
bool AActor::SetActorLocation(const FVector& Location, bool bSweep, void* OutHit, ETeleportType Teleport)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldLocation(Location, bSweep, OutHit, Teleport);
    return true;
}

bool AActor::SetActorRotation(const FRotator& Rotation, ETeleportType Teleport)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldRotation(Rotation, false, nullptr, Teleport);
    return true;
}

bool AActor::SetActorRotation(const FQuat& Rotation, ETeleportType Teleport)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldRotation(Rotation, false, nullptr, Teleport);
    return true;
}

bool AActor::SetActorLocationAndRotation(const FVector& Location, const FRotator& Rotation, bool bSweep,
                                         void* OutHit, ETeleportType Teleport)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldLocationAndRotation(Location, Rotation, bSweep, OutHit, Teleport);
    return true;
}

bool AActor::SetActorTransform(const FTransform& Transform, bool bSweep, void* OutHit, ETeleportType Teleport)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldTransform(Transform, bSweep, OutHit, Teleport);
    return true;
}

void AActor::SetActorScale3D(const FVector& Scale)
{
    if (RootComponent)
        RootComponent->SetWorldScale3D(Scale);
}

void AActor::SetActorHiddenInGame(bool bNewHidden)
{
    bHidden = bNewHidden;
}

void AActor::SetActorEnableCollision(bool bNewActorEnableCollision)
{
    // An unchanged value returns early, so primitives are notified only on a real change. The flag
    // is stored before the loop so that they read the new value.
    if (bActorEnableCollision == bNewActorEnableCollision)
        return;
    bActorEnableCollision = bNewActorEnableCollision;
    // The physics scene hears it through each primitive, so that what rests
    // on this actor wakes and falls at once.
    for (UActorComponent* Each : OwnedComponents)
        if (UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Each))
            Primitive->NotifyCollisionSettingsChanged();
}

bool AActor::AttachToActor(AActor* Parent, const FAttachmentTransformRules& Rules, FName SocketName)
{
    // Attaching goes root to root, so a parent without a root is refused, as is the actor itself.
    if (!Parent || Parent == this || !Parent->GetRootComponent())
        return false;
    return AttachToComponent(Parent->GetRootComponent(), Rules, SocketName);
}

bool AActor::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                               FName SocketName)
{
    if (!RootComponent || !Parent)
        return false;
    return RootComponent->AttachToComponent(Parent, Rules, SocketName);
}

void AActor::DetachFromActor(const FDetachmentTransformRules& Rules)
{
    if (RootComponent)
        RootComponent->DetachFromComponent(Rules);
}

AActor* AActor::GetAttachParentActor() const
{
    if (!RootComponent || !RootComponent->GetAttachParent())
        return nullptr;
    // The parent may be any component of the other actor, not just its root, so the answer comes
    // from that component's owner.
    return RootComponent->GetAttachParent()->GetOwner();
}

ENetRole AActor::GetLocalRole() const
{
    if (LocalRoleOverride != ROLE_None)
        return LocalRoleOverride;
    // What this machine spawned itself it simulates; a client's copies of
    // replicated actors are given their role by the network layer.
    return ROLE_Authority;
}

ENetMode AActor::GetNetMode() const
{
    const UWorld* World = GetWorld();
    // An actor outside a world counts as standalone.
    return World ? World->GetNetMode() : NM_Standalone;
}

void AActor::OnMarkedAsGarbage()
{
    for (UActorComponent* Each : OwnedComponents)
        Each->MarkAsGarbage();
}

void AActor::AddOwnedComponent(UActorComponent* Component)
{
    if (!OwnedComponents.Contains(Component))
        OwnedComponents.Add(Component);
}

// Clears the root too when it is the component removed, so the transform calls fall back to their
// defaults instead of using a component the actor no longer owns.
void AActor::RemoveOwnedComponent(UActorComponent* Component)
{
    OwnedComponents.Remove(Component);
    if (RootComponent == Component)
        RootComponent = nullptr;
}

void AActor::RegisterAllComponents()
{
    // A scene component with no parent of its own hangs below the root.
    for (UActorComponent* Each : TArray<UActorComponent*>(OwnedComponents))
    {
        USceneComponent* Scene = Cast<USceneComponent>(Each);
        // Attachment is set before registration, so the component registers with its parent
        // already known. A component that already has a parent keeps it, and the root is skipped
        // so it never hangs below itself.
        if (Scene && RootComponent && Scene != RootComponent && !Scene->GetAttachParent())
            Scene->SetupAttachment(RootComponent);
        Each->RegisterComponent();
    }
}

void AActor::DispatchBeginPlay()
{
    if (bHasBegunPlay || IsGarbage())
        return;
    // Set before any component is called, so a nested call made from their begin play returns at
    // once. The components begin first, and the actor's own BeginPlay can rely on them having done
    // so.
    bHasBegunPlay = true;
    for (UActorComponent* Each : TArray<UActorComponent*>(OwnedComponents))
        Each->BeginPlayIfNeeded();
    BeginPlay();
}

// Ends play in the reverse order of the begin: the actor first, while its components are still
// registered, then each component. An actor that never began gets no EndPlay, yet its components
// are still unregistered.
void AActor::DispatchEndPlay(EEndPlayReason::Type Reason)
{
    if (bEndPlayDispatched)
        return;
    // Latched before the callbacks, so an EndPlay that leads back here, for instance by destroying
    // the actor, does not run the sequence twice.
    bEndPlayDispatched = true;
    if (bHasBegunPlay)
        EndPlay(Reason);
    for (UActorComponent* Each : TArray<UActorComponent*>(OwnedComponents))
    {
        if (Each->HasBegunPlay())
            Each->EndPlay(Reason);
        Each->UnregisterComponent();
    }
    // Cleared last, so code called during the shutdown still sees the actor as having begun play.
    bHasBegunPlay = false;
}

/*
 * Keeps the pose of a component in a tree of attached components. The relative location, rotation
 * and scale are the stored truth, and ComponentToWorld is a cache derived from them and the
 * parent's cache. Setters write the relative fields, the world ones by way of
 * SetRelativeFromWorld, and then call UpdateComponentToWorld, which refreshes the cache here and
 * in everything attached below. The rotation is held twice, as RelativeQuat and RelativeRotation,
 * and both must be written together. AttachParent and the parent's AttachChildren are two ends of
 * one link and change together too.
 */
#include "World/SceneComponent.h"

#include "World/Actor.h"

IMPLEMENT_CLASS(USceneComponent, UActorComponent)

const FAttachmentTransformRules FAttachmentTransformRules::KeepRelativeTransform{
    EAttachmentRule::KeepRelative, EAttachmentRule::KeepRelative, EAttachmentRule::KeepRelative};
const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform{
    EAttachmentRule::KeepWorld, EAttachmentRule::KeepWorld, EAttachmentRule::KeepWorld};
// Scale keeps its world value here: a child of world scale 1 snapped to a parent of scale 2 gets a
// relative scale of 0.5 and does not grow.
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale{
    EAttachmentRule::SnapToTarget, EAttachmentRule::SnapToTarget, EAttachmentRule::KeepWorld};
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetIncludingScale{
    EAttachmentRule::SnapToTarget, EAttachmentRule::SnapToTarget, EAttachmentRule::SnapToTarget};
const FDetachmentTransformRules FDetachmentTransformRules::KeepRelativeTransform{
    EAttachmentRule::KeepRelative, EAttachmentRule::KeepRelative, EAttachmentRule::KeepRelative};
const FDetachmentTransformRules FDetachmentTransformRules::KeepWorldTransform{
    EAttachmentRule::KeepWorld, EAttachmentRule::KeepWorld, EAttachmentRule::KeepWorld};

USceneComponent::USceneComponent() {}

// Links without touching the relative fields, so they are now read against the new parent and the
// world pose may change. A null Parent only unlinks; the current parent again is a no-op.
void USceneComponent::SetupAttachment(USceneComponent* Parent, FName SocketName)
{
    (void)SocketName;
    if (Parent == this || Parent == AttachParent)
        return;
    if (AttachParent)
        AttachParent->AttachChildren.Remove(this);
    AttachParent = Parent;
    if (Parent)
        Parent->AttachChildren.Add(this);
    UpdateComponentToWorld();
}

// Returns false, with nothing changed, for a null parent, itself, a garbage component or a parent
// that hangs below this one. The current parent is accepted: the link is made anew and the rules
// are applied to it.
bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                                        FName SocketName)
{
    (void)SocketName;
    if (!Parent || Parent == this || IsGarbage())
        return false;
    // Walks from the new parent up to its root. Meeting this component there means the parent is
    // its descendant, and UpdateComponentToWorld would then recurse round the loop without end.
    for (USceneComponent* Each = Parent; Each; Each = Each->AttachParent)
        if (Each == this)
            return false; // would make a loop
    const FTransform World = ComponentToWorld;
    if (AttachParent)
        AttachParent->AttachChildren.Remove(this);
    AttachParent = Parent;
    Parent->AttachChildren.Add(this);

    const FTransform ParentWorld = GetParentTransform();
    // The old world pose seen from the new parent. With the child at X 150 and an unrotated,
    // unscaled parent at X 100, KeepWorld stores 50, SnapToTarget stores 0 and KeepRelative leaves
    // the old number, whatever it was.
    FTransform Keep = World.GetRelativeTransform(ParentWorld);
    FVector Location = RelativeLocation;
    FQuat Rotation = RelativeQuat;
    FVector Scale = RelativeScale3D;
    // An absolute part is held in world space, so keeping or snapping it
    // takes world values rather than values relative to the parent.
    switch (Rules.LocationRule)
    {
    case EAttachmentRule::KeepWorld:
        Location = bAbsoluteLocation ? World.GetLocation() : Keep.GetLocation();
        break;
    case EAttachmentRule::SnapToTarget:
        Location = bAbsoluteLocation ? ParentWorld.GetLocation() : FVector::ZeroVector;
        break;
    case EAttachmentRule::KeepRelative:
        break;
    }
    switch (Rules.RotationRule)
    {
    case EAttachmentRule::KeepWorld:
        Rotation = bAbsoluteRotation ? World.GetRotation() : Keep.GetRotation();
        break;
    case EAttachmentRule::SnapToTarget:
        Rotation = bAbsoluteRotation ? ParentWorld.GetRotation() : FQuat::Identity;
        break;
    case EAttachmentRule::KeepRelative:
        break;
    }
    switch (Rules.ScaleRule)
    {
    case EAttachmentRule::KeepWorld:
        Scale = bAbsoluteScale ? World.GetScale3D() : Keep.GetScale3D();
        break;
    case EAttachmentRule::SnapToTarget:
        Scale = bAbsoluteScale ? ParentWorld.GetScale3D() : FVector::OneVector;
        break;
    case EAttachmentRule::KeepRelative:
        break;
    }
    RelativeLocation = Location;
    RelativeQuat = Rotation;
    RelativeRotation = Rotation.Rotator();
    RelativeScale3D = Scale;
    UpdateComponentToWorld(ETeleportType::TeleportPhysics);
    return true;
}

// KeepWorld copies the world value into the relative field, since without a parent the two are the
// same. Any other rule leaves the field alone, and it is then read as a world value: a child at
// relative X 50 under a parent at X 100 ends at 150 with KeepWorld, else at 50.
void USceneComponent::DetachFromComponent(const FDetachmentTransformRules& Rules)
{
    if (!AttachParent)
        return;
    const FTransform World = ComponentToWorld;
    AttachParent->AttachChildren.Remove(this);
    AttachParent = nullptr;
    if (Rules.LocationRule == EAttachmentRule::KeepWorld)
        RelativeLocation = World.GetLocation();
    if (Rules.RotationRule == EAttachmentRule::KeepWorld)
    {
        RelativeQuat = World.GetRotation();
        RelativeRotation = RelativeQuat.Rotator();
    }
    if (Rules.ScaleRule == EAttachmentRule::KeepWorld)
        RelativeScale3D = World.GetScale3D();
    UpdateComponentToWorld(ETeleportType::TeleportPhysics);
}

// Replaces the contents of Out; the component itself is not listed. Open is a stack, so siblings
// stay together but the last child's branch comes first: with children A and B, holding A1 and B1,
// the result is A, B, B1, A1.
void USceneComponent::GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Out) const
{
    Out.Reset();
    TArray<const USceneComponent*> Open{this};
    while (!Open.IsEmpty())
    {
        const USceneComponent* Each = Open.Pop();
        for (USceneComponent* Child : Each->AttachChildren)
        {
            Out.Add(Child);
            if (bIncludeAllDescendants)
                Open.Add(Child);
        }
    }
}

FTransform USceneComponent::GetRelativeTransform() const
{
    return FTransform(RelativeQuat, RelativeLocation, RelativeScale3D);
}

void USceneComponent::SetRelativeLocation(const FVector& Location, bool bSweep, void* OutHit,
                                          ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    RelativeLocation = Location;
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetRelativeRotation(const FRotator& Rotation, bool bSweep, void* OutHit,
                                          ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    // The rotator is stored as given and the quaternion derived from it, so a yaw of 370 can be
    // read back. The quaternion overload works the other way round and cannot keep such extra
    // turns.
    RelativeRotation = Rotation;
    RelativeQuat = Rotation.Quaternion();
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetRelativeRotation(const FQuat& Rotation, bool bSweep, void* OutHit,
                                          ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    RelativeQuat = Rotation.GetNormalized();
    RelativeRotation = RelativeQuat.Rotator();
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetRelativeLocationAndRotation(const FVector& Location, const FRotator& Rotation,
                                                     bool bSweep, void* OutHit, ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    RelativeLocation = Location;
    RelativeRotation = Rotation;
    RelativeQuat = Rotation.Quaternion();
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetRelativeScale3D(const FVector& Scale)
{
    RelativeScale3D = Scale;
    UpdateComponentToWorld();
}

void USceneComponent::SetRelativeTransform(const FTransform& Transform, bool bSweep, void* OutHit,
                                           ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    RelativeLocation = Transform.GetLocation();
    RelativeQuat = Transform.GetRotation().GetNormalized();
    RelativeRotation = RelativeQuat.Rotator();
    RelativeScale3D = Transform.GetScale3D();
    UpdateComponentToWorld(Teleport);
}

// Only changes how the stored values are read; they are not converted. A component at relative X
// 50 under a parent at X 100 jumps from world X 150 to 50 when its location becomes absolute.
void USceneComponent::SetAbsolute(bool bNewAbsoluteLocation, bool bNewAbsoluteRotation,
                                  bool bNewAbsoluteScale)
{
    bAbsoluteLocation = bNewAbsoluteLocation;
    bAbsoluteRotation = bNewAbsoluteRotation;
    bAbsoluteScale = bNewAbsoluteScale;
    UpdateComponentToWorld();
}

void USceneComponent::SetWorldLocation(const FVector& Location, bool bSweep, void* OutHit,
                                       ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    FTransform World = ComponentToWorld;
    World.SetLocation(Location);
    // Converts the whole cached pose with only the location replaced, so world rotation and scale
    // are carried over. The cache itself is still old until the update below.
    SetRelativeFromWorld(World);
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetWorldRotation(const FRotator& Rotation, bool bSweep, void* OutHit,
                                       ETeleportType Teleport)
{
    SetWorldRotation(Rotation.Quaternion(), bSweep, OutHit, Teleport);
}

void USceneComponent::SetWorldRotation(const FQuat& Rotation, bool bSweep, void* OutHit,
                                       ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    FTransform World = ComponentToWorld;
    World.SetRotation(Rotation.GetNormalized());
    SetRelativeFromWorld(World);
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& Location, const FRotator& Rotation,
                                                  bool bSweep, void* OutHit, ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    FTransform World = ComponentToWorld;
    World.SetLocation(Location);
    World.SetRotation(Rotation.Quaternion());
    SetRelativeFromWorld(World);
    UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetWorldScale3D(const FVector& Scale)
{
    FTransform World = ComponentToWorld;
    World.SetScale3D(Scale);
    SetRelativeFromWorld(World);
    UpdateComponentToWorld();
}

void USceneComponent::SetWorldTransform(const FTransform& Transform, bool bSweep, void* OutHit,
                                        ETeleportType Teleport)
{
    (void)bSweep;
    (void)OutHit;
    SetRelativeFromWorld(Transform);
    UpdateComponentToWorld(Teleport);
}

// The hook runs only on a real change and before the children are visited. Children are visited
// even when nothing changed here, as their own flags may differ.
void USceneComponent::SetVisibility(bool bNewVisibility, bool bPropagateToChildren)
{
    const bool bChanged = bVisible != bNewVisibility;
    bVisible = bNewVisibility;
    if (bChanged)
        OnVisibilityChanged();
    if (bPropagateToChildren)
        for (USceneComponent* Child : AttachChildren)
            Child->SetVisibility(bNewVisibility, true);
}

void USceneComponent::SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren)
{
    const bool bChanged = bHiddenInGame != bNewHidden;
    bHiddenInGame = bNewHidden;
    if (bChanged)
        OnVisibilityChanged();
    if (bPropagateToChildren)
        for (USceneComponent* Child : AttachChildren)
            Child->SetHiddenInGame(bNewHidden, true);
}

// A component without an owner is not hidden by that; it still has to be visible and registered.
bool USceneComponent::ShouldRender() const
{
    const AActor* Owner = GetOwner();
    return IsVisible() && !(Owner && Owner->IsHidden()) && IsRegistered();
}

void USceneComponent::OnUnregister()
{
    UActorComponent::OnUnregister();
}

// Hands the children on before the component leaves the tree, each keeping its world pose. With
// promotion they go to the heir: the parent, or for a parentless root component its first child. A
// root with children A, B and C leaves A as the new root with B and C attached to it. Without an
// heir they are all detached.
void USceneComponent::OnComponentDestroyed(bool bPromoteChildren)
{
    UActorComponent::OnComponentDestroyed(bPromoteChildren);
    // A copy, because attaching or detaching a child removes it from AttachChildren during the
    // loop.
    const TArray<USceneComponent*> Children = AttachChildren;
    USceneComponent* Heir = bPromoteChildren ? AttachParent : nullptr;
    AActor* Owner = GetOwner();
    if (bPromoteChildren && !Heir && !Children.IsEmpty() && Owner && Owner->GetRootComponent() == this)
    {
        Heir = Children[0];
        // The heir is cut loose first, so that it becomes the root without hanging from the
        // component being destroyed.
        Heir->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
        Owner->SetRootComponent(Heir);
    }
    for (USceneComponent* Child : Children)
    {
        if (Child == Heir)
            continue;
        if (Heir)
            Child->AttachToComponent(Heir, FAttachmentTransformRules::KeepWorldTransform);
        else
            Child->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
    }
    DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
}

// The order matters: children compute their pose from this cache, so it is written before the
// recursion. OnUpdateTransform also sees the new pose here, but the children still have their old
// one at that point.
void USceneComponent::UpdateComponentToWorld(ETeleportType Teleport)
{
    LastTeleport = Teleport;
    const FTransform Relative = GetRelativeTransform();
    if (!AttachParent)
        ComponentToWorld = Relative;
    else
    {
        const FTransform& Parent = AttachParent->ComponentToWorld;
        // Applies the relative transform first, then the parent's. Relative X 50 under an
        // unrotated parent at X 100 with scale 2 gives 100 + 50 * 2 = 200; with an absolute
        // location it stays 50. Each flag replaces its own part only, so with just an absolute
        // rotation a turning parent still swings the location round.
        FTransform World = Relative * Parent;
        if (bAbsoluteLocation)
            World.SetLocation(RelativeLocation);
        if (bAbsoluteRotation)
            World.SetRotation(RelativeQuat);
        if (bAbsoluteScale)
            World.SetScale3D(RelativeScale3D);
        ComponentToWorld = World;
    }
    OnUpdateTransform(Teleport);
    for (USceneComponent* Child : AttachChildren)
        Child->UpdateComponentToWorld(Teleport);
}

FTransform USceneComponent::GetParentTransform() const
{
    return AttachParent ? AttachParent->ComponentToWorld : FTransform::Identity;
}

// The inverse of UpdateComponentToWorld: world X 200 under a parent at X 100 with scale 2 becomes
// (200 - 100) / 2 = 50. It reads the parent's cache, which must be current, and leaves this
// component's cache alone, so callers update afterwards.
void USceneComponent::SetRelativeFromWorld(const FTransform& World)
{
    if (!AttachParent)
    {
        RelativeLocation = World.GetLocation();
        RelativeQuat = World.GetRotation();
        RelativeScale3D = World.GetScale3D();
    }
    else
    {
        const FTransform Relative = World.GetRelativeTransform(AttachParent->ComponentToWorld);
        RelativeLocation = bAbsoluteLocation ? World.GetLocation() : Relative.GetLocation();
        RelativeQuat = bAbsoluteRotation ? World.GetRotation() : Relative.GetRotation();
        RelativeScale3D = bAbsoluteScale ? World.GetScale3D() : Relative.GetScale3D();
    }
    // Normalised before the rotator is derived, so both forms describe the same pure rotation.
    RelativeQuat = RelativeQuat.GetNormalized();
    RelativeRotation = RelativeQuat.Rotator();
}

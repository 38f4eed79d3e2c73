#pragma once
// USceneComponent: a component with a place in the world, in a hierarchy of
// attachments. Units: centimetres and degrees, engine space.
// - The world transform is recomputed at once on every change, for the
//   component and everything attached below it; OnUpdateTransform tells
//   subclasses (physics bodies, meshes, lights) that it moved.
// - Absolute location, rotation or scale ignore the parent's.
// - Visibility and hidden-in-game propagate to children when asked.
// - Mobility is kept as data for the renderer.

#include "World/ActorComponent.h"

UCLASS()
class USceneComponent : public UActorComponent
{
    GENERATED_BODY()

public:
    USceneComponent();

    // Attachment.
    // In a constructor: attach below Parent without moving anything yet.
    void SetupAttachment(USceneComponent* Parent, FName SocketName = NAME_None);
    bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                           FName SocketName = NAME_None);
    void DetachFromComponent(const FDetachmentTransformRules& Rules);
    USceneComponent* GetAttachParent() const { return AttachParent; }
    const TArray<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }
    void GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Out) const;

    // Relative transform (to the parent, or to the world when there is none).
    FVector GetRelativeLocation() const { return RelativeLocation; }
    FRotator GetRelativeRotation() const { return RelativeRotation; }
    FVector GetRelativeScale3D() const { return RelativeScale3D; }
    FTransform GetRelativeTransform() const;
    void SetRelativeLocation(const FVector& Location, bool bSweep = false, void* OutHit = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeRotation(const FRotator& Rotation, bool bSweep = false, void* OutHit = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeRotation(const FQuat& Rotation, bool bSweep = false, void* OutHit = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeLocationAndRotation(const FVector& Location, const FRotator& Rotation,
                                        bool bSweep = false, void* OutHit = nullptr,
                                        ETeleportType Teleport = ETeleportType::None);
    void SetRelativeScale3D(const FVector& Scale);
    void SetRelativeTransform(const FTransform& Transform, bool bSweep = false, void* OutHit = nullptr,
                              ETeleportType Teleport = ETeleportType::None);
    void SetAbsolute(bool bNewAbsoluteLocation = false, bool bNewAbsoluteRotation = false,
                     bool bNewAbsoluteScale = false);
    bool IsUsingAbsoluteLocation() const { return bAbsoluteLocation; }
    bool IsUsingAbsoluteRotation() const { return bAbsoluteRotation; }
    bool IsUsingAbsoluteScale() const { return bAbsoluteScale; }

    // World transform.
    const FTransform& GetComponentTransform() const { return ComponentToWorld; }
    const FTransform& GetComponentToWorld() const { return ComponentToWorld; }
    FVector GetComponentLocation() const { return ComponentToWorld.GetLocation(); }
    FRotator GetComponentRotation() const { return ComponentToWorld.Rotator(); }
    FQuat GetComponentQuat() const { return ComponentToWorld.GetRotation(); }
    FVector GetComponentScale() const { return ComponentToWorld.GetScale3D(); }
    FVector GetForwardVector() const { return ComponentToWorld.GetUnitAxis(EAxis::X); }
    FVector GetRightVector() const { return ComponentToWorld.GetUnitAxis(EAxis::Y); }
    FVector GetUpVector() const { return ComponentToWorld.GetUnitAxis(EAxis::Z); }
    void SetWorldLocation(const FVector& Location, bool bSweep = false, void* OutHit = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldRotation(const FRotator& Rotation, bool bSweep = false, void* OutHit = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldRotation(const FQuat& Rotation, bool bSweep = false, void* OutHit = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldLocationAndRotation(const FVector& Location, const FRotator& Rotation, bool bSweep = false,
                                     void* OutHit = nullptr, ETeleportType Teleport = ETeleportType::None);
    void SetWorldScale3D(const FVector& Scale);
    void SetWorldTransform(const FTransform& Transform, bool bSweep = false, void* OutHit = nullptr,
                           ETeleportType Teleport = ETeleportType::None);

    // Visibility.
    void SetVisibility(bool bNewVisibility, bool bPropagateToChildren = false);
    bool IsVisible() const { return bVisible && !bHiddenInGame; }
    bool GetVisibleFlag() const { return bVisible; }
    void SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren = false);
    bool IsHiddenInGame() const { return bHiddenInGame; }
    // Visible, not hidden in game, and its actor not hidden in game.
    bool ShouldRender() const;

    void SetMobility(EComponentMobility::Type NewMobility) { Mobility = NewMobility; }
    EComponentMobility::Type GetMobility() const { return Mobility; }
    // The last teleport kind a move used, for physics bodies to read.
    ETeleportType GetLastTeleport() const { return LastTeleport; }

protected:
    // The world transform changed (this component or a parent moved).
    virtual void OnUpdateTransform(ETeleportType Teleport) { (void)Teleport; }
    virtual void OnVisibilityChanged() {}
    void OnUnregister() override;
    // Leaves the hierarchy: the children keep their world place, detached or
    // attached to this component's parent (a root hands the actor to its
    // first child).
    void OnComponentDestroyed(bool bPromoteChildren) override;

private:
    void UpdateComponentToWorld(ETeleportType Teleport = ETeleportType::None);
    FTransform GetParentTransform() const;
    void SetRelativeFromWorld(const FTransform& World);

    USceneComponent* AttachParent = nullptr;
    TArray<USceneComponent*> AttachChildren;
    FVector RelativeLocation = FVector::ZeroVector;
    FRotator RelativeRotation = FRotator::ZeroRotator;
    FQuat RelativeQuat = FQuat::Identity;
    FVector RelativeScale3D = FVector::OneVector;
    bool bAbsoluteLocation = false;
    bool bAbsoluteRotation = false;
    bool bAbsoluteScale = false;
    bool bVisible = true;
    bool bHiddenInGame = false;
    EComponentMobility::Type Mobility = EComponentMobility::Movable;
    ETeleportType LastTeleport = ETeleportType::None;
    FTransform ComponentToWorld;
};

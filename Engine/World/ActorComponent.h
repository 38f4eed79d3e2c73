#pragma once
// UActorComponent: a piece of an actor (movement, audio, a mesh). Owned by
// its actor, registered with the actor's world while it takes part in it.
// Runs wherever its actor exists.
// - A component made in its actor's constructor registers when the actor is
//   spawned; one made later registers with RegisterComponent.
// - A component ticks in its own slot (movement components in the movement
//   slot), independently of whether its actor ticks.
// - DestroyComponent unregisters it and marks it dead at once; its memory
//   stays with the actor. A scene component also leaves its hierarchy: its
//   children keep their world place, detached or (bPromoteChildren) moved up.

#include "Core/Object.h"
#include "World/TickFunction.h"

class AActor;
class UWorld;

UCLASS()
class UActorComponent : public UObject
{
    GENERATED_BODY()

public:
    UActorComponent();

    // The actor that owns this component (the first actor among its outers).
    AActor* GetOwner() const;
    template <typename T> T* GetOwner() const { return Cast<T>(GetOwner()); }
    UWorld* GetWorld() const override;

    void RegisterComponent();
    void UnregisterComponent();
    bool IsRegistered() const { return bRegistered; }
    void DestroyComponent(bool bPromoteChildren = false);
    bool IsBeingDestroyed() const { return IsGarbage(); }
    bool HasBegunPlay() const { return bHasBegunPlay; }

    virtual void BeginPlay();
    virtual void EndPlay(EEndPlayReason::Type Reason);
    virtual void TickComponent(float DeltaTime, ELevelTick TickType,
                               FActorComponentTickFunction* ThisTickFunction);

    void SetComponentTickEnabled(bool bEnabled) { PrimaryComponentTick.SetTickFunctionEnable(bEnabled); }
    bool IsComponentTickEnabled() const { return PrimaryComponentTick.IsTickFunctionEnabled(); }
    void SetIsReplicated(bool bShouldReplicate) { bReplicates = bShouldReplicate; }
    bool GetIsReplicated() const { return bReplicates; }
    void Activate(bool bReset = false);
    void Deactivate();
    bool IsActive() const { return bIsActive; }

    FActorComponentTickFunction PrimaryComponentTick;
    // Components start active unless told otherwise.
    bool bAutoActivate = true;

protected:
    virtual void OnRegister() {}
    virtual void OnUnregister() {}
    // DestroyComponent: after EndPlay and unregistering, before the
    // component leaves its actor and is marked dead.
    virtual void OnComponentDestroyed(bool bPromoteChildren) { (void)bPromoteChildren; }

private:
    friend class AActor;
    friend class UWorld;

    void BeginPlayIfNeeded();

    bool bRegistered = false;
    bool bHasBegunPlay = false;
    bool bReplicates = false;
    bool bIsActive = false;
};

#pragma once
// AActor: a thing in a world, placed by its root component. Owned by its
// world, which spawns it; it owns its components. Runs on every machine that
// spawns or receives it.
// - Spawning constructs the actor (its constructor makes its default
//   sub-objects), places the root, registers the components, then runs
//   PostInitializeComponents and BeginPlay.
// - Destroy runs EndPlay at once; the actor leaves every list of the world
//   and is dead (IsValid false) from then on; its memory stays until the
//   world ends.
// - An actor without a root component stands at the origin.
// - Network settings (replicates, update rate, relevance, replicated
//   movement) are data that the network layer reads.

#include "Core/Object.h"
#include "World/ActorComponent.h"
#include "World/EngineTypes.h"
#include "World/TickFunction.h"

class USceneComponent;
class UWorld;

enum ENetRole : uint8
{
    ROLE_None,
    ROLE_SimulatedProxy,
    ROLE_AutonomousProxy,
    ROLE_Authority,
};

UCLASS()
class AActor : public UObject
{
    GENERATED_BODY()

public:
    AActor();

    UWorld* GetWorld() const override;

    // Life.
    virtual void PostInitializeComponents() {}
    virtual void BeginPlay();
    virtual void EndPlay(EEndPlayReason::Type Reason);
    virtual void Tick(float DeltaSeconds);
    // The engine's per-frame entry: runs Tick, then the components are
    // ticked in their own slots.
    virtual void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction);
    bool Destroy();
    bool IsActorBeingDestroyed() const { return IsGarbage(); }
    bool HasActorBegunPlay() const { return bHasBegunPlay; }

    // Ticking.
    void SetActorTickEnabled(bool bEnabled) { PrimaryActorTick.SetTickFunctionEnable(bEnabled); }
    bool IsActorTickEnabled() const { return PrimaryActorTick.IsTickFunctionEnabled(); }
    void SetTickableWhenPaused(bool bTickable) { PrimaryActorTick.bTickEvenWhenPaused = bTickable; }
    // Other ticks before this one, within the same frame slot. Adding one
    // twice is harmless.
    void AddTickPrerequisiteActor(AActor* Prerequisite);
    void RemoveTickPrerequisiteActor(AActor* Prerequisite);
    const TArray<TWeakObjectPtr<AActor>>& GetTickPrerequisites() const { return TickPrerequisites; }

    // Components.
    USceneComponent* GetRootComponent() const { return RootComponent; }
    bool SetRootComponent(USceneComponent* NewRoot);
    const TArray<UActorComponent*>& GetComponents() const { return OwnedComponents; }
    template <typename T> T* FindComponentByClass() const
    {
        for (UActorComponent* Each : OwnedComponents)
            if (T* Found = Cast<T>(Each))
                if (IsValid(Found))
                    return Found;
        return nullptr;
    }
    template <typename T> void GetComponents(TArray<T*>& Out) const
    {
        Out.Reset();
        for (UActorComponent* Each : OwnedComponents)
            if (T* Found = Cast<T>(Each))
                if (IsValid(Found))
                    Out.Add(Found);
    }

    // Placement.
    FVector GetActorLocation() const;
    FRotator GetActorRotation() const;
    FQuat GetActorQuat() const;
    FTransform GetActorTransform() const;
    FVector GetActorScale3D() const;
    FVector GetActorForwardVector() const;
    FVector GetActorRightVector() const;
    FVector GetActorUpVector() const;
    bool SetActorLocation(const FVector& Location, bool bSweep = false, void* OutHit = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    bool SetActorRotation(const FRotator& Rotation, ETeleportType Teleport = ETeleportType::None);
    bool SetActorRotation(const FQuat& Rotation, ETeleportType Teleport = ETeleportType::None);
    bool SetActorLocationAndRotation(const FVector& Location, const FRotator& Rotation, bool bSweep = false,
                                     void* OutHit = nullptr, ETeleportType Teleport = ETeleportType::None);
    bool SetActorTransform(const FTransform& Transform, bool bSweep = false, void* OutHit = nullptr,
                           ETeleportType Teleport = ETeleportType::None);
    void SetActorScale3D(const FVector& Scale);
    virtual FVector GetVelocity() const { return FVector::ZeroVector; }

    // Visibility.
    virtual void SetActorHiddenInGame(bool bNewHidden);
    bool IsHidden() const { return bHidden; }
    // Off turns every component's collision off, at once.
    void SetActorEnableCollision(bool bNewActorEnableCollision);
    bool GetActorEnableCollision() const { return bActorEnableCollision; }

    // Attachment of this actor's root to another actor's root.
    bool AttachToActor(AActor* Parent, const FAttachmentTransformRules& Rules, FName SocketName = NAME_None);
    bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                           FName SocketName = NAME_None);
    void DetachFromActor(const FDetachmentTransformRules& Rules);
    AActor* GetAttachParentActor() const;

    // Ownership and network roles.
    AActor* GetOwner() const { return OwnerActor.Get(); }
    virtual void SetOwner(AActor* NewOwner) { OwnerActor = NewOwner; }
    // True where this machine simulates the actor (a standalone game, the server).
    bool HasAuthority() const { return GetLocalRole() == ROLE_Authority; }
    ENetRole GetLocalRole() const;
    ENetRole GetRemoteRole() const { return RemoteRole; }
    void SetRole(ENetRole InRole) { LocalRoleOverride = InRole; }
    void SetRemoteRole(ENetRole InRole) { RemoteRole = InRole; }
    ENetMode GetNetMode() const;

    void SetReplicates(bool bInReplicates) { bReplicates = bInReplicates; }
    bool GetIsReplicated() const { return bReplicates; }
    void SetReplicateMovement(bool bInReplicateMovement) { bReplicateMovement = bInReplicateMovement; }
    bool IsReplicatingMovement() const { return bReplicateMovement; }
    void SetNetUpdateFrequency(float Frequency) { NetUpdateFrequency = Frequency; }
    float GetNetUpdateFrequency() const { return NetUpdateFrequency; }

    FActorTickFunction PrimaryActorTick;
    bool bReplicates = false;
    bool bReplicateMovement = false;
    bool bAlwaysRelevant = false;
    bool bOnlyRelevantToOwner = false;
    float NetUpdateFrequency = 100.0f;
    // Kept as data: this engine never auto-possesses.
    bool bAutoDestroyWhenFinished = false;

protected:
    // Called once the actor is marked dead; EndPlay has already run.
    void OnMarkedAsGarbage() override;

private:
    friend class UWorld;
    friend class UActorComponent;

    void AddOwnedComponent(UActorComponent* Component);
    void RemoveOwnedComponent(UActorComponent* Component);
    void RegisterAllComponents();
    void DispatchBeginPlay();
    void DispatchEndPlay(EEndPlayReason::Type Reason);

    USceneComponent* RootComponent = nullptr;
    TArray<UActorComponent*> OwnedComponents;
    TWeakObjectPtr<AActor> OwnerActor;
    TArray<TWeakObjectPtr<AActor>> TickPrerequisites;
    ENetRole LocalRoleOverride = ROLE_None;
    ENetRole RemoteRole = ROLE_None;
    bool bHidden = false;
    bool bActorEnableCollision = true;
    bool bHasBegunPlay = false;
    bool bEndPlayDispatched = false;
    uint64 LastTickSerial = 0;
};

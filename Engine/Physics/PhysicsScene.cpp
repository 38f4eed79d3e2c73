/*
 * Mirrors every supported primitive component of a world as a Bullet object, steps the simulation
 * and writes the resulting poses back. A change to a component only queues its record; the next
 * step, velocity call or count getter flushes the queue, and there the shape and the Bullet object
 * are made anew, placed and added to the world. A step flushes, lets Bullet run its substeps with
 * a sweep for fast bodies before each, then moves the components. Records hold centimetres and
 * Bullet works in metres, so values are converted wherever they cross. Bullet objects, the dirty
 * list and the simulated list all hold raw pointers to the records, so a record must leave all
 * three before it is destroyed.
 */
#include "Physics/PhysicsScene.h"

#include "Physics/PhysicalMaterial.h"
#include "Physics/Private/BulletScene.h"
#include "World/Actor.h"
#include "World/World.h"

#include <algorithm>

using namespace KXBullet;

namespace
{
constexpr float SleepLinearMps = 0.05f; // a body slower than this for 2 s goes to sleep
constexpr float SleepAngularRps = 0.05f;
constexpr size_t RebuildTreesAfter = 64;  // bodies built in one go
constexpr double CcdThresholdShare = 0.5; // of the inscribed radius moved in one substep

// The engine's damping takes v * Damping * dt off each step; Bullet keeps
// (1 - d)^dt of it. Both agree for small steps when 1 - d = exp(-Damping).
btScalar ToBulletDamping(float Damping)
{
    // With Damping 0.5 this gives 1 - exp(-0.5) = 0.393, so Bullet keeps 0.607 of the velocity
    // after one second. A negative Damping would give a negative share and is clamped to 0.
    return btScalar(std::clamp(1.0 - std::exp(-double(Damping)), 0.0, 1.0));
}

// Replaces Bullet's own rule, which multiplies the two frictions. An object without a record
// counts as having the default friction and combine mode 0.
btScalar CombinedFriction(const btCollisionObject* A, const btCollisionObject* B)
{
    const FBody* BodyA = BodyOf(A);
    const FBody* BodyB = BodyOf(B);
    const float FA = BodyA ? BodyA->Friction : UPhysicalMaterial::DefaultFriction;
    const float FB = BodyB ? BodyB->Friction : UPhysicalMaterial::DefaultFriction;
    return btScalar(
        UPhysicalMaterial::Combine(FA, FB, EFrictionCombineMode::Type(BodyA ? BodyA->FrictionCombine : 0),
                                   EFrictionCombineMode::Type(BodyB ? BodyB->FrictionCombine : 0)));
}

btScalar CombinedRestitution(const btCollisionObject* A, const btCollisionObject* B)
{
    const FBody* BodyA = BodyOf(A);
    const FBody* BodyB = BodyOf(B);
    const float RA = BodyA ? BodyA->Restitution : UPhysicalMaterial::DefaultRestitution;
    const float RB = BodyB ? BodyB->Restitution : UPhysicalMaterial::DefaultRestitution;
    return btScalar(
        UPhysicalMaterial::Combine(RA, RB, EFrictionCombineMode::Type(BodyA ? BodyA->RestitutionCombine : 0),
                                   EFrictionCombineMode::Type(BodyB ? BodyB->RestitutionCombine : 0)));
}

// BuildShape casts the component statically by the kind chosen here, so the two must agree. None
// makes Register ignore the component altogether.
EBodyKind KindOf(const UPrimitiveComponent& Component)
{
    if (Cast<UBoxComponent>(&Component))
        return EBodyKind::Box;
    if (Cast<USphereComponent>(&Component))
        return EBodyKind::Sphere;
    if (Cast<UCapsuleComponent>(&Component))
        return EBodyKind::Capsule;
    if (Cast<UProceduralMeshComponent>(&Component))
        return EBodyKind::Hulls;
    return EBodyKind::None;
}

// Runs at the start of each substep, before Bullet looks for contacts. The world user info is the
// FImpl that the constructor passed along with this callback.
void BeforeSubstep(btDynamicsWorld* Dynamics, btScalar Seconds)
{
    static_cast<FPhysicsScene::FImpl*>(Dynamics->getWorldUserInfo())->SweepAhead(Seconds);
}

// The owner's switch is read at each test, not copied into the record by Build. A body without an
// owner counts as enabled.
bool CollidesAtAll(const FBody& Body)
{
    return !Body.Owner || Body.Owner->GetActorEnableCollision();
}

// The radius of the largest sphere inside the body's shape, metres.
double InscribedRadius(const FBody& Body)
{
    switch (Body.Kind)
    {
    case EBodyKind::Box:
        // The thinnest side decides: half extents of 50, 50 and 10 cm give 0.1 m.
        return Body.HalfExtent.GetMin() * MetresPerCm;
    case EBodyKind::Sphere:
    case EBodyKind::Capsule:
        return Body.Radius * MetresPerCm;
    case EBodyKind::Hulls:
    {
        btVector3 Min, Max;
        // The compound is already in metres, so this case needs no conversion. Half the shortest
        // side of its bounds stands for the radius.
        Body.Shape->getAabb(btTransform::getIdentity(), Min, Max);
        const btVector3 Half = (Max - Min) * btScalar(0.5);
        return double(std::min({Half.x(), Half.y(), Half.z()}));
    }
    case EBodyKind::None:
        break;
    }
    return 0.0;
}
} // namespace

// The one rule for contacts, shared by the broadphase filter and the dispatcher. Both objects need
// a record, physics collision and an enabled owner, and at least one must simulate, so two fixed
// bodies never form a pair.
bool KXBullet::ShouldCollide(const btCollisionObject* ObjectA, const btCollisionObject* ObjectB)
{
    const FBody* A = BodyOf(ObjectA);
    const FBody* B = BodyOf(ObjectB);
    if (!A || !B || (!A->bSimulated && !B->bSimulated) || !A->bPhysics || !B->bPhysics)
        return false;
    if (!CollidesAtAll(*A) || !CollidesAtAll(*B))
        return false;
    // Blocking must be mutual: if A blocks B's type but B does not block A's, they pass through
    // each other.
    return A->Responses.GetResponse(B->ObjectType) == ECR_Block &&
           B->Responses.GetResponse(A->ObjectType) == ECR_Block;
}

// With this callback set, Bullet no longer compares the filter groups and masks given when an
// object is added; this answer alone decides whether a pair enters the cache.
bool FKXPairFilter::needBroadphaseCollision(btBroadphaseProxy* Proxy0, btBroadphaseProxy* Proxy1) const
{
    return ShouldCollide(static_cast<const btCollisionObject*>(Proxy0->m_clientObject),
                         static_cast<const btCollisionObject*>(Proxy1->m_clientObject));
}

// A cached pair lives on while the bounds overlap, but an owner's collision switch can change
// meanwhile, so the rule is asked again before contacts are computed. Bullet's own test still
// applies, for instance to skip two inactive bodies.
bool FKXDispatcher::needsCollision(const btCollisionObject* Body0, const btCollisionObject* Body1)
{
    return ShouldCollide(Body0, Body1) && btCollisionDispatcher::needsCollision(Body0, Body1);
}

bool FKXDispatcher::needsResponse(const btCollisionObject* Body0, const btCollisionObject* Body1)
{
    return ShouldCollide(Body0, Body1) && btCollisionDispatcher::needsResponse(Body0, Body1);
}

// FImpl -----------------------------------------------------------------------

FPhysicsScene::FImpl::FImpl(UWorld& InWorld, const FPhysicsSceneSettings& Settings) : World(&InWorld)
{
    // A zero, negative or non-finite setting leaves the member's initial value in place.
    if (std::isfinite(Settings.SubstepSeconds) && Settings.SubstepSeconds > 0.0f)
        SubstepSeconds = btScalar(Settings.SubstepSeconds);
    // At least 1, since Bullet takes 0 as a request for one step of variable length.
    MaxSubsteps = std::max(1, Settings.MaxSubsteps);
    const double GravityZ = std::isfinite(Settings.GravityZ) ? Settings.GravityZ : -980.0;

    // The dynamics world keeps raw pointers to the four objects made before it, so they have to
    // outlive it.
    Configuration = std::make_unique<btDefaultCollisionConfiguration>();
    Dispatcher = std::make_unique<FKXDispatcher>(Configuration.get());
    Broadphase = std::make_unique<btDbvtBroadphase>();
    Solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    Dynamics = std::make_unique<btDiscreteDynamicsWorld>(Dispatcher.get(), Broadphase.get(), Solver.get(),
                                                         Configuration.get());
    Dynamics->setGravity(btVector3(0, 0, btScalar(GravityZ * MetresPerCm)));
    // Penetration is always resolved apart from the velocities (split
    // impulse): a shallow contact must not add speed to a bounce, or slow
    // bounces would come back higher than their restitution allows.
    Dynamics->getSolverInfo().m_splitImpulse = 1;
    // Bullet splits the impulse only where the contact distance is not above this threshold.
    // Penetration is a negative distance and the default threshold is slightly negative, which
    // would leave shallow contacts out; a huge value takes them all in.
    Dynamics->getSolverInfo().m_splitImpulsePenetrationThreshold = BT_LARGE_FLOAT;
    // Bodies that do not simulate are moved by their components, which
    // refresh their bounds themselves.
    Dynamics->setForceUpdateAllAabbs(false);
    Dynamics->getPairCache()->setOverlapFilterCallback(&PairFilter);
    // Bullet's own continuous collision gives its early contacts no
    // restitution (a fast grenade would stop dead); ours runs before each
    // substep instead.
    Dynamics->setInternalTickCallback(&BeforeSubstep, this, true);
    // NOTE: Bullet keeps these two in globals; the rule they apply reads only
    // the bodies' own records, so every scene of the process agrees on it.
    gCalculateCombinedFrictionCallback = &CombinedFriction;
    gCalculateCombinedRestitutionCallback = &CombinedRestitution;
}

FPhysicsScene::FImpl::~FImpl()
{
    // Runs while the Bullet world still exists, so objects can be taken out of it before their
    // records go.
    ReleaseAll();
}

// The map owns each record through a unique_ptr, so the returned address stays the same until
// Unregister or ReleaseAll, whatever else is added.
FBody* FPhysicsScene::FImpl::Find(const UPrimitiveComponent& Component) const
{
    const auto Found = Bodies.find(&Component);
    return Found == Bodies.end() ? nullptr : Found->second.get();
}

// Only makes the record and queues it; the Bullet object comes with the next flush. Registering a
// known component again queues a rebuild instead of making a second record.
void FPhysicsScene::FImpl::Register(UPrimitiveComponent& Component)
{
    if (FBody* Known = Find(Component))
    {
        MarkDirty(*Known);
        return;
    }
    const EBodyKind Kind = KindOf(Component);
    if (Kind == EBodyKind::None)
        return;
    auto Body = std::make_unique<FBody>();
    Body->Component = &Component;
    Body->Owner = Component.GetOwner();
    Body->Kind = Kind;
    const FTransform& Transform = Component.GetComponentTransform();
    // Without a usable transform bHasPose is not set here, and Build keeps such a body out of the
    // world until Move brings a usable pose.
    if (IsUsable(Transform.GetLocation()) && IsUsable(Transform.GetRotation()))
    {
        Body->Location = Transform.GetLocation();
        Body->Rotation = Transform.GetRotation().GetNormalized();
        Body->bHasPose = true;
    }
    // Taken before the unique_ptr is moved into the map, after which Body is null.
    FBody& Made = *Body;
    Bodies.emplace(&Component, std::move(Body));
    MarkDirty(Made);
}

void FPhysicsScene::FImpl::Unregister(UPrimitiveComponent& Component)
{
    const auto Found = Bodies.find(&Component);
    if (Found == Bodies.end())
        return;
    FBody* Body = Found->second.get();
    // Both lists hold raw pointers, so they are cleared of this body before the erase below
    // destroys it. It must also leave the Bullet world first, which would otherwise keep a
    // dangling object.
    Dirty.erase(std::remove(Dirty.begin(), Dirty.end(), Body), Dirty.end());
    Simulated.erase(std::remove(Simulated.begin(), Simulated.end(), Body), Simulated.end());
    RemoveFromWorld(*Body);
    Bodies.erase(Found);
}

void FPhysicsScene::FImpl::Move(UPrimitiveComponent& Component, ETeleportType Teleport)
{
    FBody* Body = Find(Component);
    // While WritePoses moves the component, the move it reports is Bullet's own result. Acting on
    // it would place and activate the body every step, so it could never fall asleep.
    if (!Body || Body->bWritingPose)
        return;
    const FTransform& Transform = Component.GetComponentTransform();
    if (!IsUsable(Transform.GetLocation()) || !IsUsable(Transform.GetRotation()))
        return; // keeps its last valid pose
    Body->Location = Transform.GetLocation();
    Body->Rotation = Transform.GetRotation().GetNormalized();
    const FVector Scale = Transform.GetScale3D();
    // The scale is part of the shape, so a new one needs a rebuild. A first usable pose needs one
    // too, because only Build adds the body to the world.
    if (!Body->bHasPose || (IsUsable(Scale) && !Scale.Equals(Body->BuiltScale, 1.0e-9)))
        MarkDirty(*Body);
    Body->bHasPose = true;
    // A dirty body is not placed here: its next Build uses the pose just stored.
    if (!Body->bDirty && Body->Object)
        PlaceObject(*Body, Teleport);
}

// The flag keeps the list free of duplicates, so several changes before a flush cost one rebuild.
void FPhysicsScene::FImpl::MarkDirty(FBody& Body)
{
    if (Body.bDirty)
        return;
    Body.bDirty = true;
    Dirty.push_back(&Body);
}

void FPhysicsScene::FImpl::FlushDirty()
{
    // A call made from within a running flush returns at once; the outer loop picks up whatever
    // has been queued.
    if (bFlushing || Dirty.empty())
        return;
    bFlushing = true;
    size_t Built = 0;
    while (!Dirty.empty())
    {
        std::vector<FBody*> Batch;
        // The batch is taken out first, so a body marked during a build lands in the empty Dirty
        // list and gets a further pass without disturbing this loop.
        Batch.swap(Dirty);
        for (FBody* Body : Batch)
        {
            // Cleared before Build, or a change made during it would find the flag set and not be
            // queued.
            Body->bDirty = false;
            Build(*Body);
        }
        // Counts builds, not distinct bodies: 60 in the first pass and 4 in the second reach the
        // limit of 64.
        Built += Batch.size();
    }
    // A level's worth of new bodies: rebuild the broadphase trees whole
    // rather than leave them as the insertions shaped them.
    if (Built >= RebuildTreesAfter)
        Broadphase->optimize();
    bFlushing = false;
}

void FPhysicsScene::FImpl::Step(float DeltaSeconds)
{
    if (!std::isfinite(DeltaSeconds) || DeltaSeconds <= 0.0f)
        return;
    FlushDirty();
    // With nothing simulated Bullet is not called, so this time is not saved up for later.
    if (Simulated.empty())
        return;
    // Bullet runs whole substeps, keeps the remainder for the next call and drops what exceeds the
    // maximum. With substeps of 0.01 s and at most 4, a frame of 0.065 s is due 6: 4 run, 2 are
    // lost and 0.005 s is carried over.
    Dynamics->stepSimulation(btScalar(DeltaSeconds), MaxSubsteps, SubstepSeconds);
    WritePoses();
}

void FPhysicsScene::FImpl::ReleaseAll()
{
    // Objects leave the world before Bodies.clear() destroys them and their shapes. A second call
    // finds the map empty, as when the destructor follows OnWorldEnding.
    for (auto& Each : Bodies)
        RemoveFromWorld(*Each.second);
    Dirty.clear();
    Simulated.clear();
    Bodies.clear();
}

// Makes the Bullet object anew from the component's present settings. Velocities are read off the
// old object first, so changing a setting does not stop a moving body.
void FPhysicsScene::FImpl::Build(FBody& Body)
{
    UPrimitiveComponent& Component = *Body.Component;
    btVector3 Linear(0, 0, 0);
    btVector3 Angular(0, 0, 0);
    const bool bWasSimulated = Body.GetRigidBody() != nullptr;
    if (bWasSimulated)
    {
        Linear = Body.GetRigidBody()->getLinearVelocity();
        Angular = Body.GetRigidBody()->getAngularVelocity();
    }
    RemoveFromWorld(Body);
    // The old object points at the shape that BuildShape may replace, so it is destroyed before
    // that.
    Body.Object.reset();

    Body.bQuery = Component.IsQueryCollisionEnabled();
    Body.bPhysics = Component.IsPhysicsCollisionEnabled();
    Body.bUseCCD = Component.GetUseCCD();
    Body.ObjectType = Component.GetCollisionObjectType();
    Body.Responses = Component.GetCollisionResponseToChannels();
    const UPhysicalMaterial* Material = Component.GetPhysMaterialOverride();
    if (!IsValid(Material))
        Material = nullptr;
    Body.Friction = Material ? Material->GetUsableFriction() : UPhysicalMaterial::DefaultFriction;
    Body.Restitution = Material ? Material->GetUsableRestitution() : UPhysicalMaterial::DefaultRestitution;
    Body.FrictionCombine = Material ? uint8(Material->FrictionCombineMode) : 0;
    Body.RestitutionCombine = Material ? uint8(Material->RestitutionCombineMode) : 0;

    const bool bSimulate = Component.IsSimulatingPhysics();
    // A body that starts to simulate has no Bullet velocity yet and takes what the component kept.
    // One that was already simulated goes on with the velocity read above.
    if (bSimulate && !bWasSimulated)
    {
        const FVector KeptLinear = Component.GetKeptLinearVelocity();
        const FVector KeptAngular = Component.GetKeptAngularVelocity();
        if (IsUsable(KeptLinear) && IsUsable(KeptAngular))
        {
            Linear = ToMetres(KeptLinear);
            Angular = ToBt(KeptAngular);
        }
    }
    BuildShape(Body);
    // A failed BuildShape leaves the earlier shape in place, so the test is whether there is a
    // shape, not what the call returned.
    Body.bSimulated = bSimulate && Body.Shape != nullptr;
    // Keeps the list in step with bSimulated and free of duplicates; the substep sweep, the waking
    // of sleepers and the writing of poses all walk it.
    const auto Listed = std::find(Simulated.begin(), Simulated.end(), &Body);
    if (Body.bSimulated && Listed == Simulated.end())
        Simulated.push_back(&Body);
    else if (!Body.bSimulated && Listed != Simulated.end())
        Simulated.erase(Listed);
    // Without a shape the body has no Bullet object, but its record stays and can be built after a
    // later change.
    if (!Body.Shape)
        return;
    MakeObject(Body, Linear, Angular);
    // Placed before it is added, so its broadphase bounds start in the right spot. This teleport
    // type keeps the velocities just set.
    PlaceObject(Body, ETeleportType::TeleportPhysics);
    // A body that does not simulate enters the world only if its component has collision enabled.
    // If that excludes physics, ShouldCollide still refuses its contacts.
    if (Body.bHasPose && (Body.bSimulated || Component.IsCollisionEnabled()))
        AddToWorld(Body);
}

// Returns false without touching the shape, its dimensions or BuiltScale, so these always describe
// the same shape. Hulls may return true and still leave no shape, when no part could be built.
bool FPhysicsScene::FImpl::BuildShape(FBody& Body)
{
    const UPrimitiveComponent& Component = *Body.Component;
    FVector Scale = Component.GetComponentScale();
    if (!IsUsable(Scale))
        Scale = Body.BuiltScale; // a broken scale keeps the last shape's
    // A mirrored scale gives the same box, sphere or capsule. The hulls get the signed scale,
    // since mirroring changes their form.
    const FVector AbsScale = Scale.GetAbs();
    switch (Body.Kind)
    {
    case EBodyKind::Box:
    {
        const FVector Extent =
            static_cast<const UBoxComponent&>(Component).GetUnscaledBoxExtent().GetAbs() * AbsScale;
        if (!IsUsable(Extent))
            return false;
        auto Shape = std::make_unique<btBoxShape>(ToMetres(Extent));
        Shape->setMargin(0); // exactly the box, corners and all
        Body.HalfExtent = Extent;
        Body.Shape = std::move(Shape);
        break;
    }
    case EBodyKind::Sphere:
    {
        // The smallest axis decides, so the sphere stays round: radius 50 at scale (1, 2, 3)
        // remains 50.
        const double Radius =
            static_cast<const USphereComponent&>(Component).GetUnscaledSphereRadius() * AbsScale.GetMin();
        if (!IsUsable(Radius))
            return false;
        Body.Radius = std::max(0.0, Radius);
        Body.Shape = std::make_unique<btSphereShape>(btScalar(Body.Radius * MetresPerCm));
        break;
    }
    case EBodyKind::Capsule:
    {
        const UCapsuleComponent& Capsule = static_cast<const UCapsuleComponent&>(Component);
        const double Radius =
            std::max(0.0, Capsule.GetUnscaledCapsuleRadius() * std::min(AbsScale.X, AbsScale.Y));
        // Never below the radius: radius 30 with half height 20 becomes 30, which leaves no
        // straight part and makes the capsule a sphere.
        const double HalfHeight = std::max(Radius, Capsule.GetUnscaledCapsuleHalfHeight() * AbsScale.Z);
        if (!IsUsable(Radius) || !IsUsable(HalfHeight))
            return false;
        Body.Radius = Radius;
        Body.HalfSegment = HalfHeight - Radius;
        // Bullet's height is the straight part without the caps. Radius 34 and half height 88 give
        // a half segment of 54, so the height passed is 108 cm, or 1.08 m.
        Body.Shape = std::make_unique<btCapsuleShapeZ>(btScalar(Radius * MetresPerCm),
                                                       btScalar(2.0 * Body.HalfSegment * MetresPerCm));
        break;
    }
    case EBodyKind::Hulls:
    {
        const UProceduralMeshComponent& Mesh = static_cast<const UProceduralMeshComponent&>(Component);
        // Building hulls is the costly case, so a rebuild for settings alone keeps them if the
        // mesh revision and the scale are exactly the same.
        if (Body.Shape && Body.BuiltRevision == Mesh.GetCollisionMeshRevision() && Scale == Body.BuiltScale)
            return true;
        std::vector<FHullPart> Parts;
        Parts.reserve(static_cast<size_t>(Mesh.GetNumCollisionConvexMeshes()));
        for (const TArray<FVector>& Cloud : Mesh.GetCollisionConvexMeshes())
        {
            FHullPart Part;
            // A point cloud that gives no hull is left out and the others still count. If none is
            // left, the compound stays null and the body gets no object.
            if (BuildHull(Cloud, Scale, Part))
                Parts.push_back(std::move(Part));
        }
        std::unique_ptr<btCompoundShape> Compound;
        if (!Parts.empty())
        {
            Compound = std::make_unique<btCompoundShape>(true, static_cast<int>(Parts.size()));
            // The compound stores plain pointers to the child shapes and does not own them. Moving
            // Parts into Body.Hulls later leaves the shapes themselves where they are.
            for (FHullPart& Part : Parts)
                Compound->addChildShape(btTransform::getIdentity(), Part.Shape.get());
            // Built one insertion at a time, the tree is lopsided: rebuild it whole.
            if (btDbvt* Tree = Compound->getDynamicAabbTree())
                Tree->optimizeTopDown();
        }
        Body.Shape = std::move(Compound); // the old compound goes before the hulls it holds
        Body.Hulls = std::move(Parts);
        Body.BuiltRevision = Mesh.GetCollisionMeshRevision();
        break;
    }
    case EBodyKind::None:
        return false;
    }
    // Move compares against this to see whether a new scale needs a rebuild, and the hull case to
    // see whether it can keep its parts.
    Body.BuiltScale = Scale;
    return true;
}

// Needs a shape in the record and points the new object at it without owning it. The object is
// neither placed nor in the world yet.
void FPhysicsScene::FImpl::MakeObject(FBody& Body, const btVector3& Linear, const btVector3& Angular)
{
    const UPrimitiveComponent& Component = *Body.Component;
    if (Body.bSimulated)
    {
        const btScalar Mass = btScalar(Component.GetMass());
        btVector3 Inertia(0, 0, 0);
        Body.Shape->calculateLocalInertia(Mass, Inertia);
        // There is no motion state: poses enter through PlaceObject and are read back by
        // WritePoses.
        btRigidBody::btRigidBodyConstructionInfo Info(Mass, nullptr, Body.Shape.get(), Inertia);
        Info.m_linearDamping = ToBulletDamping(Component.GetLinearDamping());
        Info.m_angularDamping = ToBulletDamping(Component.GetAngularDamping());
        Info.m_friction = btScalar(Body.Friction);
        Info.m_restitution = btScalar(Body.Restitution);
        Info.m_linearSleepingThreshold = SleepLinearMps;
        Info.m_angularSleepingThreshold = SleepAngularRps;
        auto Rigid = std::make_unique<btRigidBody>(Info);
        Rigid->setLinearVelocity(Linear);
        Rigid->setAngularVelocity(Angular);
        if (!Component.IsGravityEnabled())
        {
            // Without this flag, adding the body to the world would give it the world's gravity.
            Rigid->setFlags(Rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            Rigid->setGravity(btVector3(0, 0, 0));
        }
        Body.Object = std::move(Rigid);
    }
    else
    {
        auto Fixed = std::make_unique<btCollisionObject>();
        Fixed->setCollisionShape(Body.Shape.get());
        Fixed->setCollisionFlags(Fixed->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        Fixed->setFriction(btScalar(Body.Friction));
        Fixed->setRestitution(btScalar(Body.Restitution));
        // Asleep for Bullet: the step leaves it alone; its component moves it.
        Fixed->setActivationState(ISLAND_SLEEPING);
        Body.Object = std::move(Fixed);
    }
    // The record's address is stable while the component is registered, so the pointer holds
    // through rebuilds of the object.
    Body.Object->setUserPointer(&Body);
}

void FPhysicsScene::FImpl::AddToWorld(FBody& Body)
{
    if (Body.bInWorld || !Body.Object)
        return;
    if (btRigidBody* Rigid = Body.GetRigidBody())
    {
        Dynamics->addRigidBody(Rigid);
        if (!Body.Component->IsGravityEnabled())
            Rigid->setGravity(btVector3(0, 0, 0));
    }
    else
        Dynamics->addCollisionObject(Body.Object.get(), short(btBroadphaseProxy::StaticFilter),
                                     short(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter));
    Body.bInWorld = true;
}

// Bullet does not wake a sleeping body when a fixed one beside it moves or goes: a crate asleep on
// a floor would hang in the air once the floor is removed. This wakes each sleeper whose bounds
// overlap or touch those of Body, at the cost of one pass over the simulated bodies.
void FPhysicsScene::FImpl::WakeAround(const FBody& Body)
{
    if (Simulated.empty() || Body.bSimulated || !Body.bInWorld || !Body.Object->getBroadphaseHandle())
        return;
    // These are the bounds of the last broadphase update, not of the current transform;
    // PlaceObject relies on that.
    const btBroadphaseProxy* Proxy = Body.Object->getBroadphaseHandle();
    for (FBody* Other : Simulated)
    {
        btRigidBody* Rigid = Other->GetRigidBody();
        if (!Rigid || !Other->bInWorld || Rigid->isActive() || !Rigid->getBroadphaseHandle())
            continue;
        const btBroadphaseProxy* Near = Rigid->getBroadphaseHandle();
        if (TestAabbAgainstAabb2(Proxy->m_aabbMin, Proxy->m_aabbMax, Near->m_aabbMin, Near->m_aabbMax))
            Rigid->activate(true);
    }
}

void FPhysicsScene::FImpl::RemoveFromWorld(FBody& Body)
{
    if (!Body.bInWorld)
        return;
    // Has to come first, as leaving the world destroys the broadphase proxy whose bounds it reads.
    WakeAround(Body);
    if (btRigidBody* Rigid = Body.GetRigidBody())
        Dynamics->removeRigidBody(Rigid);
    else
        Dynamics->removeCollisionObject(Body.Object.get());
    Body.bInWorld = false;
}

void FPhysicsScene::FImpl::PlaceObject(FBody& Body, ETeleportType Teleport)
{
    const btTransform Transform = MakeTransform(Body.Location, Body.Rotation, FVector::ZeroVector);
    Body.Object->setWorldTransform(Transform);
    if (btRigidBody* Rigid = Body.GetRigidBody())
    {
        // Bullet interpolates from this second transform, so it has to jump as well.
        Rigid->setInterpolationWorldTransform(Transform);
        // The other teleport types keep the body's velocities.
        if (Teleport == ETeleportType::ResetPhysics)
        {
            Rigid->setLinearVelocity(btVector3(0, 0, 0));
            Rigid->setAngularVelocity(btVector3(0, 0, 0));
        }
        Rigid->activate(true);
    }
    if (Body.bInWorld)
    {
        WakeAround(Body); // what rested on it where it was
        // Refreshing all bounds is switched off and Bullet updates only active bodies, so a moved
        // fixed body would keep its old bounds without this.
        Dynamics->updateSingleAabb(Body.Object.get());
        WakeAround(Body); // and what it now touches
    }
}

// Moves a fast body up to the first thing it would hit, so that the substep finds an ordinary
// contact there instead of passing through.
void FPhysicsScene::FImpl::SweepAhead(btScalar Seconds)
{
    for (FBody* Body : Simulated)
    {
        btRigidBody* Rigid = Body->GetRigidBody();
        const btConvexShape* Shape = Body->GetConvexShape();
        if (!Body->bUseCCD || !Body->bPhysics || !Rigid || !Shape || !Body->bInWorld || !Rigid->isActive())
            continue;
        // This substep adds gravity before it moves the body.
        const btVector3 Velocity = Rigid->getLinearVelocity() + Rigid->getGravity() * Seconds;
        const FVector Travel = ToCm(Velocity * Seconds);
        // A sphere of radius 10 cm has a limit of 5 cm. With substeps of 0.01 s, 4 m/s covers 4 cm
        // and is left to Bullet, while 10 m/s covers 10 cm and is swept.
        if (!IsUsable(Travel) || Travel.Size() * MetresPerCm < InscribedRadius(*Body) * CcdThresholdShare)
            continue;
        btTransform Transform = Rigid->getWorldTransform();
        const FVector Start = ToCm(Transform.getOrigin());
        const FQuat Turn = ToQuat(Transform.getRotation());
        btVector3 Min, Max;
        // Only the rotation is passed, so the bounds are those of the turned shape, whatever its
        // place in the world.
        Shape->getAabb(btTransform(Transform.getRotation()), Min, Max);
        const FVector HalfBounds = ToCm((Max - Min) * btScalar(0.5));
        FFilter Filter;
        Filter.Mover = Body;
        FHitResult Hit;
        if (!IsUsable(Start) || !SweepConvex(Hit, *Shape, HalfBounds, Start, Start + Travel, Turn, Filter) ||
            Hit.bStartPenetrating || Hit.Time >= 1.0f)
            continue;
        // Only the position changes. The body keeps its full velocity, which the solver needs to
        // work out the bounce.
        Transform.setOrigin(ToMetres(Hit.Location));
        Rigid->setWorldTransform(Transform);
        Rigid->setInterpolationWorldTransform(Transform);
    }
}

void FPhysicsScene::FImpl::WritePoses()
{
    const std::vector<FBody*> Moving = Simulated; // a component's move may change the list
    for (FBody* Body : Moving)
    {
        // Moving an earlier component may have unregistered this one and destroyed its record, so
        // the pointer is only compared until it is found in the live list.
        if (std::find(Simulated.begin(), Simulated.end(), Body) == Simulated.end())
            continue;
        btRigidBody* Rigid = Body->GetRigidBody();
        UPrimitiveComponent* Component = Body->Component;
        if (!Rigid || !Body->bInWorld || !Rigid->isActive() || !IsValid(Component))
            continue;
        // This is the pose after the last whole substep; the time Bullet carries over is not in
        // it.
        const btTransform& Transform = Rigid->getWorldTransform();
        const FVector Location = ToCm(Transform.getOrigin());
        const FQuat Rotation = ToQuat(Transform.getRotation());
        if (!IsUsable(Location) || !IsUsable(Rotation))
            continue;
        // Stored here because Move ignores the component's report while bWritingPose is set.
        Body->Location = Location;
        Body->Rotation = Rotation;
        Body->bWritingPose = true;
        Component->SetWorldTransform(FTransform(Rotation, Location, Component->GetComponentScale()), false,
                                     nullptr, ETeleportType::None);
        // Looked up again rather than using Body, since the move may have unregistered the
        // component and destroyed the record.
        if (FBody* Still = Find(*Component))
            Still->bWritingPose = false;
    }
}

// FPhysicsScene ---------------------------------------------------------------

FPhysicsScene::FPhysicsScene(UWorld& InWorld, const FPhysicsSceneSettings& InSettings)
    : Settings(InSettings), Impl(std::make_unique<FImpl>(InWorld, InSettings))
{
}

// Defined here, where FImpl is complete, as its unique_ptr needs that to delete it.
FPhysicsScene::~FPhysicsScene() = default;

bool FPhysicsScene::LineTraceSingle(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                    const FCollisionObjectQueryParams* ObjectTypes,
                                    ECollisionChannel TraceChannel, const FCollisionResponseParams* Responses,
                                    const FCollisionQueryParams& Params)
{
    // The filter carries the caller's pointers and is a temporary that ends with this call.
    return Impl->LineTrace(OutHit, Start, End, FImpl::FFilter{ObjectTypes, TraceChannel, Responses, &Params});
}

bool FPhysicsScene::SweepSingle(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                const FQuat& Rotation, const FCollisionShape& Shape,
                                const FCollisionObjectQueryParams* ObjectTypes,
                                ECollisionChannel TraceChannel, const FCollisionResponseParams* Responses,
                                const FCollisionQueryParams& Params)
{
    return Impl->Sweep(OutHit, Start, End, Rotation, Shape,
                       FImpl::FFilter{ObjectTypes, TraceChannel, Responses, &Params});
}

bool FPhysicsScene::OverlapAny(const FVector& Position, const FQuat& Rotation, const FCollisionShape& Shape,
                               const FCollisionObjectQueryParams* ObjectTypes, ECollisionChannel TraceChannel,
                               const FCollisionResponseParams* Responses, const FCollisionQueryParams& Params)
{
    return Impl->Overlap(Position, Rotation, Shape,
                         FImpl::FFilter{ObjectTypes, TraceChannel, Responses, &Params});
}

void FPhysicsScene::OnComponentRegistered(UPrimitiveComponent& Component)
{
    Impl->Register(Component);
}

void FPhysicsScene::OnComponentUnregistered(UPrimitiveComponent& Component)
{
    Impl->Unregister(Component);
}

void FPhysicsScene::OnComponentMoved(UPrimitiveComponent& Component, ETeleportType Teleport)
{
    Impl->Move(Component, Teleport);
}

void FPhysicsScene::OnComponentSettingsChanged(UPrimitiveComponent& Component)
{
    // Only queues a rebuild, so several changes in a row cost one. A component without a record is
    // ignored.
    if (FBody* Body = Impl->Find(Component))
        Impl->MarkDirty(*Body);
}

void FPhysicsScene::OnComponentBodyChanged(UPrimitiveComponent& Component)
{
    if (FBody* Body = Impl->Find(Component))
        Impl->MarkDirty(*Body);
}

bool FPhysicsScene::GetBodyVelocity(const UPrimitiveComponent& Component, FVector& OutLinear,
                                    FVector& OutAngularRad) const
{
    // A component that has just begun to simulate has no rigid body until the flush. On false both
    // outputs stay untouched; otherwise they are in cm/s and rad/s.
    Impl->FlushDirty();
    const FBody* Body = Impl->Find(Component);
    const btRigidBody* Rigid = Body ? Body->GetRigidBody() : nullptr;
    if (!Rigid)
        return false;
    OutLinear = ToCm(Rigid->getLinearVelocity());
    OutAngularRad = ToVector(Rigid->getAngularVelocity());
    return true;
}

void FPhysicsScene::SetBodyVelocity(UPrimitiveComponent& Component, const FVector& Linear,
                                    const FVector& AngularRad)
{
    if (!IsUsable(Linear) || !IsUsable(AngularRad))
        return;
    // Comes first so that a body still waiting to be built can take the velocity instead of losing
    // it.
    Impl->FlushDirty();
    FBody* Body = Impl->Find(Component);
    btRigidBody* Rigid = Body ? Body->GetRigidBody() : nullptr;
    if (!Rigid)
        return;
    Rigid->setLinearVelocity(ToMetres(Linear));
    Rigid->setAngularVelocity(ToBt(AngularRad));
    // A sleeping body is not moved by Bullet, so without this the new velocity would have no
    // effect.
    Rigid->activate(true);
}

void FPhysicsScene::OnWorldEnding(UWorld& World)
{
    // The handler holds a plain pointer to this scene, so it goes before the bodies do and no
    // further step is called through it.
    World.RemovePhaseHandlers(this);
    Impl->ReleaseAll();
}

void FPhysicsScene::Step(float DeltaSeconds)
{
    Impl->Step(DeltaSeconds);
}

// Counts records, including those without a shape or outside the Bullet world, so it can exceed
// GetBulletObjectCount.
int32 FPhysicsScene::GetBodyCount() const
{
    Impl->FlushDirty();
    return static_cast<int32>(Impl->Bodies.size());
}

int32 FPhysicsScene::GetBulletObjectCount() const
{
    Impl->FlushDirty();
    return static_cast<int32>(Impl->Dynamics->getNumCollisionObjects());
}

int32 FPhysicsScene::GetSimulatedBodyCount() const
{
    Impl->FlushDirty();
    return static_cast<int32>(Impl->Simulated.size());
}

// Gives 0 for an unknown component and for a box, sphere or capsule, whose records hold no hulls.
int32 FPhysicsScene::GetHullCount(const UPrimitiveComponent& Component) const
{
    Impl->FlushDirty();
    const FBody* Body = Impl->Find(Component);
    return Body ? static_cast<int32>(Body->Hulls.size()) : 0;
}

namespace KXPhysics
{
// Can be called again: an existing scene is set once more and returned, and the new Settings are
// then ignored.
FPhysicsScene* Install(UWorld& World, const FPhysicsSceneSettings& Settings)
{
    if (FPhysicsScene* Existing = World.FindService<FPhysicsScene>())
    {
        World.SetPhysicsScene(Existing);
        return Existing;
    }
    FPhysicsScene* Scene = World.AddService(std::make_unique<FPhysicsScene>(World, Settings));
    World.SetPhysicsScene(Scene);
    // The scene is the key here, which lets OnWorldEnding remove the handler by passing itself.
    World.AddPhaseHandler(EWorldPhase::Physics, Scene,
                          [Scene](UWorld&, float DeltaSeconds) { Scene->Step(DeltaSeconds); });
    // Picks up the components that were there before the scene. They are only queued, so the first
    // flush builds them in one go and, from 64 on, also rebuilds the broadphase trees.
    for (TComponentIterator<UPrimitiveComponent> It(&World); It; ++It)
        Scene->OnComponentRegistered(**It);
    return Scene;
}
} // namespace KXPhysics

// The physics scene's queries: line traces, sweeps and overlap tests. The
// broadphase (Bullet's dynamic AABB trees) and each procedural mesh's own
// tree pick the candidates; rays are then tested exactly in doubles, shapes
// through GJK distances in the query's own frame.

#include "Physics/Private/BulletScene.h"
#include "World/Actor.h"

#include <algorithm>
#include <optional>

using namespace KXBullet;

namespace
{
constexpr double ContactTolM = 1.0e-4;     // a sweep stops this close to contact, metres
constexpr double PenetrationTolM = 2.0e-4; // deeper than this at the start counts as starting inside
// Upper limit on the distance queries that SweepConvex spends on one convex part.
constexpr int32 MaxAdvanceSteps = 32;
constexpr double BoundsSlackCm = 0.5; // candidate boxes are widened by this
constexpr double FaceTolCm = 0.05;    // an impact point this close to a face lies on it
constexpr double MinShapeCm = 1.0e-6; // a shape smaller than this is a line
constexpr double MinTraceCm = 1.0e-6; // a shorter trace hits nothing
// Stands in for 1 / 0 in FRayWalk. A true infinity times a zero distance would give NaN, while
// this large finite value still pushes the entry and exit of a parallel axis far outside 0..1.
constexpr btScalar NoInverse = btScalar(1.0e18);
constexpr float RayBoxSlackM = 1.0e-4f; // tree boxes are widened by this for rays

// Runs before the argument checks, so a rejected or missing query still returns a reset result
// with its two trace ends filled in.
void Clear(FHitResult& OutHit, const FVector& Start, const FVector& End)
{
    OutHit = FHitResult();
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
}

// Adapts a callable to Bullet's broadphase callback. It holds a reference only, so the callable
// must outlive the visitor.
template <typename FVisit> struct TBoxVisitor : public btBroadphaseAabbCallback
{
    explicit TBoxVisitor(FVisit& InVisit) : Visit(InVisit) {}
    bool process(const btBroadphaseProxy* Proxy) override
    {
        Visit(BodyOf(static_cast<const btCollisionObject*>(Proxy->m_clientObject)));
        // Never asks for a stop; a visitor that has its answer must skip the remaining bodies
        // itself, as Overlap does.
        return true;
    }
    FVisit& Visit;
};

// Passes on a leaf's integer, which in a compound shape's tree is the index of the child.
template <typename FVisit> struct TLeafVisitor : public btDbvt::ICollide
{
    explicit TLeafVisitor(FVisit& InVisit) : Visit(InVisit) {}
    void Process(const btDbvtNode* Leaf) override { Visit(Leaf->dataAsInt); }
    FVisit& Visit;
};

// The query's own shape, made on the stack for one query.
struct FQueryShape
{
    std::optional<btBoxShape> Box;
    std::optional<btSphereShape> Sphere;
    std::optional<btCapsuleShapeZ> Capsule;
    // Points into one of the optionals above, so a copied or moved FQueryShape would still refer
    // to the old object.
    const btConvexShape* Shape = nullptr;
    FVector HalfBounds = FVector::ZeroVector; // world half size at the query's rotation, cm

    // False for a shape that is a line (or broken): such a query is a ray.
    bool Make(const FCollisionShape& In, const FQuat& Rotation)
    {
        switch (In.ShapeType)
        {
        case FCollisionShape::EShape::Box:
        {
            const FVector Half = In.HalfExtent.GetAbs();
            // Only the largest half extent has to exceed the limit: a flat box of 10 x 10 x 0 is
            // still swept as a shape, and only one that is tiny on all axes becomes a ray.
            if (!IsUsable(Half) || Half.GetMax() <= MinShapeCm)
                return false;
            Box.emplace(ToMetres(Half));
            // Bullet gives boxes a margin by default, which rounds their corners in GJK; zero
            // keeps them sharp.
            Box->setMargin(0);
            Shape = &*Box;
            // The absolute values of the three rotated half axes add up to the world box. Half
            // extents (10, 20, 5) turned 90 degrees about Z give (0, 10, 0) + (20, 0, 0) + (0, 0,
            // 5) = (20, 10, 5).
            HalfBounds = (Rotation.RotateVector(FVector(Half.X, 0.0, 0.0))).GetAbs() +
                         (Rotation.RotateVector(FVector(0.0, Half.Y, 0.0))).GetAbs() +
                         (Rotation.RotateVector(FVector(0.0, 0.0, Half.Z))).GetAbs();
            return true;
        }
        case FCollisionShape::EShape::Sphere:
        {
            if (!IsUsable(In.Radius) || In.Radius <= MinShapeCm)
                return false;
            Sphere.emplace(btScalar(In.Radius * MetresPerCm));
            Shape = &*Sphere;
            HalfBounds = FVector(In.Radius);
            return true;
        }
        case FCollisionShape::EShape::Capsule:
        {
            if (!IsUsable(In.Radius) || !IsUsable(In.HalfHeight) || In.Radius < 0.0)
                return false;
            // HalfHeight includes the round caps, so it cannot be less than the radius; a smaller
            // one makes the capsule a sphere.
            const double HalfHeight = std::max(In.Radius, In.HalfHeight);
            if (HalfHeight <= MinShapeCm)
                return false;
            // Bullet wants the length between the cap centres. Radius 30 and half height 90 leave
            // a half segment of 60, passed on as 1.2 metres.
            const double HalfSegment = HalfHeight - In.Radius;
            Capsule.emplace(btScalar(In.Radius * MetresPerCm), btScalar(2.0 * HalfSegment * MetresPerCm));
            Shape = &*Capsule;
            HalfBounds = Rotation.RotateVector(FVector(0.0, 0.0, HalfSegment)).GetAbs() + FVector(In.Radius);
            return true;
        }
        case FCollisionShape::EShape::Line:
            break;
        }
        return false;
    }
};

// A segment From + t * Way, t in [0, MaxT], through a tree of boxes.
struct FRayWalk
{
    float Low[3];     // From + slack: where the boxes' low sides are measured from
    float High[3];    // From - slack: likewise for the high sides
    float Inverse[3]; // 1 / Way, very large where Way is 0

    FRayWalk(const btVector3& From, const btVector3& To)
    {
        for (int I = 0; I < 3; ++I)
        {
            const btScalar Way = To[I] - From[I];
            Inverse[I] = Way == btScalar(0) ? float(NoInverse) : float(btScalar(1) / Way);
            // Adding the slack to the start has the same effect as moving each box's low side out
            // by it, and subtracting it does so for the high side. The widening is thus paid once
            // per ray and not once per box.
            Low[I] = float(From[I]) + RayBoxSlackM;
            High[I] = float(From[I]) - RayBoxSlackM;
        }
    }
    // When the segment enters Box (widened a little), else above MaxT.
    float Enter(const btDbvtVolume& Box, float MaxT) const
    {
        const btVector3& Min = Box.Mins();
        const btVector3& Max = Box.Maxs();
        const float N0 = (float(Min.x()) - Low[0]) * Inverse[0];
        const float F0 = (float(Max.x()) - High[0]) * Inverse[0];
        const float N1 = (float(Min.y()) - Low[1]) * Inverse[1];
        const float F1 = (float(Max.y()) - High[1]) * Inverse[1];
        const float N2 = (float(Min.z()) - Low[2]) * Inverse[2];
        const float F2 = (float(Max.z()) - High[2]) * Inverse[2];
        // On each axis the smaller of the two values is the entry, whichever way the ray points.
        // The latest entry counts, and the 0 makes a start inside the box enter at once. For a ray
        // from 0 to 10 m along X and a box from 4 to 6 m, Lo is about 0.4 and Hi about 0.6.
        const float Lo =
            std::max(std::max(std::min(N0, F0), std::min(N1, F1)), std::max(std::min(N2, F2), 0.0f));
        const float Hi =
            std::min(std::min(std::max(N0, F0), std::max(N1, F1)), std::min(std::max(N2, F2), MaxT));
        // A miss is reported as a value above MaxT, so callers need just one comparison for both a
        // miss and a box that is too far away.
        return Lo <= Hi ? Lo : MaxT + 1.0f;
    }
};

// Visits the leaves of a tree that the segment passes, nearest boxes first,
// skipping every box entered after MaxT; Visit may lower MaxT. Walks may
// nest: each uses the stack above where it found it.
template <typename FVisit>
void WalkRay(const btDbvtNode* Root, const FRayWalk& Ray, double& MaxT, std::vector<FWalkEntry>& Stack,
             FVisit&& Visit)
{
    if (!Root)
        return;
    // Entries below Base belong to an outer walk that is still running. The loop must end here and
    // not at an empty stack, or a nested walk would consume them.
    const size_t Base = Stack.size();
    const float RootT = Ray.Enter(Root->volume, float(MaxT));
    if (RootT > float(MaxT))
        return;
    Stack.push_back(FWalkEntry{Root, RootT});
    while (Stack.size() > Base)
    {
        // Copied, not referenced: Visit may start a nested walk that pushes onto this same stack
        // and overwrites or reallocates it.
        const FWalkEntry Entry = Stack.back();
        Stack.pop_back();
        // MaxT may have dropped since this entry was pushed, so it is tested again before its
        // subtree is opened.
        if (Entry.T > float(MaxT))
            continue;
        if (Entry.Node->isleaf())
        {
            Visit(Entry.Node);
            continue;
        }
        const btDbvtNode* A = Entry.Node->childs[0];
        const btDbvtNode* B = Entry.Node->childs[1];
        float TA = Ray.Enter(A->volume, float(MaxT));
        float TB = Ray.Enter(B->volume, float(MaxT));
        if (TA > TB)
        {
            std::swap(A, B);
            std::swap(TA, TB);
        }
        // The farther child goes in first so that the nearer one is popped first. An early near
        // hit lowers MaxT and lets the farther subtree be skipped.
        if (TB <= float(MaxT))
            Stack.push_back(FWalkEntry{B, TB});
        if (TA <= float(MaxT))
            Stack.push_back(FWalkEntry{A, TA});
    }
}

bool IsBrokenShape(const FCollisionShape& Shape)
{
    // Tests all the sizes whatever the shape type is. A negative HalfExtent passes, because Make
    // takes its absolute value.
    return !IsUsable(Shape.HalfExtent) || !IsUsable(Shape.Radius) || !IsUsable(Shape.HalfHeight) ||
           Shape.Radius < 0.0 || Shape.HalfHeight < 0.0;
}

// Calls Visit(Body, Hull) for every convex part of the candidates whose
// bounds meet Bounds (world, centimetres); Hull is null for simple shapes.
template <typename FVisit>
void ForEachPart(FPhysicsScene::FImpl& Scene, const FBounds& Bounds,
                 const FPhysicsScene::FImpl::FFilter& Filter, FVisit&& Visit)
{
    auto OnBody = [&](FBody* Body)
    {
        if (!Body || !Filter.Accepts(*Body))
            return;
        // A simple body is visited once, while a body of hulls is visited once for each hull whose
        // box meets the bounds, so Visit may see the same body several times.
        if (Body->Kind != EBodyKind::Hulls)
        {
            Visit(*Body, static_cast<const FHullPart*>(nullptr));
            return;
        }
        const btDbvt* Tree = Body->GetCompound()->getDynamicAabbTree();
        if (!Tree)
            return;
        // The compound's tree lies in the body's own frame, so the query box is brought there and
        // boxed again. That can only add candidates, which the exact test then rejects.
        const FBounds Local = WorldToLocalBounds(Bounds, Body->Location, Body->Rotation);
        const btDbvtVolume Volume = btDbvtVolume::FromMM(ToMetres(Local.Min), ToMetres(Local.Max));
        auto OnLeaf = [&](int Index)
        {
            // The tree's child index is used for Hulls too, so both must keep the same order; an
            // index outside Hulls is skipped.
            if (Index >= 0 && Index < static_cast<int>(Body->Hulls.size()))
                Visit(*Body, &Body->Hulls[static_cast<size_t>(Index)]);
        };
        TLeafVisitor<decltype(OnLeaf)> Leaves(OnLeaf);
        Tree->collideTV(Tree->m_root, Volume, Leaves);
    };
    TBoxVisitor<decltype(OnBody)> Visitor(OnBody);
    Scene.Broadphase->aabbTest(ToMetres(Bounds.Min), ToMetres(Bounds.Max), Visitor);
}

// The face normal of what a sweep hit: of the faces through the impact
// point, the one most opposed to the motion; the contact normal for round
// shapes and when no face is near.
FVector ImpactNormalOf(const FBody& Body, const FHullPart* Hull, const FVector& ImpactPoint,
                       const FVector& MotionDir, const FVector& ContactNormal)
{
    // Without a direction there is no most opposed face, and spheres and capsules have no flat
    // faces to search.
    if (MotionDir.IsZero() || (Body.Kind != EBodyKind::Box && !Hull))
        return ContactNormal;
    const FVector Local = Body.Rotation.UnrotateVector(ImpactPoint - Body.Location);
    FVector Best = ContactNormal;
    // Above any dot product of two unit vectors, so the first face near the point always replaces
    // the contact normal.
    double BestDot = 2.0;
    auto Consider = [&](const FVector& LocalNormal, double Offset)
    {
        if (std::abs((LocalNormal | Local) - Offset) > FaceTolCm)
            return;
        const FVector World = Body.Rotation.RotateVector(LocalNormal);
        const double Dot = World | MotionDir;
        // The smallest dot product is the face met most squarely. Moving straight down onto a
        // box's top edge, the top face scores -1 and the side face 0, so the top wins even if the
        // contact normal is slanted.
        if (Dot < BestDot)
        {
            BestDot = Dot;
            Best = World;
        }
    };
    if (Hull)
        for (const FFacePlane& Plane : Hull->Planes)
            Consider(Plane.Normal, Plane.Offset);
    else
        for (int32 Axis = 0; Axis < 3; ++Axis)
            for (const double Sign : {-1.0, 1.0})
            {
                FVector Normal = FVector::ZeroVector;
                Normal[Axis] = Sign;
                // The offset is positive for both signs, since it is measured along the outward
                // normal: at local X = -50 the normal -X gives 50, which matches a half extent of
                // 50.
                Consider(Normal, Body.HalfExtent[Axis]);
            }
    return Best;
}

void FillHit(FHitResult& OutHit, const FBody& Body)
{
    OutHit.bBlockingHit = true;
    OutHit.HitActor = Body.Owner;
    OutHit.Component = Body.Component;
}
} // namespace

bool FPhysicsScene::FImpl::FFilter::Accepts(const FBody& Body) const
{
    // With a Mover the test is between two bodies: it looks at bPhysics instead of bQuery and
    // needs both sides to block each other. One side that ignores or overlaps is enough to let
    // them pass.
    if (Mover)
    {
        if (&Body == Mover || !Body.bInWorld || !Body.bPhysics || !IsValid(Body.Component))
            return false;
        if (Body.Owner && !Body.Owner->GetActorEnableCollision())
            return false;
        return Mover->Responses.GetResponse(Body.ObjectType) == ECR_Block &&
               Body.Responses.GetResponse(Mover->ObjectType) == ECR_Block;
    }
    if (!Body.bInWorld || !Body.bQuery || !IsValid(Body.Component))
        return false;
    if (Body.Owner && !Body.Owner->GetActorEnableCollision())
        return false;
    // An object type query selects by what the body is and does not look at its responses. A
    // channel query needs the body to block the channel and, if the caller gave responses, those
    // to block the body's type as well.
    if (ObjectTypes)
    {
        if (!ObjectTypes->Queries(Body.ObjectType))
            return false;
    }
    else
    {
        if (Body.Responses.GetResponse(Channel) != ECR_Block)
            return false;
        if (Responses && Responses->CollisionResponse.GetResponse(Body.ObjectType) != ECR_Block)
            return false;
    }
    return !(Params && Params->IsIgnored(Body.Owner));
}

bool FPhysicsScene::FImpl::LineTrace(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                     const FFilter& Filter)
{
    Clear(OutHit, Start, End);
    if (!IsUsable(Start) || !IsUsable(End))
        return false;
    const FVector Way = End - Start;
    if (Way.SizeSquared() < MinTraceCm * MinTraceCm)
        return false;
    FlushDirty();

    // Slightly above 1 because Consider compares with a strict less-than: a surface exactly at
    // End, T = 1, still counts. The walks also use it as MaxT, so each hit shortens the rest of
    // the search.
    double BestT = 1.0 + 1.0e-9;
    FVector BestNormal = FVector::UpVector;
    const FBody* BestBody = nullptr;
    auto Consider = [&](const FBody& Body, double T, const FVector& LocalNormal)
    {
        if (T < BestT)
        {
            BestT = T;
            BestNormal = Body.Rotation.RotateVector(LocalNormal);
            BestBody = &Body;
        }
    };
    auto OnLeaf = [&](const btDbvtNode* Leaf)
    {
        const btDbvtProxy* Proxy = static_cast<const btDbvtProxy*>(Leaf->data);
        const FBody* Body = BodyOf(static_cast<const btCollisionObject*>(Proxy->m_clientObject));
        if (!Body || !Filter.Accepts(*Body))
            return;
        // Moving the ray into the body's frame keeps its length, and D is not normalized, so T is
        // the same fraction of the trace for every body and can be compared directly.
        const FVector P = Body->Rotation.UnrotateVector(Start - Body->Location);
        const FVector D = Body->Rotation.UnrotateVector(Way);
        double T = 0.0;
        FVector Normal;
        switch (Body->Kind)
        {
        case EBodyKind::Box:
            if (RayBox(P, D, Body->HalfExtent, T, Normal))
                Consider(*Body, T, Normal);
            break;
        case EBodyKind::Sphere:
            if (RaySphere(P, D, Body->Radius, T, Normal))
                Consider(*Body, T, Normal);
            break;
        case EBodyKind::Capsule:
            if (RayCapsule(P, D, Body->Radius, Body->HalfSegment, T, Normal))
                Consider(*Body, T, Normal);
            break;
        case EBodyKind::Hulls:
        {
            const btDbvt* Tree = Body->GetCompound()->getDynamicAabbTree();
            if (!Tree)
                break;
            auto OnHull = [&](const btDbvtNode* HullLeaf)
            {
                const int Index = HullLeaf->dataAsInt;
                if (Index < 0 || Index >= static_cast<int>(Body->Hulls.size()))
                    return;
                double HullT = 0.0;
                FVector HullNormal;
                if (RayHull(Body->Hulls[static_cast<size_t>(Index)], P, D, HullT, HullNormal))
                    Consider(*Body, HullT, HullNormal);
            };
            // Nested inside the world walk. It shares BestT, so a hit on one hull also prunes
            // other hulls and bodies, and it shares WalkStack, which is why WalkRay remembers its
            // base.
            WalkRay(Tree->m_root, FRayWalk(ToMetres(P), ToMetres(P + D)), BestT, WalkStack, OnHull);
            break;
        }
        case EBodyKind::None:
            break;
        }
    };
    const FRayWalk WorldRay(ToMetres(Start), ToMetres(End));
    // Bullet's broadphase keeps two trees, one for moving and one for settled objects; BestT
    // carries over from the first to the second.
    for (const btDbvt& Set : Broadphase->m_sets)
        WalkRay(Set.m_root, WorldRay, BestT, WalkStack, OnLeaf);
    if (!BestBody)
        return false;

    FillHit(OutHit, *BestBody);
    OutHit.Time = static_cast<float>(BestT);
    // T is a fraction, so a 1000 cm trace with T = 0.25 hits at 250 cm.
    OutHit.Distance = BestT * Way.Size();
    OutHit.Location = Start + Way * BestT;
    OutHit.ImpactPoint = OutHit.Location;
    OutHit.Normal = BestNormal;
    OutHit.ImpactNormal = BestNormal;
    return true;
}

bool FPhysicsScene::FImpl::Sweep(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                 const FQuat& Rotation, const FCollisionShape& Shape, const FFilter& Filter)
{
    Clear(OutHit, Start, End);
    if (!IsUsable(Start) || !IsUsable(End) || !IsUsable(Rotation) || IsBrokenShape(Shape))
        return false;
    const FQuat Turn = Rotation.GetNormalized();
    FQueryShape Query;
    // Broken shapes were refused above, so a failure here means a line or a shape too small to
    // matter, and the sweep becomes a ray.
    if (!Query.Make(Shape, Turn))
        return LineTrace(OutHit, Start, End, Filter);
    FlushDirty();
    return SweepConvex(OutHit, *Query.Shape, Query.HalfBounds, Start, End, Turn, Filter);
}

// Conservative advancement: for each candidate part it measures the gap, moves the shape forward
// by as much as that gap allows, and repeats until it touches, moves apart or passes the best hit.
// A start in penetration outranks a hit along the way, and the deepest such start wins.
bool FPhysicsScene::FImpl::SweepConvex(FHitResult& OutHit, const btConvexShape& Shape,
                                       const FVector& HalfBounds, const FVector& Start, const FVector& End,
                                       const FQuat& Turn, const FFilter& Filter)
{
    Clear(OutHit, Start, End);
    const FVector Way = End - Start;
    // A sweep too short to move keeps Motion at zero. Closing is then 0 for every part, so only a
    // start in penetration can be reported.
    const bool bMoves = Way.SizeSquared() >= MinTraceCm * MinTraceCm;
    const bool bFindInitial = !Filter.Params || Filter.Params->bFindInitialOverlaps;
    const btVector3 Motion = bMoves ? ToMetres(Way) : btVector3(0, 0, 0);
    const FVector MotionDir = bMoves ? Way.GetSafeNormal() : FVector::ZeroVector;
    // The union of the boxes at both ends contains the whole path, because the shape does not turn
    // on the way.
    const FBounds Bounds =
        FBounds::Around(Start, HalfBounds).Union(FBounds::Around(End, HalfBounds)).Expanded(BoundsSlackCm);

    struct FBest
    {
        const FBody* Body = nullptr;
        const FHullPart* Hull = nullptr;
        bool bStartPenetrating = false;
        // Beyond the end of the path at 1, so the first contact found is always nearer.
        double T = 2.0;
        double Depth = 0.0;
        btVector3 Normal = btVector3(0, 0, 1);
        btVector3 PointOnB = btVector3(0, 0, 0);
    } Best;

    // Positions are taken relative to Start, which keeps the numbers given to GJK small even far
    // from the world origin. MovingA's origin is therefore just the distance travelled.
    btTransform MovingA(ToBt(Turn), btVector3(0, 0, 0));
    auto OnPart = [&](const FBody& Body, const FHullPart* Hull)
    {
        const btConvexShape* Other = Hull ? Hull->Shape.get() : Body.GetConvexShape();
        if (!Other)
            return;
        const btTransform TB = MakeTransform(Body.Location, Body.Rotation, Start);
        double T = 0.0;
        for (int32 Step = 0; Step < MaxAdvanceSteps; ++Step)
        {
            MovingA.setOrigin(Motion * btScalar(T));
            const FSeparation Gap = Separation(Shape, MovingA, *Other, TB);
            double Distance = Gap.Distance;
            btVector3 Normal = Gap.Normal;
            btVector3 PointOnB = Gap.PointOnB;
            // GJK gives no usable gap once the shapes overlap, so the depth is asked for
            // separately and stored as a negative distance.
            if (!Gap.bValid)
            {
                double Depth = 0.0;
                if (!Penetration(Shape, MovingA, *Other, TB, Depth, Normal, PointOnB))
                {
                    // With no answer from Penetration either, a normal straight against the motion
                    // keeps Closing positive, so a moving shape is not taken to be leaving.
                    Normal = bMoves ? -Motion.normalized() : btVector3(0, 0, 1);
                    PointOnB = MovingA.getOrigin();
                }
                Distance = -Depth;
            }
            if (Step == 0 && Distance < -PenetrationTolM)
            {
                // When initial overlaps are not wanted, the part is dropped for the whole sweep,
                // which lets a shape move out of what it is stuck in.
                if (!bFindInitial || (Best.bStartPenetrating && -Distance <= Best.Depth))
                    return;
                Best = FBest{&Body, Hull, true, 0.0, -Distance, Normal, PointOnB};
                return;
            }
            // Metres of gap closed per unit of T. With a 2 m motion straight at a surface 0.5 m
            // away, Closing is 2 and the next step is (0.5 - 0.00005) / 2 = 0.249975. That leaves
            // 0.00005 m, inside ContactTolM, so the following pass reports the hit.
            const double Closing = -double(Motion.dot(Normal));
            if (Distance <= ContactTolM)
            {
                // Without this, a shape resting on a floor would be blocked at T = 0 when it
                // slides along it. Overlaps up to PenetrationTolM are treated as touching too.
                if (Step == 0 && Closing <= 0.0)
                    return; // touching, and leaving or sliding along
                if (!Best.bStartPenetrating && T < Best.T)
                    Best = FBest{&Body, Hull, false, T, 0.0, Normal, PointOnB};
                return;
            }
            if (Closing <= 1.0e-12)
                return; // moving apart: convex shapes never meet later
            // Newton's step on a convex distance never overshoots the contact.
            T += (Distance - 0.5 * ContactTolM) / Closing;
            // T only grows from here, so once it passes the end of the path or the best hit, this
            // part cannot win.
            if (T > 1.0 || Best.bStartPenetrating || T >= Best.T)
                return;
        }
        // Reached when the steps run out before the gap closes. The shape is stopped at the T
        // reached so far, with an up normal and its own centre as the impact point.
        Best = FBest{&Body, Hull, false, T, 0.0, btVector3(0, 0, 1), MovingA.getOrigin()};
    };
    ForEachPart(*this, Bounds, Filter, OnPart);
    if (!Best.Body)
        return false;

    FillHit(OutHit, *Best.Body);
    const FVector Normal = ToVector(Best.Normal).GetSafeNormal();
    // PointOnB was measured from Start, so Start is added back to get a world position.
    OutHit.ImpactPoint = Start + ToCm(Best.PointOnB);
    if (Best.bStartPenetrating)
    {
        OutHit.bStartPenetrating = true;
        OutHit.Time = 0.0f;
        OutHit.Distance = 0.0;
        OutHit.PenetrationDepth = Best.Depth * CmPerMetre;
        // The shape has not moved; Normal and PenetrationDepth tell the caller which way and how
        // far it is inside.
        OutHit.Location = Start;
        OutHit.Normal = Normal;
        OutHit.ImpactNormal = Normal;
        return true;
    }
    const double T = std::clamp(Best.T, 0.0, 1.0);
    OutHit.Time = static_cast<float>(T);
    OutHit.Distance = T * Way.Size();
    OutHit.Location = Start + Way * T;
    OutHit.Normal = Normal;
    // Normal stays the contact normal, which can be slanted at an edge, while ImpactNormal is the
    // flat face that was struck.
    OutHit.ImpactNormal = ImpactNormalOf(*Best.Body, Best.Hull, OutHit.ImpactPoint, MotionDir, Normal);
    return true;
}

bool FPhysicsScene::FImpl::Overlap(const FVector& Position, const FQuat& Rotation,
                                   const FCollisionShape& Shape, const FFilter& Filter)
{
    if (!IsUsable(Position) || !IsUsable(Rotation) || IsBrokenShape(Shape))
        return false;
    const FQuat Turn = Rotation.GetNormalized();
    FQueryShape Query;
    // A line has no volume, so it overlaps nothing here; unlike Sweep, there is no ray to fall
    // back on.
    if (!Query.Make(Shape, Turn))
        return false;
    FlushDirty();

    bool bFound = false;
    const btTransform TA(ToBt(Turn), btVector3(0, 0, 0));
    auto OnPart = [&](const FBody& Body, const FHullPart* Hull)
    {
        // The broadphase visit cannot be ended early, so after the first overlap the remaining
        // parts are skipped cheaply.
        if (bFound)
            return;
        const btConvexShape* Other = Hull ? Hull->Shape.get() : Body.GetConvexShape();
        if (!Other)
            return;
        const FSeparation Gap =
            Separation(*Query.Shape, TA, *Other, MakeTransform(Body.Location, Body.Rotation, Position));
        // No valid gap means GJK could not separate the two, which counts as overlap. A distance
        // of exactly 0 is mere touching and does not.
        bFound = !Gap.bValid || Gap.Distance < 0.0;
    };
    ForEachPart(*this, FBounds::Around(Position, Query.HalfBounds).Expanded(BoundsSlackCm), Filter, OnPart);
    return bFound;
}

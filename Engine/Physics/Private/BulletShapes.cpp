// Shape helpers of the physics scene: bounds, convex hulls from point
// clouds, exact ray tests against each kind of shape (in doubles, in the
// shape's own frame) and the distance and penetration of two convex shapes
// through Bullet's GJK and EPA.

#include "Physics/Private/BulletScene.h"

#include <algorithm>
#include <limits>

namespace
{
// Besides single direction components, RaySphere and RayCapsule compare squared lengths with this,
// where 1e-12 stands for a travel of 1e-6.
constexpr double ParallelEps = 1.0e-12; // a ray this flat against a face runs along it
constexpr double FlatHullCm = 1.0e-3;   // a hull thinner than this in some direction is flat
// The cosine of a small angle a is about 1 - a*a/2, so two unit normals count as equal while they
// are less than about 4.5e-5 radians apart.
constexpr double SamePlaneCos = 1.0 - 1.0e-9;
constexpr double SamePlaneCm = 1.0e-6;
constexpr int32 MaxFaceEdges = 4096; // guards the walk round a face

FVector Axis(int32 Index)
{
    return Index == 0 ? FVector(1.0, 0.0, 0.0) : Index == 1 ? FVector(0.0, 1.0, 0.0) : FVector(0.0, 0.0, 1.0);
}

// The absolute extents of a box of half size H turned by Turn.
FVector TurnedExtents(const FVector& H, const FVector& AxisX, const FVector& AxisY, const FVector& AxisZ)
{
    // Taking absolute values before adding gives the farthest reach of the box's corners along
    // each axis. A half size of (2, 1, 1) turned 45 degrees about Z reaches 2 * 0.707 + 1 * 0.707
    // = 2.12 in X.
    return (AxisX * H.X).GetAbs() + (AxisY * H.Y).GetAbs() + (AxisZ * H.Z).GetAbs();
}
} // namespace

namespace KXBullet
{
FBounds FBounds::Union(const FBounds& Other) const
{
    return FBounds{
        FVector(std::min(Min.X, Other.Min.X), std::min(Min.Y, Other.Min.Y), std::min(Min.Z, Other.Min.Z)),
        FVector(std::max(Max.X, Other.Max.X), std::max(Max.Y, Other.Max.Y), std::max(Max.Z, Other.Max.Z))};
}

FBounds WorldToLocalBounds(const FBounds& World, const FVector& PoseLocation, const FQuat& PoseRotation)
{
    // The result encloses the turned box and is usually larger than it: a half size of (1, 1, 1)
    // seen from a pose yawed by 45 degrees becomes (1.41, 1.41, 1). Code that culls with it may
    // get extra candidates but loses none.
    const FVector Centre = PoseRotation.UnrotateVector(World.Centre() - PoseLocation);
    const FVector Half = TurnedExtents(World.HalfSize(), PoseRotation.UnrotateVector(FVector(1.0, 0.0, 0.0)),
                                       PoseRotation.UnrotateVector(FVector(0.0, 1.0, 0.0)),
                                       PoseRotation.UnrotateVector(FVector(0.0, 0.0, 1.0)));
    return FBounds::Around(Centre, Half);
}

bool BuildHull(const TArray<FVector>& Points, const FVector& Scale, FHullPart& Out)
{
    std::vector<FVector> Cloud;
    Cloud.reserve(static_cast<size_t>(Points.Num()));
    for (const FVector& Each : Points)
    {
        const FVector Scaled = Each * Scale;
        // The check comes after scaling because the product can leave the range: 2e7 scaled by 10
        // is dropped. The remaining points still make a hull.
        if (IsUsable(Scaled))
            Cloud.push_back(Scaled);
    }
    // Four points are the least that can bound a volume; this also keeps Cloud[0] below valid.
    if (Cloud.size() < 4)
        return false;

    btConvexHullComputer Computer;
    // Bullet reads each point as three consecutive coordinates starting at X and steps by the
    // stride. The two zeros switch its shrinking off, so the hull stays on the given points.
    Computer.compute(&Cloud[0].X, static_cast<int>(sizeof(FVector)), static_cast<int>(Cloud.size()), 0, 0);
    const int VertexCount = Computer.vertices.size();
    if (VertexCount < 4 || Computer.faces.size() < 4)
        return false;

    // The hull's corners, taken from the input in double precision.
    std::vector<FVector> Corners(static_cast<size_t>(VertexCount));
    FVector Centroid = FVector::ZeroVector;
    for (int Index = 0; Index < VertexCount; ++Index)
    {
        const int Original = Computer.original_vertex_index[Index];
        Corners[static_cast<size_t>(Index)] = Original >= 0 && Original < static_cast<int>(Cloud.size())
                                                  ? Cloud[static_cast<size_t>(Original)]
                                                  : ToVector(Computer.vertices[Index]);
        Centroid += Corners[static_cast<size_t>(Index)];
    }
    // The mean of the corners lies within the hull, which makes it the reference for telling a
    // face's outside from its inside below.
    Centroid /= static_cast<double>(VertexCount);

    std::vector<FFacePlane> Planes;
    std::vector<int> FaceCorners;
    for (int Face = 0; Face < Computer.faces.size(); ++Face)
    {
        FaceCorners.clear();
        const btConvexHullComputer::Edge* First = &Computer.edges[Computer.faces[Face]];
        const btConvexHullComputer::Edge* Edge = First;
        // Each edge adds the vertex it leads to, so one full turn lists the face's corners once
        // and in order, as the normal's sum needs. The limit ends a loop that does not come back
        // to First.
        do
        {
            FaceCorners.push_back(Edge->getTargetVertex());
            Edge = Edge->getNextEdgeOfFace();
        } while (Edge != First && static_cast<int32>(FaceCorners.size()) < MaxFaceEdges);
        if (FaceCorners.size() < 3)
            continue;
        // Newell's normal: robust for any planar polygon.
        FVector Normal = FVector::ZeroVector;
        for (size_t I = 0; I < FaceCorners.size(); ++I)
        {
            const FVector& A = Corners[static_cast<size_t>(FaceCorners[I])];
            const FVector& B = Corners[static_cast<size_t>(FaceCorners[(I + 1) % FaceCorners.size()])];
            // The sum is twice the polygon's area along its normal. The unit square (0,0), (1,0),
            // (1,1), (0,1) at Z 0 gives Z = 2 from its third edge and nothing from the others, so
            // counter-clockwise corners point up.
            Normal.X += (A.Y - B.Y) * (A.Z + B.Z);
            Normal.Y += (A.Z - B.Z) * (A.X + B.X);
            Normal.Z += (A.X - B.X) * (A.Y + B.Y);
        }
        if (!Normal.Normalize(1.0e-20))
            continue;
        // The farthest corner sets the offset, so that rounding in a slightly uneven face leaves
        // none of its corners outside the plane.
        double Offset = -std::numeric_limits<double>::infinity();
        for (const int Corner : FaceCorners)
            Offset = std::max(Offset, Normal | Corners[static_cast<size_t>(Corner)]);
        // A face at Z = 5 whose normal came out as -Z has offset -5, and a centroid at 0 lies
        // beyond that, so it flips to +Z with offset 5. The offset is measured again because the
        // farthest corner can be another one after the flip.
        if ((Normal | Centroid) > Offset) // keep every normal pointing out
        {
            Normal = -Normal;
            Offset = -std::numeric_limits<double>::infinity();
            for (const int Corner : FaceCorners)
                Offset = std::max(Offset, Normal | Corners[static_cast<size_t>(Corner)]);
        }
        // Coplanar faces share one plane. The count check below relies on this: a flat cloud
        // yields few distinct planes however many faces it has.
        const bool bKnown = std::any_of(Planes.begin(), Planes.end(),
                                        [&](const FFacePlane& Plane) {
                                            return (Plane.Normal | Normal) > SamePlaneCos &&
                                                   std::abs(Plane.Offset - Offset) < SamePlaneCm;
                                        });
        if (!bKnown)
            Planes.push_back(FFacePlane{Normal, Offset});
    }
    if (Planes.size() < 4)
        return false;
    for (const FFacePlane& Plane : Planes)
    {
        // The thickness along a face's normal is its offset less the lowest corner's height. A
        // slab 0.0005 cm thick fails here even if its other sides are long.
        double Low = std::numeric_limits<double>::infinity();
        for (const FVector& Corner : Corners)
            Low = std::min(Low, Plane.Normal | Corner);
        if (Plane.Offset - Low < FlatHullCm)
            return false;
    }

    // The box starts from a real corner, since a default FBounds would pull the origin into it.
    FBounds Bounds{Corners[0], Corners[0]};
    std::vector<btVector3> Metres;
    Metres.reserve(Corners.size());
    for (const FVector& Corner : Corners)
    {
        Bounds = Bounds.Union(FBounds{Corner, Corner});
        Metres.push_back(ToMetres(Corner));
    }
    // The stride is that of btVector3, which is wider than its three coordinates. The shape copies
    // the points, so Metres may go out of scope afterwards.
    auto Shape = std::make_unique<btConvexHullShape>(&Metres[0].x(), static_cast<int>(Metres.size()),
                                                     static_cast<int>(sizeof(btVector3)));
    // No margin: the hull is exactly its points, as the queries expect.
    Shape->setMargin(0);
    // Bullet caches the local box with the margin included, so it has to be computed again once
    // the margin has changed.
    Shape->recalcLocalAabb();
    // Out is first written here, after the last check that can fail, which keeps the promise to
    // leave it untouched on failure.
    Out.Shape = std::move(Shape);
    Out.Planes = std::move(Planes);
    Out.Bounds = Bounds;
    return true;
}

// Clips the ray against the three pairs of faces: it is inside from the latest entry to the
// earliest exit. From (-10, 0, 0) along (20, 0, 0) with half size 5, X gives 0.25 to 0.75 and the
// other axes do not limit it, so the hit is at 0.25 with normal -X.
bool RayBox(const FVector& P, const FVector& D, const FVector& HalfExtent, double& OutT, FVector& OutNormal)
{
    double Enter = -std::numeric_limits<double>::infinity();
    double Exit = std::numeric_limits<double>::infinity();
    int32 EnterAxis = -1;
    double EnterSign = 0.0;
    for (int32 I = 0; I < 3; ++I)
    {
        const double Pi = P[I];
        const double Di = D[I];
        const double Hi = HalfExtent[I];
        // A flat ray would divide by almost zero below, so its position alone decides: outside
        // this pair of faces it misses, between them the axis sets no limit.
        if (std::abs(Di) < ParallelEps)
        {
            if (Pi < -Hi || Pi > Hi)
                return false;
            continue;
        }
        double Near = (-Hi - Pi) / Di;
        double Far = (Hi - Pi) / Di;
        double Sign = -1.0;
        // Moving towards negative, the ray meets the positive face first, so the times swap and
        // the normal changes sign.
        if (Near > Far)
        {
            std::swap(Near, Far);
            Sign = 1.0;
        }
        if (Near > Enter)
        {
            Enter = Near;
            EnterAxis = I;
            EnterSign = Sign;
        }
        Exit = std::min(Exit, Far);
        if (Enter > Exit)
            return false;
    }
    // No axis is set when the ray has no length. A negative entry time means the start is already
    // past the entry, and one above 1 lies beyond the end; a start exactly on a face, heading in,
    // hits at 0.
    if (EnterAxis < 0 || Enter < 0.0 || Enter > 1.0)
        return false;
    OutT = Enter;
    OutNormal = Axis(EnterAxis) * EnterSign;
    return true;
}

// Solves A*t*t + 2*B*t + C = 0 for the smaller root. From (-10, 0, 0) along (20, 0, 0) with radius
// 5, A is 400, B is -200 and C is 75, so Disc is 10000 and T is (200 - 100) / 400 = 0.25.
bool RaySphere(const FVector& P, const FVector& D, double Radius, double& OutT, FVector& OutNormal)
{
    const double C = (P | P) - Radius * Radius;
    const double A = D | D;
    const double B = P | D;
    if (C < 0.0 || A < ParallelEps || B >= 0.0)
        return false; // inside, no way to go, or heading away
    const double Disc = B * B - A * C;
    if (Disc < 0.0)
        return false;
    // For a start on the surface, rounding can push the root just below zero; the clamp makes that
    // a hit at 0.
    const double T = std::max(0.0, (-B - std::sqrt(Disc)) / A);
    if (T > 1.0)
        return false;
    OutT = T;
    OutNormal = (P + D * T).GetSafeNormal();
    // A sphere of radius zero is hit at its centre, where no outward direction exists, so the
    // normal faces back along the ray.
    if (OutNormal.IsZero())
        OutNormal = -D.GetSafeNormal();
    return true;
}

bool RayCapsule(const FVector& P, const FVector& D, double Radius, double HalfSegment, double& OutT,
                FVector& OutNormal)
{
    // The capsule stands along Z. The nearest point of its middle segment decides whether the
    // start is inside, for wall and caps alike.
    const FVector Closest(0.0, 0.0, std::clamp(P.Z, -HalfSegment, HalfSegment));
    if ((P - Closest).SizeSquared() < Radius * Radius)
        return false; // starts inside
    bool bHit = false;
    // The wall is tested as an endless cylinder, a circle in XY. A ray running along Z cannot
    // cross it and is left to the caps.
    const double A = D.X * D.X + D.Y * D.Y;
    if (A > ParallelEps)
    {
        const double B = P.X * D.X + P.Y * D.Y;
        const double C = P.X * P.X + P.Y * P.Y - Radius * Radius;
        const double Disc = B * B - A * C;
        if (Disc >= 0.0 && B < 0.0)
        {
            const double T = std::max(0.0, (-B - std::sqrt(Disc)) / A);
            const double Z = P.Z + D.Z * T;
            // Hits beyond the segment belong to the caps. A start above a cap but within the
            // radius clamps to T = 0 here, and this height check rejects it.
            if (T <= 1.0 && Z >= -HalfSegment && Z <= HalfSegment)
            {
                OutT = T;
                OutNormal = FVector(P.X + D.X * T, P.Y + D.Y * T, 0.0).GetSafeNormal();
                bHit = true;
            }
        }
    }
    // Whole spheres will do for the caps: the half buried in the capsule is not met first, because
    // the ray must cross the outer surface to reach it. The earliest hit wins, and a tie keeps the
    // wall's normal.
    for (const double Cap : {HalfSegment, -HalfSegment})
    {
        double T = 0.0;
        FVector Normal;
        if (RaySphere(P - FVector(0.0, 0.0, Cap), D, Radius, T, Normal) && (!bHit || T < OutT))
        {
            OutT = T;
            OutNormal = Normal;
            bHit = true;
        }
    }
    return bHit;
}

// The clipping of RayBox, with the hull's planes in place of the box's faces. Planes facing the
// ray give entry times and the others give exit times.
bool RayHull(const FHullPart& Hull, const FVector& P, const FVector& D, double& OutT, FVector& OutNormal)
{
    double Enter = -std::numeric_limits<double>::infinity();
    double Exit = std::numeric_limits<double>::infinity();
    const FFacePlane* EnterPlane = nullptr;
    for (const FFacePlane& Plane : Hull.Planes)
    {
        const double Along = Plane.Normal | D;
        const double Height = (Plane.Normal | P) - Plane.Offset;
        if (std::abs(Along) < ParallelEps)
        {
            if (Height > 0.0)
                return false;
            continue;
        }
        // For a plane with normal +Z and offset 5, a ray from Z = 10 moving -20 has Height 5 and
        // Along -20, so it crosses at 0.25.
        const double T = -Height / Along;
        if (Along < 0.0)
        {
            if (T > Enter)
            {
                Enter = T;
                EnterPlane = &Plane;
            }
        }
        else
            Exit = std::min(Exit, T);
        if (Enter > Exit)
            return false;
    }
    // No plane faces a ray without length, so it misses. From inside, the entry times are
    // negative.
    if (!EnterPlane || Enter < 0.0 || Enter > 1.0)
        return false;
    OutT = Enter;
    OutNormal = EnterPlane->Normal;
    return true;
}

FSeparation Separation(const btConvexShape& A, const btTransform& TA, const btConvexShape& B,
                       const btTransform& TB)
{
    FSeparation Out;
    // The solver needs a direction to start from; with coinciding origins there is none, so X
    // stands in.
    btVector3 Guess = TA.getOrigin() - TB.getOrigin();
    if (Guess.length2() < btScalar(1.0e-12))
        Guess = btVector3(1, 0, 0);
    btGjkEpaSolver2::sResults Results;
    if (!btGjkEpaSolver2::Distance(&A, TA, &B, TB, Guess, Results))
        return Out;
    const btVector3 Delta = Results.witnesses[0] - Results.witnesses[1];
    const btScalar Length = Delta.length();
    // Witnesses that coincide give no direction, so the normal comes from the guess.
    Out.Normal = Length > btScalar(1.0e-9) ? Delta / Length : Guess.normalized();
    // The solver measures between the cores, without margins. Cores 0.10 m apart with margins of
    // 0.04 each leave 0.02; at 0.05 the result is -0.03, an overlap of the margins. A
    // btSphereShape's margin is its radius, so spheres come out right too.
    Out.Distance = double(Length) - double(A.getMargin()) - double(B.getMargin());
    // Moves the point from B's core out to its surface, towards A.
    Out.PointOnB = Results.witnesses[1] + Out.Normal * B.getMargin();
    Out.bValid = true;
    return Out;
}

bool Penetration(const btConvexShape& A, const btTransform& TA, const btConvexShape& B, const btTransform& TB,
                 double& OutDepth, btVector3& OutNormal, btVector3& OutPointOnB)
{
    btVector3 Guess = TA.getOrigin() - TB.getOrigin();
    if (Guess.length2() < btScalar(1.0e-12))
        Guess = btVector3(1, 0, 0);
    btGjkEpaSolver2::sResults Results;
    // The last argument makes the solver include the margins, so the depth is that of the full
    // shapes and, unlike in Separation, nothing is subtracted afterwards.
    if (!btGjkEpaSolver2::Penetration(&A, TA, &B, TB, Guess, Results, true))
        return false;
    // witnesses[0] is A's deepest point, witnesses[1] where it leaves B:
    // their difference is the smallest move that takes A out.
    const btVector3 Move = Results.witnesses[1] - Results.witnesses[0];
    const btScalar Length = Move.length();
    if (Length > btScalar(1.0e-9))
        OutNormal = Move / Length;
    else
    {
        // With almost no depth the witnesses give no direction, so the solver's own normal is
        // used, turned from A's frame into the query's.
        OutNormal = TA.getBasis() * Results.normal;
        if (OutNormal.length2() < btScalar(1.0e-12))
            return false;
        OutNormal.normalize();
    }
    OutDepth = double(Length);
    OutPointOnB = Results.witnesses[1];
    return true;
}
} // namespace KXBullet

/*
 * Drives a supply-style truck along one path to a stop and later away along another, laying down
 * the grass it passes. Setup or Recall stores both paths and gathers nearby standing blades; Step
 * then moves the truck by State, which is 0 on Route, 1 when parked, 2 on Road and 3 when
 * finished. Each Step also calls FlattenGrass, which moves blades from Blades to Falling and turns
 * them until they lie. Positions are in metres on the ground plane, with yaw 0 facing -z.
 */
#include "KXTruck.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "KXScene.h"
#include "Audio/AudioComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXTruck, AActor)

namespace
{
constexpr double PI = 3.14159265358979323846;
const FVector HULL_HALF_CM(336.0, 125.0, 125.0);
// Matches the box's half height of 125 cm, so the hull box stands on the ground.
constexpr double HULL_ABOVE_GROUND_M = 1.25;

// Driving.
constexpr double PASS_RADIUS = 0.7;    // nearer points are passed
constexpr double STEER_FROM = 0.3;     // the truck steers toward a point farther than this
constexpr double TURN_RATE = 1.9;      // rad/s
constexpr double SPEED = 9.0;          // m/s
constexpr double ARRIVAL_SPEED = 12.0; // m/s, the arrival truck
constexpr double SPIN_FROM = 0.45;     // rad off the heading: turn on the spot
constexpr double PARK_WITHIN = 0.05;   // m

// Visible parts: size and centre in the truck's frame (x right, y up, z rear).
struct FTruckPart
{
    FVector Size;
    FVector Centre;
};
const FTruckPart MIDDLE_PARTS[] = {
    {FVector(2.0, 0.3, 6.4), FVector(0.0, 0.85, 0.0)},    // chassis
    {FVector(1.5, 0.9, 1.7), FVector(0.0, 1.45, -2.45)},  // bonnet
    {FVector(1.3, 0.7, 0.12), FVector(0.0, 1.4, -3.33)},  // grille
    {FVector(2.4, 0.22, 0.2), FVector(0.0, 0.72, -3.45)}, // bumper
    {FVector(2.2, 1.5, 1.4), FVector(0.0, 1.75, -0.95)},  // cab
    {FVector(2.3, 0.1, 1.6), FVector(0.0, 2.55, -0.95)},  // cab roof
    {FVector(2.5, 0.16, 3.7), FVector(0.0, 1.08, 1.55)},  // bed floor
    {FVector(2.5, 0.8, 0.1), FVector(0.0, 1.56, -0.25)},  // bed front wall
};
// Per side s: the x of the centre is multiplied by s.
const FTruckPart SIDE_PARTS[] = {
    {FVector(0.1, 0.8, 3.7), FVector(1.2, 1.56, 1.55)}, // side wall
    {FVector(0.1, 0.1, 3.7), FVector(1.2, 2.16, 1.55)}, // top rail
    {FVector(0.1, 0.25, 0.1), FVector(1.2, 2.03, 0.0)}, // posts
    {FVector(0.1, 0.25, 0.1), FVector(1.2, 2.03, 1.55)},   {FVector(0.1, 0.25, 0.1), FVector(1.2, 2.03, 3.1)},
    {FVector(0.55, 0.1, 1.4), FVector(1.05, 1.12, -2.45)}, // fender
    {FVector(0.28, 0.28, 0.1), FVector(0.5, 1.5, -3.36)},  // headlight
};
constexpr double WHEEL_RADIUS = 0.52;
constexpr double WHEEL_WIDTH = 0.42;
constexpr int32 WHEEL_SIDES = 20;
const double WHEEL_Z[] = {-2.45, 1.0, 2.3};

// Grass.
constexpr double GRASS_MARGIN = 7.5;    // m around the path's extent
// Kept as a square so SegmentDistSq needs no root.
constexpr double GRASS_NEAR_SQ = 42.25; // (6.5 m)^2 from the path
constexpr double STANDING_UP = 0.5;     // cos 60 degrees
constexpr double REACH_SIDE = 6.5;
constexpr double REACH_BEHIND = 3.6;
constexpr double MOVING_FROM = 0.2; // m/s

FVector Flat(const FVector& P)
{
    return FVector(P.X, 0.0, P.Z);
}

// Squared horizontal distance from P to the segment A-B.
double SegmentDistSq(double Px, double Pz, const FVector& A, const FVector& B)
{
    const double Dx = B.X - A.X;
    const double Dz = B.Z - A.Z;
    const double LenSq = Dx * Dx + Dz * Dz;
    // T is the nearest point's place along the segment, held to its ends; a segment of no length
    // uses A. From (0, 0) to (10, 0), the point (12, 3) gives T = 1.2, cut to 1, and 4 + 9 = 13.
    double T = LenSq > 0.0 ? ((Px - A.X) * Dx + (Pz - A.Z) * Dz) / LenSq : 0.0;
    T = std::clamp(T, 0.0, 1.0);
    const double Ex = A.X + T * Dx - Px;
    const double Ez = A.Z + T * Dz - Pz;
    return Ex * Ex + Ez * Ez;
}

bool IsGrass(const UInstancedStaticMeshComponent* Comp)
{
    const UMaterialInterface* Mat = Comp->GetMaterial(0);
    // Looks at the base material, so a material instance made from a grass material is recognised
    // too.
    const UMaterial* Base = Mat ? Mat->GetBaseMaterial() : nullptr;
    return Base && Base->GetName().Contains("Grass", ESearchCase::IgnoreCase);
}

// Blades are remembered by component and index, and either may have gone since, so this is checked
// before an instance is touched. It tests the range alone: an index stays right while the
// component keeps its instances in order.
bool HasInstance(const UInstancedStaticMeshComponent* Comp, int32 Index)
{
    return IsValid(Comp) && Index >= 0 && Index < Comp->GetInstanceCount();
}
} // namespace

AKXTruck::AKXTruck()
{
    PrimaryActorTick.bCanEverTick = false;
    SetActorTickEnabled(false);

    Hull = CreateDefaultSubobject<UBoxComponent>("Hull");
    Hull->SetBoxExtent(HULL_HALF_CM);
    Hull->SetMobility(EComponentMobility::Movable);
    Hull->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Hull->SetCollisionObjectType(ECC_GameTraceChannel3);
    Hull->SetCollisionResponseToAllChannels(ECR_Ignore);
    Hull->SetCollisionResponseToChannel(ECC_GameTraceChannel1, ECR_Block);
    Hull->SetCollisionResponseToChannel(ECC_GameTraceChannel2, ECR_Block);
    Hull->SetCollisionResponseToChannel(ECC_GameTraceChannel4, ECR_Block);
    Hull->SetCanEverAffectNavigation(false);
    SetRootComponent(Hull);
}

// Stores both paths flattened to y = 0, puts the truck on the first route point facing the second,
// and builds the body from boxes and cylinders. Call it once, before Step, as it creates a named
// component and starts the engine loop.
void AKXTruck::Setup(const TArray<FVector>& InRoute, const TArray<FVector>& InRoad)
{
    Route.Reset();
    for (const FVector& P : InRoute)
        Route.Add(Flat(P));
    Road.Reset();
    for (const FVector& P : InRoad)
        Road.Add(Flat(P));
    // Point 0 is where the truck stands, so driving starts toward point 1. With a single point,
    // Step clamps the index back to 0.
    RouteIndex = 1;
    if (Route.Num() > 0)
    {
        Pos = Route[0];
        const FVector& Toward = Route[Route.Num() > 1 ? 1 : 0];
        const double Dx = Toward.X - Pos.X;
        const double Dz = Toward.Z - Pos.Z;
        // Two equal points give no direction, so the truck then faces -z.
        Yaw = (Dx == 0.0 && Dz == 0.0) ? 0.0 : std::atan2(-Dx, -Dz);
    }
    SetActorLocationAndRotation(KX::UEPoint(Pos + FVector(0.0, HULL_ABOVE_GROUND_M, 0.0)),
                                FRotator(0.0, -Yaw * 180.0 / PI, 0.0));

    USceneComponent* Ground = NewObject<USceneComponent>(this, USceneComponent::StaticClass(), "Ground");
    Ground->SetMobility(EComponentMobility::Movable);
    Ground->AttachToComponent(Hull ? static_cast<USceneComponent*>(Hull) : GetRootComponent(),
                              FAttachmentTransformRules::KeepRelativeTransform);
    // Moves the parts' origin from the hull centre down to the ground, the level from which the
    // part tables measure height.
    Ground->SetRelativeLocation(FVector(0.0, 0.0, -100.0 * HULL_ABOVE_GROUND_M));
    Ground->RegisterComponent();

    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* Mat = Scene ? Scene->Mats[0] : nullptr;
    const auto AddBox = [&](const FVector& Size, const FVector& Centre)
    { KX::AddMesh(this, Ground, KX::BoxMesh(Size), Mat, FTransform(KX::UEPoint(Centre)), true); };
    for (const FTruckPart& Part : MIDDLE_PARTS)
        AddBox(Part.Size, Part.Centre);
    UStaticMesh* Wheel = KX::CylMesh(WHEEL_RADIUS, WHEEL_RADIUS, WHEEL_WIDTH, WHEEL_SIDES);
    const FQuat Axle = FRotator(0.0, 0.0, 90.0).Quaternion(); // the axle across the truck
    for (const double S : {-1.0, 1.0})
    {
        for (const FTruckPart& Part : SIDE_PARTS)
            AddBox(Part.Size, FVector(Part.Centre.X * S, Part.Centre.Y, Part.Centre.Z));
        for (const double Z : WHEEL_Z)
            KX::AddMesh(this, Ground, Wheel, Mat,
                        FTransform(Axle, KX::UEPoint(FVector(1.0 * S, WHEEL_RADIUS, Z))), true);
    }

    if (Scene)
        EngineSound = Scene->Audio.Start(FKXAudio::File("engine"), -6.0, 1.25, true, Pos, 14.0, Hull, true,
                                         KX::Rng().Uniform());
    FindGrass();
}

// Sends an existing truck on a new journey from where it stands: Pos takes the place of the first
// point of InRoute. Falling is left alone, so grass already going down finishes its fall.
void AKXTruck::Recall(const TArray<FVector>& InRoute, const TArray<FVector>& InRoad)
{
    Route.Reset();
    Route.Add(Pos);
    for (int32 I = 1; I < InRoute.Num(); ++I)
        Route.Add(Flat(InRoute[I]));
    Road.Reset();
    for (const FVector& P : InRoad)
        Road.Add(Flat(P));
    RouteIndex = 1;
    State = 0;
    Speed = 0.0;
    bArrival = false;
    // Has to be emptied before FindGrass, which appends; otherwise blades near both the old and
    // new paths would be listed twice.
    Blades.Reset();
    FindGrass();
}

// Steers, sets the speed and moves the truck, then updates its pose and the grass. One RouteIndex
// serves both paths, so whoever sets State to 2 must also reset it, or the truck starts part-way
// along Road.
void AKXTruck::Step(double Dt)
{
    YawStep = 0.0;
    if (State == 0 || State == 2)
    {
        const bool bArriving = State == 0;
        const TArray<FVector>& L = bArriving ? Route : Road;
        const int32 Last = L.Num() - 1;
        if (Last < 0)
        {
            Speed = 0.0;
            State = bArriving ? 1 : 3;
        }
        else
        {
            // Skips points closer than 0.7 m but not the last, where the truck has to park.
            while (RouteIndex < Last && KX::GroundDist(Pos, L[RouteIndex]) < PASS_RADIUS)
                ++RouteIndex;
            const FVector& To = L[std::clamp(RouteIndex, 0, Last)];
            const FVector Offset = To - Pos;
            const double E = std::hypot(Offset.X, Offset.Z);
            double Remaining = E;
            for (int32 I = std::max(RouteIndex, 0); I < Last; ++I)
                Remaining += KX::GroundDist(L[I], L[I + 1]);

            double G = 0.0;
            // Very near a point its direction swings sharply, so within 0.3 m the truck keeps its
            // heading and G stays 0.
            if (E > STEER_FROM)
            {
                G = KX::WrapAngle(std::atan2(-Offset.X, -Offset.Z) - Yaw);
                YawStep = std::clamp(G, -TURN_RATE * Dt, TURN_RATE * Dt);
                Yaw += YawStep;
                G -= YawStep;
            }
            double Cap = SPEED;
            // Slows for the stop at the end of Route: at 9 m/s the limit takes hold with (9 - 0.6)
            // / 0.9 = 9.3 m to go. The added 0.6 m/s keeps the last stretch from taking forever.
            // On Road the truck does not brake.
            if (bArriving)
                Cap = std::min(0.9 * Remaining + 0.6, bArrival ? ARRIVAL_SPEED : SPEED);
            // G is the heading error left after this step's turn: 0.45 rad halves the speed.
            // Beyond that the test below stops the truck altogether while it turns.
            const double Wanted = Cap * std::clamp(1.0 - std::abs(G) / 0.9, 0.1, 1.0);
            if ((Wanted - Speed) * (Wanted - Speed) < 1e-8)
                Speed = Wanted;
            else
                Speed += std::clamp((bArriving ? 3.0 : 1.2) * Dt, 0.0, 1.0) * (Wanted - Speed);

            double V = 0.0;
            if (std::abs(G) > SPIN_FROM)
                Speed = 0.0;
            else if (E >= 0.01)
            {
                // Limiting the move to E keeps the truck from running past the point, and the 0.01
                // m test above keeps the division by E away from zero.
                V = std::min(Speed * Dt, E);
                Pos += Offset / E * V;
            }
            if (RouteIndex >= Last && E - V < PARK_WITHIN)
            {
                Speed = 0.0;
                if (bArriving)
                    State = 1;
                else
                {
                    State = 3;
                    if (UKXScene* Scene = KX::Sc(this))
                        Scene->Audio.Stop(EngineSound.Get());
                    EngineSound = nullptr;
                }
            }
        }
    }
    if (State == 3)
    {
        FlattenGrass(Dt);
        return;
    }

    // The body bobs faster and higher with speed. Parked, it swings 6 mm about once a second; at 9
    // m/s the height is 0.042 m.
    Phase += (2.0 * Speed + 6.0) * Dt;
    const double Bob = (0.004 * Speed + 0.006) * std::sin(Phase);
    SetActorLocationAndRotation(KX::UEPoint(Pos + FVector(0.0, HULL_ABOVE_GROUND_M + Bob, 0.0)),
                                FRotator(0.0, -Yaw * 180.0 / PI, 0.0));
    FlattenGrass(Dt);
    if (Speed > 2.0 && KX::Rng().Uniform() < 9.0 * Dt)
        if (UKXScene* Scene = KX::Sc(this))
            Scene->Fx.Dust(Pos + FVector(3.2 * std::sin(Yaw), 0.2, 3.2 * std::cos(Yaw)), KX::DIRT, 1.2, 3);
}

// Lists the standing blades within 6.5 m of either path, so FlattenGrass need not search the world
// at each step. Blades are rejected by the cheapest test first: the box around the whole path,
// then a segment's box, then the true distance.
void AKXTruck::FindGrass()
{
    // Joining the lists also makes a segment from the end of Route to the start of Road, so grass
    // along that link is included.
    TArray<FVector> Path = Route;
    Path.Append(Road);
    double MinX = 0.0, MaxX = 0.0, MinZ = 0.0, MaxZ = 0.0;
    if (Path.Num() > 0)
    {
        MinX = MaxX = Path[0].X;
        MinZ = MaxZ = Path[0].Z;
        for (const FVector& P : Path)
        {
            MinX = std::min(MinX, P.X);
            MaxX = std::max(MaxX, P.X);
            MinZ = std::min(MinZ, P.Z);
            MaxZ = std::max(MaxZ, P.Z);
        }
    }
    MinX -= GRASS_MARGIN;
    MaxX += GRASS_MARGIN;
    MinZ -= GRASS_MARGIN;
    MaxZ += GRASS_MARGIN;
    if (Path.Num() < 2)
        return; // a path of fewer than two points keeps nothing
    // Each segment's box grown by the reach: a blade outside it is farther than 6.5 m.
    struct FSegment
    {
        double MinX, MaxX, MinZ, MaxZ;
    };
    TArray<FSegment> Segments;
    const double Reach = std::sqrt(GRASS_NEAR_SQ);
    for (int32 S = 0; S + 1 < Path.Num(); ++S)
        Segments.Add(
            FSegment{std::min(Path[S].X, Path[S + 1].X) - Reach, std::max(Path[S].X, Path[S + 1].X) + Reach,
                     std::min(Path[S].Z, Path[S + 1].Z) - Reach, std::max(Path[S].Z, Path[S + 1].Z) + Reach});

    for (TComponentIterator<UInstancedStaticMeshComponent> It(GetWorld()); It; ++It)
    {
        UInstancedStaticMeshComponent* Comp = *It;
        const int32 Count = Comp->GetInstanceCount();
        if (Count < 1 || !IsGrass(Comp))
            continue;
        // The component's frame once; each instance's world pose from its own.
        const FTransform CompXform = Comp->GetComponentTransform();
        const FQuat CompRot = CompXform.GetRotation();
        const TArray<FTransform>& Local = Comp->GetInstanceTransforms();
        for (int32 I = 0; I < Count; ++I)
        {
            // Instance positions are relative to their component, so they are taken to the world
            // and then to game metres before being compared with the path.
            const FVector Ground = Flat(KX::GamePoint(CompXform.TransformPosition(Local[I].GetLocation())));
            if (!(Ground.X > MinX && Ground.X < MaxX && Ground.Z > MinZ && Ground.Z < MaxZ))
                continue;
            bool bNear = false;
            for (int32 S = 0; S < Segments.Num() && !bNear; ++S)
            {
                const FSegment& Seg = Segments[S];
                bNear = Ground.X > Seg.MinX && Ground.X < Seg.MaxX && Ground.Z > Seg.MinZ &&
                        Ground.Z < Seg.MaxZ &&
                        SegmentDistSq(Ground.X, Ground.Z, Path[S], Path[S + 1]) < GRASS_NEAR_SQ;
            }
            // Blades already lying down are never collected again.
            if (bNear && (CompRot * Local[I].GetRotation()).GetAxisZ().Z >= STANDING_UP)
                Blades.Add(FBlade{Comp, I, Ground});
        }
    }
}

// Picks the blades the moving truck has reached, gives each a lying pose, and advances those
// already falling. The second part runs at any speed, so blades still settle after the truck has
// stopped.
void AKXTruck::FlattenGrass(double Dt)
{
    const double SinY = std::sin(Yaw);
    const double CosY = std::cos(Yaw);
    if (Speed > MOVING_FROM && Blades.Num() > 0)
    {
        // The zone ahead grows with speed and is capped: 3.6 m at rest, and 3.6 + 0.4 * 9 = 7.2 m
        // from 9 m/s upward.
        const double Reach = REACH_BEHIND + 0.4 * std::min(Speed, SPEED);
        // The truck's forward and right in engine axes.
        const FVector F = KX::UEDir(FVector(-SinY, 0.0, -CosY));
        const FVector Rt = KX::UEDir(FVector(CosY, 0.0, -SinY));
        // Going backward suits RemoveAtSwap: the element moved into the gap comes from the end and
        // has already been tested.
        for (int32 I = Blades.Num() - 1; I >= 0; --I)
        {
            const double Dx = Blades[I].Pos.X - Pos.X;
            const double Dz = Blades[I].Pos.Z - Pos.Z;
            const double Ahead = -SinY * Dx - CosY * Dz;
            const double Side = CosY * Dx - SinY * Dz;
            if (std::abs(Side) > REACH_SIDE || Ahead < -REACH_BEHIND || Ahead > Reach)
                continue;
            // A copy is needed because the removal overwrites this slot. Taking the blade off the
            // list also means it is laid down once.
            const FBlade Blade = Blades[I];
            Blades.RemoveAtSwap(I);
            UInstancedStaticMeshComponent* Comp = Blade.Comp.Get();
            if (!HasInstance(Comp, Blade.Index))
                continue;
            FTransform Xform;
            Comp->GetInstanceTransform(Blade.Index, Xform, true);
            const FQuat Q0 = Xform.GetRotation();
            const FVector U = Q0.GetAxisZ();

            const double Abs = std::abs(Side);
            const double Sign = Side >= 0.0 ? 1.0 : -1.0;
            double K = 1.0;
            // Under the truck, within 1.3 m of its middle, blades fall mainly forward and lean
            // outward by up to 0.8. Farther out they fall mostly sideways, with Lean going from
            // 1.0 at 1.3 m to 2.2 at 3.3 m.
            double Lean = 0.8 * Side / 1.3;
            if (Abs >= 1.3)
            {
                K = 0.45;
                Lean = Sign * (1.0 + 1.2 * std::min((Abs - 1.3) / 2.0, 1.0));
            }
            const double ULean = KX::Rng().Uniform();
            Lean += 0.6 * ULean - 0.3;
            const double UHeight = KX::Rng().Uniform();
            // A slight rise of 0.005 to 0.03 keeps the blade's tip just above level.
            const double H = 0.005 + 0.025 * UHeight;
            const FVector W = (K * F + Lean * Rt + FVector(0.0, 0.0, H)).GetSafeNormal();
            // Turns the blade by the shortest way from its up axis to W, on top of its own
            // rotation, so its twist is kept.
            const FQuat R = FQuat::FindBetweenNormals(U, W) * Q0;
            // Blades farther off bend less: fully under 4 m, 0.9 of the way at 4 m and 0.35 at 6.5
            // m.
            const double Bend = Abs < 4.0 ? 1.0 : 0.9 - 0.55 * (Abs - 4.0) / 2.5;
            const FQuat To = FQuat::Slerp(Q0, R, Bend);
            const double URate = KX::Rng().Uniform();
            // A rate of 2.0 to 3.6 per second makes a fall last about 0.28 to 0.5 s.
            Falling.Add(FFalling{Blade.Comp, Blade.Index, Q0, To, 0.0, 2.0 + 1.6 * URate});
        }
    }

    TArray<UInstancedStaticMeshComponent*> Touched;
    for (int32 I = Falling.Num() - 1; I >= 0; --I)
    {
        FFalling& Fall = Falling[I];
        Fall.Alpha = std::min(Fall.Alpha + Fall.Rate * Dt, 1.0);
        UInstancedStaticMeshComponent* Comp = Fall.Comp.Get();
        const bool bLive = HasInstance(Comp, Fall.Index);
        if (bLive)
        {
            FTransform Xform;
            Comp->GetInstanceTransform(Fall.Index, Xform, true);
            // Squaring Alpha starts the fall slowly and speeds it up: halfway through its time,
            // the blade has turned a quarter of the way.
            Xform.SetRotation(FQuat::Slerp(Fall.From, Fall.To, Fall.Alpha * Fall.Alpha));
            // The render update is held back here and done once per component after the loop, as
            // many blades share one component.
            Comp->UpdateInstanceTransform(Fall.Index, Xform, true, false, true);
            Touched.AddUnique(Comp);
        }
        // A blade that has landed, or whose instance is gone, leaves the list; otherwise it would
        // be updated forever.
        if (Fall.Alpha >= 1.0 || !bLive)
            Falling.RemoveAtSwap(I);
    }
    for (UInstancedStaticMeshComponent* Comp : Touched)
        Comp->MarkRenderStateDirty();
}

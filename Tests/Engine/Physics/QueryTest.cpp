// Line traces, sweeps and overlap tests against every kind of body: impact
// points and normals, object-type and channel filtering, ignored actors,
// starts inside bodies, the thresholds the navigation grids rely on, and
// inputs that are not numbers.

#include "PhysicsFixture.h"

IMPLEMENT_CLASS(APhysicsTestHost, AActor)

using namespace KXTest;

namespace
{
class QueryTest : public FPhysicsFixture
{
};

constexpr double Tol = 1.0e-3; // cm
} // namespace

TEST_F(QueryTest, RayHitsEachShapeKindWithItsImpactPointAndNormal)
{
    // Each body stands alone 1000 cm from the others; the ray comes in from
    // the side along -X, or from above.
    AddBox("Box", FVector(0, 0, 0), FVector(50, 40, 30));
    AddBox("Turned", FVector(1000, 0, 0), FVector(50, 50, 50), FRotator(0, 45, 0));
    AddSphere("Sphere", FVector(2000, 0, 0), 25);
    AddCapsule("Capsule", FVector(3000, 0, 0), 20, 60);
    AddHulls("Hulls", {CubeCloud(FVector(4000, 0, 0), FVector(30, 30, 30))});
    struct FCase
    {
        const char* What;
        FVector Start, End, Point, Normal;
    };
    const double Diagonal = 50.0 * std::sqrt(2.0);
    const double FaceT = (300.0 - Diagonal) / 600.0; // where x + y - 1000 reaches the face
    const FCase Cases[] = {
        {"box side", {200, 10, 5}, {-200, 10, 5}, {50, 10, 5}, {1, 0, 0}},
        {"box top", {10, 5, 300}, {10, 5, -300}, {10, 5, 30}, {0, 0, 1}},
        {"turned box corner", {1200, 0, 0}, {800, 0, 0}, {1000 + Diagonal, 0, 0}, {0, 0, 0}},
        {"turned box face",
         {1200, 100, 0},
         {800, -100, 0},
         {1200 - 400 * FaceT, 100 - 200 * FaceT, 0},
         {0, 0, 0}},
        {"sphere side", {2200, 0, 0}, {1800, 0, 0}, {2025, 0, 0}, {1, 0, 0}},
        {"sphere top", {2000, 0, 300}, {2000, 0, -300}, {2000, 0, 25}, {0, 0, 1}},
        {"capsule side", {3200, 0, 30}, {2800, 0, 30}, {3020, 0, 30}, {1, 0, 0}},
        {"capsule cap", {3000, 0, 300}, {3000, 0, -300}, {3000, 0, 60}, {0, 0, 1}},
        {"hull side", {4200, 5, 5}, {3800, 5, 5}, {4030, 5, 5}, {1, 0, 0}},
        {"hull bottom", {4000, 0, -200}, {4000, 0, 200}, {4000, 0, -30}, {0, 0, -1}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const FHitResult Hit = Ray(Case.Start, Case.End);
        ASSERT_TRUE(Hit.bBlockingHit);
        EXPECT_FALSE(Hit.bStartPenetrating);
        EXPECT_TRUE(Near(Hit.ImpactPoint, Case.Point, Tol));
        EXPECT_TRUE(Near(Hit.Location, Case.Point, Tol));
        const double Length = (Case.End - Case.Start).Size();
        EXPECT_NEAR(Hit.Time, (Case.Point - Case.Start).Size() / Length, 1e-6);
        EXPECT_NEAR(Hit.Distance, (Case.Point - Case.Start).Size(), Tol);
        if (!Case.Normal.IsZero())
        {
            EXPECT_TRUE(Near(Hit.ImpactNormal, Case.Normal, 1e-6));
        }
        EXPECT_TRUE(Near(Hit.Normal, Hit.ImpactNormal, 1e-9));
        ASSERT_NE(Hit.GetComponent(), nullptr);
        EXPECT_EQ(Hit.GetActor(), Hit.GetComponent()->GetOwner());
    }
    // The face of the turned box faces +X+Y.
    const FHitResult Face = Ray({1200, 100, 0}, {800, -100, 0});
    EXPECT_TRUE(Near(Face.ImpactNormal, FVector(1, 1, 0).GetSafeNormal(), 1e-6));
}

TEST_F(QueryTest, RayFiltersByObjectTypeChannelAndIgnoredActors)
{
    // Along the ray: a pawn at x = 100, then the wall at x = 300.
    UBoxComponent* Pawn =
        AddBox("Pawn", FVector(100, 0, 0), FVector(10, 50, 50), FRotator::ZeroRotator, ECC_Pawn);
    UBoxComponent* Wall = AddBox("Wall", FVector(300, 0, 0), FVector(10, 50, 50));
    const FVector Start(0, 0, 0);
    const FVector End(500, 0, 0);

    EXPECT_EQ(Ray(Start, End).GetComponent(), Pawn);
    EXPECT_EQ(Ray(Start, End, 1u << ECC_WorldStatic).GetComponent(), Wall);
    EXPECT_EQ(Ray(Start, End, 1u << ECC_Pawn).GetComponent(), Pawn);
    EXPECT_FALSE(Ray(Start, End, 1u << ECC_GameTraceChannel3).bBlockingHit);
    EXPECT_FALSE(Ray(Start, End, 0u).bBlockingHit);
    EXPECT_EQ(Ray(Start, End, AllTypes(), Pawn->GetOwner()).GetComponent(), Wall);

    // By channel: the body must block the channel and the query the body's type.
    FHitResult Hit;
    FCollisionResponseParams Responses;
    const FCollisionQueryParams Params("Test");
    EXPECT_TRUE(World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility, Params, Responses));
    EXPECT_EQ(Hit.GetComponent(), Pawn);
    Pawn->SetCollisionResponseToChannel(ECC_Visibility, ECR_Overlap);
    World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility, Params, Responses);
    EXPECT_EQ(Hit.GetComponent(), Wall);
    Pawn->SetCollisionResponseToChannel(ECC_Visibility, ECR_Block);
    Responses.CollisionResponse.SetResponse(ECC_Pawn, ECR_Ignore);
    World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility, Params, Responses);
    EXPECT_EQ(Hit.GetComponent(), Wall);
}

TEST_F(QueryTest, RayStartingInsideABodyPassesThroughIt)
{
    AddBox("Box", FVector(0, 0, 0), FVector(50, 50, 50));
    AddSphere("Sphere", FVector(1000, 0, 0), 50);
    AddCapsule("Capsule", FVector(2000, 0, 0), 30, 80);
    // Two hulls of one body: leaving the first, the ray still meets the second.
    AddHulls("Hulls", {CubeCloud(FVector(3000, 0, 0), FVector(50, 50, 50)),
                       CubeCloud(FVector(3200, 0, 0), FVector(50, 50, 50))});
    const FVector Far(0, 0, 1000);
    for (const double X : {0.0, 1000.0, 2000.0})
    {
        SCOPED_TRACE(X);
        EXPECT_FALSE(Ray(FVector(X, 0, 10), FVector(X + 300, 0, 10)).bBlockingHit);
        EXPECT_FALSE(Ray(FVector(X, 5, 0), FVector(X, 5, 0) + Far).bBlockingHit);
    }
    const FHitResult Hit = Ray(FVector(3000, 0, 0), FVector(3400, 0, 0));
    ASSERT_TRUE(Hit.bBlockingHit);
    EXPECT_TRUE(Near(Hit.ImpactPoint, FVector(3150, 0, 0), Tol));
    EXPECT_TRUE(Near(Hit.ImpactNormal, FVector(-1, 0, 0), 1e-6));
    // A ray that starts on the surface and goes in hits it at once.
    EXPECT_NEAR(Ray(FVector(50, 0, 0), FVector(-100, 0, 0)).Time, 0.0, 1e-9);
}

TEST_F(QueryTest, BoxSweepThatStartsInsideSaysSo)
{
    AddBox("Wall", FVector(100, 0, 0), FVector(10, 200, 200));
    // The swept box reaches 5 cm into the wall's near face at x = 90.
    const FVector Half(20, 20, 20);
    FHitResult Hit = SweepBox(FVector(75, 0, 0), FVector(-100, 0, 0), Half, FQuat::Identity);
    ASSERT_TRUE(Hit.bBlockingHit);
    EXPECT_TRUE(Hit.bStartPenetrating);
    EXPECT_EQ(Hit.Time, 0.0f);
    EXPECT_TRUE(Near(Hit.Location, FVector(75, 0, 0)));
    EXPECT_TRUE(Near(Hit.Normal, FVector(-1, 0, 0), 1e-3));
    EXPECT_NEAR(Hit.PenetrationDepth, 5.0, 0.05);

    // Without the search for initial overlaps the wall is not there.
    Hit = SweepBox(FVector(75, 0, 0), FVector(-100, 0, 0), Half, FQuat::Identity, false);
    EXPECT_FALSE(Hit.bBlockingHit);

    // A sphere whose centre is inside: still a start inside, pushed out by the near face.
    FCollisionQueryParams Params("Test");
    World->SweepSingleByObjectType(Hit, FVector(95, 0, 0), FVector(95, 0, 100), FQuat::Identity,
                                   FCollisionObjectQueryParams(ECC_WorldStatic),
                                   FCollisionShape::MakeSphere(10), Params);
    EXPECT_TRUE(Hit.bStartPenetrating);
    EXPECT_NEAR(Hit.PenetrationDepth, 15.0, 0.1);
    EXPECT_TRUE(Near(Hit.Normal, FVector(-1, 0, 0), 1e-2));

    // A sweep that goes nowhere is a penetration test: the wall was moved
    // onto a capsule 3 cm deep from above.
    const FCollisionShape Capsule = FCollisionShape::MakeCapsule(30, 90);
    const FVector Under(100, 0, -287);
    EXPECT_TRUE(World->SweepSingleByObjectType(
        Hit, Under, Under, FQuat::Identity, FCollisionObjectQueryParams(ECC_WorldStatic), Capsule, Params));
    EXPECT_TRUE(Hit.bStartPenetrating);
    EXPECT_NEAR(Hit.PenetrationDepth, 3.0, 0.05);
    EXPECT_TRUE(Near(Hit.Normal, FVector(0, 0, -1), 1e-2));
    EXPECT_FALSE(World->SweepSingleByObjectType(Hit, Under - FVector(0, 0, 10), Under - FVector(0, 0, 10),
                                                FQuat::Identity, FCollisionObjectQueryParams(ECC_WorldStatic),
                                                Capsule, Params));
}

TEST_F(QueryTest, TurnedBoxSweepStopsAtAWallWithTheRightTime)
{
    // A tank's box (310 x 150 x 80 cm) turned by its yaw, driving along +X
    // into a wall whose near face is at x = 1000.
    AddBox("Wall", FVector(1100, 0, 100), FVector(100, 1000, 200));
    const FVector Half(310, 150, 80);
    for (const double Yaw : {0.0, 20.0, 35.0, 90.0})
    {
        SCOPED_TRACE(Yaw);
        const double Rad = FMath::DegreesToRadians(Yaw);
        const double Reach = 310.0 * std::cos(Rad) + 150.0 * std::sin(Rad);
        const FVector Start(400, 30, 110);
        const FVector End(1000, 30, 110);
        const FHitResult Hit = SweepBox(Start, End, Half, FRotator(0, Yaw, 0).Quaternion());
        ASSERT_TRUE(Hit.bBlockingHit);
        EXPECT_FALSE(Hit.bStartPenetrating);
        const double Expected = (1000.0 - Reach - Start.X) / (End.X - Start.X);
        EXPECT_NEAR(Hit.Time, Expected, 1e-4);
        EXPECT_NEAR(Hit.Location.X, Start.X + Expected * (End.X - Start.X), 0.05);
        EXPECT_TRUE(Near(Hit.ImpactNormal, FVector(-1, 0, 0), 1e-6));
        EXPECT_NEAR(Hit.ImpactPoint.X, 1000.0, 0.05);
        EXPECT_EQ(Hit.GetComponent()->GetOwner()->GetFName(), FName("Wall"));
    }
    // Short of the wall nothing is hit.
    EXPECT_FALSE(SweepBox(FVector(0, 0, 110), FVector(600, 0, 110), Half, FQuat::Identity).bBlockingHit);
}

TEST_F(QueryTest, SweepTouchingAFloorSlidesButCannotPressIntoIt)
{
    AddBox("Floor", FVector(0, 0, -50), FVector(1000, 1000, 50));
    // The capsule rests on the floor: first a sweep down puts it there.
    FHitResult Hit;
    const FCollisionShape Capsule = FCollisionShape::MakeCapsule(30, 90);
    const FCollisionObjectQueryParams Floor(ECC_WorldStatic);
    const FCollisionQueryParams Params("Test");
    ASSERT_TRUE(World->SweepSingleByObjectType(Hit, FVector(0, 0, 150), FVector(0, 0, 50), FQuat::Identity,
                                               Floor, Capsule, Params));
    EXPECT_NEAR(Hit.Location.Z, 90.0, 0.05);
    EXPECT_TRUE(Near(Hit.ImpactNormal, FVector(0, 0, 1), 1e-6));
    EXPECT_NEAR(Hit.ImpactPoint.Z, 0.0, 0.05);
    const FVector Rest = Hit.Location;
    EXPECT_FALSE(World->SweepSingleByObjectType(Hit, Rest, Rest + FVector(300, 100, 0), FQuat::Identity,
                                                Floor, Capsule, Params));
    EXPECT_FALSE(World->SweepSingleByObjectType(Hit, Rest, Rest + FVector(0, 0, 50), FQuat::Identity, Floor,
                                                Capsule, Params));
    ASSERT_TRUE(World->SweepSingleByObjectType(Hit, Rest, Rest - FVector(0, 0, 10), FQuat::Identity, Floor,
                                               Capsule, Params));
    EXPECT_FALSE(Hit.bStartPenetrating);
    EXPECT_LT(Hit.Time, 0.01f);
}

TEST_F(QueryTest, OverlapSeesWhatStandsInTheSoldiersBand)
{
    // The ground's top is at z = 0; a soldier's grid capsule (radius 50,
    // half height 72.5 at 102.5 cm) spans 30 to 175 cm above it.
    AddBox("Ground", FVector(0, 0, -50), FVector(5000, 5000, 50));
    AddBox("Low", FVector(0, 0, 12.5), FVector(40, 40, 12.5)); // 25 cm high
    AddBox("High", FVector(1000, 0, 20), FVector(40, 40, 20)); // 40 cm high
    TArray<FVector> Prism; // a 14-sided prism, 25 cm and then 40 cm high, as hulls
    TArray<FVector> Tall;
    for (int32 I = 0; I < 14; ++I)
    {
        const double A = I * FMath::TWO_PI / 14.0;
        Prism.Add(FVector(2000 + 40 * std::cos(A), 40 * std::sin(A), 0));
        Prism.Add(FVector(2000 + 40 * std::cos(A), 40 * std::sin(A), 25));
        Tall.Add(FVector(3000 + 40 * std::cos(A), 40 * std::sin(A), 0));
        Tall.Add(FVector(3000 + 40 * std::cos(A), 40 * std::sin(A), 40));
    }
    AddHulls("Props", {Prism, Tall});
    const FCollisionShape Soldier = FCollisionShape::MakeCapsule(50, 72.5);
    const uint32 Static = 1u << ECC_WorldStatic;
    EXPECT_FALSE(Overlaps(FVector(0, 0, 102.5), Soldier, Static));
    EXPECT_TRUE(Overlaps(FVector(1000, 0, 102.5), Soldier, Static));
    EXPECT_FALSE(Overlaps(FVector(2000, 0, 102.5), Soldier, Static));
    EXPECT_TRUE(Overlaps(FVector(3000, 0, 102.5), Soldier, Static));
    // Beside the tall box the capsule's round bottom clears its top edge
    // (at 1070 cm it would just touch it).
    EXPECT_FALSE(Overlaps(FVector(1075, 0, 102.5), Soldier, Static));
    EXPECT_TRUE(Overlaps(FVector(1065, 0, 102.5), Soldier, Static));
    // Only the object types asked for count.
    EXPECT_FALSE(Overlaps(FVector(1000, 0, 102.5), Soldier, 1u << ECC_GameTraceChannel3));
    // The vehicles' box (2.3 x 2.3 x 1.3 m at 1.65 m) clears a 0.3 m box, not a 0.4 m one.
    const FCollisionShape Vehicle = FCollisionShape::MakeBox(FVector(230, 230, 130));
    EXPECT_FALSE(Overlaps(FVector(0, 0, 165), Vehicle, Static));
    EXPECT_TRUE(Overlaps(FVector(1000, 0, 165), Vehicle, Static));
}

TEST_F(QueryTest, OverlapIgnoresTheActorsItIsTold)
{
    UCapsuleComponent* Body = AddCapsule("Person", FVector(0, 0, 100), 36, 80, ECC_Pawn);
    AddBox("Tank", FVector(300, 0, 100), FVector(100, 100, 100), FRotator::ZeroRotator,
           ECC_GameTraceChannel3);
    const FCollisionShape Exit = FCollisionShape::MakeCapsule(36, 80);
    FCollisionObjectQueryParams Types(ECC_WorldStatic);
    Types.AddObjectTypesToQuery(ECC_GameTraceChannel3);
    Types.AddObjectTypesToQuery(ECC_Pawn);
    FCollisionQueryParams Params("Test");
    EXPECT_TRUE(World->OverlapAnyTestByObjectType(FVector(10, 0, 100), FQuat::Identity, Types, Exit, Params));
    Params.AddIgnoredActor(Body->GetOwner());
    EXPECT_FALSE(
        World->OverlapAnyTestByObjectType(FVector(10, 0, 100), FQuat::Identity, Types, Exit, Params));
    EXPECT_TRUE(
        World->OverlapAnyTestByObjectType(FVector(180, 0, 100), FQuat::Identity, Types, Exit, Params));
}

TEST_F(QueryTest, ZeroLengthAndNonFiniteQueriesFindNothing)
{
    AddBox("Box", FVector(0, 0, 0), FVector(100, 100, 100));
    const FVector Out(300, 0, 0);
    const FVector Bad[] = {FVector(NaN, 0, 0), FVector(0, Inf, 0), FVector(0, 0, -Inf), FVector(1e12, 0, 0)};
    EXPECT_FALSE(Ray(Out, Out).bBlockingHit);
    for (const FVector& Each : Bad)
    {
        SCOPED_TRACE(testing::Message() << Each.X << " " << Each.Y << " " << Each.Z);
        EXPECT_FALSE(Ray(Out, Each).bBlockingHit);
        EXPECT_FALSE(Ray(Each, FVector::ZeroVector).bBlockingHit);
        EXPECT_FALSE(SweepBox(Out, Each, FVector(10), FQuat::Identity).bBlockingHit);
        EXPECT_FALSE(SweepBox(Out, -Out, Each, FQuat::Identity).bBlockingHit);
        EXPECT_FALSE(Overlaps(Each, FCollisionShape::MakeSphere(10)));
        EXPECT_FALSE(Overlaps(FVector::ZeroVector, FCollisionShape::MakeBox(Each)));
    }
    EXPECT_FALSE(SweepBox(Out, -Out, FVector(10), FQuat(NaN, 0, 0, 1)).bBlockingHit);
    EXPECT_FALSE(Overlaps(FVector::ZeroVector, FCollisionShape::MakeCapsule(NaN, 50)));
    EXPECT_FALSE(Overlaps(FVector::ZeroVector, FCollisionShape::MakeSphere(-5)));
    // The hit is cleared but keeps the trace's ends.
    const FHitResult Hit = Ray(Out, FVector(NaN, 0, 0));
    EXPECT_TRUE(Near(Hit.TraceStart, Out));
    EXPECT_EQ(Hit.GetComponent(), nullptr);
    // And the world still answers.
    EXPECT_TRUE(Ray(Out, -Out).bBlockingHit);
    EXPECT_TRUE(Overlaps(FVector::ZeroVector, FCollisionShape::MakeSphere(10)));
}

TEST_F(QueryTest, AWorldWithoutThePhysicsSceneFindsNothing)
{
    std::unique_ptr<UWorld> Bare = UWorld::CreateWorld(FWorldInit{});
    APhysicsTestHost* Host = Bare->SpawnActor<APhysicsTestHost>();
    UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, "Body");
    Host->SetRootComponent(Box);
    Box->RegisterComponent();
    FHitResult Hit;
    EXPECT_FALSE(Bare->LineTraceSingleByObjectType(Hit, FVector(200, 0, 0), FVector(-200, 0, 0),
                                                   FCollisionObjectQueryParams(ECC_WorldStatic),
                                                   FCollisionQueryParams("Test")));
    // Installing the scene later gives the components already there their bodies.
    FPhysicsScene* Late = KXPhysics::Install(*Bare);
    EXPECT_EQ(KXPhysics::Install(*Bare), Late);
    EXPECT_EQ(Late->GetBodyCount(), 1);
    EXPECT_TRUE(Bare->LineTraceSingleByObjectType(Hit, FVector(200, 0, 0), FVector(-200, 0, 0),
                                                  FCollisionObjectQueryParams(ECC_WorldStatic),
                                                  FCollisionQueryParams("Test")));
}

// The troop truck: the arrival that slows and parks on its last point, the
// recall from where it stands, leaving until gone, the squad's seats on the
// bench, and the grass along its path collected and flattened as it passes.

#include "KXTruck.h"

#include "AiWorld.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"

#include <gtest/gtest.h>

namespace
{
constexpr double PI = 3.14159265358979323846;

class KXTruckTest : public KXTest::FAiWorld
{
protected:
    AKXTruck* Spawn(const TArray<FVector>& Route, const TArray<FVector>& Road, bool bArrival = false)
    {
        AKXTruck* Truck = World->SpawnActor<AKXTruck>();
        Truck->bArrival = bArrival;
        Truck->Setup(Route, Road);
        return Truck;
    }
    // An instanced component of standing blades at ground points, with a
    // material based on one named BaseName (none when empty).
    UInstancedStaticMeshComponent* AddGrass(const TArray<FVector>& Blades, const char* BaseName = "KX_Grass",
                                            double TiltDeg = 0.0)
    {
        AActor* Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
        UInstancedStaticMeshComponent* Comp =
            NewObject<UInstancedStaticMeshComponent>(Host, nullptr, FName("Grass"));
        Comp->SetupAttachment(Host->GetRootComponent());
        Comp->RegisterComponent();
        if (*BaseName)
            Comp->SetMaterial(
                0, UMaterialInstanceDynamic::Create(UMaterial::CreateBroken(FName(BaseName)), Host));
        for (const FVector& P : Blades)
            Comp->AddInstance(FTransform(FRotator(TiltDeg, 0.0, 0.0).Quaternion(), KX::UEPoint(P)), true);
        return Comp;
    }
    static double UpZ(const UInstancedStaticMeshComponent* Comp, int32 I)
    {
        FTransform X;
        Comp->GetInstanceTransform(I, X, true);
        return X.GetRotation().GetAxisZ().Z;
    }
    void StepFor(AKXTruck* Truck, double Seconds)
    {
        for (double T = 0.0; T < Seconds; T += 1.0 / 60.0)
            Truck->Step(1.0 / 60.0);
    }
};
} // namespace

TEST_F(KXTruckTest, TheArrivalSlowsIntoItsStopAndARecallStartsWhereItStands)
{
    AKXTruck* Truck = Spawn({FVector(0.0, 3.0, 10.0), FVector(0.0, 5.0, -30.0)}, {}, true);
    EXPECT_TRUE(KXTest::Near(Truck->Pos, FVector(0.0, 0.0, 10.0)));
    EXPECT_NEAR(Truck->Yaw, 0.0, 1e-12); // facing -z, toward the stop
    double Top = 0.0;
    double SpeedAt1 = -1.0;
    for (int32 Frame = 0; Frame < 60 * 30 && Truck->State == 0; ++Frame)
    {
        Truck->Step(1.0 / 60.0);
        Top = std::max(Top, Truck->Speed);
        if (SpeedAt1 < 0.0 && Truck->Pos.Z < -29.0)
            SpeedAt1 = Truck->Speed;
    }
    ASSERT_EQ(Truck->State, 1);
    EXPECT_NEAR(Truck->Pos.Z, -30.0, 0.05);
    EXPECT_DOUBLE_EQ(Truck->Speed, 0.0);
    EXPECT_GT(Top, 9.0);             // the arrival may run at 12 m/s
    EXPECT_LT(SpeedAt1, 0.25 * Top); // and slows into its stop
    // Parked: still bobbing.
    const double Z0 = Truck->GetActorLocation().Z;
    StepFor(Truck, 0.25);
    EXPECT_NE(Truck->GetActorLocation().Z, Z0);

    Truck->Recall({FVector(50.0, 0.0, 50.0), FVector(-10.0, 2.0, -30.0)}, {FVector(-10.0, 0.0, 0.0)});
    EXPECT_EQ(Truck->State, 0);
    EXPECT_FALSE(Truck->bArrival);
    ASSERT_EQ(Truck->Route.Num(), 2);
    EXPECT_TRUE(KXTest::Near(Truck->Route[0], Truck->Pos));
    EXPECT_TRUE(KXTest::Near(Truck->Route[1], FVector(-10.0, 0.0, -30.0)));
    for (int32 Frame = 0; Frame < 60 * 30 && Truck->State == 0; ++Frame)
        Truck->Step(1.0 / 60.0);
    EXPECT_EQ(Truck->State, 1);
    EXPECT_NEAR(KX::GroundDist(Truck->Pos, FVector(-10.0, 0.0, -30.0)), 0.0, 0.05);

    // Boarded: it leaves by its road and is gone at its end.
    Truck->State = 2;
    Truck->RouteIndex = 0;
    for (int32 Frame = 0; Frame < 60 * 30 && Truck->State == 2; ++Frame)
        Truck->Step(1.0 / 60.0);
    EXPECT_EQ(Truck->State, 3);
    EXPECT_NEAR(KX::GroundDist(Truck->Pos, FVector(-10.0, 0.0, 0.0)), 0.0, 0.05);
}

TEST_F(KXTruckTest, EmptyListsEndAtOnceAndAPointFarOffTheHeadingTurnsOnTheSpot)
{
    AKXTruck* Empty = Spawn({}, {});
    Empty->Step(1.0 / 60.0);
    EXPECT_EQ(Empty->State, 1);
    Empty->State = 2;
    Empty->Step(1.0 / 60.0);
    EXPECT_EQ(Empty->State, 3);

    AKXTruck* Truck =
        Spawn({FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, -10.0), FVector(20.0, 0.0, -10.0)}, {});
    Truck->RouteIndex = 2; // the next point lies a quarter turn to the right
    const FVector Was = Truck->Pos;
    Truck->Step(0.1);
    EXPECT_NEAR(Truck->YawStep, -0.19, 1e-9);
    EXPECT_TRUE(KXTest::Near(Truck->Pos, Was));
    EXPECT_DOUBLE_EQ(Truck->Speed, 0.0);
}

TEST_F(KXTruckTest, EightSoldiersSitInFourRowsFacingOutAndRideAlong)
{
    AKXTruck* Truck = Spawn({FVector(4.0, 0.0, 4.0), FVector(4.0, 0.0, -40.0)}, {});
    Truck->Yaw = 0.3;
    Truck->Step(0.0);
    for (int32 Seat = 0; Seat < 8; ++Seat)
    {
        SCOPED_TRACE(Seat);
        AKXSoldier* S = AddSoldier(0, "garand", FVector(float(Seat), 0.0, 20.0));
        S->Board(Truck, Seat);
        const double C = Seat % 2 == 0 ? -0.62 : 0.62;
        const double B = 0.25 + 0.72 * (Seat / 2);
        const double A = Truck->Yaw;
        const FVector Expected(Truck->Pos.X + C * std::cos(A) + B * std::sin(A), 1.16,
                               Truck->Pos.Z + B * std::cos(A) - C * std::sin(A));
        EXPECT_TRUE(KXTest::Near(S->Feet(), Expected, 1e-6));
        EXPECT_NEAR(S->Yaw, A + (Seat % 2 == 0 ? PI / 2 : -PI / 2), 1e-12);
        EXPECT_TRUE(S->bRiding);
        EXPECT_EQ(S->GetAttachParentActor(), Truck);
    }
    // Carried along: seat 7 keeps its place on the bench as the truck drives and turns.
    AKXSoldier* Last = Scene->TeamSoldiers[0].Last();
    const FVector TruckBefore = Truck->Pos;
    StepFor(Truck, 1.0);
    ASSERT_GT((Truck->Pos - TruckBefore).Size(), 1.0);
    const double A = Truck->Yaw;
    const double C = 0.62;
    const double B = 0.25 + 0.72 * 3;
    EXPECT_NEAR(Last->Feet().X, Truck->Pos.X + C * std::cos(A) + B * std::sin(A), 0.02);
    EXPECT_NEAR(Last->Feet().Z, Truck->Pos.Z + B * std::cos(A) - C * std::sin(A), 0.02);
}

TEST_F(KXTruckTest, GrassIsCollectedByMaterialTiltBoxAndDistanceFromThePath)
{
    // The path runs along z = 0 from x = -20 to x = 20 (route then road).
    UInstancedStaticMeshComponent* Grass = AddGrass(
        {FVector(0.0, 0.0, 6.4), FVector(0.0, 0.0, 6.6), FVector(-27.0, 0.0, 0.0), FVector(10.0, 0.0, -1.0)});
    UInstancedStaticMeshComponent* Shouty = AddGrass({FVector(1.0, 0.0, 1.0)}, "MY_GRASS_BASE");
    AddGrass({FVector(2.0, 0.0, 1.0)}, "KX_Dirt");
    AddGrass({FVector(3.0, 0.0, 1.0)}, "");
    AddGrass({FVector(4.0, 0.0, 1.0)}, "KX_Grass", 61.0); // already lying down
    AddGrass({FVector(5.0, 0.0, 1.0)}, "KX_Grass", 59.0);
    AKXTruck* Truck = Spawn({FVector(-20.0, 0.0, 0.0), FVector(0.0, 0.0, 0.0)}, {FVector(20.0, 0.0, 0.0)});

    TArray<FString> Kept;
    for (const AKXTruck::FBlade& B : Truck->Blades)
        Kept.Add(FString::Printf(TEXT("%s%d"),
                                 B.Comp.Get() == Grass    ? TEXT("g")
                                 : B.Comp.Get() == Shouty ? TEXT("s")
                                                          : TEXT("o"),
                                 B.Index));
    Kept.Sort();
    EXPECT_EQ(Kept, TArray<FString>({"g0", "g3", "o0", "s0"})) << "6.4 m kept, 6.6 m and outside the box not";
}

TEST_F(KXTruckTest, TheTruckFlattensWhatItReachesAndAStandingOneOnlyFinishesFalling)
{
    // The truck at the origin faces -z: ahead is -z, its right +x.
    UInstancedStaticMeshComponent* Grass = AddGrass(
        {FVector(6.5, 0.0, 0.0), FVector(6.6, 0.0, -1.0), FVector(0.0, 0.0, 3.6), FVector(0.0, 0.0, -20.0)});
    AKXTruck* Truck = Spawn({FVector(0.0, 0.0, 0.0), FVector(0.0, 0.0, -30.0)}, {});
    Truck->Blades.Reset(); // as a curving path would have collected them
    for (int32 I = 0; I < 4; ++I)
    {
        FTransform X;
        Grass->GetInstanceTransform(I, X, true);
        const FVector P = KX::GamePoint(X.GetLocation());
        Truck->Blades.Add(AKXTruck::FBlade{Grass, I, FVector(P.X, 0.0, P.Z)});
    }
    Truck->Speed = 0.2;
    Truck->FlattenGrass(1.0 / 60.0);
    EXPECT_EQ(Truck->Blades.Num(), 4) << "a standing truck reaches nothing";

    Truck->Speed = 5.0;
    const uint32 Revision = Grass->GetRenderRevision();
    Truck->FlattenGrass(1.0 / 60.0);
    EXPECT_EQ(Truck->Blades.Num(), 2) << "6.5 m aside and 3.6 m behind are reached";
    EXPECT_EQ(Truck->Falling.Num(), 2);
    EXPECT_EQ(Grass->GetRenderRevision(), Revision + 1) << "one refresh for the touched component";

    Truck->Speed = 0.0;
    for (int32 Frame = 0; Frame < 40; ++Frame)
        Truck->FlattenGrass(1.0 / 60.0);
    EXPECT_TRUE(Truck->Falling.IsEmpty());
    EXPECT_LT(UpZ(Grass, 0), 0.95); // bent by 0.35 at 6.5 m aside
    EXPECT_LT(UpZ(Grass, 2), 0.1);  // flat near the centre line
    EXPECT_GT(UpZ(Grass, 1), 0.99);
    EXPECT_GT(UpZ(Grass, 3), 0.99);

    // A destroyed component drops its blades without effect.
    Truck->Speed = 9.0;
    Truck->Pos = FVector(0.0, 0.0, -20.0);
    Grass->GetOwner()->Destroy();
    Truck->FlattenGrass(1.0 / 60.0);
    Truck->FlattenGrass(1.0 / 60.0);
    EXPECT_EQ(Truck->Blades.Num(), 1);
    EXPECT_TRUE(Truck->Falling.IsEmpty());
}

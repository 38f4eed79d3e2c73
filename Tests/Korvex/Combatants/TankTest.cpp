// The tank as the battle set-up needs it: the fields Setup fills per side,
// the hull standing on the ground plane whatever the spot's height, and a
// bullet strike that sparks without harm.

#include "KXTank.h"

#include "Assets/KXBasis.h"
#include "CombatantWorld.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

namespace
{
constexpr double PI = 3.14159265358979323846;
using KXTankTest = KXTest::FCombatantWorld;
} // namespace

TEST_F(KXTankTest, SetupFillsTheSidesFieldsAndStandsOnTheGroundPlane)
{
    struct FCase
    {
        int32 Team;
        FVector Spot;
        double Yaw;
        const char* Name;
        const char* Label;
        FVector Pivot;
    };
    const FCase Cases[] = {
        {0, FVector(-6.0, 3.5, 30.0), 0.4, "Sherman", "M4 \xC2\xB7 75 mm", FVector(0.0, 1.97, -0.3)},
        {1, FVector(8.0, -2.0, -60.0), -2.9, "Panzer IV", "Pz IV \xC2\xB7 75 mm", FVector(0.0, 1.67, -0.2)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        AKXTank* Tank = World->SpawnActor<AKXTank>();
        Tank->Setup(Case.Team, Case.Spot, Case.Yaw);

        EXPECT_EQ(Tank->Team, Case.Team);
        EXPECT_EQ(Tank->TankName, FString(Case.Name));
        EXPECT_EQ(Tank->TankLabel, FString(Case.Label));
        EXPECT_TRUE(KXTest::Near(Tank->Pivot, Case.Pivot));
        EXPECT_TRUE(KXTest::Near(Tank->Pos, FVector(Case.Spot.X, 0.0, Case.Spot.Z)));
        EXPECT_TRUE(KXTest::Near(KX::PosOf(Tank), Tank->Pos));
        EXPECT_DOUBLE_EQ(Tank->Yaw, Case.Yaw);
        EXPECT_TRUE(KX::IsAlive(Tank));
        EXPECT_DOUBLE_EQ(Tank->Hp, 400.0);

        // The hull centre stands 1 m above the ground point: its box spans 0 to 2 m.
        EXPECT_TRUE(KXTest::Near(Tank->GetActorLocation(), KX::UEPoint(Tank->Pos + FVector(0.0, 1.0, 0.0))));
        EXPECT_NEAR(Tank->GetActorRotation().Yaw, -Case.Yaw * 180.0 / PI, 1e-6);
        ASSERT_NE(Tank->Hull.Get(), nullptr);
        EXPECT_EQ(Tank->GetRootComponent(), Tank->Hull.Get());
        EXPECT_NEAR(Tank->Hull->GetScaledBoxExtent().Z, 100.0, 1e-9);
        EXPECT_EQ(Tank->Hull->GetCollisionObjectType(), ECC_GameTraceChannel3);

        ASSERT_NE(Tank->Body, nullptr);
        EXPECT_NEAR(Tank->Body->GetComponentLocation().Z, 0.0, 1e-6); // at the ground point
        EXPECT_NE(Tank->HullMesh, nullptr);
        EXPECT_NE(Tank->TurretMesh, nullptr);
        ASSERT_NE(Tank->TurretPivot, nullptr);
        EXPECT_EQ(Tank->TurretMesh->GetAttachParent(), Tank->TurretPivot);
        ASSERT_NE(Scene, nullptr);
        EXPECT_EQ(Tank->Agent.Grid, &Scene->Grids[1]);
        EXPECT_DOUBLE_EQ(Tank->Agent.WaypointRadius, 2.0);
        EXPECT_DOUBLE_EQ(Tank->Agent.ArriveRadius, 3.0);
        EXPECT_DOUBLE_EQ(Tank->Reload, 3.0);
        EXPECT_DOUBLE_EQ(Tank->AdvanceDelay, 9.0);
    }
}

TEST_F(KXTankTest, ABulletSparksTheTankAndLeavesItUnharmed)
{
    AKXTank* Tank = World->SpawnActor<AKXTank>();
    Tank->Setup(1, FVector(0.0, 0.0, -20.0), 0.0);
    for (int32 Shot = 0; Shot < 20; ++Shot)
        EXPECT_TRUE(KX::Hurt(Tank, 500.0, FVector(0.5, 1.5, -18.5), nullptr));
    Tank->Spark(Tank->Pos); // a strike at the ground point itself has no direction
    EXPECT_DOUBLE_EQ(Tank->Hp, 400.0);
    EXPECT_TRUE(Tank->bAlive);
    EXPECT_FALSE(Tank->bSmoking);
}

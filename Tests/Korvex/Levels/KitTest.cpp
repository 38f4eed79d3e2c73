// The structure kit: logs, log walls round their openings, log cabins and
// plain houses, ruins, heaps, sandbag walls and books, with the draws each
// takes from the level's generator, and the degenerate inputs that must
// build nothing.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Battle/KXHelpers.h"
#include "Levels/KXLevelBuilder.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int32 LOG_VERTICES = 100; // ten sides of four and two caps of three per side
constexpr int32 BOX_VERTICES = 36;  // a Q box: six faces of two triangles

// Outputs taken from a generator between two of its states (bounded).
int32 DrawsBetween(KX::FRng Before, const KX::FRng& After)
{
    for (int32 N = 0; N < 100000; ++N)
    {
        if (Before.State == After.State)
            return N;
        Before.Next();
    }
    return -1;
}

// A body box's game-space full size and centre (unrotated boxes).
FVector GameSize(const UBoxComponent* Box)
{
    const FVector E = Box->GetUnscaledBoxExtent();
    return FVector(E.Y, E.Z, E.X) * 0.02;
}
FVector GameCentre(const UBoxComponent* Box)
{
    return KX::GamePoint(Box->GetComponentLocation());
}

int32 VerticesOf(FKXLevelBuilder& B, UMaterialInterface* Material)
{
    const FKXMesh* Mesh = B.Batches.Find(Material);
    return Mesh ? Mesh->NumVertices() : 0;
}

class KitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        KXPhysics::Install(*World);
        World->BeginPlay();
        B.World = World.get();
        B.Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
        B.Rng = KX::FRng(99);
        Start = B.Rng;
        for (UMaterialInterface*& Each : Mat)
            Each = KX::MakeLit(B.Host, FLinearColor(0.5f, 0.5f, 0.5f, 1.0f), 0.5f, 0.0f, 0.5f);
    }
    // Every kit slot filled with its own material; LogWallMat only when asked.
    void FillSlots(bool bLogs)
    {
        B.LogWallMat = bLogs ? Mat[0] : nullptr;
        B.RidgeMat = Mat[1];
        B.PlankMat = Mat[2];
        B.ChimneyMat = Mat[3];
        B.FillMat = Mat[4];
        B.CartMat = Mat[5];
        B.BarrelMat = Mat[6];
        B.BeamMat = Mat[7];
        B.PageMat = Mat[8];
        B.BagMat = Mat[9];
        B.RubbleMat = Mat[10];
    }
    int32 Draws() const { return DrawsBetween(Start, B.Rng); }
    // Count and restart the generator count.
    int32 TakeDraws()
    {
        const int32 N = Draws();
        Start = B.Rng;
        return N;
    }
    TArray<UBoxComponent*> Boxes() const
    {
        TArray<UBoxComponent*> Out;
        B.Host->GetComponents(Out);
        return Out;
    }
    int32 MeshComponents() const
    {
        TArray<UStaticMeshComponent*> Out;
        B.Host->GetComponents(Out);
        return Out.Num();
    }

    std::unique_ptr<UWorld> World;
    FKXLevelBuilder B;
    KX::FRng Start;
    UMaterialInterface* Mat[12] = {};
};

TEST_F(KitTest, AnUprightLogTurnsItsSidesOnX)
{
    B.Log(Mat[0], FVector(0, 1, 0), FVector(0, 3, 0), 0.35);
    EXPECT_EQ(TakeDraws(), 4);
    const FKXMesh& Mesh = *B.Batch(Mat[0]);
    ASSERT_EQ(Mesh.NumVertices(), LOG_VERTICES);
    EXPECT_EQ(Mesh.NumTriangles(), 40);
    // The first side starts on the side vector (1, 0, 0) at both ends.
    EXPECT_NEAR(Mesh.Positions[0].X, 0.35f, 1e-6f);
    EXPECT_NEAR(Mesh.Positions[0].Z, 0.0f, 1e-6f);
    EXPECT_EQ(Mesh.Normals[0], FKXVec3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Mesh.Positions[1].Y, 3.0f);
    // The caps face along the log and carry the cut-wood colour.
    EXPECT_EQ(Mesh.Normals[4], FKXVec3f(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(Mesh.Normals[7], FKXVec3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(Mesh.Colors[4], FLinearColor(1.5f, 1.3f, 1.05f, 1.0f));

    B.Log(Mat[1], FVector(0, 1, 0), FVector(0.079, 1, 0), 0.35);
    EXPECT_EQ(TakeDraws(), 0);
    EXPECT_EQ(B.Batches.Find(Mat[1]), nullptr);
}

TEST_F(KitTest, OpeningsPutABayEvery3Point6MetresAndAWindowPerStorey)
{
    struct FCase
    {
        double Length, Height;
        bool bDoor;
        int32 Draws, Doors, Windows;
        double TopSill; // the highest window's sill
    };
    const FCase Cases[] = {
        {3.5, 4.0, true, 0, 1, 0, 0.0},    // one bay: its door needs no draw
        {3.5, 4.0, false, 0, 0, 1, 1.35},  // one bay, one window
        {10.0, 4.0, true, 1, 1, 1, 1.35},  // two bays, no storey above the first
        {10.0, 4.0, false, 0, 0, 2, 1.35}, // without a door nothing is drawn
        {10.0, 10.5, true, 1, 1, 3, 4.85}, // two storeys: a window over the door
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.Length << " x " << C.Height << (C.bDoor ? " door" : ""));
        const TArray<FKXOpening> Got = B.Openings(C.Length, C.Height, C.bDoor);
        EXPECT_EQ(TakeDraws(), C.Draws);
        int32 Doors = 0, Windows = 0;
        double TopSill = 0.0;
        for (const FKXOpening& O : Got)
        {
            if (O.Y0 < 0.0)
            {
                ++Doors;
                EXPECT_NEAR(O.U1 - O.U0, 1.6, 1e-12);
                EXPECT_EQ(O.Y1, 2.75);
                continue;
            }
            ++Windows;
            EXPECT_NEAR(O.U1 - O.U0, 1.5, 1e-12);
            EXPECT_NEAR(O.Y1 - O.Y0, 1.5, 1e-12);
            TopSill = std::max(TopSill, O.Y0);
        }
        EXPECT_EQ(Doors, C.Doors);
        EXPECT_EQ(Windows, C.Windows);
        EXPECT_NEAR(TopSill, C.TopSill, 1e-12);
    }
}

TEST_F(KitTest, ALogWallLeavesItsDoorOpen)
{
    B.LogWallMat = Mat[0];
    // A 4 m wall, courses at 0, 0.7, ... 3.5; the door spans 1 to 2.6 m.
    B.LogWall(FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 0, -1), 4.0, 0.0, 4.0, true,
              {FKXOpening{1.0, 2.6, -1.0, 2.75}});
    const FKXMesh& Mesh = *B.Batch(Mat[0]);
    // Five courses meet the door and are cut in two, the sixth runs whole.
    EXPECT_EQ(Mesh.NumVertices(), 11 * LOG_VERTICES);
    EXPECT_EQ(TakeDraws(), 11 * 4);
    for (int32 V = 0; V < Mesh.NumVertices(); ++V)
    {
        const FKXVec3f P = Mesh.Positions[V];
        EXPECT_NEAR(P.Z, 0.35f, 0.36f); // the logs lie 0.35 m inside the wall line
        EXPECT_GE(P.X, -0.5f - 1e-5f);
        EXPECT_LE(P.X, 4.5f + 1e-5f);
        if (P.Y < 3.1f) // a course the door meets
        {
            EXPECT_TRUE(P.X <= 1.0f + 1e-5f || P.X >= 2.6f - 1e-5f) << "vertex " << V;
        }
    }
}

TEST_F(KitTest, ACabinCutsWindowsOnlyInTheWallsItsSidesName)
{
    // 10 x 8, walls 4 m: a window wall adds 8 logs along x and 6 along z.
    struct FCase
    {
        const char* Sides;
        int32 ExtraLogs;
    };
    const FCase Cases[] = {{"", 0}, {"ns", 16}, {"N", 8}, {"we", 12}, {"xNz", 8}};
    int32 Closed = 0;
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Sides);
        FillSlots(true);
        B.Batches.Empty();
        B.BatchOrder.Empty();
        B.LogHouse(0, 10, 0, 8, 4.0, Mat[11], C.Sides, false, 3.0, false);
        const int32 Logs = VerticesOf(B, Mat[0]) / LOG_VERTICES;
        if (C.ExtraLogs == 0)
            Closed = Logs;
        EXPECT_EQ(Logs - Closed, C.ExtraLogs);
        EXPECT_EQ(VerticesOf(B, Mat[0]) % LOG_VERTICES, 0);
        EXPECT_EQ(VerticesOf(B, Mat[1]), LOG_VERTICES); // one ridge log
        EXPECT_EQ(VerticesOf(B, Mat[4]), BOX_VERTICES); // the inner block
    }
    EXPECT_EQ(Closed, 22 + 8); // 5 + 5 + 6 + 6 courses and four rows of gable logs at each end
    // Every cabin is one solid box the size of its footprint and walls.
    const TArray<UBoxComponent*> Bodies = Boxes();
    ASSERT_EQ(Bodies.Num(), 5);
    EXPECT_TRUE(GameSize(Bodies[0]).Equals(FVector(10, 4, 8), 1e-9));
    EXPECT_TRUE(GameCentre(Bodies[0]).Equals(FVector(5, 2, 4), 1e-9));
}

TEST_F(KitTest, TheChimneyNeedsARoofSteeperThan2Point5)
{
    for (const double Roof : {2.5, 2.6})
    {
        SCOPED_TRACE(Roof);
        FillSlots(true);
        B.Batches.Empty();
        B.BatchOrder.Empty();
        B.LogHouse(0, 6, 0, 10, 4.0, Mat[11], "", true, Roof, false);
        const bool bChimney = Roof > 2.5;
        EXPECT_EQ(VerticesOf(B, Mat[3]), bChimney ? BOX_VERTICES : 0);
        const int32 Logs = VerticesOf(B, Mat[0]) / LOG_VERTICES + VerticesOf(B, Mat[1]) / LOG_VERTICES;
        EXPECT_EQ(TakeDraws(), 4 * Logs + (bChimney ? 1 : 0));
    }
}

TEST_F(KitTest, OneHouseCallBuildsACabinOrAPlainHouseByTheLogSlot)
{
    // With the slot set: logs, no visible box; the wall material is ignored.
    FillSlots(true);
    B.House(0, 8, 0, 6, 4.0, Mat[11], Mat[2], "S", true, 3.0, true);
    EXPECT_GT(VerticesOf(B, Mat[0]), 0);
    EXPECT_EQ(B.Batches.Find(Mat[11]), nullptr);
    EXPECT_EQ(MeshComponents(), 0);
    EXPECT_GT(TakeDraws(), 0);
    ASSERT_EQ(Boxes().Num(), 1);

    // Without it: one solid visible box, two roof planes and two gables, no draws.
    FillSlots(false);
    B.Batches.Empty();
    B.BatchOrder.Empty();
    B.House(0, 8, 0, 6, 4.0, Mat[11], Mat[2], "S", true, 3.0, true);
    EXPECT_EQ(TakeDraws(), 0);
    EXPECT_EQ(MeshComponents(), 1);
    ASSERT_EQ(Boxes().Num(), 2);
    EXPECT_TRUE(GameSize(Boxes()[1]).Equals(FVector(8, 4, 6), 1e-9));
    const FKXMesh& Roof = *B.Batch(Mat[2]);
    ASSERT_EQ(Roof.NumVertices(), 12);
    for (const FKXVec3f& N : Roof.Normals)
        EXPECT_GT(N.Y, 0.0f);
    // The roof overhangs 0.5 m: its eaves lie 0.5 m beyond the walls and
    // 0.5 * 3 / 4 below their top; the ridge runs along z at x = 4, 7 m up.
    EXPECT_NEAR(Roof.Positions[0].X, -0.5f, 1e-6f);
    EXPECT_NEAR(Roof.Positions[0].Y, 4.0f - 0.375f, 1e-6f);
    EXPECT_NEAR(Roof.Positions[2].X, 4.0f, 1e-6f);
    EXPECT_NEAR(Roof.Positions[2].Y, 7.0f, 1e-6f);
    EXPECT_EQ(VerticesOf(B, Mat[11]), 6); // the two gable triangles
}

TEST_F(KitTest, ARuinStandsOnTheSidesItNames)
{
    FillSlots(true);
    // 8 m: two 4 m segments, the first a tall corner, the second the gap.
    B.Ruin(0, 8, 0, 20, "N");
    TArray<UBoxComponent*> Bodies = Boxes();
    ASSERT_EQ(Bodies.Num(), 1);
    FVector Size = GameSize(Bodies[0]);
    EXPECT_NEAR(Size.X, 4.02, 1e-9);
    EXPECT_NEAR(Size.Z, 0.7, 1e-9);
    EXPECT_TRUE(Size.Y >= 5.0 && Size.Y < 8.0);
    EXPECT_TRUE(GameCentre(Bodies[0]).Equals(FVector(2.0, Size.Y / 2.0, 0.35), 1e-9));
    // One draw for the height, the logs' own, two heaps of four draws (and a
    // log heap's own), three beams of four.
    EXPECT_GT(TakeDraws(), 1 + 8 + 12);

    // 11 m: four segments, a drawn gap at 1 or 2, tall corners.
    for (UBoxComponent* Each : Bodies)
        Each->DestroyComponent();
    B.Ruin(0, 11, 0, 20, "S");
    Bodies = Boxes();
    ASSERT_EQ(Bodies.Num(), 3);
    const double Piece = 11.0 / 4.0;
    TArray<int32> Stood;
    for (const UBoxComponent* Each : Bodies)
    {
        const FVector Centre = GameCentre(Each);
        EXPECT_NEAR(Centre.Z, 20.0 - 0.35, 1e-9);
        const int32 J = int32(std::floor(Centre.X / Piece));
        Stood.Add(J);
        const double H = GameSize(Each).Y;
        if (J == 0 || J == 3)
            EXPECT_TRUE(H >= 5.0 && H < 8.0) << J;
        else
            EXPECT_TRUE(H >= 2.6 && H < 5.5) << J;
    }
    EXPECT_TRUE(Stood == (TArray<int32>{0, 2, 3}) || Stood == (TArray<int32>{0, 1, 3}));
}

TEST_F(KitTest, AnyLetterButNSWIsTheEastWall)
{
    FillSlots(false);
    B.Ruin(0, 8, 0, 8, "NX");
    const TArray<UBoxComponent*> Bodies = Boxes();
    ASSERT_EQ(Bodies.Num(), 2); // one 4 m stump each; the second segments are the gaps
    EXPECT_NEAR(GameCentre(Bodies[0]).Z, 0.35, 1e-9);
    EXPECT_NEAR(GameCentre(Bodies[1]).X, 8.0 - 0.35, 1e-9);
    EXPECT_NEAR(GameSize(Bodies[1]).Z, 4.02, 1e-9);
    EXPECT_NEAR(GameCentre(Bodies[1]).Z, 2.0, 1e-9);
}

TEST_F(KitTest, AHeapOfLogsDrawsAndARubbleHeapDoesNot)
{
    FillSlots(false);
    B.Heap(3, 4, FVector(4, 1.5, 5), 31);
    EXPECT_EQ(TakeDraws(), 0);
    EXPECT_EQ(B.Hulls.Num(), 1);
    EXPECT_EQ(MeshComponents(), 1); // the mound, in the rubble material
    TArray<UStaticMeshComponent*> Mounds;
    B.Host->GetComponents(Mounds);
    EXPECT_EQ(Mounds[0]->GetMaterial(0), Mat[10]);

    FillSlots(true);
    B.Heap(3, 4, FVector(4, 1.5, 5), 31);
    EXPECT_EQ(TakeDraws(), 12 * 6 + 12 * 4); // six placement draws and a log's four, per log
    EXPECT_EQ(B.Hulls.Num(), 2);
    EXPECT_EQ(VerticesOf(B, Mat[0]), 12 * LOG_VERTICES);
    EXPECT_EQ(VerticesOf(B, Mat[2]), BOX_VERTICES); // the plank
    // No log dips below its radius above the ground.
    for (const FKXVec3f& P : B.Batch(Mat[0])->Positions)
        EXPECT_GE(P.Y, -1e-5f);
}

TEST_F(KitTest, SandbagsLayRowsOfBagsOnOneBody)
{
    FillSlots(false);
    struct FCase
    {
        double Length;
        int32 Rows, Bags;
    };
    // Along x, 3 m: a row from 0.45 holds three bags a side, an odd row from 0.9 two;
    // the top row is one line. Over 0.7 m no bag fits.
    const FCase Cases[] = {{3.0, 1, 3}, {3.0, 2, 6 + 2}, {0.7, 3, 0}};
    int32 Made = 0;
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.Length << " m, " << C.Rows << " rows");
        const int32 Before = B.BagXforms.Num();
        B.Sandbags(FVector(0, 0, 0), FVector(C.Length, 0, 0), C.Rows);
        EXPECT_EQ(B.BagXforms.Num() - Before, C.Bags);
        EXPECT_EQ(B.BagColors.Num(), B.BagXforms.Num());
        EXPECT_EQ(TakeDraws(), 2 * C.Bags);
        const TArray<UBoxComponent*> Bodies = Boxes();
        ASSERT_EQ(Bodies.Num(), ++Made);
        const FVector Size = GameSize(Bodies.Last());
        EXPECT_NEAR(Size.Y, 0.3 * C.Rows, 1e-9);
        EXPECT_NEAR(GameCentre(Bodies.Last()).Y, 0.15 * C.Rows, 1e-9);
    }
    // A single row lies on the -s side: s = (0, 0, 1) for a wall along +x.
    for (int32 I = 0; I < 3; ++I)
    {
        const FVector At = KX::GamePoint(B.BagXforms[I].GetLocation());
        EXPECT_NEAR(At.Z, -0.24, 1e-9);
        EXPECT_NEAR(At.Y, 0.17, 1e-9);
    }
}

TEST_F(KitTest, ABookFindsItsCoversAndSpine)
{
    FillSlots(false);
    const FVector Centre(1, 2, 3);
    // Ties between y and z go to y; the spine asked on x stays on x, asked
    // on the covers' axis it moves to the next.
    struct FCase
    {
        int32 SpineAxis, Spine;
    };
    for (const FCase& C : {FCase{0, 0}, FCase{1, 2}})
    {
        SCOPED_TRACE(C.SpineAxis);
        B.Batches.Empty();
        B.BatchOrder.Empty();
        B.Book(Centre, FVector(2, 0.5, 0.5), Mat[11], 0.0, C.SpineAxis);
        const FKXMesh& Covers = *B.Batch(Mat[11]);
        ASSERT_EQ(Covers.NumVertices(), 3 * BOX_VERTICES);
        const auto CentreOf = [&](int32 Piece)
        {
            FVector Sum(0.0);
            for (int32 V = 0; V < BOX_VERTICES; ++V)
                Sum += Covers.Positions[Piece * BOX_VERTICES + V].ToVector();
            return Sum / double(BOX_VERTICES);
        };
        EXPECT_TRUE(CentreOf(0).Equals(Centre - FVector(0, 0.25, 0), 1e-5));
        EXPECT_TRUE(CentreOf(1).Equals(Centre + FVector(0, 0.25, 0), 1e-5));
        FVector Off(0.0);
        Off[C.Spine] = -(C.Spine == 0 ? 1.0 : 0.25) - 0.04;
        EXPECT_TRUE(CentreOf(2).Equals(Centre + Off, 1e-5));
    }
    EXPECT_EQ(Boxes().Num(), 2); // each page block is solid
}

TEST_F(KitTest, BarrelsCartsAndCrayonsStandWhereTheyShould)
{
    FillSlots(false);
    B.Barrel(2, 3);
    EXPECT_EQ(TakeDraws(), 0);
    ASSERT_EQ(B.Hulls.Num(), 1);
    double Low = 1e9, High = -1e9;
    for (const FVector& P : B.Hulls[0])
    {
        Low = std::min(Low, KX::GamePoint(P).Y);
        High = std::max(High, KX::GamePoint(P).Y);
    }
    EXPECT_NEAR(Low, 0.0, 1e-9); // standing on the ground, 1.25 m high
    EXPECT_NEAR(High, 1.25, 1e-9);

    // A cart: one solid box, six boards, two wheels in the barrel material.
    B.Cart(10, 0, 0.5);
    EXPECT_EQ(TakeDraws(), 0);
    ASSERT_EQ(Boxes().Num(), 1);
    EXPECT_TRUE(GameCentre(Boxes()[0]).Equals(FVector(10, 0.85, 0), 1e-9));
    EXPECT_EQ(VerticesOf(B, Mat[5]), 6 * BOX_VERTICES);
    TArray<UStaticMeshComponent*> Meshes;
    B.Host->GetComponents(Meshes);
    ASSERT_EQ(Meshes.Num(), 3); // the barrel and the two wheels
    EXPECT_EQ(Meshes[1]->GetMaterial(0), Mat[6]);

    // A crayon on the floor: its tip at 0.3 m, 0.4 m past its end along the yaw.
    B.Crayon(0, 20, 3.2, 0.0, Mat[11], -1.0);
    B.Host->GetComponents(Meshes);
    ASSERT_EQ(Meshes.Num(), 5);
    EXPECT_TRUE(KX::GamePoint(Meshes[4]->GetComponentLocation()).Equals(FVector(2.0, 0.3, 20), 1e-9));
    EXPECT_EQ(B.Hulls.Num(), 2);
}

TEST_F(KitTest, DegenerateInputBuildsNothing)
{
    FillSlots(false);
    B.Sandbags(FVector(2, 0, 2), FVector(2, 0, 2), 3);
    B.House(4, 4, 0, 6, 4.0, Mat[11], Mat[2], "NSWE", true, 3.0, true);
    B.House(0, 6, 5, 5, 4.0, Mat[11], Mat[2], "NSWE", false, 3.0, true);
    B.Book(FVector(0, 1, 0), FVector(2, 1, 1), Mat[11], 0.0, 3);
    B.Book(FVector(0, 1, 0), FVector(2, 1, 1), Mat[11], 0.0, -1);
    FillSlots(true);
    B.LogHouse(0, 6, 2, 2, 4.0, Mat[2], "NSWE", true, 3.0, true);
    B.House(6, 0, 0, 6, 4.0, Mat[11], Mat[2], "NSWE", true, 3.0, true);
    EXPECT_EQ(TakeDraws(), 0);
    EXPECT_TRUE(Boxes().IsEmpty());
    EXPECT_EQ(MeshComponents(), 0);
    EXPECT_TRUE(B.Batches.IsEmpty());
    EXPECT_TRUE(B.BagXforms.IsEmpty());
    EXPECT_TRUE(B.Hulls.IsEmpty());
}
} // namespace

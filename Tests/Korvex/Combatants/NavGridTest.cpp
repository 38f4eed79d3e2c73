#include "Combatants/KXNavGrid.h"

#include "Assets/KXBasis.h"
#include "Physics/PhysicsScene.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32 C0 = 80; // where the small layouts are painted on the grid
constexpr int32 R0 = 150;

// A built grid with every cell free.
FKXNavGrid OpenGrid()
{
    FKXNavGrid Grid;
    Grid.Build(nullptr, false);
    return Grid;
}

int32 CellAt(int32 Col, int32 Row)
{
    return Row * FKXNavGrid::Cols + Col;
}

// The game point at the centre of layout cell (Col, Row).
FVector At(int32 Col, int32 Row)
{
    const FVector2D C = FKXNavGrid::CentreOf(CellAt(C0 + Col, R0 + Row));
    return FVector(C.X, 0.0, C.Y);
}

FVector2D At2(int32 Col, int32 Row)
{
    const FVector P = At(Col, Row);
    return FVector2D(P.X, P.Z);
}

// Paints a layout at (C0, R0): text line i is row R0 + i, character j column
// C0 + j; '#' blocks a cell, anything else leaves it free.
void Paint(FKXNavGrid& Grid, std::initializer_list<const char*> Lines)
{
    int32 Row = 0;
    for (const char* Line : Lines)
    {
        for (int32 Col = 0; Line[Col] != '\0'; ++Col)
            Grid.Blocked[CellAt(C0 + Col, R0 + Row)] = Line[Col] == '#' ? 1 : 0;
        ++Row;
    }
}

TArray<FVector2D> PathOf(const FKXNavGrid& Grid, const FVector& From, const FVector& To)
{
    TArray<FVector2D> Path;
    Path.Add(FVector2D(123.0, 456.0)); // replaced, never appended to
    Grid.FindPath(From, To, Path);
    return Path;
}

void ExpectPath(const TArray<FVector2D>& Path, std::initializer_list<FVector2D> Expected)
{
    ASSERT_EQ(Path.Num(), int32(Expected.size()));
    int32 I = 0;
    for (const FVector2D& Each : Expected)
    {
        EXPECT_DOUBLE_EQ(Path[I].X, Each.X) << "point " << I;
        EXPECT_DOUBLE_EQ(Path[I].Y, Each.Y) << "point " << I;
        ++I;
    }
}
} // namespace

TEST(KXNavGridTest, MapsPointsToCellsAndClampsOffGridOnesToTheEdge)
{
    struct FCase
    {
        double X, Z;
        int32 Col, Row;
    };
    const double Huge = 1e300;
    const double Inf = std::numeric_limits<double>::infinity();
    const FCase Cases[] = {
        {-46.0, -96.0, 0, 0},    {-45.51, -95.51, 0, 0},   {-45.5, -95.5, 1, 1},   {0.0, 0.0, 92, 192},
        {-0.01, -0.01, 91, 191}, {45.99, 55.99, 183, 303}, {46.0, 56.0, 183, 303}, {-46.01, -96.01, 0, 0},
        {Huge, -Huge, 183, 0},   {-Huge, Huge, 0, 303},    {Inf, -Inf, 183, 0},    {NaN, NaN, 0, 0},
        {3.0e9, -3.0e9, 183, 0},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << C.X << " z " << C.Z);
        EXPECT_EQ(FKXNavGrid::ColumnOf(C.X), C.Col);
        EXPECT_EQ(FKXNavGrid::RowOf(C.Z), C.Row);
        EXPECT_EQ(FKXNavGrid::CellOf(C.X, C.Z), C.Row * 184 + C.Col);
    }
    const FVector2D First = FKXNavGrid::CentreOf(0);
    const FVector2D Last = FKXNavGrid::CentreOf(FKXNavGrid::CellCount - 1);
    EXPECT_DOUBLE_EQ(First.X, -45.75);
    EXPECT_DOUBLE_EQ(First.Y, -95.75);
    EXPECT_DOUBLE_EQ(Last.X, 45.75);
    EXPECT_DOUBLE_EQ(Last.Y, 55.75);
}

class KXNavGridBuildTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        KXPhysics::Install(*World);
        World->BeginPlay();
    }
    void TearDown() override
    {
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }

    // A world-static box standing on the ground (y = 0): HalfM along game x
    // and z, HeightM tall.
    void AddBox(double X, double Z, double HalfXM, double HalfZM, double HeightM)
    {
        AActor* Host = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, FName("Box"));
        Host->SetRootComponent(Box);
        Box->SetWorldTransform(FTransform(KX::UEPoint(FVector(X, HeightM / 2.0, Z))));
        Box->SetCollisionObjectType(ECC_WorldStatic);
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Box->SetBoxExtent(FVector(HalfZM * 100.0, HalfXM * 100.0, HeightM * 50.0));
        Box->RegisterComponent();
    }

    std::unique_ptr<UWorld> World;
};

TEST_F(KXNavGridBuildTest, LowThingsBlockNeitherGridTallerOnesBothAndWallsWidenForVehicles)
{
    AddBox(10.25, 0.25, 0.5, 0.5, 0.25); // under both shapes
    AddBox(-10.25, 0.25, 0.5, 0.5, 0.4); // into both shapes
    AddBox(-30.0, 0.25, 0.1, 5.0, 2.0);  // a thin wall along z at x = -30
    FKXNavGrid Soldiers;
    FKXNavGrid Vehicles;
    Soldiers.Build(World.get(), false);
    Vehicles.Build(World.get(), true);
    ASSERT_EQ(Soldiers.Blocked.Num(), 55936);
    ASSERT_EQ(Vehicles.Cost.Num(), 55936);
    EXPECT_EQ(Vehicles.SearchStamp, 0);

    struct FCase
    {
        double X, Z;
        bool bSoldier, bVehicle; // blocked on each grid
    };
    const FCase Cases[] = {
        {10.25, 0.25, false, false},  // the 0.25 m box
        {-10.25, 0.25, true, true},   // the 0.4 m box
        {-29.75, 0.25, true, true},   // beside the wall
        {-29.25, 0.25, false, true},  // 0.65 m from its face
        {-27.75, 0.25, false, true},  // 2.15 m from its face
        {-27.25, 0.25, false, false}, // 2.65 m from its face
        {-32.25, 0.25, false, true},  {-32.75, 0.25, false, false},
        {0.25, 30.25, false, false}, // open ground
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << C.X << " z " << C.Z);
        EXPECT_EQ(!Soldiers.IsFreeAt(C.X, C.Z), C.bSoldier);
        EXPECT_EQ(!Vehicles.IsFreeAt(C.X, C.Z), C.bVehicle);
    }
}

TEST(KXNavGridTest, ABuildWithoutAWorldIsBuiltAndFreeAndAnUnbuiltGridPlansTheGoalAlone)
{
    FKXNavGrid Unbuilt;
    EXPECT_FALSE(Unbuilt.IsBuilt());
    EXPECT_TRUE(Unbuilt.IsFreeAt(0.0, 0.0));
    ExpectPath(PathOf(Unbuilt, FVector(0.0, 0.0, 0.0), FVector(3.0, 7.0, -4.0)), {FVector2D(3.0, -4.0)});

    FKXNavGrid Flags; // flags set by hand, no scratch yet
    Flags.Blocked.Init(0, FKXNavGrid::CellCount);
    ExpectPath(PathOf(Flags, FVector(0.0, 0.0, 0.0), FVector(3.0, 7.0, -4.0)), {FVector2D(3.0, -4.0)});
    FKXNavGrid Short;
    Short.Blocked.Init(1, 10); // not one flag per cell: read as not built
    ExpectPath(PathOf(Short, FVector(0.0, 0.0, 0.0), FVector(3.0, 7.0, -4.0)), {FVector2D(3.0, -4.0)});
    EXPECT_TRUE(Short.IsFreeAt(40.0, 50.0));
    Short.Erode(1.5);
    EXPECT_EQ(Short.Blocked.Num(), 10);

    FKXNavGrid Open = OpenGrid();
    EXPECT_TRUE(Open.IsBuilt());
    int32 Blocked = 0;
    for (uint8 Each : Open.Blocked)
        Blocked += Each;
    EXPECT_EQ(Blocked, 0);
}

TEST(KXNavGridTest, ErodeGrowsByTheRadiusInCellsWithoutCascading)
{
    FKXNavGrid Grid = OpenGrid();
    Grid.Blocked[CellAt(C0, R0)] = 1;
    Grid.Blocked[0] = 1; // a corner: cells off the grid count as free
    const FKXNavGrid Before = Grid;
    Grid.Erode(1.5);
    struct FCase
    {
        int32 Dc, Dr;
        bool bBlocked;
    };
    const FCase Cases[] = {
        {0, 0, true},  {3, 0, true},  {0, -3, true}, {-3, 0, true}, {2, 2, true},    {1, 2, true},
        {3, 3, false}, {4, 0, false}, {0, 4, false}, {3, 1, false}, {-2, -3, false},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << C.Dc << ", " << C.Dr);
        EXPECT_EQ(Grid.Blocked[CellAt(C0 + C.Dc, R0 + C.Dr)] != 0, C.bBlocked);
    }
    EXPECT_TRUE(Grid.Blocked[CellAt(3, 0)] != 0);
    EXPECT_TRUE(Grid.Blocked[CellAt(2, 2)] != 0);
    EXPECT_FALSE(Grid.Blocked[CellAt(3, 3)] != 0);
    int32 Count = 0;
    for (uint8 Each : Grid.Blocked)
        Count += Each != 0 ? 1 : 0;
    EXPECT_EQ(Count, 29 + 11); // a full disc of 29 cells, and its quarter inside the corner

    FKXNavGrid Copy;
    Copy = Before;
    EXPECT_EQ(Copy.Blocked, Before.Blocked);
    EXPECT_EQ(Copy.Stamp.Num(), 55936);
}

TEST(KXNavGridTest, AStraightRunOrOneCellGivesTheGoalAlone)
{
    const FKXNavGrid Grid = OpenGrid();
    ExpectPath(PathOf(Grid, FVector(0.1, 5.0, 0.1), FVector(10.3, 5.0, 5.2)), {FVector2D(10.3, 5.2)});
    ExpectPath(PathOf(Grid, FVector(0.1, 0.0, 0.1), FVector(0.2, 0.0, 0.4)), {FVector2D(0.2, 0.4)});
}

// The raw path of the last search, goal back to start, read from the scratch parents.
TArray<FVector2D> RawBack(const FKXNavGrid& Grid, int32 Col, int32 Row)
{
    TArray<FVector2D> Cells;
    for (int32 Cell = CellAt(C0 + Col, R0 + Row); Cell >= 0 && Cells.Num() < 100; Cell = Grid.Parent[Cell])
        Cells.Add(FVector2D(Cell % FKXNavGrid::Cols - C0, Cell / FKXNavGrid::Cols - R0));
    return Cells;
}

TEST(KXNavGridTest, FindsTheSameOneOfTwoEqualWaysRoundASymmetricObstacle)
{
    // Mirror images cost exactly the same, so the open list's tie rules and
    // float sums pick the way; both cases were traced cell by cell.
    {
        FKXNavGrid Grid = OpenGrid();
        Paint(Grid, {
                        "#######",
                        "#.....#",
                        "#..#..#",
                        "#.....#",
                        "#######",
                    });
        ExpectPath(PathOf(Grid, At(1, 2), At(5, 2)), {At2(4, 1), At2(5, 2)});
        EXPECT_EQ(RawBack(Grid, 5, 2), (TArray<FVector2D>{{5, 2}, {4, 1}, {3, 1}, {2, 1}, {1, 2}}));
    }
    {
        FKXNavGrid Grid = OpenGrid();
        Paint(Grid, {
                        "###########",
                        "#.........#",
                        "#.........#",
                        "#....#....#",
                        "#....#....#",
                        "#....#....#",
                        "#.........#",
                        "#.........#",
                        "###########",
                    });
        ExpectPath(PathOf(Grid, At(3, 4), At(7, 4)), {At2(5, 6), At2(7, 4)});
        EXPECT_EQ(RawBack(Grid, 7, 4),
                  (TArray<FVector2D>{{7, 4}, {7, 5}, {6, 6}, {5, 6}, {4, 6}, {4, 5}, {3, 4}}));
    }
}

TEST(KXNavGridTest, ABlockedGoalMovesToTheNearestFreeCellFirstInScanOrder)
{
    FKXNavGrid Grid = OpenGrid();
    // The goal (2, 1) is blocked; of its free neighbours (2, 0) and (2, 2)
    // are nearest, and the row below is scanned first.
    Paint(Grid, {
                    ".....",
                    ".###.",
                    ".....",
                });
    ExpectPath(PathOf(Grid, At(2, -3) + FVector(0.1, 0.0, 0.0), At(2, 1)), {At2(2, 0)});
    // The moved goal is the start's own cell: its centre, not the goal.
    ExpectPath(PathOf(Grid, At(2, 0) + FVector(0.1, 0.0, 0.1), At(2, 1)), {At2(2, 0)});
}

TEST(KXNavGridTest, AnEndWithNoFreeCellWithin39RingsGivesTheGoalAlone)
{
    const int32 Col = 92;
    const int32 Row = 152;
    const FVector2D Centre = FKXNavGrid::CentreOf(CellAt(Col, Row));
    const FVector Goal(Centre.X + 0.1, 0.0, Centre.Y);
    const FVector Outside(Centre.X, 0.0, Centre.Y - 45.0);
    for (const int32 Half : {38, 39})
    {
        SCOPED_TRACE(testing::Message() << "blocked square of half size " << Half);
        FKXNavGrid Grid = OpenGrid();
        for (int32 Dr = -Half; Dr <= Half; ++Dr)
            for (int32 Dc = -Half; Dc <= Half; ++Dc)
                Grid.Blocked[CellAt(Col + Dc, Row + Dr)] = 1;
        const TArray<FVector2D> ToIt = PathOf(Grid, Outside, Goal);
        const TArray<FVector2D> FromIt = PathOf(Grid, Goal, Outside);
        if (Half == 39)
        {
            ExpectPath(ToIt, {FVector2D(Goal.X, Goal.Z)});
            ExpectPath(FromIt, {FVector2D(Outside.X, Outside.Z)});
        }
        else // ring 39 still reaches out of the square
        {
            EXPECT_EQ(ToIt.Last(), FKXNavGrid::CentreOf(CellAt(Col, Row - 39)));
            EXPECT_DOUBLE_EQ(FromIt.Last().X, Outside.X);
            EXPECT_DOUBLE_EQ(FromIt.Last().Y, Outside.Z);
        }
    }
}

TEST(KXNavGridTest, NeverCutsACornerPastABlockedCell)
{
    struct FCase
    {
        const char* Top;
        const char* Bottom;
        float GoalCost; // cells walked to the far corner; 0: not reached
    };
    // The 2 x 2 room at (1, 1) to (2, 2), walled in: start top left, goal bottom right.
    const FCase Cases[] = {
        {"#..#", "#..#", 1.4142f},
        {"#.##", "#..#", 2.0f},
        {"#..#", "##.#", 2.0f},
        {"#.##", "##.#", 0.0f},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.Top << " / " << C.Bottom);
        FKXNavGrid Grid = OpenGrid();
        Paint(Grid, {"####", C.Top, C.Bottom, "####"});
        const FVector From = At(1, 1) + FVector(0.05, 0.0, -0.05);
        const FVector To = At(2, 2) + FVector(0.1, 0.0, 0.1);
        const TArray<FVector2D> Path = PathOf(Grid, From, To);
        const int32 Goal = CellAt(C0 + 2, R0 + 2);
        if (C.GoalCost > 0.0f)
        {
            EXPECT_EQ(Grid.Stamp[Goal], Grid.SearchStamp);
            EXPECT_EQ(Grid.Cost[Goal], C.GoalCost);
            EXPECT_DOUBLE_EQ(Path.Last().X, To.X);
            EXPECT_DOUBLE_EQ(Path.Last().Y, To.Z);
        }
        else
        {
            EXPECT_NE(Grid.Stamp[Goal], Grid.SearchStamp);
            ExpectPath(Path, {FVector2D(From.X, From.Z)}); // no nearer cell: From itself
        }
    }
}

TEST(KXNavGridTest, AnUnreachableGoalEndsAtTheReachedCellNearestIt)
{
    FKXNavGrid Grid = OpenGrid();
    // A closed room round the goal (2, 2); the start is far to the right.
    Paint(Grid, {
                    "#####",
                    "#...#",
                    "#...#",
                    "#...#",
                    "#####",
                });
    const TArray<FVector2D> Path = PathOf(Grid, At(14, 2), At(2, 2));
    // Three cells right of the goal, h = 3, is the first of the four cells at h = 3 reached.
    ExpectPath(Path, {At2(5, 2)});

    // Shut in a cell of its own, a start reaches nothing nearer: From itself.
    Paint(Grid, {
                    "#####",
                    "#####",
                    "##.##",
                    "#####",
                    "#####",
                });
    const FVector From = At(2, 2) + FVector(0.1, 0.0, 0.2);
    ExpectPath(PathOf(Grid, From, At(30, 2)), {FVector2D(From.X, From.Z)});
}

TEST(KXNavGridTest, ABlockedStartPlansFromTheNearestFreeCellAndSkipsIt)
{
    FKXNavGrid Grid = OpenGrid();
    Grid.Blocked[CellAt(C0, R0)] = 1;
    // The moved start is the cell below, (0, -1); the raw path runs straight
    // along that row, and no segment from the true start is free.
    const FVector From = At(0, 0) + FVector(0.1, 0.0, 0.1);
    const FVector To = At(10, -1) + FVector(0.05, 0.0, 0.0);
    ExpectPath(PathOf(Grid, From, To), {At2(1, -1), FVector2D(To.X, To.Z)});
}

TEST(KXNavGridTest, AGoalOffTheGridEndsAtThatGoalAndWildEndsStayFinite)
{
    FKXNavGrid Grid = OpenGrid();
    ExpectPath(PathOf(Grid, FVector(0.0, 0.0, 50.0), FVector(0.0, 0.0, 200.0)), {FVector2D(0.0, 200.0)});
    ExpectPath(PathOf(Grid, FVector(-40.0, 0.0, -90.0), FVector(-400.0, 0.0, -90.1)),
               {FVector2D(-400.0, -90.1)});

    // NaN plans from and to the corner cell; a huge end is sampled, not walked.
    const FVector Corner(-45.75, 0.0, -95.75);
    ExpectPath(PathOf(Grid, FVector(NaN, 0.0, NaN), FVector(-40.0, 0.0, -95.75)), {FVector2D(-40.0, -95.75)});
    ExpectPath(PathOf(Grid, FVector(-40.0, 0.0, -95.75), FVector(NaN, 0.0, 1.0)),
               {FVector2D(Corner.X, FKXNavGrid::CentreOf(FKXNavGrid::CellOf(0.0, 1.0)).Y)});
    Grid.Blocked[FKXNavGrid::CellOf(45.75, 55.75)] = 1;
    const TArray<FVector2D> Far = PathOf(Grid, FVector(1e300, 0.0, 1e300), FVector(-1e300, 0.0, -1e300));
    ASSERT_FALSE(Far.IsEmpty());
    for (const FVector2D& P : Far)
        EXPECT_FALSE(std::isnan(P.X) || std::isnan(P.Y));
}

TEST(KXNavGridTest, ARepeatedSearchEqualsAFreshOne)
{
    FKXNavGrid Grid = OpenGrid();
    Paint(Grid, {
                    "..........#.....",
                    ".####.....#.###.",
                    ".#........#...#.",
                    ".#.######.###.#.",
                    ".#.#......#...#.",
                    ".#.#.######.###.",
                    "...#............",
                });
    const FKXNavGrid Fresh = Grid;
    const FVector A = At(2, 2), B = At(15, 6), C = At(12, 4), D = At(0, 6);
    const TArray<FVector2D> First = PathOf(Grid, A, B);
    PathOf(Grid, C, D);
    PathOf(Grid, B, A);
    EXPECT_EQ(PathOf(Grid, A, B), First);
    EXPECT_EQ(PathOf(Fresh, A, B), First);
    EXPECT_EQ(PathOf(Grid, C, D), PathOf(FKXNavGrid(Fresh), C, D));
    EXPECT_EQ(Grid.SearchStamp, 5);
}

TEST(KXNavGridTest, ASearchOfAWideOpenFieldStopsAtItsCap)
{
    FKXNavGrid Grid = OpenGrid();
    // The goal is walled in at the far end of the open field.
    const int32 GoalCol = 92;
    const int32 GoalRow = 290;
    for (int32 D = -2; D <= 2; ++D)
        for (int32 Side : {-2, 2})
        {
            Grid.Blocked[CellAt(GoalCol + D, GoalRow + Side)] = 1;
            Grid.Blocked[CellAt(GoalCol + Side, GoalRow + D)] = 1;
        }
    const FVector2D Goal = FKXNavGrid::CentreOf(CellAt(GoalCol, GoalRow));
    const TArray<FVector2D> Path = PathOf(Grid, FVector(0.25, 0.0, -90.0), FVector(Goal.X, 0.0, Goal.Y));
    int32 Stamped = 0;
    for (int32 Each : Grid.Stamp)
        Stamped += Each == Grid.SearchStamp ? 1 : 0;
    EXPECT_LT(Stamped, 55936 - 25);
    // The nearest reached cell is straight below the room.
    ExpectPath(Path, {FKXNavGrid::CentreOf(CellAt(GoalCol, GoalRow - 3))});
}

TEST(KXNavGridTest, PlanningAnAgentSetsItsGoalAndRestartsItsPath)
{
    FKXNavAgent Agent;
    Agent.PathIndex = 3;
    Agent.Plan(FVector(0.0, 0.0, 0.0), FVector(4.0, 1.0, -2.0));
    EXPECT_EQ(Agent.Goal, FVector(4.0, 1.0, -2.0));
    EXPECT_EQ(Agent.PathIndex, 0);
    ExpectPath(Agent.Path, {FVector2D(4.0, -2.0)});

    FKXNavGrid Grid = OpenGrid();
    Paint(Grid, {"..#..", "..#..", "....."});
    Agent.Grid = &Grid;
    Agent.PathIndex = 2;
    Agent.Plan(At(0, 0), At(4, 0));
    EXPECT_EQ(Agent.PathIndex, 0);
    EXPECT_EQ(Agent.Path, PathOf(Grid, At(0, 0), At(4, 0)));
    EXPECT_GE(Agent.Path.Num(), 2);
}

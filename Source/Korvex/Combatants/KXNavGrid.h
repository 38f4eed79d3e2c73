#pragma once
// FKXNavGrid: the occupancy grid of 0.5 m cells laid over every battlefield
// (184 columns along x from -46 m, 304 rows along z from -96 m), with the
// scratch state of its A* search. FKXNavAgent: the path-following record
// that soldiers and tanks carry. The scene owns three grids by value; the
// server (or the single machine) builds and reads them, clients never plan.
// Game space: metres, Y up; the grid lies in the x-z plane.
// - An empty Blocked array means the grid has not been built; an unbuilt
//   grid answers every cell free and plans the goal alone.
// - A point off the grid (NaN or huge coordinates too) maps to the nearest
//   edge cell.
// - FindPath never fails: a start or goal with no free cell within 39 rings
//   gives the goal alone; an unreachable goal gives the path to the reached
//   cell nearest it; a search stops after 45,000 expansions.
// - FindPath writes the mutable scratch arrays: one search at a time per grid.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/Vector2D.h"

class UWorld;

struct FKXNavGrid
{
    static constexpr int32 Cols = 184;
    static constexpr int32 Rows = 304;
    static constexpr double CellSize = 0.5;
    static constexpr double MinX = -46.0;
    static constexpr double MinZ = -96.0;
    static constexpr int32 CellCount = Cols * Rows;

    // One open-list entry of a search.
    struct FOpen
    {
        float Score = 0.0f; // cost so far plus heuristic, in cells
        int32 Cell = 0;
    };

    TArray<uint8> Blocked;        // one per cell: 0 free, else blocked
    mutable TArray<float> Cost;   // search scratch: cost from the start, in cells
    mutable TArray<int32> Parent; // search scratch: predecessor cell, -1 at the start
    mutable TArray<int32> Stamp;  // search scratch: the search that last wrote the cell
    mutable int32 SearchStamp = 0;
    mutable TArray<FOpen> OpenStore; // search scratch: the open list's store, kept between searches

    // Sizes and fills the grid from the world's collision; bVehicles picks the vehicle shape.
    void Build(UWorld* World, bool bVehicles);
    // Grows the blocked area by Radius metres.
    void Erode(double Radius);
    // Blocks every cell whose centre lies within Radius metres (x-z) of
    // Centre; an unbuilt grid stays unbuilt.
    void BlockDisc(const FVector& Centre, double Radius);
    // Replaces OutPath with the (x, z) points to walk from From to To, the
    // start excluded; only x and z of From and To count. Never empty.
    void FindPath(const FVector& From, const FVector& To, TArray<FVector2D>& OutPath) const;

    bool IsBuilt() const { return !Blocked.IsEmpty(); }
    // Column, row and cell index of a point, clamped into the grid.
    static int32 ColumnOf(double X);
    static int32 RowOf(double Z);
    static int32 CellOf(double X, double Z) { return RowOf(Z) * Cols + ColumnOf(X); }
    // Centre (x, z) of a cell.
    static FVector2D CentreOf(int32 Cell);
    // The cell of the point is free (every cell of an unbuilt grid is).
    bool IsFreeAt(double X, double Z) const;
    // Every one of the max(1, ceil(4 L)) + 1 evenly spaced samples of the
    // segment A -> B (length L, both ends included) lies in a free cell.
    bool IsSegmentFree(const FVector2D& A, const FVector2D& B) const;

private:
    // A grid whose flags are not one per cell is read as not built.
    bool HasCells() const { return Blocked.Num() == CellCount; }
    bool IsFree(int32 Cell) const { return !HasCells() || Blocked[Cell] == 0; }
    // A* from Start toward Goal (both free cells): the goal when reached,
    // else the reached cell nearest it; Parent leads back to Start.
    int32 Search(int32 Start, int32 Goal, bool& bOutReached) const;
    // From each anchor of the raw path, the farthest raw point in free sight.
    void Smooth(const TArray<FVector2D>& Raw, TArray<FVector2D>& OutPath) const;
    // The nearest free cell to a blocked one within 39 rings, or -1.
    int32 NearestFree(int32 Cell) const;
};

struct FKXNavAgent
{
    FKXNavGrid* Grid = nullptr;  // grid to plan on; null: a plan is the goal alone
    double WaypointRadius = 0.8; // a path point closer than this counts as passed, metres
    double ArriveRadius = 1.0;   // the last point closer than this counts as reached, metres
    TArray<FVector2D> Path;      // (x, z) points in game metres, the start excluded
    int32 PathIndex = 0;         // next point to steer for
    FVector Goal = FVector::ZeroVector;

    // A new plan from the ground point From to NewGoal: Goal set, PathIndex
    // 0, Path found on Grid, or (NewGoal.x, NewGoal.z) alone without one.
    void Plan(const FVector& From, const FVector& NewGoal);
};

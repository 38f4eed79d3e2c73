#pragma once
// FKXNavGrid: the occupancy grid of 0.5 m cells laid over every battlefield
// (184 columns along x from -46 m, 304 rows along z from -96 m), with the
// scratch state of its A* search. FKXNavAgent: the path-following record
// that soldiers and tanks carry. The scene owns three grids by value; the
// server (or the single machine) builds and reads them, clients never plan.
// Game space: metres, Y up; the grid lies in the x-z plane.
// - An empty Blocked array means the grid has not been built.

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

    // Sizes and fills the grid from the world's collision; bVehicles picks the vehicle shape.
    void Build(UWorld* World, bool bVehicles);
    // Grows the blocked area by Radius metres.
    void Erode(double Radius);

    bool IsBuilt() const { return !Blocked.IsEmpty(); }
};

struct FKXNavAgent
{
    FKXNavGrid* Grid = nullptr;  // grid to plan on; null: a plan is the goal alone
    double WaypointRadius = 0.8; // a path point closer than this counts as passed, metres
    double ArriveRadius = 1.0;   // the last point closer than this counts as reached, metres
    TArray<FVector2D> Path;      // (x, z) points in game metres, the start excluded
    int32 PathIndex = 0;         // next point to steer for
    FVector Goal = FVector::ZeroVector;
};

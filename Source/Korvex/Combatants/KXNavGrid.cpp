#include "Combatants/KXNavGrid.h"

void FKXNavGrid::Build(UWorld* World, bool bVehicles)
{
    // The overlap tests of every cell against the world's collision fill Blocked here.
    (void)World;
    (void)bVehicles;
}

void FKXNavGrid::Erode(double Radius)
{
    // The blocked cells grow by Radius here.
    (void)Radius;
}

void FKXNavGrid::FindPath(const FVector& From, const FVector& To, TArray<FVector2D>& OutPath) const
{
    // The A* search over the cells goes here; until then the plan is the goal alone.
    (void)From;
    OutPath.Reset();
    OutPath.Add(FVector2D(To.X, To.Z));
}

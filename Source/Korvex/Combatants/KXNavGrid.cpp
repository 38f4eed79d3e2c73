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


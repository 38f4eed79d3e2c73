#include "Combatants/KXPosts.h"

void KX_PickPosts(UKXScene* Scene, int32 Wanted, TArray<FKXGermanPost>& Out)
{
    // The shuffle, the second line and the cover nudges of the posts go here.
    (void)Scene;
    (void)Wanted;
    Out.Reset();
}

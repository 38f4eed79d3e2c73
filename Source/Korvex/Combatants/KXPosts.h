#pragma once
// The defenders' posts of one battle: the director asks for them once, when
// the battle goes live (not with "kxfixed"), and writes each slot's post into
// the German soldier of that slot. Server only; game metres.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"

class UKXScene;

// One German slot's post; the entry's index is the slot number.
struct FKXGermanPost
{
    FVector Pos = FVector::ZeroVector; // where the slot's soldier stands
    bool bHold = false;                // a front-line holder
};

// Fills Out with one entry per candidate post of the scene's level, plus
// extra entries up to Wanted.
void KX_PickPosts(UKXScene* Scene, int32 Wanted, TArray<FKXGermanPost>& Out);

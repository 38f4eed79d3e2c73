#pragma once
// The defenders' posts of one battle: the director asks for them once, when
// the battle goes live (not with "kxfixed"), and writes each slot's post into
// the German soldier of that slot. Server only; game metres.
// - The candidate posts are shuffled over the slots, up to two holders of a
//   garrison of six or more go to the second line, and every other post moves
//   to a spot near it with cover toward the attackers' start, reached by a
//   short path. All draws come from one private stream: "kxseed=" gives one
//   list per level; without it the clock seeds the stream.
// - Extra slots of a team battle take the second-line spots while they last,
//   then repeat the candidate posts in the level's order; a level with no
//   candidate post gets no entry beyond its second line.
// - No scene: an empty list.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"

#include <optional>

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

// The seed that "kxseed=" names in CommandLine: a signed 32-bit value,
// sign-extended. Absent when the switch is missing or its value does not
// parse or fit.
std::optional<uint64> KX_SeedSwitch(const char* CommandLine);

/*
 * Finds an AI soldier's weapon figures by scanning a small constant table for the key, and answers
 * an unmatched key with the first row, so callers get a row in every case.
 */
#include "Combatants/KXAiWeapons.h"

namespace
{
// clang-format off
constexpr FKXAiWeapon AI_WEAPONS[] = {
    // Key       DisplayName     Damage Burst     Interval Pause s    Spread rad    Rocket KneelChance Kneeling
    {"garand",  "M1 Garand",     16.0, 1, 2,  0.42,  0.8, 1.6, 0.022, false, true,  true },
    {"bar",     "BAR",           12.0, 4, 7,  0.11,  1.2, 2.0, 0.036, false, true,  false},
    {"bazooka", "Bazooka",        0.0, 1, 1,  0.0,   5.5, 7.5, 0.02,  true,  false, true },
    {"g43",     "Gewehr 43",     16.0, 1, 2,  0.45,  1.0, 1.9, 0.022, false, true,  true },
    {"mp40",    "MP40",           9.0, 3, 6,  0.12,  0.9, 1.6, 0.045, false, true,  false},
    {"stg44",   "StG 44",        12.0, 3, 5,  0.11,  1.0, 1.8, 0.034, false, true,  false},
    {"mg42",    "MG42",           8.0, 8, 14, 0.055, 1.8, 2.8, 0.055, false, false, true },
    {"schreck", "Panzerschreck",  0.0, 1, 1,  0.0,   6.0, 8.0, 0.02,  true,  false, true },
};
// clang-format on
static_assert(sizeof(AI_WEAPONS) / sizeof(AI_WEAPONS[0]) == 8, "the AI carries eight weapons");
} // namespace

namespace KX
{
const FKXAiWeapon* AiWeapon(const FString& Key)
{
    // The scan stops at the first match, so "MP40" and "mp40" both give the fifth row.
    for (const FKXAiWeapon& Row : AI_WEAPONS)
        if (Key.Equals(FString(Row.Key), ESearchCase::IgnoreCase))
            return &Row;
    // The fallback goes by position, not by key: putting another weapon first would change what
    // unknown keys get.
    return &AI_WEAPONS[0];
}
} // namespace KX

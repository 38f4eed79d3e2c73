// The AI weapon table: every row by its key in any letter case, and the
// garand row for keys the table does not know.

#include "Combatants/KXAiWeapons.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Asks the AI weapon lookup for each expected row with a key in mixed letter case and compares it
// field by field, then checks that unknown keys lead to the garand's row. Both tests also compare
// row addresses, so the lookup must hand out shared rows and not copies.
struct FRowCase
{
    // The key as passed to the lookup; its case may differ from the stored key, as "mG42" does
    // from "mg42".
    const char* Asked;
    // Filled by position, so the values in ROWS must follow the member order of FKXAiWeapon.
    FKXAiWeapon Expected;
};

// clang-format off
const FRowCase ROWS[] = {
    {"garand",  {"garand",  "M1 Garand",     16, 1, 2,  0.42,  0.8, 1.6, 0.022, false, true,  true }},
    {"BAR",     {"bar",     "BAR",           12, 4, 7,  0.11,  1.2, 2.0, 0.036, false, true,  false}},
    {"Bazooka", {"bazooka", "Bazooka",        0, 1, 1,  0.0,   5.5, 7.5, 0.02,  true,  false, true }},
    {"g43",     {"g43",     "Gewehr 43",     16, 1, 2,  0.45,  1.0, 1.9, 0.022, false, true,  true }},
    {"MP40",    {"mp40",    "MP40",           9, 3, 6,  0.12,  0.9, 1.6, 0.045, false, true,  false}},
    {"stg44",   {"stg44",   "StG 44",        12, 3, 5,  0.11,  1.0, 1.8, 0.034, false, true,  false}},
    {"mG42",    {"mg42",    "MG42",           8, 8, 14, 0.055, 1.8, 2.8, 0.055, false, false, true }},
    {"SCHRECK", {"schreck", "Panzerschreck",  0, 1, 1,  0.0,   6.0, 8.0, 0.02,  true,  false, true }},
};
// clang-format on
} // namespace

TEST(KXAiWeaponTest, FindsEveryRowIgnoringCase)
{
    for (const FRowCase& Case : ROWS)
    {
        SCOPED_TRACE(Case.Asked);
        const FKXAiWeapon* Row = KX::AiWeapon(Case.Asked);
        // Stops the test here, since the checks below dereference the row.
        ASSERT_NE(Row, nullptr);
        const FKXAiWeapon& E = Case.Expected;
        // Wrapped in std::string to compare the text; two plain C strings would compare by
        // address.
        EXPECT_EQ(std::string(Row->Key), E.Key);
        EXPECT_EQ(std::string(Row->DisplayName), E.DisplayName);
        EXPECT_DOUBLE_EQ(Row->Damage, E.Damage);
        EXPECT_EQ(Row->BurstMin, E.BurstMin);
        EXPECT_EQ(Row->BurstMax, E.BurstMax);
        EXPECT_DOUBLE_EQ(Row->Interval, E.Interval);
        EXPECT_DOUBLE_EQ(Row->PauseMin, E.PauseMin);
        EXPECT_DOUBLE_EQ(Row->PauseMax, E.PauseMax);
        EXPECT_DOUBLE_EQ(Row->Spread, E.Spread);
        EXPECT_EQ(Row->bRocket, E.bRocket);
        EXPECT_EQ(Row->bKneelChance, E.bKneelChance);
        EXPECT_EQ(Row->bKneeling, E.bKneeling);
        // Rows are shared: asking again hands out the same row.
        EXPECT_EQ(KX::AiWeapon(E.Key), Row);
    }
}

TEST(KXAiWeaponTest, UnknownKeysGiveTheGarandRow)
{
    const FKXAiWeapon* Garand = KX::AiWeapon("garand");
    // Near misses are included: "garand " shows that spaces are not trimmed, "garan" that a prefix
    // is no match.
    for (const char* Key : {"", "thompson", "garand ", "garan", "flamethrower"})
    {
        SCOPED_TRACE(Key);
        EXPECT_EQ(KX::AiWeapon(Key), Garand);
    }
}

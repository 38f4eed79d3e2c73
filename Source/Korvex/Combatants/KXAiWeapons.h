#pragma once
// The AI soldiers' weapon table: eight constant rows, one per weapon an AI
// soldier can carry, living for the whole process and handed out by
// pointer. Read on the server (set-up, fire) and on clients (figure pose,
// roster). Times in seconds, spreads in radians.
// - AiWeapon matches the key ignoring case, in table order; any other key,
//   the empty one included, gives the "garand" row.

#include "Core/CoreTypes.h"
#include "Core/String.h"

struct FKXAiWeapon
{
    const char* Key = "";         // weapon key, matched ignoring case
    const char* DisplayName = ""; // shown on the roster
    double Damage = 0.0;          // one bullet; 0 for rockets (the explosion does the harm)
    int32 BurstMin = 1;           // fewest shots in a burst
    int32 BurstMax = 1;           // most shots in a burst
    double Interval = 0.0;        // between the shots of a burst
    double PauseMin = 0.0;        // shortest pause after a burst
    double PauseMax = 0.0;        // longest pause after a burst
    double Spread = 0.0;          // standard deviation of the aim error
    bool bRocket = false;         // fires rockets through the director
    bool bKneelChance = false;    // has a standing firing pose ("aim")
    bool bKneeling = false;       // has a kneeling firing pose ("kneel")
};

namespace KX
{
// The row of Key; the "garand" row for a key the table does not know.
const FKXAiWeapon* AiWeapon(const FString& Key);
} // namespace KX

#pragma once
// The free helpers of namespace KX that every part of the game uses: the
// game's PCG32 generator and its process-wide instance, the path of a data
// file and a bare host actor for generated components. Game thread only;
// positions are in game space (metres, Y up) unless a line says otherwise.
// - FRng is the standard PCG32 (XSH-RR output over a 64-bit LCG state);
//   copying it copies the stream. A generator made without a seed uses 1.
// - Uniform keeps only the top 24 bits of an output, so it is never 1.
// - Rng is seeded once, on its first call, from the UTC time in 100 ns ticks.
// - RawPath joins the content folder, "Raw" and a relative path with exactly
//   one separator between parts, and makes the result absolute.
// - SpawnHost always spawns (overlaps ignored): a plain actor with a movable
//   scene root named "Root", placed at the game point and turned by the yaw.

#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

#include <cmath>

class AActor;
class UWorld;

namespace KX
{
struct FRng
{
    static constexpr uint64 Multiplier = 6364136223846793005ull; // 0x5851f42d4c957f2d
    static constexpr uint64 Increment = 0x280af6fdeecf029full;

    uint64 State = 0;
    uint64 Inc = Increment;

    // Standard PCG32 seeding: State 0, one step, State += Seed, one step.
    explicit FRng(uint64 Seed = 1)
    {
        Next();
        State += Seed;
        Next();
    }

    // The output of the state before the step; advances the state.
    uint32 Next()
    {
        const uint64 Old = State;
        State = Old * Multiplier + Inc;
        const uint32 Shifted = uint32(((Old >> 18u) ^ Old) >> 27u);
        const uint32 Rot = uint32(Old >> 59u);
        return (Shifted >> Rot) | (Shifted << ((32u - Rot) & 31u));
    }
    // [0, 1): the top 24 bits of an output times 2^-24.
    double Uniform() { return double(Next() >> 8u) * (1.0 / 16777216.0); }
    // [Lo, Hi).
    double Range(double Lo, double Hi) { return Lo + (Hi - Lo) * Uniform(); }
    // 0..N-1 by plain modulo. N = 0 is refused: it still draws and answers 0.
    uint32 Below(uint32 N)
    {
        const uint32 Value = Next();
        return N == 0 ? 0u : Value % N;
    }
    // A standard normal value (Box-Muller, the second value of the pair dropped).
    double Gauss()
    {
        const double U1 = Uniform();
        const double U2 = Uniform();
        return std::sqrt(-2.0 * std::log(U1 > 1e-9 ? U1 : 1e-9)) *
               std::cos(2.0 * 3.14159265358979323846 * U2);
    }
};

// The process-wide generator. Not for other threads.
FRng& Rng();

// The absolute path of a data file under the content folder's "Raw".
FString RawPath(const FString& Rel);

// A host actor for generated components; null for a null world.
AActor* SpawnHost(UWorld* World, const FVector& Pos, double Yaw);
} // namespace KX

#include "Engine/Net/NetFuzzHarness.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Bounded random input through the same harness the fuzz target runs:
// both sides, with and without the handshake, mostly real message kinds.
TEST(NetFuzzTest, RandomInputsNeverCrashTheReaders)
{
    std::mt19937 Random(77);
    for (int32 Run = 0; Run < 400; ++Run)
    {
        std::vector<uint8> Input;
        Input.push_back(uint8(Run & 7));
        const int32 Packets = int32(Random() % 12);
        for (int32 P = 0; P < Packets; ++P)
        {
            const uint8 Length = uint8(Random() % 40);
            Input.push_back(uint8(Random() & 1));
            Input.push_back(Length);
            for (uint8 B = 0; B < Length; ++B)
                Input.push_back(B == 0 ? uint8(1 + Random() % 8) : uint8(Random() % 3 == 0 ? 0 : Random()));
        }
        KXNetFuzz::RunOne(Input.data(), Input.size());
    }
    SUCCEED();
}
} // namespace

#pragma once
// The network readers under arbitrary input: a server driver and a client
// driver, each with a connection that has no network behind it, fed packets
// cut from one input. Shared by the libFuzzer target and the bounded
// random-input test of the suite.
// Input: byte 0 picks the side (bit 0: client), whether the handshake is
// done first (bit 1) and whether the packets are raw bundles of frames
// (bit 2) or single messages; then packets of [channel][length][bytes].

#include "Core/CoreTypes.h"

#include <cstddef>

namespace KXNetFuzz
{
void RunOne(const uint8* Data, size_t Size);
}

#pragma once
// The network readers under arbitrary input: a server driver and a client
// driver, each with a connection that has no network behind it, fed packets
// cut from one input. Shared by the libFuzzer target and the bounded
// random-input test of the suite.
// Input: byte 0 picks the side (bit 0: client), whether the handshake is
// done first (bit 1), whether the packets are raw bundles of frames
// (bit 2) or single messages, and movement (bit 3); then packets of
// [channel][length][bytes].
// Movement: the joiner's controller (net id 1) possesses a predicted body
// (net id 2, a character): on the server its moves arrive from the input, and
// the channel byte's top bits first let the body go (0x80), possess it again
// (0x40) or destroy it (0x20); on a client that has shaken hands the body is
// its own, has made a few moves and hears the server's answers from the input.

#include "Core/CoreTypes.h"

#include <cstddef>

namespace KXNetFuzz
{
// Runs one input; false when it left a body with a value that is not
// finite, a server move clock ahead of what the server allows, or a client
// keeping more moves than its limits.
bool RunOne(const uint8* Data, size_t Size);
} // namespace KXNetFuzz

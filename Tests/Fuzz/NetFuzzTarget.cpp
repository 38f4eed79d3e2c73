// libFuzzer entry for the network readers (see Tests/Engine/Net/NetFuzzHarness.h).
#include "Engine/Net/NetFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (!KXNetFuzz::RunOne(Data, Size))
        __builtin_trap(); // bad input left a body in a state it must never reach
    return 0;
}

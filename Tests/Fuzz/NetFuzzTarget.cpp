// libFuzzer entry for the network readers (see Tests/Engine/Net/NetFuzzHarness.h).
#include "Engine/Net/NetFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    KXNetFuzz::RunOne(Data, Size);
    return 0;
}

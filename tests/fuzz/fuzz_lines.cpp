// libFuzzer target: the line reader and the scanners.
#include "fuzz_entry.h"
#include "kvorfuzz_lines.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvorfuzz::quiet_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvorfuzz::require(kvorfuzz::check_lines(data, size));
    return 0;
}

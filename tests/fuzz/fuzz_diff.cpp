// libFuzzer target: the comparison of two .kicad_sym libraries and its
// reports.
// fuzz seeds: sym diff
// fuzz max_len: 65536
#include "fuzz_entry.h"
#include "kvorfuzz_diff.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvorfuzz::quiet_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvorfuzz::require(kvorfuzz::check_diff(data, size));
    return 0;
}

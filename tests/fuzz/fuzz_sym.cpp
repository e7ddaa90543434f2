// libFuzzer target: the .kicad_sym reader, in one pass and on threads.
#include "fuzz_entry.h"
#include "kvorfuzz_sym.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvorfuzz::quiet_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvorfuzz::require(kvorfuzz::check_sym(data, size));
    return 0;
}

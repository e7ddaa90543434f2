// libFuzzer target: the library reader followed by the writer.
#include "fuzz_entry.h"
#include "kvorfuzz_lib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvorfuzz::quiet_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvorfuzz::require(kvorfuzz::check_lib(data, size));
    return 0;
}

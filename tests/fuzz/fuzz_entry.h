// The libFuzzer side of a check: quiet diagnostics, abort on a broken property.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvorfuzz {

// kvor's own messages (through the stderr stream) go to /dev/null unless
// KVOR_FUZZ_VERBOSE is set; descriptor 2 stays open for the sanitizers'
// reports and libFuzzer's, which write to it directly.
inline void quiet_messages()
{
    if (getenv("KVOR_FUZZ_VERBOSE")) return;
    FILE* null = fopen("/dev/null", "w");
    if (null) stderr = null;
}

// A broken property is a crash for libFuzzer.
inline void require(const std::string& fail)
{
    if (fail.empty()) return;
    dprintf(2, "kvor fuzz property failed: %s\n", fail.c_str());
    abort();
}

} // namespace kvorfuzz

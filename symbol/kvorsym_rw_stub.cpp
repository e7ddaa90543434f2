// Placeholder for the .kicad_sym reader and writer until their branches are
// merged: every call fails.
#include "kvorcon.h"
#include "kvorsymnorm.h"

const char* const kvor_sym_pin_types[] = {"input",       "output",   "bidirectional", "tri_state",
                                          "passive",     "free",     "unspecified",   "power_in",
                                          "power_out",   "open_collector", "open_emitter", "no_connect"};
const char* const kvor_sym_pin_shapes[] = {"line",      "inverted",   "clock",           "inverted_clock", "input_low",
                                           "clock_low", "output_low", "edge_clock_high", "non_logic"};

int kvor_sym_lib_read(const char*, size_t, const char* name, KvorSymLib*)
{
    kvor_error("kvor: %s: the .kicad_sym reader is not built yet\n", name);
    return 0;
}

int kvor_sym_lib_write(const KvorSymLib&)
{
    kvor_error("kvor: the .kicad_sym writer is not built yet\n");
    return 0;
}

long kvor_sym_file_version(const char*, size_t) { return -1; }

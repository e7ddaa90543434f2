// Stand-ins for what the symbol layer's readers define (weak: their own
// definitions take over as soon as they are built in). To be removed once
// the .kicad_sym reader and the legacy conversion into the model are in.
#include <cstdio>

#include "kvorcon.h"
#include "kvorsymfromlib.h"
#include "kvorsymlib.h"
#include "kvorsymnorm.h"

extern __attribute__((weak)) const char* const kvor_sym_pin_types[] = {
    "input", "output", "bidirectional", "tri_state", "passive", "free", "unspecified", "power_in", "power_out",
    "open_collector", "open_emitter", "no_connect"};
extern __attribute__((weak)) const char* const kvor_sym_pin_shapes[] = {
    "line", "inverted", "clock", "inverted_clock", "input_low", "clock_low", "output_low", "edge_clock_high", "non_logic"};

__attribute__((weak)) int kvor_sym_lib_read(const char*, size_t, const char* name, KvorSymLib*)
{
    kvor_error("kvor: %s: the .kicad_sym reader is not built in\n", name);
    return 0;
}

__attribute__((weak)) int kvor_sym_lib_from_legacy(u_int32_t, const char* lib_path, KvorSymLib*)
{
    kvor_error("kvor: %s: the conversion into the model is not built in\n", lib_path ? lib_path : "");
    return 0;
}

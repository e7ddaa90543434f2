// The legacy library in the stores (read by kvor_lib_read) as a KiCad 6+
// symbol library in the model (kvorsymlib.h), as KiCad 9 upgrades it: the
// components and their aliases as root and derived symbols, their fields and
// the documentation file's texts as properties, their drawings as unit
// sub-symbols, hidden texts as properties.
#pragma once

#include <sys/types.h>

#include "kvorsymlib.h"

// Fills *lib (replaced) from the stores: every component but the one at
// index skip (KVOR_LIB_NONE: all), with the documentation file beside
// lib_path applied when there is one (null: none). 1; 0 after a message with
// the file and line for what KiCad cannot read. Warnings name the lines
// whose data KiCad would drop.
int kvor_sym_lib_from_legacy(u_int32_t skip, const char* lib_path, KvorSymLib* lib);

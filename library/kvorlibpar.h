// The library conversion on several threads. A large library file is read
// into memory whole and cut into parts at the starts of definitions; helper
// threads read and write the parts at once, each with its own stores, line
// reader and output (in memory), and the writes reach the output in the
// order of the file. The result is the one that reading the whole file in
// one go gives, byte for byte: when a part fails in any way (a malformed
// definition, a cut that fell inside one, memory), nothing of the helpers'
// work stays, their messages were never shown, and the library is converted
// the ordinary way from the bytes in memory, with the messages of that.
#pragma once

#include <cstddef>

#include "kvorpar.h"

// The input file held in memory for the conversion (see kvorpar.h).
using KvorLibWhole = KvorWhole;

// Converts kvor_fi to kvor_fo on several threads: the conversion's result
// (1 or 0). -1 when it was not done that way: the input is too small, not a
// regular file, or the output is not a new file of our own (see
// kvor_output_private), or there is one processor; or a part failed. The
// caller then converts as usual: its line reader is set to read whole->data
// when the file was read into it, and the output is as it was at the call.
int kvor_lib_recover_parallel(KvorLibWhole* whole);

// Tuning, for tests: the smallest file converted on threads, the size of a
// part, the number of helper threads (0: one per processor, at most 8).
extern size_t kvor_lib_par_min;
extern size_t kvor_lib_par_piece;
extern unsigned kvor_lib_par_threads;

// The normalisation of KiCad 6+ symbol libraries: a .kicad_sym file read
// into the model (kvorsymlib.h) as KiCad reads it, and written back from
// the model as KiCad writes it when it re-saves the file, byte for byte but
// for the generator lines of a file that changes version.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "kvorsymlib.h"

// KiCad 9's format version, the newest that it reads and the one it writes.
enum : long { KVOR_SYM_VERSION_9 = 20241209, KVOR_SYM_VERSION_10 = 20251024 };

// Reads the bytes of a .kicad_sym file (name for the messages) into *lib
// (replaced) as KiCad 9 reads it: defaults added, old forms taken, ids
// mapped, names without their "lib:" prefix, arcs as KiCad holds them. 1;
// 0 after a message naming the file, line and column and what is wrong, for
// everything KiCad refuses. Warnings name the lines whose data KiCad's
// re-save would drop or change in silence.
int kvor_sym_lib_read(const char* data, size_t size, const char* name, KvorSymLib* lib);
// Set (by a reader of KiCad 10's .kicad_symdir folders, whose derived
// symbols sit in files of their own): a derived symbol whose parent is not
// in the file is read without it (nothing inherited) instead of refused.
extern bool kvor_sym_read_parents_elsewhere;

// Inputs of this many bytes or more are parsed on several threads (1 MiB;
// the tests lower it). The result and the messages are those of one pass.
extern size_t kvor_sym_read_par_min;

// A regular file mapped whole, read-only and private; unmapped with the
// object. kvor_sym_map_file gives 1 when f (from its first byte, whatever
// has been read of it) could be mapped, 0 for anything else (a pipe, an
// empty file; the caller reads the file instead).
struct KvorSymMap {
    const char* data = nullptr;
    size_t size = 0;
    KvorSymMap() = default;
    KvorSymMap(const KvorSymMap&) = delete;
    KvorSymMap& operator=(const KvorSymMap&) = delete;
    ~KvorSymMap();
};
int kvor_sym_map_file(FILE* f, KvorSymMap* m);
// kvor_sym_lib_read over a mapped file, which gives the pages it has read
// back to the system as it goes (a page touched again reads the file
// again), so that a conversion holds the model and little of its input:
// the same result and messages.
int kvor_sym_lib_read_mapped(const KvorSymMap& m, const char* name, KvorSymLib* lib);

// Writes *lib to kvor_fo (kvor_out) as KiCad 9 writes it: the header (the
// generator lines as lib holds them), the symbols in KiCad's order (roots by
// name, then the derived ones level by level), each with its properties and
// its unit sub-symbols in KiCad's order. 1 while the writes succeed.
// kicad 10: as KiCad 10 writes it (the version and generator lines are
// still lib's; the driver sets them).
int kvor_sym_lib_write(const KvorSymLib& lib, int kicad = 9);

// An arc read from a file of version (start, mid and end in a, mid and b)
// made what KiCad holds and writes: its centre as KiCad computes it, start
// and end in KiCad's orientation, the mid-point recomputed; files of
// version 20230121 and older read as KiCad reads them.
void kvor_sym_arc_fix(KvorSymItem* arc, long version);
// The point of an arc halfway between start and end (clockwise from start,
// y up) from its centre, as KiCad computes the mid-point it writes.
KvorSymPt kvor_sym_arc_mid(const KvorSymPt& center, const KvorSymPt& start, const KvorSymPt& end);

// The format version of a .kicad_sym file's bytes: the number of its
// (version N) list, or -1 when it has none that can be read.
long kvor_sym_file_version(const char* data, size_t size);

// The conversion: a .kicad_sym file (kvor_fi, named kvor_ifile) in, its
// normal form out (kvor_fo). A file at KiCad 9's version keeps its own
// generator lines; an older one gets kvor's; a newer one is refused with a
// message naming its version. 1 on success.
int kvor_sym_recover();

// The pieces of kvor_sym_lib_write, for a writer that builds the symbols one
// by one (the legacy conversion, on threads too): the header of the file
// (up to and with the generator lines), one symbol with its properties and
// its unit sub-symbols in KiCad's order, and the order of the symbols
// (indexes into lib.symbols; only names and parents are read). The file is
// the head, the symbols in that order, and ")\n".
int kvor_sym_lib_head(const KvorSymLib& lib);
int kvor_sym_symbol_write(const KvorSymbol& sym);
void kvor_sym_lib_order(const KvorSymLib& lib, std::vector<size_t>* order);

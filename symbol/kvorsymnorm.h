// The normalisation of KiCad 6+ symbol libraries: a .kicad_sym file read
// into the model (kvorsymlib.h) as KiCad reads it, and written back from
// the model as KiCad writes it when it re-saves the file, byte for byte but
// for the generator lines of a file that changes version.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>
#include <utility>

#include "kvorsymlib.h"

// KiCad 9's format version, the newest that it reads and the one it writes.
enum : long { KVOR_SYM_VERSION_9 = 20241209, KVOR_SYM_VERSION_10 = 20251024 };

// The KiCad whose re-save and pictures kvor follows (--kicad): 0 by the
// version rule below (KiCad 9 up to its version, KiCad 10 after it); 10:
// KiCad 10 for every file (any older version converted as KiCad 10 converts
// it when it saves the file); 9: KiCad 9, which refuses the versions after
// its own.
extern int kvor_sym_kicad;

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

// Reads as kvor_sym_lib_read does, but as KiCad kicad (9 or 10) reads the
// file: KiCad 10 takes the mandatory properties by name whatever their ids
// (KiCad 9 makes a "Description" of id 10 a user field "Description_1").
// Without parents, the parents are left alone: no check that they exist,
// nothing inherited (the folder reader resolves them across the folder's
// files). mapped: the bytes are a KvorSymMap's, whose pages are given back
// as the reader goes (kvor_sym_lib_read_mapped).
int kvor_sym_lib_read_as(const char* data, size_t size, const char* name, KvorSymLib* lib, int kicad,
                         bool parents, bool mapped = false);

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
// normal form out (kvor_fo), by the version rule below. 1 on success.
int kvor_sym_recover();

// The version rule, in one place: what becomes of a file of format version
// version (a file never moves to a version that its own KiCad cannot open).
// OWN: KiCad 9's or KiCad 10's own format; its normal form is that KiCad's
// re-save and keeps its generator lines. OLDER (older than KiCad 9's): its
// normal form is KiCad 9's format with kvor's generator lines. BETWEEN
// (after KiCad 9's, before KiCad 10's; KiCad 9 cannot open it): converted
// as KiCad 10 converts it, to KiCad 10's format with kvor's generator lines.
// OLDER and BETWEEN are upgrades that --check and --in-place never make.
// NEWER (after KiCad 10's): refused. With kvor_sym_kicad 10, every version
// before KiCad 10's is BETWEEN; with 9, every version after KiCad 9's is
// NEWER. NONE (no version, -1): the reader
// refuses it, as KiCad does.
enum {
    KVOR_SYM_VERSION_NONE = 0,
    KVOR_SYM_VERSION_OWN,
    KVOR_SYM_VERSION_OLDER,
    KVOR_SYM_VERSION_NEWER,
    KVOR_SYM_VERSION_BETWEEN,
};
int kvor_sym_version_rule(long version);

// The line (from 1) of the (version N) list of a .kicad_sym file's bytes,
// looked for among the header's lists; 0 when there is none.
unsigned long kvor_sym_version_line(const char* data, size_t size);

// The KiCad whose form a file of the version is written in: 10 from
// KiCad 10's version on (and for the versions that move there), 9 before;
// kvor_sym_kicad when it is set.
int kvor_sym_version_kicad(long version);

// The message that refuses a file of a newer version (naming the file, the
// line of its version and the version; with kvor_sym_kicad 9, a version
// that only KiCad 10 reads as such); 0.
int kvor_sym_version_refuse(const char* name, const char* data, size_t size, long version);

// Sets kvor's generator lines: (generator "kvor"), (generator_version
// "1.40"), as every conversion of kvor writes them.
void kvor_sym_own_generator(KvorSymLib* lib);

// The pieces of kvor_sym_lib_write, for a writer that builds the symbols one
// by one (the legacy conversion, on threads too): the header of the file
// (up to and with the generator lines), one symbol with its properties and
// its unit sub-symbols in KiCad's order, and the order of the symbols
// (indexes into lib.symbols; only names and parents are read). The file is
// the head, the symbols in that order, and ")\n".
int kvor_sym_lib_head(const KvorSymLib& lib);
int kvor_sym_symbol_write(const KvorSymbol& sym, int kicad = 9);
void kvor_sym_lib_order(const KvorSymLib& lib, std::vector<size_t>* order);

// A library read for its conversion (kvor_sym_lib_read_texts): per symbol
// of the library, where its text is in the file, which the writer reads
// again (kvor_sym_texts_model) when it comes to the symbol, so that neither
// the whole model nor the whole output text is ever held.
struct KvorSymTexts {
    struct Span {
        size_t buf = static_cast<size_t>(-1);  // -1: written from the model; -2: read again
        size_t at = 0;   // the symbol's "(" in the file
        size_t len = 0;  // its bytes there, up to and with its ")"
        // Or its text as written when it was read, held as pieces of the
        // file (kvor_sym_pieces_make: the lines it shares with the file, as
        // a file in normal form shares all of them): plen bytes of records
        // at off in bufs[buf].
        bool pieces = false;
        size_t off = 0, plen = 0;
        // Its ki_keywords and ki_fp_filters as the whole-library steps leave
        // them (its own or inherited; bit 0 and 1 of ki: there is one).
        u_int8_t ki = 0;
        std::string keywords, filters;
    };
    // The bytes of the file, and, when it is a regular file, its descriptor
    // (-1: none), from which a symbol is read again into memory of its own
    // rather than through the mapping, whose pages would stay.
    const char* data = nullptr;
    size_t size = 0;
    int fd = -1;
    long version = 0;
    bool kicad10 = false, drop = false;
    std::vector<Span> spans;   // per symbol of the library; empty: every one from its model
    std::vector<char*> bufs;   // malloc'd
    KvorSymTexts() = default;
    KvorSymTexts(const KvorSymTexts&) = delete;
    KvorSymTexts& operator=(const KvorSymTexts&) = delete;
    ~KvorSymTexts() { clear(); }
    void clear();
};
// Reads as kvor_sym_lib_read_as (parents resolved) for a conversion that
// writes the library in KiCad kicad's form (kvor_sym_version_kicad of the
// file's version, which must be KVOR_SYM_VERSION_OWN or _OLDER): a large
// file's symbols are read on the reader's threads and their models dropped
// but for name, parent, power and line in lib, ki_keywords / ki_fp_filters
// in their spans (what the whole-library steps read), so that the
// conversion never holds the whole model. The same messages, and kvor_sym_lib_write_texts gives the
// bytes kvor_sym_lib_write gives.
int kvor_sym_lib_read_texts(const char* data, size_t size, const char* name, KvorSymLib* lib, int kicad,
                            bool mapped, KvorSymTexts* texts);
// The model of lib's symbol i whose span is -2 (read again, quietly).
int kvor_sym_texts_model(const KvorSymTexts& texts, const KvorSymLib& lib, size_t i, KvorSymbol* sym);

// The text t (n bytes) as pieces of the file's bytes in (from offset 0,
// size bytes) and of its own: runs of whole lines that stand in the file at
// or after from, and the lines between them. Appended to *out: records of
// 'I' and the offset and length of bytes of the file, or 'T', a length and
// the bytes (lengths and offsets in 4 bytes). 1 when the records are
// shorter than the text (out then holds them), else 0 (out as it was).
int kvor_sym_pieces_make(const char* t, size_t n, const char* in, size_t size, size_t from, std::string* out);
// The text of records made so (rec, n bytes) over the file's bytes in,
// appended to *text; or written to the output (kvor_out). released (null:
// none): the bytes of the mapped file (size bytes) from its start that have
// been given back to the system, which the writer moves on behind it.
void kvor_sym_pieces_text(const char* rec, size_t n, const char* in, std::string* text);
int kvor_sym_pieces_out(const char* rec, size_t n, const char* in, size_t size, size_t* released);

// Writes lib as kvor_sym_lib_write does, each symbol read again from the
// file when its span says so. A large library's symbols are read and
// written on helpers, a few at a time, and go to the output in order as
// they are done: the output streams (to kvor_out's buffer and on), and
// nothing of it is written before the whole file has been read and found
// sound by kvor_sym_lib_read_texts.
int kvor_sym_lib_write_texts(const KvorSymLib& lib, const KvorSymTexts& texts, int kicad);

// The machinery of a conversion on several threads, shared by the library
// and the netlist: whether a conversion may run that way, the input file
// read into memory whole (in spans on several threads), the ordered
// pipeline of parts (helper threads convert parts into memory, the calling
// thread writes their outputs in file order, a bounded window ahead), and
// the way back to the ordinary conversion when a part fails: the output
// emptied and the line reader set to the bytes in memory.
//
// The format's own module decides where to cut its file and how a part is
// converted; it also owns the argument why the parts give the whole file's
// result.
#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>
#include <vector>

// The input file held in memory for the conversion; released with the
// object, which also ends the line reader's reading of it.
struct KvorWhole {
    u_int8_t* data = nullptr;
    size_t size = 0;
    KvorWhole() = default;
    KvorWhole(const KvorWhole&) = delete;
    KvorWhole& operator=(const KvorWhole&) = delete;
    ~KvorWhole();
};

// One part of the input for a helper: its bytes (in the whole), and once
// converted its output in memory (malloc, out_size bytes).
struct KvorParPiece {
    const u_int8_t* data;
    size_t size;
    int state = 0;         // 0 not done yet, 1 converted, 2 failed
    char* out = nullptr;
    size_t out_size = 0;
};

// Whether kvor_fi may be converted to kvor_fo on threads: a regular file of
// at least min bytes, the output a new file of our own (kvor_output_private)
// without a failed write, not the debug mode, and helpers to be had (threads
// of the tuning, or 0: one per processor, at most 8, none for one
// processor). When so, the file is read into whole and *count is the number
// of helpers; 1. 0 otherwise, or when the read failed (nothing is in whole).
int kvor_par_start(KvorWhole* whole, size_t min, unsigned threads, unsigned* count);

// kvor_fi read into whole for work on threads that writes no output of
// its own: a regular file of at least min bytes, not the debug mode, and
// helpers to be had (*count of them, as kvor_par_start counts them). 1
// when so; 0 otherwise, or when the read failed (nothing is in whole).
int kvor_par_read(KvorWhole* whole, size_t min, unsigned threads, unsigned* count);

// The size of a part for a file of size bytes and count helpers: tuned (when
// not 0) or a quarter of a helper's share, between 256 KiB and 4 MiB.
size_t kvor_par_piece_size(size_t size, unsigned count, size_t tuned);

// Cuts the n bytes at b, from offset from on, into parts of about piece
// bytes, each after the first starting at a line that begins with mark (the
// start of one at or after the wanted end; none: the part runs to the end).
// A line begins after an LF; with cr 1 (lines that end in CR alone) also
// after a CR.
void kvor_par_cut(const u_int8_t* b, size_t n, size_t from, size_t piece, const char* mark,
                  std::vector<KvorParPiece>* pieces, int cr = 0);

// Converts the parts on count helper threads (started with the signals
// blocked, so that they go to this thread; quiet, see kvor_con_quiet):
// convert(piece, index, context) fills the piece's output and returns 1 on
// success. The outputs are written with kvor_out in order on this thread
// as they come; after each, done(index, context) (when given) takes what
// else the part made, on this thread, and returns 1 when it could. 1 when
// every part was converted, written and taken; 0 when one failed, a write
// failed (kvor_out_ok tells which) or no thread started. The outputs are
// freed either way.
int kvor_par_run(std::vector<KvorParPiece>* pieces, unsigned count,
                 int (*convert)(KvorParPiece* piece, size_t index, void* context), void* context,
                 int (*done)(size_t index, void* context) = nullptr);

// After a conversion on threads that did not succeed: the output is emptied
// (its failure, when a write failed, stays and is reported) and the line
// reader reads whole->data from its first byte, for the ordinary conversion.
void kvor_par_fallback(KvorWhole* whole);

// The threads for work that splits into independent tasks: one per
// processor this process may run on, at most 8 (1 when there is one).
unsigned kvor_par_cpus();

// Runs work(t) for t = 0 .. count - 1, t = 0 on the calling thread and the
// others on helper threads started with the signals blocked (they go to the
// calling thread, whose handlers clean up), and returns when all are done.
// A helper that cannot be started is run on the calling thread. An
// exception that a work throws ends that work alone; the first of them is
// thrown again here once every work is done.
void kvor_par_each(unsigned count, const std::function<void(unsigned)>& work);

// io/ is the lowest layer, on which every other folder rests and which uses
// none of them: the line reader and token scanners (this header), the JSON
// string escaper (kvorjson.h), the output buffer (kvorout.h) and the output file with its atomic replacement
// (kvorfile.h), the generic record store (kvorstore.h), the run state
// (kvorrun.h), the console (kvorcon.h), the layer table (kvorlayer.h) and
// the machinery of the conversions on threads (kvorpar.h).
//
// Text input primitives: the line reader and the token scanners on which the
// library and netlist readers rest.
//
// kvor_read delivers the next non-empty line of kvor_fi into a caller's fixed
// buffer (tabs become spaces, runs of blanks fold to one, long lines are cut).
// kvor_read_line does the same into a growable KVOR_LINE and never cuts.
// The scanners take a text apart from a cursor that the caller keeps:
// with an int cursor they work on 16-bit positions; with a size_t cursor
// (the readers' form, for lines of any length) on full positions.
// Every scanner skips blanks (space, tab, vertical tab) first, returns 1,
// and returns 0 only for a null text. Null outputs are not produced.
#pragma once

#include <sys/types.h>
#include <cstddef>

// Reads the next non-empty line into buffer (size bytes). Returns the full
// length of the line before any cut, 0 at the end of input, -1 without an
// input file. *cut is 1 when the line did not fit.
int kvor_read(void* buffer, int size, unsigned char* cut);

// A line of any length. buf is NUL-terminated once a line was read; a line
// whose first byte is 0 is empty (consumed). Release with kvor_line_free.
struct KVOR_LINE {
    u_int8_t* buf = nullptr;
    size_t len = 0;   // length of the line in buf
    size_t cap = 0;   // allocated bytes
    // 1: runs of blanks are kept as they stand (tabs still become spaces), and
    // a CR that is not followed by LF is a blank inside the line, as KiCad
    // reads its libraries (quoted texts keep their blanks) -- unless the
    // input's lines end in CR alone (see kvor_cr_lines): then every CR, LF
    // or CR LF ends a line. 2: the same, and tabs inside double-quoted texts
    // stay tabs (as KiCad 6+ reads a legacy library it upgrades). 0:
    // folding; CR, LF and CR LF end lines.
    u_int8_t keep = 0;
};

// Reads the next non-empty line whole into line. Returns 1 for a line,
// 0 at the end of input, -1 without an input file or when memory runs out.
// A line holding a NUL byte is not text: it ends the input as a failed read
// does (0, kvor_read_error() gives EILSEQ, kvor_read_where() names the line).
int kvor_read_line(KVOR_LINE* line);
void kvor_line_free(KVOR_LINE* line);

// Where the reader stands: the number (from 1) of the physical line last
// delivered by kvor_read or kvor_read_line, 0 before the first; whether the
// end of the input has been met.
unsigned long kvor_read_line_no();
int kvor_read_at_end();
// Resets the reader's position state and buffer (a new input file).
void kvor_read_reset();
// From now on this thread's reader takes its lines from the n bytes at data
// (which stay the caller's and must outlive the reading) instead of kvor_fi,
// from the first of them on, with line numbers from 1, until
// kvor_read_reset. Every thread has a reader of its own.
void kvor_read_memory(const void* data, size_t n);
// Bytes of kvor_read_memory's data taken so far (0 when reading a file).
size_t kvor_read_offset();
// 1 while this thread's reader reads the bytes of kvor_read_memory.
int kvor_read_in_memory();

// The rest of the input whole, for a reader of whole files rather than of
// lines: the bytes not taken yet, which then count as taken (the reader
// stands at the end of its input). Reading the bytes of kvor_read_memory,
// *data points into them (no copy); reading kvor_fi, the rest of the file
// is read into *own and *data points there. 0, or the errno of the failure
// (ENOMEM when memory ran out, EBADF without an input file).
struct KvorBytes;
int kvor_read_whole(KvorBytes* own, const char** data, size_t* size);

// 1 when the lines of the n bytes at data end in CR alone, for a reading
// with keep: their first line end is a CR followed by a byte other than LF.
// The reader finds the same for its input at its first line end; a part of
// an input read on its own is told its whole input's finding with
// kvor_read_cr_lines_set (after kvor_read_memory).
int kvor_cr_lines(const void* data, size_t n);
void kvor_read_cr_lines_set(int cr);

// Reports on standard error, after a reader's own messages, where the input
// failed: the input file name, the line number and the line last delivered
// (its start, when long). At the end of the input it says so.
void kvor_read_where();

// 16-bit cursor forms.
// kvor_cmp: 1 when the next word is exactly the keyword (the text ends or a
// space follows it); the cursor then stands on that space or at the end.
int kvor_cmp(const void* text, const char* keyword, int* cursor);
// kvor_ncmp: 1 when the next characters are the keyword's first count
// characters (A-Z equal to a-z when caseblind > 0); the cursor then moves
// over the spaces behind them.
int kvor_ncmp(const void* text, const char* keyword, int* cursor, int count, int caseblind);
// kvor_str: the next word, cut to size - 1 bytes (*cut 1 then); kvor_int,
// kvor_xint, kvor_double: a number (32-bit wrap, no range check), 0 with
// *found 0 when there is none. The cursor stops on the first byte not taken.
int kvor_str(const void* text, unsigned char* word, int size, int* cursor,
             unsigned char* cut, unsigned char* found);
int kvor_int(const void* text, int* value, int* cursor, unsigned char* found);
int kvor_xint(const void* text, unsigned int* value, int* cursor, unsigned char* found);
int kvor_double(const void* text, double* value, int* cursor, unsigned char* found);

// Full-width cursor forms, same rules, for lines of any length.
int kvor_cmp(const void* text, const char* keyword, size_t* cursor);
int kvor_ncmp(const void* text, const char* keyword, size_t* cursor, int count, int caseblind);
int kvor_str(const void* text, unsigned char* word, int size, size_t* cursor,
             unsigned char* cut, unsigned char* found);
int kvor_int(const void* text, int* value, size_t* cursor, unsigned char* found);
int kvor_xint(const void* text, unsigned int* value, size_t* cursor, unsigned char* found);
int kvor_double(const void* text, double* value, size_t* cursor, unsigned char* found);

// 1 when the text holds a space, tab or vertical tab; 0 otherwise or for null.
int kvor_space(const void* text);

// A blank for the scanners.
inline bool kvor_is_blank(u_int8_t c) { return c == ' ' || c == '\t' || c == '\v'; }

// The errno of a failed read of the input (0 when none); such a read ends
// the input as the end of file would, and the drivers report it.
int kvor_read_error();

// The s-expression reader of KiCad 6+ files: one pass over bytes in memory
// that builds a flat tree of nodes pointing into the bytes (no copy of any
// text), with an explicit stack (the depth is bounded, never the call
// stack's), and errors as values with the line and column of the offending
// text. It knows nothing of symbols: symbol/kvorsymread.cpp gives the lists
// their meaning. It also owns the scan of a file's top-level lists (on
// threads for a large file) and the exact short path of number words.
//
// Atoms are as KiCad's lexer takes them: a quoted string ("..." with the
// escapes \" \\ \n \r \t \a \b \f \v, \xH[H] and octal \N[N[N]], a literal LF
// inside it being an error; a CR is part of it) or a bare word (a run of
// bytes up to a blank or a parenthesis; a double quote inside a word is part
// of it). Blanks are space, TAB, CR, LF and NUL (FF and VT are not: they
// begin a word). A "#" that is the first non-blank byte of a line begins a
// comment up to the line end. A word is a number when it is all of
// [+-]digits[.digits][(e|E)[+-]digits] (or with ".digits" alone).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <vector>

enum : u_int8_t {
    KVOR_SEXP_LIST = 1,    // ( ... )
    KVOR_SEXP_WORD = 2,    // a bare atom: symbol, keyword or number
    KVOR_SEXP_STRING = 3,  // a double-quoted atom
};

// One node. Indexes are into KvorSexp::nodes; 0 is "none" (node 0 is never a
// real node: it is a placeholder at the front of the array).
struct KvorSexpNode {
    u_int32_t off;    // offset in the bytes of the token ("(" of a list; the first byte of a word; the opening quote)
    u_int32_t len;    // a word: its bytes; a string: its raw bytes with both quotes; a list: up to and with its ")"
    u_int32_t next;   // the next node of the same list, or 0
    u_int32_t child;  // a list: its first node, or 0 for "()"
    u_int8_t kind;    // KVOR_SEXP_*
};

// The deepest nesting read (a .kicad_sym file needs fewer than 16 levels);
// deeper input is an error, not a crash.
enum : unsigned { KVOR_SEXP_DEPTH_MAX = 256 };

struct KvorSexpError {
    size_t off = 0;          // byte offset of the offending text
    unsigned long line = 0;  // from 1
    unsigned long col = 0;   // from 1, in bytes
    std::string what;        // what is wrong ("unterminated string", "missing ')'", ...)
};

struct KvorSexp {
    const char* data = nullptr;  // the bytes parsed (not owned)
    size_t size = 0;
    std::vector<KvorSexpNode> nodes;  // nodes[0] is the placeholder
};

// Parses the one list that starts at data[from] (blanks before it skipped)
// into *out (its nodes replaced; the list is node 1), and sets *end to the
// offset just after its ")". 1 on success; 0 with *err filled for a text
// that is not one well-formed list (an atom where the list should start,
// an unterminated string or list, a line end inside a string, nesting
// deeper than KVOR_SEXP_DEPTH_MAX, more than 4 GiB of input). Line and
// column are counted from data[0]. Bytes after the list are not read.
int kvor_sexp_parse(const char* data, size_t size, size_t from, KvorSexp* out, size_t* end, KvorSexpError* err);

// The line and column of data[off], counted from data[0] (lines end at LF).
void kvor_sexp_where(const char* data, size_t off, unsigned long* line, unsigned long* col);

// The value of a string atom: its escapes read as KiCad reads them (\t gives
// a TAB, \xHH and \NNN their byte (the low 8 bits), \n, \r, \", \\, \a, \b,
// \f, \v their characters, \x without a hex digit an "x"; any other
// backslash stays with the byte after it) into *out (replaced). A word's
// value is its bytes. As KiCad keeps it, the value ends before its first
// NUL byte, and a value that is not valid UTF-8 is empty. Returns what was
// lost that way: 0, or KVOR_SEXP_CUT_NUL and/or KVOR_SEXP_CUT_UTF8.
enum : int { KVOR_SEXP_CUT_NUL = 1, KVOR_SEXP_CUT_UTF8 = 2 };
int kvor_sexp_value(const KvorSexp& s, u_int32_t node, std::string* out);

// 1 when the node is a word that KiCad's lexer takes as a number.
bool kvor_sexp_is_number(const KvorSexp& s, u_int32_t node);

// The value of a number word of len bytes at p as strtod gives it, bit for
// bit, for the short plain ones (at most 18 significant digits, a power of
// ten within 10^-22..10^22 once the point is moved: the numbers of a
// library): 1 and *v set; 0 for a longer one or a word that is not a number,
// which strtod then reads.
int kvor_sexp_number_fast(const char* p, size_t len, double* v);

// Helpers over a list node: its first node when that is a word equal to
// head (the list's keyword), the n-th node (from 0) of a list, the count of
// its nodes; a node's bytes compared with a literal.
bool kvor_sexp_is(const KvorSexp& s, u_int32_t node, const char* word);
u_int32_t kvor_sexp_nth(const KvorSexp& s, u_int32_t list, unsigned n);
unsigned kvor_sexp_count(const KvorSexp& s, u_int32_t list);

// The top-level lists of a library file (the "(symbol ...)" lists inside
// "(kicad_symbol_lib ...)"): one pass over the bytes that tracks only
// strings and depth, giving the offset of each "(" at depth 1 and of the
// ")" that closes depth 0, so that the lists can be parsed one by one (and
// on several threads). 1 on success; 0 with *err for a file whose
// parentheses or strings do not balance, or that nests too deep (the lists
// found before the fault are in top->lists then). Bytes after the close are
// not read, as KiCad reads none. Blanks before the outer "(" are skipped;
// anything else there is an error.
struct KvorSexpTop {
    size_t open;   // offset of the outer "("
    size_t close;  // offset of the outer ")"
    std::vector<size_t> lists;  // offsets of the "(" of each depth-1 list, in file order
    size_t head = 0, head_len = 0;  // the first atom of the outer list (its keyword), 0 0 for none
    size_t stray = 0;  // the first other atom at depth 1 (0: none)
};
// drop: the bytes are a mapped file's, whose pages the scan gives back to
// the system as it goes (a page touched again reads the file again).
int kvor_sexp_top(const char* data, size_t size, KvorSexpTop* top, KvorSexpError* err, bool drop = false);
// The same on threads threads (1: the one pass): line-aligned runs lexed at
// once, the same result and messages (any fault is left to the one pass).
// kvor_sexp_top takes one per processor (at most 8) and per
// kvor_sexp_top_par_min bytes (4 MiB).
int kvor_sexp_top_threads(const char* data, size_t size, KvorSexpTop* top, KvorSexpError* err, unsigned threads,
                          bool drop = false);
extern size_t kvor_sexp_top_par_min;

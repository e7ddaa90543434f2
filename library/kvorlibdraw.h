// Graphic elements of a component's drawing section: the element kind codes,
// the fill codes of each kind, the reader of the element lines (P polyline,
// B Bezier, S rectangle, C circle, A or To arc, T text) and the writer of one
// element line. kvor_lib_draw_read and kvor_lib_draw_print are declared in
// library/kvorlib.h; their contract is stated there.
//
// Every element is one record in the store of its kind plus one KVOR_LIB_DRAW
// that names the kind and the record. A polyline (and a Bezier curve) takes
// n + 1 consecutive poly entries: a header (x0 = n, y0 = fill code), then the
// points. What a line carries beyond the fixed items (the fill word, the arc's
// end points, the text's numbers and style) is written back as it was read.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstring>

#include "kvorio.h"
#include "kvorlib.h"
#include "kvorout.h"

// Element kind codes of KVOR_LIB_DRAW.type.
enum {
    KVOR_LIB_DRAW_POLY = 1,    // "P", store kvor_lib_poly
    KVOR_LIB_DRAW_RECT = 2,    // "S", store kvor_lib_rect
    KVOR_LIB_DRAW_ARC = 3,     // "A" or "To", store kvor_lib_arc
    KVOR_LIB_DRAW_RING = 4,    // "C", store kvor_lib_ring
    KVOR_LIB_DRAW_TEXT = 5,    // "T", store kvor_lib_text
    KVOR_LIB_DRAW_BEZIER = 6,  // "B", store kvor_lib_poly like a polyline
};

// Flags of KVOR_LIB_DRAW.odd: what KiCad refuses in a line that the reader
// reads: a number missing at the end of the line or a minus apart from its
// digits (see kvor_lib_num_odd), a word after the width of a rectangle,
// circle or arc that is not one of the fill words N, F and f (so also the
// rest of a number such as "1.9" or "5x", which leaves the next items 0).
enum { KVOR_LIB_DRAW_ODD_NUMBER = 1, KVOR_LIB_DRAW_ODD_FILL = 2 };

// Fill codes. Polyline and Bezier: "N" 0, "DC" 1, "F" 2, "Y" 3, none 4, "f" 5.
// Circle: "N" 0, "F" 1, "Y" 2, none 3, "f" 4. Arc: none 0, "Y" 1, "N" 2,
// "F" 3, "f" 4. Rectangle: the character code of the fill word's first
// character, 'F' as 1 and 'N' (or no word) as 0.

// 1 when the first word of text is a graphic element keyword
// (P S C A To T B); 0 otherwise or for null.
int kvor_lib_draw_keyword(const u_int8_t* text);

// Appends the point pairs of the line from *pos to kvor_lib_poly; stops at the
// end of the line or before a fill word ("DC", "F", "Y", "N", "f"), leaving
// *pos at its start. 1, or 0 after a message (a coordinate missing or not a
// number, a point that cannot be stored); 0 without one for null arguments.
int kvor_lib_poly_read(u_int32_t* poly_used, KVOR_LINE* line, size_t* pos);

// Writes " x y" for each of the n entries from points. 1; 0 for null points,
// no output file or a failed write.
int kvor_lib_poly_print(KVOR_LIB_POLY* points, u_int32_t n);

// Set by kvor_lib_num where KiCad, which reads numbers the same way (digits
// up to the first other character, a word without digits as 0 that stays
// for the next item), refuses the line or reads otherwise: a number missing
// at the end of the line, a minus followed by a blank ("- 5"); cleared by the
// caller.
extern __thread u_int8_t kvor_lib_num_odd;

// The next integer from *pos, as kvor_int reads it (blanks skipped, an
// optional minus, digits), and as KiCad reads it, a plus right before the
// digits ("+5" is 5); 0 when there is none, and then the position stays at
// the word that is not a number. *found tells whether a digit was seen.
inline int32_t kvor_lib_num(const u_int8_t* b, size_t* pos, bool* found = nullptr)
{
    size_t p = *pos;
    bool neg = false;
    if (b[p] == ' ' && static_cast<u_int32_t>(b[p + 1]) - '0' <= 9) {
        p++;  // the usual form: one blank, then the digits
    } else {
        while (kvor_is_blank(b[p])) p++;
        neg = b[p] == '-';
        if (neg) {
            p++;
            if (kvor_is_blank(b[p])) kvor_lib_num_odd = 1;  // "- 5": KiCad reads "-" as a word
            while (kvor_is_blank(b[p])) p++;
        } else if (b[p] == '+' && static_cast<u_int32_t>(b[p + 1]) - '0' <= 9) {
            p++;
        }
    }
    u_int32_t v = 0;
    size_t start = p;
    while (b[p] >= '0' && b[p] <= '9') v = v * 10u + static_cast<u_int32_t>(b[p++] - '0');
    if (found) *found = p > start;
    if (p == start && !b[p]) kvor_lib_num_odd = 1;
    if (neg) v = 0u - v;
    *pos = p;
    return static_cast<int32_t>(v);
}

// One output line put together in a buffer and handed to kvor_out in pieces,
// so that a writer makes one call per line, not one per item. After the first
// failed write nothing more is written and flush() gives 0. What was put
// together but not flushed is never written.
struct KvorOutLine {
    KvorOutLine& s(const char* text)
    {
        for (; *text; text++) {
            if (n_ == sizeof buf_) flush();
            buf_[n_++] = *text;
        }
        return *this;
    }
    KvorOutLine& s(const u_int8_t* text) { return s(reinterpret_cast<const char*>(text)); }
    KvorOutLine& c(char ch)
    {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = ch;
        return *this;
    }
    KvorOutLine& i(long long v)
    {
        if (sizeof buf_ - n_ < 24) flush();
        n_ += kvor_int_put(buf_ + n_, v);
        return *this;
    }
    KvorOutLine& bytes(const char* p, size_t k)
    {
        if (k > sizeof buf_ - n_) {
            flush();
            if (k > sizeof buf_) {
                ok_ = ok_ && kvor_out(p, k);
                return *this;
            }
        }
        memcpy(buf_ + n_, p, k);
        n_ += k;
        return *this;
    }
    // Writes what is left; 1 when every byte went out.
    int flush()
    {
        if (n_) ok_ = ok_ && kvor_out(buf_, n_);
        n_ = 0;
        return ok_ ? 1 : 0;
    }
    char buf_[1024];
    size_t n_ = 0;
    bool ok_ = true;
};

// One output line of at most kvor_out_line_max bytes, built where it goes:
// in the output buffer when kvor_fo is the buffered stream, else in a buffer
// of its own handed to kvor_out. The caller reserves room for the whole line
// up front (kvor_out_room_int bytes for a number), so that no item checks
// for room. flush() gives 1 when the line went to the output.
enum : size_t { kvor_out_line_max = 1024, kvor_out_room_int = 21 };
struct KvorOutRaw {
    explicit KvorOutRaw(size_t n) : room_(kvor_out_room(n)), p_(room_ ? room_ : local_) {}
    KvorOutRaw& s(const char* text, size_t n)
    {
        if (n) memcpy(p_, text, n);
        p_ += n;
        return *this;
    }
    KvorOutRaw& s(const u_int8_t* text, size_t n) { return s(reinterpret_cast<const char*>(text), n); }
    // A short text of the writer's own (a keyword, a fill word).
    KvorOutRaw& s(const char* text)
    {
        while (*text) *p_++ = *text++;
        return *this;
    }
    KvorOutRaw& c(char ch)
    {
        *p_++ = ch;
        return *this;
    }
    KvorOutRaw& i(long long v)
    {
        p_ += kvor_int_put(p_, v);
        return *this;
    }
    int flush()
    {
        if (room_) {
            kvor_out_commit(static_cast<size_t>(p_ - room_));
            return 1;
        }
        return kvor_out(local_, static_cast<size_t>(p_ - local_));
    }
    char* room_;
    char* p_;
    char local_[kvor_out_line_max];
};

// The length of a string the writers put out (0 for null). The texts of a
// library are short: counted a byte at a time, which costs less than a call.
inline size_t kvor_out_len(const u_int8_t* s)
{
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

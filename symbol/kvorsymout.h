// The token writer of KiCad 6+ symbol libraries (.kicad_sym, s-expressions)
// and the conversions of legacy texts. Everything goes to kvor_fo through
// io/kvorout.h, built in place in the output buffer (kvor_out_room /
// kvor_out_commit) where it fits: no printf per number, no allocation per
// token.
//
// Layout: one TAB per nesting depth; a list of atoms on one line; a list with
// sub-lists opens on a line of its own ("(pin input line"), each sub-list on
// the next lines one deeper, and its ")" on a line of its own at its depth.
//
// Lengths of the legacy file are mils; KiCad's internal unit is 1/254 mil
// (10000 units to the mm). Numbers are written in mm: plain decimal, at most
// four decimals, no trailing zeros, no "+", no exponent, never "-0".
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstring>
#include <string>

#include "kvorlib.h"
#include "kvorout.h"
#include "kvorsymlib.h"

// The room kvor_sym_mm_put / kvor_sym_units_put need at dst (the text is at
// most 12 bytes, "-214748.3648"; a few bytes beyond it may be written).
enum : size_t { KVOR_SYM_NUM_MAX = 32 };

// The mm text of a legacy length (mils) at dst; returns its length. A length
// whose units (mils * 254) fall outside 32 signed bits is written as KiCad
// writes it then: "-214748.3648", whatever its sign.
size_t kvor_sym_mm_put(char* dst, long long mils);
// The mm text of a length in internal units (units / 10000), at dst.
size_t kvor_sym_units_put(char* dst, long long units);
// A property's angle as KiCad writes it (printf "%g": six significant
// digits, "-0" kept, an exponent past them: "90.5", "0.123457", "1e-07").
size_t kvor_sym_angle_put(char* dst, double v);
// A ratio, an alpha or a text box's angle as KiCad writes them: ten
// significant digits ("%.10g"), but a value below 0.0001 in plain decimals
// with at most 16 of them ("0.00000000005"; "0" below 0.5e-16).
size_t kvor_sym_real_put(char* dst, double v);

// One piece of output of at most n <= KVOR_SYM_PIECE_MAX bytes, built where
// it goes: in the output buffer when it has room, else in a buffer of its
// own handed to kvor_out by flush(). The caller reserves room for the whole
// piece up front (KVOR_SYM_NUM_MAX bytes for a number), so that no item
// checks for room. flush() gives 1 while writes succeed.
//
// A writer of a whole file keeps one KvorSymOut and calls need(n) before
// each line (n <= KVOR_SYM_PIECE_MAX): when the room left is shorter, what
// was built goes out and room is taken anew.
enum : size_t { KVOR_SYM_PIECE_MAX = 4096 };
struct KvorSymOut {
    explicit KvorSymOut(size_t n);
    void need(size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n) renew(n);
    }
    void renew(size_t n);
    KvorSymOut& raw(const char* s, size_t n)
    {
        if (n) memcpy(p_, s, n);
        p_ += n;
        return *this;
    }
    // A text of the writer's own (a keyword): a literal, copied whole.
    template <size_t N>
    KvorSymOut& s(const char (&text)[N])
    {
        memcpy(p_, text, N - 1);
        p_ += N - 1;
        return *this;
    }
    // A short text of the writer's own chosen at run time.
    KvorSymOut& str(const char* text)
    {
        for (const char* t = text; *t; t++) *p_++ = *t;
        return *this;
    }
    KvorSymOut& c(char ch)
    {
        *p_++ = ch;
        return *this;
    }
    // depth TABs (at most 64).
    KvorSymOut& tabs(int depth)
    {
        static const char t[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                                "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        size_t n = depth <= 0 ? 0 : depth < 64 ? static_cast<size_t>(depth) : 64;
        memcpy(p_, t, n);
        p_ += n;
        return *this;
    }
    KvorSymOut& mm(long long mils)
    {
        p_ += kvor_sym_mm_put(p_, mils);
        return *this;
    }
    KvorSymOut& units(long long units)
    {
        p_ += kvor_sym_units_put(p_, units);
        return *this;
    }
    KvorSymOut& i(long long v)
    {
        p_ += kvor_int_put(p_, v);
        return *this;
    }
    // The n bytes quoted and escaped as kvor_sym_str writes them (room for
    // 2 n + 2 bytes).
    KvorSymOut& q(const u_int8_t* text, size_t n)
    {
        *p_++ = '"';
        for (size_t i = 0; i < n; i++) {
            char c = static_cast<char>(text[i]);
            switch (c) {
            case '\\': *p_++ = '\\'; *p_++ = '\\'; break;
            case '"': *p_++ = '\\'; *p_++ = '"'; break;
            case '\n': *p_++ = '\\'; *p_++ = 'n'; break;
            case '\r': *p_++ = '\\'; *p_++ = 'r'; break;
            default: *p_++ = c; break;
            }
        }
        *p_++ = '"';
        return *this;
    }
    // A number of KiCad's own formats (kvor_sym_angle_put, kvor_sym_real_put).
    KvorSymOut& angle(double v)
    {
        p_ += kvor_sym_angle_put(p_, v);
        return *this;
    }
    KvorSymOut& real(double v)
    {
        p_ += kvor_sym_real_put(p_, v);
        return *this;
    }
    // A text of any length, quoted and escaped as q() writes it, taking
    // room for it piece by piece (for a writer that calls need()).
    KvorSymOut& qs(const std::string& text);
    int flush();
    char* room_;
    char* p_;
    char* end_;
    size_t cap_;
    char local_[KVOR_SYM_PIECE_MAX];
};

// Raw bytes to the output. 1 while writes succeed.
int kvor_sym_raw(const char* s, size_t n);
// depth TABs.
int kvor_sym_tabs(int depth);
// The string s of n bytes in double quotes: "\" -> "\\", '"' -> "\"",
// LF -> "\n", CR -> "\r"; every other byte raw.
int kvor_sym_str(const u_int8_t* s, size_t n);
// depth TABs, ")" and the line end: the close of a list opened at depth.
int kvor_sym_close(int depth);

// Text conversions into *out (replaced, its capacity reused; 1, or 0 for null
// arguments or when memory runs out).
// The overbar rule: a text that is exactly "~" or holds "~{" stays as it is;
// else "~~" is one "~", a single "~" opens "~{" or closes "}" an overbar, a
// blank, ")" or "}" first closes an open one, and the end closes it.
int kvor_sym_overbar(const u_int8_t* s, size_t n, std::string* out);
// The same, appended to what *out holds.
int kvor_sym_overbar_append(const u_int8_t* s, size_t n, std::string* out);
// A legacy text as UTF-8: a valid UTF-8 text as it is, any other text read as
// Latin-1 (each byte its own code point).
int kvor_sym_text(const u_int8_t* s, size_t n, std::string* out);
// 1 when the n bytes are valid UTF-8.
int kvor_sym_utf8_ok(const u_int8_t* s, size_t n);

// The text effects of a property, a text item, a pin name or number:
//   (effects (font (size S S) [(bold yes)] [(italic yes)]) [(justify H V)] [(hide yes)])
// laid out from depth (the "(effects" line) down.
struct KVOR_SYM_EFFECTS {
    long long size;     // in internal units
    u_int8_t bold;      // 1: (bold yes)
    u_int8_t italic;    // 1: (italic yes)
    u_int8_t hjust;     // 0 centre, 1 left, 2 right
    u_int8_t vjust;     // 0 centre, 1 top, 2 bottom
    u_int8_t hide;      // 1: (hide yes)
};
int kvor_sym_effects(int depth, const KVOR_SYM_EFFECTS* e);
// The effects of the model, as KiCad writes them:
//   (effects (font [(face "F")] (size H W) [(line_spacing L)] [(thickness T)]
//   [(bold yes)] [(italic yes)] [(color R G B A)]) [(justify H V)] [(hide yes)])
// with (hide yes) only when hide_inside (KiCad 10 writes a property's hide
// outside its effects). Takes its room with out.need().
void kvor_sym_effects_put(KvorSymOut& out, int depth, const KvorSymEffects& e, bool hide_inside = true);
// (color R G B A) at depth on a line of its own (room with out.need()).
void kvor_sym_color_put(KvorSymOut& out, int depth, const KvorSymColor& c);
// The same into a piece of output, which needs KVOR_SYM_EFFECTS_ROOM(depth)
// bytes of room for it (depth at most 64).
#define KVOR_SYM_EFFECTS_ROOM(depth) (8 * (static_cast<size_t>(depth) + 3) + 2 * KVOR_SYM_NUM_MAX + 120)
void kvor_sym_effects_put(KvorSymOut& out, int depth, const KVOR_SYM_EFFECTS* e);
// (at X Y A) on a line of its own at depth: X and Y legacy lengths (mils),
// A the angle text as it is written ("0", "90", "900", "45", "0.1").
int kvor_sym_at(int depth, long long x, long long y, const char* angle, size_t angle_len);


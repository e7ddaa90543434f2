// The library reader followed by the writer. An input is read into the
// stores, the stores are checked against each other, written, released; the
// output is then read, checked and written again. Properties:
//   - every reference of a component (aliases, fields, footprint filters,
//     graphic elements, pins) and of a graphic element (its record, a
//     polyline's points) lies inside its store; after a successful read the
//     runs of the components cover their stores in order;
//   - the output reads back without error into the same components (the
//     writer loses and changes nothing that was read), and writing those again
//     gives the same bytes;
//   - release leaves every store empty (leaks are the sanitizer's to find);
//   - converted from a file on threads, cut at every line that begins with
//     "DEF ", the input gives the result and the bytes of the conversion in
//     one go;
//   - what was read is also written as a .kicad_sym file: when that succeeds
//     the output is well formed (one top list "(kicad_symbol_lib" closed by the
//     last line ")", parentheses balanced outside strings, every string closed,
//     no raw line end or NUL byte inside one), and it leaves the stores as the
//     legacy writer finds them;
//   - the same bytes read as a documentation file (.dcm) give entries with
//     names, which fold per symbol and are all found again.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kvorfile.h"
#include "kvorfuzz.h"
#include "kvorlib.h"
#include "kvorlibdraw.h"
#include "kvorlibhdr.h"
#include "kvorlibpar.h"
#include "kvorlibpin.h"
#include "kvordcm.h"
#include "kvorsym.h"

namespace kvorfuzz {

// Appends plain values to a text, each ended by a separator.
struct Flat {
    std::string s;
    Flat& operator<<(long long v)
    {
        s += std::to_string(v);
        s += ',';
        return *this;
    }
    Flat& str(const u_int8_t* t)
    {
        s += t ? "\"" + std::string(reinterpret_cast<const char*>(t)) + "\"" : std::string("null");
        s += ',';
        return *this;
    }
};

// One component as the reader understood it, independent of store layout.
inline std::string lib_comp_flat(const KVOR_LIB_COMP& c)
{
    Flat f;
    f.str(c.name).str(c.reference) << c.unused << c.offset << c.pinnumvis << c.pinnamvis << c.units << c.unitlock
                                     << c.power;
    f.s += "\nalias:";
    for (u_int32_t i = 0; i < c.alcount; i++) f.str(kvor_lib_alias[c.alias + i].name);
    auto field = [&](u_int32_t k, bool further) {
        if (k == KVOR_LIB_NONE) {
            f.s += "none,";
            return;
        }
        const KVOR_LIB_FIELD& x = kvor_lib_field[k];
        // Letters the reader did not know (code 0, after its warning) are
        // written as the defaults H, L and B: compared as those.
        f.str(x.name) << x.x0 << x.y0 << x.height << (x.ornt ? x.ornt : 1) << x.vis << (x.hor ? x.hor : 1)
                      << (x.vert ? x.vert : 1) << x.italic << x.bold << x.just;
        // A further field without a name (or named "") is KiCad's "FieldN"
        // (N its number in the file); the writer, which renumbers, names it so.
        const char* n = reinterpret_cast<const char*>(x.fname);
        bool implicit = !n || !*n || (strncmp(n, "Field", 5) == 0 && n[5] && strspn(n + 5, "0123456789") == strlen(n + 5));
        if (further && implicit)
            f.s += "FieldN,";
        else
            f.str(x.fname);
    };
    f.s += "\nfields:";
    for (u_int32_t k : {c.ref, c.val, c.pcb, c.diagram}) field(k, false);
    for (u_int32_t i = 0; i < c.fcount; i++) field(c.field + i, true);
    f.s += "\nfplist:";
    for (u_int32_t i = 0; i < c.flcount; i++) f.str(kvor_lib_fplist[c.fplist + i].name);
    f.s += "\ndraw:";
    for (u_int32_t i = 0; i < c.dcount; i++) {
        const KVOR_LIB_DRAW& d = kvor_lib_draw[c.draw + i];
        f.s += "\n";
        f << d.type << d.unit << d.convert << d.width;
        switch (d.type) {
        case KVOR_LIB_DRAW_POLY:
        case KVOR_LIB_DRAW_BEZIER:
            for (int32_t k = 0; k <= kvor_lib_poly[d.ref].x0; k++)
                f << kvor_lib_poly[d.ref + k].x0 << kvor_lib_poly[d.ref + k].y0;
            break;
        case KVOR_LIB_DRAW_RECT: {
            const KVOR_LIB_RECT& r = kvor_lib_rect[d.ref];
            f << r.x0 << r.y0 << r.x1 << r.y1 << r.fill;
            break;
        }
        case KVOR_LIB_DRAW_ARC: {
            const KVOR_LIB_ARC& a = kvor_lib_arc[d.ref];
            f << a.x0 << a.y0 << a.rad << a.start << a.end << a.xs << a.ys << a.xe << a.ye << a.fill << a.kw << a.noends;
            break;
        }
        case KVOR_LIB_DRAW_RING: {
            const KVOR_LIB_RING& r = kvor_lib_ring[d.ref];
            f << r.x0 << r.y0 << r.rad << r.fill;
            break;
        }
        case KVOR_LIB_DRAW_TEXT: {
            const KVOR_LIB_TEXT& t = kvor_lib_text[d.ref];
            f << t.ornt << t.x0 << t.y0 << t.height << t.unused << t.angle << t.hidden << t.nums;
            f.str(t.text).str(t.style);
            break;
        }
        }
    }
    f.s += "\npins:";
    for (u_int32_t i = 0; i < c.pcount; i++) {
        const KVOR_LIB_PIN& p = kvor_lib_pin[c.pin + i];
        f.s += "\n";
        // A direction the legacy writer does not know (a longer word) is
        // written as "L": compared as left.
        int ornt = p.ornt >= KVOR_LIB_PIN_UP && p.ornt <= KVOR_LIB_PIN_LEFT ? static_cast<int>(p.ornt) : static_cast<int>(KVOR_LIB_PIN_LEFT);
        f.str(p.name) << p.num << p.x0 << p.y0 << p.length << ornt << p.numheight << p.nameheight << p.unit
                      << p.convert << p.etype << p.shape;
        f.str(p.numtext).str(p.shapetext);
    }
    return f.s;
}

// A run [first, first + n) inside a store of count records.
inline bool lib_run_ok(u_int32_t first, u_int32_t n, u_int32_t count)
{
    return n == 0 || (static_cast<u_int64_t>(first) + n <= count);
}

// Checks the stores after a read and takes one text per component.
inline std::string check_lib_stores(bool read_ok, std::vector<std::string>* comps)
{
    comps->clear();
    struct Store {
        const char* name;
        const void* p;
        u_int32_t n;
    } stores[] = {{"alias", kvor_lib_alias, kvor_lib_alias_count}, {"field", kvor_lib_field, kvor_lib_field_count},
                  {"poly", kvor_lib_poly, kvor_lib_poly_count},    {"rect", kvor_lib_rect, kvor_lib_rect_count},
                  {"ring", kvor_lib_ring, kvor_lib_ring_count},    {"arc", kvor_lib_arc, kvor_lib_arc_count},
                  {"text", kvor_lib_text, kvor_lib_text_count},    {"draw", kvor_lib_draw, kvor_lib_draw_count},
                  {"pin", kvor_lib_pin, kvor_lib_pin_count},       {"comp", kvor_lib_comp, kvor_lib_comp_count},
                  {"fplist", kvor_lib_fplist, kvor_lib_fplist_count}};
    for (const Store& s : stores)
        if (s.n && !s.p) return std::string("the ") + s.name + " store has a count but no records";

    // Where the next run of each store must start after a successful read.
    u_int64_t next_alias = 0, next_draw = 0, next_pin = 0, next_fplist = 0;
    for (u_int32_t i = 0; i < kvor_lib_comp_count; i++) {
        const KVOR_LIB_COMP& c = kvor_lib_comp[i];
        const std::string at = "component " + std::to_string(i);
        if (!c.name || !c.reference) return at + " without name or reference";
        if (!lib_run_ok(c.alias, c.alcount, kvor_lib_alias_count)) return at + ": aliases outside their store";
        if (!lib_run_ok(c.field, c.fcount, kvor_lib_field_count)) return at + ": fields outside their store";
        if (!lib_run_ok(c.fplist, c.flcount, kvor_lib_fplist_count)) return at + ": filters outside their store";
        if (!lib_run_ok(c.draw, c.dcount, kvor_lib_draw_count)) return at + ": graphic elements outside their store";
        if (!lib_run_ok(c.pin, c.pcount, kvor_lib_pin_count)) return at + ": pins outside their store";
        for (u_int32_t k : {c.ref, c.val, c.pcb, c.diagram})
            if (k != KVOR_LIB_NONE && k >= kvor_lib_field_count) return at + ": a field outside its store";
        for (u_int32_t k = 0; k < c.alcount; k++)
            if (!kvor_lib_alias[c.alias + k].name) return at + ": an alias without name";
        for (u_int32_t k = 0; k < c.flcount; k++)
            if (!kvor_lib_fplist[c.fplist + k].name) return at + ": a footprint filter without name";
        for (u_int32_t k = 0; k < c.pcount; k++)
            if (!kvor_lib_pin[c.pin + k].name) return at + ": a pin without name";
        for (u_int32_t k = 0; k < c.dcount; k++) {
            const KVOR_LIB_DRAW& d = kvor_lib_draw[c.draw + k];
            const std::string el = at + ", graphic element " + std::to_string(k);
            switch (d.type) {
            case KVOR_LIB_DRAW_POLY:
            case KVOR_LIB_DRAW_BEZIER:
                if (d.ref >= kvor_lib_poly_count || kvor_lib_poly[d.ref].x0 < 0 ||
                    static_cast<u_int64_t>(d.ref) + 1 + static_cast<u_int64_t>(kvor_lib_poly[d.ref].x0) > kvor_lib_poly_count)
                    return el + ": points outside their store";
                break;
            case KVOR_LIB_DRAW_RECT:
                if (d.ref >= kvor_lib_rect_count) return el + ": outside the rect store";
                break;
            case KVOR_LIB_DRAW_ARC:
                if (d.ref >= kvor_lib_arc_count) return el + ": outside the arc store";
                break;
            case KVOR_LIB_DRAW_RING:
                if (d.ref >= kvor_lib_ring_count) return el + ": outside the ring store";
                break;
            case KVOR_LIB_DRAW_TEXT:
                if (d.ref >= kvor_lib_text_count || !kvor_lib_text[d.ref].text) return el + ": a text outside its store";
                break;
            default:
                return el + " of unknown kind " + std::to_string(d.type);
            }
        }
        if (read_ok) {
            if ((c.alcount && c.alias != next_alias) || (c.dcount && c.draw != next_draw) ||
                (c.pcount && c.pin != next_pin) || (c.flcount && c.fplist != next_fplist))
                return at + ": a run does not follow the one before";
            next_alias += c.alcount;
            next_draw += c.dcount;
            next_pin += c.pcount;
            next_fplist += c.flcount;
        }
        comps->push_back(lib_comp_flat(c));
    }
    if (read_ok && (next_alias != kvor_lib_alias_count || next_draw != kvor_lib_draw_count ||
                    next_pin != kvor_lib_pin_count || next_fplist != kvor_lib_fplist_count))
        return "records that no component reaches after a successful read";
    return "";
}

inline std::string check_lib_released()
{
    if (kvor_lib_alias || kvor_lib_alias_count || kvor_lib_field || kvor_lib_field_count || kvor_lib_poly ||
        kvor_lib_poly_count || kvor_lib_rect || kvor_lib_rect_count || kvor_lib_ring || kvor_lib_ring_count ||
        kvor_lib_arc || kvor_lib_arc_count || kvor_lib_text || kvor_lib_text_count || kvor_lib_draw ||
        kvor_lib_draw_count || kvor_lib_pin || kvor_lib_pin_count || kvor_lib_comp || kvor_lib_comp_count ||
        kvor_lib_fplist || kvor_lib_fplist_count || kvor_lib_header.header)
        return "a store is not empty after kvor_lib_free";
    return "";
}

// A .kicad_sym text is well formed: "" when it is, else what is wrong.
inline std::string check_sym_form(const char* s, size_t n)
{
    static const char kHead[] = "(kicad_symbol_lib\n";
    if (n < sizeof kHead || memcmp(s, kHead, sizeof kHead - 1) != 0) return "the output does not begin with (kicad_symbol_lib";
    if (s[n - 2] != ')' || s[n - 1] != '\n') return "the output does not end with \")\\n\"";
    long depth = 0;
    bool in_str = false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c == 0) return "a NUL byte at " + std::to_string(i);
        if (in_str) {
            if (c == '\\') {
                if (++i >= n) return "a backslash ends the output";
                if (s[i] == 0) return "a NUL byte at " + std::to_string(i);
            } else if (c == '"') {
                in_str = false;
            } else if (c == '\n' || c == '\r') {
                return "a raw line end inside a string at byte " + std::to_string(i);
            }
            continue;
        }
        if (c == '"') {
            in_str = true;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth < 0) return "a \")\" that closes nothing at byte " + std::to_string(i);
            if (depth == 0 && i != n - 2) return "the top list closes before the end, at byte " + std::to_string(i);
        }
    }
    if (in_str) return "a string is not closed";
    if (depth != 0) return "unbalanced parentheses: depth " + std::to_string(depth) + " at the end";
    return "";
}

// The stores after a read written as a .kicad_sym file into memory; its form
// checked when the writer succeeds. The stores must stay as they were.
inline std::string sym_pass(const std::vector<std::string>& comps)
{
    Output out;
    if (!begin_output(out)) return "cannot open the output stream";
    int ok = kvor_lib_sym_print(KVOR_LIB_NONE, nullptr);
    end_output(out);
    std::string fail;
    if (ok && !out.ok) fail = "a write to the memory output failed";
    if (fail.empty() && ok) fail = check_sym_form(out.buf, out.len);
    if (fail.empty()) {
        std::vector<std::string> after;
        fail = check_lib_stores(true, &after);
        if (fail.empty() && after != comps) fail = "the stores change when written as a .kicad_sym file";
        if (!fail.empty()) fail = "after the .kicad_sym writer: " + fail;
    }
    free_output(out);
    return fail;
}

// The input as a documentation file: every entry has a name; after folding
// them (every other name a symbol), each kept entry is found under its name.
inline std::string check_doc(const uint8_t* data, size_t size)
{
    kvor_lib_doc_read_text("fuzz.dcm", data, size);
    for (u_int32_t i = 0; i < kvor_lib_doc_count; i++)
        if (!kvor_lib_doc[i].name) return "a documentation entry without a name";
    u_int32_t seen = 0;
    auto every_other = [](const u_int8_t*, void* ctx) { return ++*static_cast<u_int32_t*>(ctx) % 2 == 0 ? 1 : 0; };
    std::string fail;
    if (!kvor_lib_doc_merge(every_other, &seen)) fail = "the documentation entries cannot be folded";
    for (u_int32_t i = 0; fail.empty() && i < kvor_lib_doc_count; i++)
        if (kvor_lib_doc_find(kvor_lib_doc[i].name) != &kvor_lib_doc[i]) fail = "a folded entry is not found by its name";
    kvor_lib_doc_free();
    if (fail.empty() && (kvor_lib_doc || kvor_lib_doc_count)) fail = "the documentation store is not empty after its release";
    return fail;
}

// One pass: read data, check, write into out, release.
inline std::string lib_pass(const uint8_t* data, size_t size, bool with_fd, int* read_ok, int* print_ok,
                            std::vector<std::string>* comps, Output* out)
{
    FILE* f = open_input(data, size, with_fd);
    if (!f) return "cannot open the input stream";
    use_input(f);
    *read_ok = kvor_lib_read();
    end_input();
    std::string fail = check_lib_stores(*read_ok != 0, comps);
    // With broken references the writers are not asked to follow them.
    if (fail.empty() && *read_ok) fail = sym_pass(*comps);
    if (!begin_output(*out)) {
        kvor_lib_free();
        return "cannot open the output stream";
    }
    // With broken references the writer is not asked to follow them.
    *print_ok = fail.empty() ? kvor_lib_print() : 0;
    end_output(*out);
    kvor_lib_free();
    if (fail.empty()) fail = check_lib_released();
    if (fail.empty() && !out->ok) fail = "a write to the memory output failed";
    return fail;
}

// The library conversion from a file on threads, cut at every definition,
// against the conversion in one go.
inline std::string check_lib_parallel(const uint8_t* data, size_t size)
{
    return check_parallel(
        FileConversion{&kvor_lib_par_min, &kvor_lib_par_piece, &kvor_lib_par_threads, kvor_lib_recover, "lib",
                       check_lib_released},
        data, size);
}

inline std::string check_lib(const uint8_t* data, size_t size)
{
    std::vector<std::string> c1, c2, c3;
    Output o1, o2, o3;
    int r1 = 0, w1 = 0, r2 = 0, w2 = 0, r3 = 0, w3 = 0;
    std::string fail = tagged("first read", lib_pass(data, size, size % 2 == 1, &r1, &w1, &c1, &o1));
    if (fail.empty() && r1 && !w1) fail = "a library that was read cannot be written";
    if (fail.empty()) fail = tagged("reading the output", lib_pass(reinterpret_cast<const uint8_t*>(o1.buf), o1.len, false, &r2, &w2, &c2, &o2));
    if (fail.empty() && !r2) fail = "the writer's output does not read back";
    if (fail.empty() && w1 && !w2) fail = "the output of a complete write cannot be written again";
    if (fail.empty() && c1.size() != c2.size())
        fail = std::to_string(c1.size()) + " components read back as " + std::to_string(c2.size());
    for (size_t i = 0; fail.empty() && i < c1.size(); i++)
        if (c1[i] != c2[i])
            fail = "component " + std::to_string(i) + " changes when read back " +
                   first_difference(c1[i].data(), c1[i].size(), c2[i].data(), c2[i].size());
    if (fail.empty() && (o1.len != o2.len || memcmp(o1.buf, o2.buf, o1.len) != 0))
        fail = "a second conversion changes the output " + first_difference(o1.buf, o1.len, o2.buf, o2.len);
    // The same input once more gives the same output: no state survives a run.
    if (fail.empty()) fail = tagged("second run", lib_pass(data, size, size % 2 == 0, &r3, &w3, &c3, &o3));
    if (fail.empty() && (r3 != r1 || w3 != w1 || o3.len != o1.len || memcmp(o3.buf, o1.buf, o1.len) != 0))
        fail = "a second run on the same input differs from the first";
    if (fail.empty()) fail = tagged("threads", check_lib_parallel(data, size));
    if (fail.empty()) fail = tagged("as a documentation file", check_doc(data, size));
    free_output(o1);
    free_output(o2);
    free_output(o3);
    return fail;
}

} // namespace kvorfuzz

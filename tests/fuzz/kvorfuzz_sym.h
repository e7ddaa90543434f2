// The .kicad_sym reader. Properties:
//   - no crash, leak or undefined behaviour on any bytes;
//   - the model read holds what KiCad holds: the five mandatory properties
//     first and in their order, pin angles of 0, 90, 180 or 270, pin types
//     and shapes inside their tables, lengths within KiCad's bound, no
//     empty unit sub-symbol, no drawing in a derived symbol;
//   - read on threads (cut between the top-level symbols) it gives the
//     result and the model of the read in one pass;
//   - what the writer makes of the model reads back without a word (no
//     warning, no error), and written again gives the same lines (in
//     another order only where arcs tie: KiCad's own re-save of its output
//     swaps such arcs, and kvor's does the same).
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "kvorcon.h"
#include "kvorfuzz.h"
#include "kvorout.h"
#include "kvorsexp.h"
#include "kvorsymlib.h"
#include "kvorsymnorm.h"

namespace kvorfuzz {

inline void dump_effects(const KvorSymEffects& e, std::string* o)
{
    *o += "fx " + std::to_string(e.has_face) + e.face + " " + std::to_string(e.size_h) + " " +
          std::to_string(e.size_w) + " " + std::to_string(e.line_spacing) + " " + std::to_string(e.thickness) +
          std::to_string(e.bold) + std::to_string(e.italic) + std::to_string(e.color.set) + " " +
          std::to_string(e.color.r) + " " + std::to_string(e.color.g) + " " + std::to_string(e.color.b) + " " +
          std::to_string(e.color.a) + " " + std::to_string(e.hjust) + std::to_string(e.vjust) +
          std::to_string(e.hide) + "\n";
}

// The model as text, every member that the writers read.
inline std::string dump_sym_lib(const KvorSymLib& lib)
{
    std::string o = std::to_string(lib.version) + " " + lib.generator + " " + lib.generator_version + "\n";
    auto pt = [&o](const KvorSymPt& p) { o += " " + std::to_string(p.x) + "," + std::to_string(p.y); };
    for (const auto& s : lib.symbols) {
        o += "symbol " + s.name + " < " + s.extends + " " + std::to_string(s.power) + std::to_string(s.power_local) +
             std::to_string(s.pin_numbers_hide) + std::to_string(s.pin_names_hide) + " " +
             std::to_string(s.pin_names_offset) + std::to_string(s.exclude_from_sim) + std::to_string(s.in_bom) +
             std::to_string(s.on_board) + std::to_string(s.in_pos_files) +
             std::to_string(s.duplicate_pin_numbers_are_jumpers) + std::to_string(s.embedded_fonts) +
             std::to_string(s.line) + "\n";
        for (const auto& f : s.files)
            o += "file " + f.name + " " + std::to_string(f.type) + " " + f.data + " " + f.checksum + "\n";
        for (const auto& p : s.properties) {
            o += "prop " + p.name + "=" + p.value;
            pt(p.at);
            o += " " + std::to_string(p.angle) + std::to_string(p.show_name) + std::to_string(p.do_not_autoplace) +
                 std::to_string(p.is_private) + " " + std::to_string(p.line) + "\n";
            dump_effects(p.effects, &o);
        }
        for (const auto& u : s.units) {
            o += "unit " + std::to_string(u.unit) + "_" + std::to_string(u.body) + " " +
                 std::to_string(u.has_unit_name) + u.unit_name + " " + std::to_string(u.line) + "\n";
            for (const auto& i : u.items) {
                o += "item " + std::to_string(i.kind) + std::to_string(i.is_private);
                pt(i.a);
                pt(i.b);
                pt(i.mid);
                pt(i.center);
                o += " " + std::to_string(i.radius) + " " + std::to_string(i.pts.size());
                for (const auto& p : i.pts) pt(p);
                o += " " + std::to_string(i.stroke.width) + std::to_string(i.stroke.type) +
                     std::to_string(i.stroke.color.set) + std::to_string(i.fill.type) + " " + i.text;
                pt(i.at);
                pt(i.size);
                o += " " + std::to_string(i.angle) + " " + std::to_string(i.margins[0]) + " " +
                     std::to_string(i.line) + "\n";
                dump_effects(i.effects, &o);
            }
            for (const auto& p : u.pins) {
                o += "pin " + std::to_string(p.type) + " " + std::to_string(p.shape);
                pt(p.at);
                o += " " + std::to_string(p.angle) + " " + std::to_string(p.length) + std::to_string(p.hide) + " " +
                     p.name + " " + p.number + " " + std::to_string(p.name_size) + " " +
                     std::to_string(p.number_size) + " " + std::to_string(p.line);
                for (const auto& a : p.alternates)
                    o += " alt " + a.name + std::to_string(a.type) + std::to_string(a.shape);
                o += "\n";
            }
        }
    }
    return o;
}

inline std::string check_sym_model(const KvorSymLib& lib)
{
    static const char* const mand[5] = {"Reference", "Value", "Footprint", "Datasheet", "Description"};
    static constexpr KvorIU bound = 1518485687;
    auto far = [](const KvorSymPt& p) { return p.x > bound || p.x < -bound || p.y > bound || p.y < -bound; };
    for (const auto& s : lib.symbols) {
        if (s.properties.size() < 5) return "symbol " + s.name + " with fewer than 5 properties";
        for (int i = 0; i < 5; i++)
            if (s.properties[i].name != mand[i]) return "symbol " + s.name + ": property " + std::to_string(i);
        if (!s.extends.empty() && !s.units.empty()) return "derived symbol " + s.name + " with units";
        for (const auto& p : s.properties)
            if (p.name.empty()) return "a property without a name";
        for (const auto& u : s.units) {
            if (u.items.empty() && u.pins.empty()) return "an empty unit";
            for (const auto& p : u.pins) {
                if (p.angle != 0 && p.angle != 90 && p.angle != 180 && p.angle != 270) return "pin angle";
                if (p.type >= KVOR_SYM_PIN_TYPE_COUNT || p.shape >= KVOR_SYM_PIN_SHAPE_COUNT) return "pin table";
                if (far(p.at)) return "pin beyond the bound";
            }
            for (const auto& i : u.items) {
                if (far(i.a) || far(i.b) || far(i.at)) return "item beyond the bound";
                for (const auto& p : i.pts)
                    if (far(p)) return "point beyond the bound";
            }
        }
    }
    return "";
}

inline std::string check_sym(const uint8_t* data, size_t size)
{
    const char* d = reinterpret_cast<const char*>(data);
    {
        // The top-level scan in line-aligned runs on threads gives the one
        // pass's lists and message.
        KvorSexpTop a, b;
        KvorSexpError ea, eb;
        int ra = kvor_sexp_top_threads(d, size, &a, &ea, 1);
        int rb = kvor_sexp_top_threads(d, size, &b, &eb, 3);
        if (ra != rb || a.lists != b.lists || a.open != b.open || a.close != b.close || a.head != b.head ||
            a.head_len != b.head_len || a.stray != b.stray)
            return "top-level scan on threads: another result";
        if (!ra && (ea.off != eb.off || ea.line != eb.line || ea.col != eb.col || ea.what != eb.what))
            return "top-level scan on threads: another message";
    }
    size_t keep = kvor_sym_read_par_min;
    KvorSymLib one, par;
    kvor_sym_read_par_min = static_cast<size_t>(-1);
    int r1 = kvor_sym_lib_read(d, size, "fuzz-input", &one);
    kvor_sym_read_par_min = 0;
    int r2 = kvor_sym_lib_read(d, size, "fuzz-input", &par);
    kvor_sym_read_par_min = keep;
    if (r1 != r2) return "read on threads: result " + std::to_string(r2) + ", in one pass " + std::to_string(r1);
    if (!r1) return "";
    std::string a = dump_sym_lib(one), b = dump_sym_lib(par);
    if (a != b) return "read on threads: another model " + first_difference(a.data(), a.size(), b.data(), b.size());
    {
        // The conversion's reader that writes its symbols as it reads them:
        // the whole model's bytes and as many messages.
        long v = kvor_sym_file_version(d, size);
        int rule = kvor_sym_version_rule(v), kicad = kvor_sym_version_kicad(v);
        if (rule == KVOR_SYM_VERSION_OWN || rule == KVOR_SYM_VERSION_OLDER) {
            auto taken = [](std::string* out) {
                size_t n = 0;
                char* p = kvor_out_memory_take(&n);
                kvor_out_reset();
                if (p) out->assign(p, n);
                free(p);
                return p != nullptr || n == 0;
            };
            int quiet = kvor_con_quiet;
            kvor_con_quiet = 1;
            unsigned long c0 = kvor_con_dropped;
            KvorSymLib wl, tl;
            KvorSymTexts tt;
            int a1 = kvor_sym_lib_read_as(d, size, "fuzz-input", &wl, kicad, true);
            unsigned long c1 = kvor_con_dropped;
            kvor_sym_read_par_min = 0;
            int a2 = kvor_sym_lib_read_texts(d, size, "fuzz-input", &tl, kicad, false, &tt);
            kvor_sym_read_par_min = keep;
            unsigned long c2 = kvor_con_dropped;
            kvor_con_quiet = quiet;
            if (a1 != a2) return "read as texts: result " + std::to_string(a2) + ", whole " + std::to_string(a1);
            if (c1 - c0 != c2 - c1) return "read as texts: another number of messages";
            if (a1) {
                std::string x, y;
                kvor_out_memory();
                int o1 = kvor_sym_lib_write(wl, kicad);
                taken(&x);
                kvor_out_memory();
                int o2 = kvor_sym_lib_write_texts(tl, tt, kicad);
                taken(&y);
                if (o1 != o2 || x != y)
                    return "written from texts: other bytes " + first_difference(x.data(), x.size(), y.data(), y.size());
            }
        }
    }
    std::string fail = tagged("model", check_sym_model(one));
    if (!fail.empty()) return fail;
    // The writer's text: KiCad 9's header, then read again and written again.
    one.version = KVOR_SYM_VERSION_9;
    if (one.generator.empty()) one.generator = "kvor";  // as the conversion fills it in
    one.generator_quoted = true;
    auto write = [](const KvorSymLib& lib, std::string* out) {
        kvor_out_memory();
        int ok = kvor_sym_lib_write(lib);
        size_t n = 0;
        char* p = kvor_out_memory_take(&n);
        kvor_out_reset();
        if (p) out->assign(p, n);
        free(p);
        return ok && p;
    };
    std::string w1, w2;
    if (!write(one, &w1)) return "the writer failed";
    KvorSymLib again;
    unsigned long said = kvor_con_dropped;
    int quiet = kvor_con_quiet;
    kvor_con_quiet = 1;
    int r3 = kvor_sym_lib_read(w1.data(), w1.size(), "fuzz-output", &again);
    kvor_con_quiet = quiet;
    if (!r3) return "the writer's output does not read back: " + shown(w1.data(), w1.size());
    if (kvor_con_dropped != said) return "the writer's output reads back with a warning: " + shown(w1.data(), w1.size());
    if (!write(again, &w2)) return "the writer failed on its own output";
    if (w1 != w2) {
        auto lines = [](const std::string& t) {
            std::vector<std::string> v;
            size_t i = 0;
            while (i < t.size()) {
                size_t e = t.find('\n', i);
                if (e == std::string::npos) e = t.size();
                v.push_back(t.substr(i, e - i));
                i = e + 1;
            }
            std::sort(v.begin(), v.end());
            return v;
        };
        if (lines(w1) != lines(w2))
            return "written twice, other lines " + first_difference(w1.data(), w1.size(), w2.data(), w2.size());
    }
    return "";
}

}  // namespace kvorfuzz

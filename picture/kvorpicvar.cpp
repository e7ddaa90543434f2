#include "kvorpicvar.h"

#include <cstring>

#include "kvorsym.h"

namespace {

const size_t kMaxShown = size_t(1) << 20;  // bytes of an expansion

bool same_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct Resolver {
    const KvorSymbol& sym;
    const KvorSymbol* parent;
    int kicad;

    // The value of the variable token into *v; false when there is none.
    bool resolve(const std::string& token, std::string* v) const
    {
        if (token.empty()) {
            v->clear();
            return true;
        }
        for (const KvorSymProperty& p : sym.properties)
            if (p.name.compare(0, 3, "ki_") != 0 && same_name(p.name, token)) {
                *v = p.value;
                return true;
            }
        if (token == "SYMBOL_NAME") {
            *v = sym.name;
        } else if (token == "SYMBOL_DESCRIPTION") {
            *v = kvor_pic_field_value(sym, "Description");
            if (v->empty() && parent && kicad < 10) *v = kvor_pic_field_value(*parent, "Description");
        } else if (token == "SYMBOL_KEYWORDS") {
            *v = kvor_pic_field_value(sym, "ki_keywords");
            if (v->empty() && parent) *v = kvor_pic_field_value(*parent, "ki_keywords");
        } else if (token == "FOOTPRINT_LIBRARY" || token == "FOOTPRINT_NAME") {
            // The library before the first ":" (all of it without one), the
            // name after it, up to a second.
            std::string fp = kvor_pic_field_value(sym, "Footprint");
            size_t colon = fp.find(':');
            if (token == "FOOTPRINT_LIBRARY") {
                *v = fp.substr(0, colon);
            } else if (colon == std::string::npos) {
                v->clear();
            } else {
                size_t end = fp.find(':', colon + 1);
                *v = fp.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
            }
        } else if (token == "EXCLUDE_FROM_BOM") {
            *v = sym.in_bom ? "" : "Excluded from BOM";
        } else if (token == "EXCLUDE_FROM_SIM") {
            *v = sym.exclude_from_sim ? "Excluded from simulation" : "";
        } else if (token == "EXCLUDE_FROM_BOARD") {
            *v = sym.on_board ? "" : "Excluded from board";
        } else if (token == "SYMBOL_LIBRARY" || token == "DNP" || token == "SIM.PARAMS" || token == "SIM.DEVICE" ||
                   token == "SIM.PINS" || token == "SIM.TYPE" || token == "SIM.NAME" || token == "SIM.LIBRARY") {
            // No library nickname, no schematic; no simulation field of that name.
            v->clear();
        } else {
            return false;
        }
        return true;
    }
};

// "\${" made "${" (KiCad 10's escape of a "${" that is no variable).
void unescape_dollar(std::string* s)
{
    size_t w = 0;
    for (size_t r = 0; r < s->size(); r++) {
        if ((*s)[r] == '\\' && s->compare(r + 1, 2, "${") == 0) continue;
        (*s)[w++] = (*s)[r];
    }
    s->resize(w);
}

// One reading of KiCad 9's: each "${" up to the next "}" (or the end) a
// name, its value put in its place (not read again in this pass), a name
// without one kept, closed by a "}". 0 when the text would grow past the
// bound.
int pass9(const Resolver& r, const std::string& in, std::string* out)
{
    out->clear();
    std::string token, v;
    for (size_t i = 0; i < in.size();) {
        if (in.compare(i, 2, "${") != 0) {
            out->push_back(in[i++]);
            continue;
        }
        size_t end = in.find('}', i + 2);
        if (end == std::string::npos) end = in.size();
        token.assign(in, i + 2, end - i - 2);
        if (r.resolve(token, &v))
            *out += v;
        else
            *out += "${" + token + "}";
        if (out->size() > kMaxShown) return 0;
        i = end + 1;
    }
    return 1;
}

// One reading of KiCad 10's at depth d: a name runs to its matching "}"
// (each "${" inside opens one more), and its own variables are read first
// (at depth d + 1, while that is at most 13); "\${" is kept for the end.
int pass10(const Resolver& r, const std::string& in, int d, std::string* out)
{
    out->clear();
    std::string token, v;
    for (size_t i = 0; i < in.size();) {
        if (in[i] == '\\' && in.compare(i + 1, 2, "${") == 0) {
            *out += "\\${";
            i += 3;
            continue;
        }
        if (in.compare(i, 2, "${") != 0) {
            out->push_back(in[i++]);
            continue;
        }
        size_t j = i + 2;
        for (int level = 1; j < in.size(); j++) {
            if (in.compare(j, 2, "${") == 0) {
                level++;
                j++;
            } else if (in[j] == '}' && --level == 0) {
                break;
            }
        }
        std::string raw(in, i + 2, (j < in.size() ? j : in.size()) - i - 2);
        if (d + 1 <= 13 && raw.find("${") != std::string::npos) {
            if (!pass10(r, raw, d + 1, &token)) return 0;
        } else {
            token.swap(raw);
        }
        if (r.resolve(token, &v)) {
            unescape_dollar(&v);
            *out += v;
        } else {
            *out += "${" + token + "}";
        }
        if (out->size() > kMaxShown) return 0;
        i = j + 1;
    }
    return 1;
}

} // namespace

std::string kvor_pic_shown(const std::string& text, const KvorSymbol& sym, const KvorSymbol* parent, int kicad)
{
    std::string s = text;
    if (s.find("${") != std::string::npos) {
        Resolver r{sym, parent, kicad};
        const int passes = kicad >= 10 ? 12 : 5;
        std::string next;
        for (int d = 0; d < passes; d++) {
            int ok = kicad >= 10 ? pass10(r, s, d, &next) : pass9(r, s, &next);
            if (!ok || next == s) break;
            s.swap(next);
            if (s.find("${") == std::string::npos) break;
        }
        if (kicad >= 10) unescape_dollar(&s);
    }
    if (s.find('{') == std::string::npos) return s;
    std::string shown;
    kvor_sym_name_unescape(reinterpret_cast<const u_int8_t*>(s.data()), s.size(), &shown);
    return shown;
}

std::string kvor_pic_field_value(const KvorSymbol& sym, const char* name)
{
    for (const KvorSymProperty& p : sym.properties)
        if (p.name == name) return p.value;
    return std::string();
}

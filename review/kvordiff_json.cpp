// The JSON report (kvordiff.h), for the machines: every symbol added,
// removed, renamed or changed, and per changed symbol its attributes,
// properties, pins, drawing and units.
#include <cstdio>
#include <new>
#include <string>

#include "kvorcon.h"
#include "kvordiff.h"
#include "kvordiff_lint.h"
#include "kvorjson.h"

namespace {

// A JSON string, escaped for a page's script too (< & U+2028 U+2029), so
// that the report may stand inside one.
void str(std::string* out, const std::string& s)
{
    *out += '"';
    kvor_json_esc(out, s, true);
    *out += '"';
}

void key(std::string* out, const char* k)
{
    *out += '"';
    *out += k;
    *out += "\":";
}

void change(std::string* out, u_int8_t c)
{
    key(out, "change");
    str(out, kvor_diff_change_names[c]);
}

// {"what": W, "old": O, "new": N}
void aspect(std::string* out, const char* w, const std::string& o, const std::string& n)
{
    *out += '{';
    key(out, "what");
    str(out, w);
    *out += ',';
    key(out, "old");
    str(out, o);
    *out += ',';
    key(out, "new");
    str(out, n);
    *out += '}';
}

void what(std::string* out, const std::vector<KvorDiffAspect>& v)
{
    key(out, "what");
    *out += '[';
    for (size_t i = 0; i < v.size(); i++) {
        if (i) *out += ',';
        str(out, v[i].what);
    }
    *out += "],";
    key(out, "changes");
    *out += '[';
    for (size_t i = 0; i < v.size(); i++) {
        if (i) *out += ',';
        aspect(out, v[i].what, v[i].old_text, v[i].new_text);
    }
    *out += ']';
}

void place(std::string* out, int unit, int body)
{
    key(out, "unit");
    *out += std::to_string(unit);
    *out += ',';
    key(out, "body_style");
    *out += std::to_string(body);
    *out += ',';
}

void value_or_null(std::string* out, const char* k, const KvorSymProperty* p)
{
    key(out, k);
    if (p)
        str(out, p->value);
    else
        *out += "null";
}

// With --lint: "lint": {"added": [...], "removed": [...]}, each finding
// {"rule", "severity", "message", "line", "column"} (its line in the new
// file when added, in the old when removed; 0 when unknown), with
// "symbol" for a derived symbol's that inherits the entry's change, then
// the entry's closing brace.
void lint_close(std::string* out, const KvorDiffSymbol& s, bool linted)
{
    if (linted) {
        *out += ",\n  ";
        key(out, "lint");
        *out += '{';
        for (int removed = 0; removed < 2; removed++) {
            const std::vector<KvorLintFinding>& v = removed ? s.lint_removed : s.lint_added;
            if (removed) *out += ',';
            key(out, removed ? "removed" : "added");
            *out += '[';
            for (size_t i = 0; i < v.size(); i++) {
                const KvorLintFinding& f = v[i];
                *out += i ? ",{" : "{";
                key(out, "rule");
                str(out, f.rule < kvor_lint_rule_count ? kvor_lint_rules[f.rule].number : "");
                *out += ',';
                key(out, "severity");
                str(out, f.severity == KVOR_LINT_ERROR ? "error" : "warning");
                *out += ',';
                key(out, "message");
                str(out, f.message);
                *out += ',';
                key(out, "line");
                *out += std::to_string(f.line);
                *out += ',';
                key(out, "column");
                *out += std::to_string(f.column);
                if (kvor_diff_lint_inherited(s, f)) {
                    *out += ',';
                    key(out, "symbol");
                    str(out, f.symbol);
                }
                *out += '}';
            }
            *out += ']';
        }
        *out += '}';
    }
    *out += '}';
}

void symbol(std::string* out, const KvorDiffSymbol& s, bool linted)
{
    *out += '{';
    key(out, "name");
    str(out, s.name);
    *out += ',';
    change(out, s.change);
    if (s.change == KVOR_DIFF_RENAMED) {
        *out += ',';
        key(out, "from");
        str(out, s.from);
    }
    if (s.change != KVOR_DIFF_CHANGED) {
        lint_close(out, s, linted);
        return;
    }
    *out += ",\n  ";
    key(out, "attributes");
    *out += '[';
    for (size_t i = 0; i < s.attributes.size(); i++) {
        if (i) *out += ',';
        aspect(out, s.attributes[i].what, s.attributes[i].old_text, s.attributes[i].new_text);
    }
    *out += "],\n  ";
    key(out, "properties");
    *out += '[';
    for (size_t i = 0; i < s.properties.size(); i++) {
        const KvorDiffProperty& p = s.properties[i];
        *out += i ? ",{" : "{";
        key(out, "name");
        str(out, p.name);
        *out += ',';
        change(out, p.change);
        *out += ',';
        value_or_null(out, "old", p.a);
        *out += ',';
        value_or_null(out, "new", p.b);
        *out += ',';
        what(out, p.what);
        *out += '}';
    }
    *out += "],\n  ";
    key(out, "pins");
    *out += '[';
    for (size_t i = 0; i < s.pins.size(); i++) {
        const KvorDiffPin& p = s.pins[i];
        *out += i ? ",{" : "{";
        key(out, "number");
        str(out, p.number);
        *out += ',';
        place(out, p.unit, p.body);
        change(out, p.change);
        *out += ',';
        key(out, "name");
        str(out, p.b ? p.b->name : p.a->name);
        *out += ',';
        what(out, p.what);
        *out += '}';
    }
    *out += "],\n  ";
    key(out, "drawing");
    *out += '[';
    for (size_t i = 0; i < s.drawing.size(); i++) {
        const KvorDiffDrawing& g = s.drawing[i];
        *out += i ? ",{" : "{";
        place(out, g.unit, g.body);
        change(out, g.change);
        *out += ',';
        key(out, "kind");
        str(out, kvor_diff_kind_name(g.kind));
        *out += ',';
        what(out, g.what);
        *out += '}';
    }
    *out += "],\n  ";
    key(out, "units");
    *out += '[';
    bool first = true;
    for (const KvorDiffUnit& u : s.units) {
        if (u.change != KVOR_DIFF_ADDED && u.change != KVOR_DIFF_REMOVED) continue;
        *out += first ? "{" : ",{";
        first = false;
        place(out, u.unit, u.body);
        change(out, u.change);
        *out += '}';
    }
    *out += "],\n  ";
    key(out, "inheriting");
    *out += '[';
    for (size_t i = 0; i < s.inheriting.size(); i++) {
        if (i) *out += ',';
        str(out, s.inheriting[i]);
    }
    *out += ']';
    lint_close(out, s, linted);
}

}  // namespace

namespace {

void json(const KvorDiff& d, std::string* out)
{
    *out += '{';
    key(out, "same");
    *out += d.same ? "true" : "false";
    *out += ",\n";
    key(out, "old");
    str(out, d.a ? d.a->path : std::string());
    *out += ",\n";
    key(out, "new");
    str(out, d.b ? d.b->path : std::string());
    *out += ",\n";
    key(out, "summary");
    str(out, kvor_diff_summary(d));
    *out += ",\n";
    key(out, "counts");
    *out += "{\"added\":" + std::to_string(d.added) + ",\"removed\":" + std::to_string(d.removed) +
            ",\"renamed\":" + std::to_string(d.renamed) + ",\"changed\":" + std::to_string(d.changed) + "},\n";
    key(out, "form");
    *out += '[';
    for (size_t i = 0; i < d.form.size(); i++) {
        if (i) *out += ',';
        aspect(out, d.form[i].what, d.form[i].old_text, d.form[i].new_text);
    }
    *out += "],\n";
    key(out, "symbols");
    *out += '[';
    for (size_t i = 0; i < d.symbols.size(); i++) {
        *out += i ? ",\n " : "\n ";
        symbol(out, d.symbols[i], d.linted);
    }
    *out += "\n]}\n";
}

}  // namespace

int kvor_diff_json(const KvorDiff& d, std::string* out)
{
    try {
        json(d, out);
        return 1;
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: --diff: out of memory writing the report\n");
        return 0;
    }
}

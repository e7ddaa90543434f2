// The review page of a comparison (kvordiff_html.h).
#include "kvordiff_html.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "kvordiff_lint.h"
#include "kvorcon.h"
#include "kvorpic.h"
#include "kvorpicesc.h"
#include "kvorpichtml.h"

const char kvor_diff_removed_color[] = "#D62728";
const char kvor_diff_added_color[] = "#1A9A1A";
const char kvor_diff_same_color[] = "#A0A0A0";

// The filter keeps a symbol when every word of the query is in its name,
// its old name or the word of its change (data-k), in any letter case; the
// pictures that wait in <noscript> (its text, as the parser leaves it with
// scripts on) are drawn when their section nears the view, and all of them
// before printing. A link to PAGE#q=WORDS opens the page filtered.
const char kvor_diff_script[] =
    "(function(){var q=document.getElementById('q'),n=document.getElementById('shown'),"
    "all=Array.prototype.slice.call(document.querySelectorAll('section.sym')),"
    "keys=all.map(function(e){return (e.getAttribute('data-k')||'').toLowerCase();});"
    "function draw(e){var t=e.querySelector('noscript');if(!t)return;"
    "var m=document.createElement('template');m.innerHTML=t.textContent;t.replaceWith(m.content);}"
    "var io=window.IntersectionObserver&&new IntersectionObserver(function(es){es.forEach(function(e){"
    "if(e.isIntersecting){io.unobserve(e.target);draw(e.target);}});},{rootMargin:'200% 0px'});"
    "all.forEach(function(e){if(e.querySelector('noscript')){if(io)io.observe(e);else draw(e);}});"
    "addEventListener('beforeprint',function(){all.forEach(draw);});"
    "q.hidden=false;"
    "var h=/^#q=(.*)$/.exec(location.hash);if(h){try{q.value=decodeURIComponent(h[1]);}catch(e){}}"
    "function filter(){var w=q.value.toLowerCase().split(/\\s+/).filter(Boolean),c=0;"
    "all.forEach(function(e,i){var ok=w.every(function(x){return keys[i].indexOf(x)>=0;});"
    "e.hidden=!ok;if(ok)c++;});n.textContent=w.length?c+' shown':'';}"
    "q.addEventListener('input',filter);filter();})();";

const char kvor_diff_style[] =
    ".added{background:#e6ffe6}.removed{background:#ffe8e8}.changed,.renamed{background:#fff6d6}"
    ".old{color:#a31515}.new{color:#116611}"
    "span.badge{font-size:.75em;font-weight:normal;padding:.05em .4em;border-radius:.3em;margin-left:.5em;"
    "border:1px solid #999}"
    ".trio figure{border:1px solid #eee;padding:.2em}"
    ".none{color:#888;font-style:italic;padding:1em}"
    "p.form{margin:.2em 0}";

namespace {

// The sections whose pictures are drawn as the page is read.
const size_t at_once = 16;

std::string unit_text(int unit)
{
    return unit ? kvor_pic_unit_letter(unit) + " (" + std::to_string(unit) + ")" : std::string("all");
}

std::string body_text(int body)
{
    return body == 2 ? "De Morgan" : body == 1 ? "normal" : "both";
}

void esc(std::string* out, const std::string& s) { kvor_pic_esc(out, s); }

// "what: old -> new; ..." of a list of aspects.
void aspects(std::string* out, const std::vector<KvorDiffAspect>& what)
{
    for (size_t i = 0; i < what.size(); i++) {
        if (i) *out += "; ";
        esc(out, what[i].what);
        if (what[i].old_text.empty() && what[i].new_text.empty()) continue;
        *out += ": <span class=old>";
        esc(out, what[i].old_text);
        *out += "</span> \xe2\x86\x92 <span class=new>";
        esc(out, what[i].new_text);
        *out += "</span>";
    }
}

// The picture of one side (or of the overlay) as the page holds it.
struct Pic {
    int unit = 1, body = 1;
};

// The marks of one side's units: per index of the root's units, its items'
// and pins' marks (null: no marks, every item the same on both sides).
struct Marks {
    std::vector<const std::vector<u_int8_t>*> items, pins;
};

Marks marks_of(const KvorDiffSymbol& ds, const KvorSymbol* root, bool old_side)
{
    Marks m;
    if (!root) return m;
    m.items.assign(root->units.size(), nullptr);
    m.pins.assign(root->units.size(), nullptr);
    // The unit records index the units of the roots the comparison drew
    // the two sides from.
    if (root != (old_side ? ds.a_root : ds.b_root)) return m;
    for (const KvorDiffUnit& u : ds.units) {
        long k = old_side ? u.a : u.b;
        if (k < 0 || static_cast<size_t>(k) >= root->units.size()) continue;
        m.items[static_cast<size_t>(k)] = old_side ? &u.a_items : &u.b_items;
        m.pins[static_cast<size_t>(k)] = old_side ? &u.a_pins : &u.b_pins;
    }
    return m;
}

u_int8_t mark_at(const std::vector<u_int8_t>* v, size_t i)
{
    return v && i < v->size() ? (*v)[i] : static_cast<u_int8_t>(KVOR_DIFF_SAME);
}

// root with only the items and pins whose mark keep accepts.
KvorSymbol filtered(const KvorSymbol& root, const Marks& m, bool (*keep)(u_int8_t))
{
    KvorSymbol s = root;
    for (size_t k = 0; k < s.units.size(); k++) {
        const KvorSymUnit& u = root.units[k];
        KvorSymUnit& f = s.units[k];
        f.items.clear();
        f.pins.clear();
        for (size_t i = 0; i < u.items.size(); i++)
            if (keep(mark_at(k < m.items.size() ? m.items[k] : nullptr, i))) f.items.push_back(u.items[i]);
        for (size_t i = 0; i < u.pins.size(); i++)
            if (keep(mark_at(k < m.pins.size() ? m.pins[k] : nullptr, i))) f.pins.push_back(u.pins[i]);
    }
    return s;
}

bool keep_same(u_int8_t m) { return m == KVOR_DIFF_SAME; }
bool keep_other(u_int8_t m) { return m != KVOR_DIFF_SAME; }

// Every paint of the scene in one colour: outlines, filled shapes and
// texts in c; the body's background fill left out (it would hide the
// layers beneath).
void recolour(KvorPicScene* sc, const char* c)
{
    std::vector<KvorPicShape> kept;
    kept.reserve(sc->shapes.size());
    for (KvorPicShape& s : sc->shapes) {
        if (!s.paint.fill.empty()) s.paint.fill = s.paint.fill == kvor_pic_background ? "" : c;
        if (!s.paint.stroke.empty()) s.paint.stroke = c;
        s.paint.fill_opacity = 1;
        if (!s.paint.fill.empty() || !s.paint.stroke.empty()) kept.push_back(std::move(s));
    }
    sc->shapes.swap(kept);
    for (KvorPicText& t : sc->texts) t.color = c;
    for (KvorPicText& t : sc->fields) t.color = c;
}

void append(KvorPicScene* to, KvorPicScene&& from)
{
    for (KvorPicShape& s : from.shapes) to->shapes.push_back(std::move(s));
    for (KvorPicText& t : from.texts) to->texts.push_back(std::move(t));
    for (KvorPicText& t : from.fields) to->fields.push_back(std::move(t));
    to->box_draw.add(from.box_draw);
    to->box_fields.add(from.box_fields);
}

// sym with only the properties whose names are (or, with out, are not) in
// names.
KvorSymbol with_properties(const KvorSymbol& sym, const std::set<std::string>& names, bool in)
{
    KvorSymbol s = sym;
    s.units.clear();
    s.properties.clear();
    for (const KvorSymProperty& p : sym.properties)
        if ((names.count(p.name) != 0) == in) s.properties.push_back(p);
    return s;
}

// A side's picture: its drawing and fields, as the library page draws it.
bool draw_side(const KvorSymLib& lib, const KvorSymbol* sym, int unit, int body, int units, KvorPicScene* sc)
{
    if (!sym) return false;
    const KvorSymbol* root = kvor_pic_root(lib, *sym);
    if (!root || unit > kvor_pic_unit_count(*root) || (body == 2 && !kvor_pic_demorgan(*root))) return false;
    kvor_pic_draw(*root, unit, body, sc);
    kvor_pic_fields(*sym, unit, units, sc);
    return true;
}

// The overlay: what both sides hold grey, the old side of the rest red, the
// new side green (fields by the properties that changed).
KvorPicScene overlay(const KvorDiff& d, const KvorDiffSymbol& ds, int unit, int body, int units)
{
    KvorPicScene all;
    const KvorSymbol* ra = ds.a ? kvor_pic_root(d.a->lib, *ds.a) : nullptr;
    const KvorSymbol* rb = ds.b ? kvor_pic_root(d.b->lib, *ds.b) : nullptr;
    std::set<std::string> changed;
    for (const KvorDiffProperty& p : ds.properties) changed.insert(p.name);
    auto layer = [&](const KvorSymbol* root, const KvorSymbol* sym, bool old_side, bool (*keep)(u_int8_t),
                     const char* colour, bool fields_in) {
        if (!root || unit > kvor_pic_unit_count(*root) || (body == 2 && !kvor_pic_demorgan(*root))) return;
        KvorPicScene sc;
        KvorSymbol f = filtered(*root, marks_of(ds, root, old_side), keep);
        kvor_pic_draw(f, unit, body, &sc);
        kvor_pic_fields(with_properties(*sym, changed, fields_in), unit, units, &sc);
        recolour(&sc, colour);
        append(&all, std::move(sc));
    };
    layer(rb ? rb : ra, rb ? ds.b : ds.a, !rb, keep_same, kvor_diff_same_color, false);
    if (ra && rb) {
        layer(ra, ds.a, true, keep_other, kvor_diff_removed_color, true);
        layer(rb, ds.b, false, keep_other, kvor_diff_added_color, true);
    }
    return all;
}

// The pictures a changed symbol shows: those of the units and body styles
// whose drawing changed (unit 0 or body style 0 standing for all of them);
// every picture when the symbol's fields or attributes changed, up to four,
// else the first.
std::vector<Pic> pictures(const KvorDiff& d, const KvorDiffSymbol& ds, int* units_out)
{
    int units = 1;
    bool dm = false;
    const KvorSymbol* ra = ds.a ? kvor_pic_root(d.a->lib, *ds.a) : nullptr;
    const KvorSymbol* rb = ds.b ? kvor_pic_root(d.b->lib, *ds.b) : nullptr;
    for (const KvorSymbol* r : {ra, rb})
        if (r) {
            units = std::max(units, kvor_pic_unit_count(*r));
            dm = dm || kvor_pic_demorgan(*r);
        }
    *units_out = units;
    std::vector<Pic> all;
    for (int u = 1; u <= units; u++)
        for (int b = 1; b <= (dm ? 2 : 1); b++) all.push_back({u, b});
    if (ds.change != KVOR_DIFF_CHANGED) return all;
    std::vector<Pic> some;
    bool whole = false;
    for (const Pic& p : all) {
        bool hit = false;
        for (const KvorDiffUnit& u : ds.units)
            if (u.change != KVOR_DIFF_SAME && (u.unit == 0 || u.unit == p.unit) && (u.body == 0 || u.body == p.body))
                hit = true;
        if (hit) some.push_back(p);
    }
    whole = !ds.properties.empty() || !ds.attributes.empty();
    if (whole && all.size() <= 4) return all;
    if (some.empty() && !all.empty()) some.push_back(all.front());
    return some;
}

std::string caption(const Pic& p, int units, bool dm)
{
    std::string c = units > 1 ? "unit " + kvor_pic_unit_letter(p.unit) : std::string();
    if (dm || p.body == 2) c += std::string(c.empty() ? "" : " ") + (p.body == 2 ? "De Morgan" : "normal");
    return c;
}

void figure(std::string* out, const KvorPicScene* sc, const std::string& label, const std::string& cap)
{
    *out += "<figure>";
    if (sc)
        kvor_pic_html_svg(*sc, label, out);
    else
        *out += "<div class=none>none</div>";
    *out += "<figcaption>";
    esc(out, cap);
    *out += "</figcaption></figure>";
}

void pictures_of(const KvorDiff& d, const KvorDiffSymbol& ds, std::string* out)
{
    int units = 1;
    std::vector<Pic> pics = pictures(d, ds, &units);
    bool dm = false;
    for (const Pic& p : pics) dm = dm || p.body == 2;
    for (const Pic& p : pics) {
        std::string cap = caption(p, units, dm);
        std::string label = ds.name + (cap.empty() ? "" : " " + cap);
        *out += "<div class=\"pics trio\">";
        KvorPicScene sa, sb;
        bool ha = draw_side(d.a->lib, ds.a, p.unit, p.body, units, &sa);
        bool hb = draw_side(d.b->lib, ds.b, p.unit, p.body, units, &sb);
        std::string sep = cap.empty() ? "" : ", ";
        if (ds.change == KVOR_DIFF_ADDED || ds.change == KVOR_DIFF_RENAMED) {
            figure(out, hb ? &sb : nullptr, label, (ds.change == KVOR_DIFF_ADDED ? "added" : "renamed") + sep + cap);
        } else if (ds.change == KVOR_DIFF_REMOVED) {
            figure(out, ha ? &sa : nullptr, label, "removed" + sep + cap);
        } else {
            figure(out, ha ? &sa : nullptr, "old " + label, "old" + sep + cap);
            figure(out, hb ? &sb : nullptr, "new " + label, "new" + sep + cap);
            KvorPicScene ov = overlay(d, ds, p.unit, p.body, units);
            figure(out, ha || hb ? &ov : nullptr, "changes " + label, "changes" + sep + cap);
        }
        *out += "</div>";
    }
}

const char* change_word(u_int8_t c) { return c <= KVOR_DIFF_CHANGED ? kvor_diff_change_names[c] : "?"; }

void cell_change(std::string* out, u_int8_t c)
{
    *out += "<tr class=";
    *out += change_word(c);
    *out += "><td>";
    *out += change_word(c);
}

void value_cells(std::string* out, const KvorSymProperty* a, const KvorSymProperty* b)
{
    *out += "<td class=old>";
    if (a) esc(out, a->value);
    *out += "<td class=new>";
    if (b) esc(out, b->value);
}

void tables(const KvorDiffSymbol& ds, std::string* out)
{
    if (!ds.attributes.empty()) {
        *out += "<table><tr><th>Attribute<th>Old<th>New";
        for (const KvorDiffAspect& a : ds.attributes) {
            *out += "<tr class=changed><td>";
            esc(out, a.what);
            *out += "<td class=old>";
            esc(out, a.old_text);
            *out += "<td class=new>";
            esc(out, a.new_text);
        }
        *out += "</table>";
    }
    if (!ds.properties.empty()) {
        *out += "<table><tr><th>Change<th>Property<th>Old<th>New<th>What";
        for (const KvorDiffProperty& p : ds.properties) {
            cell_change(out, p.change);
            *out += "<td>";
            esc(out, p.name);
            value_cells(out, p.a, p.b);
            *out += "<td>";
            aspects(out, p.what);
        }
        *out += "</table>";
    }
    if (!ds.pins.empty()) {
        *out += "<table><tr><th>Change<th>Pin<th>Name<th>Unit<th>Style<th>What";
        for (const KvorDiffPin& p : ds.pins) {
            cell_change(out, p.change);
            *out += "<td>";
            esc(out, p.number);
            *out += "<td>";
            esc(out, p.b ? p.b->name : p.a ? p.a->name : std::string());
            *out += "<td>" + unit_text(p.unit) + "<td>" + body_text(p.body) + "<td>";
            aspects(out, p.what);
        }
        *out += "</table>";
    }
    if (!ds.drawing.empty()) {
        *out += "<table><tr><th>Change<th>Item<th>Unit<th>Style<th>What";
        for (const KvorDiffDrawing& g : ds.drawing) {
            cell_change(out, g.change);
            *out += "<td>";
            esc(out, kvor_diff_kind_name(g.kind));
            *out += "<td>" + unit_text(g.unit) + "<td>" + body_text(g.body) + "<td>";
            aspects(out, g.what);
        }
        *out += "</table>";
    }
    if (!ds.inheriting.empty()) {
        *out += "<p>Inherited by ";
        for (size_t i = 0; i < ds.inheriting.size(); i++) {
            if (i) *out += ", ";
            esc(out, ds.inheriting[i]);
        }
        *out += "</p>";
    }
    // With --lint: the convention findings the change adds and removes,
    // each rule linked to its page.
    if (!ds.lint_added.empty() || !ds.lint_removed.empty()) {
        *out += "<table class=lint><tr><th>Change<th>Rule<th>Severity<th>Finding";
        for (int removed = 0; removed < 2; removed++)
            for (const KvorLintFinding& f : removed ? ds.lint_removed : ds.lint_added) {
                cell_change(out, removed ? KVOR_DIFF_REMOVED : KVOR_DIFF_ADDED);
                *out += "<td>";
                const KvorLintRule* r = f.rule < kvor_lint_rule_count ? &kvor_lint_rules[f.rule] : nullptr;
                if (r && kvor_pic_url_ok(r->url)) {
                    *out += "<a href=\"";
                    esc(out, r->url);
                    *out += "\">";
                    esc(out, r->number);
                    *out += "</a>";
                } else if (r) {
                    esc(out, r->number);
                }
                *out += f.severity == KVOR_LINT_ERROR ? "<td>error<td>" : "<td>warning<td>";
                esc(out, f.message);
                if (kvor_diff_lint_inherited(ds, f)) esc(out, " [" + f.symbol + "]");
            }
        *out += "</table>";
    }
}

void section(const KvorDiff& d, size_t i, std::string* out)
{
    const KvorDiffSymbol& ds = d.symbols[i];
    *out += "<section class=sym id=s" + std::to_string(i) + " data-k=\"";
    esc(out, ds.name + " " + ds.from + " " + change_word(ds.change));
    *out += "\"><h2>";
    esc(out, ds.name);
    *out += "<span class=\"badge ";
    *out += change_word(ds.change);
    *out += "\">";
    *out += change_word(ds.change);
    if (ds.change == KVOR_DIFF_RENAMED) {
        *out += " from ";
        esc(out, ds.from);
    }
    *out += "</span></h2>";
    bool later = i >= at_once;
    if (later) *out += "<noscript>";
    pictures_of(d, ds, out);
    if (later) *out += "</noscript>";
    tables(ds, out);
    *out += "</section>\n";
}

// A count of a symbol's changes, for the summary table.
std::string counts(const KvorDiffSymbol& ds)
{
    std::string s;
    auto add = [&](size_t n, const char* one, const char* many) {
        if (!n) return;
        if (!s.empty()) s += ", ";
        s += std::to_string(n) + " " + (n == 1 ? one : many);
    };
    add(ds.attributes.size(), "attribute", "attributes");
    add(ds.properties.size(), "property", "properties");
    add(ds.pins.size(), "pin", "pins");
    add(ds.drawing.size(), "drawing item", "drawing items");
    add(ds.inheriting.size(), "inheriting symbol", "inheriting symbols");
    return s;
}

}  // namespace

namespace {

void page(const KvorDiff& d, std::string* out)
{
    std::string title = (d.a ? d.a->path : std::string()) + " \xe2\x86\x92 " + (d.b ? d.b->path : std::string());
    std::string style = std::string(kvor_pic_style) + kvor_diff_style;
    *out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'sha256-" +
            kvor_pic_sha256_b64(style.data(), style.size()) + "'; script-src 'sha256-" +
            kvor_pic_sha256_b64(kvor_diff_script, strlen(kvor_diff_script)) +
            "'; base-uri 'none'; form-action 'none'\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    esc(out, title);
    *out += "</title>\n<style>" + style + "</style>\n</head>\n<body>\n<header>\n<h1>";
    esc(out, title);
    *out += "</h1>\n<p id=\"counts\">";
    esc(out, kvor_diff_summary(d));
    *out += "</p>\n<input id=\"q\" type=\"search\" placeholder=\"Filter by name or change\" "
            "aria-label=\"Filter\" hidden> <span id=\"shown\"></span>\n</header>\n<main>\n";
    if (!d.form.empty()) {
        for (const KvorDiffForm& f : d.form) {
            *out += "<p class=form>";
            esc(out, f.what);
            *out += ": <span class=old>";
            esc(out, f.old_text);
            *out += "</span> \xe2\x86\x92 <span class=new>";
            esc(out, f.new_text);
            *out += "</span></p>\n";
        }
    }
    if (!d.symbols.empty()) {
        *out += "<table class=summary><tr><th>Symbol<th>Change<th>What";
        for (size_t i = 0; i < d.symbols.size(); i++) {
            const KvorDiffSymbol& ds = d.symbols[i];
            *out += "<tr class=";
            *out += change_word(ds.change);
            *out += "><td><a href=\"#s" + std::to_string(i) + "\">";
            esc(out, ds.name);
            *out += "</a><td>";
            *out += change_word(ds.change);
            if (ds.change == KVOR_DIFF_RENAMED) {
                *out += " from ";
                esc(out, ds.from);
            }
            *out += "<td>";
            esc(out, counts(ds));
        }
        *out += "</table>\n";
    }
    // The sections on the processors, as the library page makes its own.
    std::vector<std::string> secs(d.symbols.size());
    kvor_pic_each(d.symbols.size(), [&](size_t i) { section(d, i, &secs[i]); });
    for (const std::string& s : secs) *out += s;
    *out += "</main>\n<script>";
    *out += kvor_diff_script;
    *out += "</script>\n</body>\n</html>\n";
}

}  // namespace

int kvor_diff_html(const KvorDiff& d, std::string* out)
{
    try {
        page(d, out);
        return 1;
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: --diff: out of memory writing the report\n");
        return 0;
    }
}

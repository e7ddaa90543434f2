#include "kvorpicsvg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "kvorcon.h"
#include "kvorpar.h"
#include "kvorpicesc.h"

void kvor_pic_num(std::string* out, double v, int decimals)
{
    static const double scale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals >= 0 && decimals <= 9 && std::isfinite(v)) {
        // The value in units of the last decimal, rounded as printf rounds
        // it, wherever that rounding cannot hang on the product's own error
        // (a fraction near one half goes to printf).
        double s = v * scale[decimals];
        double a = std::fabs(s);
        if (a < 1e14) {
            double frac = a - std::floor(a);
            if (std::fabs(frac - 0.5) > 1e-6) {
                unsigned long long n = static_cast<unsigned long long>(a + 0.5);
                char buf[32];
                char* e = buf + sizeof buf;
                char* p = e;
                for (int d = 0; d < decimals; d++) {
                    *--p = static_cast<char>('0' + n % 10);
                    n /= 10;
                }
                if (decimals) *--p = '.';
                do {
                    *--p = static_cast<char>('0' + n % 10);
                    n /= 10;
                } while (n);
                // No "-0.0000": a value that rounds to zero has no sign.
                bool zero = true;
                for (const char* q = p; q < e; q++)
                    if (*q != '0' && *q != '.') zero = false;
                if (s < 0 && !zero) *--p = '-';
                out->append(p, static_cast<size_t>(e - p));
                return;
            }
        }
    }
    char buf[48];
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0;  // no "-0.0000"
    int n = snprintf(buf, sizeof buf, "%.*f", decimals, v);
    out->append(buf, n > 0 && n < static_cast<int>(sizeof buf) ? static_cast<size_t>(n) : 0);
}

namespace {

std::string num(double v, int decimals = 4)
{
    std::string s;
    kvor_pic_num(&s, v, decimals);
    return s;
}

void style_of(const KvorPicPaint& p, std::string* out)
{
    if (!p.fill.empty()) {
        *out += "fill:" + p.fill + "; fill-opacity:" + num(p.fill_opacity) + ";";
        if (p.evenodd) *out += " fill-rule:evenodd;";
    } else {
        *out += "fill:none;";
    }
    if (p.stroke.empty()) {
        *out += " stroke:none;";
        return;
    }
    *out += " stroke:" + p.stroke + "; stroke-width:" + num(p.width) +
            "; stroke-opacity:1; stroke-linecap:round; stroke-linejoin:round;";
    if (!p.dash.empty()) *out += " stroke-dasharray:" + p.dash + ";";
}

// Coordinates with KiCad's 4 decimals (rectangles 6), or 3 in a compact
// picture (a micrometre; the sheet). Per thread: the pictures are drawn on several.
thread_local int g_dec = 4;

void pt(std::string* out, KvorPicPt p, double x0, double y0)
{
    kvor_pic_num(out, x0 + p.x, g_dec);
    *out += ',';
    kvor_pic_num(out, y0 - p.y, g_dec);
}

void shape(const KvorPicShape& s, double x0, double y0, std::string* out)
{
    const int d4 = g_dec, d6 = g_dec == 4 ? 6 : g_dec;
    if (s.kind == KVOR_PIC_RECT && (s.a.x == s.b.x || s.a.y == s.b.y)) {
        // A rectangle without width or height, which SVG does not draw, is
        // the line KiCad draws.
        *out += "<path d=\"M ";
        pt(out, s.a, x0, y0);
        *out += " L ";
        pt(out, s.b, x0, y0);
        *out += "\"/>\n";
        return;
    }
    if (s.kind == KVOR_PIC_RECT) {
        double x = std::fmin(s.a.x, s.b.x), y = std::fmax(s.a.y, s.b.y);
        *out += "<rect x=\"" + num(x0 + x, d6) + "\" y=\"" + num(y0 - y, d6) + "\" width=\"" +
                num(std::fabs(s.a.x - s.b.x), d6) + "\" height=\"" + num(std::fabs(s.a.y - s.b.y), d6) + "\"/>\n";
        return;
    }
    if (s.kind == KVOR_PIC_CIRCLE) {
        *out += "<circle cx=\"" + num(x0 + s.a.x, d4) + "\" cy=\"" + num(y0 - s.a.y, d4) + "\" r=\"" + num(s.r, d4) +
                "\"/>\n";
        return;
    }
    *out += "<path d=\"";
    for (const KvorPicStep& st : s.steps) {
        switch (st.op) {
        case 'M':
        case 'L':
            *out += st.op;
            *out += ' ';
            pt(out, st.p[0], x0, y0);
            *out += ' ';
            break;
        case 'C':
            *out += "C ";
            for (int k = 0; k < 3; k++) {
                pt(out, st.p[k], x0, y0);
                *out += ' ';
            }
            break;
        case 'A':
            *out += "A ";
            kvor_pic_num(out, st.r, d4);
            *out += ' ';
            kvor_pic_num(out, st.r, d4);
            *out += st.large ? " 0 1 " : " 0 0 ";
            *out += st.sweep ? "1 " : "0 ";
            pt(out, st.p[0], x0, y0);
            *out += ' ';
            break;
        case 'Z': *out += "Z "; break;
        }
    }
    if (!s.steps.empty()) out->pop_back();
    *out += "\"/>\n";
}

}  // namespace

std::string kvor_pic_file_name(const std::string& name, int unit, bool demorgan)
{
    // KiCad reads "{slash}" as the slash it stands for; its other escapes
    // stay as written.
    std::string shown, f;
    for (size_t i = 0; i < name.size(); i++) {
        if (name.compare(i, 7, "{slash}") == 0) {
            shown += '/';
            i += 6;
        } else {
            shown += name[i];
        }
    }
    for (unsigned char c : shown)
        f += (c < 0x20 || c == 0x7F || c == '/' || c == '*' || c == '?' || c == '|' || c == ':' || c == '\\' ||
              c == '<' || c == '>' || c == '"')
                 ? ' '
                 : static_cast<char>(c);
    f += "_unit" + std::to_string(unit);
    if (demorgan) f += "_demorgan";
    return f + ".svg";
}

namespace {

// Sets the decimals for a compact picture while it lives.
struct Compact {
    int saved;
    explicit Compact(bool on) : saved(g_dec) { g_dec = on ? 3 : 4; }
    ~Compact() { g_dec = saved; }
};

}  // namespace

void kvor_pic_svg_shapes(const KvorPicScene& sc, double x0, double y0, std::string* out, bool compact)
{
    Compact c(compact);
    for (size_t i = 0; i < sc.shapes.size();) {
        *out += "<g style=\"";
        style_of(sc.shapes[i].paint, out);
        *out += "\">\n";
        size_t j = i;
        for (; j < sc.shapes.size() && sc.shapes[j].paint == sc.shapes[i].paint; j++) {
            // Compact, a run of outlines (no fill) is one path.
            if (compact && sc.shapes[j].kind == KVOR_PIC_PATH && sc.shapes[j].paint.fill.empty() && j + 1 < sc.shapes.size() &&
                sc.shapes[j + 1].kind == KVOR_PIC_PATH && sc.shapes[j + 1].paint == sc.shapes[j].paint) {
                KvorPicShape joined = sc.shapes[j];
                while (j + 1 < sc.shapes.size() && sc.shapes[j + 1].kind == KVOR_PIC_PATH &&
                       sc.shapes[j + 1].paint == joined.paint) {
                    j++;
                    joined.steps.insert(joined.steps.end(), sc.shapes[j].steps.begin(), sc.shapes[j].steps.end());
                }
                shape(joined, x0, y0, out);
                continue;
            }
            shape(sc.shapes[j], x0, y0, out);
        }
        *out += "</g>\n";
        i = j;
    }
}

namespace {

// The string of a <text> as KiCad writes it, markup and all, drawn as
// KiCad draws it: the markup hidden, an overbar as an overline, a
// superscript or subscript at 0.8 of the size, raised by 0.2975 or lowered
// by 0.1025 of the height (size font_size, d decimals).
void text_body(const KvorPicText& t, int d, std::string* out)
{
    if (t.text.find('{') == std::string::npos) {  // no markup
        kvor_pic_esc(out, t.text);
        return;
    }
    std::vector<KvorPicRun> runs = kvor_pic_runs(t.text);
    if (runs.size() == 1 && !runs[0].markup && !runs[0].overbar && !runs[0].shift) {
        kvor_pic_esc(out, t.text);
        return;
    }
    for (const KvorPicRun& r : runs) {
        if (r.markup) {
            *out += "<tspan display=\"none\">";
        } else if (r.overbar || r.shift) {
            *out += "<tspan";
            if (r.overbar) *out += " text-decoration=\"overline\"";
            if (r.shift)
                *out += " font-size=\"" + num(t.size * 0.8, d) + "\" baseline-shift=\"" +
                        num(t.size * 0.75 * (r.shift > 0 ? 0.2975 : -0.1025), d) + "\"";
            *out += ">";
        } else {
            kvor_pic_esc(out, r.text);
            continue;
        }
        kvor_pic_esc(out, r.text);
        *out += "</tspan>";
    }
}

std::string font_style(const KvorPicText& t)
{
    std::string s;
    if (t.bold) s += " font-weight=\"bold\"";
    if (t.italic) s += " font-style=\"italic\"";
    return s;
}

}  // namespace

void kvor_pic_svg_texts(const std::vector<KvorPicText>& texts, double x0, double y0, std::string* out, bool compact)
{
    static const char* const anchors[] = {"start", "middle", "end"};
    Compact c(compact);
    const int d = g_dec;
    for (size_t i = 0; i < texts.size();) {
        const KvorPicText& t = texts[i];
        if (compact) {
            // Texts of one colour, size and anchor share their attributes.
            *out += "<g fill=\"" + t.color + "\" font-size=\"" + num(t.size, d) + "\" text-anchor=\"" +
                    anchors[t.anchor % 3] + "\">";
            size_t j = i;
            for (; j < texts.size() && texts[j].color == t.color && texts[j].size == t.size && texts[j].anchor == t.anchor;
                 j++) {
                const KvorPicText& u = texts[j];
                double ax = x0 + u.at.x, ay = y0 - u.at.y;
                *out += "<text x=\"" + num(ax, d) + "\" y=\"" + num(ay + u.dy, d) + "\"";
                if (u.rot)
                    *out += " transform=\"rotate(" + std::to_string(-u.rot) + " " + num(ax, d) + " " + num(ay, d) + ")\"";
                *out += font_style(u) + ">";
                text_body(u, d, out);
                *out += "</text>";
            }
            *out += "</g>\n";
            i = j;
            continue;
        }
        double ax = x0 + t.at.x, ay = y0 - t.at.y;
        if (t.rot) {
            *out += "<g transform=\"rotate(";
            kvor_pic_num(out, -t.rot, 6);
            *out += ' ';
            kvor_pic_num(out, ax);
            *out += ' ';
            kvor_pic_num(out, ay);
            *out += ")\">\n";
        }
        // The letters fill the length of KiCad's own, whatever the font.
        // A field of several lines: one text where KiCad writes it, whose
        // lines are placed each on its own, the line breaks between them
        // kept in its string but not drawn.
        size_t n = t.lines <= texts.size() - i ? t.lines : 1;
        bool whole = n > 1 || t.lf_end;
        *out += "<text x=\"";
        kvor_pic_num(out, ax);
        *out += "\" y=\"";
        kvor_pic_num(out, ay + (whole ? t.dy_whole : t.dy));
        *out += "\" font-size=\"";
        kvor_pic_num(out, t.size);
        *out += "\" text-anchor=\"";
        *out += anchors[t.anchor % 3];
        *out += "\" fill=\"";
        *out += t.color;
        *out += '"';
        if (t.bold || t.italic) *out += font_style(t);
        if (whole) {
            *out += '>';
            for (size_t k = 0; k < n; k++) {
                const KvorPicText& u = texts[i + k];
                if (k) *out += "<tspan display=\"none\">\n</tspan>";
                *out += "<tspan x=\"";
                kvor_pic_num(out, ax);
                *out += "\" y=\"";
                kvor_pic_num(out, ay + u.dy);
                *out += "\" textLength=\"";
                kvor_pic_num(out, u.len);
                *out += "\" lengthAdjust=\"spacingAndGlyphs\">";
                text_body(u, 4, out);
                *out += "</tspan>";
            }
            if (t.lf_end) *out += "<tspan display=\"none\">\n</tspan>";
        } else {
            *out += " textLength=\"";
            kvor_pic_num(out, t.len);
            *out += "\" lengthAdjust=\"spacingAndGlyphs\">";
            text_body(t, 4, out);
        }
        *out += "</text>\n";
        if (t.rot) *out += "</g>\n";
        i += n;
    }
}

namespace {

void svg_head(std::string* out, double w, double h, const std::string& title)
{
    *out += "<?xml version=\"1.0\" standalone=\"no\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\"\n"
            "  width=\"" + num(w) + "mm\" height=\"" + num(h) + "mm\" viewBox=\"0.0000 0.0000 " + num(w) + " " +
            num(h) + "\">\n<title>";
    kvor_pic_esc(out, title);
    *out += "</title>\n<desc>Drawn by kvor</desc>\n";
}

const char kTextGroup[] = "<g style=\"font-family:sans-serif; stroke:none;\">\n";

}  // namespace

void kvor_pic_svg_unit(const KvorPicScene& sc, const std::string& title, std::string* out)
{
    KvorPicBox box = sc.box_draw;
    box.add(sc.box_fields);
    KvorPicPage pg = kvor_pic_page(box);
    svg_head(out, pg.w, pg.h, title);
    kvor_pic_svg_shapes(sc, pg.x0, pg.y0, out);
    if (!sc.texts.empty() || !sc.fields.empty()) {
        *out += kTextGroup;
        kvor_pic_svg_texts(sc.texts, pg.x0, pg.y0, out);
        kvor_pic_svg_texts(sc.fields, pg.x0, pg.y0, out);
        *out += "</g>\n";
    }
    *out += "</svg>\n";
}

int kvor_pic_check(const KvorSymLib& lib, const char* name)
{
    unsigned long long total = 0;
    for (const KvorSymbol& s : lib.symbols) {
        int n = kvor_pic_unit_count(s);
        if (n > KVOR_PIC_UNITS_MAX) {
            kvor_error("kvor: %s: symbol {%s} has units up to %d; pictures are drawn for at most %d units\n", name,
                       s.name.c_str(), n, static_cast<int>(KVOR_PIC_UNITS_MAX));
            return 0;
        }
    }
    // Derived symbols take their roots' units.
    std::map<std::string, unsigned long long> units;
    for (const KvorSymbol& s : lib.symbols)
        if (s.extends.empty()) units[s.name] = static_cast<unsigned long long>(kvor_pic_unit_count(s)) * (kvor_pic_demorgan(s) ? 2 : 1);
    for (const KvorSymbol& s : lib.symbols) {
        const KvorSymbol* root = s.extends.empty() ? &s : kvor_pic_root(lib, s);
        if (root) total += units[root->name];
    }
    if (total > KVOR_PIC_PICTURES_MAX) {
        kvor_error("kvor: %s: the library would take %llu pictures; at most %d are drawn\n", name, total,
                   static_cast<int>(KVOR_PIC_PICTURES_MAX));
        return 0;
    }
    return 1;
}

std::vector<KvorPicRef> kvor_pic_list(const KvorSymLib& lib)
{
    std::vector<KvorPicRef> v;
    for (const KvorSymbol& s : lib.symbols) {
        const KvorSymbol* root = kvor_pic_root(lib, s);
        if (!root) {
            kvor_error("kvor: warning: symbol {%s} extends {%s}, which the library lacks; it is not drawn\n",
                       s.name.c_str(), s.extends.c_str());
            continue;
        }
        KvorPicRef r;
        r.sym = &s;
        r.root = root;
        r.units = kvor_pic_unit_count(*root);
        r.demorgan = kvor_pic_demorgan(*root);
        for (int u = 1; u <= r.units; u++)
            for (int b = 1; b <= (r.demorgan ? 2 : 1); b++) {
                r.unit = u;
                r.body = b;
                v.push_back(r);
            }
    }
    return v;
}

unsigned kvor_pic_threads = 0;

unsigned kvor_pic_thread_count() { return kvor_pic_threads ? kvor_pic_threads : kvor_par_cpus(); }

void kvor_pic_each(size_t n, const std::function<void(size_t)>& f)
{
    const size_t block = 8;
    unsigned threads = kvor_pic_thread_count();
    if (threads > (n + block - 1) / block) threads = static_cast<unsigned>((n + block - 1) / block);
    if (threads <= 1) {
        for (size_t i = 0; i < n; i++) f(i);
        return;
    }
    std::atomic<size_t> next{0};
    kvor_par_each(threads, [&](unsigned) {
        for (size_t b; (b = next.fetch_add(block)) < n;)
            for (size_t i = b; i < std::min(n, b + block); i++) f(i);
    });
}

void kvor_pic_svg_sheet(const KvorSymLib& lib, const std::string& title, std::string* out)
{
    std::vector<KvorPicRef> refs = kvor_pic_list(lib);
    // One drawing per root, unit and body style, in <defs>.
    std::map<std::tuple<const KvorSymbol*, int, int>, size_t> ids;
    std::vector<size_t> first;  // per drawing, the picture that draws it
    struct Cell {
        size_t draw;
        KvorPicBox box;
        std::string label;
        std::string fields;  // the texts of its fields, at the origin
        double ox = 0, oy = 0;
        std::string svg;
    };
    std::vector<Cell> cells(refs.size());
    for (size_t i = 0; i < refs.size(); i++) {
        const KvorPicRef& r = refs[i];
        auto it = ids.emplace(std::make_tuple(r.root, r.unit, r.body), first.size()).first;
        if (it->second == first.size()) first.push_back(i);
        cells[i].draw = it->second;
    }
    // The drawings, each written once (its shapes and graphic texts), on
    // the processors; then each picture's fields.
    std::vector<std::string> defs(first.size());
    std::vector<KvorPicBox> boxes(first.size());
    kvor_pic_each(first.size(), [&](size_t d) {
        const KvorPicRef& r = refs[first[d]];
        KvorPicScene sc;
        kvor_pic_draw(*r.root, r.unit, r.body, &sc);
        boxes[d] = sc.box_draw;
        std::string& o = defs[d];
        o += "<g id=\"d" + std::to_string(d) + "\">\n";
        kvor_pic_svg_shapes(sc, 0, 0, &o, true);
        if (!sc.texts.empty()) {
            o += kTextGroup;
            kvor_pic_svg_texts(sc.texts, 0, 0, &o, true);
            o += "</g>\n";
        }
        o += "</g>\n";
    });
    const double label_h = 1.27, gap = 5.08;
    std::vector<KvorPicScene> fields(refs.size());
    kvor_pic_each(refs.size(), [&](size_t i) {
        const KvorPicRef& r = refs[i];
        Cell& c = cells[i];
        kvor_pic_fields(*r.sym, r.unit, r.units, &fields[i], r.root != r.sym ? r.root : nullptr);
        c.box = boxes[c.draw];
        c.box.add(fields[i].box_fields);
        if (!c.box.set) c.box.add(0, 0);
        c.label = r.sym->name;
        if (r.units > 1) c.label += " unit " + kvor_pic_unit_letter(r.unit);
        if (r.body == 2) c.label += " (De Morgan)";
    });
    // A grid in the library's order: as many columns as rows, each column
    // as wide and each row as high as its largest picture.
    size_t n = cells.size();
    size_t cols = 1;
    while (cols * cols < n) cols++;
    size_t rows = n ? (n + cols - 1) / cols : 0;
    std::vector<double> colw(cols, 0), rowh(rows, 0);
    for (size_t i = 0; i < n; i++) {
        const KvorPicBox& b = cells[i].box;
        double lw = kvor_pic_text_len(cells[i].label, label_h, 0.1524);
        colw[i % cols] = std::fmax(colw[i % cols], std::fmax(b.x1 - b.x0, lw) + gap);
        rowh[i / cols] = std::fmax(rowh[i / cols], (b.y1 - b.y0) + 2.5 * label_h + gap);
    }
    double head = 4 * label_h + gap;
    double w = gap, h = head;
    for (double v : colw) w += v;
    for (double v : rowh) h += v;
    if (w < 50) w = 50;
    // Each picture's place, then its text on the processors.
    std::vector<double> xs(cols), ys(rows);
    for (size_t c = 0; c < cols; c++) xs[c] = c ? xs[c - 1] + colw[c - 1] : gap;
    for (size_t r = 0; r < rows; r++) ys[r] = r ? ys[r - 1] + rowh[r - 1] : head;
    KvorSymEffects label_fx;
    label_fx.vjust = KVOR_SYM_VJ_TOP;
    kvor_pic_each(n, [&](size_t i) {
        Cell& c = cells[i];
        size_t col = i % cols;
        double x = xs[col], y = ys[i / cols];
        double bw = c.box.x1 - c.box.x0;
        // The picture's box centred in its column, at the top of its row.
        double ox = x + (colw[col] - gap - bw) / 2 - c.box.x0;
        double oy = y + c.box.y1;
        std::string& o = c.svg;
        o += "<use xlink:href=\"#d" + std::to_string(c.draw) + "\" x=\"" + num(ox) + "\" y=\"" + num(oy) + "\"/>\n";
        std::vector<KvorPicText> label;
        KvorPicBox lb;
        kvor_pic_place(c.label, {x + (colw[col] - gap) / 2, -(y + (c.box.y1 - c.box.y0) + label_h)}, 0, label_fx,
                       "#000000", &label, &lb);
        o += kTextGroup;
        kvor_pic_svg_texts(fields[i].fields, ox, oy, &o, true);
        kvor_pic_svg_texts(label, 0, 0, &o, true);
        o += "</g>\n";
        fields[i] = KvorPicScene();
    });
    size_t total = 4096;
    for (const std::string& d : defs) total += d.size();
    for (const Cell& c : cells) total += c.svg.size();
    out->reserve(out->size() + total);
    svg_head(out, w, h, title);
    *out += "<rect x=\"0\" y=\"0\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" fill=\"#FFFFFF\"/>\n<defs>\n";
    for (std::string& d : defs) {
        *out += d;
        std::string().swap(d);
    }
    *out += "</defs>\n";
    *out += kTextGroup;
    *out += "<text x=\"" + num(gap) + "\" y=\"" + num(gap + 2 * label_h) + "\" font-size=\"" + num(2.5 * label_h) +
            "\" fill=\"#000000\">";
    kvor_pic_esc(out, title);
    *out += "</text>\n</g>\n";
    for (Cell& c : cells) {
        *out += c.svg;
        std::string().swap(c.svg);
    }
    *out += "</svg>\n";
}

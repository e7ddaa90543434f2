#include "kvorpic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvorpicvar.h"
#include "kvorsym.h"

const char kvor_pic_body[] = "#840000";
const char kvor_pic_background[] = "#FFFFC2";
const char kvor_pic_pin_name[] = "#006464";
const char kvor_pic_pin_number[] = "#A90000";
int kvor_pic_kicad = 9;
const char kvor_pic_ref_value[] = "#006464";
const char kvor_pic_other_field[] = "#840084";

namespace {

const double kPi = 3.14159265358979323846;
const double kPinWidth = 0.1524;   // pin lines and the default stroke
const double kGap = 0.254;         // between a pin text and the pin line
const double kBubble = 0.635;      // radius of the inversion bubble
const double kDeco = 1.27;         // size of the clock and low-active marks
const double kPitch = 2.0446 / 1.27;  // line pitch of multi-line texts, per height

double mm(KvorIU v) { return static_cast<double>(v) / 10000.0; }
KvorPicPt mm(KvorSymPt p) { return {mm(p.x), mm(p.y)}; }
KvorPicPt add(KvorPicPt a, KvorPicPt b, double k = 1) { return {a.x + k * b.x, a.y + k * b.y}; }

// KiCad writes font sizes cut (not rounded) to 4 decimals.
double font_size(double h) { return std::floor(h * 4.0 / 3.0 * 10000.0 + 1e-6) / 10000.0; }

std::string hex_color(const KvorSymColor& c, const char* dflt)
{
    if (!c.set) return dflt;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    char buf[8];
    snprintf(buf, sizeof buf, "#%02X%02X%02X", clamp(c.r), clamp(c.g), clamp(c.b));
    return buf;
}

KvorPicStep step(char op, KvorPicPt p)
{
    KvorPicStep s;
    s.op = op;
    s.p[0] = p;
    return s;
}

// A path through pts, open.
KvorPicShape poly(const std::vector<KvorPicPt>& pts, const KvorPicPaint& paint)
{
    KvorPicShape s;
    s.kind = KVOR_PIC_PATH;
    s.paint = paint;
    for (size_t i = 0; i < pts.size(); i++) s.steps.push_back(step(i ? 'L' : 'M', pts[i]));
    return s;
}

KvorPicPaint pin_paint()
{
    KvorPicPaint p;
    p.stroke = kvor_pic_body;
    p.width = kPinWidth;
    return p;
}

void box_shape(const KvorPicShape& s, double grow, KvorPicBox* box);
double text_pen(const KvorSymEffects& e, bool box);

// The arc of an item as KiCad holds it: centre, radius, start and end of
// its counter-clockwise run (library frame), its span (radians, (0, 2 pi]).
struct Arc {
    KvorPicPt c, s, e;
    double r = 0, t0 = 0, span = 0;
};

Arc arc_of(const KvorSymItem& it)
{
    Arc a;
    a.c = mm(it.center);
    KvorPicPt s = mm(it.a), m = mm(it.mid), e = mm(it.b);
    a.r = std::hypot(s.x - a.c.x, s.y - a.c.y);
    auto ang = [&](KvorPicPt p) { return std::atan2(p.y - a.c.y, p.x - a.c.x); };
    auto norm = [](double v) {
        v = std::fmod(v, 2 * kPi);
        return v < 0 ? v + 2 * kPi : v;
    };
    double ts = ang(s), tm = ang(m), te = ang(e);
    double span = norm(te - ts), moff = norm(tm - ts);
    if (span < 1e-9) span = 2 * kPi;
    if (moff <= span) {
        a.s = s;
        a.e = e;
        a.t0 = ts;
        a.span = span;
    } else {
        a.s = e;
        a.e = s;
        a.t0 = te;
        a.span = span >= 2 * kPi ? 2 * kPi : 2 * kPi - span;
    }
    return a;
}

// Appends the arc's steps (from its start, already reached) to *steps; a
// whole circle goes in two halves.
void arc_steps(const Arc& a, std::vector<KvorPicStep>* steps)
{
    auto to = [&](double t, bool large) {
        KvorPicStep st;
        st.op = 'A';
        st.p[0] = {a.c.x + a.r * std::cos(t), a.c.y + a.r * std::sin(t)};
        st.r = a.r;
        st.large = large;
        st.sweep = false;  // counter-clockwise in the library as on the screen: SVG's sweep 0
        steps->push_back(st);
    };
    if (a.span >= 2 * kPi - 1e-9) {
        to(a.t0 + kPi, false);
        to(a.t0 + 2 * kPi, false);
        return;
    }
    KvorPicStep st;
    st.op = 'A';
    st.p[0] = a.e;
    st.r = a.r;
    st.large = a.span > kPi;
    st.sweep = false;
    steps->push_back(st);
}

void arc_box(const Arc& a, double grow, bool centre, KvorPicBox* box)
{
    KvorPicBox b;
    b.add(a.s.x, a.s.y);
    b.add(a.e.x, a.e.y);
    for (int k = 0; k < 8; k++) {
        double t = k * kPi / 2;
        double off = std::fmod(t - a.t0, 2 * kPi);
        if (off < 0) off += 2 * kPi;
        if (off <= a.span) b.add(a.c.x + a.r * std::cos(t), a.c.y + a.r * std::sin(t));
    }
    if (centre) b.add(a.c.x, a.c.y);
    if (!b.set) return;
    box->add(b.x0 - grow, b.y0 - grow);
    box->add(b.x1 + grow, b.y1 + grow);
}

KvorPicPt bez(const KvorPicPt* p, double t)
{
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

void box_shape(const KvorPicShape& s, double grow, KvorPicBox* box)
{
    KvorPicBox b;
    if (s.kind == KVOR_PIC_RECT) {
        b.add(s.a.x, s.a.y);
        b.add(s.b.x, s.b.y);
    } else if (s.kind == KVOR_PIC_CIRCLE) {
        b.add(s.a.x - s.r, s.a.y - s.r);
        b.add(s.a.x + s.r, s.a.y + s.r);
    } else {
        KvorPicPt last;
        for (const KvorPicStep& st : s.steps) {
            if (st.op == 'C') {
                KvorPicPt q[4] = {last, st.p[0], st.p[1], st.p[2]};
                for (int k = 1; k <= 32; k++) {
                    KvorPicPt p = bez(q, k / 32.0);
                    b.add(p.x, p.y);
                }
                last = st.p[2];
            } else if (st.op != 'Z' && st.op != 'A') {
                b.add(st.p[0].x, st.p[0].y);
                last = st.p[0];
            }
        }
    }
    if (!b.set) return;
    box->add(b.x0 - grow, b.y0 - grow);
    box->add(b.x1 + grow, b.y1 + grow);
}

const char* dash_of(u_int8_t type)
{
    switch (type) {
    case KVOR_SYM_STROKE_DASH: return "11,4";
    case KVOR_SYM_STROKE_DOT: return "0.2,4";
    case KVOR_SYM_STROKE_DASH_DOT: return "11,4,0.2,4";
    case KVOR_SYM_STROKE_DASH_DOT_DOT: return "11,4,0.2,4,0.2,4";
    default: return "";
    }
}

std::string dash_array(u_int8_t type, double w)
{
    std::string out;
    const char* d = dash_of(type);
    while (*d) {
        char* end;
        double v = strtod(d, &end);
        char buf[32];
        snprintf(buf, sizeof buf, "%s%.4f", out.empty() ? "" : ",", v * w);
        out += buf;
        d = *end ? end + 1 : end;
    }
    return out;
}

// The outline of a shape item (its steps or rect/circle) in library mm.
KvorPicShape outline_of(const KvorSymItem& it, bool closed_fill)
{
    KvorPicShape s;
    switch (it.kind) {
    case KVOR_SYM_RECTANGLE:
    case KVOR_SYM_TEXT_BOX:
        s.kind = KVOR_PIC_RECT;
        s.a = mm(it.kind == KVOR_SYM_RECTANGLE ? it.a : it.at);
        // A text box runs from its corner by its size, signs and all (a
        // positive height runs up), as KiCad draws it.
        s.b = it.kind == KVOR_SYM_RECTANGLE ? mm(it.b) : KvorPicPt{mm(it.at.x + it.size.x), mm(it.at.y + it.size.y)};
        break;
    case KVOR_SYM_CIRCLE:
        s.kind = KVOR_PIC_CIRCLE;
        s.a = mm(it.center);
        s.r = mm(it.radius);
        break;
    case KVOR_SYM_ARC: {
        Arc a = arc_of(it);
        s.steps.push_back(step('M', a.s));
        arc_steps(a, &s.steps);
        if (closed_fill) {
            s.steps.push_back(step('L', a.c));
            s.steps.push_back(step('Z', {}));
        }
        break;
    }
    case KVOR_SYM_BEZIER:
        if (it.pts.size() == 4) {
            s.steps.push_back(step('M', mm(it.pts[0])));
            KvorPicStep c;
            c.op = 'C';
            for (int k = 0; k < 3; k++) c.p[k] = mm(it.pts[k + 1]);
            s.steps.push_back(c);
            if (closed_fill) s.steps.push_back(step('Z', {}));
            break;
        }
        // drawn through its points
        [[fallthrough]];
    default: {
        size_t n = it.pts.size();
        bool closed = n > 2 && it.pts[0].x == it.pts[n - 1].x && it.pts[0].y == it.pts[n - 1].y;
        if (closed) n--;
        for (size_t i = 0; i < n; i++) s.steps.push_back(step(i ? 'L' : 'M', mm(it.pts[i])));
        if ((closed || closed_fill) && n) s.steps.push_back(step('Z', {}));
        break;
    }
    }
    return s;
}

bool is_shape(u_int8_t kind) { return kind != KVOR_SYM_TEXT; }

// The fill element of an item (background or colour), first of the unit.
void draw_fill(const KvorSymItem& it, KvorPicScene* sc)
{
    if (it.fill.type != KVOR_SYM_FILL_BACKGROUND && it.fill.type != KVOR_SYM_FILL_COLOR) return;
    KvorPicShape s = outline_of(it, true);
    s.paint.fill = it.fill.type == KVOR_SYM_FILL_BACKGROUND ? std::string(kvor_pic_background)
                                                             : hex_color(it.fill.color, kvor_pic_background);
    s.paint.fill_opacity = it.fill.type == KVOR_SYM_FILL_COLOR ? it.fill.color.a : 1;
    s.paint.evenodd = it.kind == KVOR_SYM_POLYLINE || it.kind == KVOR_SYM_BEZIER;
    sc->shapes.push_back(s);
    double grow = it.stroke.width > 0 ? mm(it.stroke.width) / 2 : 0;
    if (it.kind == KVOR_SYM_ARC)
        arc_box(arc_of(it), grow, true, &sc->box_draw);
    else
        box_shape(s, grow, &sc->box_draw);
}

void draw_outline(const KvorSymItem& it, KvorPicScene* sc)
{
    double w = kvor_pic_stroke_width(mm(it.stroke.width));
    bool outline_fill = it.fill.type == KVOR_SYM_FILL_OUTLINE;
    double grow = it.stroke.width > 0 ? mm(it.stroke.width) / 2 : 0;
    if (it.kind == KVOR_SYM_ARC)
        arc_box(arc_of(it), grow, it.fill.type != KVOR_SYM_FILL_NONE, &sc->box_draw);
    KvorPicShape s = outline_of(it, outline_fill && it.kind == KVOR_SYM_ARC);
    if (w < 0 && !outline_fill) {
        // No line, but KiCad plots the shape unstroked: it takes its room.
        if (it.kind != KVOR_SYM_ARC) box_shape(s, 0, &sc->box_draw);
        return;
    }
    std::string color = hex_color(it.stroke.color, kvor_pic_body);
    if (w >= 0) {
        s.paint.stroke = color;
        s.paint.width = w;
        s.paint.dash = dash_array(it.stroke.type, w);
        // A circle narrower than its line grows by half the line, as
        // KiCad plots it (a dot).
        if (s.kind == KVOR_PIC_CIRCLE && 2 * s.r < w) s.r += w / 2;
    }
    if (outline_fill && it.kind == KVOR_SYM_ARC) {
        // The pie filled without a line, then the arc alone stroked: the
        // radii are not drawn, as KiCad plots it.
        KvorPicShape pie = s;
        pie.paint = KvorPicPaint();
        pie.paint.fill = color;
        sc->shapes.push_back(pie);
        if (w < 0) return;
        KvorPicShape arc = outline_of(it, false);
        arc.paint = s.paint;
        sc->shapes.push_back(arc);
        return;
    }
    if (outline_fill) {
        // Filled as closed (SVG closes a filled path), the line left open,
        // as KiCad plots it.
        s.paint.fill = color;
        s.paint.evenodd = it.kind == KVOR_SYM_POLYLINE || it.kind == KVOR_SYM_BEZIER;
    }
    if (it.kind != KVOR_SYM_ARC) box_shape(s, grow, &sc->box_draw);
    sc->shapes.push_back(s);
}

void draw_text_item(const KvorSymbol& root, const KvorSymItem& it, KvorPicScene* sc)
{
    // A hidden text draws nothing; one of "~" alone draws nothing but takes
    // its room on the page as KiCad gives it.
    if (it.effects.hide) return;
    const std::string c = hex_color(it.effects.color, kvor_pic_body);
    if (it.kind == KVOR_SYM_TEXT) {
        std::vector<KvorPicText> none;
        // Its text variables are the root's: a derived symbol draws its
        // parent's texts as the parent shows them.
        kvor_pic_place(kvor_pic_shown(it.text, root, nullptr, kvor_pic_kicad), mm(it.at), it.angle != 0 ? 90 : 0,
                       it.effects, c, it.text == "~" ? &none : &sc->texts, &sc->box_draw);
        return;
    }
    if (it.text == "~") return;
    // A text box: its text inside its margins (each on its own side of the
    // box, whatever the angle), turned by its angle (in degrees, as
    // written), and wrapped to the room between the margins as KiCad wraps
    // it. The box alone takes room on the page.
    if (it.text == "~") return;
    KvorPicPt a = mm(it.at), b = {mm(it.at.x + it.size.x), mm(it.at.y + it.size.y)};
    double ml = mm(it.margins[0]), mt = mm(it.margins[1]), mr = mm(it.margins[2]), mb = mm(it.margins[3]);
    double x0 = std::fmin(a.x, b.x) + ml, x1 = std::fmax(a.x, b.x) - mr;
    double y0 = std::fmin(a.y, b.y) + mb, y1 = std::fmax(a.y, b.y) - mt;
    // a centred text sits on the middle of the whole box
    KvorPicPt mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    int rot = std::isfinite(it.angle) ? static_cast<int>(std::lround(std::fmod(it.angle, 360.0))) : 0;
    rot = (rot % 360 + 360) % 360;
    // The text finds its place as if turned by its angle less a half turn
    // (at 180 as at 0, at 270 as at 90), as KiCad places it, and is then
    // turned by its angle about that place.
    double th = (rot % 180) * kPi / 180, cu = std::cos(th), su = std::sin(th);
    // The room inside in that frame from the box's middle: u along the
    // text, v down.
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (double x : {x0, x1})
        for (double y : {y0, y1}) {
            double u = (x - mid.x) * cu + (y - mid.y) * su, v = (x - mid.x) * su - (y - mid.y) * cu;
            u0 = std::fmin(u0, u), u1 = std::fmax(u1, u), v0 = std::fmin(v0, v), v1 = std::fmax(v1, v);
        }
    const KvorSymEffects& e = it.effects;
    double u = e.hjust == KVOR_SYM_HJ_LEFT ? u0 : e.hjust == KVOR_SYM_HJ_RIGHT ? u1 : 0;
    double v = e.vjust == KVOR_SYM_VJ_TOP ? v0 : e.vjust == KVOR_SYM_VJ_BOTTOM ? v1 : 0;
    KvorPicPt at = {mid.x + u * cu + v * su, mid.y + u * su - v * cu};
    std::string text = kvor_pic_wrap(it.text, u1 - u0, mm(e.size_w), text_pen(e, true));
    KvorPicBox none;
    kvor_pic_place(text, at, rot, e, c, &sc->texts, &none);
}

bool in_unit(const KvorSymUnit& u, int unit, int body)
{
    return (u.unit == 0 || u.unit == unit) && (u.body == 0 || u.body == body);
}

// The pen of a text: its own thickness (at most a quarter of its width),
// a fifth of the width for bold, or else the default: KiCad's lengths take
// 0.1524 (at most a quarter), its boxes an eighth of the width.
double text_pen(const KvorSymEffects& e, bool box)
{
    double w = mm(e.size_w);
    if (e.thickness > 0) return std::fmin(mm(e.thickness), w / 4);
    if (e.bold) return w / 5;
    return box ? w / 8 : std::fmin(kPinWidth, w / 4);
}

// Grows box by a block of lines as KiCad bounds it, in the block's frame
// from its anchor: u along the text, v down (rotated by rot about at).
// A text's lines make one box: as long as its longest line and, with a pen
// p, 1.17 (h + 3p) high for the first line (a text that shows no letter:
// 1.17 * 3p), h/6 + p/2 more when the first line has an overbar, one line
// pitch for each further line; its top sits 0.17 (h + 3p) above a top
// anchor, its bottom as far below a bottom one. A pin's text is h + 3p
// high, and reaches 0.1521 beyond a top or bottom anchor.
void box_block(const std::vector<std::string>& lines, KvorPicPt at, int rot, double h, double w, double pen,
               u_int8_t anchor, u_int8_t vjust, bool pin, KvorPicBox* box)
{
    double bw = 0;
    bool letters = false, overbar = false;
    for (size_t i = 0; i < lines.size(); i++) {
        bw = std::fmax(bw, kvor_pic_text_len(lines[i], w, pen));
        for (const KvorPicRun& r : kvor_pic_runs(lines[i])) {
            if (!r.markup && !r.text.empty()) letters = true;
            // an overbar over nothing counts too
            if (i == 0 && (r.overbar || (r.markup && r.text.find("~{") != std::string::npos))) overbar = true;
        }
    }
    double u0 = anchor == KVOR_PIC_START ? 0 : anchor == KVOR_PIC_MIDDLE ? -bw / 2 : -bw;
    double u1 = u0 + bw;
    double v0, v1;
    if (pin) {
        double ht = h + 3 * pen;
        const double reach = 0.1521;
        v0 = vjust == KVOR_SYM_VJ_TOP ? -reach : vjust == KVOR_SYM_VJ_BOTTOM ? reach - ht : -ht / 2;
        v1 = v0 + ht;
    } else {
        double first = (letters ? h : 0) + 3 * pen;
        double ht = 1.17 * first + static_cast<double>(lines.size() - 1) * kPitch * h + (overbar ? h / 6 + pen / 2 : 0);
        v0 = vjust == KVOR_SYM_VJ_TOP ? -0.17 * first : vjust == KVOR_SYM_VJ_BOTTOM ? 0.17 * first - ht : -ht / 2;
        v1 = v0 + ht;
    }
    double th = rot * kPi / 180;
    double cx = std::cos(th), sx = std::sin(th);
    // u axis (cos, sin); v axis, down, (sin, -cos)
    for (double u : {u0, u1})
        for (double v : {v0, v1}) box->add(at.x + u * cx + v * sx, at.y + u * sx - v * cx);
}

// The advance of a character in KiCad's stroke font, in 21sts of the font
// width (measured one by one); a character the tables lack as a blank.
// U+0020 to U+007E
const unsigned char kAscii[95] = {
    16, 10, 16, 21, 20, 24, 26, 10, 14, 14, 16, 26, 10, 26, 10, 22, 20, 20, 20, 20, 20, 20, 20, 20,
    20, 20, 10, 10, 26, 26, 26, 18, 27, 18, 21, 21, 21, 19, 18, 21, 22, 10, 16, 21, 17, 24, 22, 22,
    21, 22, 21, 20, 16, 22, 18, 24, 20, 18, 20, 14, 14, 14, 12, 16, 8, 19, 19, 18, 19, 18, 12, 19,
    19, 10, 10, 17, 11, 28, 19, 19, 19, 19, 13, 17, 12, 19, 16, 22, 17, 16, 17, 14, 20, 14, 15,
};
// U+00A0 to U+017F
const unsigned char kLatin[224] = {
    16, 10, 18, 19, 21, 24, 10, 18, 12, 36, 15, 20, 26, 0, 36, 12, 16, 26, 16, 16, 8, 22, 23, 16,
    10, 16, 14, 20, 22, 22, 22, 18, 18, 18, 18, 18, 18, 18, 26, 21, 19, 19, 19, 19, 10, 10, 10, 10,
    21, 22, 22, 22, 22, 22, 22, 26, 22, 22, 22, 22, 22, 18, 21, 23, 19, 19, 19, 19, 19, 19, 28, 18,
    18, 18, 18, 18, 10, 10, 12, 12, 19, 19, 19, 19, 19, 19, 19, 26, 19, 19, 19, 19, 19, 16, 19, 16,
    18, 19, 18, 19, 18, 19, 21, 18, 21, 18, 21, 18, 21, 18, 21, 29, 21, 19, 19, 18, 19, 18, 19, 18,
    19, 18, 19, 18, 21, 19, 21, 19, 21, 19, 21, 19, 22, 19, 22, 19, 10, 10, 10, 10, 10, 10, 10, 10,
    10, 10, 26, 20, 16, 10, 21, 17, 17, 17, 11, 17, 11, 17, 17, 17, 15, 17, 11, 22, 19, 22, 19, 22,
    19, 29, 22, 19, 22, 19, 22, 19, 22, 19, 27, 29, 21, 13, 21, 13, 21, 13, 20, 17, 20, 17, 20, 17,
    20, 17, 16, 12, 16, 14, 16, 12, 22, 19, 22, 19, 22, 19, 22, 19, 22, 19, 22, 19, 24, 22, 18, 16,
    16, 20, 17, 20, 17, 20, 17, 12,
};
// U+0370 to U+045F
const unsigned char kGreekCyrillic[240] = {
    19, 17, 22, 18, 10, 10, 22, 20, 24, 24, 8, 18, 18, 18, 10, 24, 24, 24, 24, 24, 8, 12, 20, 16,
    25, 28, 16, 0, 27, 0, 27, 30, 11, 18, 21, 18, 18, 19, 20, 22, 24, 10, 21, 18, 24, 22, 19, 22,
    22, 21, 0, 19, 16, 18, 22, 20, 22, 24, 10, 18, 21, 17, 19, 11, 19, 21, 19, 16, 19, 17, 18, 19,
    19, 11, 17, 16, 22, 17, 18, 19, 23, 20, 18, 20, 20, 19, 22, 17, 22, 22, 12, 19, 19, 19, 22, 21,
    19, 19, 19, 27, 19, 22, 24, 17, 22, 19, 20, 18, 18, 13, 20, 18, 20, 20, 30, 22, 22, 19, 23, 18,
    23, 17, 22, 19, 21, 19, 22, 18, 17, 20, 18, 10, 22, 18, 18, 21, 19, 21, 24, 22, 21, 21, 21, 21,
    19, 19, 24, 18, 21, 20, 10, 10, 16, 33, 33, 24, 21, 22, 20, 22, 18, 21, 21, 18, 24, 19, 32, 20,
    22, 22, 21, 22, 24, 22, 22, 22, 21, 21, 16, 20, 22, 20, 22, 20, 30, 30, 23, 29, 21, 21, 30, 21,
    19, 19, 18, 15, 19, 18, 24, 16, 20, 20, 17, 18, 22, 19, 19, 19, 19, 18, 14, 16, 22, 17, 19, 18,
    24, 24, 18, 24, 17, 18, 26, 18, 18, 18, 17, 15, 18, 17, 10, 12, 10, 25, 26, 17, 17, 20, 16, 21,
};
// U+2010 to U+203F
const unsigned char kPunct[48] = {
    12, 12, 20, 12, 24, 24, 20, 16, 10, 10, 10, 10, 16, 16, 16, 16, 18, 18, 26, 26, 10, 20, 30, 16,
    0, 0, 0, 0, 0, 0, 0, 0, 36, 48, 10, 16, 22, 10, 16, 22, 12, 14, 14, 26, 20, 18, 26, 6,
};

int advance(unsigned long cp)
{
    if (cp >= 0x20 && cp < 0x7F) return kAscii[cp - 0x20];
    if (cp >= 0xA0 && cp < 0x180) return kLatin[cp - 0xA0];
    if (cp >= 0x370 && cp < 0x460) return kGreekCyrillic[cp - 0x370];
    if (cp >= 0x2010 && cp < 0x2040) return kPunct[cp - 0x2010];
    switch (cp) {
    case 0x20AC: return 21;  // euro
    case 0x2122:             // trade mark
    case 0x2126: return 24;  // ohm
    case 0x221A: return 25;  // square root
    case 0x2190: case 0x2191: case 0x2192: case 0x2193:  // arrows
    case 0x2212: case 0x221E: case 0x2260: case 0x2264: case 0x2265: return 26;  // minus, infinity, relations
    default: return 16;
    }
}

// The code point at s[*i] (UTF-8; a stray byte as itself), *i moved past it.
unsigned long code_point(const std::string& s, size_t* i)
{
    unsigned char c = static_cast<unsigned char>(s[*i]);
    int n = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0xF8 || (c >= 0x80 && c < 0xC0)) n = 0;
    unsigned long cp = n ? c & (0x3F >> n) : c;
    size_t k = *i + 1;
    for (int m = 0; m < n; m++, k++) {
        if (k >= s.size() || (static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
            ++*i;
            return c;
        }
        cp = cp << 6 | (static_cast<unsigned char>(s[k]) & 0x3F);
    }
    *i = k;
    return cp;
}

}  // namespace

std::string kvor_pic_pin_text(const std::string& s)
{
    std::string t = s;
    for (char& c : t)
        if (c == ' ') c = '_';
    return t;
}

double kvor_pic_stroke_width(double w)
{
    if (w < 0) return -1;
    if (w == 0) return kPinWidth;
    return w < 0.0212 ? 0.0212 : w;
}

std::vector<KvorPicRun> kvor_pic_runs(const std::string& s)
{
    const size_t none = std::string::npos;
    // Most texts hold no brace, so no markup: one plain run.
    if (s.find('{') == none) {
        std::vector<KvorPicRun> one;
        if (!s.empty()) {
            one.emplace_back();
            one.back().text = s;
        }
        return one;
    }
    auto opens = [&](size_t i) {
        return (s[i] == '~' || s[i] == '^' || s[i] == '_') && i + 1 < s.size() && s[i + 1] == '{';
    };
    // The closing brace of each opening; plain braces nest with them.
    std::vector<size_t> close(s.size(), none), stack;
    for (size_t i = 0; i < s.size(); i++) {
        if (opens(i)) {
            stack.push_back(i++);
        } else if (s[i] == '{') {
            stack.push_back(i);
        } else if (s[i] == '}' && !stack.empty()) {
            close[stack.back()] = i;
            stack.pop_back();
        }
    }
    std::vector<KvorPicRun> runs;
    std::vector<std::pair<size_t, char>> open;  // the closing and kind of each open markup
    auto put = [&](size_t at, size_t n, bool markup) {
        KvorPicRun r;
        r.markup = markup;
        for (const auto& o : open) {
            if (o.second == '~')
                r.overbar = true;
            else
                r.shift = o.second == '^' ? 1 : -1;
        }
        if (markup) r.overbar = false, r.shift = 0;
        if (!runs.empty() && runs.back().markup == r.markup && runs.back().overbar == r.overbar &&
            runs.back().shift == r.shift) {
            runs.back().text.append(s, at, n);
            return;
        }
        r.text.assign(s, at, n);
        runs.push_back(std::move(r));
    };
    for (size_t i = 0; i < s.size(); i++) {
        if (!open.empty() && open.back().first == i) {
            open.pop_back();
            put(i, 1, true);
        } else if (opens(i) && close[i] != none) {
            put(i, 2, true);
            open.emplace_back(close[i], s[i]);
            i++;
        } else {
            put(i, 1, false);
        }
    }
    return runs;
}

double kvor_pic_text_len(const std::string& line, double w, double pen)
{
    double sum = 0, last = 0;
    for (const KvorPicRun& r : kvor_pic_runs(line)) {
        if (r.markup) continue;
        double k = r.shift ? 0.8 : 1;
        // each letter's advance in whole tenths of a micrometre, as KiCad has it
        for (size_t i = 0; i < r.text.size();) {
            sum += std::round(k * advance(code_point(r.text, &i)) * w / 21 * 1e4) / 1e4;
            last = k;
        }
    }
    return sum - 0.2 * last * w + 3 * pen;
}

std::string kvor_pic_wrap(const std::string& text, double width, double w, double pen)
{
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        // The advances of the line's letters up to each byte (its markup
        // read once for the whole line): a part's width is a difference.
        std::vector<double> upto(line.size() + 1, 0);
        size_t at = 0;
        for (const KvorPicRun& r : kvor_pic_runs(line)) {
            double k = r.shift ? 0.8 : 1;
            for (size_t i = 0; i < r.text.size();) {
                size_t i0 = i;
                unsigned long cp = code_point(r.text, &i);
                double a = r.markup ? 0 : std::round(k * advance(cp) * w / 21 * 1e4) / 1e4;
                for (size_t b = i0; b < i; b++) upto[at + b + 1] = upto[at + b] + (b == i0 ? a : 0);
            }
            at += r.text.size();
        }
        // Words, each with the blanks before it; blanks at a break go.
        size_t start = 0, end = 0;  // the line being filled
        bool any = false;
        for (size_t i = 0; i < line.size();) {
            size_t w0 = line.find_first_not_of(' ', i);
            if (w0 == std::string::npos) break;
            size_t w1 = line.find(' ', w0);
            if (w1 == std::string::npos) w1 = line.size();
            if (any && upto[w1] - upto[start] + pen > width) {
                out.append(line, start, end - start);
                out += '\n';
                start = w0;
            }
            end = w1;
            any = true;
            i = w1;
        }
        out.append(line, start, end - start);
        if (nl == std::string::npos) break;
        out += '\n';
        from = nl + 1;
    }
    return out;
}

void kvor_pic_place(const std::string& text, KvorPicPt at, int rot, const KvorSymEffects& e, const std::string& color,
                    std::vector<KvorPicText>* out, KvorPicBox* box, bool whole)
{
    std::vector<std::string> lines;
    size_t from = 0;
    // Lines end at LF; a LF at the end begins no line of its own.
    for (;;) {
        size_t nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos || nl + 1 == text.size()) break;
        from = nl + 1;
    }
    double h = mm(e.size_h), w = mm(e.size_w);
    double pitch = kPitch * h;
    double n1 = static_cast<double>(lines.size() - 1);
    double first = e.vjust == KVOR_SYM_VJ_TOP ? h : e.vjust == KVOR_SYM_VJ_BOTTOM ? -n1 * pitch : h / 2 - n1 * pitch / 2;
    u_int8_t anchor = e.hjust == KVOR_SYM_HJ_LEFT ? KVOR_PIC_START : e.hjust == KVOR_SYM_HJ_RIGHT ? KVOR_PIC_END : KVOR_PIC_MIDDLE;
    rot %= 360;
    if (rot < 0) rot += 360;
    if (h <= 0 || w <= 0) return;
    size_t lead = out->size();
    for (size_t i = 0; i < lines.size(); i++) {
        KvorPicText t;
        t.text = lines[i];
        t.at = at;
        t.dy = first + static_cast<double>(i) * pitch;
        t.size = font_size(w);
        t.h = h;
        t.len = kvor_pic_text_len(t.text, w, text_pen(e, false));
        t.anchor = anchor;
        t.rot = rot;
        t.bold = e.bold;
        t.italic = e.italic;
        t.color = color;
        // An empty line among others is written (empty), as KiCad writes it.
        if (!t.text.empty() || lines.size() > 1) out->push_back(t);
    }
    if (whole && out->size() > lead && (lines.size() > 1 || text.back() == '\n')) {
        (*out)[lead].lines = lines.size();
        (*out)[lead].dy_whole = e.vjust == KVOR_SYM_VJ_TOP ? h : e.vjust == KVOR_SYM_VJ_BOTTOM ? 0 : h / 2;
        (*out)[lead].lf_end = text.back() == '\n';
    }
    // The box of all its lines, empty ones among them (an empty text too).
    box_block(lines, at, rot, h, w, text_pen(e, true), anchor, e.vjust, false, box);
}

const KvorSymbol* kvor_pic_root(const KvorSymLib& lib, const KvorSymbol& sym)
{
    const KvorSymbol* s = &sym;
    for (size_t depth = 0; !s->extends.empty(); depth++) {
        if (depth > lib.symbols.size()) return nullptr;
        const KvorSymbol* p = nullptr;
        for (const KvorSymbol& c : lib.symbols)
            if (c.name == s->extends) p = &c;
        if (!p) return nullptr;
        s = p;
    }
    return s;
}

int kvor_pic_unit_count(const KvorSymbol& root)
{
    int n = 1;
    for (const KvorSymUnit& u : root.units)
        if (u.unit > n) n = u.unit;
    return n;
}

bool kvor_pic_demorgan(const KvorSymbol& root)
{
    for (const KvorSymUnit& u : root.units)
        if (u.body >= 2) return true;
    return false;
}

std::string kvor_pic_unit_letter(int unit)
{
    std::string s;
    for (int n = unit; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

void kvor_pic_pin(const KvorSymPin& pin, double off, bool names_hide, bool numbers_hide, KvorPicScene* sc)
{
    KvorPicPt P = mm(pin.at);
    int ang = ((pin.angle % 360) + 360) % 360;
    KvorPicPt d = ang == 90 ? KvorPicPt{0, 1} : ang == 180 ? KvorPicPt{-1, 0} : ang == 270 ? KvorPicPt{0, -1} : KvorPicPt{1, 0};
    // The side of the low-active marks: above a horizontal pin, left of a
    // vertical one, whichever way the pin points.
    KvorPicPt n = d.y == 0 ? KvorPicPt{0, 1} : KvorPicPt{-1, 0};
    double L = mm(pin.length);
    KvorPicPt E = add(P, d, L);
    const char* shape = pin.shape < KVOR_SYM_PIN_SHAPE_COUNT ? kvor_sym_pin_shapes[pin.shape] : "line";
    bool nc = pin.type < KVOR_SYM_PIN_TYPE_COUNT && !strcmp(kvor_sym_pin_types[pin.type], "no_connect");

    // The page takes every pin, hidden ones too: its line and a margin
    // around the connection point.
    const double m = 0.381;
    sc->box_draw.add(P.x - m, P.y - m);
    sc->box_draw.add(P.x + m, P.y + m);
    sc->box_draw.add(E.x, E.y);
    if (pin.hide) return;

    KvorPicPaint paint = pin_paint();
    bool bubble = !strcmp(shape, "inverted") || !strcmp(shape, "inverted_clock");
    bool short_line = bubble || !strcmp(shape, "edge_clock_high");
    KvorPicPt inner = short_line ? add(E, d, -kDeco) : E;
    auto push = [&](const std::vector<KvorPicPt>& pts) {
        KvorPicShape s = poly(pts, paint);
        box_shape(s, 0, &sc->box_draw);
        sc->shapes.push_back(s);
    };
    push({inner, P});
    if (bubble) {
        KvorPicShape c;
        c.kind = KVOR_PIC_CIRCLE;
        c.a = add(E, d, -kBubble);
        c.r = kBubble;
        c.paint = paint;
        box_shape(c, 0, &sc->box_draw);
        sc->shapes.push_back(c);
    }
    bool clock = !strcmp(shape, "clock") || !strcmp(shape, "inverted_clock") || !strcmp(shape, "clock_low");
    if (clock) push({add(E, n, kDeco / 2), add(E, d, kDeco), add(E, n, -kDeco / 2)});
    if (!strcmp(shape, "input_low") || !strcmp(shape, "clock_low")) {
        KvorPicPt a = add(E, d, -kDeco);
        push({a, add(a, n, kDeco), E});
    }
    if (!strcmp(shape, "output_low")) push({add(E, n, kDeco), add(E, d, -kDeco)});
    if (!strcmp(shape, "edge_clock_high")) {
        KvorPicPt a = add(E, d, -kDeco);
        push({add(E, n, -kDeco / 2), a, add(E, n, kDeco / 2)});
    }
    if (!strcmp(shape, "non_logic")) {
        const double k = kBubble;
        push({{E.x - k, E.y - k}, {E.x + k, E.y + k}});
        push({{E.x - k, E.y + k}, {E.x + k, E.y - k}});
    }
    if (nc) {
        const double k = 0.381;
        push({{P.x - k, P.y - k}, {P.x + k, P.y + k}});
        push({{P.x - k, P.y + k}, {P.x + k, P.y - k}});
    }

    // Names and numbers.
    bool vertical = ang == 90 || ang == 270;
    KvorPicPt M = {(P.x + E.x) / 2, (P.y + E.y) / 2};
    auto text = [&](const std::string& s, double h, const char* color, KvorPicPt at, double dy, u_int8_t anchor) {
        KvorPicText t;
        t.text = s;
        t.at = at;
        t.dy = dy;
        t.size = font_size(h);
        t.h = h;
        t.anchor = anchor;
        t.rot = vertical ? 90 : 0;
        t.color = color;
        // A pin's text takes no thickness of its own.
        t.len = kvor_pic_text_len(s, h, std::fmin(kPinWidth, h / 4));
        u_int8_t vjust = dy == 0 ? KVOR_SYM_VJ_BOTTOM : dy == h ? KVOR_SYM_VJ_TOP : KVOR_SYM_VJ_CENTER;
        box_block({s}, at, t.rot, h, h, h / 8, anchor, vjust, true, &sc->box_draw);
        sc->texts.push_back(t);
    };
    // Above the line (left of a vertical one) and below it (right of it).
    const double gap = kvor_pic_kicad >= 10 ? kGap + 0.1016 : kGap;
    KvorPicPt above = vertical ? KvorPicPt{P.x - gap, M.y} : KvorPicPt{M.x, P.y + gap};
    KvorPicPt below = vertical ? KvorPicPt{P.x + gap, M.y} : KvorPicPt{M.x, P.y - gap};
    double hn = mm(pin.name_size), hm = mm(pin.number_size);
    // A text of size 0 is not drawn; KiCad 9 draws no name "~", KiCad 10
    // (which reads an older file's "~" as no name) draws one it holds.
    bool show_name = !names_hide && !pin.name.empty() && (pin.name != "~" || kvor_pic_kicad >= 10) && hn > 0;
    bool show_number = !numbers_hide && !pin.number.empty() && pin.number != "~" && hm > 0;
    std::string name = kvor_pic_pin_text(pin.name), number = kvor_pic_pin_text(pin.number);
    if (off > 0) {
        if (show_name) {
            bool start = ang == 0 || ang == 90;
            text(name, hn, kvor_pic_pin_name, add(E, d, off), hn / 2, start ? KVOR_PIC_START : KVOR_PIC_END);
        }
        if (show_number) text(number, hm, kvor_pic_pin_number, above, 0, KVOR_PIC_MIDDLE);
    } else {
        // The number goes below the line when a name stands above it.
        if (show_name) text(name, hn, kvor_pic_pin_name, above, 0, KVOR_PIC_MIDDLE);
        if (show_number && show_name) text(number, hm, kvor_pic_pin_number, below, hm, KVOR_PIC_MIDDLE);
        if (show_number && !show_name) text(number, hm, kvor_pic_pin_number, above, 0, KVOR_PIC_MIDDLE);
    }
}

void kvor_pic_draw(const KvorSymbol& root, int unit, int body, KvorPicScene* sc)
{
    sc->shapes.clear();
    sc->texts.clear();
    sc->box_draw = KvorPicBox();
    // Fills first, then outlines, then texts, then pins.
    for (const KvorSymUnit& u : root.units)
        if (in_unit(u, unit, body))
            for (const KvorSymItem& it : u.items)
                if (is_shape(it.kind)) draw_fill(it, sc);
    for (const KvorSymUnit& u : root.units)
        if (in_unit(u, unit, body))
            for (const KvorSymItem& it : u.items)
                if (is_shape(it.kind)) draw_outline(it, sc);
    for (const KvorSymUnit& u : root.units)
        if (in_unit(u, unit, body))
            for (const KvorSymItem& it : u.items)
                if (it.kind == KVOR_SYM_TEXT || it.kind == KVOR_SYM_TEXT_BOX) draw_text_item(root, it, sc);
    double off = mm(root.pin_names_offset);
    for (const KvorSymUnit& u : root.units)
        if (in_unit(u, unit, body))
            for (const KvorSymPin& p : u.pins) kvor_pic_pin(p, off, root.pin_names_hide, root.pin_numbers_hide, sc);
}

void kvor_pic_fields(const KvorSymbol& sym, int unit, int units, KvorPicScene* sc, const KvorSymbol* parent)
{
    sc->fields.clear();
    sc->box_fields = KvorPicBox();
    for (const KvorSymProperty& p : sym.properties) {
        if (p.effects.hide || p.name.compare(0, 3, "ki_") == 0) continue;
        bool is_ref = p.name == "Reference", is_value = p.name == "Value";
        // Shown with its text variables read (an empty field draws nothing
        // but takes its room on the page).
        std::string shown = kvor_pic_shown(p.value, sym, parent, kvor_pic_kicad);
        std::string v = shown;
        if (is_ref) {
            v += "?";
            // A derived symbol has no units of its own: no letter.
            if (units > 1 && sym.extends.empty()) v += kvor_pic_unit_letter(unit);
        }
        if (p.show_name) v = p.name + ": " + v;
        std::string c = hex_color(p.effects.color, is_ref || is_value ? kvor_pic_ref_value : kvor_pic_other_field);
        int rot = std::isfinite(p.angle) ? static_cast<int>(std::lround(std::fmod(p.angle, 360.0))) : 0;
        if (is_ref) {
            // The page takes the reference as shown, without the "?" and
            // the unit's letter that KiCad draws after it.
            std::vector<KvorPicText> unused;
            KvorPicBox none;
            kvor_pic_place(p.show_name ? p.name + ": " + shown : shown, mm(p.at), rot, p.effects, c, &unused,
                           &sc->box_fields);
            kvor_pic_place(v, mm(p.at), rot, p.effects, c, &sc->fields, &none, true);
            continue;
        }
        kvor_pic_place(v, mm(p.at), rot, p.effects, c, &sc->fields, &sc->box_fields, true);
    }
}

KvorPicPage kvor_pic_page(const KvorPicBox& box)
{
    KvorPicPage pg;
    const double mil = 0.0254;
    double bw = box.set ? box.x1 - box.x0 : 0, bh = box.set ? box.y1 - box.y0 : 0;
    auto side = [&](double v) {
        double m = std::round(v / mil * 1.2);
        return (m < 10 ? 10 : m) * mil;
    };
    pg.w = side(bw);
    pg.h = side(bh);
    double cx = box.set ? (box.x0 + box.x1) / 2 : 0, cy = box.set ? (box.y0 + box.y1) / 2 : 0;
    pg.x0 = pg.w / 2 - cx;
    pg.y0 = pg.h / 2 + cy;
    return pg;
}

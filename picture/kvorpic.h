// picture/ draws symbol libraries held in the model (symbol/kvorsymlib.h)
// as KiCad 9 draws them in its default theme: one SVG per symbol, unit and
// body style (kicad-cli's "sym export svg"), one sheet of them all, and one
// self-contained HTML page.
//
// This header owns the geometry: a unit of a symbol made a scene of shapes
// and texts in library millimetres (y up), with the pin decorations, the
// places of pin names, numbers, fields and texts, the colours and widths,
// and the bounding box that gives the page. The writers are kvorpicsvg.h
// (SVG) and kvorpichtml.h (HTML); the escapes for XML and HTML are
// kvorpicesc.h.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "kvorsymlib.h"

struct KvorPicPt {
    double x = 0, y = 0;
};

// One step of a path: M, L, C (p[0], p[1] control points, p[2] the end),
// A (an arc of radius r to p[0], with SVG's large-arc and sweep flags in the
// screen frame) or Z.
struct KvorPicStep {
    char op = 'M';
    KvorPicPt p[3];
    double r = 0;
    bool large = false, sweep = false;
};

enum : u_int8_t { KVOR_PIC_PATH = 0, KVOR_PIC_RECT, KVOR_PIC_CIRCLE };

// How a shape is painted: stroke colour (empty: none), drawn width, dash
// array (empty: solid), fill colour (empty: none) and its opacity.
struct KvorPicPaint {
    std::string stroke;
    double width = 0;
    std::string dash;
    std::string fill;
    double fill_opacity = 1;
    bool evenodd = false;
    bool operator==(const KvorPicPaint& o) const
    {
        return stroke == o.stroke && width == o.width && dash == o.dash && fill == o.fill &&
               fill_opacity == o.fill_opacity && evenodd == o.evenodd;
    }
};

struct KvorPicShape {
    u_int8_t kind = KVOR_PIC_PATH;
    std::vector<KvorPicStep> steps;  // path
    KvorPicPt a, b;                  // rect: two corners; circle: a the centre
    double r = 0;                    // circle
    KvorPicPaint paint;
};

enum : u_int8_t { KVOR_PIC_START = 0, KVOR_PIC_MIDDLE, KVOR_PIC_END };

// One line of text as KiCad writes its <text>: the anchor in library
// coordinates, the shift (mm, down in the text's own frame) from the anchor
// to the <text> y, the font size, the anchor kind, the rotation (degrees,
// counter-clockwise in the library; written rotate(-rot) about the anchor).
// h is the text height, len KiCad's length of it (its textLength); bold
// and italic as the font has them. A field of several lines is one <text>
// in KiCad's picture, placed as that text would be as one line: its first
// line holds the count of its lines (the following entries), that text's
// shift and whether the text ends in a LF (which begins no line); each line
// is still an entry of its own.
struct KvorPicText {
    std::string text;
    KvorPicPt at;
    double dy = 0;
    size_t lines = 1;
    double dy_whole = 0;
    bool lf_end = false;
    double size = 0;
    double h = 0;
    double len = 0;
    u_int8_t anchor = KVOR_PIC_START;
    int rot = 0;
    bool bold = false, italic = false;
    std::string color = "#000000";
};

// One run of a line of text as KiCad reads its markup: "~{...}" is drawn
// with an overbar, "^{...}" raised and "_{...}" lowered in smaller letters
// (nested as written, braces inside counted; an opening without its
// closing brace, and a "~" without a brace, stay as written). markup: an
// opening or closing, which KiCad does not draw.
struct KvorPicRun {
    std::string text;
    bool markup = false;
    bool overbar = false;
    int shift = 0;  // 1 superscript, -1 subscript
};
std::vector<KvorPicRun> kvor_pic_runs(const std::string& line);

struct KvorPicBox {
    bool set = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(double x, double y)
    {
        if (!set) {
            x0 = x1 = x;
            y0 = y1 = y;
            set = true;
            return;
        }
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
    }
    void add(const KvorPicBox& b)
    {
        if (!b.set) return;
        add(b.x0, b.y0);
        add(b.x1, b.y1);
    }
};

// A drawn unit: the drawing (shapes, then graphic texts, then pins, in
// KiCad's order) kept apart from the fields, so that a derived symbol can
// reuse its parent's drawing with fields of its own. box_draw bounds the
// drawing, box_fields the fields.
struct KvorPicScene {
    std::vector<KvorPicShape> shapes;
    std::vector<KvorPicText> texts;   // graphic texts, pin names and numbers
    std::vector<KvorPicText> fields;
    KvorPicBox box_draw, box_fields;
};

// KiCad's default theme.
extern const char kvor_pic_body[];        // #840000: outlines, graphic texts, pins
extern const char kvor_pic_background[];  // #FFFFC2
extern const char kvor_pic_pin_name[];    // #006464
extern const char kvor_pic_pin_number[];  // #A90000
extern const char kvor_pic_ref_value[];   // #006464
extern const char kvor_pic_other_field[]; // #840084

// The root of sym's family (sym itself when it extends nothing, its
// parent's root otherwise; null when a parent is missing or the chain
// loops).
const KvorSymbol* kvor_pic_root(const KvorSymLib& lib, const KvorSymbol& sym);

// The units and body styles the pictures of a root take: units 1 to the
// highest unit number used (at least 1), body style 2 when any unit is of
// a body style above 1 (KiCad then draws style 2, with or without items).
int kvor_pic_unit_count(const KvorSymbol& root);
bool kvor_pic_demorgan(const KvorSymbol& root);

// KiCad's unit letters: 1 "A" ... 26 "Z", 27 "AA", ...
std::string kvor_pic_unit_letter(int unit);

// The drawing of unit (1...) and body style (1 or 2) of root: its items of
// that unit and style and of unit 0 and style 0, fills first, then outlines,
// graphic texts, pins, in the model's order within each. Replaces *scene's
// drawing; its fields are left alone.
void kvor_pic_draw(const KvorSymbol& root, int unit, int body, KvorPicScene* scene);

// The visible fields of sym (the derived symbol itself, with its own
// properties) in unit of units: replaces scene->fields and box_fields. The
// reference of a root of several units takes the unit's letter ("U?B").
// Each value is shown with its text variables read (kvorpicvar.h); parent:
// the parent of a derived symbol (null: none).
void kvor_pic_fields(const KvorSymbol& sym, int unit, int units, KvorPicScene* scene,
                     const KvorSymbol* parent = nullptr);

// One pin drawn into scene: line, decorations, name and number (names
// inside at offset name_offset mm, outside when 0; hidden names/numbers
// left out), its share of the box.
// The KiCad whose drawing the pictures follow (9 or 10, by the version
// rule of the library drawn, or --kicad): KiCad 10 sets a pin's texts
// 0.1016 mm (4 mils) further off its line than KiCad 9, in a file of any
// version. Set by the conversions.
extern int kvor_pic_kicad;
void kvor_pic_pin(const KvorSymPin& pin, double name_offset, bool names_hide, bool numbers_hide, KvorPicScene* scene);

// A text placed as KiCad places it: its lines (split at LF) with their
// anchor, shift, size and rotation, appended to *out (an empty text none,
// an empty line among others as an empty one); box grows by the room
// KiCad gives the whole text, an empty one too. whole: the lines make one
// text (a field's, as KiCad writes it).
void kvor_pic_place(const std::string& text, KvorPicPt at, int rot, const KvorSymEffects& e, const std::string& color,
                    std::vector<KvorPicText>* out, KvorPicBox* box, bool whole = false);

// text as KiCad wraps it in a text box width mm wide (font width w, pen
// pen): each line's words, each with the blanks before it, as long as the
// advances of its letters and one pen fit; a word longer than that alone on
// its line; blanks at a break and at the end of a line left out.
std::string kvor_pic_wrap(const std::string& text, double width, double w, double pen);

// A pin name or number as KiCad reads it: blanks become "_".
std::string kvor_pic_pin_text(const std::string& s);

// KiCad's length of a line of text (its markup read) in its stroke font of
// width w mm and a pen of pen mm: the advances of its letters (those of a
// superscript or subscript at 0.8), less a fifth of the last letter's
// size, and three pens.
double kvor_pic_text_len(const std::string& line, double w, double pen);

// The drawn stroke width for a model width in mm (0: 0.1524; below 0.0212:
// 0.0212; negative: no stroke, -1 returned).
double kvor_pic_stroke_width(double w);

// The page of a box as KiCad makes it: width and height in mm (1.2 times
// the box, whole mils, at least 10 mil), and the SVG coordinates of the
// library origin (x0, y0), the box centred.
struct KvorPicPage {
    double w = 0, h = 0, x0 = 0, y0 = 0;
};
KvorPicPage kvor_pic_page(const KvorPicBox& box);

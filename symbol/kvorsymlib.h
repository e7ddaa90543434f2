// The one model of a KiCad 6+ symbol library in memory, in KiCad's own
// terms: the library, its symbols (root or derived), their properties, their
// unit sub-symbols (one per unit and body style) with their drawing items
// and pins. The .kicad_sym reader (kvorsymread.cpp) fills it from the file,
// the conversion of a legacy library fills it from the legacy records, and
// every writer reads it: the .kicad_sym text (kvorsymwrite.cpp) and the
// pictures. What a file can carry, the model holds; what KiCad drops on
// reading is dropped (or warned about) by the readers, not the writers.
//
// Lengths are KiCad's internal units, 1/10000 mm (kvor_sym_units_put writes
// them as mm text); y grows upwards, as in the file.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <vector>

using KvorIU = long long;  // a length or coordinate in internal units

struct KvorSymPt {
    KvorIU x = 0, y = 0;
};

// (color R G B A): R, G, B whole numbers as KiCad keeps them (not clamped),
// A in [0, 1].
struct KvorSymColor {
    bool set = false;  // false: no color (or 0 0 0 0, which KiCad drops)
    int r = 0, g = 0, b = 0;
    double a = 0;
};

enum : u_int8_t { KVOR_SYM_HJ_CENTER = 0, KVOR_SYM_HJ_LEFT = 1, KVOR_SYM_HJ_RIGHT = 2 };
enum : u_int8_t { KVOR_SYM_VJ_CENTER = 0, KVOR_SYM_VJ_TOP = 1, KVOR_SYM_VJ_BOTTOM = 2 };

// (effects (font [(face F)] (size H W) [(line_spacing L)] [(thickness T)]
// [(bold yes)] [(italic yes)] [(color ...)]) [(justify H V)] [(hide yes)])
struct KvorSymEffects {
    bool has_face = false;
    std::string face;
    KvorIU size_h = 12700, size_w = 12700;  // (size H W): height, then width
    bool has_line_spacing = false;
    double line_spacing = 1;
    KvorIU thickness = 0;  // 0: not written
    bool bold = false, italic = false;
    KvorSymColor color;
    u_int8_t hjust = KVOR_SYM_HJ_CENTER, vjust = KVOR_SYM_VJ_CENTER;
    bool hide = false;
};

// A property of a symbol: (property "NAME" "VALUE" (at X Y A) (effects ...)).
struct KvorSymProperty {
    std::string name, value;
    KvorSymPt at;
    double angle = 0;           // degrees, kept as written
    KvorSymEffects effects;     // effects.hide: the property is hidden
    bool show_name = false;     // KiCad 10: (show_name yes)
    bool do_not_autoplace = false;  // KiCad 10: (do_not_autoplace yes)
    long id = -1;               // (id N) as read (never written), -1 for none
    unsigned line = 0;          // input line, for messages (0: none)
    unsigned col = 0;           // and column (from 1, in bytes; 0: none)
    bool is_private = false;    // (property private "NAME" ...)
};

// Stroke types in KiCad's order of them (also their sort order).
enum : u_int8_t {
    KVOR_SYM_STROKE_DEFAULT = 0,
    KVOR_SYM_STROKE_SOLID,
    KVOR_SYM_STROKE_DASH,
    KVOR_SYM_STROKE_DOT,
    KVOR_SYM_STROKE_DASH_DOT,
    KVOR_SYM_STROKE_DASH_DOT_DOT,
};
struct KvorSymStroke {
    KvorIU width = 0;
    u_int8_t type = KVOR_SYM_STROKE_DEFAULT;
    KvorSymColor color;
};

// Fill types: (fill (type none|outline|background|color) [(color ...)]).
enum : u_int8_t {
    KVOR_SYM_FILL_NONE = 0,
    KVOR_SYM_FILL_OUTLINE,
    KVOR_SYM_FILL_BACKGROUND,
    KVOR_SYM_FILL_COLOR,
};
struct KvorSymFill {
    u_int8_t type = KVOR_SYM_FILL_NONE;
    KvorSymColor color;
};

// Drawing item kinds, shapes before texts before text boxes before pins as
// KiCad groups them in a unit.
enum : u_int8_t {
    KVOR_SYM_ARC = 1,
    KVOR_SYM_CIRCLE,
    KVOR_SYM_RECTANGLE,
    KVOR_SYM_POLYLINE,
    KVOR_SYM_BEZIER,
    KVOR_SYM_TEXT,
    KVOR_SYM_TEXT_BOX,
};

// One graphic item of a unit. Which members mean something depends on kind:
//   arc:        a = start, mid, b = end (as KiCad writes them), center
//   circle:     center, radius
//   rectangle:  a = start, b = end
//   polyline, bezier: pts
//   text:       text, at, angle, effects
//   text_box:   text, at, size, margins, angle, effects
// and stroke and fill for all but text.
struct KvorSymItem {
    u_int8_t kind = 0;
    bool is_private = false;  // (KIND private ...)
    KvorSymPt a, b, mid, center;
    KvorIU radius = 0;
    std::vector<KvorSymPt> pts;
    KvorSymStroke stroke;
    KvorSymFill fill;
    std::string text;
    KvorSymPt at, size;
    double angle = 0;
    KvorIU margins[4] = {0, 0, 0, 0};
    KvorSymEffects effects;
    unsigned line = 0, col = 0;  // input line and column (0: none)
    // An arc of the oldest form, (arc (start) (end) (radius (at X Y)
    // (length R) (angles A1 A2))): arc_radius_form set, a and b its start
    // and end, center and radius as read, arc_angles (degrees) as read; mid
    // is not set (kvor_sym_arc_fix makes it).
    bool arc_radius_form = false;
    double arc_angles[2] = {0, 0};
};

// Electrical types and graphic shapes of pins, in KiCad's order.
extern const char* const kvor_sym_pin_types[];   // "input", ..., "no_connect"; 12 ("free" after "passive")
extern const char* const kvor_sym_pin_shapes[];  // "line", ..., "non_logic"; 9
enum : unsigned { KVOR_SYM_PIN_TYPE_COUNT = 12, KVOR_SYM_PIN_SHAPE_COUNT = 9 };

struct KvorSymAlternate {
    std::string name;
    u_int8_t type = 0, shape = 0;
};

struct KvorSymPin {
    u_int8_t type = 0, shape = 0;  // indexes into the tables above
    KvorSymPt at;
    int angle = 0;                 // 0, 90, 180 or 270
    KvorIU length = 0;
    bool hide = false;
    std::string name, number;
    KvorIU name_size = 12700, number_size = 12700;  // KiCad keeps only the font size
    std::vector<KvorSymAlternate> alternates;
    unsigned line = 0, col = 0;  // input line and column (0: none)
};

// One unit sub-symbol (symbol "NAME_U_B" ...): unit U (0: common to all
// units), body style B (0: common, 1 normal, 2 De Morgan).
struct KvorSymUnit {
    int unit = 0, body = 0;
    bool has_unit_name = false;
    std::string unit_name;
    std::vector<KvorSymItem> items;
    std::vector<KvorSymPin> pins;
    unsigned line = 0, col = 0;  // input line and column (0: none)
};

struct KvorSymbol {
    std::string name;      // as written in the output (no "lib:" prefix)
    std::string extends;   // the parent's name; empty for a root symbol
    bool power = false;
    bool power_local = false;  // KiCad 10: (power local)
    bool pin_numbers_hide = false;
    bool pin_names_hide = false;
    KvorIU pin_names_offset = 5080;  // 0.508 mm, the default (not written)
    bool exclude_from_sim = false, in_bom = true, on_board = true;
    bool in_pos_files = true;                      // KiCad 10
    bool duplicate_pin_numbers_are_jumpers = false;  // KiCad 10
    std::vector<KvorSymProperty> properties;  // in the order they are written
    std::vector<KvorSymUnit> units;           // in the order they are written
    bool embedded_fonts = false;
    unsigned line = 0, col = 0;  // input line and column (0: none)
    // KiCad 10: (body_styles demorgan) or (body_styles "NAME" ...).
    bool has_body_styles = false;
    bool body_styles_demorgan = false;
    std::vector<std::string> body_style_names;
};

struct KvorSymLib {
    long version = 20241209;
    std::string generator = "kicad_symbol_editor";
    std::string generator_version;  // empty: none
    bool generator_quoted = true;
    std::vector<KvorSymbol> symbols;  // in file order as read; the writer orders them
};

// The geometry the rules share: lengths in mils, the units of a symbol's
// drawing (a derived symbol's is its root's), the pins and items of one
// unit and body style (with the common ones), the body's bounding box, the
// pin grid and the pin stacks (pins at one connection point), and the
// texts of pins as KiCad reads them.
#pragma once

#include <string>
#include <vector>

#include "kvorsymlib.h"

// Internal units to mils (1 mil = 254 units), and back.
inline double kvor_lint_mils(KvorIU v) { return static_cast<double>(v) / 254.0; }
constexpr KvorIU KVOR_LINT_MIL = 254;

// A length in mils as a message writes it: "50", "12.5".
std::string kvor_lint_mils_text(KvorIU v);
// A point as a message writes it, in mils: "(100, -200)".
std::string kvor_lint_pt_text(KvorSymPt p);

// A pin of a drawing: its unit sub-symbol (index into the units) and index.
struct KvorLintPinRef {
    size_t unit = 0, pin = 0;
    const KvorSymPin* p = nullptr;
};

// The unit numbers and body styles a symbol draws: units 1 to the highest
// unit used (at least 1), body style 2 when any unit sub-symbol is of one.
int kvor_lint_unit_count(const KvorSymbol& root);
bool kvor_lint_demorgan(const KvorSymbol& root);

// Every pin of the drawing (all units, in the model's order).
std::vector<KvorLintPinRef> kvor_lint_pins(const KvorSymbol& draw);
// The pins of unit and body style (those of unit 0 and style 0 too).
std::vector<KvorLintPinRef> kvor_lint_pins_of(const KvorSymbol& draw, int unit, int body);

// A pin's name and number as KiCad reads them ("~" an empty one).
bool kvor_lint_empty_text(const std::string& s);

// A box in internal units.
struct KvorLintBox {
    bool set = false;
    KvorIU x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(KvorIU x, KvorIU y);
    void add(const KvorLintBox& b);
    KvorIU w() const { return x1 - x0; }
    KvorIU h() const { return y1 - y0; }
};
// The box of an item (its defining points: a circle's square, an arc's
// three points, a text's anchor), and the box of a pin (both its ends).
KvorLintBox kvor_lint_item_box(const KvorSymItem& it);
KvorLintBox kvor_lint_pin_box(const KvorSymPin& p);
// A rectangle, or a polyline drawn as one: five points, the last on the
// first, every side along an axis (the library's checker takes both for a
// body).
bool kvor_lint_is_rect(const KvorSymItem& it);
// The body of a drawing: of its rectangles (kvor_lint_is_rect) in unit
// sub-symbols of unit and 0, of either body style (unit < 0: all of them),
// the one centred nearest the origin, the last of equals. Centres are
// compared in millimetres in floating point, so that of two rectangles
// centred alike the one nearer by a rounding error is the nearer.
struct KvorLintBody {
    bool set = false;
    size_t unit = 0, item = 0;  // index into the units, item
    KvorLintBox box;
};
KvorLintBody kvor_lint_body(const KvorSymbol& draw, int unit);
// A box's centre in whole mils, computed in millimetres (a half mil goes
// to the even one).
KvorSymPt kvor_lint_centre_mils(const KvorLintBox& b);
// The far end of a pin (where its line meets the body).
KvorSymPt kvor_lint_pin_end(const KvorSymPin& p);

// Pins at one connection point of one unit and body style: the stacks of
// two or more, in the order of their first pin.
std::vector<std::vector<KvorLintPinRef>> kvor_lint_stacks(const std::vector<KvorLintPinRef>& pins);

// The numbers of a pin: its number, or those of a native pin stack
// ("[1-4,6,A1-A3]": ranges of one letter prefix expanded); *native set for
// the bracketed form, *odd for an element that is no number with an
// optional letter prefix.
std::vector<std::string> kvor_lint_pin_numbers(const std::string& number, bool* native, bool* odd);

// A pin name without its markup: "~{", "^{", "_{" and "}" dropped.
std::string kvor_lint_plain_name(const std::string& name);

// The pin number's order as a message lists numbers: numeric when both are
// whole numbers, else by bytes.
bool kvor_lint_number_less(const std::string& a, const std::string& b);

// S4: pins. S4.1 the grid, lengths, names and numbers; S4.2 placement by
// function; S4.3 pin stacks; S4.4 electrical types; S4.5 missing numbers;
// S4.6 hidden pins.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "kvorlint_geo.h"
#include "kvorlint_rule.h"
#include "kvorlint_sym.h"

namespace {

enum { T_INPUT = 0, T_OUTPUT, T_BIDI, T_TRI, T_PASSIVE, T_FREE, T_UNSPEC, T_POWER_IN, T_POWER_OUT, T_OC, T_OE, T_NC };

int type_of(const KvorSymPin& p)
{
    static const char* const order[] = {"input",        "output",      "bidirectional", "tri_state",
                                        "passive",      "free",        "unspecified",   "power_in",
                                        "power_out",    "open_collector", "open_emitter", "no_connect"};
    const char* t = kvor_sym_pin_types[p.type];
    for (int i = 0; i < 12; i++)
        if (!strcmp(t, order[i])) return i;
    return T_UNSPEC;
}

std::string upper(std::string s)
{
    for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string pin_text(const KvorSymPin& p)
{
    return "pin " + p.number + " (" + p.name + ") at " + kvor_lint_pt_text(p.at);
}

bool skip_drawing(const KvorLintCtx& c) { return !c.sym->extends.empty() || !kvor_lint_draw(c); }

}  // namespace

namespace {

// A simple symbol, as of a discrete part (a resistor, a diode, a crystal):
// its pins go on a 50 mil grid and may be short. One of at most two pins,
// or of at most four with no rectangle (kvor_lint_is_rect) in any unit: a
// rectangle is the body of an integrated part.
bool simple_symbol(const KvorSymbol& d, size_t pins)
{
    if (pins <= 2) return true;
    if (pins > 4) return false;
    for (const KvorSymUnit& u : d.units)
        for (const KvorSymItem& it : u.items)
            if (kvor_lint_is_rect(it)) return false;
    return true;
}

// A length in whole mils, as the library measures pins: a coordinate that
// a converter wrote as -55.8801 mm is at -2200 mil.
long whole_mils(KvorIU v) { return std::lround(kvor_lint_mils(v)); }

}  // namespace

void kvor_lint_S4_1(KvorLintCtx& c)
{
    if (skip_drawing(c)) return;
    const KvorSymbol& d = *kvor_lint_draw(c);
    std::vector<KvorLintPinRef> pins = kvor_lint_pins(d);
    const bool simple = simple_symbol(d, pins.size());
    // A simple symbol's pins on the 50 mil grid, all of them; another's on
    // the 100 mil grid, no-connect pins aside (they join nothing).
    const long grid = simple ? 50 : 100;
    // The shortest pin a simple symbol has is 25 mil (warned below 50);
    // another's 50 mil (warned below 100).
    const long shortest = simple ? 25 : 50;
    const std::string least = simple ? " mil long; pins of a simple symbol are at least 50 mil long"
                                     : " mil long; pins are at least 100 mil long";
    // Pin numbers are unique within one unit and body style (a De Morgan
    // body style, another unit or the common unit repeat them freely).
    std::map<std::tuple<int, int, std::string>, const KvorLintPinRef*> numbers;
    for (const KvorLintPinRef& r : pins) {
        const KvorSymPin& p = *r.p;
        std::string where = pin_text(p) + " mil";
        if ((simple || type_of(p) != T_NC) && (whole_mils(p.at.x) % grid || whole_mils(p.at.y) % grid))
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             where + " is off the " + std::to_string(grid) + " mil grid");
        // Texts as KiCad 10 reads them ("~" is none in an older file).
        const std::string number = kvor_lint_value(c, p.number);
        if (number.empty()) kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin, where + " has no number");
        if (kvor_lint_value(c, p.name).empty())
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin, where + " has no name");
        // A pin of no length (a power symbol's, a hidden supply's) is no
        // line at all.
        long mils = whole_mils(p.length);
        std::string length = where + " is " + kvor_lint_mils_text(p.length);
        if (mils > 300)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin, length + " mil long; pins are at most 300 mil long");
        else if (mils > 0 && mils < shortest)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin, length + least);
        else if (mils > 0 && mils < 2 * shortest)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin, length + least);
        if (mils % 50)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin,
                             length + " mil long; pin lengths are multiples of 50 mil");
        if (number.empty()) continue;
        const KvorSymUnit& u = d.units[r.unit];
        auto it = numbers.emplace(std::make_tuple(u.unit, u.body, number), &r);
        if (!it.second)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             where + " has the number of the pin at " + kvor_lint_pt_text(it.first->second->p->at) +
                                 " mil; pin numbers are unique");
    }
}

namespace {

// A name, in capitals, with an optional A or D before one of the words.
bool word_after_ad(const std::string& u, std::initializer_list<const char*> words)
{
    for (size_t k : {size_t(0), size_t(1)}) {
        if (k && (u.empty() || (u[0] != 'A' && u[0] != 'D'))) break;
        for (const char* w : words)
            if (!u.compare(k, std::string::npos, w)) return true;
    }
    return false;
}

// The names placement knows, letter case aside: the ground and negative
// supplies GND, GNDA, GROUND and VSS, with an optional A or D before them;
// the positive supplies VCC, VDD, VIN, VAA and VBAT (optional A or D) and IN.
bool ground_name(const std::string& n) { return word_after_ad(upper(n), {"GND", "GNDA", "GROUND", "VSS"}); }
bool positive_name(const std::string& n)
{
    std::string u = upper(n);
    return u == "IN" || word_after_ad(u, {"VCC", "VDD", "VIN", "VAA", "VBAT"});
}

}  // namespace

void kvor_lint_S4_2(KvorLintCtx& c)
{
    if (skip_drawing(c) || kvor_lint_is_power(c)) return;
    const KvorSymbol& d = *kvor_lint_draw(c);
    std::vector<KvorLintPinRef> pins = kvor_lint_pins(d);
    // A symbol with a power output converts power: its positive supplies
    // are its inputs, on the left. Hidden pins are placed as the others.
    bool converter = false;
    for (const KvorLintPinRef& r : pins) converter = converter || type_of(*r.p) == T_POWER_OUT;
    for (const KvorLintPinRef& r : pins) {
        const KvorSymPin& p = *r.p;
        int t = type_of(p);
        if (ground_name(p.name) && p.angle != 90)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin,
                             pin_text(p) + " mil is a ground pin; ground and negative supplies go at the bottom");
        if (t == T_POWER_IN && positive_name(p.name)) {
            if (!converter && p.angle != 270)
                kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                                 pin_text(p) + " mil is a positive supply; it goes at the top");
            else if (converter && p.angle != 0)
                kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                                 pin_text(p) + " mil is the input of a power converter; it goes on the left");
        }
        if (t == T_POWER_OUT && p.angle != 180)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             pin_text(p) + " mil is a power output; it goes on the right");
    }
}

void kvor_lint_S4_3(KvorLintCtx& c)
{
    if (skip_drawing(c)) return;
    const KvorSymbol& d = *kvor_lint_draw(c);
    int units = kvor_lint_unit_count(d);
    bool dm = kvor_lint_demorgan(d);
    std::set<std::pair<size_t, size_t>> done;
    for (int u = 1; u <= units; u++)
        for (int b = 1; b <= (dm ? 2 : 1); b++)
            for (const auto& st : kvor_lint_stacks(kvor_lint_pins_of(d, u, b))) {
                const KvorLintPinRef& first = st[0];
                if (!done.insert({first.unit, first.pin}).second) continue;
                size_t visible = 0;
                bool names = true, types = true, nc = false;
                const KvorLintPinRef* low = &st[0];
                const KvorLintPinRef* shown = nullptr;
                for (const KvorLintPinRef& r : st) {
                    if (!r.p->hide) {
                        visible++;
                        shown = &r;
                    }
                    names = names && r.p->name == first.p->name;
                    int t = type_of(*r.p);
                    nc = nc || t == T_NC;
                    if (kvor_lint_number_less(r.p->number, low->p->number)) low = &r;
                }
                // Every pin of one type; or a stack of an output or a supply:
                // that one pin, visible, and the hidden ones under it
                // passive (a second hidden output or supply among passive
                // ones is no such stack).
                int t0 = type_of(*first.p);
                size_t special = 0, passive = 0;
                const KvorLintPinRef* lead = nullptr;
                for (const KvorLintPinRef& r : st) {
                    int t = type_of(*r.p);
                    if (t != t0) types = false;
                    if (t == T_PASSIVE) passive++;
                    if (t == T_OUTPUT || t == T_POWER_IN || t == T_POWER_OUT) special++, lead = &r;
                }
                if (!types && special == 1 && passive + 1 == st.size() && !lead->p->hide) types = true;
                std::string where = pin_text(*first.p) + " mil";
                for (const KvorLintPinRef& r : st) {
                    bool native, odd;
                    kvor_lint_pin_numbers(r.p->number, &native, &odd);
                    if (native)
                        kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                                         "the native pin stack " + r.p->number + " lies on another pin at " +
                                             kvor_lint_pt_text(r.p->at) + " mil");
                }
                kvor_lint_at_pin(c, KVOR_LINT_WARNING, first.unit, first.pin,
                                 "pins stacked at one point (" + where + "); KiCad 10 stacks pins natively");
                if (nc)
                    kvor_lint_at_pin(c, KVOR_LINT_ERROR, first.unit, first.pin,
                                     "a no-connect pin is stacked with others at " + kvor_lint_pt_text(first.p->at) + " mil");
                if (visible != 1)
                    kvor_lint_at_pin(c, KVOR_LINT_ERROR, first.unit, first.pin,
                                     "the stack at " + kvor_lint_pt_text(first.p->at) + " mil has " +
                                         std::to_string(visible) + " visible pins; it has exactly one");
                if (!names)
                    kvor_lint_at_pin(c, KVOR_LINT_ERROR, first.unit, first.pin,
                                     "the pins stacked at " + kvor_lint_pt_text(first.p->at) + " mil have different names");
                if (!types)
                    kvor_lint_at_pin(c, KVOR_LINT_ERROR, first.unit, first.pin,
                                     "the pins stacked at " + kvor_lint_pt_text(first.p->at) +
                                         " mil have different electrical types");
                if (shown && visible == 1 && shown->p->number != low->p->number)
                    kvor_lint_at_pin(c, KVOR_LINT_WARNING, shown->unit, shown->pin,
                                     "the visible pin of the stack at " + kvor_lint_pt_text(first.p->at) +
                                         " mil is " + shown->p->number + "; the lowest number, " + low->p->number +
                                         ", is the visible one");
            }
}

namespace {

// A supply pin's name, letter case aside: an optional A or D, then GND,
// GNDA or GROUND, or V, an optional "_" and "{", one of CC, DD, SS, IN, AA
// and BAT, and an optional "}" (V_{CC}, AV_DD).
bool supply_name(const std::string& n)
{
    std::string u = upper(n);
    size_t k = (!u.empty() && (u[0] == 'A' || u[0] == 'D')) ? 1 : 0;
    for (size_t s = 0; s <= k; s++) {
        std::string w = u.substr(s);
        if (w == "GND" || w == "GNDA" || w == "GROUND") return true;
        if (w.empty() || w[0] != 'V') continue;
        size_t i = 1;
        if (i < w.size() && w[i] == '_') i++;
        if (i < w.size() && w[i] == '{') i++;
        for (const char* m : {"CC", "DD", "SS", "IN", "AA", "BAT"}) {
            size_t l = strlen(m);
            if (w.compare(i, l, m)) continue;
            std::string rest = w.substr(i + l);
            if (rest.empty() || rest == "}") return true;
        }
    }
    return false;
}

// The type a pin's name calls for, letter case aside, or -1: V, an optional
// "_" and "{", then OUT first: power output; SDO, CLKOUT, CLOCKOUT: output;
// SDA, DIO, SDIO: bidirectional; CLK, CLKIN, CLOCK, CLOCKIN, CS, SDI, AREF,
// VREF: input.
int named_type(const std::string& n)
{
    std::string u = upper(n);
    if (!u.empty() && u[0] == 'V') {
        size_t i = 1;
        if (i < u.size() && u[i] == '_') i++;
        if (i < u.size() && u[i] == '{') i++;
        if (!u.compare(i, 3, "OUT")) return T_POWER_OUT;
    }
    for (const char* w : {"SDO", "CLKOUT", "CLOCKOUT"})
        if (u == w) return T_OUTPUT;
    for (const char* w : {"SDA", "DIO", "SDIO"})
        if (u == w) return T_BIDI;
    for (const char* w : {"CLK", "CLKIN", "CLOCK", "CLOCKIN", "CS", "SDI", "AREF", "VREF"})
        if (u == w) return T_INPUT;
    return -1;
}

}  // namespace

void kvor_lint_S4_4(KvorLintCtx& c)
{
    if (skip_drawing(c)) return;
    const KvorSymbol& d = *kvor_lint_draw(c);
    bool power = kvor_lint_is_power(c);
    // The stacks and the supplies' types are checked unit by unit: a drawing
    // of common parts only (unit 0) has no unit to check them in.
    bool unit_drawn = false;
    for (const KvorSymUnit& su : d.units) unit_drawn = unit_drawn || su.unit > 0;
    // A hidden pin under another joins nets by the visible one: in a stack
    // a hidden power input, or any hidden pin under a visible power input,
    // is passive; the type of a hidden stacked pin is this check's alone.
    int units = unit_drawn ? kvor_lint_unit_count(d) : 0;
    bool dm = kvor_lint_demorgan(d);
    std::set<std::pair<size_t, size_t>> seen, hidden_stacked;
    for (int u = 1; u <= units; u++)
        for (int b = 1; b <= (dm ? 2 : 1); b++)
            for (const auto& st : kvor_lint_stacks(kvor_lint_pins_of(d, u, b))) {
                const KvorLintPinRef* supply = nullptr;
                for (const KvorLintPinRef& r : st)
                    if (!r.p->hide && type_of(*r.p) == T_POWER_IN) supply = &r;
                for (const KvorLintPinRef& r : st) {
                    if (!r.p->hide) continue;
                    hidden_stacked.insert({r.unit, r.pin});
                    int t = type_of(*r.p);
                    if (t == T_PASSIVE || !seen.insert({r.unit, r.pin}).second) continue;
                    if (t == T_POWER_IN)
                        kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                                         pin_text(*r.p) + " mil is a hidden power input in a stack; it is passive");
                    else if (supply)
                        kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                                         pin_text(*r.p) + " mil is hidden under the power input " + supply->p->number +
                                             "; it is passive");
                }
            }
    for (const KvorLintPinRef& r : kvor_lint_pins(d)) {
        const KvorSymPin& p = *r.p;
        int t = type_of(p);
        // The bar of "~{...}" anywhere in the name, with the bubble of the
        // inverted shape (an inverted clock is a clock input first).
        size_t bar = p.name.find("~{");
        bool barred = bar != std::string::npos && bar + 2 < p.name.size() && p.name[bar + 2] != '}';
        if (barred && !strcmp(kvor_sym_pin_shapes[p.shape], "inverted"))
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             pin_text(p) + " mil is inverted twice: by its shape and by the bar over its name");
        if (unit_drawn && supply_name(p.name) && t != T_POWER_IN && !hidden_stacked.count({r.unit, r.pin}))
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             pin_text(p) + " mil is a supply pin; its type is power input");
        // A power symbol's one pin is a power input whatever its name (S7.1).
        int want = power ? -1 : named_type(p.name);
        if (want == T_POWER_OUT && t != want)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin,
                             pin_text(p) + " mil is a supply output; its type would be power output");
        else if (want >= 0 && t != want)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin,
                             pin_text(p) + " mil is of type " + kvor_sym_pin_types[p.type] +
                                 "; by its name its type would be " +
                                 (want == T_INPUT ? "input" : want == T_OUTPUT ? "output" : "bidirectional"));
    }
}

void kvor_lint_S4_5(KvorLintCtx& c)
{
    if (skip_drawing(c)) return;
    const KvorSymbol& d = *kvor_lint_draw(c);
    // Numbers by what comes before their digits: "A1".."A12", "P$1".."P$9",
    // "1".."20". A number with anything after its digits ("1A", "5_8",
    // "3.1") is of no series.
    std::map<std::string, std::set<long>> by;
    for (const KvorLintPinRef& r : kvor_lint_pins(d)) {
        bool native, odd;
        for (const std::string& n : kvor_lint_pin_numbers(r.p->number, &native, &odd)) {
            size_t k = 0;
            while (k < n.size() && !isdigit(static_cast<unsigned char>(n[k]))) k++;
            if (k == n.size() || n.find_first_not_of("0123456789", k) != std::string::npos || n.size() - k > 6)
                continue;
            by[n.substr(0, k)].insert(std::stol(n.substr(k)));
        }
    }
    std::string missing;
    size_t count = 0;
    // Each letter group from its lowest number to its highest: a symbol may
    // start at pin 2 (a part of a larger package, a pin 1 left out).
    for (const auto& g : by) {
        long top = *g.second.rbegin();
        for (long i = *g.second.begin() + 1; i < top && count < 1000; i++)
            if (!g.second.count(i)) {
                missing += (missing.empty() ? "" : ", ") + g.first + std::to_string(i);
                count++;
            }
    }
    if (count)
        kvor_lint_at_symbol(c, KVOR_LINT_WARNING,
                            std::string(count == 1 ? "pin " : "pins ") + missing + (count == 1 ? " is" : " are") +
                                " missing; a pin the footprint does not connect may be left out, else draw it");
}

void kvor_lint_S4_6(KvorLintCtx& c)
{
    if (skip_drawing(c) || kvor_lint_is_power(c)) return;
    const KvorSymbol& d = *kvor_lint_draw(c);
    std::vector<KvorLintPinRef> pins = kvor_lint_pins(d);
    for (const KvorLintPinRef& r : pins) {
        const KvorSymPin& p = *r.p;
        int t = type_of(p);
        if (t == T_POWER_IN && p.hide)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             pin_text(p) + " mil is a hidden power input; hidden power inputs join nets by name");
        if (t == T_NC && !p.hide)
            kvor_lint_at_pin(c, KVOR_LINT_WARNING, r.unit, r.pin, pin_text(p) + " mil is a visible no-connect pin; hide it");
        std::string u = upper(p.name);
        if ((u == "NC" || u == "N.C." || u == "DNC") && t != T_NC)
            kvor_lint_at_pin(c, KVOR_LINT_ERROR, r.unit, r.pin,
                             pin_text(p) + " mil is named as not connected but its type is " + kvor_sym_pin_types[p.type]);
    }
}

// review/ compares two symbol libraries in meaning and reports the change
// for review: as text, JSON, Markdown and the review page.
//
// This header owns the comparison: two libraries read as their KiCad reads
// them (a legacy .lib with its .dcm, a .kicad_sym of any version, a
// .kicad_symdir folder, or nothing at all for a file that is added or
// deleted), each into the one model (symbol/kvorsymlib.h), then compared
// once into one list of changes that every writer reads. What the model
// does not keep (number formats, ids, defaults written or not, the order of
// symbols, of properties and of the items of a unit) is form, not meaning;
// what the model keeps and KiCad shows or uses is compared: symbols matched
// by name (a removed one and an added one that mean the same apart from
// the name are a rename), properties by name, pins by number within their
// unit and body style, the drawing of each unit and body style item by
// item, and the symbol's own attributes. A change to a parent is reported
// on the parent, with its derived symbols named as inheriting it.
//
// The records point into the two libraries (KvorDiffSide), which must
// outlive them: a writer draws the old and new unit of a changed symbol
// from the pointers and marks each of its items and pins from the unit
// records.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kvorlint.h"
#include "kvorsymlib.h"

// What became of a thing between the two libraries.
enum : u_int8_t {
    KVOR_DIFF_SAME = 0,
    KVOR_DIFF_ADDED,
    KVOR_DIFF_REMOVED,
    KVOR_DIFF_RENAMED,  // symbols only
    KVOR_DIFF_CHANGED,
};
// "same", "added", "removed", "renamed", "changed": the words of every
// output, indexed by the values above.
extern const char* const kvor_diff_change_names[];

// The kinds of input.
enum : u_int8_t {
    KVOR_DIFF_NONE = 0,  // /dev/null: a file that does not exist on that side (no symbols)
    KVOR_DIFF_LIB,       // a legacy library (.lib, with the .dcm beside it)
    KVOR_DIFF_SYM,       // a .kicad_sym file
    KVOR_DIFF_SYMDIR,    // a KiCad 10 library folder (.kicad_symdir)
    KVOR_DIFF_SYMPART,   // one .kicad_sym file of a folder (its parents may be in other files)
};

// One side of the comparison: the library read as its KiCad reads it.
struct KvorDiffSide {
    std::string path;    // the name the user knows it by (git's path argument)
    u_int8_t kind = KVOR_DIFF_NONE;
    int kicad = 9;       // the KiCad that reads it: 9 or 10
    long version = 0;    // the file's format version (0: a legacy library or none)
    std::string legacy_version;  // a legacy library's header version ("2.4"); empty otherwise
    std::string generator, generator_version;  // the file's generator lines (empty: none)
    bool with_doc = true;  // a legacy library: its .dcm read beside it (see kvor_diff_read)
    bool as_10 = false;    // a .kicad_sym file read as KiCad 10 reads it, whatever its version
    KvorSymLib lib;      // the model, as compared (see kvor_diff_read)
};

// The kind of input path names: by its extension ("lib", "kicad_sym",
// "kicad_symdir", any letter case), a folder named *.kicad_symdir, and a
// .kicad_sym file inside such a folder (KVOR_DIFF_SYMPART); "/dev/null" is
// KVOR_DIFF_NONE. -1 for a name of no library format.
int kvor_diff_kind(const char* path);

// Reads the library file (a path to open; git's temporary files have odd
// names) as a library of the kind its path names (kvor_diff_kind(path)),
// into *side (replaced). A file of kind KVOR_DIFF_NONE is an empty library.
// A legacy library takes the .dcm beside
// file when side->with_doc is set on entry (git's temporary files have
// none beside them, so git's driver reads neither side's). 1; 0 after the
// readers' message naming the file, line and column (file named as path).
int kvor_diff_read(const char* file, const char* path, KvorDiffSide* side);

// Both sides read as kvor_diff_read reads each, on two threads when the
// kinds allow it (a legacy library is read through the process-wide legacy
// stores, a folder through the folder reader, so those are read one after
// the other); the messages are those of reading old, then new, in order.
// 1 when both were read, and then aligned (kvor_diff_align).
int kvor_diff_read_both(const char* old_file, const char* old_path, const char* new_file,
                        const char* new_path, KvorDiffSide* old_side, KvorDiffSide* new_side);
// Two sides made comparable: when either is read by KiCad 10 (a folder, a
// file of KiCad 10's version), both are what KiCad 10 makes of them (a
// .kicad_sym file of an older version read as KiCad 10 reads it, set
// before the reading by kvor_diff_read_both; kvor_sym_lib_to_10 after it:
// "~" as no text), so that a file and its re-save by KiCad 10 compare in
// meaning; two sides of KiCad 9 are left as KiCad 9 reads them.
void kvor_diff_align(KvorDiffSide* a, KvorDiffSide* b);

// One changed aspect of a thing: its name as the outputs write it ("name",
// "type", "value", "position", "in_bom", ...), and the old and new values as
// text for the readers ("input" -> "bidirectional", "(2.54, 0)" ->
// "(5.08, 0)"; lengths in mm).
struct KvorDiffAspect {
    const char* what = "";  // a static string
    std::string old_text, new_text;
};

// A property matched by name.
struct KvorDiffProperty {
    std::string name;
    u_int8_t change = KVOR_DIFF_CHANGED;  // added, removed or changed
    const KvorSymProperty* a = nullptr;   // the old one; null when added
    const KvorSymProperty* b = nullptr;   // the new one; null when removed
    std::vector<KvorDiffAspect> what;     // changed: "value", "position", "angle", "hidden", "size", ...
};

// A pin matched by number within its unit and body style (two pins of one
// number there are paired in their order after those that mean the same).
struct KvorDiffPin {
    std::string number;
    int unit = 0, body = 0;               // as the file numbers them; 0: common to all
    u_int8_t change = KVOR_DIFF_CHANGED;  // added, removed or changed
    const KvorSymPin* a = nullptr;        // null when added
    const KvorSymPin* b = nullptr;        // null when removed
    std::vector<KvorDiffAspect> what;     // "name", "type", "shape", "position", "orientation",
                                          // "length", "hidden", "name_size", "number_size", "alternates"
};

// A graphic item of a unit: an item of one side that has no equal in the
// other (added or removed), or a pair of one kind that differs (changed:
// the k-th unmatched old item of a kind with the k-th unmatched new one).
struct KvorDiffDrawing {
    int unit = 0, body = 0;
    u_int8_t change = KVOR_DIFF_CHANGED;
    u_int8_t kind = 0;                 // KVOR_SYM_ARC, ...
    const KvorSymItem* a = nullptr;    // null when added
    const KvorSymItem* b = nullptr;    // null when removed
    std::vector<KvorDiffAspect> what;  // changed: "start", "end", "points", "stroke", "fill", "text", ...
};
// "arc", "circle", "rectangle", "polyline", "bezier", "text", "text_box"
// for KVOR_SYM_ARC ...; "" for anything else.
const char* kvor_diff_kind_name(u_int8_t kind);

// A unit sub-symbol (unit, body style) of either side, for the writers that
// draw it: the indexes of the unit in the old and new symbol's units (-1
// where that side has none with anything in it), and the mark of each
// of its items and pins, in the order of the unit's vectors: KVOR_DIFF_SAME
// (an equal one is on the other side), KVOR_DIFF_REMOVED (old side) or
// KVOR_DIFF_ADDED (new side) when it has none, KVOR_DIFF_CHANGED for a pin
// or item that is paired with one that differs.
// The unit is added or removed whole when the other side's symbol has no
// such unit (a unit count that grew or shrank) or body style (De Morgan
// added or gone); a unit emptied or filled within them is changed.
struct KvorDiffUnit {
    int unit = 0, body = 0;
    u_int8_t change = KVOR_DIFF_SAME;  // added, removed, changed or same
    long a = -1, b = -1;               // indexes into the symbols' units
    std::vector<u_int8_t> a_items, a_pins;  // marks of a's items and pins
    std::vector<u_int8_t> b_items, b_pins;  // marks of b's items and pins
    bool has_name_change = false;      // its unit name differs (also an attribute change)
};

// A symbol added, removed, renamed or changed.
struct KvorDiffSymbol {
    std::string name;   // the new name (the old one for a removed symbol)
    std::string from;   // renamed: the old name
    u_int8_t change = KVOR_DIFF_CHANGED;
    const KvorSymbol* a = nullptr;  // the old symbol; null when added
    const KvorSymbol* b = nullptr;  // the new symbol; null when removed
    // The symbols whose units hold the drawing and pins of a and b: a and b
    // themselves for roots, their parents' roots for derived symbols (whose
    // drawing is their parent's). The unit records index these symbols'
    // units. Null where a or b is.
    const KvorSymbol* a_root = nullptr;
    const KvorSymbol* b_root = nullptr;
    // The symbol's own attributes: "extends", "power", "power_local",
    // "in_bom", "on_board", "exclude_from_sim", "in_pos_files",
    // "duplicate_pin_numbers_are_jumpers", "pin_names_offset",
    // "pin_names_hide", "pin_numbers_hide", "units" (the unit count),
    // "body_styles", "unit_name" (with the unit in its text), ...
    std::vector<KvorDiffAspect> attributes;
    std::vector<KvorDiffProperty> properties;  // by name
    std::vector<KvorDiffPin> pins;             // by unit, body style, number
    std::vector<KvorDiffDrawing> drawing;      // by unit, body style
    // Every (unit, body style) of either root, in order, each with its
    // marks; empty for a derived symbol of the same parent on both sides
    // (its drawing is compared on the parent) and for symbols added,
    // removed or renamed.
    std::vector<KvorDiffUnit> units;
    // Changed (or renamed) roots: the derived symbols of the new library
    // that extend this one, directly or further down, and whose meaning
    // changes with it (named by their new names).
    std::vector<std::string> inheriting;
    // With --lint (kvordiff_lint.h, kvor_diff_lint): the convention
    // findings of the new symbol that the old one lacks (added by the
    // change, lines of the new file) and those of the old one that the new
    // one lacks (removed, lines of the old file), in rule order; empty
    // otherwise.
    std::vector<KvorLintFinding> lint_added, lint_removed;
};

// A difference of form: "format version" 20211014 -> 20241209, "generator",
// "generator_version", "format" (legacy library -> .kicad_sym), ...
struct KvorDiffForm {
    const char* what = "";
    std::string old_text, new_text;
};

// The comparison: every symbol that was added, removed, renamed or changed
// (and no other), in the byte order of their names; the counts of each
// kind; the differences of form.
struct KvorDiff {
    const KvorDiffSide* a = nullptr;  // old
    const KvorDiffSide* b = nullptr;  // new
    bool same = true;                 // no symbol added, removed, renamed or changed
    std::vector<KvorDiffSymbol> symbols;
    size_t added = 0, removed = 0, renamed = 0, changed = 0;
    std::vector<KvorDiffForm> form;
    bool linted = false;  // kvor_diff_lint compared the findings: the writers report them
};

// Compares the two sides into *d (replaced). It points into both sides.
// 1; 0 after a message when memory ran out (*d then empty).
int kvor_diff_compare(const KvorDiffSide& a, const KvorDiffSide& b, KvorDiff* d);

// The summary every output begins with: "2 added, 1 removed, 0 renamed, 3
// changed" when the meaning differs; "no change in meaning" when it does
// not, followed by "; format version 20211014 -> 20241209" (and "; format
// legacy library -> symbol library") when the format differs; the
// generator lines are left to the records.
std::string kvor_diff_summary(const KvorDiff& d);

// The text of a length in internal units as mm, as the reports write it
// ("2.54", "-0.508", "0").
std::string kvor_diff_mm(KvorIU v);

// One change of a symbol in words, as the text report and the Markdown
// summary write it: where ("pin 3 (unit 1)", "property Footprint",
// "drawing (unit 1)", "unit 2"; empty for the symbol itself) and what, in
// pieces marked for the colours: KVOR_DIFF_SAME plain, KVOR_DIFF_REMOVED an
// old value, KVOR_DIFF_ADDED a new one ("name " "A" " -> " "B" "; type "
// ...). change: what became of the thing (added, removed, renamed,
// changed).
struct KvorDiffWords {
    std::string place;
    u_int8_t change = KVOR_DIFF_CHANGED;
    std::vector<std::pair<u_int8_t, std::string>> pieces;
};
// The lines of one symbol's entry (*out replaced): "added", "removed",
// "renamed from OLD", or one per attribute, property, pin, drawing item and
// added or removed unit (whose pins and items are not listed one by one),
// then "inherited by D1, D2" for a root whose derived symbols inherit it.
void kvor_diff_words(const KvorDiffSymbol& s, std::vector<KvorDiffWords>* out);
// The place of a unit in words: "unit 1", "all units"; ", body style 2",
// ", both body styles" (body style 0 of a symbol with two).
std::string kvor_diff_unit_words(int unit, int body, bool two_bodies);

// The writers, each its own file (kvordiff_text.cpp, kvordiff_json.cpp,
// kvordiff_md.cpp): the report into *out (appended). Each 1; 0 after a
// message when memory ran out. (The helpers above build strings and may
// throw std::bad_alloc; the writers catch it.)
// The text report: the summary line, then per symbol one line per change
// ("U5: pin 3 (unit 1): name A -> B; type input -> bidirectional"); color:
// with git's colours (removed red, added green, the symbol's name bold).
int kvor_diff_text(const KvorDiff& d, bool color, std::string* out);
// The JSON report: {"same": BOOL, "old": PATH, "new": PATH, "summary": TEXT,
// "form": [...], "symbols": [ENTRY...]} (see docs/diff.md).
int kvor_diff_json(const KvorDiff& d, std::string* out);
// The Markdown summary: a heading line, the summary, and a table of the
// symbols with their changes (every text escaped for Markdown and HTML).
int kvor_diff_md(const KvorDiff& d, std::string* out);

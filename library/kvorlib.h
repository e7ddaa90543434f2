// library/ rests on io/ alone and knows nothing of netlists: the KiCad
// legacy schematic library in memory (this header), its text helpers
// (kvorlibstr.h), the readers and writers of graphic elements, pins and
// components (kvorlibdraw.h, kvorlibpin.h, kvorlibcomp.h), the header line
// and the library conversion (kvorlibhdr.h), and that conversion on threads
// (kvorlibpar.h). The KiCad 6+ symbol libraries (.kicad_sym) and the
// documentation file beside a library are the layer above (symbol/).
//
// The schematic component library in memory: the record kinds of a KiCad
// legacy library, their global stores and the operations on them, and the
// prototypes of the graphic element and pin readers and writers.
//
// A component does not contain its aliases, fields, footprint filters,
// graphic elements or pins: it refers to them by a start index and a count
// (its four fixed fields by one index each) into the shared stores. The
// records one component reaches are contiguous in their store, in file order.
//
// Every store is a pair of globals (pointer, u_int32_t count), one pair per
// thread (a conversion may take a large library apart on several threads,
// each with stores of its own; __thread: plain data, reached without a
// call), with the
// operations clear, alloc, add and free, all thin wrappers over the one
// generic store of io/kvorstore.h. During a fill the count is the capacity
// and the filling party keeps its own used counter, passed by address to the
// adds; it writes the used counters back into the counts when it is done.
//
// Strings are NUL-terminated byte strings owned by the record that points to
// them and released with its store (kvor_lib_str_free of library/kvorlibstr.h,
// which also takes a string of malloc).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "kvorio.h"
#include "kvorrun.h"

// The input file's name for the messages that name a line of it ("-" when
// the input has no name).
inline const char* kvor_lib_input_name() { return kvor_ifile[0] ? kvor_ifile : "-"; }

// Absent index: refers to no record.
enum : u_int32_t { KVOR_LIB_NONE = 0xFFFFFFFFu };

// What a definition holds that the legacy form keeps but KiCad 6+ refuses
// to read (KVOR_LIB_COMP.refuse).
enum : u_int8_t { KVOR_LIB_REFUSE_NONE = 0, KVOR_LIB_REFUSE_UNITS = 1, KVOR_LIB_REFUSE_FPLIST = 2 };

// One alias name of a component.
struct KVOR_LIB_ALIAS {
    u_int8_t* name;   // owned
    u_int32_t line;   // number of the ALIAS line in the input; 0 for one built in memory
    u_int32_t fixed[4];  // fields 0 to 3 of the component as they stood when the ALIAS
                         // line was read (the indexes of their records then); KVOR_LIB_NONE
                         // for one not read yet
};

// One footprint filter word of a component ($FPLIST ... $ENDFPLIST).
struct KVOR_LIB_FPLIST {
    u_int8_t* name;  // owned
};

// One field line (F0, F1, ...) of a component.
struct KVOR_LIB_FIELD {
    u_int8_t* name;   // owned: the text between the quotes, escapes as written
    int32_t x0, y0;   // text position
    u_int16_t height; // text size
    u_int8_t ornt;    // 1 "H", 2 "V", 0 not recognised
    int8_t vis;       // 1 "V", 0 "I" (or not recognised)
    u_int8_t hor;     // 1 "L", 2 "C", 3 "R", 0 not recognised
    u_int8_t vert;    // 1 "B", 2 "C", 3 "T", 0 not recognised
    u_int8_t italic;  // 'I' or 'N' as read behind the vertical letter; 0 none
    u_int8_t bold;    // 'B' or 'N' as read behind the italic letter; 0 none
    u_int8_t just;    // justification words read: 0 none, 1 horizontal only, 2 both
    u_int8_t* fname;  // owned: the field's name (the quoted word after the
                      // justification, without its quotes); null when none
    u_int32_t num;    // the number the field line had (0 for a field built in memory)
    // The justification and style as KiCad takes them (sym_set 1; else those
    // read above): a field 0 to 3 that comes again keeps the justification
    // its later line lacks and the italic and bold of the earlier line.
    u_int8_t sym_set;
    u_int8_t sym_hor, sym_vert;  // codes of hor and vert; 0 centre
    u_int8_t sym_italic, sym_bold;  // 1: italic, bold
    u_int8_t nosize;  // 1: the size read was 0 or less (height keeps its low 16 bits)
};

// One polyline entry: a header (x0 = number of points, y0 = fill code)
// followed by the points.
struct KVOR_LIB_POLY {
    int32_t x0, y0;
};

// A rectangle: two opposite corners.
struct KVOR_LIB_RECT {
    int32_t x0, y0, x1, y1;
    int8_t fill;
};

// A circle.
struct KVOR_LIB_RING {
    int32_t x0, y0;  // centre
    int32_t rad;
    int8_t fill;     // cleared value 3: no fill word
};

// An arc.
struct KVOR_LIB_ARC {
    int32_t x0, y0;  // centre
    int32_t rad;
    int16_t start, end;  // angles
    int32_t xs, ys;  // start point
    int32_t xe, ye;  // end point
    u_int8_t fill;
    u_int8_t kw;      // keyword read: 1 "A", 2 "To"; 0 for an arc built in memory
    u_int8_t noends;  // 1: the line ended before the end points (none written back)
    u_int8_t partial; // 1: one to three words stood where the four end-point numbers belong
};

// A graphic text.
struct KVOR_LIB_TEXT {
    u_int8_t ornt;     // orientation code
    int32_t x0, y0;    // position
    u_int16_t height;  // text size
    u_int8_t unused;   // flag of the text line; 0xFF: no flag
    u_int8_t* text;    // owned: the text word (or quoted text) as read
    u_int8_t* style;   // owned: the style items behind the text as read; null when none
    int32_t angle;     // orientation as read, in tenths of a degree
    int32_t hidden;    // hidden flag, the first of three numbers behind the size
    u_int8_t nums;     // numbers read behind the size, plus one; 0 for a text
                       // built in memory (written in the short form from ornt)
};

// One graphic element of a component: its kind selects the store that ref
// indexes (codes in library/kvorlibdraw.h; 0 names no kind).
struct KVOR_LIB_DRAW {
    u_int8_t type;
    u_int16_t unit;     // unit of the package, 0 = all
    u_int16_t convert;  // body style, 0 = all
    int32_t width;      // line width
    u_int32_t ref;      // index of the element's record in the store of its kind
    u_int32_t line;     // number of the element's line in the input; 0 for one built in memory
    u_int8_t odd;       // KVOR_LIB_DRAW_ODD_* of library/kvorlibdraw.h: what KiCad refuses in the line
};

// One pin.
struct KVOR_LIB_PIN {
    u_int8_t* name;       // owned: pin name
    u_int32_t num;        // pin number (two's complement for a negative one)
    int32_t x0, y0;       // position
    int32_t length;
    u_int8_t ornt;        // 1 "U", 2 "D", 3 "R" (or any other letter), 4 "L" (or a longer word)
    u_int8_t odd;         // the direction word: 0 one of those letters, 1 another letter, 2 a longer
                          // word; plus 4 when the type word is longer than one letter, plus 8
                          // when a number word is not a whole integer ("100x", "x", "- 5", none)
    u_int16_t numheight;  // text size of the number
    u_int16_t nameheight; // text size of the name
    u_int16_t unit;       // unit, 0 = all
    u_int16_t convert;    // body style, 0 = all
    u_int8_t etype;       // electrical type letter; 0 none
    u_int16_t shape;      // first two letters of the shape word; 0 none
    u_int8_t* numtext;    // owned: the number as written when it is not a plain
                          // decimal integer in normal form ("A1", "01", "~"); null otherwise
    u_int8_t* shapetext;  // owned: the whole shape word when it is longer than two letters; null otherwise
    u_int32_t line;       // number of the X line in the input; 0 for a pin built in memory
};

// One component (one DEF ... ENDDEF block).
struct KVOR_LIB_COMP {
    u_int8_t* name;       // owned
    u_int8_t* reference;  // owned: reference prefix
    u_int8_t unused;      // third number of the DEF line
    int32_t offset;       // pin-name text offset
    u_int8_t pinnumvis;   // 1: pin numbers shown
    u_int8_t pinnamvis;   // 1: pin names shown
    u_int16_t units;      // number of units in the package
    u_int8_t unitlock;    // 1 "L", 2 "F", 0 otherwise
    u_int8_t power;       // 1: power symbol
    u_int32_t alias, alcount;    // run of aliases in the alias store
    u_int32_t ref, val, pcb, diagram;  // fields 0 to 3 in the field store; KVOR_LIB_NONE when absent
    u_int32_t field, fcount;     // run of fields 4 and up; field KVOR_LIB_NONE while fcount is 0
    u_int32_t draw, dcount;      // run of graphic elements in the draw store
    u_int32_t pin, pcount;       // run of pins in the pin store
    u_int32_t fplist, flcount;   // run of footprint filters in the fplist store
    u_int32_t line;              // number of the DEF line in the input; 0 for one built in memory
    // What the legacy form keeps but KiCad 6+ refuses to read in a library it
    // upgrades: the code of the first such item and the number of its line
    // (0: none), KVOR_LIB_REFUSE_*.
    u_int8_t refuse;
    u_int32_t refuse_line;
};

// The stores.
extern __thread KVOR_LIB_ALIAS* kvor_lib_alias;
extern __thread u_int32_t kvor_lib_alias_count;
extern __thread KVOR_LIB_FIELD* kvor_lib_field;
extern __thread u_int32_t kvor_lib_field_count;
extern __thread KVOR_LIB_POLY* kvor_lib_poly;
extern __thread u_int32_t kvor_lib_poly_count;
extern __thread KVOR_LIB_RECT* kvor_lib_rect;
extern __thread u_int32_t kvor_lib_rect_count;
extern __thread KVOR_LIB_RING* kvor_lib_ring;
extern __thread u_int32_t kvor_lib_ring_count;
extern __thread KVOR_LIB_ARC* kvor_lib_arc;
extern __thread u_int32_t kvor_lib_arc_count;
extern __thread KVOR_LIB_TEXT* kvor_lib_text;
extern __thread u_int32_t kvor_lib_text_count;
extern __thread KVOR_LIB_DRAW* kvor_lib_draw;
extern __thread u_int32_t kvor_lib_draw_count;
extern __thread KVOR_LIB_PIN* kvor_lib_pin;
extern __thread u_int32_t kvor_lib_pin_count;
extern __thread KVOR_LIB_COMP* kvor_lib_comp;
extern __thread u_int32_t kvor_lib_comp_count;
extern __thread KVOR_LIB_FPLIST* kvor_lib_fplist;
extern __thread u_int32_t kvor_lib_fplist_count;

// Clear: sets a record's cleared values (strings null, never freed).
// 0 for a null pointer, else 1.
int kvor_lib_alias_clear(KVOR_LIB_ALIAS* alias);
int kvor_lib_fplist_clear(KVOR_LIB_FPLIST* fplist);
int kvor_lib_field_clear(KVOR_LIB_FIELD* field);
int kvor_lib_poly_clear(KVOR_LIB_POLY* poly);
int kvor_lib_rect_clear(KVOR_LIB_RECT* rect);
int kvor_lib_ring_clear(KVOR_LIB_RING* ring);   // fill 3
int kvor_lib_arc_clear(KVOR_LIB_ARC* arc);
int kvor_lib_text_clear(KVOR_LIB_TEXT* text);   // unused 0xFF
int kvor_lib_draw_clear(KVOR_LIB_DRAW* draw);
int kvor_lib_pin_clear(KVOR_LIB_PIN* pin);
int kvor_lib_comp_clear(KVOR_LIB_COMP* comp);   // ref, val, pcb, diagram, field KVOR_LIB_NONE

// Alloc: grows the store to n slots when n is above the count, else by n;
// new slots cleared. 0 (store unchanged, no message) when memory runs out.
int kvor_lib_alias_alloc(u_int32_t n);
int kvor_lib_fplist_alloc(u_int32_t n);
int kvor_lib_field_alloc(u_int32_t n);
int kvor_lib_poly_alloc(u_int32_t n);
int kvor_lib_rect_alloc(u_int32_t n);
int kvor_lib_ring_alloc(u_int32_t n);
int kvor_lib_arc_alloc(u_int32_t n);
int kvor_lib_text_alloc(u_int32_t n);
int kvor_lib_draw_alloc(u_int32_t n);
int kvor_lib_pin_alloc(u_int32_t n);
int kvor_lib_comp_alloc(u_int32_t n);

// Add: writes one record at slot *used (growing the store by 100 when *used
// is not below the count) and increments *used. Alias and fplist store their
// own copy of name; poly stores the point; the others take a copy of the
// whole record and with it the ownership of its strings. 0 for null
// arguments (no message) or after the kind's message when the store cannot
// grow; then nothing is stored and the strings stay the caller's.
int kvor_lib_alias_add(u_int32_t* used, u_int8_t* name);
int kvor_lib_fplist_add(u_int32_t* used, u_int8_t* name);
int kvor_lib_field_add(u_int32_t* used, KVOR_LIB_FIELD* field);
int kvor_lib_poly_add(u_int32_t* used, int x, int y);
int kvor_lib_rect_add(u_int32_t* used, KVOR_LIB_RECT* rect);
int kvor_lib_ring_add(u_int32_t* used, KVOR_LIB_RING* ring);
int kvor_lib_arc_add(u_int32_t* used, KVOR_LIB_ARC* arc);
int kvor_lib_text_add(u_int32_t* used, KVOR_LIB_TEXT* text);
int kvor_lib_draw_add(u_int32_t* used, KVOR_LIB_DRAW* draw);
int kvor_lib_pin_add(u_int32_t* used, KVOR_LIB_PIN* pin);
int kvor_lib_comp_add(u_int32_t* used, KVOR_LIB_COMP* comp);

// Free: releases the store and the strings of its first count records;
// leaves null and 0. Always 1.
int kvor_lib_alias_free();
int kvor_lib_fplist_free();
int kvor_lib_field_free();
int kvor_lib_poly_free();
int kvor_lib_rect_free();
int kvor_lib_ring_free();
int kvor_lib_arc_free();
int kvor_lib_text_free();
int kvor_lib_draw_free();
int kvor_lib_pin_free();
int kvor_lib_comp_free();

// Releases the strings a record owns (for a record that never reached a store).
void kvor_lib_field_release(KVOR_LIB_FIELD* field);
void kvor_lib_text_release(KVOR_LIB_TEXT* text);
void kvor_lib_pin_release(KVOR_LIB_PIN* pin);
void kvor_lib_comp_release(KVOR_LIB_COMP* comp);

// 1 while a library is read for the .kicad_sym output: the lines that
// KiCad's upgrade passes over in silence are read with a warning naming
// them, a field line that begins with a blank as a field (KiCad ignores
// it), a drawing line whose letter is followed by another character
// ("So ...", "Xa ...") left out as KiCad leaves it out. 0: such lines are
// errors, as for the legacy form.
extern __thread u_int8_t kvor_lib_sym_read;

// Index of the first component named name (byte for byte, case-sensitive),
// or -1 when none matches or name is null. One linear scan.
int kvor_lib_comp_num(u_int8_t* name);

// Releases the header text and every store. 1 only when all releases gave 1
// (the header release gives 0 when no header text was stored).
int kvor_lib_free();

// ---------------------------------------------------------------------------
// Graphic elements and pins (library/kvorlibdraw.cpp, library/kvorlibpin.cpp).
//
// The readers share the caller's KVOR_LINE: a line whose buf[0] is 0 (or
// whose buf is null) is empty and the reader fetches the next one with
// kvor_read_line; a reader consumes a line by setting buf[0] to 0 and hands
// back a line it does not own unconsumed. Both skip "#" comment lines and
// lines of blanks. At the end of the input each reports its own message and
// returns 0; where the input stands (kvor_read_where) is the caller's to say.
//
// kvor_lib_draw_read: called after the DRAW line was consumed (or after the
// pin reader handed back a graphic element line). Reads graphic element lines
// (P S C A To T B) and appends their records; returns 1 with the X or ENDDRAW
// line that ends them left in the line. Any other line (an unknown keyword)
// and a malformed element: its message, 0.
int kvor_lib_draw_read(u_int32_t* draw_used, u_int32_t* poly_used, u_int32_t* rect_used,
                       u_int32_t* ring_used, u_int32_t* arc_used, u_int32_t* text_used, KVOR_LINE* line);

// kvor_lib_pin_read: called with an X line in the line. Reads X lines and
// appends their pins; returns 1 with the ENDDRAW line or a graphic element
// line (P S C A To T B) left in the line. Any other line: its message, 0.
int kvor_lib_pin_read(u_int32_t* pin_used, KVOR_LINE* line);

// 1 for a drawing line that KiCad's upgrade drops (see kvor_lib_sym_read):
// one of the letters P S C A T B X followed by a character that is not a blank.
int kvor_lib_draw_dropped(const u_int8_t* text);

// Writes the line of one graphic element / one pin to kvor_fo. 1 when written;
// 0 for null, no output, a reference out of its store (after a message) or a
// failed write.
int kvor_lib_draw_print(KVOR_LIB_DRAW* draw);
int kvor_lib_pin_print(KVOR_LIB_PIN* pin);

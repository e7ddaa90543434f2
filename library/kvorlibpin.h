// Pins of a component's drawing section: the "X" line
//   X name number x y length direction numsize namesize unit convert etype [shape]
// read into the pin store and written back, and the tables of the codes that
// the part editor offers. kvor_lib_pin_read and kvor_lib_pin_print are
// declared in library/kvorlib.h; their contract is stated there.
//
// A pin number that is a plain decimal integer in normal form ("1", "-5",
// "0") is held in num; any other number text ("A1", "01", "~") is kept as
// written in numtext. The electrical type is kept as its letter, the shape
// as its word (two letters in shape, a longer word whole in shapetext).
#pragma once

#include <sys/types.h>

#include "kvorlib.h"

// Direction codes of KVOR_LIB_PIN.ornt; any other word reads as left (and
// KVOR_LIB_PIN.odd says which it was).
enum { KVOR_LIB_PIN_UP = 1, KVOR_LIB_PIN_DOWN = 2, KVOR_LIB_PIN_RIGHT = 3, KVOR_LIB_PIN_LEFT = 4 };
// Values of KVOR_LIB_PIN.odd: the direction word was U, D, R or L; another
// letter (KiCad reads it as right); a longer word (KiCad refuses it).
// Plus KVOR_LIB_PIN_TYPE_WORD when the electrical type word is longer than
// one letter (KiCad refuses it; etype holds its first letter).
// Plus KVOR_LIB_PIN_NUMBER_WORD when a number word is not a whole integer
// (KiCad refuses it).
enum {
    KVOR_LIB_PIN_DIR = 0,
    KVOR_LIB_PIN_DIR_LETTER = 1,
    KVOR_LIB_PIN_DIR_WORD = 2,
    KVOR_LIB_PIN_TYPE_WORD = 4,
    KVOR_LIB_PIN_NUMBER_WORD = 8
};

// One electrical type the part editor offers: its letter and what it means.
struct KVOR_LIB_PIN_ETYPE {
    u_int8_t letter;
    const char* meaning;
};
// "I" input, "O" output, "B" bidirectional, "T" tristate, "P" passive,
// "U" unspecified, "W" power in, "w" power out, "C" open collector,
// "E" open emitter, "N" not connected.
extern const KVOR_LIB_PIN_ETYPE kvor_lib_pin_etypes[];
extern const unsigned kvor_lib_pin_etype_count;

// One shape the part editor offers: its word, its stored code (first letter
// plus 256 times the second) and what it means.
struct KVOR_LIB_PIN_SHAPE {
    const char* word;
    u_int16_t code;
    const char* meaning;
};
// none 0 line, "I" 73 invert, "C" 67 clock, "IC" 17225 clock invert,
// "L" 76 low in, "LC" 17228 low clock, "V" 86 low out.
extern const KVOR_LIB_PIN_SHAPE kvor_lib_pin_shapes[];
extern const unsigned kvor_lib_pin_shape_count;

// The stored shape code of a word of up to two letters (0 for null or "").
u_int16_t kvor_lib_pin_shape_code(const u_int8_t* word);

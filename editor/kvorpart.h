// editor/ rests on symbol/, library/ and io/: the part editor. The answer
// reader and its keys (kvorkey.h), the raw terminal state (kvorterm.h), the
// questions of the dialogue (kvorpart_ask.h), and the editors of a legacy
// library and of a KiCad 6+ symbol library (a file, or a KiCad 10 library
// folder) with the pin layout and the write-back (this header;
// kvorpart.cpp, kvorpart_sym.cpp, kvorpart_layout.cpp).
//
// The part editor: kvor_lib_part reads a library,
// asks for one component's properties, aliases and pins on the terminal,
// lays the pins out around a rectangular body and writes the whole library
// with that component last. This header holds the pieces of it that need no
// terminal: the layout arithmetic and the reading of typed answers.
#pragma once

#include <sys/types.h>

// The part editor's conversion: library in (kvor_fi), the component named
// kvor_part created or edited through the dialogue, the whole library out
// (kvor_fo). 1 for success.
int kvor_lib_part();
// The same with the library written as a KiCad 6+ symbol library (.kicad_sym).
int kvor_lib_part_sym();

struct KvorSymLib;

// The part editor on a KiCad 6+ symbol library: the library (kvor_fi, named
// kvor_ifile) read whole into the model as its version's KiCad reads it
// (the version rule of kvorsymnorm.h), the root symbol named kvor_part
// created or edited through the same dialogue, the library written in its
// normal form (kvor_fo) at its version (an older one at KiCad 9's, one
// between KiCad 9's and 10's at KiCad 10's), with kvor's generator lines.
// 1 for success; 0 after a message, nothing written.
int kvor_sym_part();

struct KvorSymDir;

// The part editor on a KiCad 10 library folder, as the edit of
// kvor_sym_dir_convert (a KvorSymDirEdit): the folder's symbols edited as
// one library by kvor_sym_part_edit (the symbol kvor_part), each symbol
// back in the file it came from (a renamed one too), a new one in a file of
// its own, named as a split names it; the files whose text the edit
// changed get kvor's generator lines. 1; 0 after a message (and the
// refusals of kvor_sym_part_edit; a new symbol whose file name the folder
// has, or that is too long for a file name).
int kvor_sym_part_dir(KvorSymDir* dir, const char* in);

// The dialogue on a library in memory: the root symbol named part (as
// written, or as KiCad escapes it) edited, or made when the library has
// none; see kvorpart_sym.cpp for what each question reads and writes. 1; 0
// after a message (part names a derived symbol, or the answers would give
// two symbols one name), *lib then unusable.
int kvor_sym_part_edit(KvorSymLib* lib, const char* part);

// Where one pin of a generated component goes.
struct KVOR_PART_PIN_PLACE {
    int32_t x0 = 0, y0 = 0;  // the pin's root
    u_int8_t ornt = 0;       // 3 on the left side (pointing right), 4 on the right
};

// The body and the two text fields of a generated component.
struct KVOR_PART_BODY {
    u_int32_t w = 0, h = 0;              // body width and height
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the body rectangle
    int32_t refx = 0, refy = 0;          // reference field: right end above the top edge
    int32_t valx = 0, valy = 0;          // value field: right end 100 below the bottom edge
};

// Lays out a component of n pins with text offset d, name and reference of
// namelen and reflen characters. pinlen holds the name lengths of the pins
// that were made (pcount of them, in the order asked; pcount may be below n
// when the dialogue stopped early); pins receives their places. All sizes
// are unsigned 32-bit, halves are rounded down, every character is 60 wide:
// W = max(60 namelen, 60 reflen, 9 d), H = 2 d + 100 (n / 2); pins 1 to n/2
// go down the left side from H/2 - 2 d, the others down the right side from
// H/2 - d, 100 apart, 3 d long; when the widest names of the two sides and
// 3 d need more than W, W grows to that sum rounded up to a multiple of 100
// and every pin moves out with the body edge.
void kvor_part_layout(u_int32_t n, u_int32_t d, u_int32_t namelen, u_int32_t reflen,
                      const u_int32_t* pinlen, u_int32_t pcount, KVOR_PART_PIN_PLACE* pins,
                      KVOR_PART_BODY* body);

// Bounds of typed answers; an answer outside them is asked again.
enum : long {
    KVOR_PART_PINS_MAX = 4096,
    KVOR_PART_OFFSET_MAX = 10000,
    KVOR_PART_UNITS_MAX = 65535,
};

// A typed number, read as strtol in base 10 does (leading blanks and a sign,
// up to the first other character, 0 without digits).
long kvor_part_number(const char* answer);

// A typed yes/no answer: 1 when it starts with 'Y' or 'y', else 0.
int kvor_part_yes(const char* answer);

// The electrical type letter of a typed answer, judged by its first
// character; 'I' for anything unknown.
u_int8_t kvor_part_etype(const char* answer);

// The shape code of a typed answer (the shape's letters, first one in the
// low byte; 0 for a plain line and for anything unknown).
u_int16_t kvor_part_shape(const char* answer);

// The option that shows a stored shape code in the question ("L", "I", "C",
// "IC", "LI", "LC" or "V"); "L" for 0 and for codes outside the table.
const char* kvor_part_shape_word(u_int16_t shape);

// 1 when a stored electrical type letter is one of the ten offered.
int kvor_part_etype_known(u_int8_t etype);

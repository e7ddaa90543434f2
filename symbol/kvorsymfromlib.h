// The legacy library in the stores (read by kvor_lib_read) as a KiCad 6+
// symbol library in the model (kvorsymlib.h), as KiCad 9 upgrades it: the
// components and their aliases as root and derived symbols, their fields and
// the documentation file's texts as properties, their drawings as unit
// sub-symbols, hidden texts as properties. Every rule of that upgrade lives
// here (names, duplicates, properties, refusals, warnings); the writer
// (kvorsymnorm.h) only writes the model.
#pragma once

#include <sys/types.h>
#include <memory>
#include <string>

#include "kvorlib.h"
#include "kvorsymlib.h"

// Fills *lib (replaced) from the stores: every component but the one at
// index skip (KVOR_LIB_NONE: all), with the documentation file beside
// lib_path applied when there is one (null: none). 1; 0 after a message with
// the file and line for what KiCad cannot read. Warnings name the lines
// whose data KiCad would drop.
int kvor_sym_lib_from_legacy(u_int32_t skip, const char* lib_path, KvorSymLib* lib);

// The same symbol by symbol, for a writer that writes each symbol as soon as
// it is built and keeps only that one in memory. kvor_sym_legacy_begin reads
// the names (the same messages and refusals as above, and the documentation
// file beside lib_path, null: none, which the object then owns) and fills
// *lib with the symbols' names and parents only, in the order of the input;
// kvor_sym_legacy_symbol then fills lib->symbols[k] (replaced) whole. The
// messages of the symbols come in the order they are built. Both 1; 0 after
// a message.
struct KvorSymLegacyState;
struct KvorSymLegacy {
    KvorSymLegacy();
    ~KvorSymLegacy();
    std::unique_ptr<KvorSymLegacyState> state;
    // false when a name of the stores was taken again by a later DEF or
    // ALIAS line (the conversion on threads leaves such a library to the
    // conversion in one go).
    bool unique = true;
    // false after begin when the documentation file's texts found no memory
    // (after a message): the symbols are still built, but the conversion
    // fails.
    bool doc_ok = true;
    // Set before begin: 1 when the text items' style words are to be
    // ignored (a file of version 2.0 or lower), 0 when not, -1 (the
    // default) to take it from the library's header in the stores.
    int plain = -1;
};
// The frame of the file kvor writes (its format version, "kvor" and its
// version as the generator) into *lib, its symbols left as they are.
void kvor_sym_legacy_frame(KvorSymLib* lib);
int kvor_sym_legacy_begin(u_int32_t skip, const char* lib_path, KvorSymLegacy* conv, KvorSymLib* lib);
int kvor_sym_legacy_symbol(KvorSymLegacy* conv, size_t k, KvorSymbol* sym);

// A text item's string as KiCad reads it, into *out: a quoted text with its
// escapes (\" and \\) read, then '' as ", then the overbar rule; a bare
// word with '' as " and every ~ as a blank. Invalid UTF-8 is read as
// Latin-1. 0 for a text KiCad refuses (an empty "" or an unterminated
// quote) or when memory runs out.
int kvor_sym_text_string(const KVOR_LIB_TEXT* t, std::string* out);
// A text item's effects as KiCad reads them, into *e (replaced): its size
// (at most 0 as 0.001), and from the style words behind the text
// (Italic|Normal, a bold number, optionally a horizontal L|C|R and a
// vertical T|C|B letter) its style and justification; no hide. 0 for style
// words KiCad refuses.
int kvor_sym_text_effects(const KVOR_LIB_TEXT* t, KvorSymEffects* e);

// The hidden flag, unit and body style of a text item as KiCad reads them:
// the three numbers behind the size are hidden, unit and body style in this
// order, and where fewer stand there (older files) the missing ones are 0
// (the legacy reader takes two of them as unit and body style).
void kvor_sym_text_place(const KVOR_LIB_DRAW* d, const KVOR_LIB_TEXT* t, int32_t* hidden, int32_t* unit,
                         int32_t* convert);

// 1 while the library's file version is 2.0 or lower (its text items' style
// words are then ignored: upright, not bold, centred); kvor_sym_legacy_begin
// sets it for the thread.
extern __thread u_int8_t kvor_sym_plain_text;

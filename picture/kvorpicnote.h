// Notes on a library's symbols for its page: findings that a checker of a
// higher layer makes (the library conventions' checks), each with its own
// texts, for the page to list under the symbol's tables and to outline on
// its pictures (the pin or the item at fault, or the whole drawing of a
// unit). The page knows no rule: the layer above fills the notes through
// kvor_pic_html_notes, and this module writes them (all text escaped, a
// link only where kvor_pic_url_ok allows it, no style or script of its own).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <vector>

#include "kvorpic.h"
#include "kvorpicsvg.h"
#include "kvorsymlib.h"

// What a note outlines: nothing (about the symbol or a field), a pin, a
// graphic item, or the whole drawing of one unit sub-symbol.
enum : u_int8_t { KVOR_PIC_NOTE_SYMBOL = 0, KVOR_PIC_NOTE_PIN, KVOR_PIC_NOTE_ITEM, KVOR_PIC_NOTE_UNIT };

struct KvorPicNote {
    std::string rule;     // "S4.1"
    bool error = false;   // an error; else a warning
    std::string message;
    std::string link;     // the rule's page
    u_int8_t at = KVOR_PIC_NOTE_SYMBOL;
    size_t unit_index = 0;  // the unit sub-symbol (of the root's units) of a pin, item or unit
    size_t index = 0;       // the pin or item in it
};

// The notes of a library: per symbol (its index), in the order listed.
struct KvorPicNotes {
    std::vector<std::vector<KvorPicNote>> of;
};

// Set by a higher layer: fills *notes for lib (null: the page has none).
extern void (*kvor_pic_html_notes)(const KvorSymLib& lib, KvorPicNotes* notes);

// The words the page's filter finds a symbol with notes by: " klc:" and,
// per note, "klc:RULE" and "klc:error" or "klc:warning" (nothing without
// notes), appended to *out as they are (the caller escapes them).
void kvor_pic_note_keys(const std::vector<KvorPicNote>& notes, std::string* out);

// The outlines of the notes about what picture ref (of scene sc, just
// written by kvor_pic_html_svg at the end of *out) shows: put inside that
// picture, before its "</svg>", each with the note's rule and message as
// its title.
void kvor_pic_note_marks(const KvorPicScene& sc, const KvorPicRef& ref, const std::vector<KvorPicNote>& notes,
                         std::string* out);

// The list of the notes under a symbol's tables: how many, and per note its
// severity, its rule (linked to its page) and its message.
void kvor_pic_note_list(const std::vector<KvorPicNote>& notes, std::string* out);

// The end of the counts line of the page's head: how many symbols have notes,
// and how the filter shows only them (nothing when none has).
void kvor_pic_note_head(const KvorPicNotes& notes, std::string* out);

// The text variables of a library symbol as KiCad resolves them when it
// draws the symbol (kicad-cli's "sym export svg"): "${NAME}" in a field or a
// graphic text becomes the value of the symbol's field of that name (any
// letter case, the first such field; not the ki_ ones), else one of the
// symbol's own variables (SYMBOL_NAME, SYMBOL_DESCRIPTION, SYMBOL_KEYWORDS,
// SYMBOL_LIBRARY, FOOTPRINT_LIBRARY, FOOTPRINT_NAME, EXCLUDE_FROM_BOM,
// EXCLUDE_FROM_SIM, EXCLUDE_FROM_BOARD, DNP, and the SIM. ones of the
// simulation fields, empty without them, all in capitals); "${}" is
// empty; anything else stays as written. The values are read again for
// their own variables, a number of times that bounds a field that refers to
// itself (5 with KiCad 9, 12 with KiCad 10). KiCad 10 also reads variables
// inside a name ("${${NAME}}") and takes "\${" as a "${" that is no
// variable. The shown text then has its name escapes read ("{slash}" a
// slash), as KiCad shows every field and text. Text boxes and pin texts
// are drawn as written; the .kicad_sym output keeps every text as written.
#pragma once

#include <string>

#include "kvorsymlib.h"

// The text KiCad kicad (9 or 10) shows for text, a field's value or a
// graphic text of sym; parent: sym's parent for a derived symbol (KiCad 9
// takes its description, and both KiCads its keywords, where sym has none),
// or null. A text whose expansion would grow past 1 MiB (a field that
// refers to itself many times over) keeps the expansion that stayed within.
std::string kvor_pic_shown(const std::string& text, const KvorSymbol& sym, const KvorSymbol* parent, int kicad);

// The value of sym's property named name (exactly as written); empty when
// it has none.
std::string kvor_pic_field_value(const KvorSymbol& sym, const char* name);

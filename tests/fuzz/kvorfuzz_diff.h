// The comparison of two libraries (review/kvordiff.h). The input is two
// .kicad_sym texts split at the first NUL byte (none: the text and itself).
// Properties:
//   - no crash, leak or undefined behaviour on any bytes;
//   - a library compared with itself is the same meaning, with no symbol;
//   - the comparison backwards is the mirror: the same verdict, the added
//     and removed counts swapped, as many renames and changes;
//   - every writer runs, and the Markdown holds no markup from the texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kvorcon.h"
#include "kvordiff.h"
#include "kvorsymnorm.h"

namespace kvorfuzz {

inline bool diff_side(const char* data, size_t size, KvorDiffSide* side)
{
    side->kind = KVOR_DIFF_SYM;
    side->path = "fuzz.kicad_sym";
    int quiet = kvor_con_quiet;
    kvor_con_quiet = 1;
    int ok = kvor_sym_lib_read_as(data, size, "fuzz.kicad_sym", &side->lib, 9, true);
    kvor_con_quiet = quiet;
    return ok != 0;
}

inline std::string check_diff(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = memchr(text, 0, size);
    size_t na = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    KvorDiffSide a, b;
    if (!diff_side(text, na, &a)) return "";
    KvorDiff d;
    kvor_diff_compare(a, a, &d);
    if (!d.same || !d.symbols.empty()) return "a library differs from itself";
    if (!nul) return "";
    if (!diff_side(text + na + 1, size - na - 1, &b)) return "";
    KvorDiff ab, ba;
    kvor_diff_compare(a, b, &ab);
    kvor_diff_compare(b, a, &ba);
    if (ab.same != ba.same || ab.added != ba.removed || ab.removed != ba.added || ab.renamed != ba.renamed ||
        ab.changed != ba.changed)
        return "the comparison backwards is not the mirror";
    std::string out;
    kvor_diff_text(ab, true, &out);
    kvor_diff_json(ab, &out);
    std::string md;
    kvor_diff_md(ab, &md);
    for (size_t at; (at = md.find("<br>")) != std::string::npos;) md.erase(at, 4);
    if (md.find('<') != std::string::npos) return "markup in the Markdown";
    return "";
}

}  // namespace kvorfuzz

// The fixes of the conventions' findings: for each rule whose text
// prescribes one exact value (text sizes of 50 mil, outlines of 10 mil filled
// with the background colour, a pin-name offset of 20 mil, KiCad's own font,
// no embedded fonts, the fixed fields' visibility and the Value, Unix line
// ends), a function that mends, in the model, the thing one finding points
// at. One table lists them beside the rule table (kvorlint.h). A rule marks
// the findings that one prescribed value mends (its report's fixable); such
// a finding stays fixable exactly when its rule has a fix here and that fix
// can mend what it points at.
//
// A fix never moves a pin's connection point nor changes a pin's number:
// it touches text sizes, font faces, visibility, stroke widths, fills, the
// pin-name offset and the Value (set to the symbol's name), nothing else.
// Nothing here reads or writes a file: the command line
// (frontend/kvorlint_fixrun.h) writes the mended model.
#pragma once

#include <cstddef>
#include <vector>

#include "kvorlint.h"

// The values the conventions prescribe, in internal units.
enum : long long {
    KVOR_LINT_TEXT_SIZE = 12700,    // 50 mil: fields, pin names and numbers (S3.2)
    KVOR_LINT_OUTLINE = 2540,       // 10 mil: the body's outline (S3.3)
    KVOR_LINT_NAME_OFFSET = 5080,   // 20 mil: the pin names' offset (S3.6)
};

// One row of the fixes' table: the rule's number, whether the fix can mend
// what finding f points at in the model in.lib, and the fix itself, of lib,
// the same model (in.lib as it may be changed; 1 when it changed it; a fix
// of the file's bytes, G1.7, changes nothing there, the writer mends it).
struct KvorLintFix {
    const char* number;
    bool (*can)(const KvorLintInput& in, const KvorLintFinding& f);
    int (*fix)(const KvorLintInput& in, KvorSymLib* lib, const KvorLintFinding& f);
};
extern const KvorLintFix kvor_lint_fixes[];
extern const size_t kvor_lint_fix_count;

// The fix of rule r (an index into kvor_lint_rules), or null.
const KvorLintFix* kvor_lint_fix_of(unsigned r);

// 1 when finding f (of the lint of in) can be fixed: its rule marked it
// fixable, and the fix of its rule mends what it points at.
bool kvor_lint_fixable(const KvorLintInput& in, const KvorLintFinding& f);

// Sets each finding's fixable flag to kvor_lint_fixable (it stays set only
// where a fix mends it).
void kvor_lint_fix_mark(const KvorLintInput& in, std::vector<KvorLintFinding>* findings);

// Applies the fix of every fixable finding to lib, which in.lib points at
// (the findings of the lint of in). Returns the number of findings fixed.
size_t kvor_lint_fix_apply(const KvorLintInput& in, KvorSymLib* lib, const std::vector<KvorLintFinding>& findings);

// --lint --fix: each path linted, its fixable findings mended in the model
// (lint/kvorlint_fix.h) and the file written back in place, atomically as
// --in-place writes (the existing output-file machinery): a .kicad_sym in
// the form of its KiCad (an older file in KiCad 9's format, a file between
// KiCad 9's and KiCad 10's versions in KiCad 10's, and the message says so),
// a .kicad_symdir through the folder writer, whole, only its changed files
// new. The fixed text is read back and linted again before it is written:
// when a fixable finding is left, or anything fails, the file is left as it
// was. A legacy .lib is not rewritten (see kvor_lint_fix_path).
#pragma once

#include <cstddef>
#include <vector>

#include "kvorlint.h"

// The findings of path, *findings from index first on, as kvor_lint gave
// them for the model lib read from the bytes of in. Marks each fixable
// exactly when --fix would mend it (never for a legacy library, which --fix
// does not rewrite). With fix, mends them and writes the file, and the
// findings from first on become those of the file as written (the ones no
// fix mends), with their new lines. Returns 1; 0 after a message naming the
// path when it could not be fixed (a legacy library with fix, a failed
// write, a fix that left a fixable finding), the file as it was.
int kvor_lint_fix_path(const char* path, bool fix, const KvorLintOptions& opt, KvorSymLib* lib,
                       const KvorLintInput& in, std::vector<KvorLintFinding>* findings, size_t first);

// KiCad 10's version of the format (20251024): which version a file is
// written at, and what KiCad 10 makes of a library of an older version
// when it reads it (the model made what KiCad 10 holds, so that the
// writer's KiCad 10 form gives KiCad 10's bytes).
#pragma once

#include <string>

#include "kvorsymlib.h"

// kvor's own generator lines, for a file that kvor moves to another version.
extern const char kvor_sym_generator[];  // "kvor"
std::string kvor_sym_generator_version(); // "1.40"

// The version a file of version v is written at (the one version rule):
// KiCad 10's version stays; a version between KiCad 9's and KiCad 10's,
// which KiCad 9 cannot open, moves to KiCad 10's, as KiCad 10 converts it;
// KiCad 9's version and older ones take KiCad 9's, which every KiCad that
// reads the file reads (a file never moves to a version that its own KiCad
// cannot open). -1 for a version above KiCad 10's: not written. --check and
// --in-place, which never change a version, take a file only where this is
// its own version.
long kvor_sym_version_target(long v);

// What KiCad 10 holds of a library read from a file older than 20251024:
// every property value "~" empty (a ki_keywords or ki_fp_filters that becomes
// empty then goes), pin names and numbers "~" empty, (body_styles demorgan)
// on a root symbol with De Morgan units; version 20251024.
// The generator lines become kvor's.
void kvor_sym_lib_to_10(KvorSymLib* lib);

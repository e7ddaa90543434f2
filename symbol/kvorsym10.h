// What KiCad 10 makes of a library of a format version older than its own
// (20251024) when it reads it: the model, read as KiCad 9 reads the file,
// made what KiCad 10 holds, so that the writer's KiCad 10 form gives KiCad
// 10's bytes.
#pragma once

#include "kvorsymlib.h"

// Version 20251024 and kvor's generator lines; in a library older than
// KVOR_SYM_VERSION_TILDE, every property value "~" made empty (a
// ki_keywords or ki_fp_filters that becomes empty then goes) and pin names
// and numbers "~" empty, as KiCad 10 reads such a file. A library of
// KiCad 10's version is left as it is.
void kvor_sym_lib_to_10(KvorSymLib* lib);

// The first format version whose "~" values KiCad 10 keeps as written: every
// property's (Reference, Value, Footprint, Datasheet, Description, user
// fields, ki_keywords, ki_fp_filters) and pin names and numbers. Texts,
// text boxes and alternate pin names keep their "~" at every version.
enum : long { KVOR_SYM_VERSION_TILDE = 20250318 };


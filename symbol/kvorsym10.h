// What KiCad 10 makes of a library of a format version older than its own
// (20251024) when it reads it: the model, read as KiCad 9 reads the file,
// made what KiCad 10 holds, so that the writer's KiCad 10 form gives KiCad
// 10's bytes.
#pragma once

#include "kvorsymlib.h"

// Every property value "~" made empty (a ki_keywords or ki_fp_filters that
// becomes empty then goes), pin names and numbers "~" empty; version
// 20251024 and kvor's generator lines. A library of KiCad 10's version is
// left as it is.
void kvor_sym_lib_to_10(KvorSymLib* lib);


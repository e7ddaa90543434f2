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

// KiCad 10's order of pin numbers, by which it orders the pins of a unit
// (equal numbers then by KiCad 9's keys, position first): runs of digits
// compared as numbers ("9" and "09" equal), other bytes by their values
// ("" first, digits before letters, upper case before lower case). <0, 0,
// >0 as strcmp.
int kvor_sym_pin_number_cmp(const std::string& a, const std::string& b);

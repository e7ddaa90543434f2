// Component definitions: the reader of the library body (DEF ... ENDDEF
// blocks with their F, ALIAS, $FPLIST and DRAW sections) into the stores of
// library/kvorlib.h, and the writers that turn the stores back into text.
//
// Normal form of one definition: the comment block "#", "# NAME", "#"; the
// DEF line; fields 0 to 3, the further fields renumbered from 4; one ALIAS
// line with every alias; the footprint filters; the drawing section with the
// graphic elements before the pins; ENDDEF. The library ends with "#" and
// "#End Library".
#pragma once

#include <sys/types.h>

#include "kvorio.h"
#include "kvorlib.h"

// Reads component definitions until the end of the input: 1 when the input
// ended between definitions, 0 on the first error (after its messages). The
// used counters are the filling party's; the line may hold the first line.
int kvor_lib_comp_read(u_int32_t* comp_used, u_int32_t* alias_used, u_int32_t* field_used,
                       u_int32_t* draw_used, u_int32_t* poly_used, u_int32_t* rect_used,
                       u_int32_t* ring_used, u_int32_t* arc_used, u_int32_t* text_used,
                       u_int32_t* pin_used, u_int32_t* fplist_used, KVOR_LINE* line);

// Reads one ALIAS line, appending its names. 1 when read to its end.
int kvor_lib_alias_read(u_int32_t* alias_used, KVOR_LINE* line);

// Reads one field line into *field (cleared by the caller) and its number
// into *number. 1 when read (warnings for unknown letters do not fail it).
int kvor_lib_field_read(u_int32_t* number, KVOR_LIB_FIELD* field, KVOR_LINE* line);

// Reads the lines of a footprint filter list after its "$FPLIST" line,
// appending one filter per line, up to and with "$ENDFPLIST". 1 when read.
// *blank_line (when given and still 0) takes the number of the first line
// inside the list that holds no word.
int kvor_lib_fplist_read(u_int32_t* fplist_used, KVOR_LINE* line, u_int32_t* blank_line = nullptr);

// Writes one definition. 1 when written to its ENDDEF line.
int kvor_lib_comp_print(KVOR_LIB_COMP* comp);

// Writes the ALIAS line of count aliases from first. 1 when written.
int kvor_lib_alias_print(KVOR_LIB_ALIAS* first, u_int32_t count);

// Writes one field line under the given number. 1 when written.
int kvor_lib_field_print(u_int32_t number, KVOR_LIB_FIELD* field);

// Writes the footprint filter list of count filters from first. 1 when written.
int kvor_lib_fplist_print(KVOR_LIB_FPLIST* first, u_int32_t count);

// Writes every component but the one at index skip, then the end lines.
// 1 when every definition written returned 1.
int kvor_lib_comps_print(u_int32_t skip);
// The same without the end lines when end is 0 (a part of a library).
int kvor_lib_comps_write(u_int32_t skip, int end);
// The end lines of a library. 1 when written.
int kvor_lib_end_print();

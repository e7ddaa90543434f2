// The library file header and the library conversion: the header record
// (format version and date of the first line), its reader, writer and
// release, and the drivers that read a whole library into the stores
// (kvor_lib_read), write it (kvor_lib_print) and convert it (kvor_lib_recover).
#pragma once

#include <sys/types.h>

#include "kvorio.h"

// The header line "EESchema-LIBRARY Version 2.3 Date: 21/5/2010-4:42:25".
struct KVOR_LIB_HEADER {
    u_int8_t* header;    // owned: the line last written by the header writer; null until then
    u_int8_t versionhi;  // 0xFF when absent
    u_int8_t versionlo;  // 0xFF when absent
    u_int8_t day;        // 0xFF when absent
    u_int8_t mon;        // 0xFF when absent
    u_int16_t year;      // 0xFFFF when absent
    u_int8_t hour;       // 0xFF when absent
    u_int8_t min;        // 0xFF when absent
    u_int8_t sec;        // 0xFF when absent
};

// The one header of a run.
extern __thread KVOR_LIB_HEADER kvor_lib_header;

// Sets the absent values (header text null, not freed). 0 for null, else 1.
int kvor_lib_header_clear(KVOR_LIB_HEADER* header);

// Reads the next non-empty line into line and takes the header items from it;
// the line stays in line. 1 when the line is a header: its keyword and
// version were read; a date that is missing or in another form leaves the
// date items absent. 0 after its message otherwise.
int kvor_lib_header_read(KVOR_LIB_HEADER* header, KVOR_LINE* line);

// Writes the header line, with a complete date (defaults for absent items),
// to kvor_fo and keeps the text in header->header. 1 when written.
int kvor_lib_header_print(KVOR_LIB_HEADER* header);

// Releases the header text: 1 when there was one, 0 for null or no text.
int kvor_lib_header_free(KVOR_LIB_HEADER* header);

// Reads the header and all component definitions of kvor_fi into the stores
// (the used counters are written back also after a failure). 1 on success.
int kvor_lib_read();

// Writes the header, every component and the end lines, then releases the
// component store. 1 when everything was written.
int kvor_lib_print();

// The same for a part of a library: with the header line only when header
// is 1 (read: expected as the first line; print: written first), with the
// end lines only when end is 1. A part that is not the first starts with a
// definition.
int kvor_lib_read_part(int header);
int kvor_lib_print_part(int header, int end);

// The library conversion: reads kvor_fi through the line reader, writes the
// normalised library to kvor_fo. 1 for success.
int kvor_lib_recover();

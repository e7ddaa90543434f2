// The run state: the globals that carry one run of kvor, set by the command
// line and read by every module (the files of the run, the component name
// for the part editor, the debug echo, the version). Nothing else lives here.
#pragma once

#include <sys/types.h>
#include <cstdio>

extern char kvor_ifile[1024];      // input file name; empty = none
extern char kvor_ofile[1024];      // output file name; empty = none
extern u_int8_t kvor_part[256];    // component name of "--part"; empty = none
extern FILE* kvor_fi;              // the open input file, read by the line reader
extern FILE* kvor_fo;              // the open output file or standard output
extern u_int8_t kvor_ifmt;         // format code of the input file name
extern u_int8_t kvor_ofmt;         // format code of the output file name
extern u_int8_t kvor_debug_mode;   // 1: the line reader echoes every line
extern u_int8_t kvor_sort_enable;  // "--sort"; no conversion uses it
extern u_int8_t kvor_version_hi;   // 1
extern u_int8_t kvor_version_lo;   // 40

// Run state and the run driver: the command line, the files of the run, the
// format choice by file name and the dispatch to one conversion. The globals
// below are the whole state of a run; other modules read them.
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

// Format codes of kvor_format.
enum { KVOR_FMT_NONE = 0, KVOR_FMT_LIB = 5, KVOR_FMT_NET = 7 };

// Exit statuses of the process.
enum { KVOR_EXIT_OK = 0, KVOR_EXIT_FAIL = 1, KVOR_EXIT_USAGE = 2 };

// The format code of a file name: 5 for the extension "lib" or "LIB", 7 for
// "net", 0 otherwise (the extension is all of the base name after its first dot).
int kvor_format(const char* nam);

// The whole run; returns the exit status.
int kvor_main(int argc, char** args);

// The informational printers; each writes its fixed text and returns 1.
int kvor_usage();
int kvor_version();
int kvor_todo();
int kvor_changelog();
int kvor_man();
int kvor_license();
int kvor_license_ru();

// Sorts ncount byte strings in place by strcmp, null entries first.
// Returns 0 for a null array, else 1.
int kvor_str_sort(unsigned char** nname, unsigned int ncount);

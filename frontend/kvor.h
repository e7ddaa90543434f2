// frontend/ is the top layer, the command-line frame over all the others:
// main, the argument scan, the informational texts (kvorinfo.h), the format
// choice and the dispatch to one conversion (this header), and the signal
// handlers and signal log (kvorsig.h), which undo what lower layers began
// through those layers' own calls (kvor_term_restore, kvor_output_abandon).
//
// The run driver: the command line, the files of the run, the format choice
// by file name and the dispatch to one conversion. The run state it sets
// (the globals every module reads) is io/kvorrun.h.
#pragma once

#include <cstddef>

#include "kvorrun.h"

// Format codes of kvor_format.
enum { KVOR_FMT_NONE = 0, KVOR_FMT_LIB = 5, KVOR_FMT_NET = 7, KVOR_FMT_SYM = 9 };
// Outputs only: a sheet of symbol pictures, a library's page, and an
// existing directory (one picture per symbol, unit and body style).
enum { KVOR_FMT_SVG = 11, KVOR_FMT_HTML = 12, KVOR_FMT_DIR = 13 };

// Exit statuses of the process.
enum { KVOR_EXIT_OK = 0, KVOR_EXIT_FAIL = 1, KVOR_EXIT_USAGE = 2 };

// The extensions that name a format, in any letter case: one row each.
struct KvorExtension {
    const char* ext;    // without its dot
    int code;           // the format code
    const char* kind;   // what such a file is, for messages
};
extern const KvorExtension kvor_extensions[];
extern const size_t kvor_extension_count;

// The format code of a file name: the row of kvor_extensions whose extension
// is what follows the last dot of the base name, compared in any letter
// case; 0 when none is (no dot, no row, an empty base name).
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

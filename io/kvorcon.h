// Console diagnostics: the three printf-style operations through which every
// module talks to the user. Each formats its whole text into a buffer first,
// writes it in one piece and flushes at once, so that standard output and
// standard error appear in the order the texts were produced.
//   kvor_error  - errors and warnings, standard error, at most 511 bytes
//   kvor_debug  - diagnostics, standard error, at most 1023 bytes
//   kvor_printf - user texts, standard output, at most 4095 bytes; standard
//                 error while standard output carries the converted text
//                 (kvor_fo is stdout), which nothing else may enter
// All three return 1; a longer text is cut, write errors are ignored.
// kvor_error and kvor_debug first flush what standard output holds (so the
// order of the two streams is kept); none of the three is for signal handlers.
#pragma once

#include <string>

// 1 on a thread whose kvor_error and kvor_debug texts are dropped: a helper
// thread that works ahead on a part of the input, whose findings are not the
// user's to see (its work is done again in the open when it fails, or when
// it had anything to say). kvor_con_dropped counts the texts dropped.
extern __thread int kvor_con_quiet;
extern __thread unsigned long kvor_con_dropped;

// Not null on a thread whose kvor_error and kvor_debug texts are kept there
// (appended, each as it would have been written) instead of written: a
// worker of a run over many files, whose texts its caller writes in the
// order of the files (kvor_con_put). kvor_con_quiet goes first.
extern __thread std::string* kvor_con_capture;

// Writes text to standard error as kvor_error writes its texts, whatever
// its length: what standard output holds first. Returns 1.
int kvor_con_put(const std::string& text);

int kvor_error(const char* frmt, ...) __attribute__((format(printf, 1, 2)));
int kvor_debug(const char* frmt, ...) __attribute__((format(printf, 1, 2)));
int kvor_printf(const char* frmt, ...) __attribute__((format(printf, 1, 2)));

// The command line of --lint: its own argument scan (options before or
// after the paths), the reading of each path through the existing readers
// (a legacy library with its documentation file, a .kicad_sym of any
// version as its KiCad reads it, a .kicad_symdir as KiCad 10 reads it), the
// checks of lint/ and the findings written in the form asked for.
#pragma once

#include <string>
#include <vector>

// 1 when "--lint" stands among the arguments (not as the value of an
// option that takes one).
int kvor_lint_wanted(int argc, char** args);

// The whole run of --lint; returns the exit status: 0 no error found
// (warnings allowed unless --strict), 1 an error found, 2 a command-line
// error or a path that cannot be read.
int kvor_lint_main(int argc, char** args);

// The workers of a run over several paths (0: one per processor, as the
// conversions on threads count them; 1: the paths one after the other).
// The output, the messages and the exit status are the same for any number.
extern unsigned kvor_lint_threads;

// A list of rule numbers as --rules and --exclude take it ("S4.1, S3.2")
// appended to *out (blanks around each trimmed, empty ones dropped). 0 after
// the message "kvor: the option OPTION needs a rule number" or "kvor:
// unknown rule {R}; ..." on standard error; 1 when every one is a rule.
int kvor_lint_rule_list(const char* option, const char* value, std::vector<std::string>* out);

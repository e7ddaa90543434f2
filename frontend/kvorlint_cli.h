// The command line of --lint: its own argument scan (options before or
// after the paths), the reading of each path through the existing readers
// (a legacy library with its documentation file, a .kicad_sym of any
// version as its KiCad reads it, a .kicad_symdir as KiCad 10 reads it), the
// checks of lint/ and the findings written in the form asked for.
#pragma once

// 1 when "--lint" stands among the arguments (not as the value of an
// option that takes one).
int kvor_lint_wanted(int argc, char** args);

// The whole run of --lint; returns the exit status: 0 no error found
// (warnings allowed unless --strict), 1 an error found, 2 a command-line
// error or a path that cannot be read.
int kvor_lint_main(int argc, char** args);

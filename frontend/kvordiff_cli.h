// The command line of the semantic diff: `kvor --diff [--color=WHEN] OLD
// NEW [OUT]`, and the arguments git passes to an external diff command.
#pragma once

// 1 when the arguments ask for the diff (a "--diff" among them).
int kvor_diff_asked(int argc, char** args);

// The whole run of the diff; returns the exit status: 0 the same meaning,
// 1 a different one (0 in git's form, where git stops at any other), 2 for
// trouble (a file that cannot be read, a command-line error).
int kvor_diff_main(int argc, char** args);

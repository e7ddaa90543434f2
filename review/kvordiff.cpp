// The comparison of two libraries in meaning (kvordiff.h).
#include "kvordiff.h"

const char* const kvor_diff_change_names[] = {"same", "added", "removed", "renamed", "changed"};

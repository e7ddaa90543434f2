// Placeholder until the part editor lands.
#include "kvorconv.h"
int kvor_lib_part() { return 0; }

// Placeholder until the library conversion lands.
#include "kvorconv.h"
int kvor_lib_recover() { return 0; }

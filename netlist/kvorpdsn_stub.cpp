// Placeholder until the netlist conversion lands.
#include "kvorconv.h"
int kvor_padsnet_recover() { return 0; }

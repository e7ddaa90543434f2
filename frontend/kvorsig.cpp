// Placeholder until the signal handlers land.
#include "kvorsig.h"

volatile int kill_link = 0;
volatile sig_atomic_t kvor_stdout_data = 0;

int kvor_sig_install() { return 1; }

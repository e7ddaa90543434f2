// Signal handling and the signal log.
#pragma once

#include <csignal>
#include <sys/types.h>

// SIGTERM counter: 1 after the first SIGTERM, +1 on each later one. The prompt
// reader stops waiting for keys once it is above 1.
extern volatile int kill_link;

// 1 while the converted text goes to standard output; signal descriptions then
// go to standard error so that the data stream stays clean.
extern volatile sig_atomic_t kvor_stdout_data;

// Installs the handler of every catchable signal; 1 when all installations
// succeeded, 0 otherwise (after a message).
int kvor_sig_install();

// Signal handling and the signal log.
//
// Every signal that can be caught gets a handler. Each handler describes the
// signal on the console (the name line and the "Signal num {...}" block) and
// appends its name to the log "/var/log/kvordump". SIGTERM, SIGALRM, SIGPIPE,
// SIGCHLD, SIGWINCH and SIGCONT then let the run go on (but a SIGPIPE from a
// standard output that nobody reads, which ends it quietly); every other signal
// ends the process with status 1 after putting the terminal back and removing
// the temporary output file.
//
// The handlers use only async-signal-safe calls: they format into a stack
// buffer and write(2) it, and open(2)/write(2)/close(2) the log. No stdio,
// no allocation, so an interrupted kvor_printf or writer loses nothing.
#pragma once

#include <csignal>
#include <sys/types.h>

#include "kvorkey.h"

// The three-argument handler form.
typedef void (*KVOR_SIG_FUN)(int sig, siginfo_t* sinfo, void* sptr);

// One entry of the handler table.
struct KVOR_SIGDEF {
    int snum;           // signal number; 0 closes the table
    KVOR_SIG_FUN sfun;  // its handler
};

// One entry of the description table: the entry of signal k stands at index
// k - 1 and holds k.
struct KVOR_SGINFO {
    int num;
    const char* name;
};

// The handler table, in installation order, closed by { 0, nullptr }.
extern const KVOR_SIGDEF sigdef[];
// The descriptions of the signals 1 to 31.
extern const KVOR_SGINFO sginfo[31];

// kill_link, the SIGTERM counter that the SIGTERM handler keeps, belongs to
// the prompt reader (kvorkey.h), which stops waiting for keys once it is above 1.
// SIGALRM counter, modulo 256; only the SIGALRM that finds it 0 is reported.
extern volatile u_int8_t sig_alrm;
// SIGALRM is reported only while this is not 0 (it starts at 1).
extern volatile u_int8_t debug_alrm;
// 1 after a SIGPIPE.
extern volatile int kvor_sig_pipe_ex;
// 1 after a SIGCHLD.
extern volatile int sig_chld_ex;

// 1 while the converted text goes to standard output; signal descriptions then
// go to standard error so that the data stream stays clean.
extern volatile sig_atomic_t kvor_stdout_data;

// Installs actn for snum (SA_SIGINFO | SA_RESTART | SA_NODEFER; SIGHUP,
// SIGINT, SIGTERM, SIGCHLD and SIGUSR2 held back while it runs). Returns 1,
// or 0 after a message; 0 without a message for SIGKILL and SIGSTOP.
int kvor_signal(int snum, KVOR_SIG_FUN actn);

// Installs the handler of every entry of sigdef, in order, then the fatal
// handler for SIGRTMIN up to but not including SIGRTMAX. Returns 1 when all
// installations succeeded, 0 otherwise (after the installer's message).
int kvor_sig_install();

// SIGTERM: the first is described and logged, every one is counted in kill_link.
void kvor_sig_term_ext(int sig, siginfo_t* sinfo, void* sptr);
// SIGALRM: described and logged when sig_alrm is 0 and debug_alrm is set; counted.
void kvor_sig_alarm_ext(int sig, siginfo_t* sinfo, void* sptr);
// SIGPIPE: when standard output is a pipe whose reader has gone, the run
// ends at once without a word (the terminal put back, the unfinished outputs
// removed, the signal logged, status 1). Any other (a FIFO given as the
// output file): described and logged once in a run, then only noted in
// kvor_sig_pipe_ex; the writers see the failed write and stop.
void kvor_sig_pipe_ext(int sig, siginfo_t* sinfo, void* sptr);
// SIGCHLD: described, logged, noted in sig_chld_ex.
void kvor_sig_chld_ext(int sig, siginfo_t* sinfo, void* sptr);
// SIGWINCH and SIGCONT: described and logged; the run goes on.
void kvor_sig_note_ext(int sig, siginfo_t* sinfo, void* sptr);
// Every other signal: restores the terminal, removes the temporary output,
// describes, logs and ends the process with status 1.
void kvor_bad_signal_ext(int sig, siginfo_t* sinfo, void* sptr);

// The description of the signal in sinfo, or null when it has none (numbers
// outside 1 to 31, real-time signals, a null sinfo). With sname and ssize
// above 1 the text is copied into sname cut to ssize - 1 characters and
// sname is returned; otherwise the table's own text.
const char* kvor_sig_name(const siginfo_t* sinfo, char* sname, int ssize);

// Writes the description of a signal (its name line, cut to 31 characters,
// when it has one, then the information block) to standard output, or to
// standard error while kvor_stdout_data is set. Returns 1, or 0 after a
// message when sinfo or sptr is null. Async-signal-safe.
int kvor_sig_info(const siginfo_t* sinfo, void* sptr);

// Appends the signal's name cut to 31 characters (its number for a signal
// without one) and "\n" to "/var/log/kvordump", created when missing.
// Returns 1 when the line was written and the file closed, 0 otherwise (no
// message). sptr is not used. Async-signal-safe.
int kvor_sig_log(const siginfo_t* sinfo, void* sptr);

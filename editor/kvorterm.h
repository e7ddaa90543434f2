// The terminal state that the prompt reader changes. The saved attributes and
// descriptor flags live here so that whoever ends the process (a normal
// return, a fatal signal) can put them back; kvor_term_restore is safe to call
// from a signal handler.
#pragma once

#include <csignal>
#include <termios.h>

struct KVOR_TERM_SAVE {
    volatile sig_atomic_t saved = 0;  // 1 while attr and flags hold what to restore
    int fd = -1;
    struct termios attr {};
    int flags = 0;
};

extern KVOR_TERM_SAVE kvor_term_save;

// Saves the attributes and flags of fd, then sets raw mode and O_NONBLOCK.
// Returns 1, or 0 when fd is not a terminal or cannot be changed (nothing
// is left changed then).
int kvor_term_raw(int fd);

// Puts back what kvor_term_raw saved, if anything; async-signal-safe.
void kvor_term_restore();

// Raw mode for the lifetime of a scope.
class KvorRawTerm {
public:
    explicit KvorRawTerm(int fd) : ok_(kvor_term_raw(fd)) {}
    ~KvorRawTerm() { kvor_term_restore(); }
    KvorRawTerm(const KvorRawTerm&) = delete;
    KvorRawTerm& operator=(const KvorRawTerm&) = delete;
    bool ok() const { return ok_ != 0; }
private:
    int ok_;
};

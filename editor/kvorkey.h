// The answer reader of the part dialogue: one answer at a time is read from
// the terminal in raw, non-blocking mode, with a tiny line editor over the
// bytes that arrive (DEL and ESC [ 3 erase, CR or LF end, ESC cancels) and an
// echo of what is typed. The terminal is raw only inside kvor_select; the
// saved state lives in kvor_term_save (kvorterm.h) so that a fatal signal
// can put it back.
#pragma once

#include <sys/types.h>

// SIGTERM counter, counted by the SIGTERM handler of the command-line frame:
// 1 after the first SIGTERM, +1 on each later one. From 2 on the answer
// reader stops waiting for keys, so every remaining question takes its default.
extern volatile int kill_link;

// Key codes: the bytes of one key, the first byte in the low 8 bits.
enum : u_int32_t {
    KVOR_KEY_BACKSPACE = 0x7F,    // DEL, what a Backspace key sends
    KVOR_KEY_DELETE = 0x335B1B,   // ESC [ 3, the start of the Delete-key sequence
};

// Returns the length (1 to 4) of key when buf starts with its bytes, else 0.
// The length follows from the value: below 0x100 one byte, below 0x10000 two,
// below 0x1000000 three, otherwise four. 0 for a null buf or len 0; codes of
// two to four bytes also need len to be at least their length.
int kvor_key(u_int32_t key, u_char* buf, int len);

// Reads one answer into buf (len bytes, at most len - 1 characters, closed by
// a NUL). Text already in buf counts as typed and is echoed first. echo: 1
// the character, 2 '*', 3 '$', other values nothing. wait: seconds of each
// wait for input, 0 for a single check. Returns the answer's length, or -1
// after an error (reported on standard error; buf then holds what was typed,
// or is unchanged when the error came before any key). The answer also ends,
// as it stands, from the second SIGTERM on (kill_link > 1) and when the
// terminal has hung up. The terminal is always put back before returning.
int kvor_select(char* buf, int len, int echo, int wait);

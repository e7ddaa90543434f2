// Output of the writers: every byte a conversion writes goes through these
// calls to kvor_fo. A failed write is remembered: from then on every call
// writes nothing and returns 0, so that a writer stops at the first failure
// (a full disk, a closed pipe) and the driver can report it.
//
// The bytes for the stream named with kvor_out_buffer gather in a buffer of
// kvor_out's own (64 KiB) and reach the stream when it is full and at
// kvor_out_flush; kvor_output_close and the console calls (when the output
// is standard output) flush it first. Bytes for any other stream go to it
// piece by piece. kvor_fo may change to another stream only after a flush
// or a reset.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

// Each returns 1 when the bytes went to the stream, 0 once any write failed.
int kvor_out(const void* data, size_t n);
int kvor_outs(const char* s);
int kvor_outc(char c);
int kvor_out_int(long long v);   // decimal, no padding
int kvor_outf(const char* frmt, ...) __attribute__((format(printf, 1, 2)));

// From now on the output for f is gathered in kvor_out's buffer (what the
// buffer held for another stream goes to that stream first). With sync 1
// (an output that will be synced to disk), the system is asked to start
// writing a regular file to the disk as it grows.
void kvor_out_buffer(FILE* f, int sync = 0);
// Hands what the buffer holds to its stream (fwrite, no fflush). 1 while no
// write has failed.
int kvor_out_flush();
// The same, then the stream is flushed too and, for a regular file, the
// system starts writing all of it to the disk: for a writer that is done
// but has more work (releasing its stores) before the output is closed.
int kvor_out_push();
// Room for n bytes at the end of the buffer, for a writer that builds a line
// in place: null when kvor_fo is not the buffered stream, n is above 64 KiB
// or a write failed (then use kvor_out). kvor_out_commit(k) adds the first
// k <= n bytes written there to the output.
char* kvor_out_room(size_t n);
void kvor_out_commit(size_t n);

// From now on this thread's output gathers in memory, however much it is,
// instead of going to kvor_fo (a reset first). kvor_out_memory_take hands
// the bytes over (*n of them; the caller frees them), or null after a
// failure (memory ran out); the gathering goes on from empty. Every thread
// has an output of its own; kvor_out_reset ends the gathering.
void kvor_out_memory();
char* kvor_out_memory_take(size_t* n);
// The bytes gathered in memory so far (0 when not gathering).
size_t kvor_out_memory_size();
// The bytes gathered in memory so far (null when none), and the gathering
// cut back to its first n bytes (n <= kvor_out_memory_size()).
const char* kvor_out_memory_data();
void kvor_out_memory_cut(size_t n);
// Room for n bytes taken at once (for a writer that knows about how much it
// will gather: no copy while it grows). 0 when memory ran out.
int kvor_out_memory_reserve(size_t n);

int kvor_out_ok();       // 1 while no write has failed
int kvor_out_errno();    // the errno of the first failure, 0 when none
void kvor_out_fail(int err);  // records a failure found outside these calls
void kvor_out_reset();   // forgets a failure and drops what the buffer holds (a new output)

// The decimal form of v as printf "%lld" writes it (a minus sign, no
// padding), put at dst, which needs room for 20 bytes; returns its length.
// For writers that build a line in a buffer of their own: two digits at a
// time from a table, in 32 bits while the value fits.
inline size_t kvor_int_put(char* dst, long long v)
{
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    size_t sign = v < 0 ? 1 : 0;
    if (sign) *dst++ = '-';
    // Most numbers of a drawing have at most four digits: their length
    // without a loop.
    if (u < 10000) {
        unsigned w = static_cast<unsigned>(u);
        if (w < 10) {
            dst[0] = static_cast<char>('0' + w);
            return sign + 1;
        }
        if (w < 100) {
            memcpy(dst, pairs + 2 * w, 2);
            return sign + 2;
        }
        if (w < 1000) {
            dst[0] = static_cast<char>('0' + w / 100);
            memcpy(dst + 1, pairs + 2 * (w % 100), 2);
            return sign + 3;
        }
        memcpy(dst, pairs + 2 * (w / 100), 2);
        memcpy(dst + 2, pairs + 2 * (w % 100), 2);
        return sign + 4;
    }
    size_t len = 1;
    unsigned long long t = u;
    for (; t >= 100; t /= 100) len += 2;
    if (t >= 10) len++;
    char* p = dst + len;
    while (u > 0xFFFFFFFFull) {
        unsigned d = static_cast<unsigned>(u % 100);
        u /= 100;
        p -= 2;
        memcpy(p, pairs + 2 * d, 2);
    }
    unsigned w = static_cast<unsigned>(u);
    while (w >= 100) {
        unsigned d = w % 100;
        w /= 100;
        p -= 2;
        memcpy(p, pairs + 2 * d, 2);
    }
    if (w >= 10) {
        memcpy(p - 2, pairs + 2 * w, 2);
    } else {
        p[-1] = static_cast<char>('0' + w);
    }
    return len + sign;
}

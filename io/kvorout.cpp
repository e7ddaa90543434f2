#include "kvorout.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "kvor.h"

namespace {
int out_err = 0;
bool out_failed = false;
} // namespace

void kvor_out_fail(int err)
{
    if (!out_failed) {
        out_failed = true;
        out_err = err ? err : EIO;
    }
}

namespace {

// Puts n bytes into the stream. A short piece (the usual one: a word, a
// number, a separator) goes in byte by byte through putc_unlocked, which
// fills the stream's buffer inline and calls into the library only when the
// buffer is full; a longer one goes in with one fwrite. Either way the bytes
// take the stream's own path, in order with anything else written to it.
inline int put(const char* p, size_t n)
{
    if (out_failed) return 0;
    FILE* f = kvor_fo;
    if (!f) {
        kvor_out_fail(EBADF);
        return 0;
    }
    if (n <= 32) {
        for (size_t i = 0; i < n; i++) {
            if (putc_unlocked(static_cast<unsigned char>(p[i]), f) == EOF) {
                kvor_out_fail(errno);
                return 0;
            }
        }
        return 1;
    }
    if (fwrite_unlocked(p, 1, n, f) != n) {
        kvor_out_fail(errno);
        return 0;
    }
    return 1;
}

} // namespace

int kvor_out(const void* data, size_t n)
{
    return put(static_cast<const char*>(data), n);
}

int kvor_outs(const char* s)
{
    return put(s, strlen(s));
}

int kvor_outc(char c)
{
    return put(&c, 1);
}

int kvor_out_int(long long v)
{
    char buf[24];
    char* p = buf + sizeof buf;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    return put(p, static_cast<size_t>(buf + sizeof buf - p));
}

int kvor_outf(const char* frmt, ...)
{
    if (out_failed) return 0;
    char small[512];
    va_list ap;
    va_start(ap, frmt);
    int n = vsnprintf(small, sizeof small, frmt, ap);
    va_end(ap);
    if (n < 0) {
        kvor_out_fail(EINVAL);
        return 0;
    }
    if (static_cast<size_t>(n) < sizeof small) return kvor_out(small, static_cast<size_t>(n));
    char* big = new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (!big) {
        kvor_out_fail(ENOMEM);
        return 0;
    }
    va_start(ap, frmt);
    vsnprintf(big, static_cast<size_t>(n) + 1, frmt, ap);
    va_end(ap);
    int r = kvor_out(big, static_cast<size_t>(n));
    delete[] big;
    return r;
}

int kvor_out_ok() { return out_failed ? 0 : 1; }
int kvor_out_errno() { return out_err; }
void kvor_out_reset()
{
    out_failed = false;
    out_err = 0;
}

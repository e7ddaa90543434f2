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

// Puts n bytes into the stream. Where the stream's buffer has room for them
// they are copied straight into it, as the C library's own inline putc does
// byte by byte (its room lies between _IO_write_ptr and _IO_write_end; a
// line-buffered or unbuffered stream keeps none, so it always takes the
// library's path); otherwise fwrite fills, flushes and reports.
// Either way the bytes go through the stream, in order with anything else
// written to it, and a failure shows where it showed before: at the write
// that found the buffer full.
inline int put(const char* p, size_t n)
{
    if (out_failed) return 0;
    FILE* f = kvor_fo;
    if (!f) {
        kvor_out_fail(EBADF);
        return 0;
    }
#if defined(__GLIBC__) && !defined(KVOR_PLAIN_STDIO)
    // Exactly where n calls of putc_unlocked would each find room.
    char* w = f->_IO_write_ptr;
    char* end = f->_IO_write_end;
    if (w < end && static_cast<size_t>(end - w) >= n) {
        if (n <= 8) {
            for (size_t i = 0; i < n; i++) w[i] = p[i];
        } else {
            memcpy(w, p, n);
        }
        f->_IO_write_ptr = w + n;
        return 1;
    }
#endif
    if (n && fwrite_unlocked(p, 1, n, f) != n) {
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
    return put(buf, kvor_int_put(buf, v));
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

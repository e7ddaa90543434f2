#include "kvorout.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

#include "kvorrun.h"

namespace {

// Every thread has an output of its own.
thread_local int out_err = 0;
thread_local bool out_failed = false;

// The output buffer of kvor's own: the bytes for the stream named with
// kvor_out_buffer gather in out_own and go to the stream with one fwrite when the
// buffer is full and at kvor_out_flush. Any other stream gets each piece
// through fwrite at once.
constexpr size_t kOutCap = 1 << 16;
// Taken when a stream is named (a thread that only gathers in memory never
// touches it).
struct OwnBuf {
    char* p = nullptr;
    ~OwnBuf() { delete[] p; }
};
thread_local OwnBuf out_own_buf;
thread_local size_t out_len = 0;
thread_local FILE* out_file = nullptr;   // the stream out_own belongs to; null: none

// Gathering in memory (kvor_out_memory): the bytes go to out_mem, which
// grows as they come; no stream is written.
thread_local char* out_mem = nullptr;
thread_local size_t out_mem_cap = 0;
thread_local bool out_to_memory = false;

// Makes room for n more bytes in out_mem. false (a failure recorded) when
// memory runs out.
bool mem_room(size_t n)
{
    if (out_mem_cap - out_len >= n) return true;
    size_t cap = out_mem_cap ? out_mem_cap : kOutCap;
    while (cap - out_len < n) {
        if (cap > SIZE_MAX / 2) {
            kvor_out_fail(ENOMEM);
            return false;
        }
        cap *= 2;
    }
    char* p = static_cast<char*>(realloc(out_mem, cap));
    if (!p) {
        kvor_out_fail(ENOMEM);
        return false;
    }
    out_mem = p;
    out_mem_cap = cap;
    return true;
}

#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
// For a regular output file the system is asked to start writing what it
// has been given to the disk every two megabytes, so that the sync at the
// end of the output waits only for the last of it.
constexpr unsigned long long kWritebackStep = 2ull << 20;
thread_local int out_sync_fd = -1;
thread_local unsigned long long out_given = 0;   // bytes handed to the stream so far
thread_local unsigned long long out_started = 0; // bytes whose writing to disk was started

void start_writeback()
{
    if (out_sync_fd < 0 || out_given - out_started < kWritebackStep) return;
    // Only what the stream has passed on to the system can be written back;
    // what the stream's own buffer still holds is left for the next time.
    unsigned long long upto = out_given - kOutCap;
    if (upto <= out_started) return;
    if (sync_file_range(out_sync_fd, static_cast<off_t>(out_started), static_cast<off_t>(upto - out_started),
                        SYNC_FILE_RANGE_WRITE) != 0) {
        out_sync_fd = -1;  // not supported here: the sync at the end does it all
        return;
    }
    out_started = upto;
}
#else
void start_writeback() {}
#endif

// Hands n bytes to the stream f; records a failure. 1 when they went.
int give(FILE* f, const char* p, size_t n)
{
    if (n && fwrite_unlocked(p, 1, n, f) != n) {
        kvor_out_fail(errno);
        return 0;
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    out_given += n;
#endif
    return 1;
}

// Empties out_own into its stream. 1 when every byte went.
int drain()
{
    if (out_to_memory) return out_failed ? 0 : 1;
    if (!out_len) return 1;
    size_t n = out_len;
    out_len = 0;
    if (out_failed) return 0;
    if (!give(out_file, out_own_buf.p, n)) return 0;
    start_writeback();
    return 1;
}

} // namespace

void kvor_out_fail(int err)
{
    if (!out_failed) {
        out_failed = true;
        out_err = err ? err : EIO;
    }
}

void kvor_out_buffer(FILE* f, int sync)
{
    drain();
    if (!out_own_buf.p) out_own_buf.p = new (std::nothrow) char[kOutCap];
    // Without the buffer, every piece goes straight to the stream.
    out_file = out_own_buf.p ? f : nullptr;
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    out_sync_fd = -1;
    out_given = out_started = 0;
    struct stat st;
    int fd = f && f != stdout ? fileno(f) : -1;
    if (sync && fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out_sync_fd = fd;
#else
    (void)sync;
#endif
}

int kvor_out_flush()
{
    drain();
    return out_failed ? 0 : 1;
}

int kvor_out_push()
{
    drain();
    if (out_file && !out_failed && fflush(out_file) != 0) kvor_out_fail(errno);
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (out_sync_fd >= 0 && !out_failed && out_given > out_started &&
        sync_file_range(out_sync_fd, static_cast<off_t>(out_started), static_cast<off_t>(out_given - out_started),
                        SYNC_FILE_RANGE_WRITE) == 0)
        out_started = out_given;
#endif
    return out_failed ? 0 : 1;
}

namespace {

// Puts n bytes into the output: into out_mem when gathering in memory, into
// out_own when kvor_fo is the buffered stream, else straight to the stream.
// A failure shows at the write that hands the bytes to the stream.
inline int put(const char* p, size_t n)
{
    if (out_failed) return 0;
    if (out_to_memory) {
        if (!mem_room(n)) return 0;
        if (n) memcpy(out_mem + out_len, p, n);
        out_len += n;
        return 1;
    }
    FILE* f = kvor_fo;
    if (!f) {
        kvor_out_fail(EBADF);
        return 0;
    }
    if (f != out_file) {
        if (out_len && !drain()) return 0;
        return give(f, p, n);
    }
    if (n <= kOutCap - out_len) {
        memcpy(out_own_buf.p + out_len, p, n);
        out_len += n;
        return 1;
    }
    if (!drain()) return 0;
    if (n >= kOutCap) {
        if (!give(f, p, n)) return 0;
        start_writeback();
        return 1;
    }
    memcpy(out_own_buf.p, p, n);
    out_len = n;
    return 1;
}

} // namespace

char* kvor_out_room(size_t n)
{
    if (out_to_memory) {
        if (out_failed || n > kOutCap || !mem_room(n)) return nullptr;
        return out_mem + out_len;
    }
    if (out_failed || !kvor_fo || kvor_fo != out_file || n > kOutCap) return nullptr;
    if (n > kOutCap - out_len && !drain()) return nullptr;
    return out_own_buf.p + out_len;
}

void kvor_out_commit(size_t n)
{
    if (n <= (out_to_memory ? out_mem_cap : kOutCap) - out_len) out_len += n;
}

void kvor_out_memory()
{
    kvor_out_reset();
    out_to_memory = true;
}

char* kvor_out_memory_take(size_t* n)
{
    char* p = out_to_memory && !out_failed ? out_mem : nullptr;
    if (n) *n = p ? out_len : 0;
    if (!p) free(out_mem);
    out_mem = nullptr;
    out_mem_cap = 0;
    out_len = 0;
    return p;
}

size_t kvor_out_memory_size() { return out_to_memory ? out_len : 0; }

const char* kvor_out_memory_data() { return out_to_memory ? out_mem : nullptr; }

void kvor_out_memory_cut(size_t n)
{
    if (out_to_memory && n <= out_len) out_len = n;
}

int kvor_out_memory_reserve(size_t n) { return out_to_memory && n > out_len && mem_room(n - out_len) ? 1 : 0; }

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
    free(out_mem);
    out_mem = nullptr;
    out_mem_cap = 0;
    out_to_memory = false;
    out_len = 0;
    out_file = nullptr;
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    out_sync_fd = -1;
    out_given = out_started = 0;
#endif
    out_failed = false;
    out_err = 0;
}

// The machinery of a conversion on several threads (see kvorpar.h).
#include "kvorpar.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorout.h"

KvorWhole::~KvorWhole()
{
    if (data) {
        kvor_read_reset();
        free(data);
    }
}

namespace {

constexpr unsigned kMaxThreads = 8;

unsigned helpers_wanted(unsigned tuned)
{
    if (tuned) return tuned;
    cpu_set_t set;
    unsigned cpus = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
    if (cpus < 2) return 0;
    return std::min(cpus, kMaxThreads);
}

// While it lives, the signals that a user or the system sends are blocked
// on this thread, and so on every thread it starts: they go to the main
// thread, whose handlers clean up. Faults stay with the thread that has
// them.
struct SignalsBlocked {
    sigset_t old;
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
        pthread_sigmask(SIG_BLOCK, &all, &old);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
};

// Reads count bytes at offset off of fd into to; false when the file ended
// before them or a read failed.
bool read_span(int fd, u_int8_t* to, size_t count, size_t off)
{
    while (count > 0) {
        ssize_t r = pread(fd, to, count, static_cast<off_t>(off));
        if (r > 0) {
            to += r;
            off += static_cast<size_t>(r);
            count -= static_cast<size_t>(r);
        } else if (r == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads the whole regular file fd, which had size bytes, into whole: in
// spans on count threads at once (the copying from the system's cache is
// most of a read, and it is shared out), then on to the file's end whatever
// its size has become. false when a read fails or memory runs out; whole is
// then empty.
bool read_whole(int fd, size_t size, unsigned count, KvorWhole* whole)
{
    size_t cap = size + 1;
    u_int8_t* data = static_cast<u_int8_t*>(malloc(cap));
    if (!data) return false;
    bool spans = true;
    if (count > 1) {
        std::vector<std::thread> readers;
        std::vector<char> done(count, 0);
        SignalsBlocked blocked;
        for (unsigned i = 1; i < count; i++) {
            size_t from = size / count * i, to = i + 1 < count ? size / count * (i + 1) : size;
            try {
                readers.emplace_back([=, &done] { done[i] = read_span(fd, data + from, to - from, from); });
            } catch (...) {
                done[i] = read_span(fd, data + from, to - from, from);
            }
        }
        spans = read_span(fd, data, size / count, 0);
        for (auto& t : readers) t.join();
        for (unsigned i = 1; i < count; i++) spans = spans && done[i];
    } else {
        spans = read_span(fd, data, size, 0);
    }
    // A file that changed meanwhile is read again from its start, in one go.
    size_t n = spans ? size : 0;
    for (;;) {
        if (n == cap) {
            size_t ncap = cap * 2;
            u_int8_t* nd = static_cast<u_int8_t*>(realloc(data, ncap));
            if (!nd) {
                free(data);
                return false;
            }
            data = nd;
            cap = ncap;
        }
        ssize_t r = pread(fd, data + n, cap - n, static_cast<off_t>(n));
        if (r > 0) {
            n += static_cast<size_t>(r);
            continue;
        }
        if (r == 0) break;
        if (errno == EINTR) continue;
        free(data);
        return false;
    }
    whole->data = data;
    whole->size = n;
    return true;
}

// The start of the first line beginning with mark (of len bytes, its first
// byte a line feed) at or after from; n when there is none. With cr, a line
// also begins after a CR.
size_t next_cut(const u_int8_t* b, size_t n, size_t from, const char* mark, size_t len, bool cr)
{
    size_t i = from > 0 ? from - 1 : 0;
    if (i >= n) return n;
    if (!cr) {
        const void* hit = memmem(b + i, n - i, mark, len);
        if (!hit) return n;
        return static_cast<size_t>(static_cast<const u_int8_t*>(hit) - b) + 1;
    }
    // The mark without its line feed, after either line end.
    for (;;) {
        if (i + 1 >= n) return n;
        const void* hit = memmem(b + i + 1, n - i - 1, mark + 1, len - 1);
        if (!hit) return n;
        size_t at = static_cast<size_t>(static_cast<const u_int8_t*>(hit) - b);
        if (b[at - 1] == '\n' || b[at - 1] == '\r') return at;
        i = at;
    }
}

struct Work {
    std::vector<KvorParPiece>* pieces;
    int (*convert)(KvorParPiece*, size_t, void*);
    int (*done)(size_t, void*);
    void* context;
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0;     // the next piece to take
    size_t written = 0;  // pieces whose output went to the output file
    size_t window = 0;   // pieces taken at most ahead of the written ones
    bool stop = false;
};

void helper(Work* w)
{
    kvor_con_quiet = 1;
    size_t total = w->pieces->size();
    for (;;) {
        size_t i;
        {
            std::unique_lock<std::mutex> lock(w->m);
            w->cv.wait(lock, [w, total] { return w->stop || w->next >= total || w->next < w->written + w->window; });
            if (w->stop || w->next >= total) break;
            i = w->next++;
        }
        int ok = w->convert(&(*w->pieces)[i], i, w->context);
        {
            std::lock_guard<std::mutex> lock(w->m);
            (*w->pieces)[i].state = ok ? 1 : 2;
        }
        w->cv.notify_all();
    }
}

// The helper threads: started with the signals blocked (see
// SignalsBlocked), and always stopped and joined.
struct Helpers {
    Work* w;
    std::vector<std::thread> threads;
    explicit Helpers(Work* work) : w(work) {}
    void start(unsigned count)
    {
        SignalsBlocked blocked;
        for (unsigned i = 0; i < count; i++) {
            try {
                threads.emplace_back(helper, w);
            } catch (...) {
                break;
            }
        }
    }
    ~Helpers()
    {
        {
            std::lock_guard<std::mutex> lock(w->m);
            w->stop = true;
        }
        w->cv.notify_all();
        for (auto& t : threads) t.join();
    }
};

// Writes the outputs in order as the helpers finish them.
int write_in_order(Work& w, unsigned count)
{
    Helpers helpers(&w);
    helpers.start(count);
    if (helpers.threads.empty()) return 0;
    for (size_t i = 0; i < w.pieces->size(); i++) {
        KvorParPiece& p = (*w.pieces)[i];
        {
            std::unique_lock<std::mutex> lock(w.m);
            w.cv.wait(lock, [&p] { return p.state != 0; });
        }
        if (p.state != 1) return 0;
        if (p.out_size && !kvor_out(p.out, p.out_size)) return 0;
        free(p.out);
        p.out = nullptr;
        if (w.done && !w.done(i, w.context)) return 0;
        {
            std::lock_guard<std::mutex> lock(w.m);
            w.written = i + 1;
        }
        w.cv.notify_all();
    }
    return 1;
}

} // namespace

int kvor_par_start(KvorWhole* whole, size_t min, unsigned threads, unsigned* count)
{
    if (!kvor_fo || !kvor_out_ok() || !kvor_output_private(kvor_fo)) return 0;
    return kvor_par_read(whole, min, threads, count);
}

int kvor_par_read(KvorWhole* whole, size_t min, unsigned threads, unsigned* count)
{
    if (!whole || !count || !kvor_fi || kvor_debug_mode) return 0;
    int fd = fileno(kvor_fi);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    size_t size = static_cast<size_t>(st.st_size);
    if (size < min || size == 0) return 0;
    *count = helpers_wanted(threads);
    if (*count == 0) return 0;
    return read_whole(fd, size, *count, whole) ? 1 : 0;
}

size_t kvor_par_piece_size(size_t size, unsigned count, size_t tuned)
{
    if (tuned) return tuned;
    return std::min<size_t>(std::max<size_t>(size / (std::max(count, 1u) * 4), 256u << 10), 4u << 20);
}

void kvor_par_cut(const u_int8_t* b, size_t n, size_t from, size_t piece, const char* mark,
                  std::vector<KvorParPiece>* pieces, int cr)
{
    std::string at = std::string("\n") + mark;
    size_t start = from;
    for (;;) {
        size_t want = start + piece;
        size_t cut = want < n ? next_cut(b, n, want, at.data(), at.size(), cr != 0) : n;
        pieces->push_back(KvorParPiece{b + start, cut - start});
        if (cut >= n) break;
        start = cut;
    }
}

int kvor_par_run(std::vector<KvorParPiece>* pieces, unsigned count,
                 int (*convert)(KvorParPiece* piece, size_t index, void* context), void* context,
                 int (*done)(size_t index, void* context))
{
    Work w;
    w.pieces = pieces;
    w.convert = convert;
    w.done = done;
    w.context = context;
    count = static_cast<unsigned>(std::min<size_t>(count, pieces->size()));
    w.window = 2 * count + 2;
    int ok = 0;
    try {
        ok = write_in_order(w, count);
    } catch (...) {
        ok = 0;
    }
    for (KvorParPiece& p : *pieces) {
        free(p.out);
        p.out = nullptr;
    }
    return ok;
}

void kvor_par_fallback(KvorWhole* whole)
{
    // The ordinary conversion decides, from the bytes in memory and from an
    // empty output (unless a write failed: the failure stays and is reported).
    if (kvor_out_ok()) {
        kvor_out_reset();
        if (fflush(kvor_fo) != 0 || ftruncate(fileno(kvor_fo), 0) != 0 || fseek(kvor_fo, 0, SEEK_SET) != 0) {
            int err = errno;
            kvor_out_buffer(kvor_fo, kvor_output_syncs());
            kvor_out_fail(err);
        } else {
            kvor_out_buffer(kvor_fo, kvor_output_syncs());
        }
    }
    kvor_read_memory(whole->data, whole->size);
}

unsigned kvor_par_cpus()
{
    unsigned n = helpers_wanted(0);
    return n ? n : 1;
}

void kvor_par_each(unsigned count, const std::function<void(unsigned)>& work)
{
    // An exception of a work (memory that ran out) ends only that work; the
    // first is thrown again on the calling thread once all are done.
    std::mutex m;
    std::exception_ptr first;
    auto guarded = [&](unsigned t) {
        try {
            work(t);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            if (!first) first = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    std::vector<unsigned> late;
    {
        SignalsBlocked blocked;
        for (unsigned t = 1; t < count; t++) {
            try {
                pool.emplace_back(guarded, t);
            } catch (...) {
                late.push_back(t);
            }
        }
    }
    if (count) guarded(0);
    for (unsigned t : late) guarded(t);
    for (std::thread& th : pool) th.join();
    if (first) std::rethrow_exception(first);
}

// The library conversion on several threads.
//
// Why the parts give the whole file's result: a part after the first starts
// at a line (one that begins "DEF "). The reader of definitions keeps
// nothing from one definition to the next but the stores, and a part reads
// without a fault only when its input ends between two definitions. So if
// every part before it read to its end without a fault, the reader of the
// whole file stands exactly there between two definitions too, having
// read the same lines the same way; the part's own reading is then the
// whole file's reading of those lines. The records of a part refer to each
// other by their places in the part's stores, and the writers look at
// nothing else, so each part is written as the whole file's writer would
// write its definitions. A part that fails says only that this reasoning
// does not hold (or that memory ran out); the whole file then decides.
#include "kvorlibpar.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kvor.h"
#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibcomp.h"
#include "kvorlibhdr.h"
#include "kvorout.h"

size_t kvor_lib_par_min = 1u << 20;
size_t kvor_lib_par_piece = 0;
unsigned kvor_lib_par_threads = 0;

KvorLibWhole::~KvorLibWhole()
{
    if (data) {
        kvor_read_reset();
        free(data);
    }
}

namespace {

constexpr unsigned kMaxThreads = 8;

unsigned helpers_wanted()
{
    if (kvor_lib_par_threads) return kvor_lib_par_threads;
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
bool read_whole(int fd, size_t size, unsigned count, KvorLibWhole* whole)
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

// The start of the first line "DEF ..." at or after from; n when there is
// none. Such a line starts a definition in every library that reads; where
// it does not, the part before it fails and the whole file decides.
size_t next_cut(const u_int8_t* b, size_t n, size_t from)
{
    static const char kDef[] = "\nDEF ";
    const size_t kLen = sizeof kDef - 1;
    size_t i = from > 0 ? from - 1 : 0;
    if (i >= n) return n;
    const void* hit = memmem(b + i, n - i, kDef, kLen);
    if (!hit) return n;
    return static_cast<size_t>(static_cast<const u_int8_t*>(hit) - b) + 1;
}

struct Piece {
    const u_int8_t* data;
    size_t size;
    int state = 0;         // 0 not done yet, 1 converted, 2 failed
    char* out = nullptr;   // its output (malloc), out_size bytes
    size_t out_size = 0;
};

struct Work {
    std::vector<Piece> pieces;
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0;     // the next piece to take
    size_t written = 0;  // pieces whose output went to the output file
    size_t window = 0;   // pieces taken at most ahead of the written ones
    bool stop = false;
};

// Converts one part on this thread: its output in memory. 1 on success: it
// was read and written, and had nothing to say (a warning too is said by
// the conversion in one go, where it belongs among the others).
int convert_piece(Piece& p, bool first)
{
    unsigned long said = kvor_con_dropped;
    kvor_read_memory(p.data, p.size);
    kvor_out_memory();
    int ok = kvor_lib_read_part(first ? 1 : 0);
    if (ok && kvor_read_error()) ok = 0;
    if (ok && !kvor_lib_print_part(first ? 1 : 0, 0)) ok = 0;
    if (!kvor_out_ok() || kvor_con_dropped != said) ok = 0;
    kvor_lib_free();
    p.out = kvor_out_memory_take(&p.out_size);
    kvor_read_reset();
    kvor_out_reset();
    return ok;
}

void helper(Work* w)
{
    kvor_con_quiet = 1;
    for (;;) {
        size_t i;
        {
            std::unique_lock<std::mutex> lock(w->m);
            w->cv.wait(lock, [w] { return w->stop || w->next >= w->pieces.size() || w->next < w->written + w->window; });
            if (w->stop || w->next >= w->pieces.size()) break;
            i = w->next++;
        }
        int ok = convert_piece(w->pieces[i], i == 0);
        {
            std::lock_guard<std::mutex> lock(w->m);
            w->pieces[i].state = ok ? 1 : 2;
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

// Runs the parts through the helpers and writes their outputs in order.
// 1 when every part was converted and written; 0 when one failed or a write
// failed (kvor_out_ok tells which).
int run_pieces(Work& w, unsigned count)
{
    Helpers helpers(&w);
    helpers.start(count);
    if (helpers.threads.empty()) return 0;
    for (size_t i = 0; i < w.pieces.size(); i++) {
        Piece& p = w.pieces[i];
        {
            std::unique_lock<std::mutex> lock(w.m);
            w.cv.wait(lock, [&p] { return p.state != 0; });
        }
        if (p.state != 1) return 0;
        if (p.out_size && !kvor_out(p.out, p.out_size)) return 0;
        free(p.out);
        p.out = nullptr;
        {
            std::lock_guard<std::mutex> lock(w.m);
            w.written = i + 1;
        }
        w.cv.notify_all();
    }
    return 1;
}

} // namespace

int kvor_lib_recover_parallel(KvorLibWhole* whole)
{
    if (!whole || !kvor_fi || !kvor_fo || kvor_debug_mode || !kvor_out_ok() || !kvor_output_private(kvor_fo))
        return -1;
    int fd = fileno(kvor_fi);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return -1;
    size_t size = static_cast<size_t>(st.st_size);
    if (size < kvor_lib_par_min || size == 0) return -1;
    unsigned count = helpers_wanted();
    if (count == 0) return -1;
    if (!read_whole(fd, size, count, whole)) return -1;
    size = whole->size;

    int result = -1;
    try {
        Work w;
        size_t piece = kvor_lib_par_piece;
        if (!piece) piece = std::min<size_t>(std::max<size_t>(size / (count * 4), 256u << 10), 4u << 20);
        size_t start = 0;
        for (;;) {
            size_t want = start + piece;
            size_t cut = want < size ? next_cut(whole->data, size, want) : size;
            w.pieces.push_back(Piece{whole->data + start, cut - start});
            if (cut >= size) break;
            start = cut;
        }
        if (w.pieces.size() > 1) {
            count = static_cast<unsigned>(std::min<size_t>(count, w.pieces.size()));
            w.window = 2 * count + 2;
            if (run_pieces(w, count)) {
                kvor_lib_end_print();
                kvor_out_push();
                result = kvor_out_ok();
            }
        }
        for (Piece& p : w.pieces) free(p.out);
    } catch (...) {
        result = -1;
    }
    if (result >= 0) return result;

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
    return -1;
}

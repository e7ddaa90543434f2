// The s-expression reader (kvorsexp.h): one tokenizer that both the tree
// builder and the scan of the top-level lists run, so that the two agree on
// every string, comment and parenthesis.
#include "kvorsexp.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <cctype>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

inline bool blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0;
}

// The lexer's classes of a byte, one lookup each: a blank, a byte that ends
// a word (a blank or a parenthesis), a byte that stops the scan of a string
// (a quote, a backslash, an LF).
enum : u_int8_t { C_BLANK = 1, C_END_WORD = 2, C_END_STRING = 4 };
struct Classes {
    u_int8_t c[256];
    constexpr Classes() : c()
    {
        for (int i = 0; i < 256; i++) {
            u_int8_t k = 0;
            if (i == ' ' || i == '\t' || i == '\n' || i == '\r' || i == 0) k |= C_BLANK | C_END_WORD;
            if (i == '(' || i == ')') k |= C_END_WORD;
            if (i == '"' || i == '\\' || i == '\n') k |= C_END_STRING;
            c[i] = k;
        }
    }
};
constexpr Classes kClass;
inline bool is(char b, u_int8_t k)
{
    return kClass.c[static_cast<unsigned char>(b)] & k;
}

enum : int { TOK_END = 0, TOK_OPEN, TOK_CLOSE, TOK_WORD, TOK_STRING, TOK_ERROR };

struct Lexer {
    const char* d;
    size_t n;
    size_t p;
    bool line_start;  // only blanks since the last LF (or the start)

    // 1 when only blanks stand between the line's start and data[at].
    static bool at_line_start(const char* d, size_t at)
    {
        while (at > 0) {
            unsigned char c = static_cast<unsigned char>(d[at - 1]);
            if (c == '\n') return true;
            if (!blank(c)) return false;
            at--;
        }
        return true;
    }

    void fail(KvorSexpError* err, size_t off, const char* what) const
    {
        if (!err) return;
        err->off = off;
        kvor_sexp_where(d, off, &err->line, &err->col);
        err->what = what;
    }

    // The next token: its kind, offset and length.
    int next(size_t* off, size_t* len, KvorSexpError* err)
    {
        for (;;) {
            while (p < n && is(d[p], C_BLANK)) {
                if (d[p] == '\n') line_start = true;
                p++;
            }
            if (p >= n) return TOK_END;
            if (d[p] == '#' && line_start) {
                const void* lf = memchr(d + p, '\n', n - p);
                p = lf ? static_cast<size_t>(static_cast<const char*>(lf) - d) : n;
                continue;
            }
            break;
        }
        line_start = false;
        *off = p;
        char c = d[p];
        if (c == '(') {
            *len = 1;
            p++;
            return TOK_OPEN;
        }
        if (c == ')') {
            *len = 1;
            p++;
            return TOK_CLOSE;
        }
        if (c == '"') {
            size_t q = p + 1;
            for (;;) {
                // The next quote, backslash or LF.
                while (q < n && !is(d[q], C_END_STRING)) q++;
                if (q >= n) {
                    fail(err, p, "unterminated string");
                    return TOK_ERROR;
                }
                if (d[q] == '\n') {
                    fail(err, p, "a line end inside a string (KiCad refuses it)");
                    return TOK_ERROR;
                }
                if (d[q] == '\\') {
                    if (q + 1 < n && d[q + 1] == '\n') {
                        fail(err, p, "a line end inside a string (KiCad refuses it)");
                        return TOK_ERROR;
                    }
                    q += 2;
                    continue;
                }
                break;
            }
            *len = q + 1 - p;
            p = q + 1;
            return TOK_STRING;
        }
        size_t q = p;
        while (q < n && !is(d[q], C_END_WORD)) q++;
        *len = q - p;
        p = q;
        return TOK_WORD;
    }
};

// A short quote of the bytes at off for a message: up to 24 bytes of the
// line, printable ASCII as it is, other bytes as \xHH.
void quote_into(const char* d, size_t n, size_t off, std::string* what)
{
    std::string q;
    for (size_t i = off; i < n && i < off + 24 && d[i] != '\n'; i++) {
        unsigned char c = static_cast<unsigned char>(d[i]);
        if (c >= 0x20 && c < 0x7f && c != '{' && c != '}') {
            q += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        }
    }
    *what += " {";
    *what += q;
    *what += "}";
}

}  // namespace

void kvor_sexp_where(const char* data, size_t off, unsigned long* line, unsigned long* col)
{
    unsigned long ln = 1;
    size_t start = 0;
    const char* p = data;
    const char* e = data + off;
    while (p < e) {
        const void* lf = memchr(p, '\n', static_cast<size_t>(e - p));
        if (!lf) break;
        p = static_cast<const char*>(lf) + 1;
        ln++;
        start = static_cast<size_t>(p - data);
    }
    *line = ln;
    *col = static_cast<unsigned long>(off - start + 1);
}

int kvor_sexp_parse(const char* data, size_t size, size_t from, KvorSexp* out, size_t* end, KvorSexpError* err)
{
    out->data = data;
    out->size = size;
    out->nodes.clear();
    out->nodes.push_back(KvorSexpNode{0, 0, 0, 0, 0});
    Lexer lx{data, size, from, Lexer::at_line_start(data, from)};
    if (size > 0xffffffffu) {
        lx.fail(err, 0, "the file is larger than 4 GiB");
        return 0;
    }
    // The open lists: the node of each and its last child so far.
    struct Open {
        u_int32_t list, last;
    };
    struct Stack {
        Open a[KVOR_SEXP_DEPTH_MAX];
        size_t k = 0;
        bool empty() const { return k == 0; }
        size_t size() const { return k; }
        Open& back() { return a[k - 1]; }
        void pop_back() { k--; }
        void push_back(Open o) { a[k++] = o; }
    } stack;
    size_t off = 0, len = 0;
    for (;;) {
        int t = lx.next(&off, &len, err);
        if (t == TOK_ERROR) return 0;
        if (t == TOK_END) {
            if (stack.empty()) {
                lx.fail(err, size, "a list expected, found the end of the file");
            } else {
                lx.fail(err, out->nodes[stack.back().list].off, "this list is not closed");
                if (err) quote_into(data, size, out->nodes[stack.back().list].off, &err->what);
            }
            return 0;
        }
        if (stack.empty() && t != TOK_OPEN) {
            lx.fail(err, off, "a list expected");
            if (err) quote_into(data, size, off, &err->what);
            return 0;
        }
        if (t == TOK_CLOSE) {
            Open o = stack.back();
            stack.pop_back();
            KvorSexpNode& l = out->nodes[o.list];
            l.len = static_cast<u_int32_t>(off + 1 - l.off);
            if (stack.empty()) {
                *end = off + 1;
                return 1;
            }
            continue;
        }
        if (out->nodes.size() >= 0xffffffffu) {
            lx.fail(err, off, "too many items");
            return 0;
        }
        u_int32_t idx = static_cast<u_int32_t>(out->nodes.size());
        u_int8_t kind = t == TOK_OPEN ? KVOR_SEXP_LIST : t == TOK_WORD ? KVOR_SEXP_WORD : KVOR_SEXP_STRING;
        out->nodes.push_back(KvorSexpNode{static_cast<u_int32_t>(off), static_cast<u_int32_t>(len), 0, 0, kind});
        if (!stack.empty()) {
            Open& o = stack.back();
            if (o.last)
                out->nodes[o.last].next = idx;
            else
                out->nodes[o.list].child = idx;
            o.last = idx;
        }
        if (t == TOK_OPEN) {
            if (stack.size() >= KVOR_SEXP_DEPTH_MAX) {
                lx.fail(err, off, "lists nested deeper than 256 levels");
                return 0;
            }
            stack.push_back(Open{idx, 0});
        }
    }
}

namespace {

// One line-aligned run of the bytes in the scan on threads. A cut just
// after an LF is never inside a token of a file that lexes without error:
// a literal LF (escaped or not) inside a string is an error, a comment and
// a word end at the LF, and after it the lexer is between tokens at a line
// start. So each run lexes alone exactly as the one pass lexes it there,
// once its start depth (the sum of the depth changes before it) is known.
// A scan over a mapped file's bytes gives back the pages it has read: the
// blocks of 64 KiB (what a fault maps around it) wholly behind the one being
// read, from done on.
struct Dropper {
    const char* data = nullptr;  // null: nothing given back
    size_t done = 0;
    void at(size_t p)
    {
        if (!data) return;
        const size_t block = 65536;
        size_t to = p / block * block;
        to = to >= block ? to - block : 0;
        size_t from = (done + block - 1) / block * block;
        if (to > from) {
            madvise(const_cast<char*>(data) + from, to - from, MADV_DONTNEED);
            done = to;
        }
    }
};

struct TopRun {
    size_t from = 0, to = 0;
    bool drop = false;
    long delta = 0;     // pass 1: opens less closes
    long depth = 0;     // pass 2: the depth at its start
    bool bad = false;   // a lexing error, or a fault the one pass reports
    size_t open = 0;    // the "(" found at depth 0 (0: none)
    bool has_open = false;
    bool closed = false;
    size_t close = 0;
    size_t atom[2] = {0, 0};  // the first two atoms at depth 1
    unsigned atoms = 0;
    std::vector<size_t> lists;
};

void top_delta(const char* data, TopRun* r)
{
    Lexer lx{data, r->to, r->from, true};
    size_t off, len;
    long d = 0;
    Dropper dr;
    if (r->drop) {
        dr.data = data;
        dr.done = r->from;
    }
    for (;;) {
        int t = lx.next(&off, &len, nullptr);
        if (t == TOK_END) break;
        if (t == TOK_OPEN) dr.at(off);
        if (t == TOK_ERROR) {
            r->bad = true;
            return;
        }
        if (t == TOK_OPEN) d++;
        if (t == TOK_CLOSE) d--;
    }
    r->delta = d;
}

// The one pass's rules over a run, from its start depth on.
void top_lists(const char* data, TopRun* r)
{
    Lexer lx{data, r->to, r->from, true};
    size_t off, len;
    long depth = r->depth;
    Dropper dr;
    if (r->drop) {
        dr.data = data;
        dr.done = r->from;
    }
    for (;;) {
        int t = lx.next(&off, &len, nullptr);
        if (t == TOK_END) return;
        if (t == TOK_OPEN) dr.at(off);
        if (t == TOK_ERROR || (depth == 0 && t != TOK_OPEN)) {
            r->bad = true;
            return;
        }
        if (depth == 1 && t != TOK_CLOSE && t != TOK_OPEN && r->atoms < 2) r->atom[r->atoms++] = off;
        if (t == TOK_OPEN) {
            if (depth == 0 && !r->has_open) {
                r->has_open = true;
                r->open = off;
            }
            if (depth == 1) r->lists.push_back(off);
            if (++depth > KVOR_SEXP_DEPTH_MAX) {
                r->bad = true;
                return;
            }
        } else if (t == TOK_CLOSE) {
            if (--depth == 0) {
                r->closed = true;
                r->close = off;
                return;
            }
        }
    }
}

unsigned top_threads()
{
    cpu_set_t set;
    unsigned n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    return n > 8 ? 8 : n;
}

// The scan on threads; 0 when it cannot give the one pass's result (a fault
// anywhere before the close: the one pass then gives the message).
int top_par(const char* data, size_t size, KvorSexpTop* top, unsigned threads, bool drop)
{
    std::vector<TopRun> runs;
    size_t from = 0;
    for (unsigned t = 1; t <= threads && from < size; t++) {
        size_t to = size;
        if (t < threads) {
            size_t want = size / threads * t;
            if (want < from) want = from;
            const void* lf = memchr(data + want, '\n', size - want);
            to = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) + 1 : size;
        }
        runs.emplace_back();
        runs.back().from = from;
        runs.back().to = to;
        runs.back().drop = drop;
        from = to;
    }
    if (runs.size() < 2) return 0;
    auto on_threads = [&](void (*f)(const char*, TopRun*)) {
        // The helpers start with the signals that a user or the system
        // sends blocked, so that they go to this thread, as with the
        // conversion's other helpers; faults stay with the thread.
        sigset_t all, old;
        sigfillset(&all);
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        // Memory that runs out in a run: the run is bad, and the one pass
        // says what it says.
        auto run = [f, data](TopRun* r) {
            try {
                f(data, r);
            } catch (const std::bad_alloc&) {
                r->bad = true;
            }
        };
        std::vector<std::thread> pool;
        size_t started = 1;
        // A thread that cannot be made (no memory for its stack, a limit
        // on threads): its run and the rest are scanned on this thread.
        try {
            for (; started < runs.size(); started++) pool.emplace_back(run, &runs[started]);
        } catch (const std::system_error&) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        run(&runs[0]);
        for (size_t i = started; i < runs.size(); i++) run(&runs[i]);
        for (auto& th : pool) th.join();
    };
    on_threads(top_delta);
    long depth = 0;
    for (auto& r : runs) {
        if (r.bad) return 0;
        r.depth = depth;
        depth += r.delta;
        if (depth < 0) depth = 0;  // the one pass ends at the close before that
    }
    on_threads(top_lists);
    KvorSexpTop res;
    res.open = res.close = 0;
    bool opened = false, closed = false;
    std::vector<size_t> atoms;
    size_t total = 0;
    for (auto& r : runs) total += r.lists.size();
    res.lists.reserve(total);
    for (auto& r : runs) {
        if (r.bad) return 0;
        if (!opened && r.has_open) {
            opened = true;
            res.open = r.open;
        }
        res.lists.insert(res.lists.end(), r.lists.begin(), r.lists.end());
        for (unsigned k = 0; k < r.atoms; k++) atoms.push_back(r.atom[k]);
        if (r.closed) {
            closed = true;
            res.close = r.close;
            break;
        }
    }
    if (!opened || !closed) return 0;
    // The keyword: the atom just after the outer "(".
    Lexer lx{data, size, res.open + 1, false};
    size_t off = 0, len = 0;
    int t = lx.next(&off, &len, nullptr);
    if (t == TOK_WORD || t == TOK_STRING) {
        res.head = off;
        res.head_len = len;
    }
    for (size_t a : atoms) {
        if (res.head_len && a == res.head) continue;
        res.stray = a;
        break;
    }
    *top = std::move(res);
    return 1;
}

// The one pass.
int top_one(const char* data, size_t size, KvorSexpTop* top, KvorSexpError* err, bool drop)
{
    Dropper dr;
    if (drop) dr.data = data;
    top->open = top->close = 0;
    top->lists.clear();
    top->head = top->head_len = top->stray = 0;
    bool first = false;
    Lexer lx{data, size, 0, true};
    if (size > 0xffffffffu) {
        lx.fail(err, 0, "the file is larger than 4 GiB");
        return 0;
    }
    size_t depth = 0, off = 0, len = 0;
    for (;;) {
        int t = lx.next(&off, &len, err);
        if (t == TOK_ERROR) return 0;
        if (t == TOK_END) {
            if (depth == 0) {
                lx.fail(err, size, "a list expected, found the end of the file");
            } else {
                lx.fail(err, top->open, "this list is not closed");
                if (err) quote_into(data, size, top->open, &err->what);
            }
            return 0;
        }
        if (depth == 0 && t != TOK_OPEN) {
            lx.fail(err, off, "a list expected");
            if (err) quote_into(data, size, off, &err->what);
            return 0;
        }
        if (depth == 1 && t != TOK_CLOSE) {
            if (first && t != TOK_OPEN) {
                top->head = off;
                top->head_len = len;
            } else if (t != TOK_OPEN && !top->stray) {
                top->stray = off;
            }
            first = false;
        }
        if (t == TOK_OPEN) {
            dr.at(off);
            if (depth == 0) {
                top->open = off;
                first = true;
            }
            if (depth == 1) top->lists.push_back(off);
            if (++depth > KVOR_SEXP_DEPTH_MAX) {
                lx.fail(err, off, "lists nested deeper than 256 levels");
                return 0;
            }
        } else if (t == TOK_CLOSE) {
            if (--depth == 0) {
                top->close = off;
                return 1;
            }
        }
    }
}

}  // namespace

size_t kvor_sexp_top_par_min = 4u << 20;

int kvor_sexp_top(const char* data, size_t size, KvorSexpTop* top, KvorSexpError* err, bool drop)
{
    if (size >= kvor_sexp_top_par_min && size <= 0xffffffffu) {
        // One per kvor_sexp_top_par_min bytes: each holds a window of the
        // file's pages, and one pass over a few megabytes takes a few
        // milliseconds.
        unsigned n = top_threads();
        if (n > size / kvor_sexp_top_par_min) n = static_cast<unsigned>(size / kvor_sexp_top_par_min);
        if (n > 1) return kvor_sexp_top_threads(data, size, top, err, n, drop);
    }
    return kvor_sexp_top_threads(data, size, top, err, 1, drop);
}

int kvor_sexp_top_threads(const char* data, size_t size, KvorSexpTop* top, KvorSexpError* err, unsigned threads,
                          bool drop)
{
    if (threads > 1 && size <= 0xffffffffu && top_par(data, size, top, threads, drop)) return 1;
    return top_one(data, size, top, err, drop);
}

// The exact short path of a number word ([-]digits[.digits][e[+-]digits]):
// its digits as an integer M below 2^53 and a power of ten
// P with |P| <= 22 give M * 10^P or M / 10^-P in one rounded operation on
// two exact doubles, which is the correctly rounded value strtod gives.
// 0 for anything else (more digits, a larger power), for strtod to read.
int kvor_sexp_number_fast(const char* p, size_t len, double* v)
{
    static const double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* e = p + len;
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
    u_int64_t m = 0;
    int digits = 0;  // significant digits taken into m (leading zeros not counted)
    long pw = 0;
    bool any = false;
    for (; p < e && *p >= '0' && *p <= '9'; p++) {
        any = true;
        if (m == 0 && *p == '0') continue;
        if (++digits > 18) return 0;
        m = m * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p < e && *p == '.') {
        for (p++; p < e && *p >= '0' && *p <= '9'; p++) {
            any = true;
            pw--;
            if (m == 0 && *p == '0') continue;
            if (++digits > 18) return 0;
            m = m * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    if (!any) return 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        p++;
        bool eneg = false;
        if (p < e && (*p == '-' || *p == '+')) eneg = *p++ == '-';
        long x = 0;
        if (p >= e) return 0;
        for (; p < e && *p >= '0' && *p <= '9'; p++) {
            if (x > 1000) return 0;
            x = x * 10 + (*p - '0');
        }
        pw += eneg ? -x : x;
    }
    if (p != e || m > (u_int64_t(1) << 53)) return 0;
    double d = static_cast<double>(m);
    if (m == 0) {
        pw = 0;
    } else if (pw < -22 || pw > 22) {
        return 0;
    }
    d = pw < 0 ? d / pow10[-pw] : d * pow10[pw];
    *v = neg ? -d : d;
    return 1;
}

int kvor_sexp_value(const KvorSexp& s, u_int32_t node, std::string* out)
{
    const KvorSexpNode& nd = s.nodes[node];
    const char* p = s.data + nd.off;
    out->clear();
    int cut = 0;
    if (nd.kind != KVOR_SEXP_STRING) {
        out->assign(p, nd.len);
    } else {
        const char* e = p + nd.len - 1;  // the closing quote
        p++;
        out->reserve(nd.len);
        while (p < e) {
            char c = *p++;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            c = *p++;  // a backslash is never the last byte before the quote
            switch (c) {
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'a': out->push_back('\a'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'v': out->push_back('\v'); break;
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case 'x': {
                int v = 0, k = 0;
                while (k < 2 && p < e && isxdigit(static_cast<unsigned char>(*p))) {
                    char h = *p++;
                    v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    k++;
                }
                out->push_back(k ? static_cast<char>(v) : 'x');
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0', k = 1;
                    while (k < 3 && p < e && *p >= '0' && *p <= '7') {
                        v = v * 8 + (*p++ - '0');
                        k++;
                    }
                    out->push_back(static_cast<char>(v & 0xff));
                } else {
                    out->push_back('\\');
                    out->push_back(c);
                }
                break;
            }
        }
    }
    size_t z = out->find('\0');
    if (z != std::string::npos) {
        out->resize(z);
        cut |= KVOR_SEXP_CUT_NUL;
    }
    // UTF-8 check (no overlongs, no surrogates, at most U+10FFFF).
    const unsigned char* u = reinterpret_cast<const unsigned char*>(out->data());
    size_t n = out->size(), i = 0;
    while (i < n) {
        unsigned char c = u[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t k;
        unsigned lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            k = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            k = 2;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            k = 3;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            break;
        }
        if (i + k >= n) break;
        if (u[i + 1] < lo || u[i + 1] > hi) break;
        size_t j = 2;
        for (; j <= k; j++)
            if (u[i + j] < 0x80 || u[i + j] > 0xbf) break;
        if (j <= k) break;
        i += k + 1;
    }
    if (i < n) {
        out->clear();
        cut |= KVOR_SEXP_CUT_UTF8;
    }
    return cut;
}

bool kvor_sexp_is_number(const KvorSexp& s, u_int32_t node)
{
    const KvorSexpNode& nd = s.nodes[node];
    if (nd.kind != KVOR_SEXP_WORD) return false;
    const char* p = s.data + nd.off;
    const char* e = p + nd.len;
    if (p < e && (*p == '+' || *p == '-')) p++;
    size_t ip = 0, fp = 0;
    while (p < e && *p >= '0' && *p <= '9') p++, ip++;
    if (p < e && *p == '.') {
        p++;
        while (p < e && *p >= '0' && *p <= '9') p++, fp++;
    }
    if (ip + fp == 0) return false;
    if (p < e && (*p == 'e' || *p == 'E')) {
        p++;
        if (p < e && (*p == '+' || *p == '-')) p++;
        size_t ep = 0;
        while (p < e && *p >= '0' && *p <= '9') p++, ep++;
        if (!ep) return false;
    }
    return p == e;
}

bool kvor_sexp_is(const KvorSexp& s, u_int32_t node, const char* word)
{
    if (!node) return false;
    const KvorSexpNode* nd = &s.nodes[node];
    if (nd->kind == KVOR_SEXP_LIST) {
        if (!nd->child) return false;
        nd = &s.nodes[nd->child];
    }
    if (nd->kind != KVOR_SEXP_WORD) return false;
    size_t n = strlen(word);
    return nd->len == n && memcmp(s.data + nd->off, word, n) == 0;
}

u_int32_t kvor_sexp_nth(const KvorSexp& s, u_int32_t list, unsigned n)
{
    if (!list || s.nodes[list].kind != KVOR_SEXP_LIST) return 0;
    u_int32_t c = s.nodes[list].child;
    while (c && n--) c = s.nodes[c].next;
    return c;
}

unsigned kvor_sexp_count(const KvorSexp& s, u_int32_t list)
{
    unsigned k = 0;
    for (u_int32_t c = kvor_sexp_nth(s, list, 0); c; c = s.nodes[c].next) k++;
    return k;
}

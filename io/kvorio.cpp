#include "kvorio.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#if defined(__SSE2__) && !defined(KVOR_NO_SIMD)
#include <emmintrin.h>
#endif

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorfile.h"

namespace {

// The input is read in blocks into own; bytes are taken from the block at
// data. The buffer belongs to one FILE*: a new kvor_fi starts afresh. Bytes
// given with kvor_read_memory are one block that is the whole input.
// Every thread has a reader of its own.
struct KvorInput {
    FILE* file = nullptr;
    bool memory = false;           // reading the bytes of kvor_read_memory
    const unsigned char* data = nullptr;  // the block: own, or the memory
    unsigned char own[1 << 16];
    size_t pos = 0;
    size_t end = 0;
    bool eof = false;
    int error = 0;
    bool prev_cr = false;          // the last line end seen was a CR
    unsigned long terminators = 0; // line ends seen so far
    unsigned long line_no = 0;     // physical line of the last delivered line
    unsigned long start_no = 0;    // physical line of the line being collected
    char where[161];               // start of the last delivered line
    size_t where_len = 0;
    bool where_long = false;
    bool nul_line = false;         // kvor_read_line met a line holding a NUL byte
    // How the lines of a reading with keep end: -1 not known yet, 0 at LF
    // (a CR not followed by LF is a blank), 1 at CR, LF or CR LF. The
    // first line end of the input decides (see kvor_cr_lines).
    int cr_ends = -1;
};

thread_local KvorInput in;

void input_sync()
{
    if (!in.memory && in.file != kvor_fi) {
        kvor_read_reset();
        in.file = kvor_fi;
    }
}

// Makes sure the block holds unread bytes, reading the next one when it is
// used up. false at the end of the input (or after a read error).
bool input_more()
{
    if (in.pos < in.end) return true;
    if (in.eof) return false;
    if (in.memory) {
        // The bytes in memory were the one block: the end shows now, as a
        // file's end shows at the read after its last block.
        in.eof = true;
        return false;
    }
    int fd = fileno(in.file);
    for (;;) {
        ssize_t n;
        if (fd >= 0) {
            n = read(fd, in.own, sizeof in.own);
        } else {
            n = static_cast<ssize_t>(fread(in.own, 1, sizeof in.own, in.file));
            if (n == 0 && ferror(in.file)) n = -1;
        }
        if (n > 0) {
            in.data = in.own;
            in.pos = 0;
            in.end = static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) in.error = errno ? errno : EIO;
        in.eof = true;
        return false;
    }
}

// What the line reader does with a byte: keep it, fold it as a blank, end
// the line with it, or keep it and remember that the line is no text (NUL).
enum : u_int8_t { KIND_KEEP = 0, KIND_BLANK = 1, KIND_END = 2, KIND_NUL = 3 };
constexpr struct ByteKinds {
    u_int8_t k[256];
    constexpr ByteKinds() : k()
    {
        k[static_cast<u_int8_t>(' ')] = k[static_cast<u_int8_t>('\t')] = k[static_cast<u_int8_t>('\v')] = KIND_BLANK;
        k[static_cast<u_int8_t>('\r')] = k[static_cast<u_int8_t>('\n')] = KIND_END;
        k[0] = KIND_NUL;
    }
    constexpr u_int8_t operator[](u_int8_t b) const { return k[b]; }
} byte_kind;

// Next byte of the input, or -1 at the end (or after a read error).
inline int input_get()
{
    if (in.pos < in.end || input_more()) return in.data[in.pos++];
    return -1;
}

inline void count_end(int c)
{
    if (c == '\r') {
        in.terminators++;
        in.prev_cr = true;
    } else {
        if (!in.prev_cr) in.terminators++;
        in.prev_cr = false;
    }
}

// The first line end of a reading with keep decides how its lines end:
// cr_alone when it is a CR followed by a byte other than LF.
inline void decide_ends(bool cr_alone)
{
    if (in.cr_ends < 0) in.cr_ends = cr_alone ? 1 : 0;
}

// Skips line ends up to the first byte of the next line; returns it, or -1.
// With keep, the first of them may decide how the lines end.
int line_start(bool keep = false)
{
    for (;;) {
        int c = input_get();
        if (c == '\r' || c == '\n') {
            count_end(c);
            if (keep && in.cr_ends < 0) decide_ends(c == '\r' && input_more() && in.data[in.pos] != '\n');
            continue;
        }
        if (c >= 0) {
            in.prev_cr = false;
            in.start_no = in.terminators + 1;
        }
        return c;
    }
}

// Keeps the start of the line just delivered (n bytes at s) for
// kvor_read_where. When readable bytes at s cover the kept start rounded up
// to 16, it is copied 16 bytes at a time (a line is short: one or two moves,
// where a copy of variable length costs a string move); the bytes behind
// the line are never shown.
void note_line(const u_int8_t* s, size_t n, size_t readable = 0)
{
    static_assert((sizeof in.where - 1) % 16 == 0, "the kept start is whole 16-byte pieces");
    in.line_no = in.start_no;
    in.where_long = n > sizeof in.where - 1;
    in.where_len = in.where_long ? sizeof in.where - 1 : n;
    if (readable >= sizeof in.where - 1) {
        for (size_t i = 0; i < in.where_len; i += 16) memcpy(in.where + i, s + i, 16);
    } else {
        memcpy(in.where, s, in.where_len);
    }
    in.where[in.where_len] = 0;
}

inline bool is_digit(u_int8_t c) { return c >= '0' && c <= '9'; }

size_t skip_blanks(const u_int8_t* t, size_t p)
{
    while (kvor_is_blank(t[p])) p++;
    return p;
}

int core_cmp(const u_int8_t* t, const char* kw, size_t* cur)
{
    size_t p = skip_blanks(t, cur ? *cur : 0);
    const u_int8_t* k = reinterpret_cast<const u_int8_t*>(kw);
    if (t[p] == 0) {
        if (k[0] != 0) return 0;
        if (cur) *cur = p;
        return 1;
    }
    size_t i = 0;
    for (; k[i]; i++) {
        if (t[p + i] == 0 || t[p + i] != k[i]) return 0;
    }
    // The word must end with the keyword: the text ends or a space follows.
    u_int8_t next = t[p + i];
    if (next != 0 && next != ' ') return 0;
    if (cur) *cur = p + i;
    return 1;
}

inline u_int8_t lower(u_int8_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int core_ncmp(const u_int8_t* t, const char* kw, size_t* cur, int count, int caseblind)
{
    size_t p = skip_blanks(t, cur ? *cur : 0);
    const u_int8_t* k = reinterpret_cast<const u_int8_t*>(kw);
    if (t[p] == 0) {
        if (count > 0) return 0;
        if (cur) *cur = p;
        return 1;
    }
    for (int i = 0; i < count; i++) {
        u_int8_t a = t[p + i], b = k[i];
        if (b == 0 || a == 0) return 0;
        if (caseblind > 0 ? lower(a) != lower(b) : a != b) return 0;
    }
    if (count > 0) {
        p += static_cast<size_t>(count);
        while (t[p] == ' ') p++;
    }
    if (cur) *cur = p;
    return 1;
}

int core_str(const u_int8_t* t, unsigned char* word, int size, size_t* cur,
             unsigned char* cut, unsigned char* found)
{
    size_t p = skip_blanks(t, cur ? *cur : 0);
    // The word runs to the next blank or the end; as much of it as the
    // buffer holds (size - 1 bytes) is stored on the way.
    size_t sz = size > 0 ? static_cast<size_t>(size) : 0;
    size_t lim = word && sz > 0 ? sz - 1 : 0;
    size_t q = p;
    for (u_int8_t c; (c = t[q]) != 0 && !kvor_is_blank(c); q++)
        if (q - p < lim) word[q - p] = c;
    size_t n = q - p;
    if (found) *found = n > 0;
    if (sz == 0) {
        if (cut) *cut = 1;
    } else {
        if (word) word[n < lim ? n : lim] = 0;
        if (cut) *cut = n >= sz;
    }
    if (cur) *cur = q;
    return 1;
}

int core_int(const u_int8_t* t, int* value, size_t* cur, unsigned char* found)
{
    size_t p = skip_blanks(t, cur ? *cur : 0);
    bool neg = false;
    if (t[p] == '-') {
        neg = true;
        p = skip_blanks(t, p + 1);
    }
    // The digits are taken in a local loop and the flag is set once: a store
    // through an unsigned char pointer inside the loop would make every
    // digit be read again from memory.
    size_t q = p;
    u_int32_t v = 0;
    for (u_int32_t d; (d = static_cast<u_int32_t>(t[q]) - '0') <= 9; q++) v = v * 10u + d;
    if (found) *found = q > p;
    p = q;
    if (neg) v = 0u - v;
    if (value) *value = static_cast<int>(v);
    if (cur) *cur = p;
    return 1;
}

int hex_digit(u_int8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int core_xint(const u_int8_t* t, unsigned int* value, size_t* cur, unsigned char* found)
{
    size_t p = skip_blanks(t, cur ? *cur : 0);
    if (found) *found = 0;
    unsigned int v = 0;
    for (int d; (d = hex_digit(t[p])) >= 0; p++) {
        v = v * 16u + static_cast<unsigned int>(d);
        if (found) *found = 1;
    }
    if (value) *value = v;
    if (cur) *cur = p;
    return 1;
}

int core_double(const u_int8_t* t, double* value, size_t* cur, unsigned char* found)
{
    size_t p = skip_blanks(t, cur ? *cur : 0);
    if (found) *found = 0;
    double sign = 1.0, v = 0.0;
    if (t[p] == '-') {
        if (found) *found = 1;
        sign = -1.0;
        p = skip_blanks(t, p + 1);
    }
    for (; is_digit(t[p]); p++) {
        v = v * 10.0 + (t[p] - '0');
        if (found) *found = 1;
    }
    if (t[p] == '.') {
        p++;
        double scale = 1.0;
        for (; is_digit(t[p]); p++) {
            scale /= 10.0;
            v += (t[p] - '0') * scale;
            if (found) *found = 1;
        }
    }
    if (value) *value = sign * v;
    if (cur) *cur = p;
    return 1;
}

// The 16-bit cursor rule: start at the low 16 bits of *cursor (never past the
// text's end), store back a position of 0 to 65535. A scan that fails (a
// keyword that does not match) leaves *cursor as it was.
template <class F>
int short_cursor(const void* text, int* cursor, F scan)
{
    if (!text) return 0;
    const u_int8_t* t = static_cast<const u_int8_t*>(text);
    size_t p = cursor ? (static_cast<unsigned>(*cursor) & 0xFFFFu) : 0;
    p = strnlen(reinterpret_cast<const char*>(t), p);
    int r = scan(t, &p);
    if (cursor && r) *cursor = static_cast<int>(p & 0xFFFFu);
    return r;
}

} // namespace

void kvor_read_reset()
{
    in.file = nullptr;
    in.memory = false;
    in.data = nullptr;
    in.pos = in.end = 0;
    in.eof = false;
    in.error = 0;
    in.prev_cr = false;
    in.terminators = 0;
    in.line_no = 0;
    in.start_no = 0;
    in.where_len = 0;
    in.where[0] = 0;
    in.where_long = false;
    in.nul_line = false;
    in.cr_ends = -1;
}

void kvor_read_memory(const void* data, size_t n)
{
    kvor_read_reset();
    in.memory = true;
    in.data = static_cast<const unsigned char*>(data);
    in.end = data ? n : 0;
}

size_t kvor_read_offset() { return in.memory ? in.pos : 0; }

int kvor_read_in_memory() { return in.memory ? 1 : 0; }

int kvor_read_whole(KvorBytes* own, const char** data, size_t* size)
{
    *data = "";
    *size = 0;
    if (!in.memory) input_sync();
    if (!in.memory && !kvor_fi) return EBADF;
    size_t held = in.pos < in.end ? in.end - in.pos : 0;
    if (in.memory) {
        *data = reinterpret_cast<const char*>(in.data) + in.pos;
        *size = held;
        in.pos = in.end;
        in.eof = true;
        return 0;
    }
    // The bytes the reader's block still holds come first, then the rest
    // of the file.
    KvorBytes rest;
    int err = kvor_file_read_all(kvor_fi, &rest);
    if (!err && held) {
        char* all = rest.size <= SIZE_MAX - held ? static_cast<char*>(malloc(held + rest.size)) : nullptr;
        if (!all) {
            err = ENOMEM;
        } else {
            memcpy(all, in.data + in.pos, held);
            if (rest.size) memcpy(all + held, rest.data, rest.size);
            free(rest.data);
            rest.data = all;
            rest.size += held;
        }
    }
    in.pos = in.end;
    in.eof = true;
    if (err) {
        in.error = err;
        return err;
    }
    free(own->data);
    own->data = rest.data;
    own->size = rest.size;
    rest.data = nullptr;
    rest.size = 0;
    *data = own->data ? own->data : "";
    *size = own->size;
    return 0;
}

void kvor_read_cr_lines_set(int cr) { in.cr_ends = cr ? 1 : 0; }

int kvor_cr_lines(const void* data, size_t n)
{
    const u_int8_t* d = static_cast<const u_int8_t*>(data);
    for (size_t i = 0; d && i < n; i++) {
        if (d[i] == '\n') return 0;
        if (d[i] == '\r') return i + 1 < n && d[i + 1] != '\n' ? 1 : 0;
    }
    return 0;
}

int kvor_read(void* buffer, int size, unsigned char* cut)
{
    if (!kvor_fi && !in.memory) return -1;
    input_sync();
    u_int8_t* buf = static_cast<u_int8_t*>(buffer);
    size_t sz = size > 0 ? static_cast<size_t>(size) : 0;
    size_t n = 0;
    int c = line_start();
    u_int8_t last = 0;
    u_int8_t head[sizeof in.where];
    size_t headn = 0;
    for (; c >= 0; c = input_get()) {
        if (c == '\r' || c == '\n') {
            count_end(c);
            break;
        }
        u_int8_t b = static_cast<u_int8_t>(c);
        if (b == '\t' || b == '\v') b = ' ';
        if (b == ' ' && n > 0 && last == ' ') continue;
        if (buf && n < sz) buf[n] = b;
        if (headn < sizeof head) head[headn++] = b;
        last = b;
        n++;
    }
    if (n > 0) note_line(head, headn);
    if (sz == 0) {
        if (cut) *cut = 1;
    } else if (n < sz) {
        if (buf) buf[n] = 0;
        if (cut) *cut = 0;
    } else {
        if (buf) buf[sz - 1] = 0;
        if (cut) *cut = 1;
    }
    if (kvor_debug_mode && buf && sz > 0) kvor_printf("%s\r\n", reinterpret_cast<char*>(buf));
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

int kvor_read_line(KVOR_LINE* line)
{
    if ((!kvor_fi && !in.memory) || !line) return -1;
    input_sync();
    if (!line->buf) {
        line->cap = 256;
        line->buf = static_cast<u_int8_t*>(malloc(line->cap));
        if (!line->buf) {
            line->cap = 0;
            return -1;
        }
    }
    size_t n = 0;
    const bool keep = line->keep != 0;
    const bool tabs = line->keep == 2;
    bool nul = false;  // a NUL byte was collected
    if (line_start(keep) >= 0) {
        // The first byte of the line is still in the block: take it again
        // with the rest. The bytes are taken a run at a time, as many as the
        // line's room and the block allow; the last collected byte is the one
        // before the write position, so a blank after a blank is dropped.
        in.pos--;
        bool ended = false;
        while (!ended && input_more()) {
            size_t room = line->cap - n - 1;
            if (room == 0) {
                size_t ncap = line->cap * 2;
                u_int8_t* nb = static_cast<u_int8_t*>(realloc(line->buf, ncap));
                if (!nb) {
                    line->buf[0] = 0;
                    line->len = 0;
                    return -1;
                }
                line->buf = nb;
                line->cap = ncap;
                continue;
            }
            size_t avail = in.end - in.pos;
            const u_int8_t* p = in.data + in.pos;
            const u_int8_t* e = p + (avail < room ? avail : room);
            u_int8_t* const b0 = line->buf;
            u_int8_t* d = b0 + n;
            // prev: the last collected byte is a blank. Every byte is stored
            // (a blank as a space) and the write position moves on unless it
            // is a blank after a blank: no branch between words and blanks.
            // With keep, blanks do not fold (prev stays 0) and a CR is
            // looked at with the byte behind it below (cr).
            unsigned prev = !keep && n > 0 && b0[n - 1] == ' ';
            bool cr = false;
            auto take = [&](u_int8_t b) {
                unsigned k = byte_kind[b];
                if (k >= KIND_END) {
                    if (k == KIND_NUL) {
                        nul = true;
                        *d++ = 0;
                        prev = 0;
                        return true;
                    }
                    if (keep && b == '\r') {
                        cr = true;
                    } else {
                        if (keep) decide_ends(false);
                        count_end(b);
                    }
                    return false;
                }
                *d = k && !(tabs && b == '\t') ? ' ' : b;
                d += !(k & prev);
                prev = keep ? 0 : k;
                return true;
            };
#if defined(__SSE2__) && !defined(KVOR_NO_SIMD)
            // Sixteen bytes at a time while they hold no line end, no tab or
            // vertical tab, no NUL and no blank after a blank: those are
            // copied as they stand. The first byte that is one of these is
            // taken alone.
            const __m128i c_sp = _mm_set1_epi8(' '), c_tab = _mm_set1_epi8('\t');
            const __m128i c_vt = _mm_set1_epi8('\v'), c_cr = _mm_set1_epi8('\r');
            const __m128i c_lf = _mm_set1_epi8('\n'), c_nul = _mm_setzero_si128();
            while (e - p >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                unsigned sp = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c_sp)));
                unsigned odd = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c_tab), _mm_cmpeq_epi8(v, c_vt)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, c_cr), _mm_cmpeq_epi8(v, c_lf))),
                    _mm_cmpeq_epi8(v, c_nul))));
                unsigned stop = odd | (keep ? 0u : sp & ((sp << 1) | prev));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
                if (stop == 0) {
                    d += 16;
                    p += 16;
                    prev = keep ? 0 : sp >> 15;
                    continue;
                }
                unsigned i = static_cast<unsigned>(__builtin_ctz(stop));
                if (i > 0) prev = keep ? 0 : (sp >> (i - 1)) & 1;
                d += i;
                p += i;
                if (!take(*p++)) {
                    ended = true;
                    break;
                }
            }
#endif
            while (!ended && p < e) ended = !take(*p++);
            in.pos = static_cast<size_t>(p - in.data);
            n = static_cast<size_t>(d - b0);
            if (cr) {
                // A CR ends the line before an LF, at the end of the input,
                // and anywhere in a file whose lines end in CR alone;
                // elsewhere it is a blank. The CR took a byte of room but
                // wrote none, so the blank fits.
                bool alone = input_more() && in.data[in.pos] != '\n';
                decide_ends(alone);
                if (alone && in.cr_ends == 1) {
                    count_end('\r');
                } else if (alone) {
                    line->buf[n++] = ' ';
                    ended = false;
                } else {
                    count_end('\r');
                    if (in.pos < in.end) {
                        in.pos++;
                        count_end('\n');
                    }
                }
            }
        }
    }
    line->buf[n] = 0;
    line->len = n;
    if (tabs) {
        // Tabs stay only inside double-quoted texts (\" and \\ escaped).
        bool quoted = false;
        for (size_t i = 0; i < n; i++) {
            u_int8_t c = line->buf[i];
            if (quoted && c == '\\' && i + 1 < n && (line->buf[i + 1] == '"' || line->buf[i + 1] == '\\'))
                i++;
            else if (c == '"')
                quoted = !quoted;
            else if (c == '\t' && !quoted)
                line->buf[i] = ' ';
        }
    }
    if (n > 0) note_line(line->buf, n, line->cap);
    if (n > 0 && nul) {
        // Not text: a reader would take the line as empty or cut it at the
        // NUL. The input ends here as after a failed read.
        in.nul_line = true;
        in.error = EILSEQ;
        in.eof = true;
        in.pos = in.end;
        line->buf[0] = 0;
        line->len = 0;
        return 0;
    }
    if (kvor_debug_mode) kvor_printf("%s\r\n", reinterpret_cast<char*>(line->buf));
    return n > 0 ? 1 : 0;
}

void kvor_line_free(KVOR_LINE* line)
{
    if (!line) return;
    free(line->buf);
    line->buf = nullptr;
    line->len = line->cap = 0;
}

unsigned long kvor_read_line_no() { return in.line_no; }
int kvor_read_at_end() { return in.eof && in.pos >= in.end; }
int kvor_read_error() { return in.error; }

void kvor_read_where()
{
    // The line is shown with bytes that would disturb a terminal replaced by '?'.
    char shown[sizeof in.where];
    for (size_t i = 0; i <= in.where_len; i++) {
        unsigned char c = static_cast<unsigned char>(in.where[i]);
        shown[i] = (i < in.where_len && (c < 0x20 || c == 0x7F)) ? '?' : static_cast<char>(c);
    }
    const char* name = kvor_ifile[0] ? kvor_ifile : "(input)";
    if (in.nul_line) {
        kvor_error("kvor: %s:%lu: the line holds a NUL byte (the file is not text): {%s%s}\n", name, in.line_no,
                   shown, in.where_long ? "..." : "");
    } else if (in.error) {
        kvor_error("kvor: %s: read error after line %lu: %s\n", name, in.line_no, strerror(in.error));
    } else if (in.line_no == 0) {
        kvor_error("kvor: %s: no line could be read: the file is empty\n", name);
    } else if (kvor_read_at_end()) {
        kvor_error("kvor: %s:%lu: the input ends after this line: {%s%s}\n", name, in.line_no, shown,
                   in.where_long ? "..." : "");
    } else {
        kvor_error("kvor: %s:%lu: {%s%s}\n", name, in.line_no, shown, in.where_long ? "..." : "");
    }
}

int kvor_cmp(const void* text, const char* keyword, int* cursor)
{
    if (!keyword) return 0;
    return short_cursor(text, cursor, [&](const u_int8_t* t, size_t* p) { return core_cmp(t, keyword, p); });
}
int kvor_ncmp(const void* text, const char* keyword, int* cursor, int count, int caseblind)
{
    if (!keyword) return 0;
    return short_cursor(text, cursor,
                        [&](const u_int8_t* t, size_t* p) { return core_ncmp(t, keyword, p, count, caseblind); });
}
int kvor_str(const void* text, unsigned char* word, int size, int* cursor, unsigned char* cut, unsigned char* found)
{
    return short_cursor(text, cursor,
                        [&](const u_int8_t* t, size_t* p) { return core_str(t, word, size, p, cut, found); });
}
int kvor_int(const void* text, int* value, int* cursor, unsigned char* found)
{
    return short_cursor(text, cursor, [&](const u_int8_t* t, size_t* p) { return core_int(t, value, p, found); });
}
int kvor_xint(const void* text, unsigned int* value, int* cursor, unsigned char* found)
{
    return short_cursor(text, cursor, [&](const u_int8_t* t, size_t* p) { return core_xint(t, value, p, found); });
}
int kvor_double(const void* text, double* value, int* cursor, unsigned char* found)
{
    return short_cursor(text, cursor, [&](const u_int8_t* t, size_t* p) { return core_double(t, value, p, found); });
}

int kvor_cmp(const void* text, const char* keyword, size_t* cursor)
{
    if (!text || !keyword) return 0;
    return core_cmp(static_cast<const u_int8_t*>(text), keyword, cursor);
}
int kvor_ncmp(const void* text, const char* keyword, size_t* cursor, int count, int caseblind)
{
    if (!text || !keyword) return 0;
    return core_ncmp(static_cast<const u_int8_t*>(text), keyword, cursor, count, caseblind);
}
int kvor_str(const void* text, unsigned char* word, int size, size_t* cursor, unsigned char* cut, unsigned char* found)
{
    if (!text) return 0;
    return core_str(static_cast<const u_int8_t*>(text), word, size, cursor, cut, found);
}
int kvor_int(const void* text, int* value, size_t* cursor, unsigned char* found)
{
    if (!text) return 0;
    return core_int(static_cast<const u_int8_t*>(text), value, cursor, found);
}
int kvor_xint(const void* text, unsigned int* value, size_t* cursor, unsigned char* found)
{
    if (!text) return 0;
    return core_xint(static_cast<const u_int8_t*>(text), value, cursor, found);
}
int kvor_double(const void* text, double* value, size_t* cursor, unsigned char* found)
{
    if (!text) return 0;
    return core_double(static_cast<const u_int8_t*>(text), value, cursor, found);
}

int kvor_space(const void* text)
{
    if (!text) return 0;
    for (const u_int8_t* t = static_cast<const u_int8_t*>(text); *t; t++)
        if (kvor_is_blank(*t)) return 1;
    return 0;
}

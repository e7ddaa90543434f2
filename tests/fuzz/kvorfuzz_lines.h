// The line reader and the scanners against a plain model of their rules.
// One input is read three ways: whole lines through an fmemopen stream, whole
// lines through a descriptor, and fixed buffers of a size taken from the input
// (so cut lines are covered). Every delivered line, and the raw input itself,
// is then walked word by word with every scanner in both cursor widths.
#pragma once

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "kvorfuzz.h"

namespace kvorfuzz {

struct ModelLine {
    std::string text;       // folded bytes, NULs included
    unsigned long no = 0;   // physical line number from 1
};

// Lines that end at CR, LF or CR LF, blanks kept (tabs become spaces).
inline std::vector<ModelLine> model_lines_cr(const uint8_t* d, size_t n)
{
    std::vector<ModelLine> out;
    unsigned long ends = 0;
    bool prev_cr = false;
    size_t i = 0;
    while (i < n) {
        uint8_t c = d[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' || !prev_cr) ends++;
            prev_cr = c == '\r';
            i++;
            continue;
        }
        prev_cr = false;
        ModelLine l;
        l.no = ends + 1;
        for (; i < n && d[i] != '\r' && d[i] != '\n'; i++) l.text += static_cast<char>(d[i] == '\t' || d[i] == '\v' ? ' ' : d[i]);
        out.push_back(std::move(l));
    }
    return out;
}

// The folding rules: CR, LF and CR LF end a line, empty lines are skipped,
// tabs and vertical tabs become spaces, runs of spaces fold to one. With
// keep (the library's reading): runs of blanks stay, and inside a line a CR
// ends it only before an LF or at the end of the input, else it is a blank;
// but when the first line end of the input is a CR followed by another byte
// than LF, every CR ends a line there as without keep.
inline std::vector<ModelLine> model_lines(const uint8_t* d, size_t n, bool keep = false)
{
    if (keep) {
        for (size_t i = 0; i < n; i++) {
            if (d[i] == '\n') break;
            if (d[i] == '\r') {
                if (i + 1 < n && d[i + 1] != '\n') return model_lines_cr(d, n);
                break;
            }
        }
    }
    std::vector<ModelLine> out;
    unsigned long ends = 0;
    bool prev_cr = false;
    size_t i = 0;
    while (i < n) {
        uint8_t c = d[i];
        if (c == '\r') {
            ends++;
            prev_cr = true;
            i++;
            continue;
        }
        if (c == '\n') {
            if (!prev_cr) ends++;
            prev_cr = false;
            i++;
            continue;
        }
        prev_cr = false;
        ModelLine l;
        l.no = ends + 1;
        for (; i < n; i++) {
            uint8_t b = d[i];
            if (b == '\n') break;
            if (b == '\r') {
                if (!keep) break;
                if (i + 1 < n && d[i + 1] != '\n') {
                    l.text += ' ';
                    continue;
                }
                // CR LF (or a CR at the end): one line end, both bytes taken.
                ends++;
                i += 2;
                goto done;
            }
            if (b == '\t' || b == '\v') b = ' ';
            if (!keep && b == ' ' && !l.text.empty() && l.text.back() == ' ') continue;
            l.text += static_cast<char>(b);
        }
    done:
        out.push_back(std::move(l));
    }
    return out;
}

inline bool model_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\v'; }

inline size_t model_skip(const uint8_t* t, size_t p)
{
    while (model_blank(t[p])) p++;
    return p;
}

inline int model_hex(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The numeric scanners from position p0 of t, in both cursor widths.
inline std::string check_numbers(const uint8_t* t, size_t len, size_t p0)
{
    // The int cursor forms are compared on shorter texts only: each of their
    // calls measures the text up to the cursor first.
    const bool narrow = len < 4096;
    {
        size_t p = model_skip(t, p0);
        bool neg = t[p] == '-';
        if (neg) p = model_skip(t, p + 1);
        uint32_t v = 0;
        bool found = false;
        for (; t[p] >= '0' && t[p] <= '9'; p++) {
            v = v * 10u + static_cast<uint32_t>(t[p] - '0');
            found = true;
        }
        if (neg) v = 0u - v;
        int got = 12345;
        unsigned char f = 7;
        size_t c = p0;
        if (kvor_int(t, &got, &c, &f) != 1) return "kvor_int did not return 1";
        if (got != static_cast<int>(v) || f != found || c != p)
            return "kvor_int at " + std::to_string(p0) + " gave " + std::to_string(got) + " cursor " +
                   std::to_string(c) + ", model " + std::to_string(static_cast<int>(v)) + " cursor " +
                   std::to_string(p);
        if (narrow) {
            int ic = static_cast<int>(p0) | 0x30000;  // high bits are ignored
            int g2 = 0;
            unsigned char f2 = 7;
            kvor_int(t, &g2, &ic, &f2);
            if (g2 != got || f2 != f || static_cast<size_t>(ic) != p) return "kvor_int cursor widths disagree";
        }
    }
    {
        size_t p = model_skip(t, p0);
        unsigned int v = 0;
        bool found = false;
        for (int h; (h = model_hex(t[p])) >= 0; p++) {
            v = v * 16u + static_cast<unsigned>(h);
            found = true;
        }
        unsigned int got = 1;
        unsigned char f = 7;
        size_t c = p0;
        kvor_xint(t, &got, &c, &f);
        if (got != v || f != found || c != p) return "kvor_xint at " + std::to_string(p0) + " disagrees with the model";
        if (narrow) {
            int ic = static_cast<int>(p0);
            unsigned int g2 = 0;
            kvor_xint(t, &g2, &ic, nullptr);
            if (g2 != got || static_cast<size_t>(ic) != p) return "kvor_xint cursor widths disagree";
        }
    }
    {
        size_t p = model_skip(t, p0);
        bool found = false;
        double sign = 1.0, v = 0.0;
        if (t[p] == '-') {
            found = true;
            sign = -1.0;
            p = model_skip(t, p + 1);
        }
        for (; t[p] >= '0' && t[p] <= '9'; p++) {
            v = v * 10.0 + (t[p] - '0');
            found = true;
        }
        if (t[p] == '.') {
            p++;
            double scale = 1.0;
            for (; t[p] >= '0' && t[p] <= '9'; p++) {
                scale /= 10.0;
                v += (t[p] - '0') * scale;
                found = true;
            }
        }
        v *= sign;
        double got = 99.0;
        unsigned char f = 7;
        size_t c = p0;
        kvor_double(t, &got, &c, &f);
        if (!(got == v) || f != found || c != p)
            return "kvor_double at " + std::to_string(p0) + " disagrees with the model";
        if (narrow) {
            int ic = static_cast<int>(p0);
            double g2 = 0;
            kvor_double(t, &g2, &ic, nullptr);
            if (!(g2 == got) || static_cast<size_t>(ic) != p) return "kvor_double cursor widths disagree";
        }
    }
    return "";
}

// Walks a NUL-terminated text word by word with every scanner.
inline std::string check_scanners(const uint8_t* t, unsigned word_size)
{
    size_t len = strlen(reinterpret_cast<const char*>(t));
    const bool narrow = len < 4096;  // as in check_numbers
    bool has_blank = false;
    for (size_t i = 0; i < len; i++) has_blank |= model_blank(t[i]);
    if (kvor_space(t) != (has_blank ? 1 : 0)) return "kvor_space disagrees with the model";

    std::vector<unsigned char> word(word_size ? word_size : 1);
    std::string kw;
    size_t p = 0;
    for (unsigned guard = 0; guard <= len + 1; guard++) {
        std::string r = check_numbers(t, len, p);
        if (!r.empty()) return r;

        size_t q = model_skip(t, p);
        size_t e = q;
        while (t[e] && !model_blank(t[e])) e++;
        kw.assign(reinterpret_cast<const char*>(t + q), e - q);

        // The word itself is a keyword that matches when the text ends or a
        // space follows (a tab after it does not end a keyword); one letter
        // more never matches.
        const int cmp_want = (t[e] == 0 || t[e] == ' ') ? 1 : 0;
        const size_t cmp_at = cmp_want ? e : p;
        size_t c = p;
        if (kvor_cmp(t, kw.c_str(), &c) != cmp_want || c != cmp_at)
            return "kvor_cmp on the word at " + std::to_string(q) + " disagrees with the model";
        c = p;
        if (kvor_cmp(t, (kw + "x").c_str(), &c) != 0 || c != p) return "kvor_cmp matches a longer keyword";
        if (narrow) {
            int ic = static_cast<int>(p);
            if (kvor_cmp(t, kw.c_str(), &ic) != cmp_want || static_cast<size_t>(ic) != cmp_at)
                return "kvor_cmp cursor widths disagree";
        }
        // A case-blind prefix test of the whole word, upper-cased.
        std::string up = kw;
        for (char& ch : up)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        c = p;
        size_t after = e;
        if (!kw.empty())
            while (t[after] == ' ') after++;  // only spaces are passed after the match
        if (kvor_ncmp(t, up.c_str(), &c, static_cast<int>(up.size()), 1) != 1 || c != after)
            return "kvor_ncmp misses the word at " + std::to_string(q);
        if (narrow) {
            int ic = static_cast<int>(p);
            if (kvor_ncmp(t, up.c_str(), &ic, static_cast<int>(up.size()), 1) != 1 || static_cast<size_t>(ic) != after)
                return "kvor_ncmp cursor widths disagree";
            // Exact case: only a word without lower-case letters matches.
            ic = static_cast<int>(p);
            int exact = kvor_ncmp(t, up.c_str(), &ic, static_cast<int>(up.size()), 0);
            if (exact != (up == kw ? 1 : 0) || static_cast<size_t>(ic) != (exact ? after : p))
                return "kvor_ncmp with exact case disagrees with the model";
        }
        if (!kw.empty()) {
            c = p;
            if (kvor_ncmp(t, up.c_str(), &c, static_cast<int>(up.size()) + 1, 1) != 0 || c != p)
                return "kvor_ncmp matches past the keyword's end";
        }

        unsigned char cut = 7, found = 7;
        c = p;
        if (kvor_str(t, word.data(), static_cast<int>(word_size), &c, &cut, &found) != 1) return "kvor_str did not return 1";
        size_t n = e - q;
        if (c != e || found != (n > 0)) return "kvor_str cursor or found flag at " + std::to_string(q);
        if (word_size == 0) {
            if (cut != 1) return "kvor_str size 0 without cut flag";
        } else if (n < word_size) {
            if (cut != 0 || memcmp(word.data(), t + q, n) != 0 || word[n] != 0) return "kvor_str whole word wrong";
        } else if (cut != 1 || memcmp(word.data(), t + q, word_size - 1) != 0 || word[word_size - 1] != 0) {
            return "kvor_str cut word wrong";
        }
        if (narrow) {
            int ic = static_cast<int>(p);
            unsigned char cut2 = 7, found2 = 7;
            kvor_str(t, nullptr, static_cast<int>(word_size), &ic, &cut2, &found2);
            if (static_cast<size_t>(ic) != e || found2 != found || cut2 != cut) return "kvor_str cursor widths disagree";
        }
        if (n == 0) return "";
        p = e;
    }
    return "the scan did not come to the end of the text";
}

// The whole check of one input.
inline std::string check_lines(const uint8_t* data, size_t size)
{
    const std::vector<ModelLine> model = model_lines(data, size);
    std::string fail;

    // Whole lines, through both kinds of stream, folded and kept. They end at
    // the first line that holds a NUL byte, which is reported as a read error.
    for (int pass = 0; pass < 4 && fail.empty(); pass++) {
        const bool with_fd = pass % 2 == 1, keep = pass >= 2;
        const std::vector<ModelLine> kept = keep ? model_lines(data, size, true) : std::vector<ModelLine>();
        const std::vector<ModelLine>& want = keep ? kept : model;
        size_t whole = 0;
        while (whole < want.size() && want[whole].text.find('\0') == std::string::npos) whole++;
        FILE* f = open_input(data, size, with_fd);
        if (!f) return "cannot open the input stream";
        use_input(f);
        KVOR_LINE line;
        line.keep = keep ? 1 : 0;
        size_t k = 0;
        for (;;) {
            int r = kvor_read_line(&line);
            if (r < 0) {
                fail = "kvor_read_line failed";
                break;
            }
            if (r == 0) {
                if (k != whole) fail = "kvor_read_line ended after " + std::to_string(k) + " lines of " +
                                       std::to_string(whole);
                else if (!kvor_read_at_end()) fail = "kvor_read_line ended before the end of the input";
                else if (line.buf && line.buf[0] != 0) fail = "the line after the end is not empty";
                else if (whole < want.size() && (kvor_read_error() != EILSEQ || kvor_read_line_no() != want[whole].no))
                    fail = "a line holding a NUL byte is not reported as line " + std::to_string(want[whole].no);
                else if (whole == want.size() && kvor_read_error() != 0) fail = "a read error on a text input";
                else if (kvor_read_line(&line) != 0) fail = "kvor_read_line reads on after the end";
                break;
            }
            if (k >= whole) {
                fail = "kvor_read_line delivered more lines than the input holds";
                break;
            }
            const ModelLine& m = want[k];
            if (line.len != m.text.size() || memcmp(line.buf, m.text.data(), line.len) != 0 || line.buf[line.len] != 0) {
                fail = std::string(keep ? "kept " : "") + "line " + std::to_string(k) + " is {" + shown(line.buf, line.len) + "}, model {" +
                       shown(m.text.data(), m.text.size()) + "}";
                break;
            }
            if (kvor_read_line_no() != m.no) {
                fail = "line " + std::to_string(k) + " numbered " + std::to_string(kvor_read_line_no()) +
                       ", model " + std::to_string(m.no);
                break;
            }
            if (with_fd && !keep) {
                fail = check_scanners(line.buf, static_cast<unsigned>(m.text.size() % 9));
                if (!fail.empty()) break;
            }
            k++;
        }
        kvor_read_where();
        kvor_line_free(&line);
        end_input();
    }
    if (!fail.empty()) return fail;

    // Fixed buffers of one size, 0 to 63 bytes, chosen by the input.
    const int bsize = size ? data[size - 1] % 64 : 8;
    FILE* f = open_input(data, size, size % 2 == 0);
    if (!f) return "cannot open the input stream";
    use_input(f);
    // Exactly bsize bytes, so that a write past the buffer is caught.
    unsigned char* buf = bsize ? new unsigned char[bsize] : nullptr;
    for (size_t k = 0;; k++) {
        unsigned char cut = 7;
        int r = kvor_read(buf, bsize, &cut);
        if (r == 0) {
            if (k != model.size()) fail = "kvor_read ended early";
            break;
        }
        if (k >= model.size()) {
            fail = "kvor_read delivered more lines than the input holds";
            break;
        }
        const std::string& m = model[k].text;
        size_t n = m.size();
        if (r != static_cast<int>(n > INT_MAX ? INT_MAX : n)) {
            fail = "kvor_read length " + std::to_string(r) + ", model " + std::to_string(n);
            break;
        }
        bool good;
        if (bsize == 0) good = cut == 1;
        else if (n < static_cast<size_t>(bsize)) good = cut == 0 && memcmp(buf, m.data(), n) == 0 && buf[n] == 0;
        else good = cut == 1 && memcmp(buf, m.data(), bsize - 1) == 0 && buf[bsize - 1] == 0;
        if (!good) {
            fail = "kvor_read with size " + std::to_string(bsize) + " stored line " + std::to_string(k) + " wrongly";
            break;
        }
        if (kvor_read_line_no() != model[k].no) {
            fail = "kvor_read numbered a line wrongly";
            break;
        }
    }
    delete[] buf;
    end_input();
    if (!fail.empty()) return fail;

    // The raw input, cut at its first NUL, blanks of every kind included.
    std::string raw(reinterpret_cast<const char*>(data), size);
    return check_scanners(reinterpret_cast<const uint8_t*>(raw.c_str()), size ? data[0] % 7 : 3);
}

} // namespace kvorfuzz

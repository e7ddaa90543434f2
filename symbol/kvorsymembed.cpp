// The files embedded in a symbol. What KiCad 9 and 10 do with them, as
// their command-line tools re-save crafted files (both alike):
//   - (embedded_files (file (name "N") (type T) (data |B64|) (checksum "C")))
//     comes after the symbol's (embedded_fonts ...), whatever its place in
//     the file; two lists in a symbol are one; the files are written by the
//     bytes of their names; of two files of one name the first is kept.
//     A library's own (embedded_files) or (embedded_fonts) is refused. A
//     font is kept only in a symbol of (embedded_fonts yes).
//   - (name ...) must come first (KiCad 9 crashes otherwise); (type ...) is
//     datasheet, font, model, worksheet or other (other when missing, the
//     last one when repeated); (checksum ...) a string or a word, written
//     quoted, "" when missing; nothing else belongs in a file.
//   - The data is words between two bars, "|" a token of its own: any text
//     but a number; the words are joined and written back in lines of 76
//     bytes, the first after "(data |", the others one TAB deeper than
//     "(data", the last closed by "|" and then ")" on a line of its own
//     (on the same line when the data takes one line). A file without data
//     is dropped (refused here: its name and type would be lost), a second
//     (data ...) drops the file (refused here). A file's data is neither
//     decoded nor checked here: KiCad checks the checksum (a hash of the
//     data once decompressed) of a file it can decompress and drops a file
//     that fails, which kvor leaves to KiCad.
#include "kvorsymembed.h"

#include <algorithm>
#include <cstring>

const char* const kvor_sym_file_types[] = {"datasheet", "font", "model", "worksheet", "other"};

namespace {

// A word of n bytes at p that KiCad's lexer takes as a number.
bool is_number(const char* p, size_t n)
{
    size_t i = 0;
    if (i < n && (p[i] == '+' || p[i] == '-')) i++;
    size_t d = 0, f = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') i++, d++;
    if (i < n && p[i] == '.') {
        i++;
        while (i < n && p[i] >= '0' && p[i] <= '9') i++, f++;
        if (!f) return false;
    }
    if (!d && !f) return false;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        i++;
        if (i < n && (p[i] == '+' || p[i] == '-')) i++;
        size_t e = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9') i++, e++;
        if (!e) return false;
    }
    return i == n;
}

struct Files {
    const KvorSexp& s;
    KvorSymFileFault* fault;
    const KvorSexpNode& nd(u_int32_t n) const { return s.nodes[n]; }
    bool is_word(u_int32_t n) const { return n && nd(n).kind == KVOR_SEXP_WORD; }
    std::string head(u_int32_t list) const
    {
        u_int32_t h = nd(list).kind == KVOR_SEXP_LIST ? nd(list).child : 0;
        return is_word(h) ? std::string(s.data + nd(h).off, nd(h).len) : std::string();
    }
    int fail(u_int32_t node, std::string what)
    {
        fault->node = node;
        fault->what = std::move(what);
        return 0;
    }
    // The one atom of (KEY atom).
    int one(u_int32_t list, u_int32_t* a)
    {
        u_int32_t k = nd(list).child;
        *a = k ? nd(k).next : 0;
        if (!*a || nd(*a).kind == KVOR_SEXP_LIST) return fail(*a ? *a : list, "a value expected in (" + head(list) + ")");
        if (nd(*a).next) return fail(nd(*a).next, "one item too many in (" + head(list) + " ...)");
        return 1;
    }
    // (data | WORDS |): the words joined into *out.
    int data(u_int32_t list, std::string* out)
    {
        u_int32_t first = nd(nd(list).child).next;
        // The words cut at their bars: a bar first, words, a bar last.
        enum { OPEN, IN, CLOSED } at = OPEN;
        size_t total = 0;
        for (int pass = 0; pass < 2; pass++) {
            at = OPEN;
            if (pass) out->reserve(total);
            for (u_int32_t w = first; w; w = nd(w).next) {
                if (!is_word(w)) return fail(w, at == OPEN ? "\"|\" expected (base64 data between bars)" : "base64 data expected");
                const char* p = s.data + nd(w).off;
                const char* e = p + nd(w).len;
                while (p < e) {
                    if (at == CLOSED) return fail(w, "')' expected after the data's closing \"|\"");
                    if (*p == '|') {
                        at = at == OPEN ? IN : CLOSED;
                        p++;
                        continue;
                    }
                    if (at == OPEN) return fail(w, "\"|\" expected (base64 data between bars)");
                    const char* q = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(e - p)));
                    if (!q) q = e;
                    if (is_number(p, static_cast<size_t>(q - p))) return fail(w, "base64 data expected (KiCad refuses a number)");
                    if (pass)
                        out->append(p, static_cast<size_t>(q - p));
                    else
                        total += static_cast<size_t>(q - p);
                    p = q;
                }
            }
            if (at != CLOSED) return fail(list, at == OPEN ? "\"|\" expected (base64 data between bars)" : "the data's closing \"|\" missing");
        }
        return 1;
    }
    int file(u_int32_t list, KvorSymFile* f)
    {
        u_int32_t c = nd(nd(list).child).next;
        if (!c || head(c) != "name") return fail(c ? c : list, "an embedded file must begin with its (name ...) (KiCad 9 crashes on it)");
        bool has_data = false;
        for (; c; c = nd(c).next) {
            std::string h = head(c);
            if (nd(c).kind != KVOR_SEXP_LIST) return fail(c, "unexpected word in an embedded file");
            u_int32_t a = 0;
            if (h == "name") {
                if (!f->name.empty() || c != nd(nd(list).child).next) return fail(c, "a second (name) in an embedded file");
                if (!one(c, &a)) return 0;
                if (nd(a).kind == KVOR_SEXP_WORD && is_number(s.data + nd(a).off, nd(a).len))
                    return fail(a, "the file's name expected (a string)");
                kvor_sexp_value(s, a, &f->name);
                if (f->name.empty()) return fail(a, "an embedded file without a name (KiCad refuses it)");
            } else if (h == "type") {
                if (!one(c, &a)) return 0;
                std::string t(s.data + nd(a).off, nd(a).len);
                int k = 0;
                while (k < 5 && (nd(a).kind != KVOR_SEXP_WORD || t != kvor_sym_file_types[k])) k++;
                if (k == 5) return fail(a, "datasheet, font, model, worksheet or other expected");
                f->type = static_cast<u_int8_t>(k);
            } else if (h == "data") {
                if (has_data) return fail(c, "a second (data) in an embedded file (KiCad drops the file)");
                has_data = true;
                if (!data(c, &f->data)) return 0;
            } else if (h == "checksum") {
                if (!one(c, &a)) return 0;
                kvor_sexp_value(s, a, &f->checksum);
            } else {
                return fail(c, "(" + h + ") is not part of an embedded file");
            }
        }
        if (f->data.empty())
            return fail(list, "an embedded file without data (KiCad drops it, and its name and type with it)");
        return 1;
    }
};

}  // namespace

int kvor_sym_files_read(const KvorSexp& s, u_int32_t list, std::vector<KvorSymFile>* files,
                        std::vector<u_int32_t>* dropped, KvorSymFileFault* fault)
{
    Files r{s, fault};
    for (u_int32_t c = r.nd(r.nd(list).child).next; c; c = r.nd(c).next) {
        if (r.nd(c).kind != KVOR_SEXP_LIST) return r.fail(c, "unexpected word in the embedded files");
        if (r.head(c) != "file") return r.fail(c, "(" + r.head(c) + ") is not part of the embedded files");
        KvorSymFile f;
        if (!r.file(c, &f)) return 0;
        auto at = std::lower_bound(files->begin(), files->end(), f,
                                   [](const KvorSymFile& a, const KvorSymFile& b) { return a.name < b.name; });
        if (at != files->end() && at->name == f.name) {
            if (at->data != f.data)
                return r.fail(c, "a second embedded file of the name {" + f.name.substr(0, 60) +
                                     "} with other data (KiCad keeps one of them)");
            dropped->push_back(c);
            continue;
        }
        files->insert(at, std::move(f));
    }
    return 1;
}

int kvor_sym_files_drop_fonts(std::vector<KvorSymFile>* files)
{
    size_t n = files->size();
    files->erase(std::remove_if(files->begin(), files->end(),
                                [](const KvorSymFile& f) { return f.type == KVOR_SYM_FILE_FONT; }),
                 files->end());
    return files->size() != n;
}

void kvor_sym_files_put(KvorSymOut& o, int depth, const std::vector<KvorSymFile>& files)
{
    if (files.empty()) return;
    enum : size_t { kWidth = 76 };
    // Room for one line: its TABs, a keyword and 76 bytes of data.
    const size_t line = static_cast<size_t>(depth < 0 ? 0 : depth) + 8 + 32 + kWidth;
    // (KEY "TEXT") on a line of its own, inside a file.
    auto quoted = [&](const char* key, const std::string& text) {
        o.need(line);
        o.tabs(depth + 2).str(key);
        o.qs(text);
        o.need(line);
        o.s(")\n");
    };
    o.need(line);
    o.tabs(depth).s("(embedded_files\n");
    for (const KvorSymFile& f : files) {
        o.need(line);
        o.tabs(depth + 1).s("(file\n");
        quoted("(name ", f.name);
        o.need(line);
        o.tabs(depth + 2).s("(type ").str(kvor_sym_file_types[f.type < 5 ? f.type : static_cast<u_int8_t>(KVOR_SYM_FILE_OTHER)]).s(")\n");
        const char* p = f.data.data();
        size_t n = f.data.size();
        size_t k = std::min<size_t>(n, kWidth);
        o.need(line);
        o.tabs(depth + 2).s("(data |").raw(p, k);
        if (k == n) {
            o.s("|)\n");
        } else {
            for (size_t at = k; at < n; at += kWidth) {
                o.s("\n");
                k = std::min<size_t>(n - at, kWidth);
                o.need(line);
                o.tabs(depth + 3).raw(p + at, k);
            }
            o.s("|\n");
            o.need(line);
            o.tabs(depth + 2).s(")\n");
        }
        quoted("(checksum ", f.checksum);
        o.need(line);
        o.tabs(depth + 1).s(")\n");
    }
    o.need(line);
    o.tabs(depth).s(")\n");
}

unsigned long long kvor_sym_file_size(const KvorSymFile& f)
{
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    size_t n = f.data.size();
    while (n && f.data[n - 1] == '=') n--;
    unsigned long long stored = n / 4 * 3 + (n % 4 > 1 ? n % 4 - 1 : 0);
    // The head of a compressed frame: magic, descriptor, window, id, size.
    unsigned char b[18];
    size_t got = 0;
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n && got < sizeof b; i++) {
        int v = val(f.data[i]);
        if (v < 0) return stored;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            b[got++] = static_cast<unsigned char>(acc >> bits);
        }
    }
    if (got < 6 || b[0] != 0x28 || b[1] != 0xB5 || b[2] != 0x2F || b[3] != 0xFD) return stored;
    unsigned d = b[4];
    unsigned fcs = d >> 6;
    bool single = (d >> 5) & 1;
    static const size_t id_len[4] = {0, 1, 2, 4};
    static const size_t fcs_len[4] = {0, 2, 4, 8};
    size_t at = 5 + (single ? 0 : 1) + id_len[d & 3];
    size_t len = fcs == 0 ? (single ? 1 : 0) : fcs_len[fcs];
    if (!len || at + len > got) return stored;
    unsigned long long v = 0;
    for (size_t i = 0; i < len; i++) v |= static_cast<unsigned long long>(b[at + i]) << (8 * i);
    return len == 2 ? v + 256 : v;
}

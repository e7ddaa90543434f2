// The documentation file reader and its store (see symbol/kvordcm.h).
//
// KiCad refuses a whole library for any line of its .dcm file that it does not
// take; here such a line is reported (file, line number, line) and left out,
// and the rest of the file is read. The lines KiCad takes are read as it reads
// them, so a file KiCad reads gives the same texts.
#include "kvordcm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorlibstr.h"
#include "kvorstore.h"

KVOR_LIB_DOC* kvor_lib_doc = nullptr;
u_int32_t kvor_lib_doc_count = 0;
char kvor_lib_doc_file[1024] = "";

namespace {

KVOR_STORE_REAL<KVOR_LIB_DOC> doc_real;
const u_int32_t kNone = 0xFFFFFFFFu;
// kvor_lib_doc_find's index: record numbers sorted by name; null before a merge.
u_int32_t* doc_index = nullptr;

void doc_clear(KVOR_LIB_DOC* d)
{
    d->name = d->descr = d->keys = d->sheet = nullptr;
    d->line = 0;
}

void doc_release(KVOR_LIB_DOC* d)
{
    kvor_lib_str_free(d->name);
    kvor_lib_str_free(d->descr);
    kvor_lib_str_free(d->keys);
    kvor_lib_str_free(d->sheet);
    doc_clear(d);
}

// White space as KiCad trims it: the ASCII blanks, tabs and line ends.
bool white(u_int8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }


// 1 when the line (of n bytes) begins with the keyword, A-Z equal to a-z,
// and ends there or goes on with white space.
bool keyword(const u_int8_t* s, size_t n, const char* kw)
{
    size_t k = strlen(kw);
    if (n < k) return false;
    for (size_t i = 0; i < k; i++) {
        u_int8_t a = s[i], b = static_cast<u_int8_t>(kw[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<u_int8_t>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<u_int8_t>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return n == k || white(s[k]);
}

// The reader's state while it goes through the lines.
struct Reader {
    const char* file;
    u_int32_t used = 0;        // records in the store
    bool inside = false;       // between "$CMP" and "$ENDCMP"
    bool ok = true;            // memory held out
    unsigned long line_no = 0;
    const u_int8_t* line = nullptr;  // the current line as it stands (its first len bytes)
    size_t len = 0;

    // A warning naming the file, the line and the line's text (bytes that
    // would disturb a terminal shown as '?', a long line cut).
    void warn(const char* what)
    {
        char shown[201];
        size_t n = len < 200 ? len : 200;
        for (size_t i = 0; i < n; i++) shown[i] = (line[i] < 0x20 || line[i] == 0x7F) ? '?' : static_cast<char>(line[i]);
        shown[n] = 0;
        kvor_error("kvor: %s:%lu: warning: %s: {%s%s}\n", file, line_no, what, shown, len > 200 ? "..." : "");
    }

    void begin(const u_int8_t* s, size_t n)
    {
        size_t a = 4, b = n;  // after "$CMP"
        while (a < b && white(s[a])) a++;
        while (b > a && white(s[b - 1])) b--;
        KVOR_LIB_DOC* d = nullptr;
        if (kvor_store_room(kvor_lib_doc, kvor_lib_doc_count, doc_real, used, doc_clear)) {
            d = &kvor_lib_doc[used];
            d->name = kvor_lib_str_dup(s + a, b - a);
        }
        if (!d || !d->name) {
            ok = false;
            return;
        }
        d->line = static_cast<u_int32_t>(line_no);
        used++;
        inside = true;
    }

    // A D, K or F line of the current entry.
    void text(const u_int8_t* s, size_t n)
    {
        if (n >= 2 && s[1] != ' ' && s[1] != '\t')
            warn("no blank after the letter: the character behind it is left out, as KiCad leaves it out");
        size_t a = n < 2 ? n : 2, b = n;
        if (s[0] != 'K') {
            while (a < b && white(s[a])) a++;
            while (b > a && white(s[b - 1])) b--;
        }
        KVOR_LIB_DOC* d = &kvor_lib_doc[used - 1];
        u_int8_t** into = s[0] == 'D' ? &d->descr : s[0] == 'K' ? &d->keys : &d->sheet;
        u_int8_t* t = kvor_lib_str_dup(s + a, b - a);
        if (!t) {
            ok = false;
            return;
        }
        kvor_lib_str_free(*into);
        *into = t;
    }

    // One line, its NUL bytes and trailing white space not yet dealt with.
    void take(const u_int8_t* s, size_t n)
    {
        line = s;
        len = n;
        line_no++;
        const void* nul = memchr(s, 0, n);
        if (nul) {
            n = static_cast<size_t>(static_cast<const u_int8_t*>(nul) - s);
            warn("the line holds a NUL byte: the rest of the line is not read");
        }
        while (n > 0 && white(s[n - 1])) n--;
        if (line_no == 1) {
            static const char kHeader[] = "EESchema-DOCLIB  Version 2.0";
            if (keyword(s, n, kHeader)) {
                // Line ends of CR alone (old Mac files) make the whole file
                // one line: KiCad reads its header and nothing else.
                const void* cr = memchr(s, '\r', n);
                if (cr) warn("the lines end in CR alone: the file is one line, read as its header only, as KiCad reads it");
                return;
            }
            if (n >= 15 && keyword(s, 15, "EESchema-DOCLIB")) {
                warn("not the header of a version 2.0 documentation file (\"EESchema-DOCLIB  Version 2.0\"), read as one");
                return;
            }
            warn("the file does not begin with the header \"EESchema-DOCLIB  Version 2.0\"");
            if (!(n > 0 && s[0] == '#') && !keyword(s, n, "$CMP")) return;
        } else if (n >= 15 && keyword(s, 15, "EESchema-DOCLIB")) {
            warn("a second header line (two files joined?): the line is left out");
            inside = false;
            return;
        }
        if (n > 0 && s[0] == '#') return;
        if (keyword(s, n, "$CMP")) {
            if (inside) warn("a new entry before the \"$ENDCMP\" of the last one: the last one ends here");
            begin(s, n);
            return;
        }
        if (!inside) {
            if (n == 0)
                warn("an empty line outside an entry");
            else if (keyword(s, n, "$ENDCMP"))
                warn("\"$ENDCMP\" outside an entry: the line is left out");
            else
                warn("a line outside an entry (not \"$CMP\" or \"#\"): the line is left out");
            return;
        }
        if (n == 0) return;
        if (keyword(s, n, "$ENDCMP")) {
            inside = false;
            return;
        }
        if (s[0] == 'D' || s[0] == 'K' || s[0] == 'F') {
            text(s, n);
            return;
        }
        warn("not a \"D\", \"K\", \"F\", \"#\" or \"$ENDCMP\" line: the line is left out");
    }
};

void index_drop()
{
    free(doc_index);
    doc_index = nullptr;
}

}  // namespace

int kvor_lib_doc_path(const char* lib_path, char* out, size_t size)
{
    if (!lib_path || !out || size == 0) return 0;
    size_t n = strlen(lib_path);
    size_t base = n;  // where the extension's dot stands, or n
    for (size_t i = n; i > 0; i--) {
        char c = lib_path[i - 1];
        if (c == '/') break;
        if (c == '.') {
            base = i - 1;
            break;
        }
    }
    if (base + 5 > size) return 0;
    memcpy(out, lib_path, base);
    memcpy(out + base, ".dcm", 5);
    return 1;
}

int kvor_lib_doc_free()
{
    index_drop();
    kvor_store_free(kvor_lib_doc, kvor_lib_doc_count, doc_real, doc_release);
    return 1;
}

int kvor_lib_doc_read_text(const char* name, const u_int8_t* data, size_t n)
{
    kvor_lib_doc_free();
    if (!name) name = "";
    snprintf(kvor_lib_doc_file, sizeof kvor_lib_doc_file, "%s", name);
    Reader r;
    r.file = kvor_lib_doc_file;
    if (!data || n == 0) {
        kvor_error("kvor: %s: warning: the documentation file is empty\n", r.file);
        return 1;
    }
    size_t at = 0;
    while (at < n && r.ok) {
        const void* lf = memchr(data + at, '\n', n - at);
        size_t end = lf ? static_cast<size_t>(static_cast<const u_int8_t*>(lf) - data) : n;
        r.take(data + at, end - at);
        at = lf ? end + 1 : n;
    }
    kvor_lib_doc_count = r.used;
    if (!r.ok) {
        kvor_error("kvor: %s:%lu: no memory for the documentation file\n", r.file, r.line_no);
        kvor_lib_doc_free();
        return 0;
    }
    return 1;
}

int kvor_lib_doc_read(const char* lib_path)
{
    kvor_lib_doc_free();
    kvor_lib_doc_file[0] = 0;
    char path[sizeof kvor_lib_doc_file];
    if (!kvor_lib_doc_path(lib_path, path, sizeof path)) {
        if (!lib_path) return 0;
        kvor_error("kvor: %s: the name of its documentation file is too long\n", lib_path);
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return 1;  // no documentation file
        kvor_error("kvor: %s: the documentation file cannot be read: %s\n", path, strerror(errno));
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        kvor_error("kvor: %s: the documentation file cannot be read: it is not a regular file\n", path);
        return 0;
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        kvor_error("kvor: %s: the documentation file cannot be read: %s\n", path, strerror(errno));
        return 0;
    }
    KvorBytes data;
    int err = kvor_file_read_all(f, &data);
    fclose(f);
    if (err) {
        kvor_error("kvor: %s: the documentation file cannot be read: %s\n", path, strerror(err));
        return 0;
    }
    return kvor_lib_doc_read_text(path, reinterpret_cast<const u_int8_t*>(data.data), data.size);
}

int kvor_lib_doc_merge(int (*found)(const u_int8_t* name, void* ctx), void* ctx)
{
    if (!found) return 0;
    index_drop();
    u_int32_t n = kvor_lib_doc_count;
    bool ok = true;
    u_int32_t out = 0;  // records kept, folded to the front of the store
    try {
        std::unordered_map<std::string, u_int32_t> slot;  // symbol name -> its kept record
        u_int32_t last = kNone;               // the record the last found entry went to
        for (u_int32_t i = 0; i < n; i++) {
            KVOR_LIB_DOC* e = &kvor_lib_doc[i];
            const char* nm = reinterpret_cast<const char*>(e->name);
            u_int32_t to;
            if (found(e->name, ctx)) {
                auto it = slot.find(nm);
                if (it != slot.end()) {
                    to = it->second;
                } else {
                    to = out++;
                    slot.emplace(nm, to);
                    if (to != i) {
                        KVOR_LIB_DOC* d = &kvor_lib_doc[to];  // a record already folded away
                        d->name = e->name;
                        d->line = e->line;
                        e->name = nullptr;
                    }
                }
                last = to;
            } else if (last != kNone) {
                char said[300];
                snprintf(said, sizeof said, "%s", reinterpret_cast<const char*>(kvor_lib_doc[last].name));
                kvor_error("kvor: %s:%u: warning: the library has no symbol {%s}: this entry's texts go to {%s}, "
                           "as KiCad gives them\n",
                           kvor_lib_doc_file, e->line, nm, said);
                to = last;
            } else {
                kvor_error("kvor: %s:%u: warning: the library has no symbol {%s}: this entry's texts are left out\n",
                           kvor_lib_doc_file, e->line, nm);
                doc_release(e);
                continue;
            }
            if (to == i) continue;
            KVOR_LIB_DOC* d = &kvor_lib_doc[to];
            u_int8_t** from[3] = {&e->descr, &e->keys, &e->sheet};
            u_int8_t** into[3] = {&d->descr, &d->keys, &d->sheet};
            for (int k = 0; k < 3; k++) {
                if (!*from[k]) continue;
                kvor_lib_str_free(*into[k]);
                *into[k] = *from[k];
                *from[k] = nullptr;
            }
            doc_release(e);
        }
    } catch (...) {
        ok = false;
    }
    // Records from out on were released or moved from.
    for (u_int32_t i = out; i < n; i++) doc_release(&kvor_lib_doc[i]);
    kvor_lib_doc_count = out;
    if (ok && out > 0) {
        doc_index = static_cast<u_int32_t*>(malloc(out * sizeof(u_int32_t)));
        if (!doc_index) ok = false;
    }
    if (!ok) {
        kvor_error("kvor: %s: no memory for the documentation file\n", kvor_lib_doc_file);
        kvor_lib_doc_free();
        return 0;
    }
    if (out > 0) {
        for (u_int32_t i = 0; i < out; i++) doc_index[i] = i;
        qsort(doc_index, out, sizeof(u_int32_t), [](const void* a, const void* b) {
            const KVOR_LIB_DOC* x = &kvor_lib_doc[*static_cast<const u_int32_t*>(a)];
            const KVOR_LIB_DOC* y = &kvor_lib_doc[*static_cast<const u_int32_t*>(b)];
            return strcmp(reinterpret_cast<const char*>(x->name), reinterpret_cast<const char*>(y->name));
        });
    }
    return 1;
}

const KVOR_LIB_DOC* kvor_lib_doc_find(const u_int8_t* name)
{
    if (!name || !doc_index) return nullptr;
    size_t lo = 0, hi = kvor_lib_doc_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const KVOR_LIB_DOC* d = &kvor_lib_doc[doc_index[mid]];
        int c = strcmp(reinterpret_cast<const char*>(d->name), reinterpret_cast<const char*>(name));
        if (c == 0) return d;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

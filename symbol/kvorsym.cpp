// The .kicad_sym conversion of a legacy library: the names of its symbols,
// the library built symbol by symbol into the model (kvorsymfromlib.h) and
// written by the one writer (kvorsymnorm.h), in one go or on threads.
#include "kvorsym.h"

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvordcm.h"
#include "kvorlib.h"
#include "kvorlibdraw.h"
#include "kvorlibhdr.h"
#include "kvorlibpar.h"
#include "kvorpar.h"
#include "kvorout.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"
#include "kvorsymout.h"

namespace {

const u_int8_t* u8(const char* s) { return reinterpret_cast<const u_int8_t*>(s); }
const char* chr(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

struct Token {
    const char* word;
    char c;
};
const Token kTokens[] = {
    {"{slash}", '/'},  {"{colon}", ':'},  {"{dblquote}", '"'}, {"{quote}", '\''}, {"{backslash}", '\\'},
    {"{lt}", '<'},     {"{gt}", '>'},     {"{space}", ' '},    {"{tab}", '\t'},   {"{return}", '\n'},
    {"{brace}", '{'},  {"{comma}", ','},  {"{bar}", '|'},      {"{dollar}", '$'},
};

}  // namespace

void kvor_sym_name_unescape(const u_int8_t* s, size_t n, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < n; i++) {
        u_int8_t c = s[i];
        if (c == '{' && !(i > 0 && (s[i - 1] == '~' || s[i - 1] == '^' || s[i - 1] == '_' || s[i - 1] == '$'))) {
            bool done = false;
            for (const Token& t : kTokens) {
                size_t k = strlen(t.word);
                if (k <= n - i && memcmp(s + i, t.word, k) == 0) {
                    out->push_back(t.c);
                    i += k - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out->push_back(static_cast<char>(c));
    }
}

void kvor_sym_name_escape(const u_int8_t* s, size_t n, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < n; i++) {
        switch (s[i]) {
        case ':': out->append("{colon}"); break;
        case '\\': out->append("{backslash}"); break;
        case '"': out->append("{dblquote}"); break;
        case '<': out->append("{lt}"); break;
        case '>': out->append("{gt}"); break;
        case '\n': break;
        default: out->push_back(static_cast<char>(s[i]));
        }
    }
}


namespace {

int out_s(const char* s) { return kvor_out(s, strlen(s)); }

}  // namespace

int kvor_lib_sym_print(u_int32_t skip, const char* lib_path)
{
    if (!kvor_fo) return 0;
    // Each symbol is built when its turn comes, written and let go: the
    // names of the others serve only to put them in order.
    KvorSymLegacy conv;
    KvorSymLib lib;
    int rvl = 1;
    try {
        if (!kvor_sym_legacy_begin(skip, lib_path, &conv, &lib)) return 0;
        if (!conv.doc_ok) rvl = 0;
        std::vector<size_t> order;
        kvor_sym_lib_order(lib, &order);
        // As KiCad 10 saves the library it read (--kicad 10: its version
        // and form; its legacy reader keeps the "~" that its reader of old
        // .kicad_sym files empties), or KiCad 9.
        const int kicad = kvor_sym_kicad == 10 ? 10 : 9;
        if (kicad == 10) lib.version = KVOR_SYM_VERSION_10;
        kvor_sym_lib_head(lib);
        std::vector<KvorSymbol>().swap(lib.symbols);
        KvorSymbol s;
        for (size_t i = 0; rvl && i < order.size() && kvor_out_ok(); i++)
            if (!kvor_sym_legacy_symbol(&conv, order[i], &s) || !kvor_sym_symbol_write(s, kicad)) rvl = 0;
    } catch (...) {
        kvor_error("KICAD SYM unit symbol memory allocation error\r\n");
        rvl = 0;
    }
    out_s(")\n");
    return rvl && kvor_out_ok();
}

namespace {

// ---- conversion on threads ---------------------------------------------------
//
// A large library is cut before its "DEF " lines, as for the legacy form
// (library/kvorlibpar.cpp); each helper reads its part and writes each of its
// symbols into memory on its own. The calling thread then writes them in
// the order of the output (roots, then derived symbols, each by name). The
// documentation file is read and folded first, on this thread, against the
// names the file's DEF and ALIAS lines give; the symbols the parts read must
// have exactly those names. Anything else that could make the result differ
// from the conversion in one go (a part that fails or has anything to say,
// two symbols of one name, a documentation file that has anything to say)
// drops the threads' work unseen, and the library is converted in one go.

// One name that a DEF or ALIAS line gives, as the reader will take it.
struct Scanned {
    std::string out;
    bool derived;
    bool operator<(const Scanned& o) const { return out != o.out ? out < o.out : derived < o.derived; }
    bool operator==(const Scanned& o) const { return out == o.out && derived == o.derived; }
};

struct Chunk {
    std::string out;
    bool derived;
    char* data;
    size_t size;
};

struct ParCtx {
    u_int8_t plain;
    std::vector<std::vector<Chunk>> results;  // per part
    // The writing as the parts come: the parts' names as their lines give
    // them, the roots in the order of the output with their parts, how many
    // of those are written, and the root chunks of the parts done so far.
    std::vector<std::vector<Scanned>> scanned;
    std::vector<std::pair<std::string, size_t>> roots;
    size_t written = 0;
    size_t done = 0;  // parts done
    std::unordered_map<std::string, Chunk*> waiting;
};

// 1 when got and want hold the same symbols, in any order.
bool same_symbols(std::vector<Scanned> got, std::vector<Scanned> want)
{
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    return got == want;
}

// On this thread, in file order, after part index was converted: its
// symbols must be those its lines name; then every root whose turn has come
// and whose part is done is written.
int sym_done(size_t index, void* context)
{
    ParCtx* ctx = static_cast<ParCtx*>(context);
    std::vector<Chunk>& chunks = ctx->results[index];
    std::vector<Scanned> got;
    got.reserve(chunks.size());
    for (const Chunk& c : chunks) got.push_back(Scanned{c.out, c.derived});
    if (!same_symbols(std::move(got), ctx->scanned[index])) return 0;
    for (Chunk& c : chunks)
        if (!c.derived) ctx->waiting[c.out] = &c;
    ctx->done = index + 1;
    while (ctx->written < ctx->roots.size() && ctx->roots[ctx->written].second < ctx->done) {
        auto it = ctx->waiting.find(ctx->roots[ctx->written].first);
        if (it == ctx->waiting.end()) return 0;
        Chunk* c = it->second;
        if (!kvor_out(c->data, c->size)) return 0;
        free(c->data);
        c->data = nullptr;
        ctx->waiting.erase(it);
        ctx->written++;
    }
    return 1;
}

void chunks_free(std::vector<Chunk>* v)
{
    for (Chunk& c : *v) free(c.data);
    v->clear();
}

// On a helper: the part p (index in the file) read into this thread's
// stores and begun as a legacy library in *lib; 0 when anything in it is
// the reading in one go's to judge (an error, a name taken twice). The
// caller releases the stores and the reader.
int part_begin(const KvorParPiece& p, size_t index, int plain, KvorSymLegacy* conv, KvorSymLib* lib)
{
    kvor_read_memory(p.data, p.size);
    kvor_lib_sym_read = 1;
    int ok = kvor_lib_read_part(index == 0 ? 1 : 0);
    kvor_lib_sym_read = 0;
    if (!ok || kvor_read_error()) return 0;
    conv->plain = plain;
    return kvor_sym_legacy_begin(KVOR_LIB_NONE, nullptr, conv, lib) && conv->unique;
}

int sym_piece(KvorParPiece* p, size_t index, void* context)
{
    ParCtx* ctx = static_cast<ParCtx*>(context);
    std::vector<Chunk>& chunks = ctx->results[index];
    unsigned long said = kvor_con_dropped;
    kvor_out_memory();
    int ok = 1;
    try {
        KvorSymLegacy conv;
        KvorSymLib lib;
        ok = part_begin(*p, index, ctx->plain, &conv, &lib);
        for (size_t k = 0; ok && k < lib.symbols.size(); k++) {
            KvorSymbol& s = lib.symbols[k];
            if (!kvor_sym_legacy_symbol(&conv, k, &s) || !kvor_sym_symbol_write(s)) {
                ok = 0;
                break;
            }
            bool derived = !s.extends.empty();
            std::string name = std::move(s.name);
            s = KvorSymbol();
            size_t n = 0;
            char* data = kvor_out_memory_take(&n);
            if (!data) {
                ok = 0;
                break;
            }
            // The output in memory starts with room for 64 KiB: a small
            // symbol (most derived ones) gives the rest back while it waits.
            if (n < (32u << 10)) {
                char* fit = static_cast<char*>(realloc(data, n ? n : 1));
                if (fit) data = fit;
            }
            chunks.push_back(Chunk{std::move(name), derived, data, n});
        }
    } catch (...) {
        ok = 0;
    }
    if (!kvor_out_ok() || kvor_con_dropped != said) ok = 0;
    kvor_lib_free();
    free(kvor_out_memory_take(&p->out_size));
    p->out = nullptr;
    p->out_size = 0;
    kvor_read_reset();
    kvor_out_reset();
    if (!ok) chunks_free(&chunks);
    return ok;
}

// The names the DEF and ALIAS lines of the n bytes at b give: *names gets
// each name as the documentation file's entries name it, *scanned each
// symbol's output name and kind.
void names_scan(const u_int8_t* b, size_t n, std::unordered_set<std::string>* names, std::vector<Scanned>* scanned)
{
    std::string v, root, out;
    for (size_t i = 0; i < n;) {
        const u_int8_t* e = static_cast<const u_int8_t*>(memchr(b + i, '\n', n - i));
        size_t end = e ? static_cast<size_t>(e - b) : n;
        size_t p = i;
        while (p < end && kvor_is_blank(b[p])) p++;
        bool def = end - p > 4 && memcmp(b + p, "DEF", 3) == 0 && kvor_is_blank(b[p + 3]);
        bool alias = end - p > 6 && memcmp(b + p, "ALIAS", 5) == 0 && kvor_is_blank(b[p + 5]);
        if (def || alias) {
            p += def ? 3 : 5;
            for (;;) {
                while (p < end && (kvor_is_blank(b[p]) || b[p] == '\r')) p++;
                size_t w = p;
                while (p < end && !kvor_is_blank(b[p]) && b[p] != '\r') p++;
                if (p == w) break;
                if (def) {
                    kvor_sym_name_unescape(b + w, p - w, &v);
                    if (!v.empty() && v[0] == '~') v.erase(0, 1);
                    root = v;
                } else {
                    v.assign(reinterpret_cast<const char*>(b + w), p - w);
                    if (v == root) continue;  // an alias of its parent's own name is no symbol
                }
                names->insert(v);
                kvor_sym_name_escape(u8(v.data()), v.size(), &out);
                scanned->push_back(Scanned{out, !def});
                if (def) break;
            }
        }
        i = end + 1;
    }
}

int scan_found(const u_int8_t* name, void* ctx)
{
    return static_cast<const std::unordered_set<std::string>*>(ctx)->count(chr(name)) ? 1 : 0;
}

// The file version of the header line at the start of the n bytes at b:
// 1 when it is 2.0 or lower (text styles are then ignored).
u_int8_t plain_of(const u_int8_t* b, size_t n)
{
    const u_int8_t* e = static_cast<const u_int8_t*>(memchr(b, '\n', n));
    std::string first(reinterpret_cast<const char*>(b), e ? static_cast<size_t>(e - b) : n);
    KVOR_LIB_HEADER h;
    kvor_lib_header_clear(&h);
    size_t pos = 0;
    const u_int8_t* t = u8(first.c_str());
    if (!kvor_cmp(t, "EESchema-LIBRARY", &pos) || !kvor_cmp(t, "Version", &pos)) return 0;
    int v;
    unsigned char found;
    kvor_int(t, &v, &pos, &found);
    if (!found) return 0;
    h.versionhi = static_cast<u_int8_t>(v);
    if (t[pos] == '.') {
        pos++;
        kvor_int(t, &v, &pos, &found);
        if (found) h.versionlo = static_cast<u_int8_t>(v);
    }
    return h.versionhi < 2 || (h.versionhi == 2 && (h.versionlo == 0xFF || h.versionlo == 0));
}

// The names the parts' lines give: *names as the documentation file's
// entries name them, (*scanned)[i] each symbol of part i. 1 when every
// output name comes once (two of one name are the reading in one go's to
// judge).
bool parts_scan(const std::vector<KvorParPiece>& pieces, std::unordered_set<std::string>* names,
                std::vector<std::vector<Scanned>>* scanned)
{
    std::unordered_set<std::string> outs;
    bool unique = true;
    scanned->assign(pieces.size(), {});
    for (size_t i = 0; i < pieces.size(); i++) {
        names_scan(pieces[i].data, pieces[i].size, names, &(*scanned)[i]);
        for (const Scanned& n : (*scanned)[i])
            if (!outs.insert(n.out).second) unique = false;
    }
    return unique;
}

// The documentation file read and merged for names, quietly: 1 when it
// had nothing to say (what it has to say is said by the reading in one go).
bool doc_quietly(std::unordered_set<std::string>* names)
{
    int quiet = kvor_con_quiet;
    unsigned long said = kvor_con_dropped;
    kvor_con_quiet = 1;
    bool ok = kvor_lib_doc_read(kvor_ifile) && kvor_lib_doc_merge(scan_found, names);
    kvor_con_quiet = quiet;
    if (kvor_con_dropped != said) ok = false;
    kvor_con_dropped = said;
    return ok;
}

}  // namespace

int kvor_lib_sym_recover_parallel(KvorWhole* whole)
{
#ifdef __GLIBC__
    // The helpers' stores and outputs are large blocks that come and go with
    // every part; kept in the heap rather than mapped and unmapped each time,
    // they spare the threads the page faults and the unmapping that stops
    // them all.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    unsigned count = 0;
    if (!kvor_par_start(whole, kvor_lib_par_min, kvor_lib_par_threads, &count)) return -1;
    int result = -1;
    ParCtx ctx;
    try {
        std::vector<KvorParPiece> pieces;
        // The output is about five times the input: parts smaller than the
        // legacy conversion's keep the helpers evenly busy.
        size_t piece = kvor_lib_par_piece ? kvor_lib_par_piece
                                          : std::min<size_t>(std::max<size_t>(whole->size / (count * 32), 32u << 10), 4u << 20);
        kvor_par_cut(whole->data, whole->size, 0, piece, "DEF ", &pieces);
        std::unordered_set<std::string> names;
        bool unique = parts_scan(pieces, &names, &ctx.scanned);
        for (size_t i = 0; i < pieces.size(); i++)
            for (const Scanned& n : ctx.scanned[i])
                if (!n.derived) ctx.roots.emplace_back(n.out, i);
        std::sort(ctx.roots.begin(), ctx.roots.end());
        bool doc_ok = unique && doc_quietly(&names);
        ctx.plain = plain_of(whole->data, whole->size);
        ctx.results.resize(pieces.size());
        if (doc_ok && pieces.size() > 1) {
            KvorSymLib frame;
            kvor_sym_legacy_frame(&frame);
            kvor_sym_lib_head(frame);
            if (kvor_par_run(&pieces, count, sym_piece, &ctx, sym_done) && ctx.written == ctx.roots.size()) {
                // The derived symbols after all roots, by name.
                std::vector<const Chunk*> order;
                for (auto& r : ctx.results)
                    for (const Chunk& c : r)
                        if (c.derived) order.push_back(&c);
                std::sort(order.begin(), order.end(), [](const Chunk* a, const Chunk* b) { return a->out < b->out; });
                for (const Chunk* c : order)
                    if (!kvor_out(c->data, c->size)) break;
                out_s(")\n");
                kvor_out_push();
                result = kvor_out_ok();
            }
        }
    } catch (...) {
        result = -1;
    }
    for (auto& r : ctx.results) chunks_free(&r);
    kvor_lib_doc_free();
    if (result >= 0) return result;
    kvor_par_fallback(whole);
    return -1;
}

int kvor_sym_lib_from_legacy_parallel(KvorWhole* whole, KvorSymLib* lib)
{
    unsigned count = 0;
    if (!kvor_par_read(whole, kvor_lib_par_min, kvor_lib_par_threads, &count)) return -1;
    int result = -1;
    try {
        std::vector<KvorParPiece> pieces;
        size_t piece = kvor_lib_par_piece ? kvor_lib_par_piece
                                          : std::min<size_t>(std::max<size_t>(whole->size / (count * 16), 32u << 10), 4u << 20);
        kvor_par_cut(whole->data, whole->size, 0, piece, "DEF ", &pieces);
        std::unordered_set<std::string> names;
        std::vector<std::vector<Scanned>> scanned;
        bool unique = parts_scan(pieces, &names, &scanned);
        size_t total = 0;
        for (const auto& sc : scanned) total += sc.size();
        bool doc_ok = unique && pieces.size() > 1 && doc_quietly(&names);
        u_int8_t plain = plain_of(whole->data, whole->size);
        if (doc_ok) {
            // Each helper reads parts in turn into models of their own,
            // quietly: a part with anything to say fails them all.
            std::vector<std::vector<KvorSymbol>> parts(pieces.size());
            std::atomic<size_t> next{0};
            std::atomic<bool> failed{false};
            kvor_par_each(std::min<unsigned>(count, static_cast<unsigned>(pieces.size())), [&](unsigned) {
                kvor_con_quiet = 1;
                unsigned long before = kvor_con_dropped;
                for (size_t i; !failed && (i = next.fetch_add(1)) < pieces.size();) {
                    int ok = 1;
                    try {
                        KvorSymLegacy conv;
                        KvorSymLib part;
                        ok = part_begin(pieces[i], i, plain, &conv, &part);
                        for (size_t k = 0; ok && k < part.symbols.size(); k++)
                            if (!kvor_sym_legacy_symbol(&conv, k, &part.symbols[k])) ok = 0;
                        // The part's symbols are those its lines name.
                        std::vector<Scanned> got;
                        for (const KvorSymbol& sym : part.symbols) got.push_back(Scanned{sym.name, !sym.extends.empty()});
                        if (ok && !same_symbols(std::move(got), scanned[i])) ok = 0;
                        if (ok) parts[i] = std::move(part.symbols);
                    } catch (...) {
                        ok = 0;
                    }
                    kvor_lib_free();
                    kvor_read_reset();
                    if (!ok || kvor_con_dropped != before) failed = true;
                }
                kvor_con_quiet = 0;
            });
            if (!failed) {
                kvor_sym_legacy_frame(lib);
                size_t n = 0;
                for (const auto& p : parts) n += p.size();
                lib->symbols.reserve(n);
                for (auto& p : parts)
                    for (KvorSymbol& s : p) lib->symbols.push_back(std::move(s));
                result = lib->symbols.size() == total ? 1 : -1;
                if (result < 0) *lib = KvorSymLib();
            }
        }
    } catch (...) {
        *lib = KvorSymLib();
        result = -1;
    }
    kvor_lib_doc_free();
    if (result < 0) kvor_read_memory(whole->data, whole->size);
    return result;
}

int kvor_lib_sym_recover()
{
    // A large library file is converted on several threads when it can be;
    // when not, the input is read here as it stands (it may then already be
    // in memory).
    KvorWhole whole;
    kvor_lib_sym_read = 1;
    // The helpers write KiCad 9's form; KiCad 10's is written in one go.
    int par = kvor_sym_kicad == 10 ? -1 : kvor_lib_sym_recover_parallel(&whole);
    if (par >= 0) {
        kvor_lib_sym_read = 0;
        return par;
    }
    int rvl = kvor_lib_read();
    kvor_lib_sym_read = 0;
    if (rvl && !kvor_lib_sym_print(KVOR_LIB_NONE, kvor_ifile)) rvl = 0;
    // The disk writes the output while the stores are released.
    kvor_out_push();
    kvor_lib_free();
    return rvl;
}

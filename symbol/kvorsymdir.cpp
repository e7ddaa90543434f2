#include "kvorsymdir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>

#include "kvorcon.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorout.h"
#include "kvorrun.h"
#include "kvorsym10.h"
#include "kvorsymnorm.h"

namespace {

const char kSuffix[] = ".kicad_sym";
const size_t kSuffixLen = sizeof kSuffix - 1;

bool is_sym_file(const std::string& n)
{
    return n.size() >= kSuffixLen && n.compare(n.size() - kSuffixLen, kSuffixLen, kSuffix) == 0;
}

// Where a symbol is: file and symbol index.
struct Where {
    size_t file, sym;
};

const KvorSymProperty* find_prop(const KvorSymbol& s, const char* name)
{
    for (const KvorSymProperty& p : s.properties)
        if (p.name == name) return &p;
    return nullptr;
}

// The parent's ki_keywords and ki_fp_filters for a derived symbol that lacks
// them, in their places: ki_keywords before ki_fp_filters, both last.
void inherit(KvorSymbol* d, const KvorSymbol& parent)
{
    const KvorSymProperty* kw = find_prop(parent, "ki_keywords");
    if (kw && !find_prop(*d, "ki_keywords")) {
        size_t at = d->properties.size();
        for (size_t i = 0; i < d->properties.size(); i++)
            if (d->properties[i].name == "ki_fp_filters") at = i;
        KvorSymProperty p = *kw;
        p.line = 0;
        d->properties.insert(d->properties.begin() + static_cast<long>(at), p);
    }
    const KvorSymProperty* fp = find_prop(parent, "ki_fp_filters");
    if (fp && !find_prop(*d, "ki_fp_filters")) {
        KvorSymProperty p = *fp;
        p.line = 0;
        d->properties.push_back(p);
    }
}

int read_file(const std::string& path, std::string* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        kvor_error("kvor: %s: %s\n", path.c_str(), strerror(errno));
        return 0;
    }
    KvorBytes b;
    int err = kvor_file_read_all(f, &b);
    fclose(f);
    if (err) {
        kvor_error("kvor: %s: read error: %s\n", path.c_str(), strerror(err));
        return 0;
    }
    bytes->assign(b.data ? b.data : "", b.size);
    return 1;
}

} // namespace

int kvor_sym_dir_named(const char* name)
{
    if (!name) return 0;
    std::string s = name;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot != std::string::npos && strcasecmp(base.c_str() + dot + 1, "kicad_symdir") == 0 ? 1 : 0;
}

void kvor_sym_dir_file_name(const std::string& symbol, std::string* out)
{
    out->clear();
    for (char c : symbol) {
        if (c == '/')
            *out += "{slash}";
        else if (c == '|')
            *out += "{bar}";
        else
            *out += c;
    }
    *out += kSuffix;
}

int kvor_sym_dir_read(const char* path, KvorSymDir* dir)
{
    dir->files.clear();
    dir->others.clear();
    std::vector<std::string> names;
    if (!kvor_dir_names(path, &names)) return 0;
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const std::string& n : names) {
        if (!is_sym_file(n)) {
            dir->others.push_back(n);
            continue;
        }
        std::string p = base + "/" + n;
        struct stat st;
        if (stat(p.c_str(), &st) != 0) {
            kvor_error("kvor: %s: %s; KiCad 10 cannot load the folder\n", p.c_str(), strerror(errno));
            return 0;
        }
        if (!S_ISREG(st.st_mode)) {
            kvor_error("kvor: %s: %s; KiCad 10 cannot load the folder\n", p.c_str(),
                       S_ISDIR(st.st_mode) ? "a folder where a library file is read" : "not a regular file");
            return 0;
        }
        KvorSymDirFile f;
        f.name = n;
        if (!read_file(p, &f.bytes)) return 0;
        const std::string& bytes = f.bytes;
        long v = kvor_sym_file_version(bytes.data(), bytes.size());
        if (kvor_sym_version_rule(v) == KVOR_SYM_VERSION_NEWER)
            return kvor_sym_version_refuse(p.c_str(), bytes.data(), bytes.size(), v);
        if (!kvor_sym_lib_read_as(bytes.data(), bytes.size(), p.c_str(), &f.lib, 10, false)) return 0;
        if (kvor_sym_version_rule(f.lib.version) == KVOR_SYM_VERSION_NEWER)
            return kvor_sym_version_refuse(p.c_str(), bytes.data(), bytes.size(), f.lib.version);
        dir->files.push_back(std::move(f));
    }
    if (dir->files.empty()) {
        kvor_error("kvor: %s: no .kicad_sym file in the folder; KiCad 10 cannot convert it\n", path);
        return 0;
    }
    // Every symbol's place; a name in two files is refused.
    std::unordered_map<std::string, Where> where;
    for (size_t i = 0; i < dir->files.size(); i++) {
        const std::vector<KvorSymbol>& syms = dir->files[i].lib.symbols;
        for (size_t j = 0; j < syms.size(); j++) {
            auto r = where.emplace(syms[j].name, Where{i, j});
            if (r.second) continue;
            const Where& w = r.first->second;
            if (w.file == i) {
                r.first->second = Where{i, j};  // the later one of a file, as the reader holds it
                continue;
            }
            const KvorSymbol& first = dir->files[w.file].lib.symbols[w.sym];
            kvor_error("kvor: %s/%s:%u: the symbol {%s} is also in %s/%s:%u; KiCad 10 keeps one of the two, "
                       "whichever it happens to read last, so kvor converts neither\n",
                       base.c_str(), dir->files[i].name.c_str(), syms[j].line, syms[j].name.c_str(), base.c_str(),
                       dir->files[w.file].name.c_str(), first.line);
            return 0;
        }
    }
    // Parents across the files; the inherited fields, parents first.
    for (size_t i = 0; i < dir->files.size(); i++)
        for (const KvorSymbol& s : dir->files[i].lib.symbols)
            if (!s.extends.empty() && !where.count(s.extends)) {
                kvor_error("kvor: %s/%s:%u: the symbol {%s} extends {%s}, which is in no file of the folder; "
                           "KiCad 10 cannot load it\n",
                           base.c_str(), dir->files[i].name.c_str(), s.line, s.name.c_str(), s.extends.c_str());
                return 0;
            }
    std::unordered_map<std::string, int> state;  // 1: on the way, 2: done
    for (size_t i = 0; i < dir->files.size(); i++)
        for (size_t j = 0; j < dir->files[i].lib.symbols.size(); j++) {
            // The chain up to a root (or a symbol done), then down again.
            std::vector<Where> chain;
            Where w{i, j};
            for (;;) {
                KvorSymbol& s = dir->files[w.file].lib.symbols[w.sym];
                int& st = state[s.name];
                if (st == 2 || s.extends.empty()) {
                    st = 2;
                    break;
                }
                if (st == 1) {
                    kvor_error("kvor: %s/%s:%u: the symbol {%s} is among its own parents; KiCad 10 makes one of "
                               "the ring a root symbol, which changes what it is, so kvor converts none\n",
                               base.c_str(), dir->files[w.file].name.c_str(), s.line, s.name.c_str());
                    return 0;
                }
                st = 1;
                chain.push_back(w);
                w = where[s.extends];
            }
            for (size_t k = chain.size(); k-- > 0;) {
                KvorSymbol& s = dir->files[chain[k].file].lib.symbols[chain[k].sym];
                const Where& pw = where[s.extends];
                inherit(&s, dir->files[pw.file].lib.symbols[pw.sym]);
                if (s.power) {
                    kvor_error("kvor: %s/%s:%u: warning: the (power) of the derived symbol {%s} is dropped, as "
                               "KiCad 10 drops it\n",
                               base.c_str(), dir->files[chain[k].file].name.c_str(), s.line, s.name.c_str());
                    s.power = s.power_local = false;
                }
                state[s.name] = 2;
            }
        }
    return 1;
}

void kvor_sym_dir_join(KvorSymDir* dir, KvorSymLib* lib)
{
    *lib = KvorSymLib();
    lib->version = KVOR_SYM_VERSION_10;
    bool first = true, same = true;
    for (KvorSymDirFile& f : dir->files) {
        if (f.lib.symbols.empty()) continue;
        if (f.lib.version != KVOR_SYM_VERSION_10) same = false;
        if (first) {
            lib->generator = f.lib.generator;
            lib->generator_quoted = f.lib.generator_quoted;
            lib->generator_version = f.lib.generator_version;
            first = false;
        } else if (f.lib.generator != lib->generator || f.lib.generator_quoted != lib->generator_quoted ||
                   f.lib.generator_version != lib->generator_version) {
            same = false;
        }
        for (KvorSymbol& s : f.lib.symbols) lib->symbols.push_back(std::move(s));
        f.lib.symbols.clear();
    }
    if (first || !same) kvor_sym_own_generator(lib);
    dir->files.clear();
}

int kvor_sym_dir_split(KvorSymLib* lib, const char* name, KvorSymDir* dir)
{
    dir->files.clear();
    dir->others.clear();
    kvor_sym_lib_to_10(lib);
    std::unordered_map<std::string, size_t> taken;  // file name -> symbol index
    std::string fn;
    for (size_t i = 0; i < lib->symbols.size(); i++) {
        const KvorSymbol& s = lib->symbols[i];
        kvor_sym_dir_file_name(s.name, &fn);
        if (fn.size() > NAME_MAX) {
            kvor_error("kvor: %s:%u: the symbol {%s} has too long a name for a file of its own (%zu bytes, %d "
                       "at most)\n",
                       name, s.line, s.name.c_str(), fn.size(), NAME_MAX);
            return 0;
        }
        auto r = taken.emplace(fn, i);
        if (!r.second && lib->symbols[r.first->second].name == s.name) {
            const KvorSymbol& o = lib->symbols[r.first->second];
            kvor_error("kvor: %s:%u: the symbol {%s} comes twice (also at line %u); a folder holds one file for "
                       "it, so kvor writes none\n",
                       name, s.line, s.name.c_str(), o.line);
            return 0;
        }
        if (!r.second) {
            const KvorSymbol& o = lib->symbols[r.first->second];
            kvor_error("kvor: %s:%u: the symbols {%s} and {%s} (line %u) would both be written to the file {%s}; "
                       "KiCad 10 writes one and drops the other, so kvor writes neither\n",
                       name, s.line, s.name.c_str(), o.name.c_str(), o.line, fn.c_str());
            return 0;
        }
    }
    dir->files.resize(lib->symbols.size());
    for (size_t i = 0; i < lib->symbols.size(); i++) {
        KvorSymDirFile& f = dir->files[i];
        kvor_sym_dir_file_name(lib->symbols[i].name, &f.name);
        f.lib.version = lib->version;
        f.lib.generator = lib->generator;
        f.lib.generator_quoted = lib->generator_quoted;
        f.lib.generator_version = lib->generator_version;
        f.lib.symbols.push_back(std::move(lib->symbols[i]));
    }
    lib->symbols.clear();
    std::sort(dir->files.begin(), dir->files.end(),
              [](const KvorSymDirFile& a, const KvorSymDirFile& b) { return a.name < b.name; });
    return 1;
}

void kvor_sym_dir_to_10(KvorSymDir* dir)
{
    for (KvorSymDirFile& f : dir->files) kvor_sym_lib_to_10(&f.lib);
}

int kvor_sym_lib_text(const KvorSymLib& lib, std::string* out)
{
    kvor_out_memory();
    int ok = kvor_sym_lib_write(lib, lib.version >= KVOR_SYM_VERSION_10 ? 10 : 9);
    size_t n = 0;
    char* data = kvor_out_memory_take(&n);
    if (!data || !kvor_out_ok()) ok = 0;
    int err = kvor_out_errno();
    kvor_out_reset();
    if (ok) out->assign(data, n);
    free(data);
    if (!ok) kvor_error("kvor: the library cannot be written: %s\n", strerror(err ? err : ENOMEM));
    return ok;
}

int kvor_sym_dir_texts(const KvorSymDir& dir, std::vector<KvorSymDirText>* texts)
{
    texts->clear();
    for (const KvorSymDirFile& f : dir.files) {
        if (f.lib.symbols.empty()) continue;
        texts->push_back({f.name, std::string()});
        if (!kvor_sym_lib_text(f.lib, &texts->back().text)) return 0;
    }
    return 1;
}

int kvor_sym_dir_put(const char* path, bool replace, const std::vector<KvorSymDirText>& texts,
                     const std::vector<std::string>& keep)
{
    KvorDirOut d;
    if (!kvor_dir_begin(path, replace, &d)) return 0;
    for (const KvorSymDirText& t : texts) {
        if (d.exists && !d.empty) {
            // A link in the folder would become a file of its own.
            struct stat st;
            std::string p = d.target + "/" + t.name;
            if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                kvor_error("kvor: %s/%s: a symbolic link, which kvor does not replace in a folder; the folder is "
                           "left as it was\n",
                           path, t.name.c_str());
                return 0;
            }
        }
        if (!kvor_dir_put(&d, t.name, t.text.data(), t.text.size())) return 0;
    }
    if (d.exists && !d.empty)
        for (const std::string& k : keep)
            if (!kvor_dir_keep(&d, k)) return 0;
    return kvor_dir_commit(&d);
}

namespace {

// The real path of an existing file or folder; empty when there is none.
std::string real_of(const char* path)
{
    char real[PATH_MAX];
    return realpath(path, real) ? std::string(real) : std::string();
}

// A .kicad_sym file read whole and by the version rule: a newer version
// refused before it is read, an older one made what KiCad 10 holds.
int read_lib(const char* name, KvorSymLib* lib)
{
    std::string bytes;
    if (!read_file(name, &bytes)) return 0;
    long version = kvor_sym_file_version(bytes.data(), bytes.size());
    if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER)
        return kvor_sym_version_refuse(name, bytes.data(), bytes.size(), version);
    if (!kvor_sym_lib_read_as(bytes.data(), bytes.size(), name, lib, 10, true)) return 0;
    if (kvor_sym_version_rule(lib->version) == KVOR_SYM_VERSION_NEWER)
        return kvor_sym_version_refuse(name, bytes.data(), bytes.size(), lib->version);
    lib->generator_quoted = true;
    if (lib->generator.empty()) kvor_sym_own_generator(lib);
    kvor_sym_lib_to_10(lib);
    return 1;
}

// Every file of the folder at KiCad 10's version, as KiCad 10 writes the
// folder; a 20251024 file keeps its generator lines.
void dir_to_10(KvorSymDir* dir)
{
    for (KvorSymDirFile& f : dir->files) {
        f.lib.generator_quoted = true;
        if (f.lib.generator.empty()) kvor_sym_own_generator(&f.lib);
        kvor_sym_lib_to_10(&f.lib);
    }
}

// The joined library to the output file named, or standard output (null).
int write_lib(const KvorSymLib& lib, const char* out)
{
    FILE* fo = out ? kvor_output_open(out) : stdout;
    if (!fo) return 0;
    kvor_fo = fo;
    kvor_out_buffer(fo, 0);
    int ok = kvor_sym_lib_write(lib, kvor_sym_version_kicad(lib.version)) && kvor_out_ok();
    ok = kvor_output_close(fo, ok) && ok;
    kvor_out_reset();
    kvor_fo = nullptr;
    return ok;
}

} // namespace

int kvor_sym_dir_convert(const char* in, const char* out, KvorSymDirEdit edit)
{
    bool in_dir = kvor_dir_is(in) != 0;
    bool out_dir = out && kvor_sym_dir_named(out);
    if (edit && out_dir) {
        // An output folder that cannot be written is refused before the
        // edit (a dialogue), not after its answers.
        std::string ri = real_of(in), ro = real_of(out);
        KvorDirOut probe;
        if (!kvor_dir_begin(out, in_dir && !ri.empty() && ri == ro, &probe)) return 0;
    }
    KvorSymDir dir;
    if (in_dir) {
        if (!kvor_sym_dir_read(in, &dir)) return 0;
        dir_to_10(&dir);
        if (edit && !edit(&dir, in)) return 0;
        if (!out_dir) {
            KvorSymLib lib;
            kvor_sym_dir_join(&dir, &lib);
            return write_lib(lib, out);
        }
        // Into itself: the folder replaced whole, its other entries and
        // its files without a symbol kept, as KiCad 10 leaves them.
        std::string ri = real_of(in), ro = real_of(out);
        bool same = !ri.empty() && ri == ro;
        std::vector<KvorSymDirText> texts;
        if (!kvor_sym_dir_texts(dir, &texts)) return 0;
        std::vector<std::string> keep;
        if (same) {
            // Only the files that change are written; none: the folder stays.
            keep = dir.others;
            std::vector<KvorSymDirText> changed;
            size_t t = 0;
            for (const KvorSymDirFile& f : dir.files) {
                if (f.lib.symbols.empty()) {
                    keep.push_back(f.name);
                } else if (texts[t].text == f.bytes) {
                    keep.push_back(f.name);
                    t++;
                } else {
                    changed.push_back(std::move(texts[t++]));
                }
            }
            if (changed.empty()) return 1;
            texts = std::move(changed);
        } else {
            for (const KvorSymDirFile& f : dir.files)
                if (f.lib.symbols.empty())
                    kvor_error("kvor: %s/%s: warning: holds no symbol; left out of the folder written, as KiCad 10 "
                               "leaves it out\n",
                               in, f.name.c_str());
        }
        return kvor_sym_dir_put(out, same, texts, keep);
    }
    // A library split into a folder.
    KvorSymLib lib;
    if (!read_lib(in, &lib)) return 0;
    if (!kvor_sym_dir_split(&lib, in, &dir)) return 0;
    if (edit && !edit(&dir, in)) return 0;
    std::vector<KvorSymDirText> texts;
    if (!kvor_sym_dir_texts(dir, &texts)) return 0;
    return kvor_sym_dir_put(out, false, texts, {});
}

int kvor_sym_dir_normal(const char* path, bool check, const KvorSymDirHooks& hooks)
{
    std::string base = path;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    KvorSymDir dir;
    if (!kvor_sym_dir_read(path, &dir)) {
        kvor_error("kvor: %s: %s\n", path,
                   check ? "cannot be converted, so it was not checked"
                         : "cannot be converted; the folder is left as it was");
        return 0;
    }
    int all = 1;
    std::vector<KvorSymDirText> texts;
    std::vector<std::string> keep = dir.others;
    for (KvorSymDirFile& f : dir.files) {
        std::string name = base + "/" + f.name;
        // A file without a symbol is left alone, as KiCad 10 leaves it.
        if (f.lib.symbols.empty() || !hooks.kept(name.c_str(), f.bytes.data(), f.bytes.size())) {
            if (!f.lib.symbols.empty()) all = 0;
            keep.push_back(f.name);
            continue;
        }
        f.lib.generator_quoted = true;
        if (f.lib.generator.empty()) kvor_sym_own_generator(&f.lib);
        std::string text;
        if (!kvor_sym_lib_text(f.lib, &text)) return 0;
        if (text == f.bytes) {
            keep.push_back(f.name);
            continue;
        }
        if (check) {
            kvor_printf("%s:%lu\n", name.c_str(),
                        hooks.first_change(f.bytes.data(), f.bytes.size(), text.data(), text.size()));
            all = 0;
            continue;
        }
        texts.push_back({f.name, std::move(text)});
    }
    if (check || texts.empty()) return all;
    if (!kvor_sym_dir_put(path, true, texts, keep)) {
        kvor_error("kvor: %s: the folder is left as it was\n", path);
        return 0;
    }
    return all;
}

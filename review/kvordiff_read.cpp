// The two sides of a comparison read as their KiCad reads them
// (kvordiff.h): a legacy library through its stores and the conversion to
// the model, a .kicad_sym file through its reader, a folder through the
// folder reader; both on threads where they can be.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <new>
#include <thread>

#include "kvorcon.h"
#include "kvordiff.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibhdr.h"
#include "kvorpar.h"
#include "kvorrun.h"
#include "kvorsym.h"
#include "kvorsym10.h"
#include "kvorsymdir.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"

namespace {

bool ends_with(const std::string& s, const char* end)
{
    size_t n = strlen(end);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, end) == 0;
}

struct File {
    FILE* f = nullptr;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (f) fclose(f);
    }
};

// Opens file for reading; 0 after a message naming it as path.
int open_input(const char* file, const char* path, File* in)
{
    in->f = fopen(file, "rb");
    int err = in->f ? 0 : errno;
    struct stat st;
    if (in->f && fstat(fileno(in->f), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err) {
        kvor_error("kvor: %s: %s\n", path, strerror(err));
        return 0;
    }
    return 1;
}

// The version of a legacy library's header line ("2.4"), read from its
// first bytes; empty when there is none.
std::string legacy_version(const char* file)
{
    File in;
    in.f = fopen(file, "rb");
    if (!in.f) return std::string();
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf - 1, in.f);
    buf[n] = 0;
    const char* v = strstr(buf, "Version ");
    if (!v) return std::string();
    v += 8;
    size_t len = strspn(v, "0123456789.");
    return std::string(v, len);
}

// A legacy library into the model, as the picture conversion reads it
// (kvor_fi and kvor_ifile are the legacy reader's; they are restored).
int read_legacy(const char* file, const char* path, KvorDiffSide* side)
{
    File in;
    if (!open_input(file, path, &in)) return 0;
    char saved[sizeof kvor_ifile];
    memcpy(saved, kvor_ifile, sizeof saved);
    FILE* saved_fi = kvor_fi;
    snprintf(kvor_ifile, sizeof kvor_ifile, "%s", path);
    kvor_fi = in.f;
    kvor_read_reset();
    int ok;
    {
        KvorWhole whole;
        // With the documentation file (beside path, which names file), on
        // threads when the library is large; without it, in one go.
        ok = side->with_doc && !strcmp(file, path) ? kvor_sym_lib_from_legacy_parallel(&whole, &side->lib) : -1;
        if (ok < 0) {
            kvor_lib_sym_read = 1;
            ok = kvor_lib_read();
            kvor_lib_sym_read = 0;
            if (ok)
                ok = kvor_sym_lib_from_legacy(KVOR_LIB_NONE, side->with_doc && !strcmp(file, path) ? path : nullptr,
                                              &side->lib);
            kvor_lib_free();
        }
        kvor_read_reset();
    }
    kvor_fi = saved_fi;
    memcpy(kvor_ifile, saved, sizeof saved);
    if (!ok) return 0;
    // What KiCad holds of a legacy library is what it reads back from its
    // upgrade (an arc's centre through its three points, a circle of no
    // radius with the least one, ...): the conversion's bytes, which are
    // KiCad's, read back, quietly (the conversion's messages were given).
    {
        std::string text;
        KvorSymLib back;
        int quiet = kvor_con_quiet;
        unsigned long said = kvor_con_dropped;
        kvor_con_quiet = 1;
        bool read = kvor_sym_lib_text(side->lib, &text) &&
                    kvor_sym_lib_read_as(text.data(), text.size(), path, &back, 9, true);
        kvor_con_quiet = quiet;
        kvor_con_dropped = said;
        if (read) side->lib = std::move(back);
    }
    side->legacy_version = legacy_version(file);
    side->kicad = 9;
    return 1;
}

int read_sym(const char* file, const char* path, bool parents, KvorDiffSide* side)
{
    File in;
    if (!open_input(file, path, &in)) return 0;
    KvorSymMap m;
    KvorBytes b;
    const char* data = "";
    size_t size = 0;
    bool mapped = false;
    if (kvor_sym_map_file(in.f, &m)) {
        // The pages read are given back as the reader goes: the model and
        // little of the input are held at once.
        data = m.data;
        size = m.size;
        mapped = true;
    } else {
        int err = kvor_file_read_all(in.f, &b);
        if (err) {
            kvor_error("kvor: %s: read error: %s\n", path, strerror(err));
            return 0;
        }
        if (b.data) data = b.data;
        size = b.size;
    }
    long version = kvor_sym_file_version(data, size);
    if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER)
        return kvor_sym_version_refuse(path, data, size, version);
    side->kicad = side->as_10 ? 10 : kvor_sym_version_kicad(version);
    return kvor_sym_lib_read_as(data, size, path, &side->lib, side->kicad, parents, mapped);
}

int read_dir(const char* file, KvorDiffSide* side)
{
    KvorSymDir dir;
    if (!kvor_sym_dir_read(file, &dir)) return 0;
    // The version and generator lines of the folder: those of its files
    // when they all say the same.
    bool first = true;
    for (const KvorSymDirFile& f : dir.files) {
        if (first) {
            side->version = f.lib.version;
            side->generator = f.lib.generator;
            side->generator_version = f.lib.generator_version;
            first = false;
        } else if (f.lib.version != side->version || f.lib.generator != side->generator ||
                   f.lib.generator_version != side->generator_version) {
            side->generator = side->generator_version = "mixed";
            if (f.lib.version != side->version) side->version = -1;
        }
    }
    kvor_sym_dir_to_10(&dir);
    kvor_sym_dir_join(&dir, &side->lib);
    side->kicad = 10;
    return 1;
}

// The KiCad that reads the file of the kind: 10 for a folder and for a
// .kicad_sym file of KiCad 10's version (read from its head), 9 otherwise.
int kicad_of(const char* file, int kind)
{
    if (kind == KVOR_DIFF_SYMDIR) return 10;
    if (kind != KVOR_DIFF_SYM && kind != KVOR_DIFF_SYMPART) return 9;
    File in;
    in.f = fopen(file, "rb");
    if (!in.f) return 9;
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf, in.f);
    long version = kvor_sym_file_version(buf, n);
    return version > 0 ? kvor_sym_version_kicad(version) : 9;
}

}  // namespace

int kvor_diff_kind(const char* path)
{
    if (!path) return -1;
    if (!strcmp(path, "/dev/null")) return KVOR_DIFF_NONE;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (ends_with(p, ".kicad_symdir")) return KVOR_DIFF_SYMDIR;
    size_t slash = p.rfind('/');
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
    if (ends_with(base, ".kicad_sym")) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return ends_with(dir, ".kicad_symdir") ? KVOR_DIFF_SYMPART : KVOR_DIFF_SYM;
    }
    if (ends_with(base, ".lib")) return KVOR_DIFF_LIB;
    return -1;
}

namespace {

int read_side(const char* file, const char* path, KvorDiffSide* side)
{
    bool with_doc = side->with_doc, as_10 = side->as_10;
    *side = KvorDiffSide();
    side->with_doc = with_doc;
    side->as_10 = as_10;
    side->path = path;
    int kind = kvor_diff_kind(path);
    // git names a file that is not there on one side /dev/null.
    if (!strcmp(file, "/dev/null")) kind = KVOR_DIFF_NONE;
    if (kind < 0) {
        kvor_error("kvor: %s: not a symbol library (.lib, .kicad_sym or .kicad_symdir)\n", path);
        return 0;
    }
    side->kind = static_cast<u_int8_t>(kind);
    int ok = 1;
    switch (kind) {
    case KVOR_DIFF_NONE: side->lib.symbols.clear(); break;
    case KVOR_DIFF_LIB: ok = read_legacy(file, path, side); break;
    case KVOR_DIFF_SYM:
    case KVOR_DIFF_SYMPART: ok = read_sym(file, path, kind == KVOR_DIFF_SYM, side); break;
    case KVOR_DIFF_SYMDIR: {
        if (!kvor_dir_is(file)) {
            kvor_error("kvor: %s: not a folder\n", path);
            return 0;
        }
        ok = read_dir(file, side);
        break;
    }
    default: break;
    }
    if (!ok) return 0;
    if (kind == KVOR_DIFF_SYM || kind == KVOR_DIFF_SYMPART) {
        side->version = side->lib.version;
        side->generator = side->lib.generator;
        side->generator_version = side->lib.generator_version;
    }
    return 1;
}

}  // namespace

int kvor_diff_read(const char* file, const char* path, KvorDiffSide* side)
{
    try {
        return read_side(file, path, side);
    } catch (const std::bad_alloc&) {
        side->lib = KvorSymLib();
        kvor_error("kvor: %s: out of memory\n", path);
        return 0;
    }
}

void kvor_diff_align(KvorDiffSide* a, KvorDiffSide* b)
{
    if (a->kicad < 10 && b->kicad < 10) return;
    // The version and generator lines are the sides' own; the reading
    // moves the library's.
    kvor_sym_lib_to_10(&a->lib);
    kvor_sym_lib_to_10(&b->lib);
}

int kvor_diff_read_both(const char* old_file, const char* old_path, const char* new_file, const char* new_path,
                        KvorDiffSide* old_side, KvorDiffSide* new_side)
{
    int ko = kvor_diff_kind(old_path), kn = kvor_diff_kind(new_path);
    if (!strcmp(old_file, "/dev/null")) ko = KVOR_DIFF_NONE;
    if (!strcmp(new_file, "/dev/null")) kn = KVOR_DIFF_NONE;
    if (ko > KVOR_DIFF_NONE && kn > KVOR_DIFF_NONE && (kicad_of(old_file, ko) == 10 || kicad_of(new_file, kn) == 10))
        old_side->as_10 = new_side->as_10 = true;
    // The legacy reader's input is the process's; the folder reader's
    // parents rule too: those are read one after the other.
    bool threads = ko > KVOR_DIFF_NONE && kn > KVOR_DIFF_NONE && !(ko == KVOR_DIFF_LIB && kn == KVOR_DIFF_LIB) &&
                   ko != KVOR_DIFF_SYMDIR && kn != KVOR_DIFF_SYMDIR && std::thread::hardware_concurrency() > 1;
    if (!threads) {
        int a = kvor_diff_read(old_file, old_path, old_side);
        int b = kvor_diff_read(new_file, new_path, new_side);
        if (a && b) kvor_diff_align(old_side, new_side);
        return a && b;
    }
    // The new side on a helper, quietly; read again in the open when it
    // failed or had anything to say, so that the messages come in order.
    int b = 0;
    bool redo = false;
    std::thread helper;
    try {
        helper = std::thread([&] {
            kvor_con_quiet = 1;
            unsigned long before = kvor_con_dropped;
            try {
                b = kvor_diff_read(new_file, new_path, new_side);
            } catch (...) {
                b = 0;
            }
            redo = !b || kvor_con_dropped != before;
            kvor_con_quiet = 0;
        });
    } catch (...) {
        int a = kvor_diff_read(old_file, old_path, old_side);
        int b = kvor_diff_read(new_file, new_path, new_side);
        if (a && b) kvor_diff_align(old_side, new_side);
        return a && b;
    }
    int a = kvor_diff_read(old_file, old_path, old_side);
    helper.join();
    if (redo) b = kvor_diff_read(new_file, new_path, new_side);
    if (a && b) kvor_diff_align(old_side, new_side);
    return a && b;
}

#include "kvorpicconv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "kvorcon.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibhdr.h"
#include "kvorout.h"
#include "kvorpar.h"
#include "kvorpichtml.h"
#include "kvorpicsvg.h"
#include "kvorrun.h"
#include "kvorsym.h"
#include "kvorsymdir.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"

u_int8_t kvor_pic_input_sym = 0;

std::string kvor_pic_library_name(const char* path)
{
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

namespace {

// The input library in the model; 0 after the readers' messages.
int load(KvorSymLib* lib)
{
    if (kvor_pic_input_sym == 2) {
        // A folder: its files read as KiCad 10 reads them, joined.
        KvorSymDir dir;
        if (!kvor_sym_dir_read(kvor_ifile, &dir)) return 0;
        kvor_sym_dir_to_10(&dir);
        kvor_sym_dir_join(&dir, lib);
        kvor_pic_kicad = 10;
        return kvor_pic_check(*lib, kvor_ifile);
    }
    if (kvor_pic_input_sym) {
        // A regular file is mapped (no copy of it to make); anything else
        // is read whole.
        KvorSymMap m;
        KvorBytes b;
        const char* data = "";
        size_t size = 0;
        if (!kvor_read_in_memory() && kvor_sym_map_file(kvor_fi, &m)) {
            data = m.data;
            size = m.size;
        } else {
            int err = kvor_file_read_all(kvor_fi, &b);
            if (err) {
                kvor_error("kvor: %s: read error: %s\n", kvor_ifile, strerror(err));
                return 0;
            }
            if (b.data) data = b.data;
            size = b.size;
        }
        // Read as the KiCad of the file's version reads it (KiCad 10 from
        // its version on); a newer version is refused before it is read.
        long version = kvor_sym_file_version(data, size);
        if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER)
            return kvor_sym_version_refuse(kvor_ifile, data, size, version);
        kvor_pic_kicad = kvor_sym_version_kicad(version);
        return kvor_sym_lib_read_as(data, size, kvor_ifile, lib, kvor_pic_kicad, true) &&
               kvor_pic_check(*lib, kvor_ifile);
    }
    kvor_pic_kicad = 9;
    // A large library is read on threads when it can be; when not, here in
    // one go (from the bytes in memory, when they were read).
    KvorWhole whole;
    int ok = kvor_sym_lib_from_legacy_parallel(&whole, lib);
    if (ok < 0) {
        kvor_lib_sym_read = 1;
        ok = kvor_lib_read();
        kvor_lib_sym_read = 0;
        if (ok) ok = kvor_sym_lib_from_legacy(KVOR_LIB_NONE, kvor_ifile, lib);
        kvor_lib_free();
    }
    // KiCad draws an upgraded library as it reads it back: an arc's centre
    // is then the one through its start, mid-point and end (the legacy
    // centre and radius, which the mid-point was made from, can lie off it
    // by a rounding of the end points).
    for (KvorSymbol& s : lib->symbols)
        for (KvorSymUnit& u : s.units)
            for (KvorSymItem& it : u.items)
                if (it.kind == KVOR_SYM_ARC) kvor_sym_arc_fix(&it, KVOR_SYM_VERSION_9);
    return ok && kvor_pic_check(*lib, kvor_ifile);
}

// The library's name: the input's base name without its extension.
std::string title() { return kvor_pic_library_name(kvor_ifile); }

int put(const std::string& s) { return kvor_out(s.data(), s.size()); }

}  // namespace

int kvor_pic_dir_recover()
{
    KvorSymLib lib;
    if (!load(&lib)) return 0;
    std::vector<KvorPicRef> refs = kvor_pic_list(lib);
    // Two pictures that take one file name (names that differ only in
    // characters a file name cannot hold): the later one is written, as
    // KiCad writes it over the earlier, and the user is told.
    std::vector<std::string> names(refs.size());
    std::map<std::string, size_t> last;
    for (size_t i = 0; i < refs.size(); i++) {
        names[i] = kvor_pic_file_name(refs[i].sym->name, refs[i].unit, refs[i].body == 2);
        auto it = last.emplace(names[i], i);
        if (!it.second) {
            const KvorSymbol* was = refs[it.first->second].sym;
            if (was != refs[i].sym)
                kvor_error("kvor: warning: symbols {%s} and {%s} take one file name {%s}; the picture of {%s} is "
                           "written\n",
                           was->name.c_str(), refs[i].sym->name.c_str(), names[i].c_str(), refs[i].sym->name.c_str());
            it.first->second = i;
        }
    }
    std::vector<size_t> todo;
    std::vector<std::string> files;
    for (size_t i = 0; i < refs.size(); i++)
        if (last[names[i]] == i) {
            todo.push_back(i);
            files.push_back(names[i]);
        }

    KvorDirAdd d;
    if (!kvor_dir_add_begin(kvor_ofile, std::move(files), &d)) return 0;
    // Picture k drawn (a unit's drawing kept for the pictures after it that
    // take it too) and written.
    struct Drawer {
        KvorPicScene sc;
        std::tuple<const KvorSymbol*, int, int> drawn{nullptr, 0, 0};
        std::string svg;
    };
    auto draw_put = [&](Drawer& w, size_t k) {
        const KvorPicRef& r = refs[todo[k]];
        auto key = std::make_tuple(r.root, r.unit, r.body);
        if (key != w.drawn) {
            kvor_pic_draw(*r.root, r.unit, r.body, &w.sc);
            w.drawn = key;
        }
        kvor_pic_fields(*r.sym, r.unit, r.units, &w.sc);
        w.svg.clear();
        kvor_pic_svg_unit(w.sc, names[todo[k]], &w.svg);
        return kvor_dir_add_put(&d, k, w.svg.data(), w.svg.size());
    };
    // On threads, in blocks taken in turn (small enough to keep every
    // helper busy to the end); a helper that fails stops quietly. This
    // thread, which takes the signals, draws nothing meanwhile: its handler
    // must find every file made so far.
    unsigned threads = kvor_pic_thread_count();
    const size_t block = std::max<size_t>(1, std::min<size_t>(16, todo.size() / (4 * threads)));
    std::vector<u_int8_t> done(todo.size(), 0);
    if (threads > 1 && todo.size() > block) {
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        kvor_par_each(threads + 1, [&](unsigned t) {
            if (!t) return;
            kvor_con_quiet = 1;
            Drawer w;
            for (size_t b; !failed && (b = next.fetch_add(block)) < todo.size();)
                for (size_t k = b; k < std::min(todo.size(), b + block) && !failed; k++) {
                    if (!draw_put(w, k)) failed = true;
                    else done[k] = 1;
                }
            kvor_con_quiet = 0;
        });
    }
    // What is left (all of it on one processor), here in order and in the
    // open, so that a failure is told as one run in order tells it.
    Drawer w;
    for (size_t k = 0; k < todo.size(); k++)
        if (!done[k] && !draw_put(w, k)) return 0;
    return kvor_dir_add_commit(&d);
}

int kvor_pic_sheet_recover()
{
    KvorSymLib lib;
    if (!load(&lib)) return 0;
    std::string svg;
    kvor_pic_svg_sheet(lib, title(), &svg);
    return put(svg);
}

int kvor_pic_html_recover()
{
    KvorSymLib lib;
    if (!load(&lib)) return 0;
    return kvor_pic_html_write(lib, title(), put);
}

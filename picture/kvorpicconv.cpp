#include "kvorpicconv.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorlib.h"
#include "kvorlibhdr.h"
#include "kvorout.h"
#include "kvorpichtml.h"
#include "kvorpicsvg.h"
#include "kvorrun.h"
#include "kvorsymdir.h"
#include "kvorsymfromlib.h"
#include "kvorsymnorm.h"

u_int8_t kvor_pic_input_sym = 0;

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
        KvorBytes b;
        int err = kvor_file_read_all(kvor_fi, &b);
        if (err) {
            kvor_error("kvor: %s: read error: %s\n", kvor_ifile, strerror(err));
            return 0;
        }
        // Read as the KiCad of the file's version reads it (KiCad 10 from
        // its version on); a newer version is refused before it is read.
        const char* data = b.data ? b.data : "";
        long version = kvor_sym_file_version(data, b.size);
        if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER)
            return kvor_sym_version_refuse(kvor_ifile, data, b.size, version);
        kvor_pic_kicad = kvor_sym_version_kicad(version);
        return kvor_sym_lib_read_as(data, b.size, kvor_ifile, lib, kvor_pic_kicad, true) &&
               kvor_pic_check(*lib, kvor_ifile);
    }
    kvor_pic_kicad = 9;
    kvor_lib_sym_read = 1;
    int ok = kvor_lib_read();
    kvor_lib_sym_read = 0;
    if (ok) ok = kvor_sym_lib_from_legacy(KVOR_LIB_NONE, kvor_ifile, lib);
    kvor_lib_free();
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
std::string title()
{
    std::string s = kvor_ifile;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

int put(const std::string& s) { return kvor_out(s.data(), s.size()); }

}  // namespace

int kvor_pic_dir_recover()
{
    KvorSymLib lib;
    if (!load(&lib)) return 0;
    std::string dir = kvor_ofile;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The drawing of a root's unit is made once for it and its derived symbols.
    std::map<std::tuple<const KvorSymbol*, int, int>, KvorPicScene> drawn;
    for (const KvorPicRef& r : kvor_pic_list(lib)) {
        auto key = std::make_tuple(r.root, r.unit, r.body);
        auto it = drawn.find(key);
        if (it == drawn.end()) {
            it = drawn.emplace(key, KvorPicScene()).first;
            kvor_pic_draw(*r.root, r.unit, r.body, &it->second);
        }
        KvorPicScene& sc = it->second;
        kvor_pic_fields(*r.sym, r.unit, r.units, &sc);
        std::string name = kvor_pic_file_name(r.sym->name, r.unit, r.body == 2);
        std::string svg;
        kvor_pic_svg_unit(sc, name, &svg);
        std::string path = dir + "/" + name;
        FILE* f = kvor_output_open(path.c_str());
        if (!f) return 0;
        kvor_fo = f;
        kvor_out_buffer(f);
        put(svg);
        int ok = kvor_output_close(f, 1);
        kvor_fo = nullptr;
        if (!ok) return 0;
    }
    return 1;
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
    std::string page;
    kvor_pic_html(lib, title(), &page);
    return put(page);
}

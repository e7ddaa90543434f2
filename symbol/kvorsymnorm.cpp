// The driver of the .kicad_sym normalisation: the input's bytes whole, the
// version rule, the reader, the generator lines, the writer.
#include "kvorsymnorm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kvorcon.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvorrun.h"
#include "kvorsym10.h"

int kvor_sym_kicad = 0;

int kvor_sym_version_rule(long version)
{
    if (version < 0) return KVOR_SYM_VERSION_NONE;
    if (version > KVOR_SYM_VERSION_10) return KVOR_SYM_VERSION_NEWER;
    if (kvor_sym_kicad == 9 && version > KVOR_SYM_VERSION_9) return KVOR_SYM_VERSION_NEWER;
    if (kvor_sym_kicad == 10) return version == KVOR_SYM_VERSION_10 ? KVOR_SYM_VERSION_OWN : KVOR_SYM_VERSION_BETWEEN;
    if (version < KVOR_SYM_VERSION_9) return KVOR_SYM_VERSION_OLDER;
    if (version != KVOR_SYM_VERSION_9 && version != KVOR_SYM_VERSION_10) return KVOR_SYM_VERSION_BETWEEN;
    return KVOR_SYM_VERSION_OWN;
}

int kvor_sym_version_kicad(long version)
{
    if (kvor_sym_kicad) return kvor_sym_kicad;
    return version > KVOR_SYM_VERSION_9 ? 10 : 9;
}

unsigned long kvor_sym_version_line(const char* data, size_t size)
{
    // The header's lists stand before the first symbol: the scan follows
    // depth, strings and comments (a "#" that begins a line, as the
    // s-expression reader takes it) only that far.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0; };
    unsigned long line = 1;
    int depth = 0;
    bool line_start = true;
    for (size_t i = 0; i < size; i++) {
        char c = data[i];
        if (blank(c)) {
            if (c == '\n') {
                line++;
                line_start = true;
            }
            continue;
        }
        if (c == '#' && line_start) {
            const void* lf = memchr(data + i, '\n', size - i);
            i = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) - 1 : size;
            continue;
        }
        line_start = false;
        if (c == '"') {
            for (i++; i < size && data[i] != '"'; i++) {
                if (data[i] == '\\' && i + 1 < size) i++;
                if (data[i] == '\n') line++;
            }
        } else if (c == '(') {
            depth++;
            if (depth != 2) continue;
            size_t j = i + 1;
            while (j < size && blank(data[j])) j++;
            auto head = [&](const char* w) {
                size_t n = strlen(w);
                if (size - j < n || memcmp(data + j, w, n) != 0) return false;
                return j + n == size || blank(data[j + n]) || data[j + n] == '(' || data[j + n] == ')' ||
                       data[j + n] == '"';
            };
            if (head("version")) return line;
            if (head("symbol")) return 0;
        } else if (c == ')') {
            if (--depth <= 0) return 0;
        }
    }
    return 0;
}

void kvor_sym_own_generator(KvorSymLib* lib)
{
    char v[16];
    snprintf(v, sizeof v, "%d.%02d", kvor_version_hi, kvor_version_lo);
    lib->generator = "kvor";
    lib->generator_version = v;
    lib->generator_quoted = true;
}

int kvor_sym_version_refuse(const char* name, const char* data, size_t size, long version)
{
    unsigned long line = kvor_sym_version_line(data, size);
    char where[32] = "";
    if (line) snprintf(where, sizeof where, ":%lu", line);
    if (kvor_sym_kicad == 9 && version <= KVOR_SYM_VERSION_10) {
        kvor_error("kvor: %s%s: format version %ld is newer than KiCad 9's %ld, which KiCad 9 cannot read; --kicad 9 "
                   "writes only what KiCad 9 reads; the file was not converted\n",
                   name, where, version, static_cast<long>(KVOR_SYM_VERSION_9));
        return 0;
    }
    kvor_error("kvor: %s%s: format version %ld is newer than %ld, the newest that kvor reads (KiCad 10's); the file "
               "was not converted\n",
               name, where, version, static_cast<long>(KVOR_SYM_VERSION_10));
    return 0;
}

namespace {

// --debug: every line of the input, as the line reader echoes its lines.
void debug_echo(const char* data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const char* e = static_cast<const char*>(memchr(data + i, '\n', size - i));
        size_t n = (e ? static_cast<size_t>(e - data) : size) - i;
        size_t k = n;
        if (k && data[i + k - 1] == '\r') k--;
        if (k) kvor_printf("%.*s\r\n", static_cast<int>(k < 4000 ? k : 4000), data + i);
        i += n + 1;
    }
}

} // namespace

int kvor_sym_recover()
{
    const char* name = kvor_ifile;
    // A regular file is mapped (its reader gives back the pages it has
    // read as it goes); anything else, and the bytes in memory of --check
    // and --in-place, are taken whole.
    KvorSymMap map;
    KvorBytes own;
    const char* data = nullptr;
    size_t size = 0;
    bool mapped = !kvor_read_in_memory() && kvor_sym_map_file(kvor_fi, &map);
    if (mapped) {
        data = map.data;
        size = map.size;
    } else if (int err = kvor_read_whole(&own, &data, &size)) {
        kvor_error("kvor: %s: read error: %s\n", name, strerror(err));
        return 0;
    }
    if (kvor_debug_mode) debug_echo(data, size);
    // A newer file is refused before it is read: its message is its version,
    // not the first list that this reader does not know.
    long version = kvor_sym_file_version(data, size);
    if (kvor_sym_version_rule(version) == KVOR_SYM_VERSION_NEWER)
        return kvor_sym_version_refuse(name, data, size, version);
    KvorSymLib lib;
    // A file of KiCad's own format or an older one keeps the form of its
    // symbols through the whole-library steps: a large one is read with
    // only what those steps need kept of its symbols, each read again when
    // it is written, so that neither its whole model nor its whole output
    // is ever held. A file that KiCad 10 converts is read as KiCad 10
    // reads it.
    int rule = kvor_sym_version_rule(version);
    int kicad = kvor_sym_version_kicad(version);
    KvorSymTexts texts;
    if (rule == KVOR_SYM_VERSION_OWN || rule == KVOR_SYM_VERSION_OLDER) {
        if (!kvor_sym_lib_read_texts(data, size, name, &lib, kicad, mapped, &texts)) return 0;
        if (mapped) texts.fd = fileno(kvor_fi);
    } else if (!kvor_sym_lib_read_as(data, size, name, &lib, kicad, true, mapped)) {
        return 0;
    }
    switch (kvor_sym_version_rule(lib.version)) {
    case KVOR_SYM_VERSION_OWN:
        // KiCad 9's or KiCad 10's own format: the file keeps its generator lines, in
        // KiCad's form (quoted, as KiCad writes every string); a file
        // without a generator gets kvor's, which made its header.
        lib.generator_quoted = true;
        if (lib.generator.empty()) kvor_sym_own_generator(&lib);
        break;
    case KVOR_SYM_VERSION_OLDER:
        lib.version = KVOR_SYM_VERSION_9;
        kvor_sym_own_generator(&lib);
        break;
    case KVOR_SYM_VERSION_BETWEEN:
        kvor_sym_lib_to_10(&lib);
        break;
    case KVOR_SYM_VERSION_NEWER:
        return kvor_sym_version_refuse(name, data, size, lib.version);
    default:
        kvor_error("kvor: %s: no (version N) list: KiCad cannot read the file\n", name);
        return 0;
    }
    // (lib.version is version, read from the same list: the form is kicad's.)
    if (!texts.spans.empty())
        return kvor_sym_lib_write_texts(lib, texts, kicad) && kvor_out_ok();
    return kvor_sym_lib_write(lib, kvor_sym_version_kicad(lib.version)) && kvor_out_ok();
}

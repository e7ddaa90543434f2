#include "kvor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "kvorcon.h"
#include "kvorlibhdr.h"
#include "kvornet.h"
#include "kvorpart.h"
#include "kvorfile.h"
#include "kvorinfo.h"
#include "kvorio.h"
#include "kvorlayer.h"
#include "kvorout.h"
#include "kvorsig.h"

int kvor_usage()
{
    kvor_printf(kvor_usage_text, kvor_version_hi, kvor_version_lo);
    return 1;
}

int kvor_version()
{
    kvor_printf("\r\nVersion %d.%02d\r\n", kvor_version_hi, kvor_version_lo);
    return 1;
}

int kvor_todo()
{
    return 1;
}

int kvor_changelog()
{
    kvor_printf("\r\nChangeLog\r\n- 2010-%02d-%02d PAD NET format added\r\n", 6, 5);
    return 1;
}

int kvor_man()
{
    kvor_printf("\nman\n\n");
    return 1;
}

int kvor_license()
{
    kvor_printf(kvor_license_text, kvor_version_hi, kvor_version_lo);
    return 1;
}

int kvor_license_ru()
{
    kvor_printf(kvor_license_ru_text, kvor_version_hi, kvor_version_lo);
    return 1;
}

int kvor_str_sort(unsigned char** nname, unsigned int ncount)
{
    if (!nname) return 0;
    for (unsigned int i = 0; i < ncount; i++) {
        for (unsigned int j = i + 1; j < ncount; j++) {
            unsigned char* a = nname[i];
            unsigned char* b = nname[j];
            bool later_smaller = b ? (a && strcmp(reinterpret_cast<char*>(b), reinterpret_cast<char*>(a)) < 0)
                                   : (a != nullptr);
            if (later_smaller) {
                nname[i] = b;
                nname[j] = a;
            }
        }
    }
    return 1;
}

int kvor_format(const char* nam)
{
    if (!nam) return KVOR_FMT_NONE;
    const char* base = strrchr(nam, '/');
    base = base ? base + 1 : nam;
    if (!*base) return KVOR_FMT_NONE;
    const char* dot = strchr(base, '.');
    if (!dot) return KVOR_FMT_NONE;
    const char* ext = dot + 1;
    if (strcmp(ext, "LIB") == 0 || strcmp(ext, "lib") == 0) return KVOR_FMT_LIB;
    if (strcmp(ext, "net") == 0) return KVOR_FMT_NET;
    return KVOR_FMT_NONE;
}

namespace {

void copy_cut(char* dst, size_t size, const char* src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Takes a file argument into a name buffer. A longer name would be cut and
// then name another file (an output cut that way could overwrite a file the
// user never named), so it ends the run as a command-line error.
void copy_file_name(char* dst, size_t size, const char* src)
{
    if (strlen(src) >= size) {
        kvor_error("kvor: file name longer than %zu bytes: {%.64s...}\n", size - 1, src);
        exit(KVOR_EXIT_USAGE);
    }
    copy_cut(dst, size, src);
}

// The informational options: name and printer.
struct KvorInfoOption {
    const char* name;
    int (*print)();
};

const KvorInfoOption kvor_info_options[] = {
    {"--help", kvor_usage},   {"--license", kvor_license}, {"--license-ru", kvor_license_ru},
    {"--version", kvor_version}, {"--todo", kvor_todo},   {"--changelog", kvor_changelog},
    {"--man", kvor_man},
};

// Scans the arguments; informational options and option errors end the
// process here.
void kvor_scan_args(int argc, char** args)
{
    for (int i = 1; i < argc; i++) {
        const char* a = args[i];
        bool known = false;
        for (const KvorInfoOption& o : kvor_info_options) {
            if (strcmp(a, o.name) == 0) {
                o.print();
                fflush(stdout);
                exit(KVOR_EXIT_OK);
            }
        }
        if (strcmp(a, "--debug") == 0) {
            kvor_debug_mode = 1;
            known = true;
        } else if (strcmp(a, "--sort") == 0) {
            if (i + 1 >= argc) {
                kvor_error("Option {%s} requiry argument\n", a);
                exit(KVOR_EXIT_USAGE);
            }
            const char* v = args[++i];
            if (!strcmp(v, "enable") || !strcmp(v, "on") || !strcmp(v, "ON")) {
                kvor_sort_enable = 1;
            } else if (!strcmp(v, "disable") || !strcmp(v, "off") || !strcmp(v, "OFF")) {
                kvor_sort_enable = 0;
            } else {
                kvor_error("Option --sort requiry argument on or off\n");
                exit(KVOR_EXIT_USAGE);
            }
            known = true;
        } else if (strcmp(a, "--part") == 0) {
            if (i + 1 >= argc) {
                kvor_error("Option %s requiry argument\r\n", a);
                exit(KVOR_EXIT_USAGE);
            }
            copy_cut(reinterpret_cast<char*>(kvor_part), sizeof kvor_part, args[++i]);
            known = true;
        }
        if (known) continue;
        if (i == argc - 2) {
            copy_file_name(kvor_ifile, sizeof kvor_ifile, a);
            copy_file_name(kvor_ofile, sizeof kvor_ofile, args[i + 1]);
            return;
        }
        if (i == argc - 1) copy_file_name(kvor_ifile, sizeof kvor_ifile, a);
    }
}

// The conversion that the dispatch table chooses, or null for none.
using KvorConversion = int (*)();
KvorConversion kvor_dispatch()
{
    bool out = kvor_ofile[0] != 0;
    if (!out) {
        if (kvor_ifmt == KVOR_FMT_LIB) return kvor_lib_recover;
        if (kvor_ifmt == KVOR_FMT_NET) return kvor_padsnet_recover;
        return nullptr;
    }
    if (kvor_ifmt == KVOR_FMT_LIB && kvor_ofmt == KVOR_FMT_LIB) return kvor_part[0] ? kvor_lib_part : kvor_lib_recover;
    if (kvor_ifmt == KVOR_FMT_NET && kvor_ofmt == KVOR_FMT_NET) return kvor_padsnet_recover;
    return nullptr;
}

const char kvor_known_formats[] =
    "the extension \"lib\" or \"LIB\" names a KiCad schematic library, \"net\" a PADS-PCB netlist, "
    "and input and output must be of one kind";

} // namespace

int kvor_main(int argc, char** args)
{
    int rvl = 1;
    static char stdout_buf[1 << 16];
    if (!isatty(STDOUT_FILENO)) setvbuf(stdout, stdout_buf, _IOFBF, sizeof stdout_buf);
    if (!kvor_sig_install()) rvl = 0;
    kvor_scan_args(argc, args);
    kvor_layer_count = 0;
    kvor_printf("\n");

    if (!kvor_ifile[0]) return rvl ? KVOR_EXIT_OK : KVOR_EXIT_FAIL;

    kvor_fi = fopen(kvor_ifile, "rb");
    struct stat st;
    int err = kvor_fi ? 0 : errno;
    if (kvor_fi && fstat(fileno(kvor_fi), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err) {
        kvor_error("Input file [%s] open error.\n", kvor_ifile);
        kvor_error("kvor: %s: %s\n", kvor_ifile, strerror(err));
        if (kvor_fi) fclose(kvor_fi);
        kvor_fi = nullptr;
        return KVOR_EXIT_FAIL;
    }
    kvor_read_reset();

    kvor_ifmt = static_cast<u_int8_t>(kvor_format(kvor_ifile));
    kvor_ofmt = static_cast<u_int8_t>(kvor_ofile[0] ? kvor_format(kvor_ofile) : KVOR_FMT_NONE);
    int (*conversion)() = kvor_dispatch();
    if (!conversion) {
        if (kvor_ofile[0])
            kvor_error("kvor: cannot convert [%s] to [%s]: %s; the output file was not touched\n", kvor_ifile,
                       kvor_ofile, kvor_known_formats);
        else
            kvor_error("kvor: cannot convert [%s]: %s\n", kvor_ifile, kvor_known_formats);
        fclose(kvor_fi);
        kvor_fi = nullptr;
        return KVOR_EXIT_FAIL;
    }

    if (kvor_ofile[0]) {
        kvor_fo = kvor_output_open(kvor_ofile);
        if (!kvor_fo) {
            fclose(kvor_fi);
            kvor_fi = nullptr;
            return KVOR_EXIT_FAIL;
        }
    } else {
        kvor_fo = stdout;
        kvor_stdout_data = 1;
    }
    kvor_out_buffer(kvor_fo, kvor_fo != stdout && kvor_output_syncs());

    int ok = conversion();
    if (!ok) rvl = 0;
    fclose(kvor_fi);
    kvor_fi = nullptr;
    if (!kvor_output_close(kvor_fo, ok)) rvl = 0;
    kvor_fo = nullptr;
    kvor_stdout_data = 0;
    return rvl ? KVOR_EXIT_OK : KVOR_EXIT_FAIL;
}

#include "kvor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kvorcon.h"
#include "kvordiff_cli.h"
#include "kvordir.h"
#include "kvorlibhdr.h"
#include "kvorlint_cli.h"
#include "kvornet.h"
#include "kvorpart.h"
#include "kvorpicconv.h"
#include "kvorfile.h"
#include "kvorinfo.h"
#include "kvorio.h"
#include "kvorlayer.h"
#include "kvorlint_page.h"
#include "kvorout.h"
#include "kvorsig.h"
#include "kvorsym.h"
#include "kvorsymdir.h"
#include "kvorsymnorm.h"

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

const KvorExtension kvor_extensions[] = {
    {"lib", KVOR_FMT_LIB, "a KiCad schematic library"},
    {"net", KVOR_FMT_NET, "a PADS-PCB netlist"},
    {"kicad_sym", KVOR_FMT_SYM, "a KiCad 6+ symbol library (read and written)"},
    {"svg", KVOR_FMT_SVG, "a sheet of a library's symbol pictures (written from a library)"},
    {"html", KVOR_FMT_HTML, "a page of a library's symbols (written from a library)"},
};
const size_t kvor_extension_count = sizeof kvor_extensions / sizeof kvor_extensions[0];

int kvor_format(const char* nam)
{
    if (!nam) return KVOR_FMT_NONE;
    const char* base = strrchr(nam, '/');
    base = base ? base + 1 : nam;
    if (!*base) return KVOR_FMT_NONE;
    const char* dot = strrchr(base, '.');
    if (!dot) return KVOR_FMT_NONE;
    for (const KvorExtension& e : kvor_extensions)
        if (strcasecmp(dot + 1, e.ext) == 0) return e.code;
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

// What the run does: one conversion of the input to the output (or standard
// output), or each file argument on its own: checked or normalised in place.
enum KvorMode { KVOR_MODE_CONVERT, KVOR_MODE_CHECK, KVOR_MODE_IN_PLACE };
KvorMode kvor_mode = KVOR_MODE_CONVERT;
std::vector<const char*> kvor_files;  // the files of --check and --in-place, in order

// With "--check" or "--in-place" anywhere among the arguments (not as the
// value of "--sort" or "--part"), every file argument is a file of its own:
// the last two are not input and output. Both at once is a command-line error.
KvorMode kvor_scan_mode(int argc, char** args)
{
    KvorMode mode = KVOR_MODE_CONVERT;
    for (int i = 1; i < argc; i++) {
        const char* a = args[i];
        if (!strcmp(a, "--sort") || !strcmp(a, "--part")) {
            i++;
            continue;
        }
        KvorMode m = !strcmp(a, "--check") ? KVOR_MODE_CHECK : !strcmp(a, "--in-place") ? KVOR_MODE_IN_PLACE : mode;
        if (m != mode && mode != KVOR_MODE_CONVERT) {
            kvor_error("kvor: --check and --in-place cannot be used together\n");
            exit(KVOR_EXIT_USAGE);
        }
        mode = m;
    }
    return mode;
}

// Scans the arguments; informational options and option errors end the
// process here.
void kvor_scan_args(int argc, char** args)
{
    kvor_mode = kvor_scan_mode(argc, args);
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
        } else if (!strcmp(a, "--kicad") || !strncmp(a, "--kicad=", 8)) {
            // The KiCad whose re-save and pictures are followed.
            const char* v = a[7] == '=' ? a + 8 : i + 1 < argc ? args[++i] : nullptr;
            if (!v || (strcmp(v, "9") && strcmp(v, "10"))) {
                kvor_error(v ? "kvor: --kicad takes 9 or 10, not {%s}\n" : "kvor: --kicad needs a value: 9 or 10\n", v);
                exit(KVOR_EXIT_USAGE);
            }
            kvor_sym_kicad = atoi(v);
            known = true;
        } else if (kvor_mode != KVOR_MODE_CONVERT && (!strcmp(a, "--check") || !strcmp(a, "--in-place"))) {
            known = true;
        }
        if (known) continue;
        if (kvor_mode != KVOR_MODE_CONVERT) {
            // Checked for length here, so that no file is done before a
            // command-line error ends the run.
            copy_file_name(kvor_ifile, sizeof kvor_ifile, a);
            kvor_files.push_back(a);
            continue;
        }
        if (i == argc - 2) {
            copy_file_name(kvor_ifile, sizeof kvor_ifile, a);
            copy_file_name(kvor_ofile, sizeof kvor_ofile, args[i + 1]);
            return;
        }
        if (i == argc - 1) copy_file_name(kvor_ifile, sizeof kvor_ifile, a);
    }
    if (kvor_mode == KVOR_MODE_CONVERT) return;
    kvor_ifile[0] = kvor_ofile[0] = 0;
    if (kvor_part[0]) {
        kvor_error("kvor: --part cannot be used with --check or --in-place\n");
        exit(KVOR_EXIT_USAGE);
    }
}

using KvorConversion = int (*)();

// The normal form of a file of format code fmt (the conversion of such a
// file to its own kind, which --check and --in-place make), or null for a
// format that has none.
KvorConversion kvor_normal_form(int fmt)
{
    if (fmt == KVOR_FMT_LIB) return kvor_lib_recover;
    if (fmt == KVOR_FMT_NET) return kvor_padsnet_recover;
    if (fmt == KVOR_FMT_SYM) return kvor_sym_recover;
    return nullptr;
}

// The conversion that the dispatch table chooses, or null for none.
KvorConversion kvor_dispatch()
{
    bool out = kvor_ofile[0] != 0;
    if (!out) return kvor_normal_form(kvor_ifmt);
    if (kvor_ifmt == KVOR_FMT_LIB && kvor_ofmt == KVOR_FMT_LIB) return kvor_part[0] ? kvor_lib_part : kvor_lib_recover;
    if (kvor_ifmt == KVOR_FMT_LIB && kvor_ofmt == KVOR_FMT_SYM) return kvor_part[0] ? kvor_lib_part_sym : kvor_lib_sym_recover;
    // The pictures of a library, either form.
    if (kvor_ifmt == KVOR_FMT_LIB || kvor_ifmt == KVOR_FMT_SYM) {
        kvor_pic_input_sym = kvor_ifmt == KVOR_FMT_SYM;
        if (kvor_ofmt == KVOR_FMT_DIR) return kvor_pic_dir_recover;
        if (kvor_ofmt == KVOR_FMT_SVG) return kvor_pic_sheet_recover;
        if (kvor_ofmt == KVOR_FMT_HTML) return kvor_pic_html_recover;
    }
    if (kvor_ifmt == KVOR_FMT_SYM && kvor_ofmt == KVOR_FMT_SYM && kvor_part[0]) return kvor_sym_part;
    if (kvor_ifmt == kvor_ofmt) return kvor_normal_form(kvor_ifmt);
    return nullptr;
}

// What the extensions name, for messages: "the extension (in any letter
// case) "lib" names a KiCad schematic library, "net" a PADS-PCB netlist, ...";
// with normal_only, only the formats that --check and --in-place take.
std::string kvor_known_formats(bool normal_only = false)
{
    std::string t = "the extension (in any letter case)";
    bool first = true;
    for (size_t i = 0; i < kvor_extension_count; i++) {
        const KvorExtension& e = kvor_extensions[i];
        if (normal_only && !kvor_normal_form(e.code)) continue;
        t += first ? " \"" : ", \"";
        t += e.ext;
        t += first ? "\" names " : "\" ";
        t += e.kind;
        first = false;
    }
    return t;
}

const char kvor_pair_rule[] =
    "and the output must be of the input's kind, or a KiCad 6+ symbol library for a KiCad schematic library";

// Opens the input file named for reading (never for writing: the input is
// not at risk); null after the messages naming it.
FILE* kvor_input_open(const char* name)
{
    FILE* f = fopen(name, "rb");
    struct stat st;
    int err = f ? 0 : errno;
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err) {
        kvor_error("Input file [%s] open error.\n", name);
        kvor_error("kvor: %s: %s\n", name, strerror(err));
        if (f) fclose(f);
        return nullptr;
    }
    return f;
}

// Reads f whole into b; 0 after a message naming the file.
int kvor_read_all(FILE* f, const char* name, KvorBytes* b)
{
    int err = kvor_file_read_all(f, b);
    if (err) kvor_error("kvor: %s: read error: %s\n", name, strerror(err));
    return err ? 0 : 1;
}

// The length of the line that starts data (n bytes), its line end with it:
// LF, CR LF and, where the lines end so (cr), a CR alone end a line.
size_t kvor_line_len(const char* data, size_t n, bool cr)
{
    for (size_t i = 0; i < n; i++) {
        if (data[i] == '\n') return i + 1;
        if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') return i + 2;
        if (data[i] == '\r' && cr) return i + 1;
    }
    return n;
}

// The number (from 1) of the first line of in that the normal form out
// does not hold as it stands, line end included.
unsigned long kvor_first_change(const char* in, size_t n, const char* out, size_t m, bool cr)
{
    unsigned long line = 1;
    while (n > 0 || m > 0) {
        size_t a = kvor_line_len(in, n, cr), b = kvor_line_len(out, m, false);
        if (a != b || memcmp(in, out, a) != 0) return line;
        in += a;
        n -= a;
        out += b;
        m -= b;
        line++;
    }
    return line;
}

// The name of a file as a shell word, for a command to copy: quoted when it
// holds anything but letters, digits and "+,-./:=@_".
std::string kvor_shell_word(const char* name)
{
    std::string w = name;
    if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,-./:=@_") ==
                          std::string::npos && w[0] != '-')
        return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// --check and --in-place never change the format version of a .kicad_sym
// file: one that the version rule moves to another version (older than
// KiCad 9's, or between KiCad 9's and KiCad 10's) is listed by --check with
// the line of its version, and left as it is by --in-place, with a message
// that tells how to upgrade it on purpose. 1 when the file keeps its version.
// The folder whose files --check and --in-place are doing, or null: a file
// of a folder is upgraded with the folder (kvor FOLDER FOLDER), where its
// parents are.
const char* kvor_sym_folder = nullptr;

int kvor_sym_version_kept(const char* name, const char* data, size_t size)
{
    long version = kvor_sym_file_version(data, size);
    int rule = kvor_sym_version_rule(version);
    if (rule != KVOR_SYM_VERSION_OLDER && rule != KVOR_SYM_VERSION_BETWEEN) return 1;
    unsigned long line = kvor_sym_version_line(data, size);
    if (!line) line = 1;
    bool check = kvor_mode == KVOR_MODE_CHECK;
    if (check) kvor_printf("%s:%lu\n", name, line);
    std::string w = kvor_shell_word(kvor_sym_folder ? kvor_sym_folder : name);
    // With --kicad 10, every older version is one that KiCad 10 moves to its own.
    bool to10 = kvor_sym_kicad == 10 && version < KVOR_SYM_VERSION_10;
    const char* than = to10 ? "is older than" : rule == KVOR_SYM_VERSION_OLDER ? "is older than KiCad 9's" : "lies between KiCad 9's %ld and";
    char what[96];
    snprintf(what, sizeof what, than, static_cast<long>(KVOR_SYM_VERSION_9));
    long to = rule == KVOR_SYM_VERSION_OLDER ? KVOR_SYM_VERSION_9 : KVOR_SYM_VERSION_10;
    kvor_error("kvor: %s:%lu: format version %ld %s%s %ld%s; %s; to upgrade it on purpose, run: kvor %s%s %s\n", name,
               line, version, what, rule == KVOR_SYM_VERSION_OLDER ? "" : " KiCad 10's", to,
               to10 ? ", to which KiCad 10 moves a file it saves" : "",
               check ? "--check does not change a file's format version" : "--in-place left the file as it was",
               to10 ? "--kicad 10 " : "", w.c_str(), w.c_str());
    return 0;
}

// Checks or normalises in place the file named, on its own: its normal form
// is made in memory, with the conversion's messages on standard error, and
// compared with its bytes. --check lists a file that would change with the
// first line that would; --in-place writes the normal form through the
// atomic replacement of the output (the input itself, synced to disk before
// it takes the input's place), only when it differs. 1 when the file is
// normal or was made so; 0 otherwise, the file as it was.
// A .kicad_sym file's first line that its normal form changes.
unsigned long kvor_sym_first_change(const char* in, size_t n, const char* out, size_t m)
{
    return kvor_first_change(in, n, out, m, false);
}

// KiCad 9 has no library folders: with --kicad 9, a folder named (input or
// output) is refused. 1 when the run may go on.
int kvor_sym_dir_allowed(const char* name)
{
    if (kvor_sym_kicad != 9) return 1;
    kvor_error("kvor: %s: --kicad 9: KiCad 9 has no library folders (.kicad_symdir), which are KiCad 10's; nothing "
               "was written\n",
               name);
    return 0;
}

int kvor_file_do(const char* name)
{
    // A library folder is the set of its files.
    if (kvor_dir_is(name)) {
        if (!kvor_sym_dir_allowed(name)) return 0;
        kvor_sym_folder = name;
        int ok = kvor_sym_dir_normal(name, kvor_mode == KVOR_MODE_CHECK, {kvor_sym_version_kept, kvor_sym_first_change});
        kvor_sym_folder = nullptr;
        return ok;
    }
    copy_cut(kvor_ifile, sizeof kvor_ifile, name);
    KvorConversion conversion = kvor_normal_form(kvor_format(name));
    if (!conversion) {
        kvor_error("kvor: cannot %s [%s]: %s\n", kvor_mode == KVOR_MODE_CHECK ? "check" : "normalise", name,
                   kvor_known_formats(true).c_str());
        return 0;
    }
    kvor_fi = kvor_input_open(name);
    if (!kvor_fi) return 0;
    KvorBytes in;
    int ok = kvor_read_all(kvor_fi, name, &in);
    char* out = nullptr;
    size_t out_size = 0;
    if (ok) {
        // The conversion reads the bytes in memory and writes into memory;
        // standard output stands as its output, so that whatever else it
        // would write there goes to standard error.
        kvor_read_reset();
        kvor_read_memory(in.data, in.size);
        kvor_fo = stdout;
        kvor_out_memory();
        ok = conversion();
        out = kvor_out_memory_take(&out_size);
        if (!out && !kvor_out_ok()) {
            kvor_error("kvor: %s: %s\n", name, strerror(kvor_out_errno()));
            ok = 0;
        }
        kvor_out_reset();
        kvor_read_reset();
        kvor_fo = nullptr;
        // The conversion's messages may not all name the file; this does.
        if (!ok)
            kvor_error("kvor: %s: %s\n", name,
                       kvor_mode == KVOR_MODE_CHECK ? "cannot be converted, so it was not checked"
                                                    : "cannot be converted; the file is left as it was");
    }
    if (ok && conversion == kvor_sym_recover) ok = kvor_sym_version_kept(name, in.data, in.size);
    if (ok) {
        bool differs = out_size != in.size || (out_size && memcmp(out, in.data, out_size) != 0);
        if (differs && kvor_mode == KVOR_MODE_CHECK) {
            // A .kicad_sym file's lines end at LF alone, as its reader counts them.
            bool cr = conversion == kvor_padsnet_recover ||
                      (conversion == kvor_lib_recover && kvor_cr_lines(in.data, in.size));
            kvor_printf("%s:%lu\n", name, kvor_first_change(in.data, in.size, out ? out : "", out_size, cr));
            ok = 0;
        } else if (differs) {
            FILE* fo = kvor_output_open(name);
            ok = fo != nullptr;
            if (fo) {
                kvor_fo = fo;
                kvor_out_buffer(fo, kvor_output_syncs());
                kvor_out(out, out_size);
                ok = kvor_output_close(fo, 1);
                kvor_out_reset();
                kvor_fo = nullptr;
            }
        }
    }
    free(out);
    fclose(kvor_fi);
    kvor_fi = nullptr;
    kvor_ifile[0] = 0;
    return ok;
}

// --check and --in-place: every file in turn, each with its own messages;
// 1 when every one was normal or made so.
int kvor_files_do()
{
    kvor_stdout_data = 1;
    int all = 1;
    for (const char* name : kvor_files)
        if (!kvor_file_do(name)) all = 0;
    kvor_stdout_data = 0;
    return all;
}

} // namespace

int kvor_main(int argc, char** args)
{
    int rvl = 1;
    static char stdout_buf[1 << 16];
    if (!isatty(STDOUT_FILENO)) setvbuf(stdout, stdout_buf, _IOFBF, sizeof stdout_buf);
    if (!kvor_sig_install()) rvl = 0;
    if (kvor_diff_asked(argc, args)) return kvor_diff_main(argc, args);
    if (kvor_lint_wanted(argc, args)) return kvor_lint_main(argc, args);
    kvor_scan_args(argc, args);
    kvor_layer_count = 0;
    if (kvor_mode != KVOR_MODE_CONVERT) {
        if (!kvor_files_do()) rvl = 0;
        return rvl ? KVOR_EXIT_OK : KVOR_EXIT_FAIL;
    }
    // Standard output is the data stream when an input and no output file
    // is named: nothing but the converted text goes there, not even the
    // empty line that precedes everything else.
    if (kvor_ifile[0] && !kvor_ofile[0])
        kvor_stdout_data = 1;
    else
        kvor_printf("\n");

    if (!kvor_ifile[0]) return rvl ? KVOR_EXIT_OK : KVOR_EXIT_FAIL;

    // Library folders: a folder in (to a folder named *.kicad_symdir, a
    // .kicad_sym file or standard output), or a .kicad_sym file split into
    // a folder named so. Any other folder as the output is not one.
    bool in_dir = kvor_dir_is(kvor_ifile), out_dir = kvor_sym_dir_named(kvor_ofile);
    if ((in_dir && (!kvor_ofile[0] || out_dir || kvor_format(kvor_ofile) == KVOR_FMT_SYM)) ||
        (out_dir && kvor_format(kvor_ifile) == KVOR_FMT_SYM)) {
        if (!kvor_sym_dir_allowed(in_dir ? kvor_ifile : kvor_ofile)) return KVOR_EXIT_FAIL;
        // With --part and an output, the part dialogue edits the folder's symbols.
        KvorSymDirEdit edit = kvor_part[0] && kvor_ofile[0] ? kvor_sym_part_dir : nullptr;
        if (!kvor_sym_dir_convert(kvor_ifile, kvor_ofile[0] ? kvor_ofile : nullptr, edit)) rvl = 0;
        kvor_stdout_data = 0;
        return rvl ? KVOR_EXIT_OK : KVOR_EXIT_FAIL;
    }

    // An existing directory takes one picture per symbol, unit and body style.
    struct stat ost;
    bool to_dir = kvor_ofile[0] && stat(kvor_ofile, &ost) == 0 && S_ISDIR(ost.st_mode);
    kvor_ofmt = static_cast<u_int8_t>(to_dir ? KVOR_FMT_DIR : kvor_ofile[0] ? kvor_format(kvor_ofile) : KVOR_FMT_NONE);
    // A folder in and pictures out: the picture conversion reads the
    // folder and draws the library it is joined into.
    bool dir_pictures =
        in_dir && (kvor_ofmt == KVOR_FMT_DIR || kvor_ofmt == KVOR_FMT_SVG || kvor_ofmt == KVOR_FMT_HTML);
    if (dir_pictures && !kvor_sym_dir_allowed(kvor_ifile)) return KVOR_EXIT_FAIL;
    if (!dir_pictures) {
        kvor_fi = kvor_input_open(kvor_ifile);
        if (!kvor_fi) return KVOR_EXIT_FAIL;
    }
    kvor_read_reset();

    kvor_ifmt = static_cast<u_int8_t>(dir_pictures ? KVOR_FMT_SYM : kvor_format(kvor_ifile));
    int (*conversion)() = kvor_dispatch();
    kvor_pic_html_notes = kvor_lint_page_notes;  // a library's page lists the conventions' findings
    if (dir_pictures) kvor_pic_input_sym = 2;
    if (!conversion) {
        if (kvor_ofile[0])
            kvor_error("kvor: cannot convert [%s] to [%s]: %s, %s; the output file was not touched\n", kvor_ifile,
                       kvor_ofile, kvor_known_formats().c_str(), kvor_pair_rule);
        else
            kvor_error("kvor: cannot convert [%s]: %s, %s\n", kvor_ifile, kvor_known_formats().c_str(),
                       kvor_pair_rule);
        if (kvor_fi) fclose(kvor_fi);
        kvor_fi = nullptr;
        return KVOR_EXIT_FAIL;
    }

    if (to_dir) {
        // The conversion opens and replaces each file of the directory itself.
        kvor_fo = nullptr;
    } else if (kvor_ofile[0]) {
        kvor_fo = kvor_output_open(kvor_ofile);
        if (!kvor_fo) {
            if (kvor_fi) fclose(kvor_fi);
            kvor_fi = nullptr;
            return KVOR_EXIT_FAIL;
        }
    } else {
        kvor_fo = stdout;
    }
    if (kvor_fo) kvor_out_buffer(kvor_fo, kvor_fo != stdout && kvor_output_syncs());

    int ok = conversion();
    if (!ok) rvl = 0;
    if (kvor_fi) fclose(kvor_fi);
    kvor_fi = nullptr;
    if (!to_dir && !kvor_output_close(kvor_fo, ok)) rvl = 0;
    kvor_fo = nullptr;
    kvor_stdout_data = 0;
    return rvl ? KVOR_EXIT_OK : KVOR_EXIT_FAIL;
}

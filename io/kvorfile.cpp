#include "kvorfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kvorrun.h"
#include "kvorcon.h"
#include "kvorout.h"

namespace {

// The temporary file being written; empty when none. Kept in a fixed array
// so that a signal handler can remove it.
char out_tmp[PATH_MAX + 64];
std::string out_target;   // the name the temporary file is renamed to
std::string out_name;     // the output name as the user gave it
bool out_direct = false;  // written in place (not a regular file)
bool out_sync = false;    // synced to disk before the rename: it replaces the input

void report(const char* what, int err)
{
    kvor_error("Output file [%s] %s: %s\n", out_name.c_str(), what, strerror(err));
}

} // namespace

FILE* kvor_output_open(const char* name)
{
    out_name = name;
    out_direct = false;
    out_sync = false;
    out_tmp[0] = 0;
    kvor_out_reset();

    struct stat st;
    bool exists = stat(name, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        report("open error", EISDIR);
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: written directly, never renamed over.
        out_direct = true;
        FILE* f = fopen(name, "wb");
        if (!f) report("open error", errno);
        return f;
    }

    // The temporary file would replace a file that the user may not write;
    // writing it in place would have been refused, so is this.
    if (exists && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
        report("open error", errno);
        return nullptr;
    }

    // The input converted in place is the user's only copy: it is replaced
    // only by a file that is on the disk, so that a system crash right after
    // the run cannot leave an empty file where the library was. Any other
    // output can be made again from its input, and is not synced: a sync
    // costs more than the whole conversion (the system writes the data out
    // on its own, and its file systems keep a file renamed over another in
    // order with its data).
    struct stat ist;
    out_sync = exists && kvor_fi && fstat(fileno(kvor_fi), &ist) == 0 && ist.st_dev == st.st_dev &&
               ist.st_ino == st.st_ino;

    out_target = name;
    mode_t mode;
    if (exists) {
        char real[PATH_MAX];
        if (realpath(name, real)) out_target = real;
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // ".NAME.kvorXXXXXX", with NAME cut so that the whole stays a valid name.
    std::string base = kvor_path_base(out_target);
    const size_t room = NAME_MAX - sizeof ".kvorXXXXXX";
    if (base.size() > room) base.resize(room);
    std::string tmpl = kvor_path_dir(out_target) + "/." + base + ".kvorXXXXXX";
    if (tmpl.size() >= sizeof out_tmp) {
        report("open error", ENAMETOOLONG);
        return nullptr;
    }
    memcpy(out_tmp, tmpl.c_str(), tmpl.size() + 1);
    int fd = mkostemp(out_tmp, O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        out_tmp[0] = 0;
        report("open error", err);
        return nullptr;
    }
    // The replacement keeps the old file's permission bits and, where the
    // system lets us, its owner and group. Neither failure is fatal: the file
    // then keeps mkostemp's private mode or our ownership. (The owner goes
    // first: a change of owner may clear mode bits.)
    int kept = 0;
    if (exists && (kept = fchown(fd, st.st_uid, st.st_gid)) != 0) kept = fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    kept = fchmod(fd, mode);
    (void)kept;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int err = errno;
        close(fd);
        kvor_output_abandon();
        report("open error", err);
        return nullptr;
    }
    // The writers gather their output in kvor_out's own buffer and hand it
    // over in blocks: a buffer of the stream would only copy it once more.
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

int kvor_output_close(FILE* fo, int ok)
{
    if (!fo) return 0;
    bool is_stdout = fo == stdout;
    int err = 0;
    kvor_out_flush();
    if (fflush(fo) != 0) err = errno;
    if (!kvor_out_ok()) err = kvor_out_errno();
    if (!err && ferror(fo)) err = EIO;
    // When the output replaces the input, the data must be on the disk
    // before the new name points at it.
    if (!is_stdout && !out_direct && out_sync && !err && ok && fsync(fileno(fo)) != 0 && errno != EINVAL)
        err = errno;
    if (!is_stdout) {
        if (fclose(fo) != 0 && !err) err = errno;
    }
    const char* shown = is_stdout ? "(standard output)" : out_name.c_str();
    if (err) {
        kvor_error("Output file [%s] write error: %s\n", shown, strerror(err));
        kvor_output_abandon();
        return 0;
    }
    if (is_stdout || out_direct) return ok;
    if (!ok) {
        kvor_output_abandon();
        return 0;
    }
    if (rename(out_tmp, out_target.c_str()) != 0) {
        report("cannot be replaced", errno);
        kvor_output_abandon();
        return 0;
    }
    out_tmp[0] = 0;
    return 1;
}

void kvor_output_abandon()
{
    if (out_tmp[0]) {
        unlink(out_tmp);
        out_tmp[0] = 0;
    }
}

int kvor_output_syncs() { return out_tmp[0] && out_sync ? 1 : 0; }

int kvor_output_private(FILE* fo) { return fo && fo != stdout && !out_direct && out_tmp[0] ? 1 : 0; }

KvorBytes::~KvorBytes() { free(data); }

int kvor_file_read_all(FILE* f, KvorBytes* b)
{
    size_t cap = 1 << 16;
    b->data = static_cast<char*>(malloc(cap));
    int err = b->data ? 0 : ENOMEM;
    while (!err) {
        if (b->size == cap) {
            char* nd = cap <= SIZE_MAX / 2 ? static_cast<char*>(realloc(b->data, cap * 2)) : nullptr;
            if (!nd) {
                err = ENOMEM;
                break;
            }
            b->data = nd;
            cap *= 2;
        }
        size_t n = fread(b->data + b->size, 1, cap - b->size, f);
        b->size += n;
        if (n == 0) {
            if (ferror(f)) err = errno ? errno : EIO;
            break;
        }
    }
    return err;
}

std::string kvor_path_dir(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string kvor_path_base(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#include "kvordir.h"
#include "kvorfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kvorcon.h"

namespace {

// The new folder being written, for the signal handler; empty when none.
char dir_tmp[PATH_MAX + 64];

// The path without the slashes that end it ("out/" is the folder "out").
std::string trimmed(const char* name)
{
    std::string s = name;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

void report(const std::string& name, const char* what, int err)
{
    kvor_error("Output folder [%s] %s: %s\n", name.c_str(), what, strerror(err));
}

// Removes the folder path and all it holds (folders in it too); the errno
// of the first failure, 0 when all went.
int remove_tree(const std::string& path)
{
    int err = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            std::string p = path + "/" + e->d_name;
            struct stat st;
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                int e2 = remove_tree(p);
                if (!err) err = e2;
            } else if (unlink(p.c_str()) != 0 && !err) {
                err = errno;
            }
        }
        closedir(dir);
    }
    if (rmdir(path.c_str()) != 0 && !err) err = errno;
    return err;
}

int sync_path(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    close(fd);
    return err;
}

// The new folder's files and the folder itself on the disk: one sync of
// the file system that holds them (much cheaper than a sync per file for
// a folder of thousands), then the folder.
int sync_all(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = syncfs(fd) != 0 ? errno : 0;
    if (!err && fsync(fd) != 0 && errno != EINVAL) err = errno;
    close(fd);
    return err;
}

// Makes the hidden folder tmpl ("...XXXXXX") and names it in *tmp and in
// dir_tmp, for the signal handler; 0 after a message naming name.
int make_tmp(const std::string& name, const std::string& tmpl, std::string* tmp)
{
    if (tmpl.size() >= sizeof dir_tmp) {
        report(name, "open error", ENAMETOOLONG);
        return 0;
    }
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    // The folder is made and named for the handler with the signals held
    // off, so that a fatal signal between the two cannot leave it behind.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    bool made = mkdtemp(buf.data()) != nullptr;
    int err = errno;
    if (made) memcpy(dir_tmp, buf.data(), tmpl.size() + 1);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (!made) {
        report(name, "open error", err);
        return 0;
    }
    *tmp = buf.data();
    return 1;
}

bool plain_name(const std::string& file)
{
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos &&
           file.find('\0') == std::string::npos;
}

// Writes all of data to fd; 0 or the errno.
int write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int kvor_dir_names(const char* path, std::vector<std::string>* names)
{
    names->clear();
    DIR* dir = opendir(path);
    if (!dir) {
        kvor_error("kvor: %s: %s\n", path, strerror(errno));
        return 0;
    }
    errno = 0;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names->push_back(e->d_name);
        errno = 0;
    }
    int err = errno;
    closedir(dir);
    if (err) {
        kvor_error("kvor: %s: %s\n", path, strerror(err));
        return 0;
    }
    std::sort(names->begin(), names->end());
    return 1;
}

int kvor_dir_is(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

KvorDirOut::~KvorDirOut()
{
    if (!tmp.empty()) {
        remove_tree(tmp);
        if (dir_tmp[0] && tmp == dir_tmp) dir_tmp[0] = 0;
    }
}

int kvor_dir_begin(const char* name, bool replace, KvorDirOut* d)
{
    d->name = name;
    d->target = trimmed(name);
    d->tmp.clear();
    struct stat st;
    d->exists = stat(d->target.c_str(), &st) == 0;
    mode_t mode;
    if (d->exists) {
        if (!S_ISDIR(st.st_mode)) {
            report(d->name, "exists and is not a folder", ENOTDIR);
            return 0;
        }
        char real[PATH_MAX];
        if (realpath(d->target.c_str(), real)) d->target = real;
        std::vector<std::string> names;
        if (!kvor_dir_names(d->target.c_str(), &names)) return 0;
        d->empty = names.empty();
        if (!d->empty && !replace) {
            report(d->name, "is not empty; kvor writes a folder only where it stands alone", ENOTEMPTY);
            return 0;
        }
        // Replacing the folder means writing in the folder that holds it.
        if (faccessat(AT_FDCWD, kvor_path_dir(d->target).c_str(), W_OK, AT_EACCESS) != 0) {
            report(d->name, "cannot be replaced", errno);
            return 0;
        }
        mode = st.st_mode & 07777;
    } else {
        if (errno != ENOENT) {
            report(d->name, "open error", errno);
            return 0;
        }
        mode_t mask = umask(0);
        umask(mask);
        mode = 0777 & ~mask;
    }
    std::string base = kvor_path_base(d->target);
    const size_t room = NAME_MAX - sizeof ".kvorXXXXXX";
    if (base.size() > room) base.resize(room);
    if (!make_tmp(d->name, kvor_path_dir(d->target) + "/." + base + ".kvorXXXXXX", &d->tmp)) return 0;
    if (d->exists) {
        int kept = chown(d->tmp.c_str(), st.st_uid, st.st_gid);
        (void)kept;
    }
    if (chmod(d->tmp.c_str(), mode | S_IRWXU) != 0) {
        report(d->name, "open error", errno);
        return 0;
    }
    // The final bits (perhaps without the owner's write) are set at the commit.
    d->sync = d->exists && !d->empty;
    return 1;
}

int kvor_dir_put(KvorDirOut* d, const std::string& file, const char* data, size_t size)
{
    if (d->tmp.empty()) return 0;
    if (!plain_name(file)) {
        kvor_error("Output folder [%s]: {%s} cannot be the name of a file\n", d->name.c_str(), file.c_str());
        return 0;
    }
    if (file.size() > NAME_MAX) {
        report(d->name + "/" + file, "open error", ENAMETOOLONG);
        return 0;
    }
    std::string p = d->tmp + "/" + file;
    // A file that replaces one of the old folder keeps its permission bits
    // and, where the system lets us, its owner and group.
    struct stat old;
    bool had = d->exists && !d->empty && lstat((d->target + "/" + file).c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && had) {
        int kept = fchown(fd, old.st_uid, old.st_gid);
        kept = fchmod(fd, old.st_mode & 07777);
        (void)kept;
    }
    if (fd < 0) {
        int err = errno;
        if (err == EEXIST)
            kvor_error("Output folder [%s]: the file {%s} comes twice (or the file system takes two names for one)\n",
                       d->name.c_str(), file.c_str());
        else
            report(d->name + "/" + file, "open error", err);
        return 0;
    }
    int err = write_all(fd, data, size);
    if (close(fd) != 0 && !err) err = errno;
    if (err) {
        report(d->name + "/" + file, "write error", err);
        return 0;
    }
    return 1;
}

int kvor_dir_keep(KvorDirOut* d, const std::string& file)
{
    if (d->tmp.empty() || !d->exists || !plain_name(file)) return 0;
    std::string from = d->target + "/" + file, to = d->tmp + "/" + file;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        report(d->name + "/" + file, "cannot be kept", errno);
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(from.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
            report(d->name + "/" + file, "cannot be kept", n < 0 ? errno : ENAMETOOLONG);
            return 0;
        }
        buf[static_cast<size_t>(n)] = 0;
        if (symlink(buf.data(), to.c_str()) != 0) {
            report(d->name + "/" + file, "cannot be kept", errno);
            return 0;
        }
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        kvor_error("Output folder [%s]: {%s} is not a file; kvor replaces the folder whole and cannot take it "
                   "over, so the folder is left as it was\n",
                   d->name.c_str(), file.c_str());
        return 0;
    }
    if (link(from.c_str(), to.c_str()) == 0) return 1;
    // A copy, where the file system has no hard links.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        report(d->name + "/" + file, "cannot be kept", errno);
        return 0;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    int err = out < 0 ? errno : 0;
    char buf[1 << 16];
    while (!err) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        err = write_all(out, buf, static_cast<size_t>(n));
    }
    close(in);
    if (out >= 0 && close(out) != 0 && !err) err = errno;
    if (err) {
        report(d->name + "/" + file, "cannot be kept", err);
        return 0;
    }
    return 1;
}

int kvor_dir_commit(KvorDirOut* d)
{
    if (d->tmp.empty()) return 0;
    int err = d->sync ? sync_all(d->tmp) : 0;
    struct stat st;
    if (!err && d->exists && stat(d->target.c_str(), &st) == 0 && chmod(d->tmp.c_str(), st.st_mode & 07777) != 0)
        err = errno;
    if (!err && !d->exists) {
        mode_t mask = umask(0);
        umask(mask);
        if (chmod(d->tmp.c_str(), 0777 & ~mask) != 0) err = errno;
    }
    if (err) {
        report(d->name, "write error", err);
        return 0;
    }
    if (!d->exists || d->empty) {
        // A new name, or an empty folder, which rename replaces as it stands.
        // Where the name was taken meanwhile by something else, rename fails.
        if (d->exists ? rename(d->tmp.c_str(), d->target.c_str()) != 0
                      : renameat2(AT_FDCWD, d->tmp.c_str(), AT_FDCWD, d->target.c_str(), RENAME_NOREPLACE) != 0 &&
                            (errno != EINVAL || rename(d->tmp.c_str(), d->target.c_str()) != 0)) {
            report(d->name, "cannot be replaced", errno);
            return 0;
        }
        d->tmp.clear();
        dir_tmp[0] = 0;
    } else {
        // The old folder and the new one change places in one step; the old
        // one, now under the hidden name, then goes.
        if (renameat2(AT_FDCWD, d->tmp.c_str(), AT_FDCWD, d->target.c_str(), RENAME_EXCHANGE) != 0) {
            report(d->name, "cannot be replaced (the file system cannot exchange two folders)", errno);
            return 0;
        }
        std::string old = d->tmp;
        d->tmp.clear();
        dir_tmp[0] = 0;
        if (int e = remove_tree(old))
            kvor_error("kvor: warning: the old content of [%s] stays in [%s]: %s\n", d->name.c_str(), old.c_str(),
                       strerror(e));
    }
    if (d->sync) sync_path(kvor_path_dir(d->target));
    return 1;
}

namespace {

// The KvorDirAdd being written, for the signal handler.
KvorDirAdd* dir_add = nullptr;

// Removes the files of d written in place, for the signal handler too: the
// path made in a buffer on the stack.
void add_unlink_in_place(const KvorDirAdd* d)
{
    char path[PATH_MAX + NAME_MAX + 2];
    size_t n = d->target.size();
    if (n >= PATH_MAX) return;
    memcpy(path, d->target.c_str(), n);
    path[n] = '/';
    for (size_t k = 0; k < d->files.size(); k++) {
        if (d->state[k].load() != 1) continue;
        const std::string& f = d->files[k];
        if (f.size() > NAME_MAX) continue;
        memcpy(path + n + 1, f.c_str(), f.size() + 1);
        unlink(path);
    }
}

}  // namespace

KvorDirAdd::~KvorDirAdd()
{
    if (dir_add == this) dir_add = nullptr;
    if (committed || !state) return;
    add_unlink_in_place(this);
    if (!tmp.empty()) {
        remove_tree(tmp);
        if (dir_tmp[0] && tmp == dir_tmp) dir_tmp[0] = 0;
    }
}

int kvor_dir_add_begin(const char* name, std::vector<std::string> files, KvorDirAdd* d)
{
    d->name = name;
    d->target = trimmed(name);
    d->tmp.clear();
    d->files = std::move(files);
    d->state.reset(new std::atomic<u_int8_t>[d->files.size()]);
    for (size_t k = 0; k < d->files.size(); k++) d->state[k] = 0;
    d->existed.assign(d->files.size(), 0);
    d->owner = pthread_self();
    struct stat st;
    if (stat(d->target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        report(d->name, "open error", stat(d->target.c_str(), &st) != 0 ? errno : ENOTDIR);
        return 0;
    }
    char real[PATH_MAX];
    if (realpath(d->target.c_str(), real)) d->target = real;
    bool replaces = false;
    for (size_t k = 0; k < d->files.size(); k++) {
        const std::string& f = d->files[k];
        if (!plain_name(f)) {
            kvor_error("Output folder [%s]: {%s} cannot be the name of a file\n", d->name.c_str(), f.c_str());
            return 0;
        }
        if (f.size() > NAME_MAX) {
            report(d->name + "/" + f, "open error", ENAMETOOLONG);
            return 0;
        }
        struct stat fs;
        if (lstat((d->target + "/" + f).c_str(), &fs) != 0) continue;
        if (S_ISDIR(fs.st_mode)) {
            report(d->name + "/" + f, "cannot be replaced", EISDIR);
            return 0;
        }
        d->existed[k] = 1;
        replaces = true;
    }
    dir_add = d;
    return !replaces || make_tmp(d->name, d->target + "/.kvorXXXXXX", &d->tmp);
}

int kvor_dir_add_put(KvorDirAdd* d, size_t k, const char* data, size_t size)
{
    if (k >= d->files.size() || d->committed) return 0;
    const std::string& f = d->files[k];
    std::string to = d->target + "/" + f, aside = d->tmp + "/" + f;
    // Written again (after a failure): what the first try left goes.
    if (u_int8_t was = d->state[k]) {
        unlink(was == 1 ? to.c_str() : aside.c_str());
        d->state[k] = 0;
    }
    // A file is marked before it is made, so that the signal handler (on
    // the thread that began) removes it whenever it comes; it first stops
    // the other threads from making more, and waits for those making one.
    bool helper = !pthread_equal(pthread_self(), d->owner);
    if (helper) {
        d->making++;
        if (d->stop) {
            d->making--;
            return 0;
        }
    }
    int fd;
    if (!d->existed[k]) {
        d->state[k] = 1;
        fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } else {
        // A file to replace: written aside, with the old one's bits and,
        // where the system lets us, its owner and group.
        struct stat old;
        bool had = lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode);
        d->state[k] = 2;
        fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 && had) {
            int kept = fchown(fd, old.st_uid, old.st_gid);
            kept = fchmod(fd, old.st_mode & 07777);
            (void)kept;
        }
        to = aside;
    }
    int err = fd < 0 ? errno : 0;
    if (fd < 0) d->state[k] = 0;
    if (helper) d->making--;
    if (fd < 0) {
        report(d->name + "/" + f, "open error", err);
        return 0;
    }
    err = write_all(fd, data, size);
    if (close(fd) != 0 && !err) err = errno;
    if (err) {
        report(d->name + "/" + f, "write error", err);
        return 0;
    }
    return 1;
}

int kvor_dir_add_commit(KvorDirAdd* d)
{
    if (d->committed || !d->state) return 0;
    for (size_t k = 0; k < d->files.size(); k++)
        if (d->state[k] == 0) return 0;
    for (size_t k = 0; k < d->files.size(); k++) {
        if (d->state[k] != 2) continue;
        const std::string& f = d->files[k];
        // The old file goes first: a rename over it would make some file
        // systems (ext4) write the new one out to the disk at once, which
        // for a folder of thousands costs seconds. A picture can be drawn
        // again from its library, and is not synced (as no output file is).
        std::string to = d->target + "/" + f;
        struct stat st;
        if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(to.c_str());
        if (rename((d->tmp + "/" + f).c_str(), to.c_str()) != 0) {
            report(d->name + "/" + f, "cannot be replaced", errno);
            return 0;
        }
        d->state[k] = 3;  // in place of the old one: kept whatever follows
    }
    d->committed = true;
    if (dir_add == d) dir_add = nullptr;
    if (!d->tmp.empty()) {
        std::string tmp = d->tmp;
        int err = rmdir(tmp.c_str()) != 0 ? remove_tree(tmp) : 0;
        d->tmp.clear();
        dir_tmp[0] = 0;
        if (err) kvor_error("kvor: warning: [%s] could not be removed: %s\n", tmp.c_str(), strerror(err));
    }
    return 1;
}

void kvor_dir_abandon()
{
    if (KvorDirAdd* d = dir_add) {
        d->stop = true;
        // At most a second for the files being made (nanosleep is safe here).
        for (int i = 0; i < 1000 && d->making.load() > 0; i++) {
            struct timespec ms = {0, 1000000};
            nanosleep(&ms, nullptr);
        }
        add_unlink_in_place(d);
        dir_add = nullptr;
    }
    if (!dir_tmp[0]) return;
    // getdents64 on a stack buffer: no allocation, no stdio.
    int fd = open(dir_tmp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buf[4096];
        // Entries removed while the folder is read may hide others: passes
        // from the start until one removes nothing.
        for (int pass = 0, removed = 1; removed && pass < 1000; pass++) {
            removed = 0;
            lseek(fd, 0, SEEK_SET);
            long n;
            while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
                for (long off = 0; off < n;) {
                    unsigned short reclen;
                    memcpy(&reclen, buf + off + 16, sizeof reclen);
                    const char* nm = buf + off + 19;
                    if (strcmp(nm, ".") && strcmp(nm, "..") && unlinkat(fd, nm, 0) == 0) removed = 1;
                    off += reclen;
                }
            }
        }
        close(fd);
    }
    rmdir(dir_tmp);
    dir_tmp[0] = 0;
}

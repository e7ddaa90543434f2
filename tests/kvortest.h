// Helpers of the test suite: a private temporary directory per test, small
// file utilities, running the built kvor as a user would (arguments in; exit
// status, standard output and standard error out), capturing what in-process
// code writes to a standard stream, and the small libraries and netlists that
// the end-to-end tests convert.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kvortest {

// A directory of its own under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvortest.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir()
    {
        if (!path_.empty()) remove_tree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // The names in the directory, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) v.push_back(e->d_name);
            closedir(d);
        }
        std::sort(v.begin(), v.end());
        return v;
    }

private:
    static void remove_tree(const std::string& p)
    {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0700);
            if (DIR* d = opendir(p.c_str())) {
                while (dirent* e = readdir(d))
                    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) remove_tree(p + "/" + e->d_name);
                closedir(d);
            }
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
    std::string path_;
};

inline bool write_file(const std::string& path, const std::string& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

inline std::string read_file(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<absent>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What a run of kvor left behind.
struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// The argument vector of a run of the built kvor with args (execv's form:
// the program first, a null last; the strings stay args').
inline std::vector<char*> kvor_argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KVOR_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs the built kvor with args in directory cwd, standard input from
// /dev/null (or stdin_path), and collects both output streams. With
// unprivileged, a run by root runs as the user nobody (status 126 when that
// is not possible), for whom file permissions hold.
inline RunResult run_kvor(const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& stdout_path = "", const std::string& stdin_path = "/dev/null",
                          bool unprivileged = false)
{
    RunResult r;
    int po[2], pe[2];
    if (pipe(po) != 0) return r;
    if (pipe(pe) != 0) {
        close(po[0]);
        close(po[1]);
        return r;
    }
    std::vector<char*> argv = kvor_argv(args);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdin_path.c_str(), O_RDONLY);
        if (in >= 0) dup2(in, 0);
        if (stdout_path.empty()) {
            dup2(po[1], 1);
        } else {
            int o = open(stdout_path.c_str(), O_WRONLY);
            if (o < 0) _exit(126);
            dup2(o, 1);
        }
        dup2(pe[1], 2);
        close(po[0]);
        close(po[1]);
        close(pe[0]);
        close(pe[1]);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(KVOR_BIN, argv.data());
        _exit(127);
    }
    close(po[1]);
    close(pe[1]);
    pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[8192];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid)
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

// What in-process code writes to standard output (fd 1) or standard error
// (fd 2) between construction and take().
class Capture {
public:
    explicit Capture(int fd) : fd_(fd)
    {
        fflush(stream());
        file_ = tmpfile();
        saved_ = dup(fd_);
        if (file_) dup2(fileno(file_), fd_);
    }
    ~Capture() { restore(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string take()
    {
        restore();
        std::string s;
        if (!file_) return s;
        rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
        fclose(file_);
        file_ = nullptr;
        return s;
    }

private:
    FILE* stream() const { return fd_ == 1 ? stdout : stderr; }
    void restore()
    {
        if (saved_ < 0) return;
        fflush(stream());
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// The conversions are written by other parts of the project; until one has
// replaced its placeholder, the tests that need it are skipped.
inline bool have_source(const char* rel) { return exists(std::string(KVOR_SOURCE_DIR) + "/" + rel); }
inline bool lib_conversion() { return !have_source("library/kvorlib_stub.cpp"); }
inline bool net_conversion() { return !have_source("netlist/kvornet_stub.cpp"); }

// A small library that converts.
const char tiny_lib[] =
    "EESchema-LIBRARY Version 2.3\n"
    "#encoding utf-8\n"
    "#\n"
    "# R\n"
    "#\n"
    "DEF R R 0 0 N Y 1 F N\n"
    "F0 \"R\" 80 0 50 V V C CNN\n"
    "F1 \"R\" 0 0 50 V V C CNN\n"
    "DRAW\n"
    "S -40 -100 40 100 0 1 10 N\n"
    "X ~ 1 0 150 50 D 50 50 1 1 P\n"
    "X ~ 2 0 -150 50 U 50 50 1 1 P\n"
    "ENDDRAW\n"
    "ENDDEF\n"
    "#\n"
    "#End Library\n";

// A file named .lib that is no library: its conversion fails.
const char bad_lib[] = "this is not a library\nDEF\n";

// A small netlist that converts.
const char tiny_net[] =
    "*PADS-PCB*\n"
    "*PART*\n"
    "R1 R0805\n"
    "R2 R0805\n"
    "*NET*\n"
    "*SIGNAL* N1\n"
    "R1.1 R2.1\n"
    "*END*\n";

} // namespace kvortest

// Helpers of the signal tests: a private temporary directory, the signal log
// (read as what a test appended to it), running the built kvor with its
// streams in files, waiting with a time-out.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sigtest {

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// A directory of the test's own, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/kvor-sig-XXXXXX";
        char* p = mkdtemp(tmpl);
        if (p) path = p;
    }
    ~TempDir()
    {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // The names in the directory that begin with prefix.
    std::vector<std::string> names(const std::string& prefix) const
    {
        std::vector<std::string> out;
        DIR* d = opendir(path.c_str());
        if (!d) return out;
        while (dirent* e = readdir(d))
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) out.push_back(e->d_name);
        closedir(d);
        return out;
    }
};

// The signal log, shared by every test that makes kvor log something. The
// tests that look at it take this lock, so that what they find appended is
// their own even under ctest -j.
const char kLogPath[] = "/var/log/kvordump";

struct LogWatch {
    int lock = -1;
    off_t start = 0;
    bool writable = false;
    LogWatch()
    {
        lock = open("/tmp/kvor-sig-log.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0) flock(lock, LOCK_EX);
        int fd = open(kLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        writable = fd >= 0;
        if (fd >= 0) close(fd);
        struct stat st;
        start = stat(kLogPath, &st) == 0 ? st.st_size : 0;
    }
    ~LogWatch()
    {
        if (lock >= 0) close(lock);
    }
    // What was appended since the watch began.
    std::string appended() const
    {
        std::string all = read_file(kLogPath);
        return static_cast<off_t>(all.size()) >= start ? all.substr(static_cast<size_t>(start)) : all;
    }
};

// Polls pred every 5 ms until it holds or seconds have passed.
inline bool wait_for(const std::function<bool()>& pred, double seconds = 10)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Starts kvor with args; standard input is /dev/null, standard output goes to
// out_fd when it is not -1, else to the file out, standard error to the file err.
inline pid_t spawn_kvor(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                        int out_fd = -1)
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; s++) signal(s, SIG_DFL);
    int in = open("/dev/null", O_RDONLY);
    int o = out_fd >= 0 ? out_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(125);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    static char bin[] = KVOR_BIN;
    argv.push_back(bin);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KVOR_BIN, argv.data());
    _exit(126);
}

// The wait status of pid, or -1 after killing it when it has not ended in time.
inline int wait_exit(pid_t pid, double seconds = 20)
{
    int status = 0;
    bool done = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (done) return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// 1 when signal sig is still pending for pid (not yet taken by a handler).
inline bool pending(pid_t pid, int sig)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    unsigned long long mask = 0;
    while (std::getline(f, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            mask |= std::strtoull(line.c_str() + 7, nullptr, 16);
    }
    return (mask >> (sig - 1)) & 1;
}

// A small library of n resistors, one component each.
inline std::string library_text(int n)
{
    std::string s = "EESchema-LIBRARY Version 2.4\n#encoding utf-8\n";
    for (int i = 0; i < n; i++) {
        std::string name = "R" + std::to_string(i);
        s += "#\n# " + name + "\n#\n";
        s += "DEF " + name + " R 0 0 N Y 1 F N\n";
        s += "F0 \"R\" 80 0 50 V V C CNN\n";
        s += "F1 \"" + name + "\" 0 0 50 V V C CNN\n";
        s += "F2 \"\" -70 0 50 V I C CNN\n";
        s += "F3 \"\" 0 0 50 H I C CNN\n";
        s += "DRAW\nS -40 -100 40 100 0 1 10 N\n";
        s += "X ~ 1 0 150 50 D 50 50 1 1 P\nX ~ 2 0 -150 50 U 50 50 1 1 P\n";
        s += "ENDDRAW\nENDDEF\n";
    }
    s += "#\n#End Library\n";
    return s;
}

} // namespace sigtest

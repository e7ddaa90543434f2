// A child process on a pseudo-terminal, for the tests of the answer reader
// and the part dialogue. The parent keeps the terminal's slave side open too,
// so that it can read the terminal's attributes at any time, also after the
// child has ended. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

class KvorPty {
public:
    // Starts fn in a child whose standard streams are the terminal (its
    // controlling terminal unless ctty is false: then a hang-up sends no
    // SIGHUP). The child ends with fn's result as its exit status.
    bool start(const std::function<int()>& fn, bool ctty = true)
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        if (tcgetattr(slave_, &initial_) != 0) return false;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            close(master_);
            if (ctty) {
                if (login_tty(dup(slave_)) != 0) _exit(120);
            } else {
                setsid();
                for (int fd = 0; fd < 3; fd++) dup2(slave_, fd);
            }
            close(slave_);
            _exit(fn());
        }
        return true;
    }

    // Starts the program at path with the arguments given (argv[0] included).
    bool exec(const char* path, char* const* argv, bool ctty = true)
    {
        return start(
            [&] {
                execv(path, argv);
                return 121;
            },
            ctty);
    }

    ~KvorPty()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const struct termios& initial() const { return initial_; }

    // Reads what the child wrote, waiting at most ms milliseconds for the first byte.
    bool pump(int ms)
    {
        if (master_ < 0) return false;
        struct pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return false;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }

    // Waits until the output from the cursor on holds text; the cursor moves behind it.
    bool expect(const std::string& text, int ms = 10000)
    {
        auto until = clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t at = out_.find(text, cursor_);
            if (at != std::string::npos) {
                cursor_ = at + text.size();
                return true;
            }
            if (clock::now() >= until) return false;
            pump(20);
        }
    }

    // The terminal's attributes as the child left them.
    bool attr(struct termios* t) const { return tcgetattr(slave_, t) == 0; }

    // 1 while the terminal is in raw mode (no line editing).
    bool raw() const
    {
        struct termios t;
        return attr(&t) && !(t.c_lflag & ICANON);
    }

    // Waits until the child has put the terminal into raw mode.
    bool wait_raw(int ms = 10000)
    {
        auto until = clock::now() + std::chrono::milliseconds(ms);
        while (!raw()) {
            if (clock::now() >= until) return false;
            pump(1);
        }
        return true;
    }

    bool send(const std::string& keys)
    {
        return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // Waits for prompt, then for raw mode, then types keys.
    bool answer(const std::string& prompt, const std::string& keys)
    {
        return expect(prompt) && wait_raw() && send(keys);
    }

    // Closes the terminal's master side: the terminal hangs up.
    void hangup()
    {
        close(master_);
        master_ = -1;
    }

    // Waits for the child's end, reading its output meanwhile; the exit
    // status, 128 + the signal for a signal, or -1 when it took more than
    // ms milliseconds (the child is then killed).
    int wait(int ms = 20000)
    {
        auto until = clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int st;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                ended_ = true;
                while (pump(0)) {
                }
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            if (clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                ended_ = true;
                return -1;
            }
            if (!pump(5)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    using clock = std::chrono::steady_clock;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string out_;
    size_t cursor_ = 0;
    struct termios initial_ {};
};

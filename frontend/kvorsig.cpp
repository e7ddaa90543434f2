#include "kvorsig.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "kvor.h"
#include "kvorcon.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorterm.h"

volatile u_int8_t sig_alrm = 0;
volatile u_int8_t debug_alrm = 1;
volatile int kvor_sig_pipe_ex = 0;
volatile int sig_chld_ex = 0;
volatile sig_atomic_t kvor_stdout_data = 0;

const KVOR_SIGDEF sigdef[] = {
    {1, kvor_bad_signal_ext},   // SIGHUP
    {2, kvor_bad_signal_ext},   // SIGINT
    {3, kvor_bad_signal_ext},   // SIGQUIT
    {4, kvor_bad_signal_ext},   // SIGILL
    {5, kvor_bad_signal_ext},   // SIGTRAP
    {6, kvor_bad_signal_ext},   // SIGABRT
    {7, kvor_bad_signal_ext},   // SIGBUS
    {8, kvor_bad_signal_ext},   // SIGFPE
    {10, kvor_bad_signal_ext},  // SIGUSR1
    {11, kvor_bad_signal_ext},  // SIGSEGV
    {12, kvor_bad_signal_ext},  // SIGUSR2
    {13, kvor_sig_pipe_ext},    // SIGPIPE
    {14, kvor_sig_alarm_ext},   // SIGALRM
    {15, kvor_sig_term_ext},    // SIGTERM
    {16, kvor_bad_signal_ext},  // SIGSTKFLT
    {17, kvor_sig_chld_ext},    // SIGCHLD
    {18, kvor_sig_note_ext},    // SIGCONT: the job was continued
    {20, kvor_bad_signal_ext},  // SIGTSTP
    {21, kvor_bad_signal_ext},  // SIGTTIN
    {22, kvor_bad_signal_ext},  // SIGTTOU
    {23, kvor_bad_signal_ext},  // SIGURG
    {24, kvor_bad_signal_ext},  // SIGXCPU
    {25, kvor_bad_signal_ext},  // SIGXFSZ
    {26, kvor_bad_signal_ext},  // SIGVTALRM
    {27, kvor_bad_signal_ext},  // SIGPROF
    {28, kvor_sig_note_ext},    // SIGWINCH: the terminal was resized
    {29, kvor_bad_signal_ext},  // SIGIO
    {30, kvor_bad_signal_ext},  // SIGPWR
    {31, kvor_bad_signal_ext},  // SIGSYS
    {0, nullptr},
};

const KVOR_SGINFO sginfo[31] = {
    {1, "1)SIGHUP - Hangup"},
    {2, "2)SIGINT - Interrupt"},
    {3, "3)SIGQUIT - Quit"},
    {4, "4)SIGILL - Illegal instruction"},
    {5, "5)SIGTRAP - trap"},
    {6, "6)SIGABRT - abort"},
    {7, "7)SIGBUS - buss error"},
    {8, "8)SIGFPE - floating point exeption"},
    {9, "9)SIGKILL - kill"},
    {10, "10)SIGUSR1 - user signal 1"},
    {11, "11)SIGSEGV - segmetation violation"},
    {12, "12)SIGUSR2 - user signal 2"},
    {13, "13)SIGPIPE - pipe"},
    {14, "14)SIGALRM - alarm"},
    {15, "15)SIGTERM - term"},
    {16, "16)SIGSTKFLT - stack failt"},
    {17, "17)SIGCHLD - children"},
    {18, "18)SIGCONT - continue"},
    {19, "19)SIGSTOP - stop"},
    {20, "20)SIGTSTP - terminal stop, terminal command"},
    {21, "21)SIGTTIN - terminal read"},
    {22, "22)SIGTTOU - terminal weite"},
    {23, "23)SIGURG - urg"},
    {24, "24)SIGXCPU - cpu limit exceeded"},
    {25, "25)SIGXFSZ - file size exceeded"},
    {26, "26)SIGVTALRM - virtual alarm clock"},
    {27, "27)SIGPROF - profilling alarm clock"},
    {28, "28)SIGWINCH - window size changed"},
    {29, "29)SIGIO - I/O"},
    {30, "30)SIGPWR - power failure restart"},
    {31, "31)SIGSYS - bad system call"},
};

namespace {

const char kvor_sig_log_name[] = "/var/log/kvordump";

// Set on the first SIGPIPE: a later one (also one raised by the handler's
// own write to the broken pipe) is only noted.
volatile sig_atomic_t pipe_seen = 0;
// Set by the fatal handler: a signal that arrives while it runs ends the
// process at once.
volatile sig_atomic_t dying = 0;

// A text assembled in a caller's buffer with async-signal-safe code only.
// Whatever does not fit is dropped.
struct SigText {
    char* buf;
    size_t size;
    size_t len = 0;

    SigText(char* b, size_t n) : buf(b), size(n) {}

    void put(const char* s)
    {
        while (*s && len < size) buf[len++] = *s++;
    }
    void put_dec(int32_t v)
    {
        char tmp[12];
        size_t n = 0;
        uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do {
            tmp[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) tmp[n++] = '-';
        while (n && len < size) buf[len++] = tmp[--n];
    }
    void put_hex(uint32_t u)
    {
        char tmp[8];
        size_t n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[u & 15];
            u >>= 4;
        } while (u);
        while (n && len < size) buf[len++] = tmp[--n];
    }
    // "{value}" after a label.
    void field(const char* label, int32_t v)
    {
        put(label);
        put(" {");
        put_dec(v);
        put("}");
    }
};

// The low 32 bits of a value, as the block shows every field.
template <typename T>
int32_t low32(T v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(v)));
}
int32_t low32p(const void* p)
{
    return low32(reinterpret_cast<uintptr_t>(p));
}

// Writes all of text to fd; 1 when it all went, 0 otherwise (errno kept).
int write_all(int fd, const char* text, size_t len)
{
    while (len) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        text += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}

// Describes, logs, and leaves the handler's errno as the interrupted code had it.
void describe_and_log(siginfo_t* sinfo, void* sptr)
{
    int saved = errno;
    kvor_sig_info(sinfo, sptr);
    kvor_sig_log(sinfo, sptr);
    errno = saved;
}

// 1 when standard output is a pipe (or a socket) that nobody reads any
// more: poll reports an error on its writing end.
int stdout_broken()
{
    struct pollfd p;
    p.fd = STDOUT_FILENO;
    p.events = 0;
    p.revents = 0;
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

// The end of a run by a signal: the terminal put back, the unfinished
// outputs removed, the signal described (when describe) and logged, status 1.
[[noreturn]] void end_by_signal(siginfo_t* sinfo, void* sptr, bool describe)
{
    if (dying) _exit(KVOR_EXIT_FAIL);
    dying = 1;
    kvor_term_restore();
    kvor_output_abandon();
    kvor_dir_abandon();
    if (describe) kvor_sig_info(sinfo, sptr);
    kvor_sig_log(sinfo, sptr);
    _exit(KVOR_EXIT_FAIL);
}

} // namespace

int kvor_signal(int snum, KVOR_SIG_FUN actn)
{
    if (snum == SIGKILL || snum == SIGSTOP) return 0;
    struct sigaction act {};
    act.sa_sigaction = actn;
    act.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
    if (sigemptyset(&act.sa_mask) != 0) {
        kvor_error("Clear nonblocked signals mask error\n");
        return 0;
    }
    static const int held[] = {SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGUSR2};
    for (int s : held) {
        if (sigaddset(&act.sa_mask, s) != 0) {
            unsigned int bits = 0;
            for (int k = 1; k <= 32; k++)
                if (sigismember(&act.sa_mask, k) == 1) bits |= 1u << (k - 1);
            kvor_error("Set nonblocked signals mask %x error\n", bits);
            return 0;
        }
    }
    if (sigaction(snum, &act, nullptr) != 0) {
        kvor_error("Set signal %d handler error\n", snum);
        return 0;
    }
    return 1;
}

int kvor_sig_install()
{
    int ok = 1;
    for (const KVOR_SIGDEF* d = sigdef; d->snum; d++)
        if (!kvor_signal(d->snum, d->sfun)) ok = 0;
    for (int s = SIGRTMIN; s < SIGRTMAX; s++)
        if (!kvor_signal(s, kvor_bad_signal_ext)) ok = 0;
    return ok;
}

void kvor_sig_term_ext(int, siginfo_t* sinfo, void* sptr)
{
    if (kill_link == 0) {
        kill_link = 1;
        describe_and_log(sinfo, sptr);
    } else {
        kill_link = kill_link + 1;
    }
}

void kvor_sig_alarm_ext(int, siginfo_t* sinfo, void* sptr)
{
    if (sig_alrm == 0 && debug_alrm != 0) describe_and_log(sinfo, sptr);
    sig_alrm = static_cast<u_int8_t>(sig_alrm + 1);
}

void kvor_sig_pipe_ext(int, siginfo_t* sinfo, void* sptr)
{
    // The reader of standard output has gone (kvor ... | head, a pager that
    // was quit): nothing more can reach it, and the run ends as it does for
    // any careful tool, without a word on the console.
    if (stdout_broken()) end_by_signal(sinfo, sptr, false);
    if (!pipe_seen) {
        pipe_seen = 1;
        describe_and_log(sinfo, sptr);
    }
    kvor_sig_pipe_ex = 1;
}

void kvor_sig_chld_ext(int, siginfo_t* sinfo, void* sptr)
{
    describe_and_log(sinfo, sptr);
    sig_chld_ex = 1;
}

void kvor_sig_note_ext(int, siginfo_t* sinfo, void* sptr)
{
    describe_and_log(sinfo, sptr);
}

void kvor_bad_signal_ext(int, siginfo_t* sinfo, void* sptr)
{
    end_by_signal(sinfo, sptr, true);
}

const char* kvor_sig_name(const siginfo_t* sinfo, char* sname, int ssize)
{
    if (!sinfo) return nullptr;
    int n = sinfo->si_signo;
    if (n < 1 || n > 31 || sginfo[n - 1].num != n) return nullptr;
    const char* text = sginfo[n - 1].name;
    if (!sname || ssize <= 1) return text;
    int i = 0;
    for (; i < ssize - 1 && text[i]; i++) sname[i] = text[i];
    sname[i] = 0;
    return sname;
}

int kvor_sig_info(const siginfo_t* sinfo, void* sptr)
{
    char buf[512];
    SigText t(buf, sizeof buf);
    if (!sinfo || !sptr) {
        t.put("Bad signal call sinfo=0x");
        t.put_hex(static_cast<uint32_t>(low32p(sinfo)));
        t.put(" , sptr=0x");
        t.put_hex(static_cast<uint32_t>(low32p(sptr)));
        t.put("\n");
        write_all(STDERR_FILENO, t.buf, t.len);
        return 0;
    }
    char name[32];
    if (kvor_sig_name(sinfo, name, sizeof name)) {
        t.put(name);
        t.put("\n");
    }
    t.field("Signal num", sinfo->si_signo);
    t.field(", errno", sinfo->si_errno);
    t.field(", code", sinfo->si_code);
    t.field("\npid", sinfo->si_pid);
    t.field(", uid", low32(sinfo->si_uid));
    t.field(", status", sinfo->si_status);
    t.field(", utime", low32(sinfo->si_utime));
    t.field(", stime", low32(sinfo->si_stime));
    t.field("\nvalue", sinfo->si_value.sival_int);
    t.field(", int", sinfo->si_int);
    t.field(", ptr", low32p(sinfo->si_ptr));
    t.field(", addr", low32p(sinfo->si_addr));
    t.field(", band", low32(sinfo->si_band));
    t.field(", fd", sinfo->si_fd);
    t.put("\nsptr {");
    t.put_hex(static_cast<uint32_t>(low32p(sptr)));
    t.put("}\n");
    // The data stream stays clean; and a broken standard output cannot carry
    // the description, so it goes to standard error instead.
    if (kvor_stdout_data || (!write_all(STDOUT_FILENO, t.buf, t.len) && errno == EPIPE))
        write_all(STDERR_FILENO, t.buf, t.len);
    return 1;
}

int kvor_sig_log(const siginfo_t* sinfo, void*)
{
    if (!sinfo) return 0;
    int fd = open(kvor_sig_log_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    char buf[48];
    SigText t(buf, sizeof buf);
    char name[32];
    if (kvor_sig_name(sinfo, name, sizeof name))
        t.put(name);
    else
        t.put_dec(sinfo->si_signo);
    t.put("\n");
    int ok = write_all(fd, t.buf, t.len);
    if (close(fd) != 0) ok = 0;
    return ok;
}

#include "kvorkey.h"

#include "kvorcon.h"
#include "kvorterm.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

volatile int kill_link = 0;

int kvor_key(u_int32_t key, u_char* buf, int len)
{
    if (!buf || len == 0) return 0;
    int klen = key < 0x100u ? 1 : key < 0x10000u ? 2 : key < 0x1000000u ? 3 : 4;
    if (klen > 1 && len < klen) return 0;
    u_int32_t v = 0;
    for (int i = 0; i < klen; i++) v |= static_cast<u_int32_t>(buf[i]) << (8 * i);
    return v == key ? klen : 0;
}

namespace {

// Zero-byte reads in a row on a descriptor marked ready after which the
// terminal counts as hung up.
const int kvor_hangup_reads = 3;

void kvor_echo(int echo, u_char c)
{
    switch (echo) {
    case 1: kvor_printf("%c", c); break;
    case 2: kvor_printf("%c", '*'); break;
    case 3: kvor_printf("%c", '$'); break;
    default: break;
    }
}

bool kvor_stopped() { return kill_link > 1; }

} // namespace

int kvor_select(char* buf, int len, int echo, int wait)
{
    if (!buf || len <= 0) return -1;
    int fd = fileno(stdin);
    if (fd < 0 || fd > 1023) {
        kvor_error("Stdin descriptor error {%d}\r\n", fd);
        return -1;
    }

    // Save first, change afterwards: from the moment the terminal is raw a
    // fatal signal's handler finds in kvor_term_save what to put back.
    struct termios attr;
    if (tcgetattr(fd, &attr) != 0) {
        kvor_error("Set terminal attribute error {%d}\r\n", errno);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        kvor_error("Set nonblock mode for standart input error\n");
        return -1;
    }
    kvor_term_save.fd = fd;
    kvor_term_save.attr = attr;
    kvor_term_save.flags = flags;
    kvor_term_save.saved = 1;
    struct termios raw = attr;
    cfmakeraw(&raw);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        int err = errno;
        kvor_term_restore();
        kvor_error("Set terminal attribute error {%d}\r\n", err);
        return -1;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        kvor_term_restore();
        kvor_error("Set nonblock mode for standart input error\n");
        return -1;
    }

    int n = 0;  // characters typed so far; may run past len
    while (n < len && buf[n]) kvor_echo(echo, static_cast<u_char>(buf[n++]));

    int rvl = 1;
    int empty_reads = 0;
    bool done = false;
    while (!done) {
        // After the second SIGTERM no call waits any more.
        if (kvor_stopped()) break;
        fd_set rset;
        FD_ZERO(&rset);
        FD_SET(fd, &rset);
        struct timeval tv;
        tv.tv_sec = wait > 0 ? wait : 0;
        tv.tv_usec = 0;
        int sel = select(fd + 1, &rset, nullptr, nullptr, &tv);
        if (kvor_stopped()) break;
        if (sel < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            rvl = -1;
            kvor_error("Select function call error {%d}", errno);
            break;
        }
        if (sel == 0) {
            if (wait <= 0) break;
            continue;
        }
        if (!FD_ISSET(fd, &rset)) continue;

        u_char chunk[32];
        ssize_t got;
        do {
            got = read(fd, chunk, sizeof chunk);
        } while (got < 0 && errno == EINTR && !kvor_stopped());
        if (kvor_stopped()) break;
        // Nothing there after all (another reader took it): wait again
        // rather than spin on the descriptor.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got < 0) {
            rvl = -1;
            kvor_error("Stdin read error {%d}\r\n", errno);
            break;
        }
        if (got == 0) {
            // Ready but nothing to read: the end of input. Once it repeats,
            // the terminal has hung up and the answer stands as it is.
            if (++empty_reads >= kvor_hangup_reads) break;
            continue;
        }
        empty_reads = 0;

        int cnt = static_cast<int>(got);
        for (int p = 0; p < cnt && !done;) {
            int klen = kvor_key(KVOR_KEY_BACKSPACE, chunk + p, cnt - p);
            if (!klen) klen = kvor_key(KVOR_KEY_DELETE, chunk + p, cnt - p);
            if (klen) {
                p += klen;
                if (n > 0) {
                    n--;
                    if (n < len) buf[n] = 0;
                    if (echo >= 1 && echo <= 3) {
                        kvor_printf("%s", "\b");
                        kvor_printf("%s", " ");
                        kvor_printf("%s", "\b");
                    }
                }
                continue;
            }
            u_char c = chunk[p];
            if (c == '\r' || c == '\n') {
                kvor_printf("\r\n");
                done = true;
            } else if (c == 27) {
                n = 0;
                kvor_printf("{Canceled}");
                done = true;
            } else {
                if (n < len) buf[n] = static_cast<char>(c);
                if (n < INT_MAX) n++;
                kvor_echo(echo, c);
                p++;
            }
        }
        if (!done && wait <= 0) break;
    }

    if (n >= len) n = len - 1;
    buf[n] = 0;

    // Both are put back whatever fails, so the terminal never stays raw.
    int frc = fcntl(fd, F_SETFL, kvor_term_save.flags);
    int trc = tcsetattr(fd, TCSANOW, &kvor_term_save.attr);
    int terr = errno;
    kvor_term_save.saved = 0;
    if (frc != 0) {
        kvor_error("Restore setting for standart input error\n");
        return -1;
    }
    if (trc != 0) {
        kvor_error("Set terminal attribute error {%d}\r\n", terr);
        rvl = -1;
    }
    return rvl < 0 ? -1 : n;
}

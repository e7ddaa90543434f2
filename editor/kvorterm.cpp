#include "kvorterm.h"

#include <fcntl.h>
#include <unistd.h>

KVOR_TERM_SAVE kvor_term_save;

int kvor_term_raw(int fd)
{
    struct termios attr;
    if (tcgetattr(fd, &attr) != 0) return 0;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return 0;
    kvor_term_save.fd = fd;
    kvor_term_save.attr = attr;
    kvor_term_save.flags = flags;
    kvor_term_save.saved = 1;
    struct termios raw = attr;
    cfmakeraw(&raw);
    if (tcsetattr(fd, TCSANOW, &raw) != 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        kvor_term_restore();
        return 0;
    }
    return 1;
}

void kvor_term_restore()
{
    if (!kvor_term_save.saved) return;
    kvor_term_save.saved = 0;
    tcsetattr(kvor_term_save.fd, TCSANOW, &kvor_term_save.attr);
    fcntl(kvor_term_save.fd, F_SETFL, kvor_term_save.flags);
}

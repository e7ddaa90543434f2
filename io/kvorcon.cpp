#include "kvorcon.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "kvorrun.h"
#include "kvorout.h"

namespace {

// Formats into buf (cut to size - 1 bytes), writes the text as plain data and
// flushes (or keeps it in keep when that is not null). Returns 1.
int kvor_con_write(FILE* stream, char* buf, int size, const char* frmt, va_list ap, std::string* keep = nullptr)
{
    int n = vsnprintf(buf, size, frmt, ap);
    if (n < 0) return 1;
    if (n >= size) n = size - 1;
    if (keep) {
        keep->append(buf, static_cast<size_t>(n));
        return 1;
    }
    fwrite(buf, 1, static_cast<size_t>(n), stream);
    fflush(stream);
    return 1;
}

} // namespace

// The process-wide buffer of kvor_printf. Signal handlers never print through
// it (they format and write on their own), so an interrupted call keeps its text.
static char pbuf[4096];

// Standard output is fully buffered when it is not a terminal; what it holds
// goes out before a diagnostic so that the two streams keep their order. A
// failure there is the output's failure when the converted text goes to
// standard output.
static void kvor_con_order()
{
    if (kvor_fo == stdout) kvor_out_flush();
    if (fflush(stdout) != 0 && kvor_fo == stdout) kvor_out_fail(errno);
}

__thread int kvor_con_quiet = 0;
__thread unsigned long kvor_con_dropped = 0;
__thread std::string* kvor_con_capture = nullptr;

int kvor_con_put(const std::string& text)
{
    if (text.empty()) return 1;
    kvor_con_order();
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    return 1;
}

int kvor_error(const char* frmt, ...)
{
    if (kvor_con_quiet) {
        kvor_con_dropped++;
        return 1;
    }
    if (!kvor_con_capture) kvor_con_order();
    char ebuf[512];
    va_list ap;
    va_start(ap, frmt);
    kvor_con_write(stderr, ebuf, sizeof ebuf, frmt, ap, kvor_con_capture);
    va_end(ap);
    return 1;
}

int kvor_debug(const char* frmt, ...)
{
    if (kvor_con_quiet) {
        kvor_con_dropped++;
        return 1;
    }
    if (!kvor_con_capture) kvor_con_order();
    char dbuf[1024];
    va_list ap;
    va_start(ap, frmt);
    kvor_con_write(stderr, dbuf, sizeof dbuf, frmt, ap, kvor_con_capture);
    va_end(ap);
    return 1;
}

int kvor_printf(const char* frmt, ...)
{
    // When standard output carries the converted text, nothing else goes
    // there: the text goes to standard error, after what standard output
    // holds (as for a diagnostic).
    FILE* to = stdout;
    if (kvor_fo == stdout) {
        kvor_con_order();
        to = stderr;
    }
    va_list ap;
    va_start(ap, frmt);
    kvor_con_write(to, pbuf, sizeof pbuf, frmt, ap);
    va_end(ap);
    return 1;
}

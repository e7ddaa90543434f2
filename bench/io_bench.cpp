// The line reader and the writer on their own, without any conversion: the
// floor under every converter built on them.
//
//   io_bench copy   IN OUT   every line read with kvor_read_line, written back
//                            with kvor_out and a line feed
//   io_bench tokens IN OUT   every line taken apart word by word with kvor_str
//                            (size_t cursor); numbers go back through
//                            kvor_out_int, other words through kvor_out, one
//                            space between words
//   io_bench printf IN OUT   as tokens, but every word written with kvor_outf
//
// Exit status 0 on success, 1 on a read or write failure, 2 on bad usage.
// bench/bench.py builds and runs it; it is not part of the product.
#include <cstdio>
#include <cstring>

#include "kvor.h"
#include "kvorio.h"
#include "kvorout.h"

namespace {

bool all_digits(const unsigned char* w)
{
    size_t i = w[0] == '-' ? 1 : 0;
    if (!w[i] || (w[i] == '0' && w[i + 1])) return false;
    for (; w[i]; i++)
        if (w[i] < '0' || w[i] > '9') return false;
    return i < 10;
}

int write_tokens(const KVOR_LINE& line, bool formatted)
{
    static unsigned char word[1 << 16];
    size_t cur = 0;
    bool first = true;
    for (;;) {
        unsigned char found = 0, cut = 0;
        kvor_str(line.buf, word, sizeof word, &cur, &cut, &found);
        if (!found) break;
        if (!first && !kvor_outc(' ')) return 0;
        first = false;
        int ok;
        if (all_digits(word)) {
            int v = 0;
            size_t c2 = 0;
            kvor_int(word, &v, &c2, nullptr);
            ok = formatted ? kvor_outf("%d", v) : kvor_out_int(v);
        } else {
            ok = formatted ? kvor_outf("%s", reinterpret_cast<char*>(word))
                           : kvor_out(word, strlen(reinterpret_cast<char*>(word)));
        }
        if (!ok) return 0;
    }
    return kvor_outc('\n');
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: io_bench copy|tokens|printf IN OUT\n");
        return 2;
    }
    int mode = strcmp(argv[1], "copy") == 0 ? 0 : strcmp(argv[1], "tokens") == 0 ? 1
             : strcmp(argv[1], "printf") == 0 ? 2 : -1;
    if (mode < 0) {
        fprintf(stderr, "io_bench: unknown mode %s\n", argv[1]);
        return 2;
    }
    kvor_fi = fopen(argv[2], "rb");
    kvor_fo = fopen(argv[3], "wb");
    if (!kvor_fi || !kvor_fo) {
        perror("io_bench");
        return 1;
    }
    static char obuf[1 << 16];
    setvbuf(kvor_fo, obuf, _IOFBF, sizeof obuf);
    kvor_out_buffer(kvor_fo);  // as a conversion's output is
    KVOR_LINE line;
    int ok = 1;
    int r;
    while (ok && (r = kvor_read_line(&line)) == 1) {
        if (mode == 0)
            ok = kvor_out(line.buf, line.len) && kvor_outc('\n');
        else
            ok = write_tokens(line, mode == 2);
    }
    kvor_line_free(&line);
    if (kvor_read_error()) ok = 0;
    if (!kvor_out_flush()) ok = 0;
    if (fclose(kvor_fo) != 0 || !kvor_out_ok()) ok = 0;
    fclose(kvor_fi);
    return ok ? 0 : 1;
}

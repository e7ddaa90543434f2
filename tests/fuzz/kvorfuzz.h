// Shared by the libFuzzer entry points (tests/fuzz/fuzz_*.cpp, clang build)
// and the regression replay (tests/test_fuzz_replay.cpp, the ordinary build):
// how an input is handed to the reader as kvor_fi and how an output is caught.
// Every check returns "" when its properties hold, else what went wrong; the
// fuzz entry points abort on a non-empty answer so that libFuzzer saves the input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvor.h"
#include "kvorio.h"
#include "kvorout.h"

namespace kvorfuzz {

// An input stream over size bytes of data. With with_fd the bytes sit in a
// memory file with a descriptor (the reader's read() path); without, in an
// fmemopen stream that has none (the reader's fread() path). Null on failure.
inline FILE* open_input(const uint8_t* data, size_t size, bool with_fd)
{
    if (!with_fd) {
        if (size == 0) return fopen("/dev/null", "rb");
        return fmemopen(const_cast<uint8_t*>(data), size, "rb");
    }
    int fd = memfd_create("kvorfuzz", MFD_CLOEXEC);
    if (fd < 0) {
        FILE* f = tmpfile();
        if (f && size && fwrite(data, 1, size, f) != size) {
            fclose(f);
            return nullptr;
        }
        if (f) rewind(f);
        return f;
    }
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

// Makes f the run's input with a fresh reader state.
inline void use_input(FILE* f)
{
    kvor_fi = f;
    kvor_read_reset();
    snprintf(kvor_ifile, sizeof kvor_ifile, "%s", "fuzz-input");
}

inline void end_input()
{
    if (kvor_fi) fclose(kvor_fi);
    kvor_fi = nullptr;
    kvor_read_reset();
}

// The output of one conversion, caught in memory as kvor_fo.
struct Output {
    char* buf = nullptr;
    size_t len = 0;
    bool ok = false;  // every write went through
};

inline bool begin_output(Output& out)
{
    kvor_out_reset();
    kvor_fo = open_memstream(&out.buf, &out.len);
    return kvor_fo != nullptr;
}

inline void end_output(Output& out)
{
    out.ok = kvor_out_ok() != 0;
    if (kvor_fo) {
        if (fflush(kvor_fo) != 0) out.ok = false;
        fclose(kvor_fo);
    }
    kvor_fo = nullptr;
    kvor_out_reset();
}

inline void free_output(Output& out)
{
    free(out.buf);
    out.buf = nullptr;
    out.len = 0;
}

// The first bytes of a text, printable, for a failure description.
inline std::string shown(const void* p, size_t n)
{
    const unsigned char* s = static_cast<const unsigned char*>(p);
    std::string r;
    for (size_t i = 0; i < n && i < 200; i++) {
        unsigned char c = s[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            r += static_cast<char>(c);
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            r += esc;
        }
    }
    if (n > 200) r += "...";
    return r;
}

// A failure of one step, named; "" stays "".
inline std::string tagged(const char* step, const std::string& fail)
{
    return fail.empty() ? fail : std::string(step) + ": " + fail;
}

// Where two outputs first differ, for a failure description.
inline std::string first_difference(const char* a, size_t an, const char* b, size_t bn)
{
    size_t i = 0;
    while (i < an && i < bn && a[i] == b[i]) i++;
    size_t from = i > 60 ? i - 60 : 0;
    return "at byte " + std::to_string(i) + " (lengths " + std::to_string(an) + ", " + std::to_string(bn) +
           "):\n  first:  " + shown(a + from, std::min<size_t>(an - from, 160)) +
           "\n  second: " + shown(b + from, std::min<size_t>(bn - from, 160));
}

} // namespace kvorfuzz

// Shared by the libFuzzer entry points (tests/fuzz/fuzz_*.cpp, clang build)
// and the regression replay (tests/test_fuzz_replay.cpp, the ordinary build):
// how an input is handed to the reader as kvor_fi and how an output is caught.
// Every check returns "" when its properties hold, else what went wrong; the
// fuzz entry points abort on a non-empty answer so that libFuzzer saves the input.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvor.h"
#include "kvorfile.h"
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

// A conversion that may run on threads (see kvorpar.h): its tuning, its
// driver, the suffix of its files and the check that its stores are empty
// after it ("" when they are).
struct FileConversion {
    size_t* min;
    size_t* piece;
    unsigned* threads;
    int (*recover)();
    const char* suffix;
    std::string (*released)();
};

// The conversion of the file in as the command line runs it: to the file out
// through its temporary file. threads 0: in one go; else on that many helper
// threads, cut at every place where a part may start. The result, and the
// output in *text.
inline int file_conversion(const FileConversion& c, const std::string& in, const std::string& out, unsigned threads,
                           std::string* text)
{
    size_t saved_min = *c.min, saved_piece = *c.piece;
    unsigned saved_threads = *c.threads;
    *c.min = threads ? 0 : SIZE_MAX;
    *c.piece = 1;
    *c.threads = threads;
    int result = -1;
    FILE* f = fopen(in.c_str(), "rb");
    if (f) {
        use_input(f);
        kvor_fo = kvor_output_open(out.c_str());
        if (kvor_fo) {
            kvor_out_buffer(kvor_fo);
            result = c.recover();
            kvor_output_close(kvor_fo, result);
            kvor_fo = nullptr;
        }
        end_input();
    }
    kvor_out_reset();
    *c.min = saved_min;
    *c.piece = saved_piece;
    *c.threads = saved_threads;
    text->clear();
    if (FILE* o = fopen(out.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, o)) > 0;) text->append(buf, n);
        fclose(o);
    }
    return result;
}

// The input converted from a file on two helper threads gives the result
// and the bytes of its conversion in one go, and leaves the stores empty.
inline std::string check_parallel(const FileConversion& c, const uint8_t* data, size_t size)
{
    const char* base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/kvorfuzz.XXXXXX";
    if (!mkdtemp(&dir[0])) return "";  // no room for files: nothing to compare
    std::string in = dir + "/in." + c.suffix, out = dir + "/out." + c.suffix;
    std::string fail;
    if (FILE* f = fopen(in.c_str(), "wb")) {
        bool written = fwrite(data, 1, size, f) == size;
        if (fclose(f) == 0 && written) {
            std::string whole, parts;
            int r1 = file_conversion(c, in, out, 0, &whole);
            remove(out.c_str());
            int r2 = file_conversion(c, in, out, 2, &parts);
            if (r1 != r2)
                fail = "on threads the result is " + std::to_string(r2) + ", in one go " + std::to_string(r1);
            else if (whole != parts)
                fail = "on threads the output differs " +
                       first_difference(whole.data(), whole.size(), parts.data(), parts.size());
            if (fail.empty()) fail = c.released();
        }
    }
    remove(out.c_str());
    remove(in.c_str());
    rmdir(dir.c_str());
    return fail;
}

} // namespace kvorfuzz

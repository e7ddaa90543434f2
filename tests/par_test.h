// Checks shared by the tests of the conversions on threads (library and
// netlist): a text is converted as the command line does it, in one go and
// on helper threads with a part cut at every place where one may start, and
// the two must give the same result, output bytes and messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "kvor.h"
#include "kvorlibhdr.h"
#include "kvorfile.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvorpar.h"
#include "kvortest.h"

namespace kvortest {

// One conversion that may run on threads: its tuning, its entry on threads,
// the release of its stores, its driver, and the suffix of its files.
struct ParFormat {
    size_t* min;
    size_t* piece;
    unsigned* threads;
    int (*parallel)(KvorWhole* whole);
    int (*release)();
    int (*recover)();
    const char* suffix;
};

struct ParConversion {
    int result = -9;
    int parallel = -9;  // what the entry on threads returned (threads only)
    std::string out;
    std::string err;
};

// Converts text as the command line does (the input file, the output through
// its temporary file), on threads when threads is above 0.
inline ParConversion par_convert(const ParFormat& f, const std::string& text, unsigned threads)
{
    ParConversion c;
    TempDir dir;
    std::string in = dir / (std::string("in.") + f.suffix), out = dir / (std::string("out.") + f.suffix);
    write_file(in, text);
    write_file(out, "old output\n");
    size_t saved_min = *f.min, saved_piece = *f.piece;
    unsigned saved_threads = *f.threads;
    *f.min = threads ? 0 : SIZE_MAX;
    *f.piece = 1;
    *f.threads = threads;
    snprintf(kvor_ifile, sizeof kvor_ifile, "in.%s", f.suffix);  // as the messages name it
    kvor_fi = fopen(in.c_str(), "rb");
    kvor_read_reset();
    kvor_fo = kvor_output_open(out.c_str());
    if (kvor_fi && kvor_fo) {
        kvor_out_buffer(kvor_fo);
        ::testing::internal::CaptureStderr();
        if (threads) {
            // Once alone, to see that the threads did convert it (or gave
            // up), then again from the start as the conversion does it.
            {
                KvorWhole whole;
                c.parallel = f.parallel(&whole);
            }
            f.release();
            fflush(kvor_fo);
            if (ftruncate(fileno(kvor_fo), 0) != 0 || fseek(kvor_fo, 0, SEEK_SET) != 0) c.parallel = -8;
            kvor_out_reset();
            kvor_out_buffer(kvor_fo);
            kvor_read_reset();
        }
        c.result = f.recover();
        kvor_output_close(kvor_fo, c.result);
        c.err = ::testing::internal::GetCapturedStderr();
        c.out = read_file(out);
    }
    if (kvor_fi) fclose(kvor_fi);
    kvor_fi = nullptr;
    kvor_fo = nullptr;
    kvor_ifile[0] = 0;
    kvor_read_reset();
    kvor_out_reset();
    *f.min = saved_min;
    *f.piece = saved_piece;
    *f.threads = saved_threads;
    return c;
}

// The conversions on one and on three threads give what the conversion in
// one go gives; threads_convert: the threads convert it themselves (else
// they give up and the whole file decides).
inline void expect_par_same(const ParFormat& f, const std::string& text, bool threads_convert)
{
    ParConversion whole = par_convert(f, text, 0);
    for (unsigned threads : {1u, 3u}) {
        ParConversion par = par_convert(f, text, threads);
        EXPECT_EQ(whole.result, par.result) << threads;
        EXPECT_EQ(whole.out, par.out) << threads;
        EXPECT_EQ(whole.err, par.err) << threads;
        EXPECT_EQ(threads_convert ? 1 : -1, par.parallel) << threads;
    }
}

// The same for the inputs that the fuzzer once found troublesome, in
// fixtures/fuzz/<target>, on two threads.
inline void expect_par_same_for_fuzz_findings(const ParFormat& f, const char* target)
{
    std::string dir = std::string(KVOR_FIXTURES) + "/fuzz/" + target;
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d);
    int seen = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string text = read_file(dir + "/" + e->d_name);
        ParConversion whole = par_convert(f, text, 0);
        ParConversion par = par_convert(f, text, 2);
        EXPECT_EQ(whole.result, par.result) << e->d_name;
        EXPECT_EQ(whole.out, par.out) << e->d_name;
        EXPECT_EQ(whole.err, par.err) << e->d_name;
        seen++;
    }
    closedir(d);
    EXPECT_GT(seen, 0);
}

} // namespace kvortest

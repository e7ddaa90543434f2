// kvor_read_whole: the rest of the input in one piece, for the readers of
// whole files, from a file (also after the line reader took lines from its
// block) and from bytes in memory (no copy).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kvorfile.h"
#include "kvorio.h"
#include "kvorrun.h"

namespace {

std::string whole(int lines_first, const std::string& bytes, bool memory, int* err)
{
    FILE* f = nullptr;
    if (memory) {
        kvor_read_memory(bytes.data(), bytes.size());
    } else {
        f = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
        kvor_fi = f;
        kvor_read_reset();
    }
    KVOR_LINE line;
    for (int i = 0; i < lines_first; i++) kvor_read_line(&line);
    kvor_line_free(&line);
    KvorBytes own;
    const char* data = nullptr;
    size_t size = 0;
    *err = kvor_read_whole(&own, &data, &size);
    std::string got(data ? data : "", data ? size : 0);
    if (memory && !*err && size) {
        EXPECT_TRUE(data >= bytes.data() && data + size == bytes.data() + bytes.size());
    }
    // Everything was taken: the line reader is at the end.
    EXPECT_EQ(0, kvor_read_line(&line));
    kvor_line_free(&line);
    kvor_fi = nullptr;
    kvor_read_reset();
    if (f) fclose(f);
    return got;
}

TEST(ReadWhole, TheRestOfTheInput)
{
    std::string big(200000, 'x');
    for (size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
    const std::string small = "(kicad_symbol_lib\n\t(version 20241209)\r\n)\n";
    for (bool memory : {false, true}) {
        int err = -1;
        EXPECT_EQ(small, whole(0, small, memory, &err)) << memory;
        EXPECT_EQ(0, err);
        EXPECT_EQ("", whole(0, "", memory, &err)) << memory;
        EXPECT_EQ(0, err);
        // After two lines: the bytes behind them, those still in the
        // reader's block first.
        EXPECT_EQ(big.substr(200), whole(2, big, memory, &err)) << memory;
        EXPECT_EQ(0, err);
    }
}

TEST(ReadWhole, NoInput)
{
    kvor_fi = nullptr;
    kvor_read_reset();
    KvorBytes own;
    const char* data = nullptr;
    size_t size = 7;
    EXPECT_EQ(EBADF, kvor_read_whole(&own, &data, &size));
    EXPECT_EQ(0u, size);
}

} // namespace

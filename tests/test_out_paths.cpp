// The writer gathers the output for its buffered stream in a buffer of its
// own and hands any other stream each piece at once. Both paths must give the
// same bytes in the same order, numbers exactly as printf writes them, and
// stop at the first failed write.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>

#include "kvor.h"
#include "kvorout.h"

namespace {

// Runs body with kvor_fo set to a temporary stream of the given buffering,
// then returns what the stream holds.
template <class F>
std::string written(int mode, F body)
{
    FILE* f = tmpfile();
    EXPECT_NE(nullptr, f);
    if (!f) return "";
    static char buf[4096];
    setvbuf(f, mode == _IONBF ? nullptr : buf, mode, mode == _IONBF ? 0 : sizeof buf);
    FILE* saved = kvor_fo;
    kvor_fo = f;
    kvor_out_reset();
    body(f);
    EXPECT_EQ(1, kvor_out_ok());
    kvor_fo = saved;
    fflush(f);
    rewind(f);
    std::string s;
    for (int c; (c = getc(f)) != EOF;) s += static_cast<char>(c);
    fclose(f);
    return s;
}

TEST(OutPaths, NumbersAsPrintfWritesThem)
{
    std::vector<long long> values = {0, 1, 9, 10, 11, 99, 100, 101, 999, 1000, 12345, -1, -9, -10, -100,
                                     INT_MAX, INT_MIN, 4294967295LL, 4294967296LL, -4294967296LL,
                                     LLONG_MAX, LLONG_MIN, 1000000000000000000LL};
    std::mt19937_64 rnd(3);
    for (int i = 0; i < 2000; i++) values.push_back(static_cast<long long>(rnd()) >> (rnd() % 63));
    std::string want;
    for (long long v : values) want += std::to_string(v) + ";";
    std::string got = written(_IOFBF, [&](FILE*) {
        for (long long v : values) ASSERT_TRUE(kvor_out_int(v) && kvor_outc(';'));
    });
    EXPECT_EQ(want, got);
    // Put into a line buffer: exactly the digits, nothing behind them.
    for (long long v : values) {
        char buf[24];
        memset(buf, '#', sizeof buf);
        size_t n = kvor_int_put(buf, v);
        ASSERT_EQ(std::to_string(v), std::string(buf, n));
        ASSERT_EQ('#', buf[n]) << v;
    }
}

class OutBuffering : public ::testing::TestWithParam<int> {};

// Pieces of every length, across many refills of a small buffer, mixed with
// the stream's own calls: the order and the bytes are kept on every kind of
// buffering (a line-buffered or unbuffered stream offers no room to copy into).
TEST_P(OutBuffering, PiecesInOrderWithTheStreamsOwnWrites)
{
    std::string want;
    std::string got = written(GetParam(), [&](FILE* f) {
        for (int round = 0; round < 300; round++) {
            std::string piece(static_cast<size_t>(round % 70), static_cast<char>('a' + round % 26));
            if (round % 5 == 4) piece += '\n';
            ASSERT_TRUE(kvor_out(piece.data(), piece.size()));
            want += piece;
            ASSERT_TRUE(kvor_outs("<s>"));
            want += "<s>";
            ASSERT_EQ(1, kvor_outf("[%d|%s]", round, "f"));
            want += "[" + std::to_string(round) + "|f]";
            fputs_unlocked("{own}", f);
            want += "{own}";
            ASSERT_TRUE(kvor_outc('.'));
            want += '.';
        }
    });
    EXPECT_EQ(want, got);
}

INSTANTIATE_TEST_SUITE_P(Out, OutBuffering, ::testing::Values(_IOFBF, _IOLBF, _IONBF),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == _IOFBF ? "full" : i.param == _IOLBF ? "line" : "none");
                         });

// A full device: the failure shows at the write that finds the buffer full,
// every later call returns 0 and the error number is kept.
TEST(OutPaths, FailureIsStickyOnAFullDevice)
{
    FILE* f = fopen("/dev/full", "w");
    if (!f) GTEST_SKIP() << "no /dev/full";
    static char buf[256];
    setvbuf(f, buf, _IOFBF, sizeof buf);
    FILE* saved = kvor_fo;
    kvor_fo = f;
    kvor_out_reset();
    int ok = 1;
    for (int i = 0; i < 1000 && ok; i++) ok = kvor_out("0123456789", 10) && kvor_out_int(i);
    EXPECT_EQ(0, ok);
    EXPECT_EQ(0, kvor_out_ok());
    EXPECT_EQ(ENOSPC, kvor_out_errno());
    EXPECT_EQ(0, kvor_outc('x'));
    EXPECT_EQ(0, kvor_out_int(5));
    kvor_fo = saved;
    kvor_out_reset();
    fclose(f);
}

// The buffered stream: pieces of every length (also longer than the buffer)
// and lines built in place reach the stream in order, only when the buffer
// is full or flushed; a reset drops what was not flushed.
TEST(OutPaths, BufferedStreamKeepsOrderAcrossFlushes)
{
    FILE* f = tmpfile();
    ASSERT_NE(nullptr, f);
    FILE* saved = kvor_fo;
    kvor_fo = f;
    kvor_out_reset();
    kvor_out_buffer(f);
    std::string want;
    std::mt19937 rnd(7);
    for (int round = 0; round < 400; round++) {
        size_t len = round % 50 == 7 ? 70000 + rnd() % 70000 : rnd() % 300;
        std::string piece(len, static_cast<char>('a' + round % 26));
        ASSERT_TRUE(kvor_out(piece.data(), piece.size()));
        want += piece;
        char* room = kvor_out_room(40);
        ASSERT_NE(nullptr, room);
        size_t n = kvor_int_put(room, round);
        room[n++] = '\n';
        kvor_out_commit(n);
        want += std::to_string(round) + "\n";
    }
    EXPECT_EQ(nullptr, kvor_out_room((1 << 16) + 1));
    fflush(f);
    EXPECT_LT(static_cast<size_t>(ftell(f)), want.size());  // the tail is still gathered
    ASSERT_EQ(1, kvor_out_flush());
    fflush(f);
    EXPECT_EQ(static_cast<long>(want.size()), ftell(f));
    ASSERT_TRUE(kvor_outs("pushed"));
    want += "pushed";
    ASSERT_EQ(1, kvor_out_push());  // through the stream's buffer as well
    struct stat st;
    ASSERT_EQ(0, fstat(fileno(f), &st));
    EXPECT_EQ(static_cast<off_t>(want.size()), st.st_size);
    ASSERT_TRUE(kvor_outs("dropped"));
    kvor_out_reset();
    kvor_fo = saved;
    fflush(f);
    rewind(f);
    std::string got;
    char buf[65536];
    for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, k);
    fclose(f);
    EXPECT_TRUE(got == want) << got.size() << " bytes, want " << want.size();
}

// A full device behind the buffer: the failure shows at the write that hands
// the buffer on (or at the flush), and stays.
TEST(OutPaths, BufferedFailureIsSticky)
{
    FILE* f = fopen("/dev/full", "w");
    if (!f) GTEST_SKIP() << "no /dev/full";
    setvbuf(f, nullptr, _IONBF, 0);
    FILE* saved = kvor_fo;
    kvor_fo = f;
    kvor_out_reset();
    kvor_out_buffer(f);
    int ok = 1;
    int i = 0;
    for (; i < 100000 && ok; i++) ok = kvor_out("0123456789", 10);
    EXPECT_EQ(0, ok);
    EXPECT_GT(i, 6000);  // the first 64 KiB were gathered without a write
    EXPECT_EQ(ENOSPC, kvor_out_errno());
    EXPECT_EQ(0, kvor_outc('x'));
    EXPECT_EQ(nullptr, kvor_out_room(10));
    EXPECT_EQ(0, kvor_out_flush());
    kvor_out_reset();
    kvor_out_buffer(f);
    ASSERT_TRUE(kvor_outs("short"));
    EXPECT_EQ(0, kvor_out_flush());
    EXPECT_EQ(ENOSPC, kvor_out_errno());
    kvor_out_reset();
    kvor_fo = saved;
    fclose(f);
}

} // namespace

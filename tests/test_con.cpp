// Console diagnostics: the length limits, texts taken as data, and the order
// of standard output and standard error when both go to one file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "kvorcon.h"
#include "kvortest.h"

namespace {

using kvortest::Capture;

TEST(Console, TextsAreCutToTheirBuffers)
{
    std::string big(5000, 'x');
    struct Case {
        int fd;
        int (*print)(const char*, ...);
        size_t limit;
    } cases[] = {{2, kvor_error, 511}, {2, kvor_debug, 1023}, {1, kvor_printf, 4095}};
    for (const Case& c : cases) {
        Capture cap(c.fd);
        EXPECT_EQ(1, c.print("%s\r\n", big.c_str()));
        EXPECT_EQ(std::string(c.limit, 'x'), cap.take()) << c.limit;
    }
    Capture cap(2);
    kvor_error("%s", std::string(511, 'y').c_str());
    EXPECT_EQ(std::string(511, 'y'), cap.take());
}

TEST(Console, ArgumentsAreWrittenAsData)
{
    Capture out(1);
    EXPECT_EQ(1, kvor_printf("{%s} %d\n", "100%d %s %n", 7));
    EXPECT_EQ("{100%d %s %n} 7\n", out.take());
    Capture err(2);
    kvor_error("Wait ALIAS, readed {%s}\r\n", "%x%%");
    EXPECT_EQ("Wait ALIAS, readed {%x%%}\r\n", err.take());
}

// With both streams on one file, the texts stand in the order of the calls,
// also when standard output still holds data of its own (a conversion that
// writes to standard output) when a diagnostic comes.
TEST(Console, StreamsKeepTheirOrder)
{
    fflush(stdout);
    fflush(stderr);
    FILE* f = tmpfile();
    ASSERT_NE(nullptr, f);
    int so = dup(1), se = dup(2);
    dup2(fileno(f), 1);
    dup2(fileno(f), 2);
    kvor_printf("one\n");
    kvor_error("two\n");
    fputs("data ", stdout);  // buffered, as the output of a conversion
    kvor_error("three\n");
    kvor_printf("four\n");
    kvor_debug("five\n");
    fflush(stdout);
    dup2(so, 1);
    dup2(se, 2);
    close(so);
    close(se);
    rewind(f);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_EQ("one\ntwo\ndata three\nfour\nfive\n", std::string(buf, n));
}

} // namespace

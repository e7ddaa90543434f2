// The fast paths of the s-expression reader: the short exact path of
// numbers against strtod, bit for bit, and the top-level scan on threads
// against the one pass (same lists, keyword, stray atom, close, and the same
// message for a faulty file), with runs cut at every kind of line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kvorsexp.h"

namespace {

u_int64_t bits(double d)
{
    u_int64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// 1 when the fast path took the word; then its value must be strtod's.
int check_number(const std::string& w)
{
    double fast = 0;
    int took = kvor_sexp_number_fast(w.data(), w.size(), &fast);
    if (took) {
        double ref = strtod(w.c_str(), nullptr);
        EXPECT_EQ(bits(ref), bits(fast)) << w << ": " << ref << " vs " << fast;
    }
    return took;
}

TEST(SexpNumberFast, TheValueOfStrtodBitForBit)
{
    struct Case {
        const char* w;
        int fast;  // 1: the short path takes it; 0: left to strtod
    } cases[] = {
        {"0", 1},
        {"-0", 1},
        {"-0.0", 1},
        {"0.000", 1},
        {"-0e5", 1},
        {"1.27", 1},
        {"-2.54", 1},
        {"0.1", 1},
        {"0.3", 1},
        {"100.0001", 1},
        {"000012.5000", 1},
        {"-0000.0001", 1},
        {".5", 1},
        {"5.", 1},
        {"1e-3", 1},
        {"2.54E+1", 1},
        {"1e22", 1},
        {"1e-22", 1},
        {"9007199254740992", 1},   // 2^53
        {"9007199254740993", 0},   // above 2^53: strtod rounds it
        {"123456789012345678", 0},  // 18 digits but above 2^53
        {"0.123456789012345", 1},  // 15 digits
        {"1.7976931348623157", 0},  // 17 digits, above 2^53
        {"1.797693134862315", 1},
        {"4.35788e-05", 1},
        {"1e23", 0},
        {"1e-23", 0},
        {"12.5e21", 1},     // 125 * 10^20
        {"1.25e-21", 0},    // 125 / 10^23: the power is beyond 10^22
        {"1e400", 0},
        {"-1e-400", 0},
        {"1e0000000000000000000001", 1},
        {"1e99999999999999999999", 0},
        {"0e99999999999999999999", 0},
        {"12345678901234567890123", 0},
        {"0.000000000000000000000000001", 0},
        {"+1", 1},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"1e", 0},
        {"1e+", 0},
        {"1x", 0},
        {"1.2.3", 0},
        {"nan", 0},
        {"inf", 0},
    };
    for (const auto& c : cases) {
        std::string w = c.w;
        EXPECT_EQ(c.fast, check_number(w)) << w;
    }
}

TEST(SexpNumberFast, RandomDecimalsAgreeWithStrtod)
{
    std::mt19937_64 rng(20261218);
    int took = 0;
    for (int i = 0; i < 300000; i++) {
        int digits = 1 + static_cast<int>(rng() % 19);
        std::string m;
        for (int k = 0; k < digits; k++) m += static_cast<char>('0' + rng() % 10);
        int point = static_cast<int>(rng() % (digits + 1));
        std::string w = (rng() & 1) ? "-" : "";
        int zeros = static_cast<int>(rng() % 4);
        w += std::string(zeros, '0');
        w += m.substr(0, point);
        if (point < digits || (rng() & 1)) w += "." + m.substr(point);
        if (w == "-" || w.empty() || w == "." || w == "-.") continue;
        if (rng() % 4 == 0) {
            w += (rng() & 1) ? "e" : "E";
            int r = static_cast<int>(rng() % 3);
            if (r == 1) w += "-";
            if (r == 2) w += "+";
            w += std::to_string(rng() % 40);
        }
        took += check_number(w);
    }
    EXPECT_GT(took, 100000);  // the sweep reaches the short path, not only strtod
}

TEST(SexpNumberFast, TakesOnlyNumberWords)
{
    // The reader tries the short path before the lexer's test of a number:
    // every word it takes must be one.
    std::mt19937_64 rng(7);
    const char alphabet[] = "0123456789.eE+-x ";
    for (int i = 0; i < 200000; i++) {
        std::string w;
        int n = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < n; k++) w += alphabet[rng() % (sizeof alphabet - 1)];
        double v;
        if (!kvor_sexp_number_fast(w.data(), w.size(), &v)) continue;
        std::string in = "(p " + w + ")";
        KvorSexp s;
        KvorSexpError e;
        size_t end;
        ASSERT_EQ(1, kvor_sexp_parse(in.data(), in.size(), 0, &s, &end, &e));
        ASSERT_EQ(2u, kvor_sexp_count(s, 1)) << w;
        EXPECT_TRUE(kvor_sexp_is_number(s, kvor_sexp_nth(s, 1, 1))) << w;
    }
}

void expect_same_top(const std::string& in, unsigned threads)
{
    KvorSexpTop a, b;
    KvorSexpError ea, eb;
    int ra = kvor_sexp_top_threads(in.data(), in.size(), &a, &ea, 1);
    int rb = kvor_sexp_top_threads(in.data(), in.size(), &b, &eb, threads);
    std::string what = std::to_string(threads) + " threads over {" + in.substr(0, 80) + "}";
    ASSERT_EQ(ra, rb) << what;
    EXPECT_EQ(a.lists, b.lists) << what;
    EXPECT_EQ(a.open, b.open) << what;
    EXPECT_EQ(a.close, b.close) << what;
    EXPECT_EQ(a.head, b.head) << what;
    EXPECT_EQ(a.head_len, b.head_len) << what;
    EXPECT_EQ(a.stray, b.stray) << what;
    if (!ra) {
        EXPECT_EQ(ea.off, eb.off) << what;
        EXPECT_EQ(ea.line, eb.line) << what;
        EXPECT_EQ(ea.col, eb.col) << what;
        EXPECT_EQ(ea.what, eb.what) << what;
    }
}

TEST(SexpTopParallel, TheListsAndMessagesOfTheOnePass)
{
    // Inputs of many lines, so that the runs begin at lines of every kind:
    // comments holding parentheses and quotes, strings holding them, a "#"
    // inside a word, CR line ends, lists across the cuts, and faults before
    // and after the outer close.
    std::string body;
    for (int i = 0; i < 40; i++) {
        body += "\t(symbol \"S" + std::to_string(i) + "\" (a b)\r\n";
        body += "# ( a comment \" with ) things\n";
        body += "\t\t(property \"x)(\\\"\" a#(b \"q\\\\\")\n";
        body += "  \t# also a comment )))\n";
        body += "\t\tw#x (y\n(z)\n) \"s\"\n\t)\n";
    }
    std::vector<std::string> inputs = {
        "(kicad_symbol_lib (version 1)\n" + body + ")\n",
        "# head\n\n(kicad_symbol_lib\n" + body + ")\n(after) \"bad\n",
        "(kicad_symbol_lib\n" + body + ") trailing words (and (lists\n",
        "(\"quoted head\"\n" + body + ")\n",
        "(\n(version 1)\n" + body + ")\n",
        "(kicad_symbol_lib stray\n" + body + " word ) ",
        "(kicad_symbol_lib\n" + body + "\nstray)\n",
        "(kicad_symbol_lib\n" + body,                                // not closed
        "(kicad_symbol_lib\n" + body + "(x \"unterminated\n" + body + ")\n",
        "(kicad_symbol_lib\n" + body + "(x \"esc\\\n\")" + body + ")\n",  // an escaped LF
        "(kicad_symbol_lib\n" + body + "))\n" + body,                  // closed early
        "word\n(kicad_symbol_lib\n" + body + ")\n",
        "\n\n\n# only a comment\n",
        "",
        "()\n",
        "(kicad_symbol_lib\n" + body + std::string(300, '(') + "\n" + std::string(300, ')') + "\n)\n",
        std::string("(kicad_symbol_lib\n") + std::string("\0(a)\0\n", 6) + body + ")\n",
    };
    for (const auto& in : inputs)
        for (unsigned t = 2; t <= 9; t++) expect_same_top(in, t);
}

TEST(SexpTopParallel, EveryCutOfAFile)
{
    // Every prefix of a small library, and the file with one byte changed
    // at every offset to each byte that matters to the lexer.
    std::string in =
        "(kicad_symbol_lib (version 20241209)\n"
        "\t(symbol \"R\" (pin_names (offset 0))\n"
        "# (comment \"\n"
        "\t\t(property \"Ref\\\"(\" \"R\" (at 0 0 0))\n"
        "\t\t(symbol \"R_0_1\" (rectangle (start -1.016 -2.54) (end 1.016 2.54)))\n"
        "\t)\n"
        "\t(symbol \"C\" (extends \"R\"))\n"
        ")\n";
    for (size_t n = 0; n <= in.size(); n++)
        for (unsigned t : {2u, 3u, 5u, 8u}) expect_same_top(in.substr(0, n), t);
    const char bytes[] = {'(', ')', '"', '\\', '\n', '#', ' ', 'x'};
    for (size_t i = 0; i < in.size(); i++) {
        for (char b : bytes) {
            std::string m = in;
            m[i] = b;
            expect_same_top(m, 4);
        }
    }
}

}  // namespace

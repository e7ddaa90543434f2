// The line reader takes its input a block at a time and a run of bytes at a
// time: lines, line ends and runs of blanks that straddle a block edge or the
// growth of the line buffer must come out exactly as a byte-by-byte reading
// gives them. Compared here against a plain byte-by-byte reader on inputs
// that cross many block edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kvor.h"
#include "kvorio.h"

namespace {

// The lines of data as the reader's rules give them, one byte at a time:
// line ends skipped between lines, tab and vertical tab as a space, a blank
// after a collected blank dropped, every other byte kept.
std::vector<std::string> lines_by_bytes(const std::string& data)
{
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        while (i < data.size() && (data[i] == '\r' || data[i] == '\n')) i++;
        if (i == data.size()) return out;
        std::string line;
        for (; i < data.size() && data[i] != '\r' && data[i] != '\n'; i++) {
            char b = data[i] == '\t' || data[i] == '\v' ? ' ' : data[i];
            if (b == ' ' && !line.empty() && line.back() == ' ') continue;
            line += b;
        }
        if (i < data.size()) i++;
        out.push_back(line);
    }
}

// data as the reader's input (a temporary file as kvor_fi, or with memory
// the bytes themselves) while it lives; the old input afterwards.
struct InputOf {
    FILE* file = tmpfile();
    FILE* saved = kvor_fi;
    InputOf(const std::string& data, bool memory = false)
    {
        EXPECT_NE(nullptr, file);
        if (!file) return;
        fwrite(data.data(), 1, data.size(), file);
        rewind(file);
        kvor_fi = file;
        kvor_read_reset();
        if (memory) kvor_read_memory(data.data(), data.size());
    }
    ~InputOf()
    {
        kvor_fi = saved;
        kvor_read_reset();
        if (file) fclose(file);
    }
    InputOf(const InputOf&) = delete;
    InputOf& operator=(const InputOf&) = delete;
};

// The lines kvor_read_line delivers from data, then the end.
std::vector<std::string> lines_by_reader(const std::string& data, bool* ended_ok)
{
    InputOf input(data);
    std::vector<std::string> out;
    if (!input.file) return out;
    KVOR_LINE line;
    int r;
    while ((r = kvor_read_line(&line)) == 1) out.emplace_back(reinterpret_cast<char*>(line.buf), line.len);
    *ended_ok = r == 0 && line.buf && line.buf[0] == 0 && line.len == 0 && kvor_read_line(&line) == 0;
    kvor_line_free(&line);
    return out;
}

struct BlockCase {
    const char* name;
    std::string data;
};

std::string random_text(unsigned seed, size_t size, const std::string& alphabet)
{
    std::mt19937 rnd(seed);
    std::string s;
    s.reserve(size);
    while (s.size() < size) s += alphabet[rnd() % alphabet.size()];
    return s;
}

std::vector<BlockCase> block_cases()
{
    const size_t block = 1 << 16;
    std::vector<BlockCase> v;
    // Blanks, line ends of every kind and high bytes in short lines (a line
    // holding a NUL byte ends the input: the fuzz replay covers that).
    v.push_back({"mixed_bytes", random_text(1, 5 * block + 123, std::string("ab  \t\v\r\n\r\nxyz") + "\x80\xff")});
    // Long runs of blanks and long lines: runs cross block edges and the
    // growth of the line buffer.
    v.push_back({"blank_runs", random_text(2, 4 * block, std::string(40, ' ') + std::string(20, '\t') + "q\n")});
    // One line longer than a block (and than 16-bit positions), blanks in it.
    v.push_back({"line_over_a_block", random_text(3, 3 * block + 7, "abc d\t") + "\r\nend"});
    // A CR LF pair split by the block edge, a blank run ending on it.
    std::string split(block - 1, 'x');
    split += "\r\n  \t tail\r";
    split += std::string(block - 3, ' ') + "\n\n\nlast";
    v.push_back({"cr_lf_on_the_edge", split});
    // A blank as the last byte of a block, then another as the first of the next.
    std::string edge(block - 2, 'y');
    edge += "  z\n";
    v.push_back({"blank_on_the_edge", edge});
    // Only line ends; only blanks.
    v.push_back({"only_line_ends", std::string(block + 5, '\n') + std::string(7, '\r')});
    v.push_back({"only_blanks", std::string(2 * block + 1, ' ')});
    v.push_back({"empty", ""});
    // The last line with and without its line end; a lone CR at the very end.
    v.push_back({"short_with_end", "one\ntwo\r\n"});
    v.push_back({"short_without_end", "one\n  two  "});
    v.push_back({"cr_at_the_end", "one\rtwo\r"});
    return v;
}

class ReaderBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReaderBlocks, SameLinesAsByteByByte)
{
    const BlockCase& c = GetParam();
    bool ended_ok = false;
    std::vector<std::string> got = lines_by_reader(c.data, &ended_ok);
    std::vector<std::string> want = lines_by_bytes(c.data);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(want[i], got[i]) << "line " << i;
    EXPECT_TRUE(ended_ok) << "the end of the input gives 0 and an empty line, also when asked again";
}

// What the reader tells about each line of data, read from a file or from
// memory, folding or keeping blanks: the line, its number, whether the input
// was at its end after it; then the same after the end.
std::vector<std::string> reading(const std::string& data, bool memory, bool keep)
{
    InputOf input(data, memory);
    std::vector<std::string> out;
    if (!input.file) return out;
    KVOR_LINE line;
    line.keep = keep ? 1 : 0;
    int r;
    while ((r = kvor_read_line(&line)) == 1)
        out.push_back(std::string(reinterpret_cast<char*>(line.buf), line.len) + "|" +
                      std::to_string(kvor_read_line_no()) + "|" + std::to_string(kvor_read_at_end()));
    out.push_back("end " + std::to_string(r) + "|" + std::to_string(kvor_read_line_no()) + "|" +
                  std::to_string(kvor_read_at_end()) + "|" + std::to_string(kvor_read_error()));
    kvor_line_free(&line);
    return out;
}

TEST_P(ReaderBlocks, SameFromMemoryAsFromTheFile)
{
    const BlockCase& c = GetParam();
    for (bool keep : {false, true}) {
        std::vector<std::string> file = reading(c.data, false, keep), memory = reading(c.data, true, keep);
        ASSERT_EQ(file.size(), memory.size()) << keep;
        for (size_t i = 0; i < file.size(); i++) ASSERT_EQ(file[i], memory[i]) << "line " << i << ", keep " << keep;
    }
}

INSTANTIATE_TEST_SUITE_P(Io, ReaderBlocks, ::testing::ValuesIn(block_cases()),
                         [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

} // namespace

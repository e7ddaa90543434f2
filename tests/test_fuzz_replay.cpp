// Replays the saved fuzz inputs of tests/fixtures/fuzz/<target>/ through the
// fuzz targets' own checks (tests/fuzz/kvorfuzz_*.h), so that every input
// that once broke a property stays covered by the ordinary build and ctest.
// The other fixtures of tests/fixtures/ go through the same checks too.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/kvorfuzz_diff.h"
#include "fuzz/kvorfuzz_lib.h"
#include "fuzz/kvorfuzz_lines.h"
#include "fuzz/kvorfuzz_net.h"
#include "fuzz/kvorfuzz_sym.h"

namespace {

using Check = std::string (*)(const uint8_t*, size_t);

struct ReplaySet {
    const char* name;  // the target's directory under fixtures/fuzz/
    Check check;
    std::vector<const char*> also;  // directories of ordinary fixtures (under fixtures/) fed in as well
};

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
    }
    closedir(d);
    return out;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void PrintTo(const ReplaySet& set, std::ostream* os) { *os << set.name; }

class FuzzReplay : public ::testing::TestWithParam<ReplaySet> {};

TEST_P(FuzzReplay, SavedInputsKeepTheirProperties)
{
    const ReplaySet& set = GetParam();
    std::vector<std::string> files = files_in(std::string(KVOR_FIXTURES) + "/fuzz/" + set.name);
    for (const char* dir : set.also) {
        std::vector<std::string> more = files_in(std::string(KVOR_FIXTURES) + "/" + dir);
        files.insert(files.end(), more.begin(), more.end());
    }
    for (const std::string& f : files) {
        std::string data = slurp(f);
        EXPECT_EQ("", set.check(reinterpret_cast<const uint8_t*>(data.data()), data.size())) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values(ReplaySet{"lines", kvorfuzz::check_lines, {"lib", "net"}},
                                           ReplaySet{"lib", kvorfuzz::check_lib, {"lib", "sym"}},
                                           ReplaySet{"net", kvorfuzz::check_net, {"net"}},
                                           ReplaySet{"sym", kvorfuzz::check_sym, {"sym"}},
                                           ReplaySet{"diff", kvorfuzz::check_diff, {"sym", "diff"}}),
                         [](const ::testing::TestParamInfo<ReplaySet>& i) { return std::string(i.param.name); });

// The checks must see a broken property: a model that disagrees is caught.
TEST(FuzzReplay, LineModelFoldsAsTheReaderDoes)
{
    const char text[] = "\r\n\r\nDEF\tX  Y\r\n";
    std::vector<kvorfuzz::ModelLine> m =
        kvorfuzz::model_lines(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ("DEF X Y", m[0].text);
    EXPECT_EQ(3u, m[0].no);
}

TEST(FuzzReplay, SymbolFileFormCheckSeesBrokenFiles)
{
    const std::string head = "(kicad_symbol_lib\n\t(version 20241209)\n";
    struct {
        std::string text;
        bool good;
    } cases[] = {
        {head + ")\n", true},
        {head + "\t(symbol \"a(\\\"b)\"\n\t)\n)\n", true},  // parentheses and escaped quotes inside a string
        {head + "\t(symbol \"a\"\n)\n", false},                 // a list not closed
        {head + "\t(symbol \"a\")\n))\n", false},               // one ")" too many
        {head + "\t(symbol \"a)\n)\n", false},                   // a string not closed
        {head + "\t(symbol \"a\nb\")\n)\n", false},            // a raw line end in a string
        {head + ")\n(x)\n", false},                              // something after the top list
        {"(kicad_symbol_lib\n)", false},                          // no final line end
        {"(symbol \"x\")\n", false},
        {head + "\t(symbol \"a\\", false},                      // a backslash at the very end
        {head + std::string("\t(x\0)\n)\n", 8), false},   // a NUL byte
    };
    for (const auto& c : cases) {
        std::string fail = kvorfuzz::check_sym_form(c.text.data(), c.text.size());
        EXPECT_EQ(c.good, fail.empty()) << kvorfuzz::shown(c.text.data(), c.text.size()) << ": " << fail;
    }
}

} // namespace

// SIGINT while kvor writes a library folder in place: the folder is
// exchanged whole or not at all, so the run either ends with status 1 and
// the old folder as it was, or has put the whole new folder in place; no
// hidden new folder is ever left beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <map>

#include "test_sig_util.h"

using namespace sigtest;

namespace {

std::map<std::string, std::string> files_of(const std::string& dir)
{
    std::map<std::string, std::string> m;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') m[e->d_name] = read_file(dir + "/" + e->d_name);
        closedir(d);
    }
    return m;
}

TEST(SignalSymDir, InterruptWhileAFolderIsReplaced)
{
    LogWatch log;
    TempDir dir;
    std::string lib = dir / "lib.kicad_symdir";
    ASSERT_EQ(0, mkdir(lib.c_str(), 0755));
    // Thousands of files in a form that is not the normal one.
    for (int i = 0; i < 3000; i++) {
        std::string n = "S" + std::to_string(i);
        write_file(lib + "/" + n + ".kicad_sym",
                   "(kicad_symbol_lib (version 20251024) (generator \"x\") (symbol \"" + n +
                       "\" (property \"Value\" \"" + n + "\" (at 0 0 0))))\n");
    }
    auto before = files_of(lib);
    pid_t pid = spawn_kvor({lib, lib}, dir / "stdout", dir / "stderr");
    ASSERT_GT(pid, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dir.names(".lib.kicad_symdir.kvor").empty() && waitpid(pid, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until) {
    }
    kill(pid, SIGINT);
    int st = wait_exit(pid, 20);
    ASSERT_NE(-1, st) << "kvor did not end";
    ASSERT_TRUE(WIFEXITED(st)) << st;
    auto after = files_of(lib);
    ASSERT_EQ(before.size(), after.size());
    if (WEXITSTATUS(st) == 1) {
        EXPECT_TRUE(before == after);
        if (log.writable) {
            EXPECT_EQ("2)SIGINT - Interrupt\n", log.appended());
        }
    } else {
        // Done before the signal: every file in normal form.
        EXPECT_EQ(0, WEXITSTATUS(st)) << read_file(dir / "stderr");
        for (const auto& f : after) EXPECT_EQ(0u, f.second.find("(kicad_symbol_lib\n\t(version 20251024)\n")) << f.first;
    }
    EXPECT_EQ(std::vector<std::string>{}, dir.names(".lib.kicad_symdir.kvor"));
}

} // namespace

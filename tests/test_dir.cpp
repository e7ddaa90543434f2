// A folder output is written whole or not at all: the new folder appears in
// the target's place in one step, a failure at any point leaves the target
// (and the folder that holds it) as it was, and nothing is overwritten by a
// name written twice.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kvordir.h"
#include "kvortest.h"

namespace {

using kvortest::TempDir;
using kvortest::read_file;
using kvortest::write_file;

std::vector<std::string> names_of(const std::string& path)
{
    std::vector<std::string> v;
    kvor_dir_names(path.c_str(), &v);
    return v;
}

// The folder tmp holds the target "out" and nothing else (no temporary left).
void only_target(const TempDir& tmp)
{
    EXPECT_EQ(std::vector<std::string>{"out"}, tmp.names());
}

TEST(DirOut, NewAndEmptyFoldersTakeTheFilesWritten)
{
    for (bool pre : {false, true}) {
        TempDir tmp;
        std::string out = tmp / "out";
        if (pre) {
            ASSERT_EQ(0, mkdir(out.c_str(), 0750));
        }
        {
            KvorDirOut d;
            ASSERT_EQ(1, kvor_dir_begin(out.c_str(), false, &d));
            ASSERT_EQ(1, kvor_dir_put(&d, "b.kicad_sym", "B\n", 2));
            ASSERT_EQ(1, kvor_dir_put(&d, "a.kicad_sym", "A\n", 2));
            // The target is not there (or still empty) before the commit.
            EXPECT_TRUE(names_of(out).empty());
            ASSERT_EQ(1, kvor_dir_commit(&d));
        }
        only_target(tmp);
        EXPECT_EQ((std::vector<std::string>{"a.kicad_sym", "b.kicad_sym"}), names_of(out));
        EXPECT_EQ("A\n", read_file(out + "/a.kicad_sym"));
        struct stat st;
        ASSERT_EQ(0, stat(out.c_str(), &st));
        if (pre) {
            EXPECT_EQ(0750u, st.st_mode & 07777);
        }
    }
}

TEST(DirOut, FailuresLeaveTheTargetAsItWas)
{
    // Each case: how the old folder is prepared, then what fails.
    enum Case { kNotEmpty, kTwice, kBadName, kDropped, kFolderKept, kFileTarget };
    for (Case c : {kNotEmpty, kTwice, kBadName, kDropped, kFolderKept, kFileTarget}) {
        SCOPED_TRACE(c);
        TempDir tmp;
        std::string out = tmp / "out";
        if (c == kFileTarget) {
            ASSERT_TRUE(write_file(out, "a file\n"));
        } else {
            ASSERT_EQ(0, mkdir(out.c_str(), 0755));
            ASSERT_TRUE(write_file(out + "/old.kicad_sym", "old\n"));
            ASSERT_EQ(0, mkdir((out + "/sub").c_str(), 0755));
        }
        {
            KvorDirOut d;
            int began = kvor_dir_begin(out.c_str(), c != kNotEmpty, &d);
            if (c == kNotEmpty || c == kFileTarget) {
                EXPECT_EQ(0, began);
            } else {
                ASSERT_EQ(1, began);
                ASSERT_EQ(1, kvor_dir_put(&d, "new.kicad_sym", "new\n", 4));
                if (c == kTwice) {
                    EXPECT_EQ(0, kvor_dir_put(&d, "new.kicad_sym", "other\n", 6));
                }
                if (c == kBadName) {
                    EXPECT_EQ(0, kvor_dir_put(&d, "../escape", "x", 1));
                    EXPECT_EQ(0, kvor_dir_put(&d, "..", "x", 1));
                    EXPECT_EQ(0, kvor_dir_put(&d, std::string(300, 'a'), "x", 1));
                }
                if (c == kFolderKept) {
                    EXPECT_EQ(0, kvor_dir_keep(&d, "sub"));
                }
            }
            // Dropped without a commit.
        }
        only_target(tmp);
        if (c == kFileTarget) {
            EXPECT_EQ("a file\n", read_file(out));
        } else {
            EXPECT_EQ((std::vector<std::string>{"old.kicad_sym", "sub"}), names_of(out));
            EXPECT_EQ("old\n", read_file(out + "/old.kicad_sym"));
        }
    }
}

TEST(DirOut, AFolderReplacedKeepsWhatItIsToldToKeep)
{
    TempDir tmp;
    std::string out = tmp / "out";
    ASSERT_EQ(0, mkdir(out.c_str(), 0751));
    ASSERT_TRUE(write_file(out + "/a.kicad_sym", "old a\n"));
    ASSERT_EQ(0, chmod((out + "/a.kicad_sym").c_str(), 0640));
    ASSERT_TRUE(write_file(out + "/gone.kicad_sym", "gone\n"));
    ASSERT_TRUE(write_file(out + "/README.txt", "readme\n"));
    ASSERT_EQ(0, symlink("README.txt", (out + "/link").c_str()));
    struct stat before;
    ASSERT_EQ(0, stat((out + "/README.txt").c_str(), &before));
    {
        KvorDirOut d;
        ASSERT_EQ(1, kvor_dir_begin((out + "/").c_str(), true, &d));
        ASSERT_EQ(1, kvor_dir_put(&d, "a.kicad_sym", "new a\n", 6));
        ASSERT_EQ(1, kvor_dir_keep(&d, "README.txt"));
        ASSERT_EQ(1, kvor_dir_keep(&d, "link"));
        // Until the commit the old folder is whole.
        EXPECT_EQ("old a\n", read_file(out + "/a.kicad_sym"));
        ASSERT_EQ(1, kvor_dir_commit(&d));
    }
    only_target(tmp);
    EXPECT_EQ((std::vector<std::string>{"README.txt", "a.kicad_sym", "link"}), names_of(out));
    EXPECT_EQ("new a\n", read_file(out + "/a.kicad_sym"));
    EXPECT_EQ("readme\n", read_file(out + "/link"));
    struct stat a;
    ASSERT_EQ(0, stat((out + "/a.kicad_sym").c_str(), &a));
    EXPECT_EQ(0640u, a.st_mode & 07777);
    struct stat after;
    ASSERT_EQ(0, stat((out + "/README.txt").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(0, stat(out.c_str(), &after));
    EXPECT_EQ(0751u, after.st_mode & 07777);
}

TEST(DirOut, TheSignalHandlersCleanUpRemovesTheNewFolder)
{
    TempDir tmp;
    std::string out = tmp / "out";
    KvorDirOut d;
    ASSERT_EQ(1, kvor_dir_begin(out.c_str(), false, &d));
    for (int i = 0; i < 300; i++) {
        std::string n = "f" + std::to_string(i) + std::string(100, 'x');
        ASSERT_EQ(1, kvor_dir_put(&d, n, "x", 1));
    }
    kvor_dir_abandon();
    EXPECT_TRUE(tmp.names().empty());
}

} // namespace

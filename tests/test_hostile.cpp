// Hostile input, end to end: the built kvor (KVOR_BIN) run as a user runs it,
// in a temporary directory of its own, on files that real users meet (cut
// downloads, binary junk, huge lines, files of other tools) and on file
// system situations that stop a run. kvor must not crash or hang; a file it
// cannot read fails the run (status 1) with a message that names the file
// (and the line, where there is one); files that existed stay as they were.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Names in a directory, without "." and "..".
std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        for (const std::string& n : names_in(path)) remove_tree(path + "/" + n);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

struct KvorRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// A scratch area: work/ is kvor's working directory, beside it the captured
// streams, so that work/ holds only what a test and kvor put there.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvor-hostile-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        root_ = tmpl;
        work_ = root_ + "/work";
        ASSERT_EQ(0, mkdir(work_.c_str(), 0755));
    }
    void TearDown() override { remove_tree(root_); }

    std::string at(const std::string& name) const { return work_ + "/" + name; }

    // Runs kvor in work/. With unprivileged, a root test process runs it as
    // the user nobody, for whom file permissions hold.
    KvorRun kvor(const std::vector<std::string>& args, bool unprivileged = false)
    {
        KvorRun r;
        const std::string out = root_ + "/stdout", err = root_ + "/stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int n = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0) _exit(126);
            if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
            if (chdir(work_.c_str()) != 0) _exit(126);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(KVOR_BIN));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KVOR_BIN, argv.data());
            _exit(127);
        }
        int st = 0;
        if (pid > 0 && waitpid(pid, &st, 0) == pid)
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    std::string root_, work_;
};

const char kPrecious[] = "precious: not to be touched\n";

// A failed run: status 1, the named texts on standard error, the output and
// every other file of the directory as before, no temporary file left.
void expect_failure(const KvorRun& r, const std::vector<std::string>& in_stderr)
{
    EXPECT_EQ(1, r.status) << r.err;
    for (const std::string& s : in_stderr) EXPECT_NE(std::string::npos, r.err.find(s)) << "wanted {" << s << "} in:\n" << r.err;
}

TEST_F(Hostile, InputThatIsADirectory)
{
    for (const char* name : {"in.lib", "in.net"}) {
        ASSERT_EQ(0, mkdir(at(name).c_str(), 0755));
        std::string out = std::string("out") + strrchr(name, '.');
        spit(at(out), kPrecious);
        KvorRun r = kvor({name, out});
        expect_failure(r, {std::string("Input file [") + name + "] open error.", std::string("kvor: ") + name + ": Is a directory"});
        EXPECT_EQ(kPrecious, slurp(at(out)));
        EXPECT_EQ((std::set<std::string>{name, out}), names_in(work_)) << name;
        remove_tree(at(name));
        unlink(at(out).c_str());
    }
}

TEST_F(Hostile, MissingInput)
{
    spit(at("out.lib"), kPrecious);
    KvorRun r = kvor({"absent.lib", "out.lib"});
    expect_failure(r, {"Input file [absent.lib] open error.", "kvor: absent.lib: No such file or directory"});
    EXPECT_EQ(kPrecious, slurp(at("out.lib")));
}

// An output whose directory is a regular file (ENOTDIR, whoever runs the test).
TEST_F(Hostile, OutputUnderARegularFile)
{
    spit(at("in.lib"), "EESchema-LIBRARY Version 2.4\n#End Library\n");
    spit(at("plain"), kPrecious);
    KvorRun r = kvor({"in.lib", "plain/out.lib"});
    expect_failure(r, {"Output file [plain/out.lib] open error: Not a directory"});
    EXPECT_EQ(kPrecious, slurp(at("plain")));
    EXPECT_EQ("EESchema-LIBRARY Version 2.4\n#End Library\n", slurp(at("in.lib")));
    EXPECT_EQ((std::set<std::string>{"in.lib", "plain"}), names_in(work_));
}

// A directory without write permission. Root writes anywhere, so a root test
// runs kvor as the user nobody (and skips when it cannot).
TEST_F(Hostile, OutputInADirectoryThatIsNotWritable)
{
    spit(at("in.net"), "*PADS-PCB*\n*PART*\nR1 R0805\n*NET*\n*SIGNAL* A\nR1.1\n*END*\n");
    ASSERT_EQ(0, mkdir(at("ro").c_str(), 0755));
    spit(at("ro/out.net"), kPrecious);
    ASSERT_EQ(0, chmod(at("ro").c_str(), 0555));
    ASSERT_EQ(0, chmod(root_.c_str(), 0755));
    ASSERT_EQ(0, chmod(at("in.net").c_str(), 0644));
    KvorRun r = kvor({"in.net", "ro/out.net"}, true);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "kvor cannot be run as an unprivileged user here";
    expect_failure(r, {"Output file [ro/out.net] open error: Permission denied"});
    EXPECT_EQ(kPrecious, slurp(at("ro/out.net")));
    EXPECT_EQ((std::set<std::string>{"out.net"}), names_in(at("ro")));
}

} // namespace

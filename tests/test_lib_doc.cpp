// The documentation file reader: the lines KiCad takes are read as it reads
// them; every line it refuses is reported with file, line and text, and the
// rest of the file is still read; entries are folded per symbol as KiCad
// applies them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kvordcm.h"
#include "kvortest.h"

namespace {

// Stands for a null field in the expected strings, so that a text never given and a text given
// empty compare as different: "A|||" has three empty texts, "A|<null>|<null>|<null>" has none.
const char* const kNull = "<null>";

// The null test has to come first, since building a std::string from a null pointer is undefined.
std::string show(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : kNull; }

// One record as "name|descr|keys|sheet".
std::string record(const KVOR_LIB_DOC& d)
{
    // The entry's line number is not part of the string, so tests that care about it compare the
    // line field on its own.
    return show(d.name) + "|" + show(d.descr) + "|" + show(d.keys) + "|" + show(d.sheet);
}

// Copies the global store as it stands at the call, so it has to run after the read or merge under
// test and before kvor_lib_doc_free.
std::vector<std::string> records()
{
    std::vector<std::string> v;
    for (u_int32_t i = 0; i < kvor_lib_doc_count; i++) v.push_back(record(kvor_lib_doc[i]));
    return v;
}

// Reads text as the file "t.dcm"; returns what went to standard error.
std::string read_text(const std::string& text, int* rc)
{
    // The capture of descriptor 2 must be in place before the reader runs, or its warnings would
    // go to the real standard error. The length is passed beside the pointer, which lets a text
    // with a NUL byte inside reach the reader whole.
    kvortest::Capture err(2);
    *rc = kvor_lib_doc_read_text("t.dcm", reinterpret_cast<const u_int8_t*>(text.data()), text.size());
    return err.take();
}

// Counts newline characters, so it equals the number of messages only while each message ends in
// one newline and echoes none from the input.
int count_lines(const std::string& s)
{
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

const std::string H = "EESchema-DOCLIB  Version 2.0\n";

struct ReadCase {
    const char* what;
    std::string text;
    std::vector<std::string> want;  // records in file order
    std::vector<std::string> warnings;  // one substring per warning line, in order ("t.dcm:N:" ...)
};

TEST(LibDoc, ReadsLinesAsKiCadDoesAndReportsTheOthers)
{
    // Two rows traced. "D first" followed by a bare "D" leaves an empty description, not null,
    // because the later line replaces the earlier. In "K\xc3\xa9 k" the letter and the byte after
    // it are skipped, so the text is \xa9, a blank and k, and the line also draws a warning. The
    // NUL byte is added as std::string(1, '\0') because a plain literal would end at it.
    const std::vector<ReadCase> cases = {
        {"plain entry", H + "#\n$CMP R\nD  a  resistor  \nK k1  k2  \nF  http://x  \n$ENDCMP\n#\n#End Doc Library\n",
         {"R|a  resistor|k1  k2|http://x"}, {}},
        {"keywords keep leading white space, D and F trimmed of tabs, CR, VT and FF",
         H + "$CMP A\r\nD \t x \v\f\r\nK \t k \t\r\nF\tfile\t\r\n$ENDCMP\r\n", {"A|x|\t k|file"}, {}},
        {"no-break space is not white space", H + "$CMP A\nD \xc2\xa0x\xc2\xa0\n$ENDCMP\n", {"A|\xc2\xa0x\xc2\xa0|<null>|<null>"}, {}},
        {"empty lines inside, last line of a kind wins, empty texts kept", H + "$CMP A\n\nD first\nD\nF\nK\n$ENDCMP\n",
         {"A|||"}, {}},
        {"case-blind keywords, name trimmed, blanks inside kept", H + "$cmp \t A  B \n$endcmp xyz\n", {"A  B|<null>|<null>|<null>"},
         {}},
        {"missing $ENDCMP at the end", H + "$CMP A\nD dd", {"A|dd|<null>|<null>"}, {}},
        {"$CMP without a name", H + "$CMP\nD dd\n", {"|dd|<null>|<null>"}, {}},
        {"header in other case and with more behind it", "eeschema-doclib  VERSION 2.0 extra\n$CMP A\n$ENDCMP\n",
         {"A|<null>|<null>|<null>"}, {}},
        {"text begins at the third byte", H + "$CMP A\nDx dd\nK\xc3\xa9 k\n$ENDCMP\n", {"A|dd|\xa9 k|<null>"},
         {"t.dcm:3: warning: no blank after the letter", "t.dcm:4: warning: no blank after the letter"}},
        {"Latin-1 bytes kept as they stand", H + "$CMP A\nD \xe9t\xe9\n$ENDCMP\n", {"A|\xe9t\xe9|<null>|<null>"}, {}},
        {"lower-case letter inside an entry", H + "$CMP A\nd dd\nD ok\n$ENDCMP\n", {"A|ok|<null>|<null>"},
         {"t.dcm:3: warning: not a \"D\", \"K\", \"F\", \"#\" or \"$ENDCMP\" line: the line is left out: {d dd}"}},
        {"leading blank inside an entry", H + "$CMP A\n  D dd\n # c\n$ENDCMP\n", {"A|<null>|<null>|<null>"},
         {"t.dcm:3: warning: not a", "t.dcm:4: warning: not a"}},
        {"lines outside entries", H + "\n$CMP A\n$ENDCMP\nfoo\n\t\n$ENDCMP\n$CMPA\n",
         {"A|<null>|<null>|<null>"},
         {"t.dcm:2: warning: an empty line outside an entry: {}", "t.dcm:5: warning: a line outside an entry",
          "t.dcm:6: warning: an empty line outside an entry: {?}", "t.dcm:7: warning: \"$ENDCMP\" outside an entry",
          "t.dcm:8: warning: a line outside an entry (not \"$CMP\" or \"#\"): the line is left out: {$CMPA}"}},
        {"two files joined: the second header is left out, both files' entries read",
         H + "$CMP A\nD da\n$ENDCMP\n#End Doc Library\n" + H + "$CMP B\nD db\n$ENDCMP\n",
         {"A|da|<null>|<null>", "B|db|<null>|<null>"},
         {"t.dcm:6: warning: a second header line (two files joined?): the line is left out: "
          "{EESchema-DOCLIB  Version 2.0}"}},
        {"a header inside an entry ends it", H + "$CMP A\n" + H + "D dd\n$CMP B\n$ENDCMP\n",
         {"A|<null>|<null>|<null>", "B|<null>|<null>|<null>"},
         {"t.dcm:3: warning: a second header line", "t.dcm:4: warning: a line outside an entry"}},
        {"$CMP inside an entry begins the next", H + "$CMP A\nD da\n$CMP B\nD db\n$ENDCMP\n",
         {"A|da|<null>|<null>", "B|db|<null>|<null>"},
         {"t.dcm:4: warning: a new entry before the \"$ENDCMP\" of the last one: the last one ends here: {$CMP B}"}},
        {"no header: the entries are still read", "$CMP A\nD dd\n$ENDCMP\n", {"A|dd|<null>|<null>"},
         {"t.dcm:1: warning: the file does not begin with the header \"EESchema-DOCLIB  Version 2.0\": {$CMP A}"}},
        {"no header, junk first line", "garbage\n$CMP A\n$ENDCMP\n", {"A|<null>|<null>|<null>"},
         {"t.dcm:1: warning: the file does not begin with the header"}},
        {"header of another version", "EESchema-DOCLIB  Version 2.1\n$CMP A\n$ENDCMP\n", {"A|<null>|<null>|<null>"},
         {"t.dcm:1: warning: not the header of a version 2.0 documentation file"}},
        {"header with one blank", "EESchema-DOCLIB Version 2.0\n", {}, {"t.dcm:1: warning: not the header of a version 2.0"}},
        {"header with 2.0x", "EESchema-DOCLIB  Version 2.0x\n", {}, {"t.dcm:1: warning: not the header of a version 2.0"}},
        {"header only", H, {}, {}},
        {"a NUL byte cuts the line", H + "$CMP A\nD a" + std::string(1, '\0') + "b\n$ENDCMP\n", {"A|a|<null>|<null>"},
         {"t.dcm:3: warning: the line holds a NUL byte: the rest of the line is not read: {D a?b}"}},
        {"lines ended by CR alone are one line: the header's", H.substr(0, H.size() - 1) + "\r$CMP A\rD dd\r$ENDCMP\r", {},
         {"t.dcm:1: warning: the lines end in CR alone: the file is one line, read as its header only"}},
        {"a CR inside a line is kept", H + "$CMP A\nD a\rb\r\n$ENDCMP\n", {"A|a\rb|<null>|<null>"}, {}},
        {"same name twice: both entries kept in order", H + "$CMP A\nK ka\n$ENDCMP\n$CMP A\nD da\n$ENDCMP\n",
         {"A|<null>|ka|<null>", "A|da|<null>|<null>"}, {}},
    };
    // The rows share one global store, so each pass ends by freeing it. SCOPED_TRACE adds the
    // row's name to a failure, which would otherwise show only the common line below.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 0 so that the 1 expected below can only come from the reader. Warnings do not
        // change the result: rows with refused lines expect 1 as well.
        int rc = 0;
        std::string err = read_text(c.text, &rc);
        EXPECT_EQ(1, rc);
        EXPECT_EQ(c.want, records());
        // The search below finds missing warnings only; this count is what catches extra ones.
        EXPECT_EQ(static_cast<int>(c.warnings.size()), count_lines(err)) << err;
        // Search position that enforces the order. After a match it moves to the newline ending
        // that message, so the next substring must be found in a later one. After a miss it stays,
        // and the remaining substrings are still looked for.
        size_t at = 0;
        for (const std::string& w : c.warnings) {
            size_t p = err.find(w, at);
            EXPECT_NE(std::string::npos, p) << "missing: " << w << "\nin: " << err;
            if (p != std::string::npos) at = err.find('\n', p);
        }
        // File lines count from 1, so 0 would mean that an entry never got its line number.
        for (u_int32_t i = 0; i < kvor_lib_doc_count; i++) EXPECT_NE(0u, kvor_lib_doc[i].line);
        kvor_lib_doc_free();
    }
}

TEST(LibDoc, EmptyFileIsReportedAndGivesNoEntries)
{
    int rc = 0;
    std::string err = read_text("", &rc);
    EXPECT_EQ(1, rc);
    EXPECT_EQ(0u, kvor_lib_doc_count);
    // The whole message is compared: it names the file but, unlike the warnings about single
    // lines, has no line number.
    EXPECT_EQ("kvor: t.dcm: warning: the documentation file is empty\n", err);
}

TEST(LibDoc, EntriesKeepTheLineOfTheirCmp)
{
    int rc = 0;
    // The lines are: 1 header, 2 "#", 3 "$CMP A", 4 "$ENDCMP", 5 empty, 6 "$CMP B". The comment
    // and the empty line count too, giving 3 and 6 below. The last entry has no "$ENDCMP" and is
    // still stored.
    read_text(H + "#\n$CMP A\n$ENDCMP\n\n$CMP B\n", &rc);
    // ASSERT, not EXPECT, because the next lines index the store and must not run with fewer than
    // two entries.
    ASSERT_EQ(2u, kvor_lib_doc_count);
    EXPECT_EQ(3u, kvor_lib_doc[0].line);
    EXPECT_EQ(6u, kvor_lib_doc[1].line);
    kvor_lib_doc_free();
    // Freeing has to reset the pointer and the count together, so that a loop over the count finds
    // nothing to touch afterwards.
    EXPECT_EQ(nullptr, kvor_lib_doc);
    EXPECT_EQ(0u, kvor_lib_doc_count);
}

TEST(LibDoc, LongLinesAreReadWholeAndShownCut)
{
    // Far longer than a fixed line buffer would usually hold: the description must come back
    // complete, while the refused 5000-byte line is only shown in part.
    std::string d(100000, 'x');
    std::string bad(5000, 'q');
    int rc = 0;
    std::string err = read_text(H + "$CMP A\nD " + d + "\n" + bad + "\n", &rc);
    EXPECT_EQ(1, rc);
    EXPECT_EQ(std::vector<std::string>({"A|" + d + "|<null>|<null>"}), records());
    EXPECT_NE(std::string::npos, err.find("t.dcm:4: warning: not a"));
    // Matches when at least 200 of the q's come before the dots. The size limit below gives the
    // upper bound, so together they show that the line was cut.
    EXPECT_NE(std::string::npos, err.find(std::string(200, 'q') + "...}"));
    EXPECT_LT(err.size(), 512u);
    kvor_lib_doc_free();
}

TEST(LibDoc, PathReplacesTheLastExtension)
{
    // A dot counts as the start of an extension only in the last path component: "x.y/noext" keeps
    // its directory and gets ".dcm" added. With "a.b.lib" only the part after the last dot is
    // replaced.
    struct {
        const char* lib;
        const char* dcm;
    } cases[] = {
        {"a.lib", "a.dcm"},           {"dir/T.LIB", "dir/T.dcm"},   {"a.b.lib", "a.b.dcm"},
        {"x.y/noext", "x.y/noext.dcm"}, {"/abs/p.Lib", "/abs/p.dcm"}, {"lib", "lib.dcm"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_EQ(1, kvor_lib_doc_path(c.lib, out, sizeof out)) << c.lib;
        EXPECT_STREQ(c.dcm, out);
    }
    // Exactly enough for "a.dcm": five characters and the terminator. "ab.dcm" needs seven bytes,
    // so the call must return 0.
    char small[6];
    EXPECT_EQ(1, kvor_lib_doc_path("a.lib", small, sizeof small));
    EXPECT_EQ(0, kvor_lib_doc_path("ab.lib", small, sizeof small));
    EXPECT_EQ(0, kvor_lib_doc_path(nullptr, small, sizeof small));
    EXPECT_EQ(0, kvor_lib_doc_path("a.lib", nullptr, 10));
}

TEST(LibDoc, ReadsTheFileBesideTheLibrary)
{
    // The steps below share this directory and build on each other: first no documentation file,
    // then "L.DCM", then "L.dcm" beside it. Their order matters.
    kvortest::TempDir dir;
    ASSERT_TRUE(kvortest::write_file(dir / "L.LIB", "EESchema-LIBRARY Version 2.4\n"));
    {  // none: an empty store, no message
        kvortest::Capture err(2);
        EXPECT_EQ(1, kvor_lib_doc_read((dir / "L.LIB").c_str()));
        EXPECT_EQ("", err.take());
        EXPECT_EQ(0u, kvor_lib_doc_count);
    }
    // This step needs a file system that tells case apart. On one that does not, looking for
    // "L.dcm" would open this file and the count would be 1.
    ASSERT_TRUE(kvortest::write_file(dir / "L.DCM", H + "$CMP U\nD upper\n$ENDCMP\n"));
    EXPECT_EQ(1, kvor_lib_doc_read((dir / "L.LIB").c_str()));  // upper-case .DCM is not the one
    EXPECT_EQ(0u, kvor_lib_doc_count);
    ASSERT_TRUE(kvortest::write_file(dir / "L.dcm", H + "$CMP U\nD lower\n$ENDCMP\n"));
    EXPECT_EQ(1, kvor_lib_doc_read((dir / "L.LIB").c_str()));
    EXPECT_EQ(std::vector<std::string>({"U|lower|<null>|<null>"}), records());
    EXPECT_EQ(dir / "L.dcm", kvor_lib_doc_file);
    {  // a warning names the file as found
        ASSERT_TRUE(kvortest::write_file(dir / "L.dcm", H + "junk\n"));
        kvortest::Capture err(2);
        EXPECT_EQ(1, kvor_lib_doc_read((dir / "L.LIB").c_str()));
        EXPECT_EQ("kvor: " + (dir / "L.dcm") + ":2: warning: a line outside an entry (not \"$CMP\" or \"#\"): the line is "
                  "left out: {junk}\n",
                  err.take());
    }
    kvor_lib_doc_free();
    {  // a directory in its place cannot be read: a message and 0
        // No "D.lib" is created: the library's path is only used to form the name of the file
        // beside it.
        ASSERT_EQ(0, mkdir((dir / "D.dcm").c_str(), 0755));
        kvortest::Capture err(2);
        EXPECT_EQ(0, kvor_lib_doc_read((dir / "D.lib").c_str()));
        EXPECT_EQ("kvor: " + (dir / "D.dcm") + ": the documentation file cannot be read: it is not a regular file\n",
                  err.take());
        EXPECT_EQ(0u, kvor_lib_doc_count);
    }
    {  // a dangling link is no file
        // The link's target does not exist, so the result must be the same as with no file: 1 and
        // no message, unlike the directory above.
        ASSERT_EQ(0, symlink((dir / "nowhere").c_str(), (dir / "S.dcm").c_str()));
        kvortest::Capture err(2);
        EXPECT_EQ(1, kvor_lib_doc_read((dir / "S.lib").c_str()));
        EXPECT_EQ("", err.take());
    }
}

// The symbols a library has, for the merge.
int in_set(const u_int8_t* name, void* ctx)
{
    // The cast relies on the caller passing a std::set<std::string> as the context of
    // kvor_lib_doc_merge; another type there would compile and be misread.
    return static_cast<std::set<std::string>*>(ctx)->count(reinterpret_cast<const char*>(name)) ? 1 : 0;
}

TEST(LibDoc, MergeFoldsEntriesAsKiCadAppliesThem)
{
    // "A2" is a symbol without an entry: the merge must not create one for it, which the lookup
    // further down checks.
    std::set<std::string> symbols = {"A", "A2", "B", "x:y", ""};
    int rc = 0;
    read_text(H +
                  "$CMP nothere\nD lost\n$ENDCMP\n"  // before any found entry: dropped
                  "$CMP A\nD da\nF fa\n$ENDCMP\n"
                  "$CMP gone\nD dn\nK kn\n$ENDCMP\n"  // goes to A
                  "$CMP B\nK kb\n$ENDCMP\n"
                  "$CMP B\nD db2\n$ENDCMP\n"  // only D replaced
                  "$CMP x:y\nF\n$ENDCMP\n"
                  "$CMP A\nF\n$ENDCMP\n",  // later entry of A: empty F replaces fa
              &rc);
    ASSERT_EQ(7u, kvor_lib_doc_count);
    std::string err;
    {
        kvortest::Capture cap(2);
        EXPECT_EQ(1, kvor_lib_doc_merge(in_set, &symbols));
        err = cap.take();
    }
    // Entry A traced: it starts with da and fa, the texts of "gone" make it dn and kn, and the
    // later A entry sets F to empty, giving "A|dn|kn|". Seven entries fold into three.
    EXPECT_EQ(std::vector<std::string>({"A|dn|kn|", "B|db2|kb|<null>", "x:y|<null>|<null>|"}), records());
    EXPECT_EQ("kvor: t.dcm:2: warning: the library has no symbol {nothere}: this entry's texts are left out\n"
              "kvor: t.dcm:9: warning: the library has no symbol {gone}: this entry's texts go to {A}, as KiCad gives "
              "them\n",
              err);
    const KVOR_LIB_DOC* a = kvor_lib_doc_find(reinterpret_cast<const u_int8_t*>("A"));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ("A|dn|kn|", record(*a));
    EXPECT_EQ(5u, a->line);
    ASSERT_NE(nullptr, kvor_lib_doc_find(reinterpret_cast<const u_int8_t*>("x:y")));
    EXPECT_EQ(nullptr, kvor_lib_doc_find(reinterpret_cast<const u_int8_t*>("A2")));
    EXPECT_EQ(nullptr, kvor_lib_doc_find(reinterpret_cast<const u_int8_t*>("gone")));
    EXPECT_EQ(nullptr, kvor_lib_doc_find(nullptr));
    EXPECT_EQ(0, kvor_lib_doc_merge(nullptr, nullptr));
    kvor_lib_doc_free();
    EXPECT_EQ(nullptr, kvor_lib_doc_find(reinterpret_cast<const u_int8_t*>("A")));
}

TEST(LibDoc, MergeOfManyEntriesFindsEveryOne)
{
    std::set<std::string> symbols;
    std::string text = H;
    for (int i = 0; i < 3000; i++) {
        // 7919 and 3000 have no common factor, so each number from 0 to 2999 comes up exactly once
        // but out of order: S0, S1919, S838 and so on. The names are therefore unique and not
        // sorted in the text.
        std::string n = "S" + std::to_string((i * 7919) % 3000);
        // Every third entry has no symbol, which leaves 2000 symbols for 3000 entries.
        if (i % 3 != 0) symbols.insert(n);
        text += "$CMP " + n + "\nD d" + n + "\n$ENDCMP\n";
    }
    int rc = 0;
    read_text(text, &rc);
    {
        // Keeps the warnings about the 1000 entries without a symbol out of the test's output.
        kvortest::Capture cap(2);
        ASSERT_EQ(1, kvor_lib_doc_merge(in_set, &symbols));
    }
    EXPECT_EQ(symbols.size(), kvor_lib_doc_count);
    for (const std::string& n : symbols) {
        const KVOR_LIB_DOC* d = kvor_lib_doc_find(reinterpret_cast<const u_int8_t*>(n.c_str()));
        ASSERT_NE(nullptr, d) << n;
        // Only the name is compared, because descriptions move: S838 is followed by S2757, which
        // has no symbol, so S838 ends up with "dS2757".
        EXPECT_EQ(n, show(d->name));
    }
    kvor_lib_doc_free();
}

}  // namespace

// The JSON string escaper that the lint reports and the comparison's JSON
// share: what each byte becomes, with and without the escapes for a page's
// script.
#include <gtest/gtest.h>

#include <string>

#include "kvorjson.h"

namespace {

struct JsonCase {
    const char* name;
    std::string in, plain, script;
};

class JsonEsc : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonEsc, Body)
{
    const JsonCase& c = GetParam();
    std::string out = "x";  // appended to, not replaced
    kvor_json_esc(&out, c.in, false);
    EXPECT_EQ(out, "x" + c.plain);
    out.clear();
    kvor_json_esc(&out, c.in, true);
    EXPECT_EQ(out, c.script);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonEsc,
    ::testing::Values(
        JsonCase{"Empty", "", "", ""},
        JsonCase{"Plain", "R_10k 1%", "R_10k 1%", "R_10k 1%"},
        JsonCase{"QuoteBackslash", "a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
        JsonCase{"LineEnds", "a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td"},
        JsonCase{"Controls", std::string("\x01\x1f\x7f\0z", 5), "\\u0001\\u001f\\u007f\\u0000z",
                 "\\u0001\\u001f\\u007f\\u0000z"},
        JsonCase{"ScriptBreakers", "</script>&", "</script>&", "\\u003c/script>\\u0026"},
        JsonCase{"LineSeparators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\xe2\x80\xa8" "b\xe2\x80\xa9",
                 "a\\u2028b\\u2029"},
        JsonCase{"Utf8Kept", "\xc2\xb5" "F \xe2\x84\xa6 \xf0\x9f\x94\x8c", "\xc2\xb5" "F \xe2\x84\xa6 \xf0\x9f\x94\x8c",
                 "\xc2\xb5" "F \xe2\x84\xa6 \xf0\x9f\x94\x8c"},
        // Bytes that are no UTF-8: each lone byte of them one U+FFFD.
        JsonCase{"Latin1", "\xb5" "F", "\\ufffdF", "\\ufffdF"},
        // Escapes and bad bytes between runs that stand as they are, and at
        // either end of the text.
        JsonCase{"BetweenRuns", "ab\xff" "cd\"e\xe2\x82x", "ab\\ufffdcd\\\"e\\ufffd\\ufffdx",
                 "ab\\ufffdcd\\\"e\\ufffd\\ufffdx"},
        JsonCase{"AtTheEnds", "\"<mid>\n", "\\\"<mid>\\n", "\\\"\\u003cmid>\\n"},
        JsonCase{"CutAtEnd", "a\xe2\x84", "a\\ufffd\\ufffd", "a\\ufffd\\ufffd"},
        JsonCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd",
                 "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
        JsonCase{"Surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd", "\\ufffd\\ufffd\\ufffd"},
        JsonCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd",
                 "\\ufffd\\ufffd\\ufffd\\ufffd"}),
    [](const ::testing::TestParamInfo<JsonCase>& i) { return std::string(i.param.name); });

}  // namespace

// The part dialogue as the tests see it: its questions with their
// defaults, the keys that answer them, the screen they give.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvor_pty.h"

namespace kvor_part_steps {

// The screen as lines, without the carriage returns of the terminal.
inline std::vector<std::string> screen_lines(const std::string& s)
{
    std::vector<std::string> v(1);
    for (char c : s) {
        if (c == '\r') continue;
        if (c == '\n')
            v.emplace_back();
        else
            v.back() += c;
    }
    return v;
}

inline std::vector<std::string> text_lines(const std::string& s)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        v.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

inline void expect_same_lines(const std::vector<std::string>& want, const std::vector<std::string>& got)
{
    for (size_t i = 0; i < want.size() || i < got.size(); i++) {
        EXPECT_EQ(i < want.size() ? want[i] : "<none>", i < got.size() ? got[i] : "<none>") << "line " << i + 1;
        if (::testing::Test::HasFailure()) return;
    }
}

const char etype_q[] =
    "Pin etype %s-Input,%s-Output,%s-Bibidirectional,%s-Tristate,%s-Passive,\n%s-Unspec,%s-power in,%s-power "
    "out,%s-open collector,%s-open emitor ";
const char shape_q[] = "Pin shape %s-Line,%s-invert,%s-clock,%s-clock invert,%s-low in,\n%s-low clock,%s-low out ";

// The type and shape questions with the default given in brackets.
inline std::string etype_question(char dflt)
{
    const char letters[] = "IOBTPUWwCE";
    std::string o[10];
    for (int i = 0; i < 10; i++) o[i] = letters[i] == dflt ? std::string("[") + letters[i] + "]" : std::string(1, letters[i]);
    char buf[512];
    snprintf(buf, sizeof buf, etype_q, o[0].c_str(), o[1].c_str(), o[2].c_str(), o[3].c_str(), o[4].c_str(),
             o[5].c_str(), o[6].c_str(), o[7].c_str(), o[8].c_str(), o[9].c_str());
    return buf;
}

inline std::string shape_question(const std::string& dflt)
{
    const char* words[] = {"L", "I", "C", "IC", "LI", "LC", "V"};
    std::string o[7];
    for (int i = 0; i < 7; i++) o[i] = dflt == words[i] ? "[" + dflt + "]" : words[i];
    char buf[512];
    snprintf(buf, sizeof buf, shape_q, o[0].c_str(), o[1].c_str(), o[2].c_str(), o[3].c_str(), o[4].c_str(),
             o[5].c_str(), o[6].c_str());
    return buf;
}

// One question and the keys that answer it.
struct Step {
    std::string question;
    std::string keys;
};

// The questions of a new component NAME, every answer empty.
inline std::vector<Step> new_component_steps(const std::string& name, int pins)
{
    std::vector<Step> v = {
        {"Name [" + name + "] ", "\r"},  {"Reference [U] ", "\r"},          {"Text offset [100] ", "\r"},
        {"Display pin number [Y]/n ", "\r"}, {"Display pin name [Y]/n ", "\r"}, {"Unit count [1] ", "\r"},
        {"Unit can't be swapped [N]/y ", "\r"}, {"Power component [N]/y ", "\r"}, {"Alias,Enter to terminate ", "\r"},
        {"Pin count [" + std::to_string(pins) + "] ", "\r"},
    };
    for (int i = 1; i <= pins; i++) {
        v.push_back({"Pin number " + std::to_string(i) + " ", "\r"});
        v.push_back({"Pin name [" + std::to_string(i) + "] ", "\r"});
        v.push_back({etype_question('I'), "\r"});
        v.push_back({shape_question("L"), "\r"});
    }
    return v;
}

// Answers every step: waits for the question (its last line), then for
// raw mode, then types.
inline void answer_all(KvorPty& pty, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        std::string tail = s.question.substr(s.question.rfind('\n') + 1);
        ASSERT_TRUE(pty.answer(tail, s.keys)) << "no question " << s.question << "\n" << pty.out();
    }
}

// The screen that steps give: main's empty line, then every question with
// the echo of its answer (keys are plain text ending in Enter here).
inline std::vector<std::string> screen_of(const std::vector<Step>& steps)
{
    std::string s = "\n";
    for (const Step& st : steps) s += st.question + st.keys.substr(0, st.keys.size() - 1) + "\n";
    return screen_lines(s);
}

} // namespace kvor_part_steps

using namespace kvor_part_steps;

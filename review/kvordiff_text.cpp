// The text report (kvordiff.h): the summary, then per symbol one line per
// change, in git's colours when asked.
#include <cstdio>
#include <new>
#include <string>

#include "kvorcon.h"
#include "kvordiff.h"
#include "kvordiff_lint.h"

namespace {

const char kBold[] = "\033[1m", kRed[] = "\033[31m", kGreen[] = "\033[32m", kReset[] = "\033[m";

// Text from a file as one line of a terminal: control characters (a line
// end, an escape that would drive the terminal) as \xNN, a backslash doubled.
void put(std::string* out, const std::string& s)
{
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char buf[8];
            snprintf(buf, sizeof buf, c == '\\' ? "\\\\" : "\\x%02x", c);
            *out += buf;
        } else {
            *out += static_cast<char>(c);
        }
    }
}

void colored(std::string* out, bool color, const char* code, const std::string& s)
{
    if (color && *code && !s.empty()) *out += code;
    put(out, s);
    if (color && *code && !s.empty()) *out += kReset;
}

}  // namespace

namespace {

void text(const KvorDiff& d, bool color, std::string* out)
{
    colored(out, color, kBold, kvor_diff_summary(d));
    *out += '\n';
    std::vector<KvorDiffWords> lines;
    for (const KvorDiffSymbol& s : d.symbols) {
        kvor_diff_words(s, &lines);
        for (const KvorDiffWords& w : lines) {
            colored(out, color, kBold, s.name);
            *out += ": ";
            if (!w.place.empty()) {
                put(out, w.place);
                *out += ": ";
            }
            for (const auto& p : w.pieces)
                colored(out, color, p.first == KVOR_DIFF_REMOVED ? kRed : p.first == KVOR_DIFF_ADDED ? kGreen : "",
                        p.second);
            *out += '\n';
        }
        // With --lint: the findings the change adds, then those it removes.
        for (int removed = 0; removed < 2; removed++)
            for (const KvorLintFinding& f : removed ? s.lint_removed : s.lint_added) {
                colored(out, color, kBold, s.name);
                *out += ": ";
                colored(out, color, removed ? kRed : kGreen, std::string(removed ? "removes " : "adds ") +
                                                                 kvor_diff_lint_words(s, f));
                *out += '\n';
            }
    }
}

}  // namespace

int kvor_diff_text(const KvorDiff& d, bool color, std::string* out)
{
    try {
        text(d, color, out);
        return 1;
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: --diff: out of memory writing the report\n");
        return 0;
    }
}

// The Markdown summary (kvordiff.h): for a pull request's comment or a CI
// job's summary, a heading, the summary and a table of the symbols.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kvorcon.h"
#include "kvordiff.h"
#include "kvordiff_lint.h"

namespace {

// Text from a file in a Markdown table cell that GitHub renders as HTML:
// every ASCII punctuation character but / . , - ( ) as a numeric character
// reference (no emphasis, link, table bar, tag, entity or autolink can
// begin, and a line of the table never begins with the text), control characters
// and line ends as blanks, bytes that are not UTF-8 as U+FFFD.
void esc(std::string* out, const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            bool ok = n && i + n <= s.size();
            for (size_t k = 1; ok && k < n; k++) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
            if (ok && n == 2) ok = c >= 0xc2;
            if (ok && n == 3) {
                unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
                ok = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
            }
            if (ok && n == 4) {
                unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
                ok = c <= 0xf4 && !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
            }
            if (ok) {
                out->append(s, i, n);
                i += n;
            } else {
                *out += "\xef\xbf\xbd";
                i++;
            }
            continue;
        }
        i++;
        if (c < 0x20 || c == 0x7f) {
            *out += ' ';
        } else if (((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~')) &&
                   !strchr("/.,-()", c)) {
            char buf[8];
            snprintf(buf, sizeof buf, "&#%d;", c);
            *out += buf;
        } else {
            *out += static_cast<char>(c);
        }
    }
}

}  // namespace

namespace {

void md(const KvorDiff& d, std::string* out)
{
    *out += "### Symbol library ";
    std::string pa = d.a ? d.a->path : std::string(), pb = d.b ? d.b->path : std::string();
    if (pa == pb || pa == "/dev/null" || pa.empty()) {
        esc(out, pb);
    } else if (pb == "/dev/null" || pb.empty()) {
        esc(out, pa);
    } else {
        esc(out, pa);
        *out += " &#8594; ";
        esc(out, pb);
    }
    *out += "\n\n";
    esc(out, kvor_diff_summary(d));
    *out += "\n";
    if (d.symbols.empty()) return;
    *out += "\n| Symbol | Change | What changed |\n|---|---|---|\n";
    std::vector<KvorDiffWords> lines;
    for (const KvorDiffSymbol& s : d.symbols) {
        *out += "| ";
        esc(out, s.name);
        *out += " | ";
        *out += kvor_diff_change_names[s.change];
        *out += " | ";
        kvor_diff_words(s, &lines);
        bool first = true;
        for (const KvorDiffWords& w : lines) {
            if (s.change != KVOR_DIFF_CHANGED && w.place.empty() && w.change == s.change) {
                // The change column says it; a rename names the old name.
                if (s.change != KVOR_DIFF_RENAMED) continue;
            }
            if (!first) *out += "<br>";
            first = false;
            std::string text = w.place.empty() ? std::string() : w.place + ": ";
            for (const auto& p : w.pieces) text += p.second;
            esc(out, text);
        }
        // With --lint: the findings the change adds and removes.
        for (int removed = 0; removed < 2; removed++)
            for (const KvorLintFinding& f : removed ? s.lint_removed : s.lint_added) {
                if (!first) *out += "<br>";
                first = false;
                esc(out, std::string(removed ? "removes " : "adds ") + kvor_diff_lint_words(s, f));
            }
        *out += " |\n";
    }
}

}  // namespace

int kvor_diff_md(const KvorDiff& d, std::string* out)
{
    try {
        md(d, out);
        return 1;
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: --diff: out of memory writing the report\n");
        return 0;
    }
}

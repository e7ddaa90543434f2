#include "kvorjson.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at s[i] (n bytes in all), 0 when
// there is none.
size_t utf8_len(const std::string& s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    unsigned long cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

}  // namespace

void kvor_json_esc(std::string* out, const std::string& s, bool script)
{
    // Runs of bytes that stand as they are are appended whole.
    const char* d = s.data();
    size_t run = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(d[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && !(script && (c == '<' || c == '&'))) {
            i++;
            continue;
        }
        size_t n = c >= 0x80 ? utf8_len(s, i) : 1;
        // U+2028 and U+2029 end a line in a script.
        bool separator = script && n == 3 && c == 0xe2 && d[i + 1] == '\x80' && (d[i + 2] == '\xa8' || d[i + 2] == '\xa9');
        if (n > 1 && !separator) {
            i += n;
            continue;
        }
        out->append(d + run, i - run);
        if (!n) {
            *out += "\\ufffd";
            n = 1;
        } else if (separator) {
            *out += d[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
        } else if (c == '"') {
            *out += "\\\"";
        } else if (c == '\\') {
            *out += "\\\\";
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c == '\r') {
            *out += "\\r";
        } else if (c == '\t') {
            *out += "\\t";
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            *out += buf;
        }
        i += n;
        run = i;
    }
    out->append(d + run, s.size() - run);
}

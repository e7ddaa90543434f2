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
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = utf8_len(s, i);
        if (!n) {
            *out += "\\ufffd";
            i++;
            continue;
        }
        if (n > 1) {
            // U+2028 and U+2029 end a line in a script.
            if (script && n == 3 && s.compare(i, 2, "\xe2\x80") == 0 && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9'))
                *out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            else
                out->append(s, i, n);
            i += n;
            continue;
        }
        i++;
        switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f || (script && (c == '<' || c == '&'))) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                *out += buf;
            } else {
                *out += static_cast<char>(c);
            }
        }
    }
}

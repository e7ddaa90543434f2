#include "kvorpicesc.h"

#include <cstring>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at s (n bytes left), 0 when none;
// *cp its code point.
size_t utf8_len(const unsigned char* s, size_t n, unsigned* cp)
{
    unsigned c = s[0];
    size_t len;
    unsigned min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
        c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
        c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
        c &= 0x07;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return len;
}

}  // namespace

void kvor_pic_esc(std::string* out, const std::string& s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    out->reserve(out->size() + n);
    for (size_t i = 0; i < n;) {
        unsigned cp;
        size_t len = utf8_len(p + i, n - i, &cp);
        if (!len) {
            out->append(kReplacement);
            i++;
            continue;
        }
        switch (cp) {
        case '&': out->append("&amp;"); break;
        case '<': out->append("&lt;"); break;
        case '>': out->append("&gt;"); break;
        case '"': out->append("&quot;"); break;
        case '\'': out->append("&#39;"); break;
        default:
            if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0x7F || cp == 0xFFFE || cp == 0xFFFF)
                out->append(kReplacement);
            else
                out->append(s, i, len);
        }
        i += len;
    }
}

bool kvor_pic_url_ok(const std::string& s)
{
    if (s.empty() || s == "~") return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F || c == '\\') return false;
    size_t colon = s.find(':');
    size_t end = s.find_first_of("/?#");
    if (colon != std::string::npos && (end == std::string::npos || colon < end)) {
        // A scheme: only the web's own.
        std::string scheme;
        for (size_t i = 0; i < colon; i++) scheme += static_cast<char>(s[i] | 0x20);
        return (scheme == "http" || scheme == "https") && s.compare(colon, 3, "://") == 0;
    }
    // A relative path; "//host" would leave the page's own place.
    return s.compare(0, 2, "//") != 0;
}

void kvor_pic_base64(std::string* out, const char* data, size_t n)
{
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    out->reserve(out->size() + (n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        char q[4] = {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
        out->append(q, 4);
    }
    if (i < n) {
        unsigned v = p[i] << 16;
        if (i + 1 < n) v |= p[i + 1] << 8;
        char q[4] = {t[v >> 18], t[(v >> 12) & 63], i + 1 < n ? t[(v >> 6) & 63] : '=', '='};
        out->append(q, 4);
    }
}

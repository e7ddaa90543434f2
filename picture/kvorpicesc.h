// The escapes of the pictures and the page: text from a library made safe
// for where it goes (XML and HTML character data and quoted attributes),
// the test of a datasheet that may become a link, base64 for data URLs.
#pragma once

#include <cstddef>
#include <string>

// Appends s to *out as XML/HTML text, fit for character data and for an
// attribute in double quotes: & < > " ' as references; bytes that are not
// valid UTF-8, control characters other than tab, LF and CR, and the
// non-characters U+FFFE and U+FFFF as U+FFFD.
void kvor_pic_esc(std::string* out, const std::string& s);
inline std::string kvor_pic_esc(const std::string& s)
{
    std::string o;
    kvor_pic_esc(&o, s);
    return o;
}

// 1 when s may be the target of a link on the page: an http: or https: URL,
// or a relative path (no scheme, not "//host"), with no blanks, control
// characters or backslashes that a browser would read otherwise.
bool kvor_pic_url_ok(const std::string& s);

// Appends the base64 form of n bytes to *out.
void kvor_pic_base64(std::string* out, const char* data, size_t n);

// JSON strings: the one escaper of the reports that machines read (the
// findings' JSON Lines and SARIF, the comparison's JSON) and of the data
// that a page's script holds.
#pragma once

#include <string>

// s as the body of a JSON string (without its quotes), appended to *out:
// quotes, backslashes and control characters escaped, and every byte that
// does not begin a valid UTF-8 sequence (a stray continuation byte, a cut or
// overlong sequence, a surrogate, a code point beyond U+10FFFF) as U+FFFD.
// With script set, also < & U+2028 and U+2029, so that the text may stand
// inside an HTML page's script element.
void kvor_json_esc(std::string* out, const std::string& s, bool script);

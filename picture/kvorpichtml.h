// The page of a symbol library: one self-contained HTML file (no network,
// no other file; usable with scripts off) with the library's name and
// counts, a filter over names, descriptions and keywords (a short inline
// script, the only one the page's content security policy lets run), and
// per symbol its pictures (inline SVG, units side by side; sections out of
// view are neither laid out nor painted), its properties and its pin table.
#pragma once

#include <string>

#include "kvorsymlib.h"

// Writes the page of lib, titled title, into *out.
void kvor_pic_html(const KvorSymLib& lib, const std::string& title, std::string* out);

// The filter script of the page, as written into it.
extern const char kvor_pic_script[];

// The SHA-256 digest of n bytes, in base64 (for the policy's script hash).
std::string kvor_pic_sha256_b64(const char* data, size_t n);

// The page of a symbol library: one self-contained HTML file (no network,
// no other file; usable with scripts off) with the library's name and
// counts, a filter over names, descriptions and keywords (a short inline
// script, the only one the page's content security policy lets run; the
// policy lets only the page's own style sheet apply), and per symbol its
// pictures (inline SVG, units side by side), its properties and its pin
// table. Sections out of view are neither laid out nor painted. With
// scripts on, the symbols show as this list or as a grid of their first
// pictures (the view and the filter kept in the address), and a picture
// opens in an overlay to be zoomed and panned.
//
// The page is made for a browser to read fast: pictures in hundredths of
// a millimetre with relative paths and the shared paint in the style
// sheet, texts of one look in one group, a pin table as one block of
// aligned text, no white space between elements; past the first screens,
// the pictures wait unread in <noscript> until the script draws them as
// they near the view.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvorpicnote.h"
#include "kvorpicsvg.h"
#include "kvorsymlib.h"

// What the sections of a page share, made once: the pictures of the
// library (kvor_pic_list) and, per symbol, where its pictures begin, and
// the symbols by name (the last of a name, for the links to parents).
struct KvorPicHtml {
    const KvorSymLib* lib = nullptr;
    std::vector<KvorPicRef> refs;
    std::vector<size_t> first;  // per symbol: its first picture in refs
    std::unordered_map<std::string, size_t> by_name;
    const KvorPicNotes* notes = nullptr;  // per symbol, listed and outlined (kvorpicnote.h); null: none
};
void kvor_pic_html_prepare(const KvorSymLib& lib, KvorPicHtml* h);

// The sections whose pictures are drawn as the page is read; those of the
// later ones wait until they near the view (with scripts off, all are
// drawn as the page is read).
enum : size_t { KVOR_PIC_HTML_AT_ONCE = 16 };

// The parts of the page, each appended to its own string (the sections
// may be made in any order, on any thread): the head up to the sections,
// titled title; the section of symbol i; the tail.
void kvor_pic_html_head(const KvorPicHtml& h, const std::string& title, std::string* out);
void kvor_pic_html_section(const KvorPicHtml& h, size_t i, std::string* out);
void kvor_pic_html_tail(std::string* out);

// The whole page of lib, titled title, given in pieces in order to put
// (which returns 1 when it took the piece): the sections made on the
// processors (kvor_pic_threads). 1; 0 when put failed.
int kvor_pic_html_write(const KvorSymLib& lib, const std::string& title,
                        const std::function<int(const std::string&)>& put);

// The whole page of lib, titled title, into *out.
void kvor_pic_html(const KvorSymLib& lib, const std::string& title, std::string* out);

// The scale of the page's pictures, in CSS pixels to the millimetre:
// KiCad's usual text of 1.27 mm (names, numbers, fields: its capitals and
// digits 1.27 mm high) is painted about 13 px high, as readable as the
// page's own text, and every symbol keeps its size relative to the others. A picture wider than the page is shrunk to its
// width; the overlay shows it whole, larger, zoomed and panned at will.
enum : int { KVOR_PIC_HTML_PX_PER_MM = 10 };

// The one picture of a scene as the page holds it, labelled label.
void kvor_pic_html_svg(const KvorPicScene& scene, const std::string& label, std::string* out);

// The filter script and the style sheet of the page, as written into it.
extern const char kvor_pic_script[];
extern const char kvor_pic_style[];

// The SHA-256 digest of n bytes, in base64 (for the policy's hashes).
std::string kvor_pic_sha256_b64(const char* data, size_t n);

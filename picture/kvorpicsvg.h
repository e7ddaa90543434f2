// The SVG writers of the pictures: a scene (kvorpic.h) as the file that
// kicad-cli's "sym export svg" writes for one symbol, unit and body style
// (its header, page and groups, visible <text> where KiCad strokes its
// letters), the names of those files, and the sheet of a whole library (a
// grid of every picture, each drawing once in <defs>, derived symbols
// through <use>).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kvorpic.h"

// One picture of a library: a symbol (root or derived), the root whose
// drawing it takes, a unit of units and a body style.
struct KvorPicRef {
    const KvorSymbol* sym = nullptr;
    const KvorSymbol* root = nullptr;
    int unit = 1, units = 1, body = 1;
    bool demorgan = false;  // the root has body style 2
};

// Every picture of lib in the library's order: per symbol its units, each
// in body style 1 and then (with De Morgan styles) 2. A symbol whose parent
// is missing is left out with a warning naming it.
std::vector<KvorPicRef> kvor_pic_list(const KvorSymLib& lib);

// The most units a symbol's pictures take: every unit up to the highest
// is drawn, empty or not, so a file naming unit 99999999 would otherwise
// ask for a hundred million pictures.
// The whole library takes at most KVOR_PIC_PICTURES_MAX pictures (the
// largest real libraries take a few thousand).
enum : int { KVOR_PIC_UNITS_MAX = 65535, KVOR_PIC_PICTURES_MAX = 1 << 22 };

// 1 when every symbol of lib can be drawn; 0 after a message naming the
// file (name) and a symbol whose units go beyond KVOR_PIC_UNITS_MAX, or the
// count of pictures beyond KVOR_PIC_PICTURES_MAX.
int kvor_pic_check(const KvorSymLib& lib, const char* name);

// The file name kicad-cli gives a picture: NAME_unitN.svg or
// NAME_unitN_demorgan.svg, "{slash}" read as a slash (KiCad's other escapes
// kept as written: "{colon}" stays "{colon}"),
// "/", "*", "?", "|" (and, so that no name leaves
// the directory or breaks a file system, the control characters, ":",
// "\", "<", ">" and '"') made blanks.
std::string kvor_pic_file_name(const std::string& name, int unit, bool demorgan);

// The shapes of scene (paints grouped as KiCad groups them), then texts of
// texts, with the library origin at (x0, y0) of the page. Each text carries
// its own position, size, anchor and colour, as KiCad writes them; compact
// (for the sheet), texts of one colour, size and anchor share
// a group that holds them, and numbers have 3 decimals.
void kvor_pic_svg_shapes(const KvorPicScene& scene, double x0, double y0, std::string* out, bool compact = false);
void kvor_pic_svg_texts(const std::vector<KvorPicText>& texts, double x0, double y0, std::string* out,
                        bool compact = false);

// The whole file of one picture, titled title (the page's own picture is
// kvor_pic_html_svg).
void kvor_pic_svg_unit(const KvorPicScene& scene, const std::string& title, std::string* out);

// The sheet of every picture of lib, in the library's order, each labelled
// with its name (and unit), titled title.
void kvor_pic_svg_sheet(const KvorSymLib& lib, const std::string& title, std::string* out);

// The threads the pictures of a library are drawn and written on: 0, one
// per processor (at most 8); 1, this thread alone.
extern unsigned kvor_pic_threads;
unsigned kvor_pic_thread_count();

// Runs f(i) for i = 0 .. n - 1 on those threads, in blocks taken in turn
// (f writes only what is its own for i).
void kvor_pic_each(size_t n, const std::function<void(size_t)>& f);

// Formats v with 4 decimals (KiCad's) into *out.
void kvor_pic_num(std::string* out, double v, int decimals = 4);

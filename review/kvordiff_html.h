// The review page of a comparison (kvordiff.h): one self-contained HTML
// file, as safe as the library page (picture/kvorpichtml.h: every text
// escaped, no network, the style sheet and the one script allowed by their
// hashes, links only to http, https and relative paths).
//
// It holds the summary and the differences of form, a table of the symbols
// that changed, then a section per symbol: the old and new pictures of each
// unit and body style that changed, side by side, with a third picture of
// the two laid over each other (what was removed red, what was added green,
// the rest grey); the symbol's attributes, properties, pins and drawing
// items that changed, in tables with the change marked; an added or
// removed symbol drawn once; the derived symbols that inherit a parent's
// change named. A filter box picks symbols by name or kind of change, and
// past the first screens the pictures wait unread until they near the view.
#pragma once

#include <string>

#include "kvordiff.h"

// The page of d into *out (appended), titled with the two paths. 1; 0
// after a message when memory ran out (it throws nothing).
int kvor_diff_html(const KvorDiff& d, std::string* out);

// The page's script and its own rules added to the library page's style
// sheet, as written into it.
extern const char kvor_diff_script[];
extern const char kvor_diff_style[];

// The colours of the overlay picture.
extern const char kvor_diff_removed_color[];  // the old side of what changed or went
extern const char kvor_diff_added_color[];    // the new side of what changed or came
extern const char kvor_diff_same_color[];     // what both sides hold

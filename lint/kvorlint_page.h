// The conventions' findings on a library's page: the lint of the model the
// page draws, turned into the page's notes (picture/kvorpicnote.h), which
// list each symbol's findings under it, each rule linked to its page, and
// outline the pin, item or unit at fault on its pictures.
#pragma once

#include "kvorpicnote.h"
#include "kvorsymlib.h"

// The findings of every rule (warnings and exceptions as --lint takes them
// by default; no footprint folder) of the symbols of lib, as notes per
// symbol in file and line order. Fit for kvor_pic_html_notes.
void kvor_lint_page_notes(const KvorSymLib& lib, KvorPicNotes* notes);

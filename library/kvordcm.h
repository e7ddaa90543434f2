// The documentation file of a legacy library (NAME.dcm beside NAME.lib,
// "EESchema-DOCLIB  Version 2.0"): its reader and its store of entries.
//
// One entry per "$CMP name" ... "$ENDCMP" block, in file order, holding the
// last "D" (description), "K" (keywords) and "F" (datasheet) text of the
// block, each already as the symbol takes it: valid UTF-8 (a line that is not
// valid UTF-8 is read as Latin-1), D and F trimmed on both sides, K with its
// trailing white space removed only. A null member means the block had no such
// line; an empty string means the line was there with no text (an empty F
// clears the datasheet).
//
// The store is a pair of globals per thread, as the library's stores are
// (library/kvorlib.h); strings are owned by the records.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

struct KVOR_LIB_DOC {
    u_int8_t* name;   // owned: the name after "$CMP", trimmed; never null in the store
    u_int8_t* descr;  // owned: last D text; null: no D line
    u_int8_t* keys;   // owned: last K text; null: no K line
    u_int8_t* sheet;  // owned: last F text; null: no F line
    u_int32_t line;   // line number (from 1) of the "$CMP" line in the .dcm file
};

extern __thread KVOR_LIB_DOC* kvor_lib_doc;
extern __thread u_int32_t kvor_lib_doc_count;

// The name of the documentation file of the library lib_path: lib_path with
// its extension (after the last dot of the last path component) replaced by
// "dcm", or "dcm" appended after a dot when it has none. Writes it to out
// (size bytes, NUL-terminated); 0 when it does not fit or for null arguments.
int kvor_lib_doc_path(const char* lib_path, char* out, size_t size);

// Reads the documentation file beside the library lib_path into the store
// (after releasing what it held). Returns 1 when it was read, also when there
// is no such file (the store is then empty) and when lines of it could not be
// read: each of those is reported by a warning on standard error naming the
// file, the line number and the line, and the rest is read. 0 after a message
// when the file exists but cannot be opened or read, or memory runs out; the
// store is then empty.
int kvor_lib_doc_read(const char* lib_path);

// The same on the n bytes at data, reported as the file named name (tests).
int kvor_lib_doc_read_text(const char* name, const u_int8_t* data, size_t n);

// Folds the entries into one per symbol, as KiCad applies them. found(name,
// ctx) answers 1 when the library has a symbol whose name (unescaped, without
// the leading "~"; an alias word as written) equals name. Entries are taken in
// file order: an entry of a found name applies its lines to that symbol (a
// line present overrides what an earlier entry of the same symbol gave); an
// entry of a name not found applies its lines to the symbol of the last found
// entry before it, or is dropped when there is none. Afterwards the store
// holds one record per symbol that received lines, in the order of their
// first entries. Returns 1, 0 for a null found or when memory runs out.
int kvor_lib_doc_merge(int (*found)(const u_int8_t* name, void* ctx), void* ctx);

// The record of the symbol named name (byte for byte) after kvor_lib_doc_merge,
// or null when it has none. Logarithmic after the first call following a
// read or merge.
const KVOR_LIB_DOC* kvor_lib_doc_find(const u_int8_t* name);

// Releases the store and its strings; leaves null and 0. Always 1.
int kvor_lib_doc_free();

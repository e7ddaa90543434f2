// The documentation file of a legacy library (NAME.dcm beside NAME.lib,
// "EESchema-DOCLIB  Version 2.0"): its reader and its store of entries.
//
// One entry per "$CMP name" ... "$ENDCMP" block, in file order, holding the
// last "D" (description), "K" (keywords) and "F" (datasheet) text of the
// block, each already cut as the symbol takes it: the text is the line from
// its third byte on, D and F trimmed of ASCII white space on both sides, K of
// its trailing white space only. The bytes are kept as they stand in the file
// (a text that is not valid UTF-8 is the writer's to decode, as every legacy
// text is). A null member means the block had no such line; an empty string
// means the line was there with no text (an empty F clears the datasheet).
//
// The store is one process-wide pair (pointer, count), filled and merged on
// one thread before any helper starts; afterwards it is only read, and
// kvor_lib_doc_find may be called from any thread. Strings are owned by the
// records.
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

extern KVOR_LIB_DOC* kvor_lib_doc;
extern u_int32_t kvor_lib_doc_count;
// The name of the documentation file last read ("" when none), for messages.
extern char kvor_lib_doc_file[1024];

// The name of the documentation file of the library lib_path: lib_path with
// its extension (after the last dot of the last path component) replaced by
// "dcm" (lower case, whatever the case of the library's extension), or ".dcm"
// appended when it has none. Writes it to out (size bytes, NUL-terminated);
// 0 when it does not fit or for null arguments.
int kvor_lib_doc_path(const char* lib_path, char* out, size_t size);

// Reads the documentation file beside the library lib_path into the store
// (after releasing what it held). Returns 1 when it was read, also when there
// is no such file (the store is then empty) and when lines of it could not be
// read: each of those is reported by a warning on standard error naming the
// file, the line number and the line, and the rest is read. 0 after a message
// when the file exists but cannot be opened or read (a directory, no
// permission, a read error), or memory runs out; the store is then empty.
int kvor_lib_doc_read(const char* lib_path);

// The same on the n bytes at data, reported as the file named name (tests).
int kvor_lib_doc_read_text(const char* name, const u_int8_t* data, size_t n);

// Folds the entries into one per symbol, as KiCad applies them. found(name,
// ctx) answers 1 when the library has a symbol whose name (unescaped, without
// the leading "~"; an alias word as written) equals name. Entries are taken in
// file order: an entry of a found name applies its lines to that symbol (a
// line present overrides what an earlier entry of the same symbol gave); an
// entry of a name not found applies its lines to the symbol of the last found
// entry before it, or is dropped when there is none: either way with a
// warning naming the entry's line. Afterwards the store holds one record per
// symbol that received lines, in the order of their first entries, and
// kvor_lib_doc_find is ready. Returns 1; 0 for a null found or when memory
// runs out (after a message; the store is then empty).
int kvor_lib_doc_merge(int (*found)(const u_int8_t* name, void* ctx), void* ctx);

// The record of the symbol named name (byte for byte) after kvor_lib_doc_merge,
// or null when it has none (or before a merge). Logarithmic; reads only.
const KVOR_LIB_DOC* kvor_lib_doc_find(const u_int8_t* name);

// Releases the store and its strings; leaves null and 0. Always 1.
int kvor_lib_doc_free();

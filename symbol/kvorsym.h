// The conversion of a legacy library to a KiCad 6+ symbol library
// (.kicad_sym): each symbol built into the model from the stores
// (symbol/kvorsymfromlib.h, where every rule of KiCad's upgrade lives) and
// written by the one writer of .kicad_sym text (symbol/kvorsymnorm.h), in
// one go or on threads; and the name rules the two share.
//
// The output is what KiCad 9 writes when it upgrades the same library, byte
// for byte, but for the generator lines, which name kvor and its version.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>

#include "kvorpar.h"
#include "kvorsymlib.h"

// Symbol names: a legacy name unescaped ("{slash}" -> "/", ...; a "{" right
// after "~", "^", "_" or "$" starts no token) and an output name escaped
// (":" -> "{colon}", "\" -> "{backslash}", '"' -> "{dblquote}", "<" ->
// "{lt}", ">" -> "{gt}", LF dropped). Both replace *out.
void kvor_sym_name_unescape(const u_int8_t* s, size_t n, std::string* out);
void kvor_sym_name_escape(const u_int8_t* s, size_t n, std::string* out);

// Writes the library in the stores (header and components, read by
// kvor_lib_read) to kvor_fo as a .kicad_sym file, every component but the
// one at index skip (KVOR_LIB_NONE: all), with the documentation file
// beside lib_path applied when there is one (null: none). 1 when written;
// 0 after a message with the file and line for what KiCad cannot read (or
// a failed write). Warnings name the lines whose data KiCad would drop.
int kvor_lib_sym_print(u_int32_t skip, const char* lib_path);

// The conversion: a legacy library (kvor_fi, named kvor_ifile) in, a
// .kicad_sym file out. 1 on success. A large file goes on several threads
// when it can, with the tuning of library/kvorlibpar.h, as the legacy
// conversion does.
int kvor_lib_sym_recover();

// The conversion on threads alone: its result, or -1 when it was not done
// that way (see kvor_lib_recover_parallel): the caller converts in one go,
// its line reader set to whole->data when the file was read into it. The
// result is byte for byte, message for message, the conversion in one go.
int kvor_lib_sym_recover_parallel(KvorWhole* whole);

// The legacy library kvor_fi (with its documentation file) read into the
// model on threads, as kvor_lib_read and kvor_sym_lib_from_legacy give it
// in one go: 1 when so, -1 when it was not done that way (a small file, one
// processor, or anything that the reading in one go has to say: a message,
// a name taken twice). The caller then reads it in one go, its line reader
// set to whole->data when the file was read into it.
int kvor_sym_lib_from_legacy_parallel(KvorWhole* whole, KvorSymLib* lib);

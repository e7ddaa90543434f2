// The texts of the library's records (names, numbers, field texts, ...).
// A record owns its texts and releases them with kvor_lib_str_free; short
// texts are packed into blocks of 64 KiB, each freed when the last of its
// texts is released, so that a library of a million pins does not make a
// million allocations. A text put into a record by other means (malloc,
// kvor_strdup) is released by the same call. Builds with AddressSanitizer
// give every text an allocation of its own, so that it checks each one.
#pragma once

#include <sys/types.h>
#include <cstddef>

// Room for a text of n bytes and its terminating NUL (not written); null
// when memory runs out.
u_int8_t* kvor_lib_str_alloc(size_t n);
// A copy of the n bytes at s, NUL-terminated; null when memory runs out.
u_int8_t* kvor_lib_str_dup(const u_int8_t* s, size_t n);
// Releases a text of kvor_lib_str_alloc / kvor_lib_str_dup, or one of
// malloc; nothing for null.
void kvor_lib_str_free(void* text);

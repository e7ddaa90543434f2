// Placeholders of the .kicad_sym reader and writer until they are in place;
// the tests that need them are skipped while this file exists.
#include "kvorsymnorm.h"

#include <cstdlib>
#include <cstring>

#include "kvorcon.h"

__attribute__((weak)) int kvor_sym_lib_read(const char*, size_t, const char* name, KvorSymLib*)
{
    kvor_error("kvor: %s: the .kicad_sym reader is not built in\n", name);
    return 0;
}

__attribute__((weak)) int kvor_sym_lib_write(const KvorSymLib&) { return 0; }

__attribute__((weak)) long kvor_sym_file_version(const char* data, size_t size)
{
    const char* k = "(version ";
    const char* p = static_cast<const char*>(memmem(data, size, k, strlen(k)));
    if (!p) return -1;
    return strtol(p + strlen(k), nullptr, 10);
}

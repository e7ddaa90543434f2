// The library header record and the library conversion drivers.
#include "kvorlibhdr.h"

#include <cstdlib>

#include "kvorlib.h"

KVOR_LIB_HEADER kvor_lib_header = {nullptr, 0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFF, 0xFF, 0xFF};

int kvor_lib_header_clear(KVOR_LIB_HEADER* header)
{
    if (!header) return 0;
    header->header = nullptr;
    header->versionhi = header->versionlo = 0xFF;
    header->day = header->mon = 0xFF;
    header->year = 0xFFFF;
    header->hour = header->min = header->sec = 0xFF;
    return 1;
}

int kvor_lib_header_free(KVOR_LIB_HEADER* header)
{
    if (!header || !header->header) return 0;
    free(header->header);
    header->header = nullptr;
    return 1;
}

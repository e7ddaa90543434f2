#include "kvorrun.h"

char kvor_ifile[1024];
char kvor_ofile[1024];
u_int8_t kvor_part[256];
FILE* kvor_fi = nullptr;
FILE* kvor_fo = nullptr;
u_int8_t kvor_ifmt = 0;
u_int8_t kvor_ofmt = 0;
u_int8_t kvor_debug_mode = 0;
u_int8_t kvor_sort_enable = 1;
u_int8_t kvor_version_hi = 1;
u_int8_t kvor_version_lo = 40;

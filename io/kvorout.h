// Output of the writers: every byte a conversion writes goes through these
// calls to kvor_fo. A failed write is remembered: from then on every call
// writes nothing and returns 0, so that a writer stops at the first failure
// (a full disk, a closed pipe) and the driver can report it.
#pragma once

#include <cstddef>

// Each returns 1 when the bytes went to the stream, 0 once any write failed.
int kvor_out(const void* data, size_t n);
int kvor_outs(const char* s);
int kvor_outc(char c);
int kvor_out_int(long long v);   // decimal, no padding
int kvor_outf(const char* frmt, ...) __attribute__((format(printf, 1, 2)));

int kvor_out_ok();       // 1 while no write has failed
int kvor_out_errno();    // the errno of the first failure, 0 when none
void kvor_out_fail(int err);  // records a failure found outside these calls
void kvor_out_reset();   // forgets a failure (a new output)

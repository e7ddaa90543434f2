// Test helpers for the library readers and writers: an input text given to
// the line reader, the writers' output caught in memory, and the messages on
// standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvor.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorout.h"

// Runs f with kvor_fi reading text and kvor_fo writing to memory; gives back
// what f returned, what was written and what went to standard error. The
// stores are released afterwards.
struct LibRun {
    int result = 0;
    std::string out;
    std::string err;

    template <class F>
    LibRun(const std::string& text, F f)
    {
        FILE* in = tmpfile();
        fwrite(text.data(), 1, text.size(), in);
        rewind(in);
        char* data = nullptr;
        size_t size = 0;
        FILE* mem = open_memstream(&data, &size);
        FILE* saved_in = kvor_fi;
        FILE* saved_out = kvor_fo;
        kvor_read_reset();
        kvor_fi = in;
        kvor_fo = mem;
        kvor_out_reset();
        ::testing::internal::CaptureStderr();
        result = f();
        err = ::testing::internal::GetCapturedStderr();
        fflush(mem);
        out.assign(data, size);
        kvor_fi = saved_in;
        kvor_fo = saved_out;
        fclose(mem);
        free(data);
        fclose(in);
        kvor_read_reset();
        kvor_out_reset();
        kvor_lib_free();
    }
};

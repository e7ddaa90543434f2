// Test helpers for the drawing-section readers and writers: an input text
// given to the line reader, the output of the writers caught in memory, and
// the messages on standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvor.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorout.h"

// The input of the line reader for one test: text in a temporary file, and
// the line that the readers pass between them.
struct LibLines {
    explicit LibLines(const std::string& text)
    {
        in_ = tmpfile();
        if (in_) {
            fwrite(text.data(), 1, text.size(), in_);
            rewind(in_);
        }
        kvor_read_reset();
        kvor_fi = in_;
        line.keep = 1;  // blanks kept as they stand, as the library reader reads
    }
    ~LibLines()
    {
        kvor_line_free(&line);
        kvor_fi = nullptr;
        if (in_) fclose(in_);
        kvor_read_reset();
    }
    // The line left unconsumed ("" when none).
    std::string left() const { return line.buf ? reinterpret_cast<const char*>(line.buf) : ""; }

    KVOR_LINE line;

private:
    FILE* in_ = nullptr;
};

// The output of the writers, caught in memory.
struct LibOutput {
    LibOutput()
    {
        saved_ = kvor_fo;
        out_ = open_memstream(&data_, &size_);
        kvor_fo = out_;
        kvor_out_reset();
    }
    ~LibOutput()
    {
        kvor_fo = saved_;
        if (out_) fclose(out_);
        free(data_);
        kvor_out_reset();
    }
    std::string text()
    {
        fflush(out_);
        return std::string(data_, size_);
    }

private:
    FILE* saved_;
    FILE* out_;
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Runs f with standard error caught; gives what was written there.
template <class F>
std::string lib_stderr_of(F f)
{
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

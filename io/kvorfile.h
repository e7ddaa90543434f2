// The files of a run, and the reading of a file whole (kvor_file_read_all).
// The output is replaced atomically: a regular (or new)
// output file is written as a temporary file in the same directory and
// renamed over the output name only when the conversion has written
// everything; on failure the temporary file goes and the old file stays as
// it was. Outputs that are not regular files (devices, FIFOs) are written
// directly. A symbolic link to a regular file keeps being a link: its target
// is replaced.
#pragma once

#include <string>

#include <cstdio>

// The bytes of a file read whole (malloc), released with the object.
struct KvorBytes {
    char* data = nullptr;
    size_t size = 0;
    KvorBytes() = default;
    KvorBytes(const KvorBytes&) = delete;
    KvorBytes& operator=(const KvorBytes&) = delete;
    ~KvorBytes();
};

// Reads the rest of f into b: 0, or the errno of the failure (ENOMEM when
// memory ran out, EIO for a read error without one).
int kvor_file_read_all(FILE* f, KvorBytes* b);

// Opens the output named for writing; null after a message naming the file.
FILE* kvor_output_open(const char* name);

// Ends the output opened by kvor_output_open (or standard output when none
// was opened): flushes and checks every write, closes, and on success puts
// the result in place. ok is the conversion's result; with ok 0 nothing
// replaces the old output. Returns 1 when the output is complete and in place.
int kvor_output_close(FILE* fo, int ok);

// 1 when the output being written replaces the input file itself: it is
// then synced to disk before it takes the input's place.
int kvor_output_syncs();

// 1 when fo is the temporary file of kvor_output_open, which nobody else
// sees yet: it may be emptied and written anew.
int kvor_output_private(FILE* fo);

// Removes the temporary output file, if there is one; async-signal-safe.
void kvor_output_abandon();

// The folder of a path ("." when it names none, "/" for the root) and its
// last part.
std::string kvor_path_dir(const std::string& path);
std::string kvor_path_base(const std::string& path);

// The files embedded in a symbol, (embedded_files (file ...) ...): their
// reading from a symbol's list as KiCad 9 and 10 read them, their text as
// both write it, and the size a page shows for each. The model holds them
// (KvorSymFile in kvorsymlib.h); the reader (kvorsymread.cpp) and the writer
// (kvorsymwrite.cpp) call these.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "kvorsexp.h"
#include "kvorsymlib.h"
#include "kvorsymout.h"

// What is wrong with a list of embedded files: the node of the offending
// text and what is wrong with it (a message of the reader's form).
struct KvorSymFileFault {
    u_int32_t node = 0;
    std::string what;
};

// Reads the (embedded_files ...) list at node list of s into *files, which
// may already hold the files of an earlier list of the symbol (KiCad merges
// them): each file put in its place by the bytes of its name. A second file
// of a name whose data equals the first one's is dropped, as KiCad drops it
// (its node appended to *dropped); one of other data is refused. 1, or 0
// with *fault filled.
int kvor_sym_files_read(const KvorSexp& s, u_int32_t list, std::vector<KvorSymFile>* files,
                        std::vector<u_int32_t>* dropped, KvorSymFileFault* fault);

// Drops the fonts of files (KiCad keeps them only with (embedded_fonts
// yes)). 1 when there was one.
int kvor_sym_files_drop_fonts(std::vector<KvorSymFile>* files);

// The files at depth (a symbol's items: 2), as KiCad writes them: nothing
// for none. Takes its room with out.need().
void kvor_sym_files_put(KvorSymOut& out, int depth, const std::vector<KvorSymFile>& files);

// The size in bytes of the file embedded: the size its compressed frame
// gives (KiCad stores files compressed), else the bytes the base64 text
// stands for.
unsigned long long kvor_sym_file_size(const KvorSymFile& f);

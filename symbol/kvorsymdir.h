// KiCad 10's library folders (.kicad_symdir): a folder of .kicad_sym files,
// each a whole library, usually of one symbol named as the file is. Read as
// KiCad 10 reads one (every file whose name ends ".kicad_sym", each symbol
// keeping the file it came from, the parents of derived symbols found across
// the files), joined into one library, split from one, and written whole
// through io/kvordir.h (the folder is replaced at once or not at all).
#pragma once

#include <string>
#include <vector>

#include "kvorsymlib.h"

// One .kicad_sym file of a folder: its name in the folder and what it holds.
struct KvorSymDirFile {
    std::string name;
    KvorSymLib lib;
};

// A folder: its files in byte order of their names, and the names of its
// other entries (which KiCad 10 leaves alone: other files, folders).
struct KvorSymDir {
    std::vector<KvorSymDirFile> files;
    std::vector<std::string> others;
};

// 1 when the name's last extension is "kicad_symdir" (any letter case): an
// output of that name is a folder.
int kvor_sym_dir_named(const char* name);

// The name of the file KiCad 10 gives a symbol in a folder: its name with
// "/" written "{slash}" and "|" written "{bar}", then ".kicad_sym"
// (*out replaced).
void kvor_sym_dir_file_name(const std::string& symbol, std::string* out);

// Reads the folder path into *dir (replaced) as KiCad 10 reads it. Refused
// as KiCad 10 refuses it, with a message naming the file (and line): a
// folder without a .kicad_sym file, a file that is not a library (or a
// folder, or a link to nothing), a version newer than KiCad 10's, a derived
// symbol whose parent is in no file of the folder. Refused also where KiCad
// 10 keeps one symbol of two without a word: two files holding symbols of
// one name (KiCad keeps the one it happens to read last). Derived symbols
// without ki_keywords or ki_fp_filters take their parent's, wherever it is.
// 1; 0 after the messages.
int kvor_sym_dir_read(const char* path, KvorSymDir* dir);

// The one library of all the folder's symbols (dir's files emptied). Its
// version is KiCad 10's; its generator lines are those of the files when
// they all say the same at KiCad 10's version, kvor's otherwise.
void kvor_sym_dir_join(KvorSymDir* dir, KvorSymLib* lib);

// The folder of the library's symbols (lib emptied): a file for each, named
// by kvor_sym_dir_file_name, with lib's header (KiCad 10's version and kvor's
// generator lines for an older library). Refused, with a message naming
// both symbols, where two symbols would get one file name ("a|b" and
// "a{bar}b": KiCad 10 writes one of them and drops the other), and for a
// name too long for a file name. name: the library, for the messages.
int kvor_sym_dir_split(KvorSymLib* lib, const char* name, KvorSymDir* dir);

// Every file's library converted as KiCad 10 converts it: the older ones
// moved to KiCad 10's version (kvor_sym_lib_to_10).
void kvor_sym_dir_to_10(KvorSymDir* dir);

// Writes the folder dir into the folder path, whole: each file of dir that
// holds a symbol written by kvor_sym_lib_write (a file without one is left
// out, as KiCad 10 leaves it out). path is a new name, an empty folder, or,
// with replace, the folder dir was read from, whose other entries (and the
// files skip names) are then kept as they are. 1; 0 after a message, the
// folder as it was.
int kvor_sym_dir_write(const KvorSymDir& dir, const char* path, bool replace,
                       const std::vector<std::string>& skip = {});

// The bytes kvor_sym_lib_write gives for lib (*out replaced). 1; 0 after
// a message (the write failed: memory ran out).
int kvor_sym_lib_text(const KvorSymLib& lib, std::string* out);

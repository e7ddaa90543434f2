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
    std::string bytes;  // the file as read (empty for a file made here)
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
// one name (KiCad keeps the one it happens to read last); and parents in a
// ring (KiCad 10 makes one of them a root). Derived symbols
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

// A file to write into a folder: its name and its bytes.
struct KvorSymDirText {
    std::string name, text;
};

// The files of a folder as kvor_sym_lib_write writes them, each in the form
// of its version's KiCad (a file that holds no symbol is left out, as KiCad
// 10 leaves it out of a folder it writes). 1; 0 after a message.
int kvor_sym_dir_texts(const KvorSymDir& dir, std::vector<KvorSymDirText>* texts);

// Writes the files into the folder path, whole: path is a new name, an
// empty folder, or, with replace, the folder to replace, of whose entries
// the ones named in keep are kept as they are and the rest go. 1; 0 after a
// message, the folder as it was.
int kvor_sym_dir_put(const char* path, bool replace, const std::vector<KvorSymDirText>& texts,
                     const std::vector<std::string>& keep);

// An edit of the folder's files between reading and writing (the part
// editor's): dir as KiCad 10 holds it, every file at KiCad 10's version;
// in: the input, for messages. Symbols may change and be added (a new file
// for a new one, after the others); none is removed. 1; 0 after a message,
// and then nothing is written.
using KvorSymDirEdit = int (*)(KvorSymDir* dir, const char* in);

// The conversions of folders: in a folder and out a folder (named
// *.kicad_symdir; the same folder: in place), a .kicad_sym file (join) or
// standard output (out null: the join); in a .kicad_sym file and out a
// folder (split). What KiCad 10 reads, it converts as KiCad 10 does. With
// edit, the folder read (or the library split) is edited before it is
// written or joined. 1; 0 after the messages, every output as it was.
int kvor_sym_dir_convert(const char* in, const char* out, KvorSymDirEdit edit = nullptr);

// --check (check 1) and --in-place of the folder path: each .kicad_sym file
// of it on its own (its version kept, see the version rule of
// kvorsymnorm.h), the parents across the files. The files that are not in
// normal form are listed (check: "FOLDER/FILE:LINE" on standard output, the
// first line that changes) or the folder is replaced whole by one whose
// files are (in place); a file whose normal form would change its version
// is named with the message that tells how to upgrade it, and left as it
// is (kept: the driver's check of the version, which names the file and
// returns 0 for such a file). first_change gives the line that changes.
// 1 when every file was normal or was made so.
struct KvorSymDirHooks {
    int (*kept)(const char* name, const char* data, size_t size);
    unsigned long (*first_change)(const char* in, size_t n, const char* out, size_t m);
};
int kvor_sym_dir_normal(const char* path, bool check, const KvorSymDirHooks& hooks);

// The bytes kvor_sym_lib_write gives for lib (*out replaced), in the form
// of its version's KiCad. 1; 0 after a message (the write failed: memory
// ran out).
int kvor_sym_lib_text(const KvorSymLib& lib, std::string* out);

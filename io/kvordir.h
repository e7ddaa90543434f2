// Folders as outputs: a folder is written whole or not at all. Its files
// are written into a new hidden folder beside the target (".NAME.kvorXXXXXX",
// same file system), which then takes the target's place in one rename: a
// new name, an existing empty folder, or an existing folder exchanged with
// the new one in one step (the old one then removed). On any failure the new
// folder goes and the target stays as it was. Also the listing of a folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <pthread.h>
#include <sys/types.h>
#include <string>
#include <vector>

// The names in the folder path ("." and ".." left out), in byte order; 0
// after a message naming the folder.
int kvor_dir_names(const char* path, std::vector<std::string>* names);

// 1 when path names a folder (a symbolic link to one included).
int kvor_dir_is(const char* path);

// A folder being written. Dropped without kvor_dir_commit, it removes what
// it wrote.
struct KvorDirOut {
    std::string target;  // the folder it replaces or makes (its real path when it exists)
    std::string name;    // the target as the user named it, for messages
    std::string tmp;     // the new folder, empty when none
    bool exists = false; // the target exists (and is a folder)
    bool empty = true;   // ... and holds nothing
    bool sync = false;   // the files go to the disk before the commit: they replace a folder's content
    KvorDirOut() = default;
    KvorDirOut(const KvorDirOut&) = delete;
    KvorDirOut& operator=(const KvorDirOut&) = delete;
    ~KvorDirOut();
};

// Starts the folder name: a new name or an existing folder, which must be
// empty unless replace is 1 (its content then goes at the commit). The new
// folder gets the old one's permission bits (for a new name, those of
// mkdir under the umask). 0 after a message naming the folder.
int kvor_dir_begin(const char* name, bool replace, KvorDirOut* d);

// Writes the file file (a plain name: no "/", not "." or "..") of size
// bytes into the new folder (with the permission bits of the file it
// replaces in the old folder, if any); a name written twice (or that the file system
// takes for one written before, as one that ignores letter case does) is a
// failure, never an overwrite. 0 after a message naming the file.
int kvor_dir_put(KvorDirOut* d, const std::string& file, const char* data, size_t size);

// Takes the entry file of the existing target over into the new folder as
// it is: a regular file as a hard link (a copy where a link cannot be
// made), a symbolic link as a link to the same place. 0 after a message
// (another kind of entry, a folder among them, cannot be taken over).
int kvor_dir_keep(KvorDirOut* d, const std::string& file);

// Puts the new folder in the target's place (where it replaces a folder
// that held files, which may be the user's only copy, its files and the
// folder synced to disk first; a new folder can be made again from its
// input and is not synced, as a file output is not). 1; 0 after a message, the target as it was.
int kvor_dir_commit(KvorDirOut* d);

// Files added to an existing folder, which keeps what else it holds: a
// file of a new name is written in place (its name taken with O_EXCL), one
// that replaces a file is written in a hidden folder inside the folder
// (".kvorXXXXXX") and takes its place at the commit, keeping its
// permission bits. Until then nothing that was in the folder changes, and
// dropped without the commit (or on a fatal signal, kvor_dir_abandon), the
// object removes every file it wrote.
struct KvorDirAdd {
    std::string target;  // the folder's real path
    std::string name;    // as the user named it, for messages
    std::string tmp;     // the hidden folder of the replacements, empty when none
    std::vector<std::string> files;
    std::unique_ptr<std::atomic<u_int8_t>[]> state;  // per file: 0 not written, 1 written in place, 2 in tmp, 3 moved into place
    std::vector<u_int8_t> existed;                   // per file: the folder held one of its name at the start
    pthread_t owner{};                               // the thread that began, where the signals go
    std::atomic<int> making{0};                      // other threads making a file now
    std::atomic<bool> stop{false};                   // a fatal signal: no more files
    bool committed = false;
    KvorDirAdd() = default;
    KvorDirAdd(const KvorDirAdd&) = delete;
    KvorDirAdd& operator=(const KvorDirAdd&) = delete;
    ~KvorDirAdd();
};

// Starts adding files (plain names, each once) to the existing folder
// name. A name that a folder holds already is refused here, before
// anything is written. 0 after a message; 1.
int kvor_dir_add_begin(const char* name, std::vector<std::string> files, KvorDirAdd* d);

// Writes file k of size bytes; safe on several threads at once for
// different files, the thread that began (which takes the signals) doing
// none of it while others do. 0 after a message naming the file; 1.
int kvor_dir_add_put(KvorDirAdd* d, size_t k, const char* data, size_t size);

// Puts the replacements in place (every file must have been written) and
// removes the hidden folder. 0 after a message (a rename that fails stops
// it, the files before it in place); 1.
int kvor_dir_add_commit(KvorDirAdd* d);

// Removes the new folder being written, if any, and the files a KvorDirAdd
// wrote; async-signal-safe (for a
// fatal signal's handler).
void kvor_dir_abandon();

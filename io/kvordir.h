// Folders as outputs: a folder is written whole or not at all. Its files
// are written into a new hidden folder beside the target (".NAME.kvorXXXXXX",
// same file system), which then takes the target's place in one rename: a
// new name, an existing empty folder, or an existing folder exchanged with
// the new one in one step (the old one then removed). On any failure the new
// folder goes and the target stays as it was. Also the listing of a folder.
#pragma once

#include <cstddef>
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

// Files added to an existing folder: kvor_dir_begin_into starts them in a
// new hidden folder inside name (".kvorXXXXXX", so on the folder's own file
// system), kvor_dir_put writes them there (safe on several threads at once
// for different files), and kvor_dir_merge moves each of files into name,
// in place of a file of the same name, which keeps its permission bits.
// What else the folder holds stays. Nothing in the folder changes before
// the merge (a rename that fails there stops it, after the files before
// it); dropped without it, the new files go. 0 after a message naming the
// folder or file; 1.
int kvor_dir_begin_into(const char* name, KvorDirOut* d);
int kvor_dir_merge(KvorDirOut* d, const std::vector<std::string>& files);

// Removes the new folder being written, if any; async-signal-safe (for a
// fatal signal's handler).
void kvor_dir_abandon();

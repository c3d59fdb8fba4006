// Whole-file reads and writes, shared by the image's load, its save and the restore points, on the
// folder descriptors of platform/fs.h: every name is opened relative to its folder.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/fs.h"

// Where a path leads once every symbolic link in its last name is followed.
struct Resolved {
    Fd dir;                     // the folder that holds the file
    char leaf[FS_NAME_MAX + 1]; // the file's name there
    bool via_link;              // the path's last name was a symbolic link
    bool exists;                // a file (of any kind) is at dir/leaf; st is its lstat
    FileInfo st;
};
// Returns 0, or -1 with errno. A dangling link resolves with via_link and !exists.
int resolve_path(const char *path, Resolved *r);
// The same for name (no '/' in it) in folder dir.
int resolve_at(int dir, const char *name, Resolved *r);

// name + suffix in out (FS_NAME_MAX + 1 bytes), or false when that is too long for a file name.
bool name_with_suffix(char out[FS_NAME_MAX + 1], const char *name, const char *suffix);

// Whole writes and reads at an offset; EINTR is retried. read_all_at fails on a short read.
bool write_all_at(int fd, const unsigned char *data, size_t n, long long offset);
bool read_all_at(int fd, unsigned char *data, size_t n, long long offset);
// Copies the whole of from (from its start) to to (from its start). Returns false with errno.
bool copy_contents(int from, int to);
// The bytes in which two open files differ, from their starts; a length difference counts in full.
// Returns -1 when either cannot be read.
long long count_differences(int a, int b);

// A temporary file's name keeps at most this much of the file's own name, so that it fits FS_NAME_MAX.
constexpr int TEMP_NAME_KEEP = 200;

// Creates a new file for a temporary copy of name in dir, ".NAME.brimox-PID-XXXXXX", mode 0600, and
// puts its name in tmp. Returns the descriptor (O_RDWR) or -1. With kind "copy-", the name is
// ".NAME.brimox-copy-PID-XXXXXX": a copy that must outlive a crash, which temp_file_pid does not take.
int create_temp_file(int dir, const char *name, char tmp[FS_NAME_MAX + 1], const char *kind = "");
// n random letters and digits and a '\0' in out.
void random_letters(char *out, int n);
// The process id carried by a temporary file's name, or 0 when name is not one (a temporary file of
// an earlier version, ".NAME.PID.N.tmp", is one too).
long temp_file_pid(const char *name);

// Makes the folder path (and those above it that are missing) with mode 0700. Returns 0 or the
// errno; ENOTDIR when something else is at path.
int make_private_folder(const std::string &path);

// Folder descriptors and whole-file reads and writes, shared by the image's load, its save and the
// restore points. Every name is opened relative to a folder descriptor, so a folder path longer than
// PATH_MAX works and a name checked once is the name then written.
#pragma once

#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1);
    operator int() const { return fd; }
};

// Opens the folder dir (its first len bytes) relative to at, O_RDONLY so that it can be fsynced. A
// path of PATH_MAX or more is opened a piece at a time, each piece ending at a '/'.
int open_folder(int at, const char *dir, size_t len);

// Opens the folder that holds path's last name (relative to at, unless path is absolute) and copies
// that name to leaf. Fails with ENAMETOOLONG for a name over NAME_MAX and EISDIR for a trailing '/'.
int open_parent(int at, const char *path, char leaf[NAME_MAX + 1]);

// Where a path leads once every symbolic link in its last name is followed.
struct Resolved {
    Fd dir;                     // the folder that holds the file
    char leaf[NAME_MAX + 1];    // the file's name there
    bool via_link;              // the path's last name was a symbolic link
    bool exists;                // a file (of any kind) is at dir/leaf; st is its lstat
    struct stat st;
};
// Returns 0, or -1 with errno. A dangling link resolves with via_link and !exists.
int resolve_path(const char *path, Resolved *r);
// The same for name (no '/' in it) in folder dir.
int resolve_at(int dir, const char *name, Resolved *r);

// name + suffix in out (NAME_MAX + 1 bytes), or false when that is too long for a file name.
bool name_with_suffix(char out[NAME_MAX + 1], const char *name, const char *suffix);

// Whole writes and reads at an offset; EINTR is retried. read_all_at fails on a short read.
bool write_all_at(int fd, const unsigned char *data, size_t n, off_t offset);
bool read_all_at(int fd, unsigned char *data, size_t n, off_t offset);
// Copies the whole of from (from its start) to to (from its start). Returns false with errno.
bool copy_contents(int from, int to);
// The bytes in which two open files differ, from their starts; a length difference counts in full.
// Returns -1 when either cannot be read.
long long count_differences(int a, int b);

// A folder that brimox treats as write-protected: its owner has no write bit (this holds for root
// too), or access() says no.
bool folder_write_protected(int dir);

// A temporary file's name keeps at most this much of the file's own name, so that it fits NAME_MAX.
constexpr int TEMP_NAME_KEEP = 200;

// Creates a new file for a temporary copy of name in dir, ".NAME.brimox-PID-XXXXXX", mode 0600, and
// puts its name in tmp. Returns the descriptor (O_RDWR) or -1. With kind "copy-", the name is
// ".NAME.brimox-copy-PID-XXXXXX": a copy that must outlive a crash, which temp_file_pid does not take.
int create_temp_file(int dir, const char *name, char tmp[NAME_MAX + 1], const char *kind = "");
// n random letters and digits and a '\0' in out.
void random_letters(char *out, int n);
// The process id carried by a temporary file's name, or 0 when name is not one (a temporary file of
// an earlier version, ".NAME.PID.N.tmp", is one too).
long temp_file_pid(const char *name);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT held back while a save is on its way; restored afterwards,
// when a signal that came meanwhile takes effect.
void block_save_signals(sigset_t *saved);
void restore_signals(const sigset_t *saved);

// The file system as files/ uses it: folders and files opened relative to an open folder, what a
// file is and which file it is, moves that replace or never replace, syncs, listings, the owners of
// temporary files and the signals held back while a save runs. Every call that fails sets errno.
//
// On Linux these are the POSIX calls themselves: a descriptor is a file descriptor, a name is
// opened relative to its folder's descriptor (openat and the like), so a folder path far longer
// than PATH_MAX works and a name checked once is the name then written. On Windows a descriptor is
// a slot that holds the handle and, for a folder, its full path; names are UTF-8, turned into
// UTF-16 and given the \\?\ prefix when long; files are binary and opened sharing reading, writing
// and deleting, so that the save may rename over a file that is open; the system's errors are
// mapped to errno's.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

// Where the systems' errno.h lacks these (Windows): the values Linux gives them.
#ifndef ESTALE
#define ESTALE 116
#endif
#ifndef EDQUOT
#define EDQUOT 122
#endif

// The longest name in a folder, in bytes (on Windows also at most 255 UTF-16 units).
constexpr int FS_NAME_MAX = 255;
// The current folder, where a folder descriptor is asked for (AT_FDCWD on Linux).
constexpr int FS_CWD = -100;

#ifdef _WIN32
constexpr char FS_SEPARATOR = '\\';   // what brimox puts between the names of a path it makes
#else
constexpr char FS_SEPARATOR = '/';
#endif

// True for a character that ends a folder's name in a path: '/', and on Windows '\\' too.
bool fs_is_separator(char c);
// Where the last name of path starts: after its last separator (on Windows also after a drive's
// "C:"), 0 when it has none.
size_t fs_leaf_offset(const char *path);
// How many of the first max bytes of name a name made from it keeps: all of them on Linux, where a
// name is bytes; on Windows no part of a character (a name there must be whole UTF-8).
size_t fs_name_cut(const char *name, size_t max);

// ---- Descriptors ------------------------------------------------------------------------------

// Closes fd; -1 with errno when the system reports an error of a write that it deferred.
int fs_close(int fd);

// A descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            fs_close(fd);
        fd = f;
    }
    operator int() const { return fd; }
};

// Opens the folder dir (its first len bytes) relative to at; "" is at itself. On Linux O_RDONLY,
// so that it can be fsynced, and a path of PATH_MAX or more is opened a piece at a time, each piece
// ending at a '/'.
int open_folder(int at, const char *dir, size_t len);

// Opens the folder that holds path's last name (relative to at, unless path is absolute) and copies
// that name to leaf. Fails with ENAMETOOLONG for a name over FS_NAME_MAX and EISDIR for a trailing
// separator.
int open_parent(int at, const char *path, char leaf[FS_NAME_MAX + 1]);

// The folder name in dir; with follow false a symbolic link there fails (ELOOP).
int fs_open_folder_at(int dir, const char *name, bool follow);
// An existing file of any kind, for reading; never waits (a FIFO opens at once). With follow
// false a symbolic link fails (ELOOP).
int fs_open_read_at(int dir, const char *name, bool follow);
// An existing file, for writing in place; a link is not followed, nothing waits.
int fs_open_write_at(int dir, const char *name);
// A new file, for reading and writing, with mode; anything at the name fails with EEXIST.
int fs_create_new_at(int dir, const char *name, unsigned mode);
// A second descriptor of the same open file or folder.
int fs_dup(int fd);

// ---- What a file is -------------------------------------------------------------------------

enum FileKind { FILE_REGULAR, FILE_FOLDER, FILE_LINK, FILE_OTHER };

// A file's stat: on Windows from GetFileInformationByHandle (the volume's serial number, the file
// index, the count of links), the mode 0444 for a read-only file and 0666 else (0555 and 0777 for
// a folder), no owner.
struct FileInfo {
    FileKind kind;
    unsigned mode;                // the permission bits and setuid, setgid, sticky (07777)
    unsigned long long dev;       // the file system and the file in it: together which file
    unsigned long long ino;
    unsigned long long nlink;     // its names (hard links)
    long long size;
    long long mtime_sec;          // the last change of its content
    long mtime_nsec;
    unsigned uid, gid;
};

// Which file a file is, and what it held: taken at the load and after each save, compared before
// the next save.
struct FileIdentity {
    bool known;                 // set by a read of the image; while false, a save checks nothing
    bool change_reported;       // the save said "file changed on disk": the next one overwrites
    bool via_link;              // FILE was a symbolic link; folder and name are its target's
    unsigned long long dev;
    unsigned long long ino;
    long long size;
    long long mtime_sec;
    long mtime_nsec;
    uint32_t crc;               // CRC-32 of the content
    unsigned long long folder_dev;   // the folder that holds the file, and its name there
    unsigned long long folder_ino;
    char name[FS_NAME_MAX + 1];
};

int fs_stat(int fd, FileInfo *st);
// What is at name in dir; with follow false a symbolic link itself (FILE_LINK).
int fs_stat_at(int dir, const char *name, bool follow, FileInfo *st);
// The text of the symbolic link name in dir into out (size bytes, '\0' ended). ENAMETOOLONG when it
// does not fit. On Windows the reparse point's path (relative, or absolute without \??\).
int fs_read_link_at(int dir, const char *name, char *out, size_t size);

// True when brimox treats the file name in dir (stat st) as write-protected: its owner has no write
// bit (this holds for root too; on Windows: read-only), or the system says it may not be written.
bool fs_file_write_protected(int dir, const char *name, const FileInfo &st);
// The same for a folder (on Windows never: a read-only folder takes new files, and the writes say
// when they are refused).
bool fs_folder_write_protected(int dir);

// ---- Reads and writes -----------------------------------------------------------------------

// Up to n bytes at offset: the count (0 at the end) or -1. EINTR is the caller's to retry.
long long fs_pread(int fd, void *data, size_t n, long long offset);
long long fs_pwrite(int fd, const void *data, size_t n, long long offset);
int fs_truncate(int fd, long long size);
// The file's bytes and its stat on the disk (fsync; on Windows FlushFileBuffers, after setting the
// time of the last write to now: the system would set it when the last handle closes, after the
// identity of the new file was taken).
int fs_sync(int fd);
// The names in the folder on the disk (fsync; on Windows nothing: the moves write through).
int fs_sync_folder(int dir);

// The mode a new file gets: mode, less the process's umask when less_umask (Linux).
unsigned fs_new_file_mode(unsigned mode, bool less_umask);
// Gives the new file fd its permission bits (fchmod; nothing on Windows).
int fs_set_mode(int fd, unsigned mode);
// Gives the new file fd everything of the file old (stat old_st) that a file renamed over it must
// keep, and checks that it holds: on Linux its owner, group, mode and extended attributes (ACLs are
// one); on Windows nothing here, as fs_replace_keeping carries it. False with errno when it cannot.
bool fs_give_metadata(int fd, int old, const FileInfo &old_st);

// ---- Names ----------------------------------------------------------------------------------

int fs_unlink_at(int dir, const char *name);
// Removes the folder name in dir when it is empty.
int fs_rmdir_at(int dir, const char *name);
int fs_mkdir_at(int dir, const char *name, unsigned mode);
// Renames from to to, replacing whatever file is at to (a link itself, never its target); a folder
// at to fails with EISDIR on Windows as on Linux.
int fs_rename_at(int from_dir, const char *from, int to_dir, const char *to);
// Renames the complete new file tmp over the file name in dir, which keeps what only the system
// can carry over: on Windows by ReplaceFileW (its ACLs, attributes and streams; MoveFileExW where
// that fails), *st then updated to the file now at the name; on Linux a rename. Returns 0 or the errno.
int fs_replace_keeping(int dir, const char *tmp, const char *name, FileInfo *st);
// Gives the complete temporary file tmp in dir the name name there, only where that name is free:
// returns 0 (tmp gone) or the errno, EEXIST when something is at name. On Linux by a hard link (a
// rename that replaces nothing where the file system has none).
int fs_link_new(int dir, const char *tmp, const char *name);
// Moves the file (of any kind; nothing is followed) from to a free name to in another folder:
// returns 0 or the errno, EEXIST when to is taken. On Linux by a rename that replaces nothing (a hard
// link where the file system has no such rename).
int fs_move_new(int from_dir, const char *from, int to_dir, const char *to);
// Swaps what is at a and b in dir, atomically (Linux's RENAME_EXCHANGE); on Windows fails
// (ENOTSUP).
int fs_exchange(int dir, const char *a, const char *b);

// Calls each(name, context) for every entry of the folder dir ("." and ".." too on Linux).
void fs_list_folder(int dir, void (*each)(const char *name, void *context), void *context);
template <typename F>
void each_entry(int dir, F f)
{
    fs_list_folder(dir, [](const char *name, void *context) { (*static_cast<F *>(context))(name); }, &f);
}

// ---- Beside the files -----------------------------------------------------------------------

// This process's id, as the names of its temporary files carry it.
long fs_own_pid();
// True when no process with the id pid runs any more (kill(pid, 0) says ESRCH; on Windows
// OpenProcess finds none, or one that has exited).
bool fs_process_gone(long pid);

// A moment as the calendar here shows it, and how far that is ahead of UTC.
struct LocalTime {
    int year, month, day, hour, minute, second;
    int utc_offset_minutes;   // +60 for 10:00 local at 09:00 UTC
};
// Now, in seconds since 1970 (UTC).
long long fs_now();
// The local time of the moment seconds (since 1970, UTC).
void local_time_of(long long seconds, LocalTime *t);

// The folder of the editor's own state, where edits go that cannot be kept beside their image:
// $XDG_STATE_HOME/brimox on Linux (~/.local/state/brimox when that is unset or not absolute), 
// %LOCALAPPDATA%\brimox on Windows. Returns 0 with its path in out, or ENOENT.
int fs_state_folder(std::string *out);

// ---- Locks and holds between processes -----------------------------------------------------

// What fs_lock_folder returns where the file system keeps no such locks: the caller goes on
// without one, as it would have without locks at all.
constexpr int FS_NO_LOCK = -2;
// Takes the lock of folder dir that the saves of this program take against one another, for the
// moment between their last look at a file and its replacement, waiting for it up to ms
// milliseconds: flock of the folder on Linux; on Windows a lock of ".brimox-lock" in it, a file
// that goes when its last holder closes it. Returns the lock for fs_unlock_folder (>= 0),
// FS_NO_LOCK, or -1 with errno EAGAIN when another process held it all that time.
int fs_lock_folder(int dir, int ms);
void fs_unlock_folder(int lock);

// Marks the file name in dir as open for editing in this process, for fs_holder to find in the
// others, until fs_release_hold or the end of the process: on Linux a read lock (fcntl) of a byte
// far past its end, which names the process and ends when the process closes any descriptor of
// that file (take it again after each save); on Windows an empty file ".NAME.brimox-open-PID"
// beside it, which the system removes when the process ends. Returns the hold (>= 0) or -1.
int fs_hold(int dir, const char *name);
void fs_release_hold(int hold);
// The id of another process that holds the file name in dir, or 0. On Linux the look ends this
// process's own hold of that file: look before taking it.
long fs_holder(int dir, const char *name);

// For its lifetime, what ends the program is held back: SIGINT, SIGTERM, SIGHUP and SIGQUIT on
// Linux, taking effect when the outermost one ends; on Windows the console's control events wait
// until it ends. For the saves, so that no temporary file outlives them.
struct SaveSignalsHeld {
    SaveSignalsHeld();
    ~SaveSignalsHeld();
    SaveSignalsHeld(const SaveSignalsHeld &) = delete;
    SaveSignalsHeld &operator=(const SaveSignalsHeld &) = delete;
};

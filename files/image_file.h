// The image file on disk: its load, the check that it is still the file that was loaded, its save
// (a new file renamed over it when that keeps the file's owner, mode, extended attributes and links,
// else a write in place behind a copy), FILE.unsaved, restore points in FILE.bak/ and the start-up
// checks that tidy up after an interrupted save. Bytes and files only: no message is shown here.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "platform/fs.h"

// ---- Load -----------------------------------------------------------------------------------

enum ReadStatus { READ_OK, READ_CANNOT_OPEN, READ_WRONG_KIND_OR_SIZE, READ_SHORT };

// Why a read of an image failed: the system's reason, or what the file is instead of an image.
struct ReadWhy {
    int err = 0;               // the errno of the step that failed, or 0
    bool not_regular = false;  // a folder, a FIFO or a device
    bool folder = false;
    long long size = -1;       // a regular file's size, when it is the wrong one
};
// Reads the n bytes of the image at path into dest and fills *id from the same open file; with why,
// what went wrong. Opens without blocking (a FIFO or a device never hangs) and takes only a regular
// file of exactly n bytes. Called by start-up.
ReadStatus read_image_bytes(const char *path, unsigned char *dest, size_t n, FileIdentity *id,
                            ReadWhy *why = nullptr);
// The reason in words, for a message: "No such file or directory", "a folder", "12 bytes, not 262160".
std::string read_why_text(const ReadWhy &why, size_t n);

// ---- Save -----------------------------------------------------------------------------------

enum SaveStatus {
    SAVE_DONE,                    // FILE holds the bytes (a restore point kept, or FILE was new)
    SAVE_DONE_NO_RESTORE_POINT,   // FILE holds the bytes; SaveResult::point says why no point
    SAVE_DONE_FOLDER_NOT_SYNCED,  // FILE holds the bytes, but the folder's fsync failed
    SAVE_FAILED,                  // FILE is exactly as before
    SAVE_CHANGED_ON_DISK,         // FILE is not the file loaded: untouched; the bytes in FILE.unsaved
    SAVE_CHANGED_UNSAVED_FAILED,  // as above, but FILE.unsaved could not be written either
};

// Why no restore point was kept.
enum PointStatus {
    POINT_KEPT,                   // written, or the newest point already holds the same bytes
    POINT_NOT_NEEDED,             // nothing was replaced
    POINT_DISK_FULL,
    POINT_SIZE_LIMIT,
    POINT_NO_PERMISSION,          // also a FILE.bak/ whose owner has no write bit
    POINT_READ_ONLY,
    POINT_LINK,                   // a symbolic link at FILE.bak: not followed
    POINT_NOT_A_FOLDER,           // something else at FILE.bak
    POINT_NAME_TOO_LONG,          // FILE's name leaves no room for ".bak"
    POINT_WRITE_ERROR,
};

// Why no restore point was kept, in a few words: "disk full", ".bak is a link".
const char *point_text(PointStatus p);

struct SaveResult {
    SaveStatus status;
    PointStatus point;
    int err = 0;                  // SAVE_FAILED, SAVE_CHANGED_UNSAVED_FAILED: the system's reason
};

// F5: writes the n bytes over the file at path (through a symbolic link, its target),
// never truncating or damaging it: on any failure the file is exactly as before and no temporary
// file stays. When *id is known and the file is no longer that file, nothing is written to it and the
// bytes go to PATH.unsaved, once: the next save overwrites. That is checked again just before the
// file is replaced, under a lock of its folder that every save takes, and the file then replaced is
// the one kept as the restore point. After a save, *id is the new file, and a PATH.unsaved of the
// same bytes is removed.
// Refuses a write-protected file (owner without write bit, or access() says no; on Windows a
// read-only one) and a write-protected folder, also for root. Holds back SIGINT, SIGTERM, SIGHUP and
// SIGQUIT while it writes (platform/fs.h's SaveSignalsHeld).
SaveResult save_image_bytes(const char *path, const unsigned char *bytes, size_t n, FileIdentity *id);

// Writes the n bytes to PATH.unsaved, mode 0600, never in part. What is at that name is never
// followed: a file there of other bytes (another session's kept edits) is first moved into
// PATH.bak/ as a restore point of kept edits, which is never pruned (its path then in *earlier,
// else that is emptied), a symbolic link or the like is replaced, and a folder refuses (EISDIR).
// Safe for several processes at once: no one's bytes are lost. Returns 0 or the errno of the step
// that failed. Used by the save and by the quit path.
int keep_unsaved(const char *path, const unsigned char *bytes, size_t n, std::string *earlier = nullptr);

// Where PATH.unsaved cannot be written: writes the n bytes to a new file in $XDG_STATE_HOME/brimox/
// (~/.local/state/brimox/ when that is unset or not absolute; %LOCALAPPDATA%\brimox\ on Windows;
// made with mode 0700 when missing),
// named after the image and the local time, "NAME-YYYYMMDD-HHMMSS.nes" (a count added rather than
// replacing a file), mode 0600, and puts its path in written. Returns 0 or the errno.
int keep_unsaved_elsewhere(const char *path, const unsigned char *bytes, size_t n, char *written,
                           size_t written_size);

// Where the state folder fails too, the last place: a new file "brimox-NAME-YYYYMMDD-HHMMSS-PID.nes"
// (local time; a count added rather than replacing a file), mode 0600, in the system's temporary
// folder ($TMPDIR, else /tmp; %TEMP% on Windows), its path then in written. Returns 0 or the errno.
int keep_unsaved_in_temp(const char *path, const unsigned char *bytes, size_t n, char *written,
                         size_t written_size);

// ---- The editor's hold of its file ----------------------------------------------------------

// Marks the file at path (through a link, its target) as open in this editor, for
// image_file_holder in another to find, in place of the file marked before. A save of that path
// takes the mark again when it is done.
void hold_image_file(const char *path);
// The process id of another running editor that holds the file at path, or 0. Look before
// hold_image_file of the same file: on Linux the look ends this process's own hold of it.
long image_file_holder(const char *path);

// ---- Start-up checks ------------------------------------------------------------------------

// What a start finds at PATH.unsaved, beside the image it loaded.
enum UnsavedFound {
    UNSAVED_NONE,      // nothing, or no regular file
    UNSAVED_EQUAL,     // the same bytes as the image: it has been removed
    UNSAVED_DIFFERS,   // other bytes: kept edits of an earlier session
};
struct KeptEdits {
    UnsavedFound found;
    long long written;   // UNSAVED_DIFFERS: its time of last change, in seconds since 1970
};
// Looks at PATH.unsaved: one that holds exactly the n bytes loaded goes without a word.
KeptEdits look_at_unsaved(const char *path, const unsigned char *bytes, size_t n);
// Reads PATH.unsaved, which must be a regular file of exactly n bytes (a link there is not
// followed), into dest; why says what went wrong.
ReadStatus read_unsaved(const char *path, unsigned char *dest, size_t n, ReadWhy *why);
// Moves PATH.unsaved into PATH.bak/ as a restore point of kept edits, which is never pruned.
// Returns 0 with the point's path in *moved, or the errno.
int move_unsaved_to_restore_point(const char *path, std::string *moved);

// True when PATH.unsaved is a regular file.
bool unsaved_exists(const char *path);

// Removes the temporary files of earlier writes (".NAME.brimox-PID-XXXXXX", and ".NAME.PID.N.tmp"
// of earlier versions: FILE.bps, FILE.unsaved) whose process no longer runs, from the folder of
// path, from FILE.bak/ and from the folder of its target; prints one line per file to out. Returns
// the count removed.
int remove_stale_temp_files(const char *path, FILE *out);

// When a save that wrote the file in place was interrupted (a marker stays), prints where the old
// content is kept to out and returns true. The marker goes with the next save that completes, and
// so does the copy of the old content that it names beside the file.
bool report_interrupted_save(const char *path, FILE *out);

// ---- Restore points -------------------------------------------------------------------------

constexpr int RESTORE_POINTS_KEPT = 20;

// brimox --restore-points FILE: one line per restore point of path, newest first, with its time and
// the count of bytes in which it differs from the file. Returns 0, or 1 after a message on stderr.
int list_restore_points(const char *path, FILE *out);

// The one writer of whole files. Every file brimox writes (the image, FILE.unsaved, restore points,
// FILE.bps, `patch` OUT, the PNG pictures, test-play's image, make_demo's) is written here: a file
// is never seen half-written under its name, no temporary file outlives the call (SIGINT, SIGTERM,
// SIGHUP and SIGQUIT are held while it runs), and a file that is replaced keeps everything about it.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "platform/fs.h"

enum ReplacePolicy {
    // A symbolic link at the name is followed. An existing file there keeps its mode, owner, group,
    // extended attributes (ACLs) and hard links: a new file carrying all of them is renamed over it
    // when it has one link, else it is written in place behind a copy of its old content.
    REPLACE_TARGET,
    // Whatever is at the name (a symbolic link itself, never followed) is replaced by a new file.
    REPLACE_NAME,
    // The name must be free: anything there, a dangling link too, fails with EEXIST, race-free.
    REPLACE_NOTHING,
};

// How a write in place keeps the old content while it runs. Without one, a copy is made beside the
// file and removed afterwards. The save gives its own: the restore point as the copy, and a marker
// that names it until the write is done, so that a crash mid-write can be told at the next start.
struct InPlaceGuard {
    int folder;            // where copy and marker are named
    const char *leaf;      // the name a copy made here is named after
    const char *copy;      // a copy of the old content kept already (relative to folder), or null
    const char *marker;    // a file written to name the copy while the write runs, or null
    bool copy_stays;       // set when the old content could not be put back: marker and copy stay
};

// The save's last look at the file it replaces. A REPLACE_TARGET write with one takes the lock of
// the target's folder (fs_lock_folder) once the new file is complete (before a write in place
// begins), then calls check with the name (dir and leaf: through a link, its target's): the file
// then at the name is the one replaced, as no other such write can replace it before the lock is
// let go. check returns 0 to go on, or an errno that ends the write with nothing changed; it may
// set the guard's copy.
struct ReplaceCheck {
    int (*check)(void *context, int dir, const char *leaf);
    void *context;
};

struct WriteOptions {
    ReplacePolicy replace;
    unsigned mode;                   // a new file's permission bits
    bool less_umask;                 // ... less the process's umask, as a plain create gives
    InPlaceGuard *guard = nullptr;   // REPLACE_TARGET only
    const ReplaceCheck *check = nullptr;   // REPLACE_TARGET only
};

// How long a write waits for the lock of its folder before it fails with EAGAIN.
constexpr int FOLDER_LOCK_WAIT_MS = 10000;

struct WriteResult {
    int err;               // 0, or the errno of the step that failed; the target is then as before
    bool folder_synced;    // false when the file is complete but the folder's fsync failed
    bool in_place;         // the existing file was written in place
    FileInfo st;           // the file now at the name, once err is 0
};

// Writes the n bytes of data to name in folder dir, as o says.
WriteResult write_atomic(int dir, const char *name, const unsigned char *data, size_t n, const WriteOptions &o);

// The same for a path, its folder opened a piece at a time (paths far longer than PATH_MAX work).
// A path ending in '/' fails with EISDIR.
WriteResult write_atomic_path(const char *path, const unsigned char *data, size_t n, const WriteOptions &o);

// One file of write_atomic_batch: its name in the folder, and its bytes.
struct BatchFile {
    const char *name;
    const unsigned char *data;
    size_t n;
};

// Writes the count files into folder dir as one, each as REPLACE_TARGET writes it (a new file gets
// mode less the umask): first every new file is written whole and synced beside its name, and only
// once all are complete do they take their names, a rename each (a file with a second hard link is
// written in place then). A failure before that leaves every name as it was and no temporary file.
// Returns 0, or the errno with *failed the index of the file whose step failed and *taken the count
// of files that had taken their names by then (0 unless a rename itself failed).
int write_atomic_batch(int dir, const BatchFile *files, size_t count, unsigned mode, size_t *failed, size_t *taken);

// Writes data to a new file PREFIX + six random letters and digits + SUFFIX in folder, mode 0600,
// never replacing anything (another name is tried on a clash), and puts its path in path. Returns
// 0 or the errno. For test-play's image in $TMPDIR.
int write_unique_file(const char *folder, const char *prefix, const char *suffix, const unsigned char *data,
                      size_t n, char *path, size_t path_size);

// Removes the temporary files of this writer ('.NAME.brimox-PID-XXXXXX', and '.NAME.PID.N.tmp' of
// earlier versions) whose process no longer runs from folder dir: only those of name when it is not
// null, else every one. Prints "Removed WHERE + NAME + BESIDE, left by an interrupted save." for
// each to out, when out is not null. Returns the count removed.
int remove_stale_temps_in(int dir, const char *name, FILE *out, const char *where = "", const char *beside = "");

// The same for the folder of path (path names a file in it, which need not exist), every temporary
// there: what `patch` calls before it writes OUT. Says nothing. Returns the count removed.
int remove_stale_temps_beside(const char *path);
// The same for the folder itself: what `export` calls for OUTDIR.
int remove_stale_temps_in_folder(const char *folder);

// The image file on disk. A save never truncates or damages the file, and keeps everything about it:
//
// - It first checks that the file is still the one loaded (device, inode, size, mtime, where a link
//   led, content); if not, the bytes go to FILE.unsaved and the file is left alone, once.
// - The one writer (files/atomic_write.cpp) then replaces it: when a new file can carry the old one's
//   owner, group, mode and extended attributes (ACLs are one) and the old file has one link, by a
//   synced temporary file renamed over it, so that a crash leaves the old file or the new one.
// - Just before the rename, under a lock of the folder that every save takes, it looks at the file
//   once more and keeps the file that is really replaced as a restore point
//   (files/restore_points.cpp): two editors saving at once never replace each other's work unseen.
// - Otherwise the file is written in place, behind a copy of its old content (the restore point, or
//   a copy beside it) and a marker naming that copy, so that a crash mid-write leaves the old content
//   where the next start can tell. The next good save removes both.
// - A FILE.unsaved that holds exactly what was saved goes: its edits are in FILE now.
#include "files/image_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/file_ops.h"
#include "files/read_file.h"
#include "files/restore_points.h"
#include "formats/crc.h"
#include "platform/process.h"

namespace {

constexpr char UNSAVED_SUFFIX[] = ".unsaved";
constexpr char MARKER_SUFFIX[] = ".brimox-writing";

// ---- Identity -------------------------------------------------------------------------------

// Records the regular file st, at t.dir/t.leaf, whose content has CRC crc.
void take_identity(FileIdentity *id, const FileInfo &st, const Resolved &t, uint32_t crc)
{
    FileInfo dir;
    if (fs_stat(t.dir, &dir) != 0)
        memset(&dir, 0, sizeof dir);
    id->known = true;
    id->change_reported = false;
    id->via_link = t.via_link;
    id->dev = st.dev;
    id->ino = st.ino;
    id->size = st.size;
    id->mtime_sec = st.mtime_sec;
    id->mtime_nsec = st.mtime_nsec;
    id->crc = crc;
    id->folder_dev = dir.dev;
    id->folder_ino = dir.ino;
    snprintf(id->name, sizeof id->name, "%s", t.leaf);
}

// True when the open file old (stat st), found as leaf in folder dir (through a link when via_link),
// is still the file that id describes.
bool same_file(const FileIdentity &id, int folder, const char *leaf, bool via_link, int old, const FileInfo &st)
{
    FileInfo dir;
    if (old < 0 || fs_stat(folder, &dir) != 0)
        return false;
    const bool same_stat = st.dev == id.dev && st.ino == id.ino && st.size == id.size &&
                           st.mtime_sec == id.mtime_sec && st.mtime_nsec == id.mtime_nsec;
    const bool same_place = via_link == id.via_link && dir.dev == id.folder_dev && dir.ino == id.folder_ino &&
                            strcmp(leaf, id.name) == 0;
    if (!same_stat || !same_place)
        return false;
    std::vector<unsigned char> content;
    const FileRead r = read_open_file(old, static_cast<size_t>(id.size), content);
    return r.outcome == READ_FILE_OK && content.size() == static_cast<size_t>(id.size) &&
           crc32_of(content.data(), content.size()) == id.crc;
}

// The marker's name in the folder of FILE: ".NAME.brimox-writing", or for a name too long for that
// the start of NAME and the CRC-32 of the whole, so that it fits beside any file name.
void marker_name(char out[FS_NAME_MAX + 1], const char *leaf)
{
    if (snprintf(out, FS_NAME_MAX + 1, ".%s%s", leaf, MARKER_SUFFIX) <= FS_NAME_MAX)
        return;
    const uint32_t crc = crc32_of(reinterpret_cast<const unsigned char *>(leaf), strlen(leaf));
    snprintf(out, FS_NAME_MAX + 1, ".%.*s-%08x%s", static_cast<int>(fs_name_cut(leaf, TEMP_NAME_KEEP)), leaf,
             static_cast<unsigned>(crc), MARKER_SUFFIX);
}

// The save's last look, under the folder's lock, just before the new file takes the name: the file
// there must still be the one loaded (unless the user said to overwrite it), and it is the one
// kept as the restore point.
struct LastLook {
    const FileIdentity *id;
    int folder;                 // FILE's folder and name, where FILE.bak is
    const char *leaf;
    bool via_link;
    InPlaceGuard *guard;
    NewPoint point = {};
    PointStatus point_status = POINT_NOT_NEEDED;
    bool changed = false;       // the file there is not the one loaded
    char point_path[2 * FS_NAME_MAX + 2] = "";
};

int last_look(void *context, int dir, const char *leaf)
{
    LastLook &c = *static_cast<LastLook *>(context);
    FileInfo st = {};
    Fd old;
    if (fs_stat_at(dir, leaf, false, &st) == 0 && st.kind == FILE_REGULAR) {
        old.reset(fs_open_read_at(dir, leaf, false));
        if (old >= 0 && (fs_stat(old, &st) != 0 || st.kind != FILE_REGULAR))
            old.reset();
    }
    if (c.id->known && !c.id->change_reported && !same_file(*c.id, dir, leaf, c.via_link, old, st)) {
        c.changed = true;
        return ESTALE;
    }
    if (old < 0)
        return 0;
    c.point_status = keep_restore_point(c.folder, c.leaf, old, st, &c.point);
    if (c.point_status == POINT_KEPT) {
        snprintf(c.point_path, sizeof c.point_path, "%s%c%s", c.point.bak, FS_SEPARATOR, c.point.name);
        c.guard->copy = c.point_path;
    }
    return 0;
}

// After a good save: the marker of an interrupted write in place has served its purpose, and so
// have the copies of old content that such writes of processes now gone left beside the file.
void tidy_after_save(int folder, const char *leaf)
{
    char marker[FS_NAME_MAX + 1], copy_prefix[FS_NAME_MAX + 2];
    marker_name(marker, leaf);
    fs_unlink_at(folder, marker);
    snprintf(copy_prefix, sizeof copy_prefix, ".%.*s.brimox-copy-", static_cast<int>(fs_name_cut(leaf, TEMP_NAME_KEEP)),
             leaf);
    const size_t prefix_len = strlen(copy_prefix);
    std::vector<std::string> gone;
    each_entry(folder, [&](const char *entry) {
        if (strncmp(entry, copy_prefix, prefix_len) != 0)
            return;
        const long pid = strtol(entry + prefix_len, nullptr, 10);
        FileInfo st;
        if (pid > 0 && pid != fs_own_pid() && fs_process_gone(pid) && fs_stat_at(folder, entry, false, &st) == 0 &&
            st.kind == FILE_REGULAR)
            gone.push_back(entry);
    });
    for (const std::string &entry : gone)
        fs_unlink_at(folder, entry.c_str());
}

// Removes FILE.unsaved when it holds exactly the n bytes of data, under the folder's lock that the
// writers of FILE.unsaved take too, so that one written meanwhile is never removed.
void drop_equal_unsaved(int folder, const char *leaf, const unsigned char *data, size_t n);

// The writing part of a save, with the signals held back and the file checked once already.
SaveResult write_checked(const char *path, int folder, const char *leaf, const Resolved &t, const unsigned char *bytes,
                         size_t n, FileIdentity *id)
{
    SaveResult res = {SAVE_FAILED, POINT_NOT_NEEDED};
    char marker[FS_NAME_MAX + 1];
    marker_name(marker, leaf);
    InPlaceGuard guard = {folder, leaf, nullptr, marker, false};
    LastLook look = {id, folder, leaf, t.via_link, &guard};
    const ReplaceCheck check = {last_look, &look};
    WriteOptions o = {REPLACE_TARGET, 0666, true, &guard, &check};
    const WriteResult w = write_atomic(t.dir, t.leaf, bytes, n, o);
    res.point = look.point_status;
    if (w.err && look.changed) {
        // Another program replaced or rewrote the file while this save was under way.
        id->change_reported = true;
        res.point = POINT_NOT_NEEDED;
        res.err = keep_unsaved(path, bytes, n);
        res.status = res.err == 0 ? SAVE_CHANGED_ON_DISK : SAVE_CHANGED_UNSAVED_FAILED;
        return res;
    }
    if (w.err) {
        if (!guard.copy_stays) {
            drop_restore_point(folder, look.point);
            res.point = POINT_NOT_NEEDED;
        }
        res.err = w.err;
        return res;
    }
    if (res.point == POINT_KEPT)
        prune_restore_points(folder, look.point);
    tidy_after_save(folder, leaf);
    drop_equal_unsaved(folder, leaf, bytes, n);
    if (id->known)
        take_identity(id, w.st, t, crc32_of(bytes, n));
    res.status = !w.folder_synced ? SAVE_DONE_FOLDER_NOT_SYNCED
                 : res.point == POINT_KEPT || res.point == POINT_NOT_NEEDED ? SAVE_DONE
                                                                           : SAVE_DONE_NO_RESTORE_POINT;
    return res;
}

// The length of path's folder part, up to and with its last separator.
int folder_part(const char *path)
{
    return static_cast<int>(fs_leaf_offset(path));
}

// True when the regular file name in folder holds exactly the n bytes of data.
bool holds(int folder, const char *name, const unsigned char *data, size_t n)
{
    std::vector<unsigned char> content;
    const FileRead r = read_file_at(folder, name, n, content, false);
    return r.outcome == READ_FILE_OK && content.size() == n && memcmp(content.data(), data, n) == 0;
}

// Puts the complete temporary file tmp at FILE.unsaved (name) in folder without destroying what is
// there: a file of other bytes first goes to FILE.bak/ as a point of kept edits, by a rename (its
// name relative to folder then in *earlier), and the new file takes the free name by a hard link,
// which fails when another process got there first; then the round begins again. Nothing at either
// name is followed. Returns 0, tmp then gone, or the errno.
int put_unsaved(int folder, const char *leaf, const char *name, const char *tmp, const unsigned char *bytes,
                size_t n, std::string *earlier)
{
    auto moved = [&](const NewPoint &p) { *earlier = std::string(p.bak) + FS_SEPARATOR + p.name; };
    for (int attempt = 0; attempt < 100; attempt++) {
        FileInfo st;
        if (fs_stat_at(folder, name, false, &st) != 0) {
            if (errno != ENOENT)
                return errno;
            const int err = fs_link_new(folder, tmp, name);
            if (err != EEXIST)
                return err;
            continue;
        }
        if (st.kind == FILE_FOLDER)
            return EISDIR;
        if (st.kind == FILE_REGULAR) {
            if (holds(folder, name, bytes, n)) {
                fs_unlink_at(folder, tmp);
                return 0;
            }
            NewPoint p = {};
            const int err = move_to_restore_point(folder, leaf, name, &p);
            if (err == 0)
                moved(p);
            else if (err != ENOENT)   // ENOENT: another process moved it first
                return err;
            continue;
        }
        // A link or a FIFO planted there holds no edits: the new file changes places with it,
        // and what comes back is looked at again, in case a file of edits took its place meanwhile.
        if (fs_exchange(folder, tmp, name) != 0)
            return fs_rename_at(folder, tmp, folder, name) == 0 ? 0 : errno;
        FileInfo back;
        if (fs_stat_at(folder, tmp, false, &back) == 0 && back.kind == FILE_REGULAR) {
            NewPoint p = {};
            if (move_to_restore_point(folder, leaf, tmp, &p) == 0)
                moved(p);
            return 0;   // where it could not be moved, it stays rather than be removed
        }
        fs_unlink_at(folder, tmp);
        return 0;
    }
    return EAGAIN;
}

// The lock of a folder that the writers of FILE.unsaved and the saves share; where it cannot be
// had in time, the work goes on without it rather than lose edits.
struct UnsavedLock {
    int lock;
    explicit UnsavedLock(int folder) : lock(fs_lock_folder(folder, FOLDER_LOCK_WAIT_MS)) {}
    ~UnsavedLock() { fs_unlock_folder(lock); }
    UnsavedLock(const UnsavedLock &) = delete;
    UnsavedLock &operator=(const UnsavedLock &) = delete;
};

void drop_equal_unsaved(int folder, const char *leaf, const unsigned char *data, size_t n)
{
    char name[FS_NAME_MAX + 1];
    if (!name_with_suffix(name, leaf, UNSAVED_SUFFIX))
        return;
    UnsavedLock lock(folder);
    if (holds(folder, name, data, n))
        fs_unlink_at(folder, name);
}

// The hold of the file this editor has open (hold_image_file), by the path it was given.
struct Held {
    int fd = -1;
    std::string path;
} held;

// Makes the folder path (and those above it that are missing) with mode 0700.
int make_private_folder(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && !fs_is_separator(path[at]))
            continue;
        const std::string part = path.substr(0, at);
        if (fs_mkdir_at(FS_CWD, part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    FileInfo st;
    if (fs_stat_at(FS_CWD, path.c_str(), true, &st) != 0)
        return errno;
    return st.kind == FILE_FOLDER ? 0 : ENOTDIR;
}

} // namespace

ReadStatus read_image_bytes(const char *path, unsigned char *dest, size_t n, FileIdentity *id, ReadWhy *why)
{
    ReadWhy ignored;
    ReadWhy &w = why ? *why : ignored;
    w = ReadWhy();
    Resolved t;
    if (resolve_path(path, &t) != 0) {
        w.err = errno;
        return READ_CANNOT_OPEN;
    }
    if (!t.exists) {
        w.err = ENOENT;
        return READ_CANNOT_OPEN;
    }
    std::vector<unsigned char> content;
    const FileRead r = read_file_at(t.dir, t.leaf, n, content, false);
    switch (r.outcome) {
    case READ_FILE_OK: break;
    case READ_FILE_CANNOT_OPEN: w.err = r.err; return READ_CANNOT_OPEN;
    case READ_FILE_FAILED: w.err = r.err; return READ_SHORT;
    case READ_FILE_NOT_REGULAR:
        w.not_regular = true;
        w.folder = r.st.kind == FILE_FOLDER;
        return READ_WRONG_KIND_OR_SIZE;
    default:
        w.size = r.st.size;
        return READ_WRONG_KIND_OR_SIZE;
    }
    if (content.size() != n) {
        w.size = static_cast<long long>(content.size());
        return r.st.size == static_cast<long long>(n) ? READ_SHORT : READ_WRONG_KIND_OR_SIZE;
    }
    memcpy(dest, content.data(), n);
    take_identity(id, r.st, t, crc32_of(dest, n));
    return READ_OK;
}

std::string read_why_text(const ReadWhy &why, size_t n)
{
    if (why.folder)
        return "a folder, not a file";
    if (why.not_regular)
        return "not a regular file";
    if (why.size >= 0)
        return std::to_string(why.size) + " bytes, not " + std::to_string(n);
    return strerror(why.err ? why.err : EIO);
}

namespace {

SaveResult save_bytes(const char *path, const unsigned char *bytes, size_t n, FileIdentity *id)
{
    SaveResult res = {SAVE_FAILED, POINT_NOT_NEEDED};
    char leaf[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    Resolved t;
    if (folder < 0 || resolve_path(path, &t) != 0) {
        res.err = errno;
        return res;
    }
    Fd old;
    FileInfo old_st = {};
    if (t.exists && t.st.kind == FILE_REGULAR) {
        old.reset(fs_open_read_at(t.dir, t.leaf, false));
        if (old >= 0 && (fs_stat(old, &old_st) != 0 || old_st.kind != FILE_REGULAR))
            old.reset();
    }

    if (id->known && !id->change_reported && !same_file(*id, t.dir, t.leaf, t.via_link, old, old_st)) {
        id->change_reported = true;
        res.err = keep_unsaved(path, bytes, n);
        res.status = res.err == 0 ? SAVE_CHANGED_ON_DISK : SAVE_CHANGED_UNSAVED_FAILED;
        return res;
    }
    // Not a regular file, unreadable, or a link that leads nowhere.
    if ((t.exists && old < 0) || (!t.exists && t.via_link)) {
        res.err = !t.exists                     ? ENOENT
                  : t.st.kind == FILE_FOLDER  ? EISDIR
                  : t.st.kind == FILE_REGULAR ? EACCES
                                              : EINVAL;
        return res;
    }
    // Write-protected means refused, also for root, who could write it anyway.
    if (old >= 0 && fs_file_write_protected(t.dir, t.leaf, old_st)) {
        res.err = EACCES;
        return res;
    }
    if (fs_folder_write_protected(t.dir)) {
        res.err = EACCES;
        return res;
    }

    old.reset();   // Windows renames nothing over a file that is open
    SaveSignalsHeld held;
    return write_checked(path, folder, leaf, t, bytes, n, id);
}

} // namespace

SaveResult save_image_bytes(const char *path, const unsigned char *bytes, size_t n, FileIdentity *id)
{
    const SaveResult res = save_bytes(path, bytes, n, id);
    // The save's own reads of the file may have ended this editor's hold of it (on Linux), and a
    // new file may have taken the name.
    if (held.fd >= 0 && held.path == path)
        hold_image_file(path);
    return res;
}

int keep_unsaved(const char *path, const unsigned char *bytes, size_t n, std::string *earlier)
{
    char leaf[FS_NAME_MAX + 1], name[FS_NAME_MAX + 1], tmp[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0)
        return errno;
    if (!name_with_suffix(name, leaf, UNSAVED_SUFFIX))
        return ENAMETOOLONG;
    SaveSignalsHeld signals_held;
    std::string moved;
    // The temporary file is written whole before anything at FILE.unsaved is touched.
    const int fd = create_temp_file(folder, name, tmp);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!write_all_at(fd, bytes, n, 0) || fs_sync(fd) != 0)
            err = errno ? errno : EIO;
        if (fs_close(fd) != 0 && !err)
            err = errno;
        if (!err) {
            UnsavedLock lock(folder);
            err = put_unsaved(folder, leaf, name, tmp, bytes, n, &moved);
        }
        if (!err)
            fs_sync_folder(folder);
        else
            fs_unlink_at(folder, tmp);
    }
    if (earlier)
        *earlier = moved.empty() ? moved : std::string(path, static_cast<size_t>(folder_part(path))) + moved;
    return err;
}

namespace {

// Writes the n bytes to a new file of folder, mode 0600, replacing nothing: PREFIX + the image's
// name (cut to leave room) + the tail that tail(seq) gives, seq counting up while a name is taken.
// Returns 0 with its path in written, or the errno.
template <typename Tail>
int keep_in_new_file(const std::string &folder, const char *prefix, const char *path, const unsigned char *bytes,
                     size_t n, char *written, size_t written_size, Tail tail)
{
    const char *base = path + fs_leaf_offset(path);
    const WriteOptions o = {REPLACE_NOTHING, 0600, false};
    for (int seq = 1; seq < 1000; seq++) {
        const std::string end = tail(seq);
        char name[FS_NAME_MAX + 1];
        snprintf(name, sizeof name, "%s%.*s%s", prefix,
                 static_cast<int>(fs_name_cut(base, FS_NAME_MAX - strlen(prefix) - end.size())), base, end.c_str());
        const std::string full = folder + FS_SEPARATOR + name;
        const WriteResult r = write_atomic_path(full.c_str(), bytes, n, o);
        if (r.err == EEXIST)
            continue;
        if (r.err == 0)
            snprintf(written, written_size, "%s", full.c_str());
        return r.err;
    }
    return EEXIST;
}

// "YYYYMMDD-HHMMSS" of now, in local time.
std::string local_stamp()
{
    LocalTime t;
    local_time_of(fs_now(), &t);
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return stamp;
}

// "-2", "-3" and on after the first.
std::string count_tail(int seq)
{
    return seq == 1 ? "" : "-" + std::to_string(seq);
}

} // namespace

int keep_unsaved_elsewhere(const char *path, const unsigned char *bytes, size_t n, char *written,
                           size_t written_size)
{
    std::string folder;
    if (const int err = fs_state_folder(&folder))
        return err;
    if (const int err = make_private_folder(folder))
        return err;
    const std::string stamp = "-" + local_stamp();
    return keep_in_new_file(folder, "", path, bytes, n, written, written_size,
                            [&](int seq) { return stamp + count_tail(seq) + ".nes"; });
}

int keep_unsaved_in_temp(const char *path, const unsigned char *bytes, size_t n, char *written, size_t written_size)
{
    char folder[4096];
    temporary_folder(folder, sizeof folder);
    const std::string stamp = "-" + local_stamp() + "-" + std::to_string(fs_own_pid());
    return keep_in_new_file(folder, "brimox-", path, bytes, n, written, written_size,
                            [&](int seq) { return stamp + count_tail(seq) + ".nes"; });
}

void hold_image_file(const char *path)
{
    fs_release_hold(held.fd);
    held.fd = -1;
    held.path = path;
    Resolved t;
    if (resolve_path(path, &t) == 0 && t.exists)
        held.fd = fs_hold(t.dir, t.leaf);
}

long image_file_holder(const char *path)
{
    Resolved t;
    if (resolve_path(path, &t) != 0 || !t.exists)
        return 0;
    return fs_holder(t.dir, t.leaf);
}

KeptEdits look_at_unsaved(const char *path, const unsigned char *bytes, size_t n)
{
    KeptEdits k = {UNSAVED_NONE, 0};
    char leaf[FS_NAME_MAX + 1], name[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    FileInfo st;
    if (folder < 0 || !name_with_suffix(name, leaf, UNSAVED_SUFFIX) || fs_stat_at(folder, name, false, &st) != 0 ||
        st.kind != FILE_REGULAR)
        return k;
    drop_equal_unsaved(folder, leaf, bytes, n);
    if (fs_stat_at(folder, name, false, &st) != 0) {
        k.found = UNSAVED_EQUAL;
        return k;
    }
    k.found = UNSAVED_DIFFERS;
    k.written = st.mtime_sec;
    return k;
}

ReadStatus read_unsaved(const char *path, unsigned char *dest, size_t n, ReadWhy *why)
{
    *why = ReadWhy();
    char leaf[FS_NAME_MAX + 1], name[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0 || !name_with_suffix(name, leaf, UNSAVED_SUFFIX)) {
        why->err = folder < 0 ? errno : ENAMETOOLONG;
        return READ_CANNOT_OPEN;
    }
    std::vector<unsigned char> content;
    const FileRead r = read_file_at(folder, name, n, content, false);
    if (r.outcome == READ_FILE_OK && content.size() == n) {
        memcpy(dest, content.data(), n);
        return READ_OK;
    }
    why->err = r.err;
    why->not_regular = r.outcome == READ_FILE_NOT_REGULAR;
    why->folder = why->not_regular && r.st.kind == FILE_FOLDER;
    if (r.outcome == READ_FILE_OK || r.outcome == READ_FILE_TOO_LARGE)
        why->size = r.outcome == READ_FILE_OK ? static_cast<long long>(content.size()) : r.st.size;
    return r.outcome == READ_FILE_CANNOT_OPEN ? READ_CANNOT_OPEN
           : r.outcome == READ_FILE_FAILED    ? READ_SHORT
                                              : READ_WRONG_KIND_OR_SIZE;
}

int move_unsaved_to_restore_point(const char *path, std::string *moved)
{
    char leaf[FS_NAME_MAX + 1], name[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0)
        return errno;
    if (!name_with_suffix(name, leaf, UNSAVED_SUFFIX))
        return ENAMETOOLONG;
    UnsavedLock lock(folder);
    FileInfo st;
    if (fs_stat_at(folder, name, false, &st) != 0)
        return errno;
    if (st.kind != FILE_REGULAR)
        return EINVAL;
    NewPoint p = {};
    if (const int err = move_to_restore_point(folder, leaf, name, &p))
        return err;
    *moved = std::string(path, static_cast<size_t>(folder_part(path))) + p.bak + FS_SEPARATOR + p.name;
    return 0;
}

bool unsaved_exists(const char *path)
{
    char leaf[FS_NAME_MAX + 1], name[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    FileInfo st;
    return folder >= 0 && name_with_suffix(name, leaf, UNSAVED_SUFFIX) && fs_stat_at(folder, name, false, &st) == 0 &&
           st.kind == FILE_REGULAR;
}

int remove_stale_temp_files(const char *path, FILE *out)
{
    char leaf[FS_NAME_MAX + 1], bak[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0)
        return 0;
    const std::string where(path, static_cast<size_t>(folder_part(path)));
    int removed = remove_stale_temps_in(folder, leaf, out, where.c_str());
    // The marker is written through a temporary file of its own name.
    char marker[FS_NAME_MAX + 1];
    marker_name(marker, leaf);
    removed += remove_stale_temps_in(folder, marker, out, where.c_str());
    // A restore point is written through a temporary file in FILE.bak/; every name there is brimox's.
    if (name_with_suffix(bak, leaf, ".bak")) {
        Fd b(fs_open_folder_at(folder, bak, false));
        if (b >= 0)
            removed += remove_stale_temps_in(b, nullptr, out, (where + bak + FS_SEPARATOR).c_str());
    }
    // Through a symbolic link, the save's temporary files are in its target's folder.
    Resolved t;
    FileInfo a, b;
    if (resolve_path(path, &t) == 0 && t.via_link && fs_stat(folder, &a) == 0 && fs_stat(t.dir, &b) == 0 &&
        (a.dev != b.dev || a.ino != b.ino || strcmp(leaf, t.leaf) != 0)) {
        std::string beside = std::string(" beside the target of ") + path;
        removed += remove_stale_temps_in(t.dir, t.leaf, out, "", beside.c_str());
    }
    return removed;
}

bool report_interrupted_save(const char *path, FILE *out)
{
    char leaf[FS_NAME_MAX + 1], marker[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0)
        return false;
    marker_name(marker, leaf);
    Fd m(fs_open_read_at(folder, marker, false));
    FileInfo st;
    if (m < 0 || fs_stat(m, &st) != 0 || st.kind != FILE_REGULAR)
        return false;
    unsigned char copy[2 * FS_NAME_MAX + 2] = {};
    const long long n = fs_pread(m, copy, sizeof copy - 1, 0);
    if (n <= 0)
        return false;
    // One line of printable text: the copy's name relative to the folder of path.
    size_t len = 0;
    while (len < static_cast<size_t>(n) && copy[len] != '\n' && copy[len] >= 0x20 && copy[len] != 0x7F)
        len++;
    copy[len] = '\0';
    fprintf(out, "The last save of %s was interrupted while it wrote the file in place; its earlier content "
                 "is in %.*s%s.\n",
            path, folder_part(path), path, reinterpret_cast<char *>(copy));
    return true;
}

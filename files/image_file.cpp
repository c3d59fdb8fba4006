// The image file on disk. A save never truncates or damages the file, and keeps everything about it:
//
// - It first checks that the file is still the one loaded (device, inode, size, mtime, where a link
//   led, content); if not, the bytes go to FILE.unsaved and the file is left alone, once.
// - It keeps the file being replaced as a restore point (files/restore_points.cpp).
// - The one writer (files/atomic_write.cpp) then replaces it: when a new file can carry the old one's
//   owner, group, mode and extended attributes (ACLs are one) and the old file has one link, by a
//   synced temporary file renamed over it, so that a crash leaves the old file or the new one.
// - Otherwise the file is written in place, behind a copy of its old content (the restore point, or
//   a copy beside it) and a marker naming that copy, so that a crash mid-write leaves the old content
//   where the next start can tell.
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

// True when the open file old (stat st), found at t, is still the file that id describes.
bool same_file(const FileIdentity &id, const Resolved &t, int old, const FileInfo &st)
{
    FileInfo dir;
    if (old < 0 || fs_stat(t.dir, &dir) != 0)
        return false;
    const bool same_stat = st.dev == id.dev && st.ino == id.ino && st.size == id.size &&
                           st.mtime_sec == id.mtime_sec && st.mtime_nsec == id.mtime_nsec;
    const bool same_place = t.via_link == id.via_link && dir.dev == id.folder_dev && dir.ino == id.folder_ino &&
                            strcmp(t.leaf, id.name) == 0;
    if (!same_stat || !same_place)
        return false;
    std::vector<unsigned char> content;
    const FileRead r = read_open_file(old, static_cast<size_t>(id.size), content);
    return r.outcome == READ_FILE_OK && content.size() == static_cast<size_t>(id.size) &&
           crc32_of(content.data(), content.size()) == id.crc;
}

// The marker's name, ".NAME.brimox-writing", in the folder of FILE.
bool marker_name(char out[FS_NAME_MAX + 1], const char *leaf)
{
    return snprintf(out, FS_NAME_MAX + 1, ".%s%s", leaf, MARKER_SUFFIX) <= FS_NAME_MAX;
}

// The writing part of a save, with the signals held back and the file checked. old is closed once
// the restore point is kept: Windows renames nothing over a file that is open.
SaveResult write_checked(int folder, const char *leaf, const Resolved &t, const unsigned char *bytes, size_t n,
                         Fd &old, const FileInfo &old_st, FileIdentity *id)
{
    SaveResult res = {SAVE_FAILED, POINT_NOT_NEEDED};
    NewPoint point = {};
    if (old >= 0)
        res.point = keep_restore_point(folder, leaf, old, old_st, &point);
    old.reset();
    char point_path[2 * FS_NAME_MAX + 2], marker[FS_NAME_MAX + 1];
    snprintf(point_path, sizeof point_path, "%s%c%s", point.bak, FS_SEPARATOR, point.name);
    if (!marker_name(marker, leaf)) {
        drop_restore_point(folder, point);
        res.point = POINT_NOT_NEEDED;
        res.err = ENAMETOOLONG;
        return res;
    }
    InPlaceGuard guard = {folder, leaf, res.point == POINT_KEPT ? point_path : nullptr, marker, false};
    WriteOptions o = {REPLACE_TARGET, 0666, true, &guard};
    const WriteResult w = write_atomic(t.dir, t.leaf, bytes, n, o);
    if (w.err) {
        if (!guard.copy_stays) {
            drop_restore_point(folder, point);
            res.point = POINT_NOT_NEEDED;
        }
        res.err = w.err;
        return res;
    }
    if (res.point == POINT_KEPT)
        prune_restore_points(folder, point);
    // The marker of an earlier interrupted write in place has served its purpose now.
    fs_unlink_at(folder, marker);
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
// there: a file of other bytes first goes to FILE.bak/ as a restore point, by a rename, and the new
// file takes the free name by a hard link, which fails when another process got there first; then
// the round begins again. Nothing at either name is followed. Returns 0, tmp then gone, or the errno.
int put_unsaved(int folder, const char *leaf, const char *name, const char *tmp, const unsigned char *bytes,
                size_t n)
{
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
                prune_restore_points(folder, p);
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
                prune_restore_points(folder, p);
            return 0;   // where it could not be moved, it stays rather than be removed
        }
        fs_unlink_at(folder, tmp);
        return 0;
    }
    return EAGAIN;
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

SaveResult save_image_bytes(const char *path, const unsigned char *bytes, size_t n, FileIdentity *id)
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

    if (id->known && !id->change_reported && !same_file(*id, t, old, old_st)) {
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

    SaveSignalsHeld held;
    return write_checked(folder, leaf, t, bytes, n, old, old_st, id);
}

int keep_unsaved(const char *path, const unsigned char *bytes, size_t n)
{
    char leaf[FS_NAME_MAX + 1], name[FS_NAME_MAX + 1], tmp[FS_NAME_MAX + 1];
    Fd folder(open_parent(FS_CWD, path, leaf));
    if (folder < 0)
        return errno;
    if (!name_with_suffix(name, leaf, UNSAVED_SUFFIX))
        return ENAMETOOLONG;
    SaveSignalsHeld held;
    // The temporary file is written whole before anything at FILE.unsaved is touched.
    const int fd = create_temp_file(folder, name, tmp);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!write_all_at(fd, bytes, n, 0) || fs_sync(fd) != 0)
            err = errno ? errno : EIO;
        if (fs_close(fd) != 0 && !err)
            err = errno;
        if (!err)
            err = put_unsaved(folder, leaf, name, tmp, bytes, n);
        if (!err)
            fs_sync_folder(folder);
        else
            fs_unlink_at(folder, tmp);
    }
    return err;
}

int keep_unsaved_elsewhere(const char *path, const unsigned char *bytes, size_t n, char *written,
                           size_t written_size)
{
    std::string folder;
    if (const int err = fs_state_folder(&folder))
        return err;
    if (const int err = make_private_folder(folder))
        return err;
    const char *base = path + fs_leaf_offset(path);
    char stamp[16];
    local_time_stamp(stamp);
    const WriteOptions o = {REPLACE_NOTHING, 0600, false};
    for (int seq = 1; seq < 1000; seq++) {
        // The image's name keeps what room the stamp and the count leave of NAME_MAX.
        char name[FS_NAME_MAX + 1], tail[40];
        if (seq == 1)
            snprintf(tail, sizeof tail, "-%s.nes", stamp);
        else
            snprintf(tail, sizeof tail, "-%s-%d.nes", stamp, seq);
        snprintf(name, sizeof name, "%.*s%s", static_cast<int>(fs_name_cut(base, FS_NAME_MAX - strlen(tail))), base,
                 tail);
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
    if (folder < 0 || !marker_name(marker, leaf))
        return false;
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

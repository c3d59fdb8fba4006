// The image file on disk. A save never truncates or damages the file, and keeps everything about it:
//
// - It first checks that the file is still the one loaded (device, inode, size, mtime, where a link
//   led, content); if not, the bytes go to FILE.unsaved and the file is left alone, once.
// - It keeps the file being replaced as a restore point (rom/restore_points.cpp).
// - When a new file can carry the old one's owner, group, mode and extended attributes (ACLs are
//   one) and the old file has one link, the bytes go to a temporary file in the same folder, which is
//   synced and renamed over it: a crash leaves the old file or the new one.
// - Otherwise the file is written in place, behind a copy of its old content (the restore point, or
//   a copy beside it) and a marker naming that copy, so that a crash mid-write leaves the old content
//   where the next start can tell.
#include "files/image_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/restore_points.h"

namespace {

constexpr char UNSAVED_SUFFIX[] = ".unsaved";
constexpr char MARKER_SUFFIX[] = ".brimox-writing";

// ---- Identity -------------------------------------------------------------------------------

// Records the regular file st, at t.dir/t.leaf, whose content has CRC crc.
void take_identity(FileIdentity *id, const struct stat &st, const Resolved &t, uint32_t crc)
{
    struct stat dir;
    if (fstat(t.dir, &dir) != 0)
        memset(&dir, 0, sizeof dir);
    id->known = true;
    id->change_reported = false;
    id->via_link = t.via_link;
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    id->size = st.st_size;
    id->mtime = st.st_mtim;
    id->crc = crc;
    id->folder_dev = dir.st_dev;
    id->folder_ino = dir.st_ino;
    snprintf(id->name, sizeof id->name, "%s", t.leaf);
}

// True when the open file old (stat st), found at t, is still the file that id describes.
bool same_file(const FileIdentity &id, const Resolved &t, int old, const struct stat &st)
{
    static unsigned char content[IMAGE_FILE_SIZE];
    struct stat dir;
    if (old < 0 || fstat(t.dir, &dir) != 0)
        return false;
    const bool same_stat = st.st_dev == id.dev && st.st_ino == id.ino && st.st_size == id.size &&
                           st.st_mtim.tv_sec == id.mtime.tv_sec && st.st_mtim.tv_nsec == id.mtime.tv_nsec;
    const bool same_place = t.via_link == id.via_link && dir.st_dev == id.folder_dev &&
                            dir.st_ino == id.folder_ino && strcmp(t.leaf, id.name) == 0;
    return same_stat && same_place && st.st_size == IMAGE_FILE_SIZE &&
           read_all_at(old, content, IMAGE_FILE_SIZE, 0) && crc_of(content, IMAGE_FILE_SIZE) == id.crc;
}

// ---- Extended attributes ----------------------------------------------------------------------

// Fills *out by the two calls of the xattr interface: call(nullptr, 0) for the size, then the
// bytes; retried when the attribute grew in between.
template <typename Call>
bool sized_read(std::vector<char> *out, Call call)
{
    for (int attempt = 0; attempt < 5; attempt++) {
        const ssize_t n = call(nullptr, 0);
        if (n < 0)
            return false;
        out->resize(static_cast<size_t>(n));
        if (n == 0)
            return true;
        const ssize_t got = call(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The names of fd's extended attributes, each ending in '\0'; empty where the file system has none.
bool xattr_names(int fd, std::vector<char> *names)
{
    if (sized_read(names, [fd](char *buf, size_t size) { return flistxattr(fd, buf, size); }))
        return true;
    names->clear();
    return errno == ENOTSUP;
}

bool xattr_value(int fd, const char *name, std::vector<char> *value)
{
    return sized_read(value, [fd, name](char *buf, size_t size) { return fgetxattr(fd, name, buf, size); });
}

bool has_name(const std::vector<char> &names, const char *name)
{
    for (size_t i = 0; i < names.size(); i += strlen(&names[i]) + 1)
        if (strcmp(&names[i], name) == 0)
            return true;
    return false;
}

// Gives fd exactly the extended attributes of old: removes what old lacks (an ACL inherited from
// the folder, say), then copies each of old's.
bool copy_xattrs(int old, int fd)
{
    std::vector<char> old_names, new_names, value;
    if (!xattr_names(old, &old_names) || !xattr_names(fd, &new_names))
        return false;
    for (size_t i = 0; i < new_names.size(); i += strlen(&new_names[i]) + 1)
        if (!has_name(old_names, &new_names[i]) && fremovexattr(fd, &new_names[i]) != 0)
            return false;
    for (size_t i = 0; i < old_names.size(); i += strlen(&old_names[i]) + 1) {
        const char *name = &old_names[i];
        if (!xattr_value(old, name, &value) || fsetxattr(fd, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

bool same_xattrs(int a, int b)
{
    std::vector<char> names_a, names_b, value_a, value_b;
    if (!xattr_names(a, &names_a) || !xattr_names(b, &names_b))
        return false;
    for (size_t i = 0; i < names_b.size(); i += strlen(&names_b[i]) + 1)
        if (!has_name(names_a, &names_b[i]))
            return false;
    for (size_t i = 0; i < names_a.size(); i += strlen(&names_a[i]) + 1)
        if (!xattr_value(a, &names_a[i], &value_a) || !xattr_value(b, &names_a[i], &value_b) ||
            value_a != value_b)
            return false;
    return true;
}

// Gives the new file fd the owner, group, mode and extended attributes of old (stat old_st), and
// checks that each of them holds. chown comes first, since it clears setuid and setgid; chmod last,
// since setting an ACL sets the mode's permission bits.
bool keep_metadata(int fd, int old, const struct stat &old_st)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if ((st.st_uid != old_st.st_uid || st.st_gid != old_st.st_gid) &&
        fchown(fd, old_st.st_uid, old_st.st_gid) != 0)
        return false;
    if (!copy_xattrs(old, fd) || fchmod(fd, old_st.st_mode & 07777) != 0 || fstat(fd, &st) != 0)
        return false;
    return st.st_uid == old_st.st_uid && st.st_gid == old_st.st_gid &&
           (st.st_mode & 07777) == (old_st.st_mode & 07777) && same_xattrs(old, fd);
}

// ---- The two ways to write ------------------------------------------------------------------

enum RenameResult { RENAMED, CANNOT_KEEP, WRITE_FAILED };

// A temporary file beside the target, renamed over it once written, synced and given everything of
// the old file (old_st null: there is none). *synced tells whether the folder's fsync worked.
RenameResult replace_by_rename(const Resolved &t, const unsigned char *bytes, int old, const struct stat *old_st,
                               struct stat *new_st, bool *synced)
{
    char tmp[NAME_MAX + 1];
    const int fd = create_temp_file(t.dir, t.leaf, tmp);
    if (fd < 0)
        return WRITE_FAILED;
    RenameResult result = WRITE_FAILED;
    bool ok = write_all_at(fd, bytes, IMAGE_FILE_SIZE, 0);
    if (ok && old_st && !keep_metadata(fd, old, *old_st)) {
        result = CANNOT_KEEP;
        ok = false;
    }
    if (ok && !old_st) {
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    ok = ok && fsync(fd) == 0 && fstat(fd, new_st) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && renameat(t.dir, tmp, t.dir, t.leaf) == 0) {
        *synced = fsync(t.dir) == 0;
        return RENAMED;
    }
    unlinkat(t.dir, tmp, 0);
    return result;
}

// The marker's name, ".NAME.brimox-writing", in the folder of FILE.
bool marker_name(char out[NAME_MAX + 1], const char *leaf)
{
    return snprintf(out, NAME_MAX + 1, ".%s%s", leaf, MARKER_SUFFIX) <= NAME_MAX;
}

// Overwrites the target's bytes where they are, keeping its inode, links, owner and everything
// else. First the old content must be kept: in point (a name relative to the folder of FILE) when
// a restore point was written, else in a copy beside FILE. A marker naming that copy stays until
// the write is complete, and a failed write puts the old content back.
// *copy_stays is set when the marker had to stay: then the copy must stay too.
bool write_in_place(int folder, const char *leaf, const Resolved &t, const unsigned char *bytes, int old,
                    const struct stat &old_st, const char *point, struct stat *new_st, bool *copy_stays)
{
    char marker[NAME_MAX + 1], temp_copy[NAME_MAX + 1] = "";
    char copy[2 * NAME_MAX + 2];
    if (!marker_name(marker, leaf))
        return false;
    if (point) {
        snprintf(copy, sizeof copy, "%s", point);
    } else {
        Fd c(create_temp_file(folder, leaf, temp_copy, "copy-"));
        const bool kept = c >= 0 && copy_contents(old, c) && fsync(c) == 0;
        if (!kept) {
            if (c >= 0)
                unlinkat(folder, temp_copy, 0);
            return false;
        }
        snprintf(copy, sizeof copy, "%s", temp_copy);
    }
    auto drop_copy = [&]() {
        if (temp_copy[0])
            unlinkat(folder, temp_copy, 0);
    };

    Fd m(openat(folder, marker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const size_t copy_len = strlen(copy);
    copy[copy_len] = '\n';
    bool ok = m >= 0 && write_all_at(m, reinterpret_cast<unsigned char *>(copy), copy_len + 1, 0) &&
              fsync(m) == 0 && fsync(folder) == 0;
    copy[copy_len] = '\0';
    m.reset();
    if (!ok) {
        unlinkat(folder, marker, 0);
        drop_copy();
        return false;
    }

    Fd w(openat(t.dir, t.leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (w < 0 || fstat(w, &st) != 0 || st.st_dev != old_st.st_dev || st.st_ino != old_st.st_ino) {
        unlinkat(folder, marker, 0);
        drop_copy();
        return false;
    }
    ok = write_all_at(w, bytes, IMAGE_FILE_SIZE, 0) &&
         (old_st.st_size <= IMAGE_FILE_SIZE || ftruncate(w, IMAGE_FILE_SIZE) == 0) && fsync(w) == 0 &&
         fstat(w, new_st) == 0;
    if (!ok) {
        // Part of the file may be new: the old content goes back from the copy. Should that fail as
        // well, the marker stays and the next start says where the old content is.
        Fd from(openat(folder, copy, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (from >= 0 && copy_contents(from, w) && ftruncate(w, old_st.st_size) == 0 && fsync(w) == 0) {
            unlinkat(folder, marker, 0);
            drop_copy();
        } else {
            *copy_stays = true;
        }
        return false;
    }
    w.reset();
    unlinkat(folder, marker, 0);
    drop_copy();
    fsync(folder);
    return true;
}

// The writing part of a save, with the signals held back and the file checked.
SaveResult write_checked(int folder, const char *leaf, const Resolved &t, const unsigned char *bytes, int old,
                         const struct stat &old_st, FileIdentity *id)
{
    SaveResult res = {SAVE_FAILED, POINT_NOT_NEEDED};
    NewPoint point = {};
    if (old >= 0)
        res.point = keep_restore_point(folder, leaf, old, old_st, &point);
    char point_path[2 * NAME_MAX + 2];
    snprintf(point_path, sizeof point_path, "%s/%s", point.bak, point.name);

    struct stat new_st;
    bool synced = true, copy_stays = false;
    RenameResult r = CANNOT_KEEP;
    // A second link would keep the old bytes under the other name: only a write in place changes both.
    if (old < 0 || old_st.st_nlink == 1)
        r = replace_by_rename(t, bytes, old, old >= 0 ? &old_st : nullptr, &new_st, &synced);
    const bool done = r == RENAMED ||
                      (r == CANNOT_KEEP && old >= 0 &&
                       write_in_place(folder, leaf, t, bytes, old, old_st,
                                      res.point == POINT_KEPT ? point_path : nullptr, &new_st, &copy_stays));
    if (!done) {
        if (!copy_stays) {
            drop_restore_point(folder, point);
            res.point = POINT_NOT_NEEDED;
        }
        res.status = SAVE_FAILED;
        return res;
    }
    if (res.point == POINT_KEPT)
        prune_restore_points(folder, point);
    // The marker of an earlier interrupted write in place has served its purpose now.
    char marker[NAME_MAX + 1];
    if (marker_name(marker, leaf))
        unlinkat(folder, marker, 0);
    if (id->known)
        take_identity(id, new_st, t, crc_of(bytes, IMAGE_FILE_SIZE));
    res.status = !synced ? SAVE_DONE_FOLDER_NOT_SYNCED
                 : res.point == POINT_KEPT || res.point == POINT_NOT_NEEDED ? SAVE_DONE
                                                                           : SAVE_DONE_NO_RESTORE_POINT;
    return res;
}

// Calls f(name) for each entry of the folder dir.
template <typename F>
void each_entry(int dir, F f)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    while (const dirent *e = readdir(d))
        f(e->d_name);
    closedir(d);
}

// Removes the temporary files of leaf in dir whose process is gone. Each line names the file as
// where + name + beside.
int remove_stale_in(int dir, const char *leaf, const char *where, int where_len, const char *beside, FILE *out)
{
    char prefix[NAME_MAX + 2];
    snprintf(prefix, sizeof prefix, ".%.*s", TEMP_NAME_KEEP, leaf);
    const size_t prefix_len = strlen(prefix);
    std::vector<std::string> stale;
    each_entry(dir, [&](const char *name) {
        const long pid = temp_file_pid(name);
        struct stat st;
        if (pid > 0 && strncmp(name, prefix, prefix_len) == 0 && kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.push_back(name);
    });
    int removed = 0;
    for (const std::string &name : stale)
        if (unlinkat(dir, name.c_str(), 0) == 0) {
            fprintf(out, "Removed %.*s%s%s, left by an interrupted save.\n", where_len, where, name.c_str(), beside);
            removed++;
        }
    return removed;
}

// The length of path's folder part, up to and with its last '/'.
int folder_part(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? static_cast<int>(slash - path) + 1 : 0;
}

} // namespace

ReadStatus read_image_file(const char *path, unsigned char *dest, FileIdentity *id)
{
    Resolved t;
    if (resolve_path(path, &t) != 0 || !t.exists)
        return READ_CANNOT_OPEN;
    Fd fd(openat(t.dir, t.leaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0)
        return READ_CANNOT_OPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != IMAGE_FILE_SIZE)
        return READ_WRONG_KIND_OR_SIZE;
    if (!read_all_at(fd, dest, IMAGE_FILE_SIZE, 0))
        return READ_SHORT;
    take_identity(id, st, t, crc_of(dest, IMAGE_FILE_SIZE));
    return READ_OK;
}

SaveResult save_image_file(const char *path, const unsigned char *bytes, FileIdentity *id)
{
    SaveResult res = {SAVE_FAILED, POINT_NOT_NEEDED};
    char leaf[NAME_MAX + 1];
    Fd folder(open_parent(AT_FDCWD, path, leaf));
    Resolved t;
    if (folder < 0 || resolve_path(path, &t) != 0)
        return res;
    Fd old;
    struct stat old_st = {};
    if (t.exists && S_ISREG(t.st.st_mode)) {
        old.reset(openat(t.dir, t.leaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (old >= 0 && (fstat(old, &old_st) != 0 || !S_ISREG(old_st.st_mode)))
            old.reset();
    }

    if (id->known && !id->change_reported && !same_file(*id, t, old, old_st)) {
        id->change_reported = true;
        res.status = write_unsaved(path, bytes) ? SAVE_CHANGED_ON_DISK : SAVE_CHANGED_UNSAVED_FAILED;
        return res;
    }
    // Not a regular file, unreadable, or a link that leads nowhere.
    if ((t.exists && old < 0) || (!t.exists && t.via_link))
        return res;
    // Write-protected means refused, also for root, who could write it anyway.
    if (old >= 0 && (!(old_st.st_mode & S_IWUSR) || faccessat(t.dir, t.leaf, W_OK, 0) != 0))
        return res;
    if (folder_write_protected(t.dir))
        return res;

    sigset_t saved;
    block_save_signals(&saved);
    res = write_checked(folder, leaf, t, bytes, old, old_st, id);
    restore_signals(&saved);
    return res;
}

bool write_unsaved(const char *path, const unsigned char *bytes)
{
    char leaf[NAME_MAX + 1], name[NAME_MAX + 1], tmp[NAME_MAX + 1];
    Fd folder(open_parent(AT_FDCWD, path, leaf));
    if (folder < 0 || !name_with_suffix(name, leaf, UNSAVED_SUFFIX))
        return false;
    sigset_t saved;
    block_save_signals(&saved);
    const int fd = create_temp_file(folder, name, tmp);
    bool ok = fd >= 0;
    if (ok) {
        ok = write_all_at(fd, bytes, IMAGE_FILE_SIZE, 0) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        // rename replaces whatever has the name, a symbolic link included, and follows nothing.
        ok = ok && renameat(folder, tmp, folder, name) == 0;
        if (!ok)
            unlinkat(folder, tmp, 0);
        else
            fsync(folder);
    }
    restore_signals(&saved);
    return ok;
}

bool unsaved_exists(const char *path)
{
    char leaf[NAME_MAX + 1], name[NAME_MAX + 1];
    Fd folder(open_parent(AT_FDCWD, path, leaf));
    struct stat st;
    return folder >= 0 && name_with_suffix(name, leaf, UNSAVED_SUFFIX) &&
           fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

int remove_stale_temp_files(const char *path, FILE *out)
{
    char leaf[NAME_MAX + 1];
    Fd folder(open_parent(AT_FDCWD, path, leaf));
    if (folder < 0)
        return 0;
    int removed = remove_stale_in(folder, leaf, path, folder_part(path), "", out);
    // Through a symbolic link, the save's temporary files are in its target's folder.
    Resolved t;
    struct stat a, b;
    if (resolve_path(path, &t) == 0 && t.via_link && fstat(folder, &a) == 0 && fstat(t.dir, &b) == 0 &&
        (a.st_dev != b.st_dev || a.st_ino != b.st_ino || strcmp(leaf, t.leaf) != 0)) {
        std::string beside = std::string(" beside the target of ") + path;
        removed += remove_stale_in(t.dir, t.leaf, "", 0, beside.c_str(), out);
    }
    return removed;
}

bool report_interrupted_save(const char *path, FILE *out)
{
    char leaf[NAME_MAX + 1], marker[NAME_MAX + 1];
    Fd folder(open_parent(AT_FDCWD, path, leaf));
    if (folder < 0 || !marker_name(marker, leaf))
        return false;
    Fd m(openat(folder, marker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (m < 0 || fstat(m, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    unsigned char copy[2 * NAME_MAX + 2] = {};
    const ssize_t n = pread(m, copy, sizeof copy - 1, 0);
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

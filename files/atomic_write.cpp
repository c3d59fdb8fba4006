// The one writer. Every way in starts with a complete, synced temporary file beside the name
// (".NAME.brimox-PID-XXXXXX", mode 0600 until it is done), which then takes the name:
//
// - REPLACE_NOTHING by a hard link, which fails when the name is taken (a rename with
//   RENAME_NOREPLACE where the file system has no hard links);
// - REPLACE_NAME by a rename, which replaces whatever is there and follows nothing;
// - REPLACE_TARGET by a rename over the file a link leads to, once the new file has everything of
//   the old one (owner, group, mode, extended attributes: ACLs are one). When the old file has a
//   second link, or a new file cannot carry its owner, the old file is written in place instead,
//   behind a copy of its old content that puts it back should the write fail.
#include "files/atomic_write.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/file_ops.h"

namespace {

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

// ---- The temporary file ---------------------------------------------------------------------

mode_t new_file_mode(const WriteOptions &o)
{
    if (!o.less_umask)
        return o.mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return o.mode & ~mask & 07777;
}

enum TempResult { TEMP_WRITTEN, TEMP_CANNOT_KEEP, TEMP_FAILED };

// Writes data to a new temporary file beside name in dir (its name left in tmp), gives it the
// metadata of old (old >= 0) or the mode, and syncs it. On failure the file is gone and *err says
// why; TEMP_CANNOT_KEEP when only old's metadata could not be given.
TempResult write_temp(int dir, const char *name, const unsigned char *data, size_t n, int old,
                      const struct stat *old_st, mode_t mode, char tmp[NAME_MAX + 1], struct stat *st, int *err)
{
    const int fd = create_temp_file(dir, name, tmp);
    if (fd < 0) {
        *err = errno;
        return TEMP_FAILED;
    }
    TempResult result = TEMP_FAILED;
    bool ok = write_all_at(fd, data, n, 0);
    if (ok && old >= 0 && !keep_metadata(fd, old, *old_st)) {
        result = TEMP_CANNOT_KEEP;
        ok = false;
    }
    ok = ok && (old >= 0 || fchmod(fd, mode) == 0) && fsync(fd) == 0 && fstat(fd, st) == 0;
    *err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        *err = errno;
    }
    if (ok)
        return TEMP_WRITTEN;
    if (*err == 0)
        *err = EIO;
    unlinkat(dir, tmp, 0);
    return result;
}

// Gives the temporary file tmp the name, only where the name is free. Returns 0 or the errno.
int link_in_place(int dir, const char *tmp, const char *name)
{
    if (linkat(dir, tmp, dir, name, 0) == 0) {
        unlinkat(dir, tmp, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
        return errno;
    if (renameat2(dir, tmp, dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// ---- Writing in place -----------------------------------------------------------------------

// Writes the marker: the copy's name and a newline, synced with its folder.
bool write_marker(int folder, const char *marker, const char *copy)
{
    Fd m(openat(folder, marker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::string line = std::string(copy) + "\n";
    const bool ok = m >= 0 &&
                    write_all_at(m, reinterpret_cast<const unsigned char *>(line.data()), line.size(), 0) &&
                    fsync(m) == 0 && fsync(folder) == 0;
    m.reset();
    if (!ok)
        unlinkat(folder, marker, 0);
    return ok;
}

// Overwrites the bytes of dir/name (the open file old, stat old_st) where they are, keeping its inode,
// links, owner and everything else: first its old content is kept (g.copy, or a new copy beside it)
// and the marker written, then the file written and synced. A failed write puts the old content
// back; should that fail too, g.copy_stays is set and marker and copy stay.
int write_in_place(int dir, const char *name, const unsigned char *data, size_t n, int old,
                   const struct stat &old_st, InPlaceGuard &g, struct stat *st)
{
    char temp_copy[NAME_MAX + 1] = "";
    std::string copy;
    if (g.copy) {
        copy = g.copy;
    } else {
        Fd c(create_temp_file(g.folder, g.leaf, temp_copy, "copy-"));
        if (c < 0)
            return errno;
        if (!copy_contents(old, c) || fsync(c) != 0) {
            const int err = errno;
            unlinkat(g.folder, temp_copy, 0);
            return err;
        }
        copy = temp_copy;
    }
    auto drop_copy = [&]() {
        if (temp_copy[0])
            unlinkat(g.folder, temp_copy, 0);
    };
    if (g.marker && !write_marker(g.folder, g.marker, copy.c_str())) {
        const int err = errno;
        drop_copy();
        return err ? err : EIO;
    }
    auto done = [&]() {
        if (g.marker)
            unlinkat(g.folder, g.marker, 0);
        drop_copy();
    };

    Fd w(openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now;
    if (w < 0 || fstat(w, &now) != 0 || now.st_dev != old_st.st_dev || now.st_ino != old_st.st_ino) {
        const int err = w < 0 ? errno : ESTALE;
        done();
        return err;
    }
    const off_t size = static_cast<off_t>(n);
    if (write_all_at(w, data, n, 0) && (old_st.st_size <= size || ftruncate(w, size) == 0) && fsync(w) == 0 &&
        fstat(w, st) == 0) {
        w.reset();
        done();
        fsync(g.folder);
        return 0;
    }
    const int err = errno ? errno : EIO;
    // Part of the file may be new: the old content goes back from the copy. Should that fail as
    // well, the marker stays and the next start says where the old content is.
    Fd from(openat(g.folder, copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (from >= 0 && copy_contents(from, w) && ftruncate(w, old_st.st_size) == 0 && fsync(w) == 0)
        done();
    else
        g.copy_stays = true;
    return err;
}

// ---- The policies ---------------------------------------------------------------------------

WriteResult replace_target(int dir, const char *name, const unsigned char *data, size_t n, const WriteOptions &o)
{
    WriteResult res = {};
    res.folder_synced = true;
    Resolved t;
    if (resolve_at(dir, name, &t) != 0) {
        res.err = errno;
        return res;
    }
    Fd old;
    struct stat old_st = {};
    if (t.exists && S_ISDIR(t.st.st_mode)) {
        res.err = EISDIR;
        return res;
    }
    if (t.exists && S_ISREG(t.st.st_mode)) {
        old.reset(openat(t.dir, t.leaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (old < 0 || fstat(old, &old_st) != 0) {
            res.err = errno;
            return res;
        }
    }
    // A second link would keep the old bytes under the other name: only a write in place changes both.
    bool in_place = old >= 0 && old_st.st_nlink > 1;
    if (!in_place) {
        char tmp[NAME_MAX + 1];
        const TempResult r = write_temp(t.dir, t.leaf, data, n, old, old >= 0 ? &old_st : nullptr,
                                        new_file_mode(o), tmp, &res.st, &res.err);
        if (r == TEMP_WRITTEN) {
            if (renameat(t.dir, tmp, t.dir, t.leaf) == 0) {
                res.folder_synced = fsync(t.dir) == 0;
                return res;
            }
            res.err = errno;
            unlinkat(t.dir, tmp, 0);
            return res;
        }
        if (r == TEMP_FAILED)
            return res;
        in_place = true;
    }
    InPlaceGuard own = {t.dir, t.leaf, nullptr, nullptr, false};
    res.in_place = true;
    res.err = write_in_place(t.dir, t.leaf, data, n, old, old_st, o.guard ? *o.guard : own, &res.st);
    return res;
}

// Holds the signals that end the program for as long as it lives.
struct HeldSignals {
    sigset_t saved;
    HeldSignals() { block_save_signals(&saved); }
    ~HeldSignals() { restore_signals(&saved); }
};

} // namespace

WriteResult write_atomic(int dir, const char *name, const unsigned char *data, size_t n, const WriteOptions &o)
{
    HeldSignals held;
    if (o.replace == REPLACE_TARGET)
        return replace_target(dir, name, data, n, o);
    WriteResult res = {};
    char tmp[NAME_MAX + 1];
    if (write_temp(dir, name, data, n, -1, nullptr, new_file_mode(o), tmp, &res.st, &res.err) != TEMP_WRITTEN)
        return res;
    if (o.replace == REPLACE_NOTHING) {
        res.err = link_in_place(dir, tmp, name);
    } else if (renameat(dir, tmp, dir, name) != 0) {
        res.err = errno;
    }
    if (res.err) {
        unlinkat(dir, tmp, 0);
        return res;
    }
    res.folder_synced = fsync(dir) == 0;
    return res;
}

WriteResult write_atomic_path(const char *path, const unsigned char *data, size_t n, const WriteOptions &o)
{
    char leaf[NAME_MAX + 1];
    Fd dir(open_parent(AT_FDCWD, path, leaf));
    if (dir < 0) {
        WriteResult res = {};
        res.err = errno;
        return res;
    }
    return write_atomic(dir, leaf, data, n, o);
}

int write_unique_file(const char *folder, const char *prefix, const char *suffix, const unsigned char *data,
                      size_t n, char *path, size_t path_size)
{
    Fd dir(open_folder(AT_FDCWD, folder, strlen(folder)));
    if (dir < 0)
        return errno;
    const WriteOptions o = {REPLACE_NOTHING, 0600, false};
    for (int attempt = 0; attempt < 100; attempt++) {
        char letters[7];
        random_letters(letters, 6);
        char name[NAME_MAX + 2];
        if (snprintf(name, sizeof name, "%s%s%s", prefix, letters, suffix) > NAME_MAX)
            return ENAMETOOLONG;
        if (snprintf(path, path_size, "%s/%s", folder, name) >= static_cast<int>(path_size))
            return ENAMETOOLONG;
        const WriteResult r = write_atomic(dir, name, data, n, o);
        if (r.err != EEXIST)
            return r.err;
    }
    return EEXIST;
}

namespace {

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

} // namespace

int remove_stale_temps_in(int dir, const char *name, FILE *out, const char *where, const char *beside)
{
    char prefix[NAME_MAX + 2] = "";
    if (name)
        snprintf(prefix, sizeof prefix, ".%.*s", TEMP_NAME_KEEP, name);
    const size_t prefix_len = strlen(prefix);
    std::vector<std::string> stale;
    each_entry(dir, [&](const char *entry) {
        const long pid = temp_file_pid(entry);
        struct stat st;
        if (pid > 0 && strncmp(entry, prefix, prefix_len) == 0 && kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH && fstatat(dir, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.push_back(entry);
    });
    int removed = 0;
    for (const std::string &entry : stale)
        if (unlinkat(dir, entry.c_str(), 0) == 0) {
            if (out)
                fprintf(out, "Removed %s%s%s, left by an interrupted save.\n", where, entry.c_str(), beside);
            removed++;
        }
    return removed;
}

int remove_stale_temps_beside(const char *path)
{
    char leaf[NAME_MAX + 1];
    Fd dir(open_parent(AT_FDCWD, path, leaf));
    return dir >= 0 ? remove_stale_temps_in(dir, nullptr, nullptr) : 0;
}

int remove_stale_temps_in_folder(const char *folder)
{
    Fd dir(open_folder(AT_FDCWD, folder, strlen(folder)));
    return dir >= 0 ? remove_stale_temps_in(dir, nullptr, nullptr) : 0;
}

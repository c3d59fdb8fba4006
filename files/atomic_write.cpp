// The one writer. Every way in starts with a complete, synced temporary file beside the name
// (".NAME.brimox-PID-XXXXXX", mode 0600 until it is done), which then takes the name:
//
// - REPLACE_NOTHING by a hard link, which fails when the name is taken (a rename with
//   RENAME_NOREPLACE where the file system has no hard links);
// - REPLACE_NAME by a rename, which replaces whatever is there and follows nothing;
// - REPLACE_TARGET by a rename over the file a link leads to, once the new file has everything of
//   the old one (owner, group, mode, extended attributes: ACLs are one; on Windows ReplaceFileW
//   carries them). When the old file has a second link, or a new file cannot carry its owner, the
//   old file is written in place instead, behind a copy of its old content that puts it back should
//   the write fail.
#include "files/atomic_write.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "files/file_ops.h"

namespace {

// ---- The temporary file ---------------------------------------------------------------------

enum TempResult { TEMP_WRITTEN, TEMP_CANNOT_KEEP, TEMP_FAILED };

// Writes data to a new temporary file beside name in dir (its name left in tmp), gives it the
// metadata of old (old >= 0) or the mode, and syncs it. On failure the file is gone and *err says
// why; TEMP_CANNOT_KEEP when only old's metadata could not be given.
TempResult write_temp(int dir, const char *name, const unsigned char *data, size_t n, int old,
                      const FileInfo *old_st, unsigned mode, char tmp[FS_NAME_MAX + 1], FileInfo *st, int *err)
{
    const int fd = create_temp_file(dir, name, tmp);
    if (fd < 0) {
        *err = errno;
        return TEMP_FAILED;
    }
    TempResult result = TEMP_FAILED;
    bool ok = write_all_at(fd, data, n, 0);
    if (ok && old >= 0 && !fs_give_metadata(fd, old, *old_st)) {
        result = TEMP_CANNOT_KEEP;
        ok = false;
    }
    ok = ok && (old >= 0 || fs_set_mode(fd, mode) == 0) && fs_sync(fd) == 0 && fs_stat(fd, st) == 0;
    *err = ok ? 0 : errno;
    if (fs_close(fd) != 0 && ok) {
        ok = false;
        *err = errno;
    }
    if (ok)
        return TEMP_WRITTEN;
    if (*err == 0)
        *err = EIO;
    fs_unlink_at(dir, tmp);
    return result;
}

// ---- Writing in place -----------------------------------------------------------------------

// Writes the marker: the copy's name and a newline, a new file that takes the place of whatever
// is at its name (a FIFO there is never opened).
bool write_marker(int folder, const char *marker, const char *copy)
{
    const std::string line = std::string(copy) + "\n";
    const WriteOptions o = {REPLACE_NAME, 0600, false};
    const int err = write_atomic(folder, marker, reinterpret_cast<const unsigned char *>(line.data()), line.size(), o).err;
    errno = err;
    return err == 0;
}

// Overwrites the bytes of dir/name (the open file old, stat old_st) where they are, keeping its inode,
// links, owner and everything else: first its old content is kept (g.copy, or a new copy beside it)
// and the marker written, then the file written and synced. A failed write puts the old content
// back; should that fail too, g.copy_stays is set and marker and copy stay.
int write_in_place(int dir, const char *name, const unsigned char *data, size_t n, int old,
                   const FileInfo &old_st, InPlaceGuard &g, FileInfo *st)
{
    char temp_copy[FS_NAME_MAX + 1] = "";
    std::string copy;
    if (g.copy) {
        copy = g.copy;
    } else {
        Fd c(create_temp_file(g.folder, g.leaf, temp_copy, "copy-"));
        if (c < 0)
            return errno;
        if (!copy_contents(old, c) || fs_sync(c) != 0) {
            const int err = errno;
            fs_unlink_at(g.folder, temp_copy);
            return err;
        }
        copy = temp_copy;
    }
    auto drop_copy = [&]() {
        if (temp_copy[0])
            fs_unlink_at(g.folder, temp_copy);
    };
    if (g.marker && !write_marker(g.folder, g.marker, copy.c_str())) {
        const int err = errno;
        drop_copy();
        return err ? err : EIO;
    }
    auto done = [&]() {
        if (g.marker)
            fs_unlink_at(g.folder, g.marker);
        drop_copy();
    };

    Fd w(fs_open_write_at(dir, name));
    FileInfo now;
    if (w < 0 || fs_stat(w, &now) != 0 || now.dev != old_st.dev || now.ino != old_st.ino) {
        const int err = w < 0 ? errno : ESTALE;
        done();
        return err;
    }
    const long long size = static_cast<long long>(n);
    if (write_all_at(w, data, n, 0) && (old_st.size <= size || fs_truncate(w, size) == 0) && fs_sync(w) == 0 &&
        fs_stat(w, st) == 0) {
        w.reset();
        done();
        fs_sync_folder(g.folder);
        return 0;
    }
    const int err = errno ? errno : EIO;
    // Part of the file may be new: the old content goes back from the copy. Should that fail as
    // well, the marker stays and the next start says where the old content is.
    Fd from(fs_open_read_at(g.folder, copy.c_str(), false));
    if (from >= 0 && copy_contents(from, w) && fs_truncate(w, old_st.size) == 0 && fs_sync(w) == 0)
        done();
    else
        g.copy_stays = true;
    return err;
}

// ---- The policies ---------------------------------------------------------------------------

// The lock of a folder for a ReplaceCheck, let go when it goes out of scope.
struct FolderLock {
    int lock = FS_NO_LOCK;
    FolderLock() = default;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    ~FolderLock() { fs_unlock_folder(lock); }
    // Takes the lock and runs the check: 0, or the errno that ends the write.
    int check(const ReplaceCheck *c, int dir, const char *leaf)
    {
        if (!c)
            return 0;
        lock = fs_lock_folder(dir, FOLDER_LOCK_WAIT_MS);
        if (lock == -1)
            return errno ? errno : EAGAIN;
        return c->check(c->context, dir, leaf);
    }
};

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
    FileInfo old_st = {};
    if (t.exists && t.st.kind == FILE_FOLDER) {
        res.err = EISDIR;
        return res;
    }
    if (t.exists && t.st.kind == FILE_REGULAR) {
        old.reset(fs_open_read_at(t.dir, t.leaf, false));
        if (old < 0 || fs_stat(old, &old_st) != 0) {
            res.err = errno;
            return res;
        }
    }
    // A second link would keep the old bytes under the other name: only a write in place changes both.
    bool in_place = old >= 0 && old_st.nlink > 1;
    if (!in_place) {
        char tmp[FS_NAME_MAX + 1];
        const TempResult r = write_temp(t.dir, t.leaf, data, n, old, old >= 0 ? &old_st : nullptr,
                                        fs_new_file_mode(o.mode, o.less_umask), tmp, &res.st, &res.err);
        if (r == TEMP_WRITTEN) {
            // Windows renames nothing over a file that is open.
            const bool replacing = old >= 0;
            old.reset();
            FolderLock lock;
            res.err = lock.check(o.check, t.dir, t.leaf);
            if (res.err == 0)
                res.err = replacing ? fs_replace_keeping(t.dir, tmp, t.leaf, &res.st)
                                    : fs_rename_at(t.dir, tmp, t.dir, t.leaf) == 0 ? 0 : errno;
            if (res.err == 0) {
                res.folder_synced = fs_sync_folder(t.dir) == 0;
                return res;
            }
            fs_unlink_at(t.dir, tmp);
            return res;
        }
        if (r == TEMP_FAILED)
            return res;
        in_place = true;
    }
    InPlaceGuard own = {t.dir, t.leaf, nullptr, nullptr, false};
    res.in_place = true;
    FolderLock lock;
    res.err = lock.check(o.check, t.dir, t.leaf);
    if (res.err == 0)
        res.err = write_in_place(t.dir, t.leaf, data, n, old, old_st, o.guard ? *o.guard : own, &res.st);
    return res;
}

// A file of a batch, written beside its name and waiting to take it.
struct Staged {
    Resolved t;
    Fd old;
    FileInfo old_st = {};
    char tmp[FS_NAME_MAX + 1] = "";
    bool in_place = false;
};

// Writes file f's new file beside its name (or readies a write in place). Returns 0 or the errno.
int stage(int dir, const BatchFile &f, unsigned mode, Staged &s)
{
    if (resolve_at(dir, f.name, &s.t) != 0)
        return errno;
    if (s.t.exists && s.t.st.kind == FILE_FOLDER)
        return EISDIR;
    if (s.t.exists && s.t.st.kind == FILE_REGULAR) {
        s.old.reset(fs_open_read_at(s.t.dir, s.t.leaf, false));
        if (s.old < 0 || fs_stat(s.old, &s.old_st) != 0)
            return errno;
        s.in_place = s.old_st.nlink > 1;
    }
    if (s.in_place)
        return 0;
    FileInfo st;
    int err = 0;
    const TempResult r = write_temp(s.t.dir, s.t.leaf, f.data, f.n, s.old, s.old >= 0 ? &s.old_st : nullptr, mode,
                                    s.tmp, &st, &err);
    s.in_place = r == TEMP_CANNOT_KEEP;
    return r == TEMP_FAILED ? err : 0;
}

// The staged file takes its name. Returns 0 or the errno.
int take_name(const BatchFile &f, Staged &s)
{
    FileInfo st;
    if (s.in_place) {
        InPlaceGuard own = {s.t.dir, s.t.leaf, nullptr, nullptr, false};
        return write_in_place(s.t.dir, s.t.leaf, f.data, f.n, s.old, s.old_st, own, &st);
    }
    const bool replacing = s.old >= 0;
    s.old.reset();
    const int err = replacing ? fs_replace_keeping(s.t.dir, s.tmp, s.t.leaf, &st)
                              : fs_rename_at(s.t.dir, s.tmp, s.t.dir, s.t.leaf) == 0 ? 0 : errno;
    if (err == 0)
        s.tmp[0] = '\0';
    return err;
}

} // namespace

WriteResult write_atomic(int dir, const char *name, const unsigned char *data, size_t n, const WriteOptions &o)
{
    SaveSignalsHeld held;
    if (o.replace == REPLACE_TARGET)
        return replace_target(dir, name, data, n, o);
    WriteResult res = {};
    char tmp[FS_NAME_MAX + 1];
    const unsigned mode = fs_new_file_mode(o.mode, o.less_umask);
    if (write_temp(dir, name, data, n, -1, nullptr, mode, tmp, &res.st, &res.err) != TEMP_WRITTEN)
        return res;
    if (o.replace == REPLACE_NOTHING) {
        res.err = fs_link_new(dir, tmp, name);
    } else if (fs_rename_at(dir, tmp, dir, name) != 0) {
        res.err = errno;
    }
    if (res.err) {
        fs_unlink_at(dir, tmp);
        return res;
    }
    res.folder_synced = fs_sync_folder(dir) == 0;
    return res;
}

WriteResult write_atomic_path(const char *path, const unsigned char *data, size_t n, const WriteOptions &o)
{
    char leaf[FS_NAME_MAX + 1];
    Fd dir(open_parent(FS_CWD, path, leaf));
    if (dir < 0) {
        WriteResult res = {};
        res.err = errno;
        return res;
    }
    return write_atomic(dir, leaf, data, n, o);
}

int write_atomic_batch(int dir, const BatchFile *files, size_t count, unsigned mode, size_t *failed, size_t *taken)
{
    SaveSignalsHeld held;
    std::vector<std::unique_ptr<Staged>> staged;
    *taken = 0;
    auto drop_temps = [&]() {
        for (const auto &s : staged)
            if (s->tmp[0])
                fs_unlink_at(s->t.dir, s->tmp);
    };
    const unsigned new_mode = fs_new_file_mode(mode, true);
    for (size_t i = 0; i < count; i++) {
        staged.emplace_back(new Staged);
        if (const int err = stage(dir, files[i], new_mode, *staged.back())) {
            drop_temps();
            *failed = i;
            return err;
        }
    }
    // The writes in place first: they are the ones that can still fail for want of room.
    for (int in_place = 1; in_place >= 0; in_place--)
        for (size_t i = 0; i < count; i++) {
            if (staged[i]->in_place != (in_place == 1))
                continue;
            if (const int err = take_name(files[i], *staged[i])) {
                drop_temps();
                *failed = i;
                return err;
            }
            ++*taken;
        }
    fs_sync_folder(dir);
    for (const auto &s : staged)
        if (s->t.via_link)
            fs_sync_folder(s->t.dir);
    return 0;
}

int write_unique_file(const char *folder, const char *prefix, const char *suffix, const unsigned char *data,
                      size_t n, char *path, size_t path_size)
{
    Fd dir(open_folder(FS_CWD, folder, strlen(folder)));
    if (dir < 0)
        return errno;
    const WriteOptions o = {REPLACE_NOTHING, 0600, false};
    for (int attempt = 0; attempt < 100; attempt++) {
        char letters[7];
        random_letters(letters, 6);
        char name[FS_NAME_MAX + 2];
        if (snprintf(name, sizeof name, "%s%s%s", prefix, letters, suffix) > FS_NAME_MAX)
            return ENAMETOOLONG;
        if (snprintf(path, path_size, "%s%c%s", folder, FS_SEPARATOR, name) >= static_cast<int>(path_size))
            return ENAMETOOLONG;
        const WriteResult r = write_atomic(dir, name, data, n, o);
        if (r.err != EEXIST)
            return r.err;
    }
    return EEXIST;
}

int remove_stale_temps_in(int dir, const char *name, FILE *out, const char *where, const char *beside)
{
    char prefix[FS_NAME_MAX + 2] = "";
    if (name)
        snprintf(prefix, sizeof prefix, ".%.*s", static_cast<int>(fs_name_cut(name, TEMP_NAME_KEEP)), name);
    const size_t prefix_len = strlen(prefix);
    std::vector<std::string> stale;
    each_entry(dir, [&](const char *entry) {
        const long pid = temp_file_pid(entry);
        FileInfo st;
        if (pid > 0 && strncmp(entry, prefix, prefix_len) == 0 && fs_process_gone(pid) &&
            fs_stat_at(dir, entry, false, &st) == 0 && st.kind == FILE_REGULAR)
            stale.push_back(entry);
    });
    int removed = 0;
    for (const std::string &entry : stale)
        if (fs_unlink_at(dir, entry.c_str()) == 0) {
            if (out)
                fprintf(out, "Removed %s%s%s, left by an interrupted save.\n", where, entry.c_str(), beside);
            removed++;
        }
    return removed;
}

int remove_stale_temps_beside(const char *path)
{
    char leaf[FS_NAME_MAX + 1];
    Fd dir(open_parent(FS_CWD, path, leaf));
    return dir >= 0 ? remove_stale_temps_in(dir, nullptr, nullptr) : 0;
}

int remove_stale_temps_in_folder(const char *folder)
{
    Fd dir(open_folder(FS_CWD, folder, strlen(folder)));
    return dir >= 0 ? remove_stale_temps_in(dir, nullptr, nullptr) : 0;
}

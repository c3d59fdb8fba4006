// The POSIX calls, relative to folder descriptors: openat, fstatat, renameat2, linkat, fsync of
// files and folders, extended attributes, kill(pid, 0), and the signal mask around a save.
#include "platform/fs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <vector>

static_assert(FS_NAME_MAX == NAME_MAX, "a leaf buffer holds any name");
static_assert(FS_CWD == AT_FDCWD, "the current folder is passed on as it is");

bool fs_is_separator(char c)
{
    return c == '/';
}

// The offset just past the last slash: "a/b.txt" gives 2 and "b.txt" gives 0. A path that ends in
// a slash gives its own length, so the leaf is empty.
size_t fs_leaf_offset(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

size_t fs_name_cut(const char *name, size_t max)
{
    const size_t len = strlen(name);
    return len < max ? len : max;
}

int fs_close(int fd)
{
    return close(fd);
}

// O_NOFOLLOW concerns the last part of name alone; links in the parts before it are followed
// either way. With O_DIRECTORY, a name that is no folder fails here instead of at a later use.
int fs_open_folder_at(int dir, const char *name, bool follow)
{
    return openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// Opens the first len bytes of dir, which need not end in '\0'. A path too long for one call is
// walked in pieces, each opened relative to the folder that the piece before it reached. The
// caller closes the result.
int open_folder(int at, const char *dir, size_t len)
{
    if (len == 0)
        return fs_open_folder_at(at, ".", true);
    char piece[PATH_MAX];
    int fd = -1;
    int base = at;
    while (len > 0) {
        size_t n = len;
        // One byte of the buffer is kept for the '\0', so a piece has at most PATH_MAX - 1 bytes.
        // It is cut just after a slash, so that no folder's name is split; without a slash in that
        // range there is no place to cut, and the path is refused.
        if (n >= sizeof piece) {
            n = sizeof piece - 1;
            while (n > 0 && dir[n - 1] != '/')
                n--;
            if (n == 0) {
                if (fd >= 0)
                    close(fd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        memcpy(piece, dir, n);
        piece[n] = '\0';
        const int next = fs_open_folder_at(base, piece, true);
        // Kept because the close below may change errno. The previous folder can go as soon as the
        // next one is open, so at most two descriptors are open at once, whatever the depth.
        const int err = errno;
        if (fd >= 0)
            close(fd);
        if (next < 0) {
            errno = err;
            return -1;
        }
        fd = base = next;
        dir += n;
        len -= n;
    }
    return fd;
}

// Splits path into an open folder and the leaf name in it, so that later calls can work on the
// leaf relative to one folder even if the path to it is renamed. On failure -1 is returned with
// errno set.
int open_parent(int at, const char *path, char leaf[FS_NAME_MAX + 1])
{
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const size_t name_len = strlen(name);
    if (name_len == 0) {
        // "a/b/" has no leaf and gives EISDIR; the empty path gives ENOENT.
        errno = *path ? EISDIR : ENOENT;
        return -1;
    }
    if (name_len > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(leaf, name, name_len + 1);
    if (!slash)
        return open_folder(at, "", 0);
    // For "/x" the part before the slash is empty, and a length of 0 would mean the current folder
    // to open_folder, so the root is passed by name.
    if (slash == path)
        return open_folder(at, "/", 1);
    return open_folder(at, path, static_cast<size_t>(slash - path));
}

int fs_open_read_at(int dir, const char *name, bool follow)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer before its type can be tested.
    return openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// Neither O_CREAT nor O_TRUNC: the file must exist, and its content stays until it is written
// over. A link as the last part fails with ELOOP, and a FIFO without a reader fails at once
// instead of waiting.
int fs_open_write_at(int dir, const char *name)
{
    return openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// O_EXCL makes the call fail with EEXIST when the name is taken, even by a link that leads
// nowhere. The umask still cuts mode here; fs_set_mode is not subject to it.
int fs_create_new_at(int dir, const char *name, unsigned mode)
{
    return openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int fs_dup(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

namespace {

void info_of(const struct stat &s, FileInfo *st)
{
    st->kind = S_ISREG(s.st_mode)   ? FILE_REGULAR
               : S_ISDIR(s.st_mode) ? FILE_FOLDER
               : S_ISLNK(s.st_mode) ? FILE_LINK
                                    : FILE_OTHER;
    st->mode = s.st_mode & 07777;
    st->dev = s.st_dev;
    st->ino = s.st_ino;
    st->nlink = s.st_nlink;
    st->size = s.st_size;
    st->mtime_sec = s.st_mtim.tv_sec;
    st->mtime_nsec = s.st_mtim.tv_nsec;
    st->uid = s.st_uid;
    st->gid = s.st_gid;
}

} // namespace

int fs_stat(int fd, FileInfo *st)
{
    struct stat s;
    if (fstat(fd, &s) != 0)
        return -1;
    info_of(s, st);
    return 0;
}

int fs_stat_at(int dir, const char *name, bool follow, FileInfo *st)
{
    struct stat s;
    if (fstatat(dir, name, &s, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    info_of(s, st);
    return 0;
}

int fs_read_link_at(int dir, const char *name, char *out, size_t size)
{
    const ssize_t n = readlinkat(dir, name, out, size - 1);
    if (n < 0)
        return -1;
    // readlinkat cuts a long target silently, so a full buffer may mean a cut one and counts as
    // too long. With size 8 it is given 7 bytes, and targets of up to 6 are accepted.
    if (static_cast<size_t>(n) >= size - 1) {
        errno = ENAMETOOLONG;
        return -1;
    }
    out[n] = '\0';
    return 0;
}

bool fs_file_write_protected(int dir, const char *name, const FileInfo &st)
{
    // The owner's write bit is tested by itself because root passes the access check whatever the
    // bits say. A failing check, for a missing file too, counts as protected.
    return !(st.mode & S_IWUSR) || faccessat(dir, name, W_OK, 0) != 0;
}

bool fs_folder_write_protected(int dir)
{
    struct stat st;
    if (fstat(dir, &st) != 0)
        return true;
    return !(st.st_mode & S_IWUSR) || faccessat(dir, ".", W_OK, 0) != 0;
}

long long fs_pread(int fd, void *data, size_t n, long long offset)
{
    return pread(fd, data, n, static_cast<off_t>(offset));
}

long long fs_pwrite(int fd, const void *data, size_t n, long long offset)
{
    return pwrite(fd, data, n, static_cast<off_t>(offset));
}

int fs_truncate(int fd, long long size)
{
    return ftruncate(fd, static_cast<off_t>(size));
}

int fs_sync(int fd)
{
    return fsync(fd);
}

// A rename or a new link is a change to the folder, and syncing the file alone does not promise
// that its entry is on disk.
int fs_sync_folder(int dir)
{
    return fsync(dir);
}

unsigned fs_new_file_mode(unsigned mode, bool less_umask)
{
    if (!less_umask)
        return mode & 07777;
    // The umask can be learnt only by setting it, so it is 0 for the whole process until the next
    // line puts it back. Mode 0666 with mask 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return mode & ~mask & 07777;
}

int fs_set_mode(int fd, unsigned mode)
{
    return fchmod(fd, static_cast<mode_t>(mode));
}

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
        // A second call with size 0 would ask for the size again and fetch no bytes, so an empty
        // result ends here.
        if (n == 0)
            return true;
        const ssize_t got = call(out->data(), out->size());
        if (got >= 0) {
            // The attribute may have shrunk between the calls; the count of the second one is what
            // holds.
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
    // No support for attributes counts as success with an empty list, so copying between two such
    // files still works.
    return errno == ENOTSUP;
}

bool xattr_value(int fd, const char *name, std::vector<char> *value)
{
    return sized_read(value, [fd, name](char *buf, size_t size) { return fgetxattr(fd, name, buf, size); });
}

bool has_name(const std::vector<char> &names, const char *name)
{
    // The list is names laid end to end: in "user.a\0user.bc\0" they start at 0 and 7. The step
    // relies on each name ending in '\0'.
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
    // Both lists are read before fd is changed. A failure further down leaves fd with part of the
    // changes.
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

// The first loop finds names that only b has; a name that only a has makes the read from b fail in
// the second. The order of the names does not matter.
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

} // namespace

// chown comes first, since it clears setuid and setgid; chmod last, since setting an ACL sets the
// mode's permission bits.
bool fs_give_metadata(int fd, int old, const FileInfo &old_st)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if ((st.st_uid != old_st.uid || st.st_gid != old_st.gid) && fchown(fd, old_st.uid, old_st.gid) != 0)
        return false;
    if (!copy_xattrs(old, fd) || fchmod(fd, old_st.mode & 07777) != 0 || fstat(fd, &st) != 0)
        return false;
    // The result is read back because a call can succeed without doing all that was asked: chmod,
    // for one, drops setgid silently for a caller outside the file's group.
    return st.st_uid == old_st.uid && st.st_gid == old_st.gid && (st.st_mode & 07777) == (old_st.mode & 07777) &&
           same_xattrs(old, fd);
}

int fs_unlink_at(int dir, const char *name)
{
    return unlinkat(dir, name, 0);
}

int fs_rmdir_at(int dir, const char *name)
{
    return unlinkat(dir, name, AT_REMOVEDIR);
}

int fs_mkdir_at(int dir, const char *name, unsigned mode)
{
    return mkdirat(dir, name, static_cast<mode_t>(mode));
}

int fs_rename_at(int from_dir, const char *from, int to_dir, const char *to)
{
    return renameat(from_dir, from, to_dir, to);
}

// Returns the errno itself, not -1. The rename carries tmp's inode to the name, and the FileInfo
// is left untouched.
int fs_replace_keeping(int dir, const char *tmp, const char *name, FileInfo *)
{
    return renameat(dir, tmp, dir, name) == 0 ? 0 : errno;
}

// linkat fails with EEXIST when name is taken, so an existing file is not replaced. Returns 0 or
// the errno.
int fs_link_new(int dir, const char *tmp, const char *name)
{
    if (linkat(dir, tmp, dir, name, 0) == 0) {
        // The file already has its final name, so a failure here is not reported; it only leaves
        // tmp as a second name.
        unlinkat(dir, tmp, 0);
        return 0;
    }
    // These errors can mean that a hard link cannot be made here, and the rename is tried instead;
    // others, EEXIST among them, are final.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
        return errno;
    if (renameat2(dir, tmp, dir, name, RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

int fs_move_new(int from_dir, const char *from, int to_dir, const char *to)
{
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // No RENAME_NOREPLACE on this file system: a hard link is just as sure not to replace.
    if (linkat(from_dir, from, to_dir, to, 0) != 0)
        return errno;
    unlinkat(from_dir, from, 0);
    return 0;
}

// Both names must exist, and they swap in one step. Unlike the moves above, failure is -1 with
// errno.
int fs_exchange(int dir, const char *a, const char *b)
{
    return renameat2(dir, a, dir, b, RENAME_EXCHANGE);
}

void fs_list_folder(int dir, void (*each)(const char *name, void *context), void *context)
{
    // The stream takes over its descriptor and moves its read position, so the folder is opened
    // afresh; a duplicate would share the position with dir. The entries "." and ".." reach the
    // callback as well.
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    while (const dirent *e = readdir(d))
        each(e->d_name, context);
    closedir(d);
}

long fs_own_pid()
{
    return static_cast<long>(getpid());
}

bool fs_process_gone(long pid)
{
    // Signal 0 sends nothing and only checks. EPERM means that the process exists but belongs to
    // another user, so ESRCH alone counts as gone.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

long long fs_now()
{
    return static_cast<long long>(time(nullptr));
}

void local_time_of(long long seconds, LocalTime *t)
{
    const time_t when = static_cast<time_t>(seconds);
    struct tm tm;
    localtime_r(&when, &tm);
    *t = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(tm.tm_gmtoff / 60)};
}

// A relative XDG_STATE_HOME is ignored, and HOME is used in its place. The path is only put
// together here, not created; with no absolute folder, *out stays as it was.
int fs_state_folder(std::string *out)
{
    const char *state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        *out = state;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/')
            return ENOENT;
        *out = std::string(home) + "/.local/state";
    }
    *out += "/brimox";
    return 0;
}

namespace {

// Sleeps ms milliseconds, whatever signals come meanwhile.
void pause_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the time left back into t, so an interrupted sleep goes on with the rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The byte whose read lock holds a file: far past the end of any image, so that no program that
// locks a file's content meets it.
constexpr off_t HOLD_BYTE = off_t(1) << 40;

struct flock hold_range(short type)
{
    struct flock l;
    memset(&l, 0, sizeof l);
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = HOLD_BYTE;
    l.l_len = 1;
    return l;
}

} // namespace

// Returns a descriptor for fs_unlock_folder, FS_NO_LOCK where locking does not work, or -1 with
// EAGAIN when another holder kept the lock for the whole wait.
int fs_lock_folder(int dir, int ms)
{
    // A description of its own: flock belongs to it, and the caller's descriptor stays unlocked.
    const int lock = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0)
        return FS_NO_LOCK;
    // waited counts the pauses, not the clock. With ms 0 there is one try; with ms 5 there are
    // four, at 0, 2, 4 and 6.
    for (int waited = 0;; waited += 2) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0)
            return lock;
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {   // no such locks here (some network file systems)
            close(lock);
            return FS_NO_LOCK;
        }
        if (waited >= ms) {
            close(lock);
            errno = EAGAIN;
            return -1;
        }
        pause_ms(2);
    }
}

void fs_unlock_folder(int lock)
{
    if (lock < 0)
        return;
    // Unlocking explicitly frees the lock even if a forked child still has a copy of the
    // descriptor; close alone would not.
    flock(lock, LOCK_UN);
    close(lock);
}

// A read lock lets several processes hold the same file at once, and F_SETLK does not wait. Being
// a record lock, it belongs to the process and ends when that process closes a descriptor of the
// file, so the result stays open for as long as the hold is wanted.
int fs_hold(int dir, const char *name)
{
    const int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct flock l = hold_range(F_RDLCK);
    if (fcntl(fd, F_SETLK, &l) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

void fs_release_hold(int hold)
{
    if (hold >= 0)
        close(hold);
}

long fs_holder(int dir, const char *name)
{
    const int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Asks whether a write lock would be refused, since a read lock would not conflict with the
    // holds. Nothing is locked by asking, and a process's own locks do not count, so its own hold
    // is not reported. 0 also stands for a file that cannot be opened.
    struct flock l = hold_range(F_WRLCK);
    const bool held = fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    close(fd);
    return held ? static_cast<long>(l.l_pid) : 0;
}

namespace {

// The holds of this thread, and the mask from before the outermost one.
thread_local int held_depth = 0;
// Meaningful only while held_depth is above 0. Both are per thread, as the signal mask is, so a
// SaveSignalsHeld must end on the thread that made it.
thread_local sigset_t mask_before;

} // namespace

SaveSignalsHeld::SaveSignalsHeld()
{
    if (held_depth++ > 0)
        return;
    sigset_t set;
    sigemptyset(&set);
    const int held[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int s : held)
        sigaddset(&set, s);
    // A blocked signal is not lost: it stays pending and arrives once the mask is put back.
    pthread_sigmask(SIG_BLOCK, &set, &mask_before);
}

SaveSignalsHeld::~SaveSignalsHeld()
{
    // With two nested objects, the inner one takes the depth from 2 to 1 and changes nothing; the
    // outer one restores the mask. Setting the old mask, instead of unblocking the four signals,
    // keeps blocked what was blocked before.
    if (--held_depth == 0)
        pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

// Folder descriptors and whole-file reads and writes for the image's load and save.
#include "files/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

void Fd::reset(int f)
{
    if (fd >= 0)
        close(fd);
    fd = f;
}

int open_folder(int at, const char *dir, size_t len)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (len == 0)
        return openat(at, ".", flags);
    char piece[PATH_MAX];
    int fd = -1;
    int base = at;
    while (len > 0) {
        size_t n = len;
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
        const int next = openat(base, piece, flags);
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

int open_parent(int at, const char *path, char leaf[NAME_MAX + 1])
{
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const size_t name_len = strlen(name);
    if (name_len == 0) {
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
    if (slash == path)
        return open_folder(at, "/", 1);
    return open_folder(at, path, static_cast<size_t>(slash - path));
}

namespace {

// Follows the symbolic links at r->dir/r->leaf until a name that is none, or that is free.
int follow_links(Resolved *r)
{
    for (int hops = 0; hops < 40; hops++) {
        if (fstatat(r->dir, r->leaf, &r->st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? 0 : -1;
        if (!S_ISLNK(r->st.st_mode)) {
            r->exists = true;
            return 0;
        }
        r->via_link = true;
        char link[PATH_MAX + 1];
        const ssize_t n = readlinkat(r->dir, r->leaf, link, PATH_MAX);
        if (n < 0)
            return -1;
        if (n >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        link[n] = '\0';
        // A relative link is relative to the folder that holds it; open_parent ignores the folder
        // for an absolute one.
        const int next = open_parent(r->dir, link, r->leaf);
        if (next < 0)
            return -1;
        r->dir.reset(next);
    }
    errno = ELOOP;
    return -1;
}

} // namespace

int resolve_path(const char *path, Resolved *r)
{
    r->via_link = false;
    r->exists = false;
    r->dir.reset(open_parent(AT_FDCWD, path, r->leaf));
    if (r->dir < 0)
        return -1;
    return follow_links(r);
}

int resolve_at(int dir, const char *name, Resolved *r)
{
    r->via_link = false;
    r->exists = false;
    if (strlen(name) > NAME_MAX || strchr(name, '/')) {
        errno = strchr(name, '/') ? EINVAL : ENAMETOOLONG;
        return -1;
    }
    snprintf(r->leaf, sizeof r->leaf, "%s", name);
    r->dir.reset(fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (r->dir < 0)
        return -1;
    return follow_links(r);
}

bool name_with_suffix(char out[NAME_MAX + 1], const char *name, const char *suffix)
{
    return snprintf(out, NAME_MAX + 1, "%s%s", name, suffix) <= NAME_MAX;
}

namespace {

// n bytes through io (pread or pwrite) at offset, in as many calls as it takes.
template <typename Io, typename Ptr>
bool whole_at(Io io, int fd, Ptr data, size_t n, off_t offset)
{
    while (n > 0) {
        const ssize_t done = io(fd, data, n, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        data += done;
        n -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

} // namespace

bool write_all_at(int fd, const unsigned char *data, size_t n, off_t offset)
{
    return whole_at(pwrite, fd, data, n, offset);
}

bool read_all_at(int fd, unsigned char *data, size_t n, off_t offset)
{
    return whole_at(pread, fd, data, n, offset);
}

namespace {

constexpr size_t CHUNK = 65536;

// Up to n bytes at offset; returns the count (0 at the end) or -1.
ssize_t read_some_at(int fd, unsigned char *data, size_t n, off_t offset)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, data + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

bool copy_contents(int from, int to)
{
    static unsigned char buf[CHUNK];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = read_some_at(from, buf, sizeof buf, offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all_at(to, buf, static_cast<size_t>(n), offset))
            return false;
        offset += n;
    }
}

long long count_differences(int a, int b)
{
    static unsigned char buf_a[CHUNK], buf_b[CHUNK];
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0)
        return -1;
    const off_t common = sa.st_size < sb.st_size ? sa.st_size : sb.st_size;
    long long differ = sa.st_size > sb.st_size ? sa.st_size - sb.st_size : sb.st_size - sa.st_size;
    for (off_t offset = 0; offset < common;) {
        const size_t n = common - offset < static_cast<off_t>(CHUNK) ? static_cast<size_t>(common - offset) : CHUNK;
        if (!read_all_at(a, buf_a, n, offset) || !read_all_at(b, buf_b, n, offset))
            return -1;
        for (size_t i = 0; i < n; i++)
            differ += buf_a[i] != buf_b[i];
        offset += static_cast<off_t>(n);
    }
    return differ;
}

bool folder_write_protected(int dir)
{
    struct stat st;
    if (fstat(dir, &st) != 0)
        return true;
    return !(st.st_mode & S_IWUSR) || faccessat(dir, ".", W_OK, 0) != 0;
}

namespace {

constexpr char TEMP_MARK[] = ".brimox-";

} // namespace

void random_letters(char *out, int n)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned v = static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 16) ^
                 (++counter * 2654435761u);
    for (int i = 0; i < n; i++) {
        out[i] = letters[v % 62];
        v /= 62;
        v ^= counter * 40503u + static_cast<unsigned>(now.tv_sec) + static_cast<unsigned>(i) * 2246822519u;
    }
    out[n] = '\0';
}

int create_temp_file(int dir, const char *name, char tmp[NAME_MAX + 1], const char *kind)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[7];
        random_letters(suffix, 6);
        snprintf(tmp, NAME_MAX + 1, ".%.*s%s%s%ld-%s", TEMP_NAME_KEEP, name, TEMP_MARK, kind,
                 static_cast<long>(getpid()), suffix);
        const int fd = openat(dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// The pid of ".NAME.PID.N.tmp", the temporary files of FILE.bps and `patch` before this writer.
long legacy_temp_pid(const char *name)
{
    const size_t len = strlen(name);
    if (name[0] != '.' || len < 8 || strcmp(name + len - 4, ".tmp") != 0)
        return 0;
    // Back from ".tmp": N, then PID, each all digits after a '.'.
    const char *end = name + len - 4;
    const char *p = end;
    long fields[2] = {0, 0};
    for (long &field : fields) {
        const char *digits_end = p;
        while (p > name && p[-1] >= '0' && p[-1] <= '9')
            p--;
        if (p == digits_end || digits_end - p > 9 || p == name || p[-1] != '.')
            return 0;
        field = strtol(p, nullptr, 10);
        p--;
    }
    return p > name + 1 ? fields[1] : 0;   // NAME not empty
}

} // namespace

long temp_file_pid(const char *name)
{
    if (name[0] != '.')
        return 0;
    const char *mark = nullptr;
    for (const char *p = strstr(name, TEMP_MARK); p; p = strstr(p + 1, TEMP_MARK))
        mark = p;
    if (!mark || mark == name)
        return legacy_temp_pid(name);
    const char *p = mark + strlen(TEMP_MARK);
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits >= 9)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (digits == 0 || pid <= 0 || *p != '-' || strlen(p + 1) != 6)
        return 0;
    for (p++; *p; p++)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')))
            return 0;
    return pid;
}

void block_save_signals(sigset_t *saved)
{
    sigset_t set;
    sigemptyset(&set);
    const int held[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int s : held)
        sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, saved);
}

void restore_signals(const sigset_t *saved)
{
    pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

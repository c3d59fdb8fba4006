// Whole-file reads and writes for the image's load and save, and the temporary files' names.
#include "files/file_ops.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

namespace {

// The longest link text followed, with its '\0': Linux's PATH_MAX.
constexpr size_t LINK_SIZE = 4096 + 1;

// Follows the symbolic links at r->dir/r->leaf until a name that is none, or that is free.
int follow_links(Resolved *r)
{
    // Each pass looks at one name, so 39 links in a row still resolve on the 40th look, while a
    // 40th link, or a loop, ends in ELOOP.
    for (int hops = 0; hops < 40; hops++) {
        // A free name counts as success: exists stays false, as both callers set it, and dir and
        // leaf say where a new file would go. st must not be read then.
        if (fs_stat_at(r->dir, r->leaf, false, &r->st) != 0)
            return errno == ENOENT ? 0 : -1;
        if (r->st.kind != FILE_LINK) {
            r->exists = true;
            return 0;
        }
        r->via_link = true;
        char link[LINK_SIZE];
        if (fs_read_link_at(r->dir, r->leaf, link, sizeof link) != 0)
            return -1;
        // A relative link is relative to the folder that holds it; open_parent ignores the folder
        // for an absolute one.
        const int next = open_parent(r->dir, link, r->leaf);
        if (next < 0)
            return -1;
        // The old folder is let go only here, because a relative link had to be opened from it
        // first.
        r->dir.reset(next);
    }
    errno = ELOOP;
    return -1;
}

} // namespace

int resolve_path(const char *path, Resolved *r)
{
    // follow_links only ever turns these two flags on, so a reused Resolved would keep old answers
    // without this.
    r->via_link = false;
    r->exists = false;
    r->dir.reset(open_parent(FS_CWD, path, r->leaf));
    if (r->dir < 0)
        return -1;
    return follow_links(r);
}

int resolve_at(int dir, const char *name, Resolved *r)
{
    r->via_link = false;
    r->exists = false;
    const bool has_folder = fs_leaf_offset(name) != 0;
    // Checked before the copy below, which would otherwise cut a long name without a word and
    // resolve a different file.
    if (strlen(name) > FS_NAME_MAX || has_folder) {
        errno = has_folder ? EINVAL : ENAMETOOLONG;
        return -1;
    }
    snprintf(r->leaf, sizeof r->leaf, "%s", name);
    // r->dir gets a descriptor of its own: following a link replaces it, and the caller's dir has
    // to stay open.
    r->dir.reset(fs_dup(dir));
    if (r->dir < 0)
        return -1;
    return follow_links(r);
}

bool name_with_suffix(char out[FS_NAME_MAX + 1], const char *name, const char *suffix)
{
    // snprintf returns the length the whole name needs, without its '\0'. On false, out holds a
    // cut name that must not be used.
    return snprintf(out, FS_NAME_MAX + 1, "%s%s", name, suffix) <= FS_NAME_MAX;
}

namespace {

// n bytes through io (fs_pread or fs_pwrite) at offset, in as many calls as it takes.
template <typename Io, typename Ptr>
bool whole_at(Io io, int fd, Ptr data, size_t n, long long offset)
{
    while (n > 0) {
        const long long done = io(fd, data, n, offset);
        if (done < 0 && errno == EINTR)
            continue;
        // A call that moves nothing sets no errno, so EIO is given for it; for a read this means
        // that the file ended before n bytes.
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        // After 60 of 100 bytes, the next call asks for the other 40, 60 further on.
        data += done;
        n -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

} // namespace

bool write_all_at(int fd, const unsigned char *data, size_t n, long long offset)
{
    return whole_at(fs_pwrite, fd, data, n, offset);
}

bool read_all_at(int fd, unsigned char *data, size_t n, long long offset)
{
    return whole_at(fs_pread, fd, data, n, offset);
}

namespace {

constexpr size_t CHUNK = 65536;

// Up to n bytes at offset; returns the count (0 at the end) or -1.
long long read_some_at(int fd, unsigned char *data, size_t n, long long offset)
{
    size_t got = 0;
    while (got < n) {
        const long long r = fs_pread(fd, data + got, n - got, offset + static_cast<long long>(got));
        if (r < 0 && errno == EINTR)
            continue;
        // An error discards what was read so far, so a count below n can only mean the end of the
        // file.
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long long>(got);
}

} // namespace

bool copy_contents(int from, int to)
{
    // Static, so two copies must not run at the same time. Nothing here shortens to: bytes it has
    // beyond the length of from would stay.
    static unsigned char buf[CHUNK];
    long long offset = 0;
    for (;;) {
        const long long n = read_some_at(from, buf, sizeof buf, offset);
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
    FileInfo sa, sb;
    if (fs_stat(a, &sa) != 0 || fs_stat(b, &sb) != 0)
        return -1;
    const long long common = sa.size < sb.size ? sa.size : sb.size;
    // Sizes 10 and 8 start the count at 2; three unequal bytes among the first 8 make it 5.
    long long differ = sa.size > sb.size ? sa.size - sb.size : sb.size - sa.size;
    for (long long offset = 0; offset < common;) {
        const size_t n = common - offset < static_cast<long long>(CHUNK) ? static_cast<size_t>(common - offset) : CHUNK;
        // A file that shrank since its size was taken gives a short read, and so -1 rather than a
        // wrong count.
        if (!read_all_at(a, buf_a, n, offset) || !read_all_at(b, buf_b, n, offset))
            return -1;
        for (size_t i = 0; i < n; i++)
            differ += buf_a[i] != buf_b[i];
        offset += static_cast<long long>(n);
    }
    return differ;
}

namespace {

constexpr char TEMP_MARK[] = ".brimox-";

} // namespace

void random_letters(char *out, int n)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const unsigned tv_sec = static_cast<unsigned>(ns / 1000000000), tv_nsec = static_cast<unsigned>(ns % 1000000000);
    // The counter tells apart two calls in the same clock tick, the pid two processes. A clash is
    // still possible, so callers must create the name exclusively.
    unsigned v = tv_nsec ^ (static_cast<unsigned>(fs_own_pid()) << 16) ^ (++counter * 2654435761u);
    for (int i = 0; i < n; i++) {
        out[i] = letters[v % 62];
        v /= 62;
        // Six letters need more than 32 bits (62^6 is about 57 billion), so v is mixed anew after
        // each division; otherwise the sixth could only be one of the first five letters.
        v ^= counter * 40503u + tv_sec + static_cast<unsigned>(i) * 2246822519u;
    }
    out[n] = '\0';
}

int create_temp_file(int dir, const char *name, char tmp[FS_NAME_MAX + 1], const char *kind)
{
    const int keep = static_cast<int>(fs_name_cut(name, TEMP_NAME_KEEP));
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[7];
        random_letters(suffix, 6);
        snprintf(tmp, FS_NAME_MAX + 1, ".%.*s%s%s%ld-%s", keep, name, TEMP_MARK, kind, fs_own_pid(), suffix);
        const int fd = fs_create_new_at(dir, tmp, 0600);
        // Only a clash is worth another name; any other error would come back each time and is
        // returned with its errno.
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
    // ".game.123.4.tmp" gives 4 in the first round and 123, the pid, in the second. Nine digits at
    // most keep each number within a 32-bit long.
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
    // The last mark counts, as NAME may contain one itself: in
    // "..game.brimox-writing.brimox-123-AbC123" the pid is 123.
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
    // A "copy-" name has no digit right after the mark, so it ends here with 0 and is not taken
    // for a stale temporary file.
    if (digits == 0 || pid <= 0 || *p != '-' || strlen(p + 1) != 6)
        return 0;
    for (p++; *p; p++)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')))
            return 0;
    return pid;
}

int make_private_folder(const std::string &path)
{
    // Starts at 1 so that a leading separator makes no empty part: "/a/b" makes "/a", then "/a/b".
    // Folders already there keep their mode.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && !fs_is_separator(path[at]))
            continue;
        const std::string part = path.substr(0, at);
        if (fs_mkdir_at(FS_CWD, part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    // EEXIST was let pass above for whatever holds the name, so only this look tells a folder, or
    // a link to one, from a file.
    FileInfo st;
    if (fs_stat_at(FS_CWD, path.c_str(), true, &st) != 0)
        return errno;
    return st.kind == FILE_FOLDER ? 0 : ENOTDIR;
}

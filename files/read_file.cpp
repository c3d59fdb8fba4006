/*
 * Reads a regular file to its end into a vector, never past a limit, and reports the outcome
 * together with an errno. The two path readers open the parent folder first; read_file_at then
 * opens the leaf in it, and read_open_file checks the type and size and runs the read loop. That
 * loop fills one static buffer shared by every call, so reads must not run in two threads at once.
 */
#include "files/read_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "files/file_ops.h"

namespace {

FileRead failed(ReadOutcome outcome, int err)
{
    FileRead r = {};
    r.outcome = outcome;
    r.err = err;
    return r;
}

} // namespace

FileRead read_open_file(int fd, size_t limit, std::vector<unsigned char> &out)
{
    out.clear();
    // All zero means READ_FILE_OK, the first enumerator, so reaching the end of the file can
    // return r as it stands.
    FileRead r = {};
    if (fs_stat(fd, &r.st) != 0)
        return failed(READ_FILE_FAILED, errno);
    if (r.st.kind != FILE_REGULAR) {
        r.outcome = READ_FILE_NOT_REGULAR;
        r.err = r.st.kind == FILE_FOLDER ? EISDIR : EINVAL;
        return r;
    }
    // Refuses by the size from stat before a byte is read or reserved; the loop tests the limit
    // again on the bytes that really come.
    if (static_cast<unsigned long long>(r.st.size) > limit) {
        r.outcome = READ_FILE_TOO_LARGE;
        r.err = EFBIG;
        return r;
    }
    out.reserve(static_cast<size_t>(r.st.size));
    static unsigned char chunk[65536];
    for (long long at = 0;;) {
        // The offset is passed in, so reading starts at byte 0 wherever the descriptor stands.
        const long long n = fs_pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.outcome = READ_FILE_FAILED;
            r.err = errno;
            break;
        }
        if (n == 0)
            return r;
        // The subtraction cannot wrap, as out never grows past limit. With a limit of 10 and 8
        // bytes held, 2 more fit and 3 are refused.
        if (static_cast<size_t>(n) > limit - out.size()) {
            r.outcome = READ_FILE_TOO_LARGE;
            r.err = EFBIG;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
        at += n;
    }
    // Only the failing breaks lead here, so a partly read file is dropped.
    out.clear();
    return r;
}

FileRead read_file_at(int dir, const char *name, size_t limit, std::vector<unsigned char> &out, bool follow)
{
    out.clear();
    // Opening a FIFO must not wait for a writer before its type can be tested.
    Fd fd(fs_open_read_at(dir, name, follow));
    if (fd < 0)
        return failed(READ_FILE_CANNOT_OPEN, errno);
    return read_open_file(fd, limit, out);
}

// A folder is not regular either, but its EISDIR goes to strerror, which gives a more exact
// reason.
std::string read_failure_text(const FileRead &r, const char *shown, size_t limit)
{
    char why[64];
    if (r.outcome == READ_FILE_TOO_LARGE)
        snprintf(why, sizeof why, "larger than %zu bytes", limit);
    else if (r.outcome == READ_FILE_NOT_REGULAR && r.err != EISDIR)
        snprintf(why, sizeof why, "not a regular file");
    else
        snprintf(why, sizeof why, "%s", strerror(r.err));
    return std::string("cannot read '") + shown + "': " + why;
}

bool read_whole_file(const char *path, std::vector<unsigned char> &out, size_t limit, std::string &error)
{
    out.clear();
    char leaf[FS_NAME_MAX + 1];
    Fd dir(open_parent(FS_CWD, path, leaf));
    const FileRead r =
        dir >= 0 ? read_file_at(dir, leaf, limit, out) : FileRead{READ_FILE_CANNOT_OPEN, errno, {}};
    if (r.outcome == READ_FILE_OK)
        return true;
    error = read_failure_text(r, path, limit);
    return false;
}

bool read_image_path(const char *path, unsigned char *dest, size_t n, std::string &error)
{
    std::vector<unsigned char> bytes;
    char leaf[FS_NAME_MAX + 1];
    Fd dir(open_parent(FS_CWD, path, leaf));
    const FileRead r = dir >= 0 ? read_file_at(dir, leaf, n, bytes) : FileRead{READ_FILE_CANNOT_OPEN, errno, {}};
    if (r.outcome == READ_FILE_CANNOT_OPEN || r.outcome == READ_FILE_FAILED) {
        error = std::string(r.outcome == READ_FILE_FAILED ? "cannot read '" : "cannot open '") + path +
                "': " + strerror(r.err);
        return false;
    }
    // With n as the limit, a longer file has come back as too large and a shorter one fails the
    // size test; both get this message, and dest is still untouched.
    if (r.outcome != READ_FILE_OK || bytes.size() != n) {
        char text[64];
        snprintf(text, sizeof text, "' is not an image of %zu bytes", n);
        error = std::string("'") + path + text;
        return false;
    }
    memcpy(dest, bytes.data(), n);
    return true;
}

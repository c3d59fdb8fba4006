// TEMPORARY stub of the files layer for the Windows build, until its Windows back-end is merged:
// plain stdio, no identity check, no restore points, no stale temporary files.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/image_file.h"
#include "files/output_file.h"
#include "files/read_file.h"

namespace {

// Writes everything to a temporary name beside path first, so a failed fopen, fwrite or fclose
// leaves the file at path as it was. Returns 0 or an errno.
int write_plain(const char *path, const unsigned char *data, size_t n)
{
    std::string tmp = std::string(path) + ".brimox-tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        return errno;
    const bool ok = fwrite(data, 1, n, f) == n;
    // Taken before fclose and remove can change errno.
    const int err = errno;
    // fclose is called even after a short write, to release the file; it also flushes the last
    // buffered bytes, so its failure counts as a failed write.
    if (fclose(f) != 0 || !ok) {
        remove(tmp.c_str());
        // stdio may fail without setting errno; EIO keeps such a failure from returning 0, which
        // means success.
        return err ? err : EIO;
    }
    // On Windows rename does not replace an existing file, so the old one has to go first. When
    // there is none, remove fails and that is ignored.
    remove(path);
    return rename(tmp.c_str(), path) == 0 ? 0 : errno;
}

bool read_plain(const char *path, std::vector<unsigned char> &out, size_t limit, int *err)
{
    out.clear();
    FILE *f = fopen(path, "rb");
    if (!f) {
        *err = errno;
        return false;
    }
    int c;
    // Takes up to one byte more than limit, which tells a file that just fits from one that is too
    // long: with a limit of 4, a longer file stops at 5 bytes and gives EFBIG.
    while ((c = getc(f)) != EOF && out.size() <= limit)
        out.push_back(static_cast<unsigned char>(c));
    fclose(f);
    *err = out.size() > limit ? EFBIG : 0;
    return *err == 0;
}

} // namespace

ReadStatus read_image_bytes(const char *path, unsigned char *dest, size_t n, FileIdentity *id, ReadWhy *why)
{
    std::vector<unsigned char> bytes;
    // No identity is worked out here; a caller that passes id gets it zeroed, and id may be null.
    if (id)
        memset(id, 0, sizeof *id);
    if (!read_plain(path, bytes, n, &why->err))
        return READ_CANNOT_OPEN;
    // Only a shorter file can differ here, as read_plain has refused a longer one with EFBIG.
    // why->err is 0 by now, which makes read_why_text choose the size message.
    if (bytes.size() != n) {
        why->size = static_cast<long long>(bytes.size());
        return READ_WRONG_KIND_OR_SIZE;
    }
    memcpy(dest, bytes.data(), n);
    return READ_OK;
}

std::string read_why_text(const ReadWhy &why, size_t n)
{
    if (why.err)
        return strerror(why.err);
    return "not a file of " + std::to_string(n) + " bytes";
}

// No length is passed: bytes must hold at least IMAGE_FILE_SIZE bytes.
SaveResult save_image_file(const char *path, const unsigned char *bytes, FileIdentity *)
{
    SaveResult r = {};
    r.err = write_plain(path, bytes, IMAGE_FILE_SIZE);
    r.status = r.err ? SAVE_FAILED : SAVE_DONE;
    return r;
}

int keep_unsaved(const char *path, const unsigned char *bytes, size_t n)
{
    // unsaved_exists tests for this same name, so the suffix must stay equal in both.
    return write_plain((std::string(path) + ".unsaved").c_str(), bytes, n);
}

int keep_unsaved_elsewhere(const char *, const unsigned char *, size_t, char *written, size_t size)
{
    // written gets a printable text even though the call fails, cut to size if need be.
    snprintf(written, size, "(nowhere)");
    return ENOSYS;
}

bool unsaved_exists(const char *path)
{
    struct stat st;
    return stat((std::string(path) + ".unsaved").c_str(), &st) == 0;
}

int remove_stale_temp_files(const char *, FILE *)
{
    return 0;
}

bool report_interrupted_save(const char *, FILE *)
{
    return false;
}

int list_restore_points(const char *, FILE *)
{
    return 0;
}

int remove_stale_temps_beside(const char *)
{
    return 0;
}

int remove_stale_temps_in_folder(const char *)
{
    return 0;
}

// The options have no effect: write_plain replaces an existing file whatever they ask for.
WriteResult write_atomic_path(const char *path, const unsigned char *data, size_t n, const WriteOptions &)
{
    WriteResult r = {};
    r.err = write_plain(path, data, n);
    r.folder_synced = true;
    return r;
}

int write_unique_file(const char *folder, const char *prefix, const char *suffix, const unsigned char *data,
                      size_t n, char *path, size_t path_size)
{
    // path is an output too: it receives the name that is then written. The number is padded to
    // six digits, so 42 becomes 000042.
    snprintf(path, path_size, "%s/%s%06d%s", folder, prefix, rand() % 1000000, suffix);
    return write_plain(path, data, n);
}

bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error, int *err)
{
    *err = write_plain(path, data, n);
    if (*err)
        error = std::string("cannot write '") + path + "': " + strerror(*err);
    return *err == 0;
}

bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error)
{
    int err;
    return write_output_file(path, data, n, error, &err);
}

bool make_folder(const char *path, std::string &error)
{
    struct stat st;
    // The Windows mkdir takes no mode. It is the last call to fail before the message, so errno
    // there is its own.
    if (stat(path, &st) == 0 || mkdir(path) == 0)
        return true;
    error = std::string("cannot make '") + path + "': " + strerror(errno);
    return false;
}

bool read_whole_file(const char *path, std::vector<unsigned char> &out, size_t limit, std::string &error)
{
    int err;
    if (read_plain(path, out, limit, &err))
        return true;
    error = std::string("cannot read '") + path + "': " + strerror(err);
    return false;
}

bool read_image_path(const char *path, unsigned char *dest, size_t n, std::string &error)
{
    std::vector<unsigned char> bytes;
    // A file longer than n already fails here with a "cannot read" message, so the size message
    // below is for shorter ones.
    if (!read_whole_file(path, bytes, n, error))
        return false;
    if (bytes.size() != n) {
        error = std::string("'") + path + "' is not an image of " + std::to_string(n) + " bytes";
        return false;
    }
    memcpy(dest, bytes.data(), n);
    return true;
}

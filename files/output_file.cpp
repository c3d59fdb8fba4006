// Reading and writing whole files. The write never leaves a partial file under its name: the data
// goes to a temporary file beside it, which becomes the file by a rename once it is synced.
#include "files/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const char *verb, const char *path, const char *why)
{
    return std::string("cannot ") + verb + " '" + path + "': " + why;
}

bool write_all(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool write_output_file(const char *path, const unsigned char *data, size_t n, std::string &error)
{
    const char *slash = strrchr(path, '/');
    const std::string folder(path, slash ? static_cast<size_t>(slash - path) + 1 : 0);
    const char *name = slash ? slash + 1 : path;
    if (*name == '\0') {
        error = failure("write", path, "not a file name");
        return false;
    }

    // The process id makes the name unique among running commands; a file left by one that was
    // killed is never overwritten (O_EXCL), another name is tried instead.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        char suffix[48];
        snprintf(suffix, sizeof suffix, ".%ld.%d.tmp", static_cast<long>(getpid()), attempt);
        tmp = folder + "." + name + suffix;
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = failure("write", path, strerror(errno));
        return false;
    }

    bool ok = write_all(fd, data, n) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(tmp.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        error = failure("write", path, strerror(saved));
        return false;
    }
    // The rename reaches the disk with the folder.
    const int dfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool read_whole_file(const char *path, std::vector<unsigned char> &out, size_t limit, std::string &error)
{
    out.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer before its type can be tested.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = failure("read", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = failure("read", path, strerror(errno));
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = failure("read", path, S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file");
        close(fd);
        return false;
    }
    char too_large[64];
    snprintf(too_large, sizeof too_large, "larger than %zu bytes", limit);
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        error = failure("read", path, too_large);
        close(fd);
        return false;
    }
    out.reserve(static_cast<size_t>(st.st_size));
    // Read to the end, not to the size fstat gave: the file may have changed since.
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error = failure("read", path, strerror(errno));
            break;
        }
        if (r == 0) {
            close(fd);
            return true;
        }
        if (static_cast<size_t>(r) > limit - out.size()) {
            error = failure("read", path, too_large);
            break;
        }
        out.insert(out.end(), chunk, chunk + r);
    }
    close(fd);
    out.clear();
    return false;
}

// libFuzzer target: the save, write_image_file(path, data), over an old file or none, with faults
// injected into the calls it makes to the system: a short write, a full disk (ENOSPC), a file
// size limit (EFBIG), an interrupted call (EINTR), an I/O error. The calls are reached through
// the linker's --wrap (write, pwrite, fsync, fdatasync, rename), built into this target only.
//
// Input: byte 0 the case: bit 0 an old file exists, bit 1 it is write-protected, bit 2 the path
// is a symbolic link to it, bits 3-4 the old file's length (whole image, 100 bytes, empty);
// every further byte the fate of one call, in the order they come:
// 0-3 and 9-11 as asked, 4 short, 5 ENOSPC, 6 EFBIG, 7 EINTR, 8 EIO (values modulo 12; a call past the
// last byte is done as asked).
//
// Checked after each call: success means the file holds the new image, whole; failure means it
// holds the old one or the new one, whole; a write-protected file is refused and kept; a link
// stays a link; the file keeps its permissions; nothing else is left in the folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rom/rom.h"

extern "C" {
ssize_t __real_write(int fd, const void *buf, size_t n);
ssize_t __real_pwrite(int fd, const void *buf, size_t n, off_t offset);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char *from, const char *to);
}

namespace {

// The fault plan of the call under test; no faults outside it.
const uint8_t *plan = nullptr;
size_t plan_size = 0;
size_t plan_at = 0;

enum Fate { DO_IT, SHORT, FAIL_ENOSPC, FAIL_EFBIG, FAIL_EINTR, FAIL_EIO };

Fate next_fate()
{
    if (!plan || plan_at >= plan_size)
        return DO_IT;
    static const Fate fates[12] = {DO_IT,       DO_IT,      DO_IT,      DO_IT,    SHORT, FAIL_ENOSPC,
                                   FAIL_EFBIG, FAIL_EINTR, FAIL_EIO,   DO_IT,    DO_IT, DO_IT};
    return fates[plan[plan_at++] % 12];
}

// The error a failing fate sets; 0 for the fates that do the call.
int fate_errno(Fate f, bool is_write)
{
    switch (f) {
    case FAIL_ENOSPC: return ENOSPC;
    case FAIL_EFBIG: return is_write ? EFBIG : EIO;
    case FAIL_EINTR: return EINTR;
    case FAIL_EIO: return EIO;
    default: return 0;
    }
}

std::string folder;

void empty_folder()
{
    DIR *d = opendir(folder.c_str());
    if (!d)
        abort();
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        const std::string p = folder + "/" + n;
        if (unlink(p.c_str()) != 0 && rmdir(p.c_str()) != 0)
            abort();
    }
}

std::vector<std::string> folder_names()
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d)
        abort();
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

void remove_folder()
{
    if (folder.empty())
        return;
    empty_folder();
    rmdir(folder.c_str());
}

void make_folder()
{
    if (!folder.empty())
        return;
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string t = std::string(base) + "/brimox-fuzz-save-XXXXXX";
    std::vector<char> name(t.begin(), t.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        abort();
    folder = name.data();
    atexit(remove_folder);
}

bool write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool file_is(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    static std::vector<unsigned char> got(ROM_FILE_SIZE + 1);
    const size_t n = fread(got.data(), 1, got.size(), f);
    fclose(f);
    return n == bytes.size() && (n == 0 || memcmp(got.data(), bytes.data(), n) == 0);
}

// The old and the new image differ in every byte, so that any mix of them shows.
std::vector<unsigned char> whole_old_image, old_image, new_image;

void make_images()
{
    if (!new_image.empty())
        return;
    whole_old_image.resize(ROM_FILE_SIZE);
    new_image.resize(ROM_FILE_SIZE);
    for (size_t i = 0; i < new_image.size(); i++) {
        whole_old_image[i] = static_cast<unsigned char>(i * 31 + (i >> 8) + 1);
        new_image[i] = static_cast<unsigned char>(whole_old_image[i] ^ 0xA5);
    }
}

} // namespace

extern "C" {

ssize_t __wrap_write(int fd, const void *buf, size_t n)
{
    const Fate f = next_fate();
    if (f == SHORT && n > 1)
        return __real_write(fd, buf, n / 2);
    if (const int e = fate_errno(f, true)) {
        errno = e;
        return -1;
    }
    return __real_write(fd, buf, n);
}

ssize_t __wrap_pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    const Fate f = next_fate();
    if (f == SHORT && n > 1)
        return __real_pwrite(fd, buf, n / 2, offset);
    if (const int e = fate_errno(f, true)) {
        errno = e;
        return -1;
    }
    return __real_pwrite(fd, buf, n, offset);
}

int __wrap_fsync(int fd)
{
    if (const int e = fate_errno(next_fate(), false)) {
        errno = e;
        return -1;
    }
    return __real_fsync(fd);
}

int __wrap_fdatasync(int fd)
{
    if (const int e = fate_errno(next_fate(), false)) {
        errno = e;
        return -1;
    }
    return __real_fdatasync(fd);
}

int __wrap_rename(const char *from, const char *to)
{
    if (const int e = fate_errno(next_fate(), false)) {
        errno = e;
        return -1;
    }
    return __real_rename(from, to);
}

} // extern "C"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    make_folder();
    make_images();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return -1;
    make_folder();
    make_images();
    empty_folder();
    const bool exists = data[0] & 1, protect = exists && (data[0] & 2), linked = exists && (data[0] & 4);
    const size_t old_sizes[] = {static_cast<size_t>(ROM_FILE_SIZE), 100, 0, static_cast<size_t>(ROM_FILE_SIZE)};
    old_image.assign(whole_old_image.begin(), whole_old_image.begin() + old_sizes[(data[0] >> 3) & 3]);

    const std::string real = folder + "/megaman2.nes";
    const std::string path = linked ? folder + "/link.nes" : real;
    if (exists) {
        if (!write_file(real, old_image) || chmod(real.c_str(), protect ? 0444 : 0640) != 0)
            abort();
        if (linked && symlink("megaman2.nes", path.c_str()) != 0)
            abort();
    }

    plan = data + 1;
    plan_size = size - 1;
    plan_at = 0;
    const int saved = write_image_file(path.c_str(), new_image.data());
    plan = nullptr;

    // The folder holds the file (and the link) and nothing else.
    bool image_there = false;
    for (const std::string &n : folder_names()) {
        if (n == "megaman2.nes")
            image_there = true;
        else if (n != "link.nes" || !linked)
            abort();   // a temporary file left behind
    }
    if ((exists || saved) && !image_there)
        abort();   // the file is gone
    struct stat st;
    if (linked && (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)))
        abort();   // the link was replaced by a file
    if (protect && saved)
        abort();   // a write-protected file was written over
    if (saved) {
        if (!file_is(real, new_image))
            abort();   // success reported without the new image in place
    } else if (exists) {
        if (!file_is(real, old_image) && !file_is(real, new_image))
            abort();   // a failed save damaged the file
    } else if (image_there && !file_is(real, new_image)) {
        abort();   // a failed save left a damaged new file
    }
    if (exists && (stat(real.c_str(), &st) != 0 || (st.st_mode & 07777) != (protect ? 0444u : 0640u)))
        abort();   // the file lost its permissions
    if (exists)
        chmod(real.c_str(), 0640);
    return 0;
}

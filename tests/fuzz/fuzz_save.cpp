// libFuzzer target: the save, save_image_bytes(path, bytes, n, id), over an old file or none, with faults
// injected into the calls it makes to the system: a short write, a full disk (ENOSPC), a file
// size limit (EFBIG), an interrupted call (EINTR), an I/O error. The calls are reached through
// the linker's --wrap (write, pwrite, fsync, fdatasync, rename, renameat, linkat, ftruncate),
// built into this target only.
//
// Input: byte 0 the case: bit 0 an old file exists, bit 1 it is write-protected, bit 2 the path
// is a symbolic link to it, bits 3-4 the old file's length (whole image, 100 bytes, empty), bit 5
// it has a second hard link (so the save writes it in place); every further byte the fate of one
// call, in the order they come: 0-3 and 9-11 as asked, 4 short, 5 ENOSPC, 6 EFBIG, 7 EINTR, 8 EIO
// (values modulo 12; a call past the last byte is done as asked).
//
// Checked after each call: a save reported done leaves the new image, whole; a failed one the old
// file exactly, or, when putting it back failed too, the marker that names a copy holding it; a
// write-protected file is refused and kept; a link stays a link, a hard link shares the content;
// the file keeps its permissions; nothing but the file, its links and its restore point folder is
// left in the folder.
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

#include "files/image_file.h"
#include "rom/rom.h"

extern "C" {
ssize_t __real_write(int fd, const void *buf, size_t n);
ssize_t __real_pwrite(int fd, const void *buf, size_t n, off_t offset);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char *from, const char *to);
int __real_renameat(int from_dir, const char *from, int to_dir, const char *to);
int __real_linkat(int from_dir, const char *from, int to_dir, const char *to, int flags);
int __real_ftruncate(int fd, off_t length);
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

// Removes everything in dir (a restore point folder included), not dir itself.
void empty(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        abort();
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        const std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0700);
            empty(p);
            if (rmdir(p.c_str()) != 0)
                abort();
        } else if (unlink(p.c_str()) != 0) {
            abort();
        }
    }
}

void empty_folder()
{
    empty(folder);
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
// The name of the copy that a marker names, once it has been seen: it may stay with the marker.
std::string fuzz_marker_copy;

bool marker_there_allowed(const std::string &name)
{
    return !fuzz_marker_copy.empty() && name == fuzz_marker_copy;
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

std::vector<unsigned char> whole_old_image, old_image, new_image;

// The copy that the marker at `marker` names (one line, relative to the folder), or "".
std::string marker_copy(const std::string &marker)
{
    FILE *f = fopen(marker.c_str(), "rb");
    if (!f)
        return "";
    char line[1024] = "";
    const bool ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    std::string name = ok ? line : "";
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

bool marker_copy_holds_old(const std::string &marker)
{
    const std::string copy = marker_copy(marker);
    return !copy.empty() && file_is(folder + "/" + copy, old_image);
}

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

int __wrap_renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    if (const int e = fate_errno(next_fate(), false)) {
        errno = e;
        return -1;
    }
    return __real_renameat(from_dir, from, to_dir, to);
}

int __wrap_linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    if (const int e = fate_errno(next_fate(), false)) {
        errno = e;
        return -1;
    }
    return __real_linkat(from_dir, from, to_dir, to, flags);
}

int __wrap_ftruncate(int fd, off_t length)
{
    if (const int e = fate_errno(next_fate(), true)) {
        errno = e == EINTR ? EIO : e;
        return -1;
    }
    return __real_ftruncate(fd, length);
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
    const bool hard_linked = exists && (data[0] & 32);
    const size_t old_sizes[] = {static_cast<size_t>(ROM_FILE_SIZE), 100, 0, static_cast<size_t>(ROM_FILE_SIZE)};
    old_image.assign(whole_old_image.begin(), whole_old_image.begin() + old_sizes[(data[0] >> 3) & 3]);
    const mode_t mode = protect ? 0444 : 0640;

    const std::string real = folder + "/megaman2.nes", other = folder + "/other.nes";
    const std::string path = linked ? folder + "/link.nes" : real;
    FileIdentity id{};
    if (exists) {
        if (!write_file(real, old_image) || chmod(real.c_str(), mode) != 0)
            abort();
        if (linked && symlink("megaman2.nes", path.c_str()) != 0)
            abort();
        if (hard_linked && link(real.c_str(), other.c_str()) != 0)
            abort();
        static std::vector<unsigned char> loaded(ROM_FILE_SIZE);
        read_image_bytes(path.c_str(), loaded.data(), ROM_FILE_SIZE, &id);   // as start-up does; a short file stays unknown
    }

    plan = data + 1;
    plan_size = size - 1;
    plan_at = 0;
    const SaveResult r = save_image_bytes(path.c_str(), new_image.data(), ROM_FILE_SIZE, &id);
    plan = nullptr;
    const bool saved = r.status == SAVE_DONE || r.status == SAVE_DONE_NO_RESTORE_POINT ||
                       r.status == SAVE_DONE_FOLDER_NOT_SYNCED;
    if (!saved && r.status != SAVE_FAILED)
        abort();   // "changed on disk" about a file that nothing else touched

    // The folder holds the file, its links, its restore points, and nothing else but the marker of
    // a write in place that could not be undone.
    // The marker is named after the name the save was given: the link's, when it went through one.
    const std::string marker_name = linked ? ".link.nes.brimox-writing" : ".megaman2.nes.brimox-writing";
    fuzz_marker_copy = marker_copy(folder + "/" + marker_name);
    bool image_there = false, marker_there = false;
    for (const std::string &n : folder_names()) {
        struct stat st;
        if (n == "megaman2.nes")
            image_there = true;
        else if (n == marker_name)
            marker_there = true;
        else if ((n == "link.nes" && linked) || (n == "other.nes" && hard_linked))
            continue;
        else if ((n == "megaman2.nes.bak" || n == "link.nes.bak") &&
                 lstat((folder + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        else if (!marker_there_allowed(n)) {
            fprintf(stderr, "fuzz_save: left in the folder: %s (save status %d)\n", n.c_str(), r.status);
            abort();   // a temporary file left behind
        }
    }
    if ((exists || saved) && !image_there)
        abort();   // the file is gone
    struct stat st;
    if (linked && (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)))
        abort();   // the link was replaced by a file
    if (protect && saved)
        abort();   // a write-protected file was written over
    if (saved) {
        if (!file_is(real, new_image) || marker_there)
            abort();   // done, but the new image is not in place
    } else if (marker_there) {
        // A write in place whose undoing failed too: the marker stays and names the copy that holds
        // the old content, which start-up then reports.
        if (!marker_copy_holds_old(folder + "/" + marker_name))
            abort();   // the marker names no copy of the old file
    } else if (exists && !file_is(real, old_image)) {
        abort();   // a failed save damaged the file
    } else if (!exists && image_there && !file_is(real, new_image)) {
        abort();   // a failed save left a damaged new file
    }
    if (hard_linked && (!image_there || !same_file(real, other)))
        abort();   // the other link no longer shares the file
    if (exists && (stat(real.c_str(), &st) != 0 || (st.st_mode & 07777) != mode))
        abort();   // the file lost its permissions
    fuzz_marker_copy.clear();
    return 0;
}

// Saving the image. The old file is never truncated: the image goes to a temporary file in the same
// folder, which replaces "megaman2.nes" only once it is completely written and synced, so a full
// disk, a size limit or a crash leaves either the old file or the new one, never a damaged one.
#include <allegro.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "render/render.h"
#include "rom/rom.h"

namespace {

// The bytes that go to the file. While level 12's first alternate colour set is swapped in, the
// image holds it at entries 9-11 of the level's palette block; the file gets the level's own colours
// there and the alternate set at its own place, and the image in memory stays as it is.
unsigned char file_bytes[ROM_FILE_SIZE];

int write_all(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return 1;
}

} // namespace

int write_image_file(const char *path, const unsigned char *data)
{
    // A symbolic link keeps pointing where it did: its target is what gets replaced.
    char target[PATH_MAX];
    struct stat st;
    int exists = 0;
    if (lstat(path, &st) == 0) {
        if (!realpath(path, target) || stat(target, &st) != 0 || !S_ISREG(st.st_mode))
            return 0;
        exists = 1;
        // Write-protected means refused, also for root, who could write it anyway.
        if (!(st.st_mode & S_IWUSR) || access(target, W_OK) != 0)
            return 0;
    } else if (errno == ENOENT) {
        snprintf(target, sizeof target, "%s", path);
    } else {
        return 0;
    }

    char tmp[PATH_MAX + 32];
    const char *slash = strrchr(target, '/');
    int dir_len = slash ? static_cast<int>(slash - target) + 1 : 0;
    if (snprintf(tmp, sizeof tmp, "%.*s.%s.XXXXXX", dir_len, target, slash ? slash + 1 : target) >=
        static_cast<int>(sizeof tmp))
        return 0;
    int fd = mkstemp(tmp);
    if (fd < 0)
        return 0;

    int ok = 1;
    if (exists) {
        ok = fchmod(fd, st.st_mode & 07777) == 0;
        if (ok && fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only root may give the file back to its owner; anyone else keeps it as their own.
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    ok = ok && write_all(fd, data, ROM_FILE_SIZE);
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(tmp, target) == 0;
    if (!ok) {
        unlink(tmp);
        return 0;
    }
    // The rename itself reaches the disk only with the folder.
    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%.*s", dir_len ? dir_len : 1, dir_len ? target : ".");
    int dfd = open(dir, O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

void save_rom_image()
{
    memcpy(file_bytes, rom_image, ROM_FILE_SIZE);
    if (alt_colours_on) {
        unsigned char *block = file_bytes + ROM_HEADER_SIZE + (level_rom_palette - rom);
        memcpy(file_bytes + ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS, level_rom_palette + 9, 3);
        memcpy(block + 9, saved_colours, 3);
    }
    const char *message = write_image_file(ROM_FILE_NAME, file_bytes) ? "Changes saved, hit ENTER."
                                                                       : "ERROR: unable to save.";
    text_mode(48);
    textout_centre(screen, font, message, 128, 120, 15);

    // clear_keybuf does not clear key[], so an Enter held from before the save must first be let go:
    // only a new press ends the wait.
    clear_keybuf();
    wait_key_release(KEY_ENTER);
    wait_key_press(KEY_ENTER);
}

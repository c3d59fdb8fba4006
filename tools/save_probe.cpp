// The save tests' driver: the editor's load and save of the image file in a process of its own, so
// that a test can send it signals, run it as another user or slow its fsync.
//
//   save_probe FILE                    loads FILE, then reads commands from stdin, one a line:
//       edit OFFSET VALUE              sets the byte at file offset OFFSET (decimal) to VALUE
//       save                           saves as F5 does; prints "save STATUS POINT"
//       unsaved                        keeps the image in FILE.unsaved as a quit does; prints
//                                      "unsaved OK" or "unsaved ERROR TEXT"
//       quit
//   save_probe --startup FILE          the start-up checks: stale temporary files, an interrupted
//                                      save, FILE.unsaved
//   save_probe --restore-points FILE   lists the restore points of FILE; exits with its status
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "files/image_file.h"
#include "rom/rom.h"

namespace {

const char *const read_names[] = {"OK", "CANNOT_OPEN", "WRONG_KIND_OR_SIZE", "SHORT"};
const char *const save_names[] = {"DONE", "DONE_NO_RESTORE_POINT", "DONE_FOLDER_NOT_SYNCED",
                                  "FAILED", "CHANGED_ON_DISK", "CHANGED_UNSAVED_FAILED"};
const char *const point_names[] = {"KEPT", "NOT_NEEDED", "DISK_FULL", "SIZE_LIMIT", "NO_PERMISSION",
                                   "READ_ONLY", "LINK", "NOT_A_FOLDER", "NAME_TOO_LONG", "WRITE_ERROR"};
static_assert(sizeof save_names / sizeof *save_names == SAVE_CHANGED_UNSAVED_FAILED + 1, "a name per status");
static_assert(sizeof point_names / sizeof *point_names == POINT_WRITE_ERROR + 1, "a name per point status");

unsigned char image[ROM_FILE_SIZE];

int edit_session(const char *path)
{
    FileIdentity id = {};
    const ReadStatus r = read_image_bytes(path, image, ROM_FILE_SIZE, &id);
    printf("load %s\n", read_names[r]);
    fflush(stdout);
    if (r != READ_OK)
        return 1;
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        long offset, value;
        if (sscanf(line, "edit %ld %ld", &offset, &value) == 2 && offset >= 0 && offset < ROM_FILE_SIZE) {
            image[offset] = static_cast<unsigned char>(value);
            printf("edited\n");
        } else if (strncmp(line, "save", 4) == 0) {
            const SaveResult s = save_image_bytes(path, image, ROM_FILE_SIZE, &id);
            printf("save %s %s\n", save_names[s.status], point_names[s.point]);
        } else if (strncmp(line, "unsaved", 7) == 0) {
            const int err = keep_unsaved(path, image, sizeof image);
            printf("unsaved %s\n", err ? strerror(err) : "OK");
        } else if (strncmp(line, "quit", 4) == 0) {
            return 0;
        } else {
            printf("unknown command\n");
        }
        fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && argv[1][0] != '-')
        return edit_session(argv[1]);
    if (argc == 3 && strcmp(argv[1], "--startup") == 0) {
        remove_stale_temp_files(argv[2], stdout);
        report_interrupted_save(argv[2], stdout);
        printf("unsaved %s\n", unsaved_exists(argv[2]) ? "yes" : "no");
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--restore-points") == 0)
        return list_restore_points(argv[2], stdout);
    fprintf(stderr, "usage: save_probe FILE | --startup FILE | --restore-points FILE\n");
    return 2;
}

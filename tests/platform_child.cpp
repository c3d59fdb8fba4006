// The program the platform tests start: platform_child OUT [WORD...] writes each WORD to the file
// OUT, each ended by a 0 byte, as its main got it (in UTF-8), then whether its standard input was
// at its end at once ("eof") or not. platform_child --stuck MS arms end_process_after for MS
// milliseconds and then sleeps 30 s. platform_child --hold FOLDER NAME MS holds the file NAME of
// FOLDER as an editor does for MS milliseconds; platform_child --lock FOLDER MS takes the lock of
// FOLDER that saves take, makes FOLDER/locked, and lets the lock go MS milliseconds later.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "platform/arguments.h"
#include "platform/fs.h"
#include "platform/process.h"

int main(int argc, char **argv)
{
    utf8_arguments(&argc, &argv);
    if (argc == 3 && strcmp(argv[1], "--stuck") == 0) {
        end_process_after(atoi(argv[2]), 3);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 4;
    }
    if (argc == 5 && strcmp(argv[1], "--hold") == 0) {
        Fd folder(open_folder(FS_CWD, argv[2], strlen(argv[2])));
        if (folder < 0 || fs_hold(folder, argv[3]) < 0)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[4])));
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "--lock") == 0) {
        Fd folder(open_folder(FS_CWD, argv[2], strlen(argv[2])));
        const int lock = folder >= 0 ? fs_lock_folder(folder, 1000) : -1;
        if (lock < 0 || fs_close(fs_create_new_at(folder, "locked", 0644)) != 0)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[3])));
        fs_unlock_folder(lock);
        return 0;
    }
    if (argc < 2)
        return 2;
    FILE *out = fopen(argv[1], "wb");
    if (!out)
        return 1;
    for (int i = 2; i < argc; i++)
        fwrite(argv[i], 1, strlen(argv[i]) + 1, out);
    fputs(getchar() == EOF ? "eof" : "input", out);
    return fclose(out) == 0 ? 0 : 1;
}

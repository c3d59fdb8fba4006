// An fsync for LD_PRELOAD in the save tests: it can sleep before syncing a regular file, so that a
// test can send a signal in the middle of a save, and it can fail on a folder.
//   SLOW_FSYNC_MS=N       sleep N ms before each fsync of a regular file ...
//   SLOW_FSYNC_MATCH=G    ... whose name (the last part of its path) matches the glob G (all of them
//                         when unset)
//   SLOW_FSYNC_FLAG=PATH  create PATH when such a sleep begins
//   FAIL_FSYNC_MATCH=G    the first fsync of a regular file whose name matches G fails with EIO
//   FAIL_FOLDER_FSYNC=1   fsync of a folder fails with EIO
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using fsync_fn = int (*)(int);
    static fsync_fn real = reinterpret_cast<fsync_fn>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && getenv("FAIL_FOLDER_FSYNC")) {
        errno = EIO;
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return real(fd);
    char link[64], path[8192] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0)
        path[n] = '\0';
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;

    static bool failed_once;
    const char *fail = getenv("FAIL_FSYNC_MATCH");
    if (fail && !failed_once && fnmatch(fail, name, 0) == 0) {
        failed_once = true;
        errno = EIO;
        return -1;
    }
    if (const char *ms = getenv("SLOW_FSYNC_MS")) {
        const char *match = getenv("SLOW_FSYNC_MATCH");
        if (!match || fnmatch(match, name, 0) == 0) {
            if (const char *flag = getenv("SLOW_FSYNC_FLAG")) {
                const int f = open(flag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (f >= 0)
                    close(f);
            }
            const long wait = atol(ms);
            struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
            while (nanosleep(&t, &t) != 0 && errno == EINTR) {
            }
        }
    }
    return real(fd);
}

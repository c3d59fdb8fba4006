// posix_spawnp and waitpid(WNOHANG): the child starts with signals at their defaults whatever the
// editor's threads set up; the editor's own descriptors are all close-on-exec.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char **environ;

const char *const no_emulator_lines[3] = {"No emulator: apt install fceux,", "or --emulator CMD", nullptr};
const char emulator_instead[] = "apt install fceux, or --emulator";
const char temporary_folder_hint[] = "$TMPDIR (else /tmp)";

int find_in_path(const char *path_value, const char *name, char *out, size_t size)
{
    if (!path_value)
        return 0;
    const char *p = path_value;
    for (;;) {
        const char *end = strchr(p, ':');
        const int n = end ? static_cast<int>(end - p) : static_cast<int>(strlen(p));
        char candidate[4096];
        if (snprintf(candidate, sizeof candidate, "%.*s/%s", n, n ? p : ".", name) <
            static_cast<int>(sizeof candidate)) {
            struct stat st;
            if (stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0) {
                snprintf(out, size, "%s", candidate);
                return 1;
            }
        }
        if (!end)
            return 0;
        p = end + 1;
    }
}

const char *emulator_search_path(const char *path_value)
{
    return path_value;
}

const char *games_folder()
{
    return "/usr/games";
}

const char *temporary_folder(char *out, size_t size)
{
    const char *dir = getenv("TMPDIR");
    snprintf(out, size, "%s", dir && dir[0] ? dir : "/tmp");
    return out;
}

int start_program(char *const argv[], ChildProcess *child)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The terminal's input stays the editor's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return -1;
    child->id = pid;
    child->handle = nullptr;
    return 0;
}

int program_exited(ChildProcess *child)
{
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(child->id), &status, WNOHANG);
    return !(r == 0 || (r < 0 && errno == EINTR));
}

void end_process_after(int ms, int status)
{
    std::thread([ms, status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        fflush(stdout);
        _exit(status);
    }).detach();
}

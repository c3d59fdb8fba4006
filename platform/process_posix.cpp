// posix_spawnp and waitpid(WNOHANG): the child starts with signals at their defaults whatever the
// editor's threads set up; the editor's own descriptors are all close-on-exec.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Looks a program up, starts it with posix_spawnp and later polls for its end: the id that
// start_program stores is what program_exited hands to waitpid. The poll that finds the child
// ended also reaps it, after which the system may reuse the id. No state is kept here between
// calls.
extern char **environ;

const char emulator_hint[] = "apt install fceux";
const char temporary_folder_hint[] = "$TMPDIR (else /tmp)";

int find_in_path(const char *path_value, const char *name, char *out, size_t size)
{
    if (!path_value)
        return 0;
    const char *p = path_value;
    for (;;) {
        const char *end = strchr(p, ':');
        // For "/bin::/opt" n is 4, 0, then 4; the 0 turns into "." below.
        const int n = end ? static_cast<int>(end - p) : static_cast<int>(strlen(p));
        char candidate[4096];
        // A candidate cut short by the buffer could name another file, so it is skipped.
        if (snprintf(candidate, sizeof candidate, "%.*s/%s", n, n ? p : ".", name) <
            static_cast<int>(sizeof candidate)) {
            struct stat st;
            // Folders usually pass X_OK too, hence the S_ISREG test.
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
    // The actions of SIGKILL and SIGSTOP cannot be set, so they stay out of the set to reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and set above would be ignored.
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
    // 0 means still running and EINTR means ask again later; the child's id, or another error such
    // as ECHILD, counts as exited.
    return !(r == 0 || (r < 0 && errno == EINTR));
}

namespace {

// The reaper, in a process forked from the editor's: only calls that are safe after a fork of a
// process with threads. It keeps nothing of the editor (a pipe of its output would stay open),
// outlives the terminal, waits for the program (on pidfd when there is one) and removes file.
[[noreturn]] void wait_then_remove(pid_t pid, int pidfd, const char *file)
{
    setsid();
    constexpr int KEEP = 3;
    if (pidfd >= 0 && pidfd != KEEP) {
        dup2(pidfd, KEEP);
        pidfd = KEEP;
    }
    for (int fd = pidfd >= 0 ? KEEP + 1 : KEEP; fd < 1024; fd++)
        close(fd);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && null >= 0; fd++)
        dup2(null, fd);
    if (null > 2 && null != pidfd)
        close(null);
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, nullptr);
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGQUIT, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    } else {
        const struct timespec step = {0, 200000000L};
        while (kill(pid, 0) == 0 || errno == EPERM)
            nanosleep(&step, nullptr);
    }
    unlink(file);
    _exit(0);
}

} // namespace

int remove_after_exit(ChildProcess *child, const char *file)
{
    const pid_t pid = static_cast<pid_t>(child->id);
    // Taken while the program is this process's child: its id cannot have gone to another yet.
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    const pid_t first = fork();
    if (first == 0) {
        // The reaper's parent ends at once, so that it is no child of the editor's to wait for.
        if (fork() == 0)
            wait_then_remove(pid, pidfd, file);
        _exit(0);
    }
    if (pidfd >= 0)
        close(pidfd);
    if (first < 0)
        return -1;
    while (waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

void end_process_after(int ms, int status)
{
    std::thread([ms, status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        fflush(stdout);
        // _exit skips atexit handlers and static destructors, which could hang too; hence the
        // flush by hand.
        _exit(status);
    }).detach();
}

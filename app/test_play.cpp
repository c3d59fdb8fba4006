// Test-play (F6): the image as a save would write it goes to a private temporary file, and the
// emulator is started on it with posix_spawnp, no shell between, while the editor goes on. The
// children are reaped from the poll with waitpid(WNOHANG); each one's file goes when it has exited.
// Files of emulators still running when the editor quits stay for them.
#include "app/test_play.h"

#include <allegro.h>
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

#include "editors/session.h"
#include "files/atomic_write.h"

extern char **environ;

namespace {

constexpr int MAX_PLAYS = 16;   // emulators running at once
constexpr int PATH_SIZE = 4096;

struct TestPlay {
    pid_t pid;
    char file[PATH_SIZE];
};

TestPlay plays[MAX_PLAYS];
int play_count = 0;

// What the message over the screen view says, by the reason start_test_play gives (index 0: there
// is no emulator). Two lines: the view is 32 characters wide.
const char *const failure_lines[][2] = {
    {"No emulator: apt install fceux,", "or --emulator CMD"},
    {"Cannot write the test image", "to $TMPDIR (else /tmp)"},
    {"No emulator: apt install fceux,", "or --emulator CMD"},
    {"Too many test plays running", ""},
};

// fceux in one of the folders of a PATH value (an empty entry is the current folder).
int find_in_path(const char *path_value, char *out, size_t size)
{
    if (!path_value)
        return 0;
    const char *p = path_value;
    for (;;) {
        const char *end = strchr(p, ':');
        const int n = end ? static_cast<int>(end - p) : static_cast<int>(strlen(p));
        char candidate[PATH_SIZE];
        if (snprintf(candidate, sizeof candidate, "%.*s/fceux", n, n ? p : ".") < static_cast<int>(sizeof candidate)) {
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


} // namespace

int split_command(const char *text, EmulatorCommand *cmd)
{
    cmd->words = 0;
    size_t out = 0;
    const char *p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            p++;
        if (!*p)
            break;
        if (cmd->words == EMULATOR_MAX_WORDS)
            return 0;
        cmd->argv[cmd->words++] = cmd->text + out;
        char quote = 0;
        while (*p && (quote || (*p != ' ' && *p != '\t' && *p != '\n'))) {
            if (!quote && (*p == '"' || *p == '\'')) {
                quote = *p++;
                continue;
            }
            if (quote && *p == quote) {
                quote = 0;
                p++;
                continue;
            }
            if (out + 1 >= sizeof cmd->text)
                return 0;
            cmd->text[out++] = *p++;
        }
        if (quote)
            return 0;
        cmd->text[out++] = '\0';
    }
    cmd->argv[cmd->words] = nullptr;
    return cmd->words > 0;
}

int choose_emulator(const char *option, const char *env_value, const char *path_value, const char *games_dir,
                    EmulatorCommand *cmd)
{
    // An option or variable given but blank means nothing; a malformed one is not passed over.
    const char *const given_commands[] = {option, env_value};
    for (const char *given : given_commands) {
        if (!given)
            continue;
        if (split_command(given, cmd))
            return 1;
        if (given[strspn(given, " \t\n")] != '\0')
            return 0;
    }
    char found[PATH_SIZE];
    if (find_in_path(path_value, found, sizeof found) || (games_dir && find_in_path(games_dir, found, sizeof found))) {
        if (strlen(found) >= sizeof cmd->text)
            return 0;
        memcpy(cmd->text, found, strlen(found) + 1);
        cmd->argv[0] = cmd->text;
        cmd->argv[1] = nullptr;
        cmd->words = 1;
        return 1;
    }
    return 0;
}

int start_test_play(EmulatorCommand *cmd, const unsigned char *file_bytes, int *why)
{
    reap_test_plays();
    if (play_count == MAX_PLAYS) {
        *why = 3;
        return -1;
    }
    TestPlay &play = plays[play_count];
    const char *dir = getenv("TMPDIR");
    if (!dir || !dir[0])
        dir = "/tmp";
    *why = 1;
    if (write_unique_file(dir, "brimox-play-", ".nes", file_bytes, ROM_FILE_SIZE, play.file, sizeof play.file) != 0)
        return -1;

    // The child starts with every signal at its default and none blocked, whatever the editor's
    // threads set up; the editor's own descriptors are all close-on-exec.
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
    // The terminal's input stays the editor's; the emulator's messages go where the editor's go.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    cmd->argv[cmd->words] = play.file;
    cmd->argv[cmd->words + 1] = nullptr;
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cmd->argv[0], &actions, &attr, cmd->argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    cmd->argv[cmd->words] = nullptr;
    if (rc != 0) {
        unlink(play.file);
        *why = 2;
        return -1;
    }
    play.pid = pid;
    play_count++;
    *why = 0;
    return pid;
}

void reap_test_plays()
{
    for (int i = 0; i < play_count;) {
        int status = 0;
        const pid_t r = waitpid(plays[i].pid, &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
            i++;
            continue;
        }
        // Exited (or no longer a child of ours at all): its file is no longer read.
        unlink(plays[i].file);
        plays[i] = plays[--play_count];
    }
}

int test_plays_running()
{
    return play_count;
}

const char *test_play_file(int i)
{
    return i >= 0 && i < play_count ? plays[i].file : nullptr;
}

void test_play(Session &s, const Arg &)
{
    EmulatorCommand cmd;
    int why = 0;
    if (!choose_emulator(s.emulator, getenv("BRIMOX_EMULATOR"), getenv("PATH"), "/usr/games", &cmd)) {
        draw_message(s.view, failure_lines[0], 2, 120, 8);
        return;
    }
    if (start_test_play(&cmd, s.doc.image(), &why) > 0)
        return;
    if (why != 2) {
        draw_message(s.view, failure_lines[why], 2, 120, 8);
        return;
    }
    // The command asked for did not start: it is named, and fceux plays when it is there.
    const char *slash = strrchr(cmd.argv[0], '/');
    const char *name = slash ? slash + 1 : cmd.argv[0];
    char failed[40];
    snprintf(failed, sizeof failed, "Cannot start '%.18s%s'", name, strlen(name) > 18 ? "..." : "");
    EmulatorCommand fceux;
    const bool fallback = choose_emulator(nullptr, nullptr, getenv("PATH"), "/usr/games", &fceux) &&
                          strcmp(fceux.argv[0], cmd.argv[0]) != 0 && start_test_play(&fceux, s.doc.image(), &why) > 0;
    const char *lines[] = {failed, fallback ? "so fceux plays it" : "apt install fceux, or --emulator"};
    draw_message(s.view, lines, 2, 120, 8);
}

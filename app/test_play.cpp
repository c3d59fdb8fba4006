// Test-play (F6): the image as a save would write it goes to a private temporary file, and the
// emulator is started on it (platform/process.h), no shell between, while the editor goes on. The
// children are reaped from the poll without blocking; each one's file goes when it has exited.
// The file of an emulator still running when the editor quits goes once it has exited, removed by
// a small process left behind for that (platform/process.h).
#include "app/test_play.h"
#include "platform/fs.h"

#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "editors/session.h"
#include "files/atomic_write.h"
#include "platform/process.h"

namespace {

constexpr int MAX_PLAYS = 16;   // emulators running at once
constexpr int PATH_SIZE = 4096;

struct TestPlay {
    ChildProcess child;
    char file[PATH_SIZE];
};

TestPlay plays[MAX_PLAYS];
int play_count = 0;

// The folder searched for fceux after the PATH: $BRIMOX_GAMES_DIR when set and not empty, else the
// system's (/usr/games on Linux).
const char *games_folder_searched()
{
    const char *given = getenv("BRIMOX_GAMES_DIR");
    return given && given[0] ? given : games_folder();
}

// The message over the screen view by the reason start_test_play gives (0: there is no emulator).
// Two lines: the view is 32 characters wide.
void say_why_not(Session &s, int why)
{
    char first[40], second[40];
    switch (why) {
    case 1:
        snprintf(first, sizeof first, "Cannot write the test image");
        snprintf(second, sizeof second, "to %s", temporary_folder_hint);
        break;
    case 3:
        snprintf(first, sizeof first, "Too many test plays running");
        second[0] = '\0';
        break;
    default:
        snprintf(first, sizeof first, "No emulator: %s,", emulator_hint);
        snprintf(second, sizeof second, "or --emulator CMD");
        break;
    }
    const char *lines[] = {first, second};
    draw_message(s.view, lines, 2, 120, 8);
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
    if (find_in_path(path_value, "fceux", found, sizeof found) ||
        (games_dir && find_in_path(games_dir, "fceux", found, sizeof found))) {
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
    char dir[PATH_SIZE];
    *why = 1;
    if (write_unique_file(temporary_folder(dir, sizeof dir), "brimox-play-", ".nes", file_bytes, ROM_FILE_SIZE,
                          play.file, sizeof play.file) != 0)
        return -1;
    cmd->argv[cmd->words] = play.file;
    cmd->argv[cmd->words + 1] = nullptr;
    const int rc = start_program(cmd->argv, &play.child);
    cmd->argv[cmd->words] = nullptr;
    if (rc != 0) {
        remove(play.file);
        *why = 2;
        return -1;
    }
    play_count++;
    *why = 0;
    return static_cast<int>(play.child.id);
}

void reap_test_plays()
{
    for (int i = 0; i < play_count;) {
        if (!program_exited(&plays[i].child)) {
            i++;
            continue;
        }
        // Exited (or no longer a child of ours at all): its file is no longer read.
        remove(plays[i].file);
        plays[i] = plays[--play_count];
    }
}

void leave_test_plays()
{
    reap_test_plays();
    for (int i = 0; i < play_count; i++)
        remove_after_exit(&plays[i].child, plays[i].file);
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
    if (!choose_emulator(s.emulator, getenv("BRIMOX_EMULATOR"), getenv("PATH"), games_folder_searched(), &cmd)) {
        say_why_not(s, 0);
        return;
    }
    if (start_test_play(&cmd, s.doc.image(), &why) > 0)
        return;
    if (why != 2) {
        say_why_not(s, why);
        return;
    }
    // The command asked for did not start: it is named, and fceux plays when it is there.
    const char *name = cmd.argv[0] + fs_leaf_offset(cmd.argv[0]);
    char failed[40], instead[40];
    snprintf(failed, sizeof failed, "Cannot start '%.18s%s'", name, strlen(name) > 18 ? "..." : "");
    EmulatorCommand fceux;
    const bool fallback = choose_emulator(nullptr, nullptr, getenv("PATH"), games_folder_searched(), &fceux) &&
                          strcmp(fceux.argv[0], cmd.argv[0]) != 0 && start_test_play(&fceux, s.doc.image(), &why) > 0;
    snprintf(instead, sizeof instead, "%s, or --emulator", emulator_hint);
    const char *lines[] = {failed, fallback ? "so fceux plays it" : instead};
    draw_message(s.view, lines, 2, 120, 8);
}

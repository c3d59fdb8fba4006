// Test-play: F6 writes the image in memory, as a save would write it, to a temporary file and starts
// an emulator on it without waiting; editing goes on. Each temporary file is removed once its
// emulator has exited (the poll reaps them without blocking; after the editor's end, a process
// left behind for it).
#pragma once

struct Session;

constexpr int EMULATOR_MAX_WORDS = 32;

// An emulator command split into words (blanks separate them; single or double quotes keep blanks
// inside a word), with room behind the words for the image path and the closing null of argv.
struct EmulatorCommand {
    char text[1024];                          // the words, each ended by a 0
    char *argv[EMULATOR_MAX_WORDS + 2];
    int words;
};

// Splits text into cmd. Returns 0 for a command with no word, an unclosed quote or one too long.
int split_command(const char *text, EmulatorCommand *cmd);

// Which emulator F6 starts: the --emulator command, else the BRIMOX_EMULATOR value, else fceux in a
// folder of the PATH value, else fceux in games_dir (for F6: $BRIMOX_GAMES_DIR, else the system's
// games folder). Empty commands count as not given. Returns 1 with cmd filled, 0 when there is none.
int choose_emulator(const char *option, const char *env_value, const char *path_value, const char *games_dir,
                    EmulatorCommand *cmd);

// Writes the ROM_FILE_SIZE bytes of file_bytes to a new brimox-play-XXXXXX.nes (mode 0600) in
// $TMPDIR, else /tmp, and starts cmd with its path as the last argument, without a shell and without
// waiting. Returns the child's pid, or -1 (no file is left then): *why is 1 when the file could not
// be written, 2 when the emulator could not be started, 3 when too many test plays still run.
int start_test_play(EmulatorCommand *cmd, const unsigned char *file_bytes, int *why);

// Removes the files of the emulators that have exited; never blocks. Called by the editor's poll.
void reap_test_plays();
// As the editor ends: the same, and for each emulator that still runs a small process is left
// behind that removes its file once it has exited.
void leave_test_plays();
// How many started emulators have not been reaped yet, and the file of the i-th of them.
int test_plays_running();
const char *test_play_file(int i);

// F6: the image as F5 would write it, started in the session's emulator (--emulator) or the one
// found. Without an emulator, or when it cannot start, a message over the screen view says how to
// get one; it stays until the next redraw.
void test_play(Session &s, const struct Arg &);

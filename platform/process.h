// Another program started beside the editor (test-play's emulator): found on the PATH, started
// without a shell and without waiting, its exit noticed later without blocking.
#pragma once

#include <stddef.h>

// A started program: its process id, and on Windows the handle that its exit is read from.
struct ChildProcess {
    long id;
    void *handle;
};

// The program `name` in one of the folders of a PATH value, separated as the system separates
// them (':' on Linux, ';' on Windows; an empty entry is the current folder). On Linux it must be
// a regular file that may be run; on Windows NAME.exe is found too. Returns 1 with its path in out.
int find_in_path(const char *path_value, const char *name, char *out, size_t size);

// The folder searched after the PATH for the default emulator: /usr/games on Linux, none (null) on
// Windows.
const char *games_folder();

// Where test-play's temporary file goes: $TMPDIR, else /tmp on Linux; the user's temporary
// folder (%TEMP%) on Windows. Returns out.
const char *temporary_folder(char *out, size_t size);

// Starts argv[0] with argv (null-ended), standard input from the null device, its output where the
// editor's goes, every signal at its default and none blocked, without a shell. A command with no
// folder in it is searched for on the PATH (on Windows NAME.exe too). Returns 0 with *child set,
// else -1.
int start_program(char *const argv[], ChildProcess *child);

// 1 when the child has exited (it is then released: *child names nothing any more), or when it is
// not a child of this process; 0 while it runs. Never blocks.
int program_exited(ChildProcess *child);

// For a started program that still runs as the editor ends: leaves behind a small process of its
// own that waits for the program to exit and then removes file (test-play's image), so that
// nothing is left when the editor quits before the emulator. Returns 0, or -1 when it cannot.
// On Windows that process is this program itself, started again with the emulator's handle; it
// does its work before main (platform/process_windows.cpp).
int remove_after_exit(ChildProcess *child, const char *file);

// Ends this process with `status` when it still runs `ms` milliseconds from now, whatever its other
// threads are doing, standard output flushed first: the guard of an end whose last steps, the
// libraries' own, can wait for ever. Returns at once.
void end_process_after(int ms, int status);

// How test-play's messages tell the way to get fceux ("apt install fceux", "fceux.exe on PATH")
// and the folder of its temporary file.
extern const char emulator_hint[];
extern const char temporary_folder_hint[];

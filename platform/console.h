// The terminal the editor was started from, before it has a window.
#pragma once

// First of all in main. On Windows, where brimox.exe is linked for the window system and gets no
// console of its own: started by brimox.com, it takes that program's console; started with no
// console and no standard output or error (as Explorer, a shortcut or a drag-and-drop starts
// it), it keeps what it prints, for show_output_of_failure. Elsewhere it does nothing.
void take_console();

// True when nobody can see what the program prints (see take_console): never on Linux.
bool output_unseen();

// Last in main, with the program's status: when the output is unseen and the status is not 0 (a
// start-up that failed), what the program printed is shown in a message box, line for line.
// Returns status.
int show_output_of_failure(int status);

// True when standard input is a terminal (on Windows a console), not a file, a pipe or nothing.
bool stdin_is_terminal();

// "Press any key": waits for one key on the terminal, without echo and without Enter, with the
// terminal's settings put back afterwards, also when a signal ends the wait. Returns at once when
// standard input is no terminal.
void wait_for_terminal_key();

// True when standard output is a terminal that shows UTF-8 (on Linux by the user's locale, on
// Windows by the console's output code page); false for a file or a pipe.
bool stdout_shows_utf8();

// The terminal the editor was started from, before it has a window.
#pragma once

// True when standard input is a terminal (on Windows a console), not a file, a pipe or nothing.
bool stdin_is_terminal();

// "Press any key": waits for one key on the terminal, without echo and without Enter, with the
// terminal's settings put back afterwards, also when a signal ends the wait. Returns at once when
// standard input is no terminal.
void wait_for_terminal_key();

// True when standard output is a terminal that shows UTF-8 (on Linux by the user's locale, on
// Windows by the console's output code page); false for a file or a pipe.
bool stdout_shows_utf8();

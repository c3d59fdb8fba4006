// The console's own calls: a console handle is one that GetConsoleMode accepts (the C runtime's
// isatty is true for the NUL device too), and _getch reads a key without echo or Enter.
#include "platform/console.h"

#include <windows.h>
#include <conio.h>

namespace {

bool is_console(DWORD which)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool stdin_is_terminal()
{
    return is_console(STD_INPUT_HANDLE);
}

void wait_for_terminal_key()
{
    if (!stdin_is_terminal())
        return;
    // A key of its own code (an arrow, a function key) comes as two: both are read.
    const int c = _getch();
    if (c == 0 || c == 0xE0)
        _getch();
}

bool stdout_shows_utf8()
{
    return is_console(STD_OUTPUT_HANDLE) && GetConsoleOutputCP() == CP_UTF8;
}

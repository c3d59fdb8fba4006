// The console's own calls: a console handle is one that GetConsoleMode accepts (the C runtime's
// isatty is true for the NUL device too), and _getch reads a key without echo or Enter.
//
// brimox.exe is linked for the window system, so that Explorer starts it without a console.
// brimox.com, the console's door to it, names itself in BRIMOX_CONSOLE_PID, and brimox.exe then
// attaches to that console. Started with no console and no standard output or error, it prints
// into a temporary file that the system deletes when the program ends, read back when a start-up
// fails.
#include "platform/console.h"

#include <windows.h>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

constexpr wchar_t DOOR_VARIABLE[] = L"BRIMOX_CONSOLE_PID";
constexpr DWORD MOST_SHOWN = 64 * 1024;   // bytes of output a message box shows

bool unseen = false;
HANDLE printed = INVALID_HANDLE_VALUE;   // the file of what was printed while unseen, for reading

bool is_console(DWORD which)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool has_handle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Points a stream of the C runtime, descriptor n (0-2), at the file handle h, which it then owns.
// A program started without standard handles gets streams whose descriptor is -2, and msvcrt's
// freopen refuses those (Wine's does): the stream is given its descriptor itself.
bool point_stream(FILE *stream, int n, HANDLE h, int flags)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return false;
    }
    const bool pointed = fd == n || _dup2(fd, n) == 0;
    if (fd != n)
        _close(fd);
    if (pointed)
        stream->_file = n;
    return pointed;
}

// A stream that got no handle at the start is opened on the console.
void reopen_on_console(FILE *stream, int n, DWORD which, const wchar_t *name)
{
    if (_get_osfhandle(n) >= 0)
        return;
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE && point_stream(stream, n, h, n == 0 ? _O_RDONLY : _O_WRONLY))
        SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(n)));
}

// Started by brimox.com: its console becomes this program's. True when there is one.
bool take_door_console()
{
    wchar_t pid[32];
    const DWORD n = GetEnvironmentVariableW(DOOR_VARIABLE, pid, 32);
    if (n == 0 || n >= 32)
        return false;
    // Not for the programs that this one starts (test-play's emulator).
    SetEnvironmentVariableW(DOOR_VARIABLE, nullptr);
    // Wine attaches a program started from a console to it by itself: the call then fails.
    if (!AttachConsole(wcstoul(pid, nullptr, 10)) && GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    reopen_on_console(stdin, 0, STD_INPUT_HANDLE, L"CONIN$");
    reopen_on_console(stdout, 1, STD_OUTPUT_HANDLE, L"CONOUT$");
    reopen_on_console(stderr, 2, STD_ERROR_HANDLE, L"CONOUT$");
    return true;
}

// Standard output and error into one temporary file, unbuffered, so that it holds their lines in
// the order they were printed.
void keep_what_is_printed()
{
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(folder, L"brx", 0, name))
        return;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return;
    }
    HANDLE reader = INVALID_HANDLE_VALUE, writer = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &reader, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
        !DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &writer, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        CloseHandle(file);
        return;
    }
    // One file object behind both streams: one position, so their lines stay in order.
    point_stream(stdout, 1, file, _O_WRONLY);
    point_stream(stderr, 2, writer, _O_WRONLY);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    printed = reader;
}

std::wstring wide(const std::string &text)
{
    std::wstring out(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                      static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

} // namespace

void take_console()
{
    if (take_door_console() || has_handle(STD_OUTPUT_HANDLE) || has_handle(STD_ERROR_HANDLE))
        return;
    unseen = true;
    keep_what_is_printed();
}

bool output_unseen()
{
    return unseen;
}

int show_output_of_failure(int status)
{
    if (!unseen || status == 0 || printed == INVALID_HANDLE_VALUE)
        return status;
    fflush(stdout);
    fflush(stderr);
    std::string text;
    char chunk[4096];
    OVERLAPPED at = {};
    DWORD got = 0;
    while (text.size() < MOST_SHOWN && ReadFile(printed, chunk, sizeof chunk, &got, &at) && got > 0) {
        text.append(chunk, got);
        at.Offset += got;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty())
        MessageBoxW(nullptr, wide(text).c_str(), L"brimox", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return status;
}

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

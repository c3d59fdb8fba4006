// brimox.com, the console's door to brimox.exe. brimox.exe is linked for the window system, so that
// Explorer, a shortcut or a drag-and-drop starts it without a console; cmd.exe would then neither
// wait for it nor get its status. For "brimox" cmd.exe and PowerShell run brimox.com first: it
// starts brimox.exe beside it with the same arguments and standard handles, names itself in
// BRIMOX_CONSOLE_PID so that brimox.exe takes its console, waits for it and ends with its status.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

namespace {

constexpr DWORD LINE_SIZE = 32768;   // the longest command line Windows takes, with its 0

HANDLE editor = nullptr;

// The console's events reach brimox.exe too, which keeps the edits. The door stays until it has
// ended, for a closed console at most the 5 s that Windows gives.
BOOL WINAPI wait_for_editor(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && editor)
        WaitForSingleObject(editor, 5000);
    return TRUE;
}

// The command line after the program's name, as Windows reads that name: up to the closing quote
// when it starts with one, else up to the first blank.
const wchar_t *after_program_name(const wchar_t *line)
{
    if (*line == L'"') {
        const wchar_t *end = wcschr(line + 1, L'"');
        return end ? end + 1 : line + wcslen(line);
    }
    while (*line && *line != L' ' && *line != L'\t')
        line++;
    return line;
}

// A copy of a standard handle that the child inherits; null when there is none.
HANDLE inherited(DWORD which)
{
    HANDLE h = GetStdHandle(which), copy = nullptr;
    if (h && h != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// "brimox: cannot start PROGRAM: REASON" on standard error, in the console's own characters.
void say_cannot_start(const wchar_t *program, DWORD error)
{
    wchar_t reason[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason, 512, nullptr);
    for (size_t n = wcslen(reason); n > 0 && (reason[n - 1] == L'\r' || reason[n - 1] == L'\n'); n--)
        reason[n - 1] = 0;
    static wchar_t text[LINE_SIZE + 1024];
    const int n = _snwprintf(text, LINE_SIZE + 1024, L"brimox: cannot start %ls: %ls\n", program, reason);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode, wrote;
    if (n <= 0)
        return;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text, static_cast<DWORD>(n), &wrote, nullptr);
        return;
    }
    static char bytes[3 * (LINE_SIZE + 1024)];
    const int b = WideCharToMultiByte(CP_UTF8, 0, text, n, bytes, sizeof bytes, nullptr, nullptr);
    if (b > 0)
        WriteFile(err, bytes, static_cast<DWORD>(b), &wrote, nullptr);
}

} // namespace

int main()
{
    // A handler, not SetConsoleCtrlHandler(nullptr, TRUE): brimox.exe would inherit that and
    // never see Ctrl+C.
    SetConsoleCtrlHandler(wait_for_editor, TRUE);

    static wchar_t program[LINE_SIZE], line[LINE_SIZE];
    const DWORD n = GetModuleFileNameW(nullptr, program, LINE_SIZE);
    wchar_t *dot = n > 0 && n < LINE_SIZE ? wcsrchr(program, L'.') : nullptr;
    if (!dot || wcschr(dot, L'\\') || _snwprintf(dot, LINE_SIZE - (dot - program), L".exe") < 0) {
        say_cannot_start(L"brimox.exe", ERROR_BAD_PATHNAME);
        return -1;
    }
    if (_snwprintf(line, LINE_SIZE, L"\"%ls\"%ls", program, after_program_name(GetCommandLineW())) < 0) {
        say_cannot_start(program, ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    wchar_t pid[16];
    _snwprintf(pid, 16, L"%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"BRIMOX_CONSOLE_PID", pid);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inherited(STD_INPUT_HANDLE);
    si.hStdOutput = inherited(STD_OUTPUT_HANDLE);
    si.hStdError = inherited(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        say_cannot_start(program, GetLastError());
        return -1;
    }
    editor = pi.hProcess;
    // The editor's window may come to the front, as a window of the console's program would.
    AllowSetForegroundWindow(pi.dwProcessId);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    return static_cast<int>(status);
}

// CreateProcessW, with a command line quoted so that the child's C runtime splits it back into the
// same words, and the null device as its standard input; the program is found by SearchPathW. Its
// exit is read from its process handle without waiting.
#include "platform/process.h"

#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <chrono>
#include <thread>
#include <vector>

const char emulator_hint[] = "fceux.exe on PATH";
const char temporary_folder_hint[] = "%TEMP%";

namespace {

constexpr int LINE_SIZE = 32768;   // the longest command line Windows takes, with its 0

bool widen(const char *text, wchar_t *out, int size)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, size) > 0;
}

bool narrow(const wchar_t *text, char *out, int size)
{
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, nullptr, nullptr) > 0;
}

// Appends one word to a command line: as it is when it has no blank or quote, else in quotes,
// with the backslashes before a quote (and before the closing one) doubled and the quote escaped,
// as CommandLineToArgvW and the C runtime read it. False when the line is full.
bool append_word(wchar_t *line, int &length, const wchar_t *word)
{
    auto put = [&](wchar_t c) {
        if (length + 1 >= LINE_SIZE)
            return false;
        line[length++] = c;
        return true;
    };
    if (length > 0 && !put(L' '))
        return false;
    if (word[0] && !wcspbrk(word, L" \t\n\v\"")) {
        for (const wchar_t *p = word; *p; p++)
            if (!put(*p))
                return false;
        line[length] = 0;
        return true;
    }
    if (!put(L'"'))
        return false;
    for (const wchar_t *p = word;; p++) {
        int backslashes = 0;
        while (*p == L'\\') {
            backslashes++;
            p++;
        }
        // Before a quote or the end, each backslash is doubled; elsewhere they stand as they are.
        const int copies = *p == L'"' || *p == 0 ? backslashes * 2 : backslashes;
        for (int i = 0; i < copies; i++)
            if (!put(L'\\'))
                return false;
        if (*p == 0)
            break;
        if ((*p == L'"' && !put(L'\\')) || !put(*p))
            return false;
    }
    if (!put(L'"'))
        return false;
    line[length] = 0;
    return true;
}

// The program a command names: a path as it is (or with .exe), a bare name searched for as Windows
// searches for a program, NAME.exe too.
bool find_program(const wchar_t *name, wchar_t *out, DWORD size)
{
    if (wcspbrk(name, L"\\/:")) {
        const DWORD kind = GetFileAttributesW(name);
        if (kind != INVALID_FILE_ATTRIBUTES && !(kind & FILE_ATTRIBUTE_DIRECTORY) && wcslen(name) < size) {
            wcscpy(out, name);
            return true;
        }
    }
    const DWORD n = SearchPathW(nullptr, name, L".exe", size, out, nullptr);
    if (n == 0 || n >= size)
        return false;
    const DWORD kind = GetFileAttributesW(out);
    return kind != INVALID_FILE_ATTRIBUTES && !(kind & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

int find_in_path(const char *path_value, const char *name, char *out, size_t size)
{
    static wchar_t path[LINE_SIZE];
    wchar_t wide_name[MAX_PATH], found[MAX_PATH];
    if (!path_value || !widen(path_value, path, LINE_SIZE) || !widen(name, wide_name, MAX_PATH))
        return 0;
    const DWORD n = SearchPathW(path, wide_name, L".exe", MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return 0;
    const DWORD kind = GetFileAttributesW(found);
    return kind != INVALID_FILE_ATTRIBUTES && !(kind & FILE_ATTRIBUTE_DIRECTORY) &&
           narrow(found, out, static_cast<int>(size));
}

const char *games_folder()
{
    return nullptr;
}

const char *temporary_folder(char *out, size_t size)
{
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || !narrow(dir, out, static_cast<int>(size))) {
        snprintf(out, size, ".");
        return out;
    }
    const size_t length = strlen(out);
    if (length > 1 && (out[length - 1] == '\\' || out[length - 1] == '/') && out[length - 2] != ':')
        out[length - 1] = '\0';
    return out;
}

int start_program(char *const argv[], ChildProcess *child)
{
    static wchar_t line[LINE_SIZE], word[LINE_SIZE];
    wchar_t program[MAX_PATH];
    int length = 0;
    line[0] = 0;
    for (int i = 0; argv[i]; i++)
        if (!widen(argv[i], word, LINE_SIZE) || !append_word(line, length, word))
            return -1;
    if (!widen(argv[0], word, LINE_SIZE) || !find_program(word, program, MAX_PATH))
        return -1;

    // The console's input stays the editor's; the emulator's messages go where the editor's go.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, 0, nullptr);
    if (null_input == INVALID_HANDLE_VALUE)
        return -1;
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started;
    const BOOL ok = CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    CloseHandle(null_input);
    if (!ok)
        return -1;
    CloseHandle(started.hThread);
    child->id = static_cast<long>(started.dwProcessId);
    child->handle = started.hProcess;
    return 0;
}

int program_exited(ChildProcess *child)
{
    if (!child->handle)
        return 1;
    if (WaitForSingleObject(child->handle, 0) == WAIT_TIMEOUT)
        return 0;
    CloseHandle(child->handle);
    child->handle = nullptr;
    return 1;
}

namespace {

// The variables that make a start of this program the reaper of remove_after_exit: the handle of
// the program to wait for (inherited), and the file to remove after it.
const wchar_t REAP_HANDLE[] = L"BRIMOX_REAP_HANDLE";
const wchar_t REAP_FILE[] = L"BRIMOX_REAP_FILE";

// Before main: a start as the reaper waits, removes the file and ends, and is nothing else.
struct ReaperStart {
    ReaperStart()
    {
        wchar_t handle[32];
        static wchar_t file[LINE_SIZE];
        const DWORD h = GetEnvironmentVariableW(REAP_HANDLE, handle, 32);
        if (h == 0 || h >= 32)
            return;
        const DWORD n = GetEnvironmentVariableW(REAP_FILE, file, LINE_SIZE);
        const HANDLE program = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wcstoull(handle, nullptr, 10)));
        WaitForSingleObject(program, INFINITE);
        if (n > 0 && n < LINE_SIZE)
            DeleteFileW(file);
        ExitProcess(0);
    }
} reaper_start;

} // namespace

int remove_after_exit(ChildProcess *child, const char *file)
{
    static wchar_t wide_file[LINE_SIZE], self[LINE_SIZE], line[LINE_SIZE];
    if (!child->handle || !widen(file, wide_file, LINE_SIZE))
        return -1;
    const DWORD n = GetModuleFileNameW(nullptr, self, LINE_SIZE);
    if (n == 0 || n >= LINE_SIZE)
        return -1;
    HANDLE inherited;
    if (!DuplicateHandle(GetCurrentProcess(), child->handle, GetCurrentProcess(), &inherited, SYNCHRONIZE, TRUE, 0))
        return -1;
    wchar_t value[32];
    swprintf(value, 32, L"%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(inherited)));
    int length = 0;
    line[0] = 0;
    // The variables pass to the one process started now; this program's own are as before after.
    SetEnvironmentVariableW(REAP_HANDLE, value);
    SetEnvironmentVariableW(REAP_FILE, wide_file);
    // It inherits the one handle and none of the editor's console or pipes: an output pipe that
    // it held would not end for its reader until the emulator ends.
    STARTUPINFOEXW startup;
    memset(&startup, 0, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list(list_size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    bool listed = !list.empty() && InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &list_size);
    if (listed && !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             &inherited, sizeof inherited, nullptr, nullptr)) {
        DeleteProcThreadAttributeList(startup.lpAttributeList);
        listed = false;
    }
    if (!listed) {   // a system without handle lists: every inheritable handle goes along
        startup.lpAttributeList = nullptr;
        startup.StartupInfo.cb = sizeof startup.StartupInfo;
    }
    const DWORD flags = DETACHED_PROCESS | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION started;
    const BOOL ok = append_word(line, length, self) &&
                    CreateProcessW(self, line, nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &startup.StartupInfo, &started);
    if (startup.lpAttributeList)
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    SetEnvironmentVariableW(REAP_HANDLE, nullptr);
    SetEnvironmentVariableW(REAP_FILE, nullptr);
    CloseHandle(inherited);
    if (!ok)
        return -1;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 0;
}

void end_process_after(int ms, int status)
{
    // TerminateProcess and not ExitProcess: the libraries' detach routines could wait on the
    // very threads that hang.
    std::thread([ms, status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    }).detach();
}

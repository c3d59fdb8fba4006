// windows_user: does to a program what a Windows user does to it, for the Wine tests.
//
//   windows_user shell PROGRAM [ARGS...]     starts it as Explorer does: ShellExecuteExW, no console
//   windows_user console PROGRAM [ARGS...]   starts it in a console of its own, as cmd.exe's is one
//
// in the current folder, then reads commands on its standard input, one a line, and answers each
// on its standard output with lines that end in a line "ok" (or "failed: WHY"):
//
//   screen       the console's lines, without their trailing blanks
//   key          a press of Enter in the console
//   ctrl-c       Ctrl+C in the console (GenerateConsoleCtrlEvent, as the console does)
//   ctrl-break   Ctrl+Break, and
//   close        the console window closed: Windows calls each process's handlers in a thread of
//                its own at CtrlRoutine, with CTRL_BREAK_EVENT or CTRL_CLOSE_EVENT; this does the
//                same, since Wine sends neither. After a close each process is ended when its
//                handler has returned, or 5 s on, as Windows ends it.
//   windows      the program's top-level windows that are shown: "window CLASS PROGRAM WxH", by
//                the class, the name of the program that made it and the size of its inside
//   foreground   the window in front and the one with the keyboard's focus: "foreground CLASS
//                PROGRAM", "focus CLASS PROGRAM" (or "none")
//   message      waits for a message box of the program: its caption and text, then presses OK
//   wait         waits for the program to end: "status N"
//
// The program and its children count as the program: brimox.com starts brimox.exe.
//
//   windows_user IMAGE    copied as fceux.exe, the stand-in emulator: copies IMAGE to the file that
//                         BRIMOX_TEST_COPY names
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

HANDLE answers = INVALID_HANDLE_VALUE, questions = INVALID_HANDLE_VALUE;
HANDLE program = nullptr;
DWORD program_id = 0;

void say(const std::string &line)
{
    const std::string text = line + "\n";
    DWORD wrote;
    WriteFile(answers, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

std::string utf8(const wchar_t *text, int n = -1)
{
    char out[4096];
    const int got = WideCharToMultiByte(CP_UTF8, 0, text, n, out, sizeof out, nullptr, nullptr);
    return std::string(out, got > 0 ? (n < 0 ? got - 1 : got) : 0);
}

bool read_line(std::string *line)
{
    line->clear();
    char c;
    DWORD got;
    while (ReadFile(questions, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n')
            return true;
        if (c != '\r')
            *line += c;
    }
    return !line->empty();
}

// The command line of argv[from...], each word quoted as CommandLineToArgvW reads it back.
std::wstring command_line(int argc, wchar_t **argv, int from)
{
    std::wstring out;
    for (int i = from; i < argc; i++) {
        if (i > from)
            out += L' ';
        out += L'"';
        for (const wchar_t *p = argv[i]; *p; p++) {
            if (*p == L'"')
                out += L'\\';
            out += *p;
        }
        out += L'"';
    }
    return out;
}

// The program's process and every process it started, by id.
std::vector<DWORD> program_processes()
{
    std::vector<DWORD> ids = {program_id};
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return ids;
    for (size_t grown = 1; grown;) {
        grown = 0;
        PROCESSENTRY32W e = {};
        e.dwSize = sizeof e;
        for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
            bool parent_known = false, known = false;
            for (DWORD id : ids) {
                parent_known |= id == e.th32ParentProcessID;
                known |= id == e.th32ProcessID;
            }
            if (parent_known && !known) {
                ids.push_back(e.th32ProcessID);
                grown++;
            }
        }
    }
    CloseHandle(snap);
    return ids;
}

bool is_programs(HWND window)
{
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    for (DWORD p : program_processes())
        if (p == id)
            return true;
    return false;
}

std::string class_of(HWND window)
{
    wchar_t name[256];
    return GetClassNameW(window, name, 256) ? utf8(name) : "?";
}

// "CLASS PROGRAM.exe": the window's class and the name of the program that made it.
std::string describe(HWND window)
{
    if (!window)
        return "none";
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    wchar_t path[MAX_PATH] = L"?";
    DWORD size = MAX_PATH;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (p) {
        QueryFullProcessImageNameW(p, 0, path, &size);
        CloseHandle(p);
    }
    const wchar_t *name = wcsrchr(path, L'\\');
    return class_of(window) + " " + utf8(name ? name + 1 : path);
}

BOOL CALLBACK list_window(HWND window, LPARAM found)
{
    if (IsWindowVisible(window) && is_programs(window))
        reinterpret_cast<std::vector<HWND> *>(found)->push_back(window);
    return TRUE;
}

std::vector<HWND> program_windows()
{
    std::vector<HWND> found;
    EnumWindows(list_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

void screen()
{
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) {
        say("failed: no console");
        return;
    }
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; y++) {
        std::vector<wchar_t> line(info.dwSize.X);
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, line.data(), info.dwSize.X, COORD{0, y}, &got);
        while (got && line[got - 1] == L' ')
            got--;
        say(utf8(line.data(), static_cast<int>(got)));
    }
    CloseHandle(out);
    say("ok");
}

void press_enter()
{
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; i++) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[i].Event.KeyEvent.wVirtualScanCode = 0x1C;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD wrote = 0;
    say(in != INVALID_HANDLE_VALUE && WriteConsoleInputW(in, keys, 2, &wrote) && wrote == 2 ? "ok" : "failed: no console input");
    CloseHandle(in);
}

// What Windows does for the events that Wine does not send: each process of the console gets a
// thread at CtrlRoutine, which calls its handlers. After a close, a process is ended when that
// thread has ended, or 5 s on.
void call_handlers(DWORD event)
{
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    DWORD ids[64];
    const DWORD n = GetConsoleProcessList(ids, 64);
    if (!routine || n == 0 || n > 64) {
        say("failed: no CtrlRoutine or no console processes");
        return;
    }
    struct Called {
        HANDLE process, thread;
    };
    std::vector<Called> called;
    for (DWORD i = 0; i < n; i++) {
        if (ids[i] == GetCurrentProcessId())
            continue;
        HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, ids[i]);
        HANDLE t = p ? CreateRemoteThread(p, nullptr, 0, routine, reinterpret_cast<void *>(static_cast<ULONG_PTR>(event)),
                                          0, nullptr)
                     : nullptr;
        if (t)
            called.push_back({p, t});
        else if (p)
            CloseHandle(p);
    }
    const ULONGLONG deadline = GetTickCount64() + 5000;
    for (const Called &c : called) {
        if (event == CTRL_CLOSE_EVENT) {
            const ULONGLONG now = GetTickCount64();
            WaitForSingleObject(c.thread, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
            TerminateProcess(c.process, STATUS_CONTROL_C_EXIT);
        }
        CloseHandle(c.thread);
        CloseHandle(c.process);
    }
    say("called " + std::to_string(called.size()));
    say("ok");
}

// The window in front, and the one that has the keyboard's focus.
void foreground()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(0, &info);
    say("foreground " + describe(GetForegroundWindow()));
    say("focus " + describe(info.hwndFocus));
    say("ok");
}

void windows()
{
    for (HWND w : program_windows()) {
        RECT r;
        GetClientRect(w, &r);
        say("window " + describe(w) + " " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    }
    say("ok");
}

void message()
{
    for (int i = 0; i < 300; i++, Sleep(50)) {
        for (HWND w : program_windows()) {
            if (class_of(w) != "#32770")
                continue;
            wchar_t caption[256], text[4096];
            GetWindowTextW(w, caption, 256);
            GetDlgItemTextW(w, 0xFFFF, text, 4096);
            say("caption " + utf8(caption));
            std::string all = utf8(text);
            for (size_t at = 0; at <= all.size();) {
                size_t end = all.find('\n', at);
                if (end == std::string::npos)
                    end = all.size();
                std::string line = all.substr(at, end - at);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                say("text " + line);
                at = end + 1;
            }
            PostMessageW(w, WM_COMMAND, IDOK, 0);
            say("ok");
            return;
        }
    }
    say("failed: no message box in 15 s");
}

void wait()
{
    if (WaitForSingleObject(program, 30000) != WAIT_OBJECT_0) {
        say("failed: still running after 30 s");
        return;
    }
    DWORD status = 0;
    GetExitCodeProcess(program, &status);
    say("status " + std::to_string(static_cast<int>(status)));
    say("ok");
}

BOOL WINAPI stay(DWORD)
{
    return TRUE;   // the console's events are for the program
}

bool start(int argc, wchar_t **argv)
{
    std::wstring args = command_line(argc, argv, 3);
    if (wcscmp(argv[1], L"shell") == 0) {
        SHELLEXECUTEINFOW e = {};
        e.cbSize = sizeof e;
        e.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        e.lpVerb = L"open";
        e.lpFile = argv[2];
        e.lpParameters = args.c_str();
        e.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&e) || !e.hProcess)
            return false;
        program = e.hProcess;
        program_id = GetProcessId(program);
        return true;
    }
    // A console of its own, shared with the program as cmd.exe shares its console.
    FreeConsole();
    if (!AllocConsole())
        return false;
    SetConsoleCtrlHandler(stay, TRUE);
    std::wstring line = command_line(argc, argv, 2);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    program = pi.hProcess;
    program_id = pi.dwProcessId;
    return true;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    wchar_t copy[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"BRIMOX_TEST_COPY", copy, MAX_PATH);
    if (argc == 2 && n > 0 && n < MAX_PATH)
        return CopyFileW(argv[1], copy, FALSE) ? 0 : 1;
    answers = GetStdHandle(STD_OUTPUT_HANDLE);
    questions = GetStdHandle(STD_INPUT_HANDLE);
    if (argc < 3 || (wcscmp(argv[1], L"shell") != 0 && wcscmp(argv[1], L"console") != 0)) {
        fprintf(stderr, "usage: windows_user shell|console PROGRAM [ARGS...]\n");
        return 2;
    }
    if (!start(argc, argv)) {
        say("failed: cannot start the program (" + std::to_string(GetLastError()) + ")");
        return 1;
    }
    say("started");
    struct Command {
        const char *name;
        void (*run)();
    };
    static const Command commands[] = {
        {"screen", screen},
        {"key", press_enter},
        {"ctrl-c", [] { say(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? "ok" : "failed: GenerateConsoleCtrlEvent"); }},
        {"ctrl-break", [] { call_handlers(CTRL_BREAK_EVENT); }},
        {"close", [] { call_handlers(CTRL_CLOSE_EVENT); }},
        {"windows", windows},
        {"foreground", foreground},
        {"message", message},
        {"wait", wait},
    };
    for (std::string line; read_line(&line);) {
        bool known = false;
        for (const Command &c : commands) {
            if (line == c.name) {
                c.run();
                known = true;
            }
        }
        if (!known)
            say("failed: unknown command " + line);
    }
    return 0;
}

// end_session: does to the editor what Windows does at a log-off: WM_QUERYENDSESSION and then
// WM_ENDSESSION sent to its window (each returns once the window has answered; the answer to the
// first is printed), and the process ended the moment the second has returned. Whatever must be
// kept has to be on disk by then.
// end_session close: what a click on the window's close button sends, SC_CLOSE, and nothing more.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    HWND window = nullptr;
    for (int i = 0; i < 100 && !window; i++, Sleep(50))
        window = FindWindowW(L"AllegroWindow", nullptr);
    if (!window) {
        fprintf(stderr, "end_session: no Allegro window\n");
        return 2;
    }
    if (argc > 1 && strcmp(argv[1], "close") == 0)
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 6;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer))
        return 3;
    printf("%s\n", answer ? "may end" : "refused");
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE editor = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!editor)
        return 5;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &ignored))
        return 4;
    TerminateProcess(editor, 1);
    CloseHandle(editor);
    return 0;
}

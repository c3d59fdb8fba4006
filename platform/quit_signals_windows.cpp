// The console's control events (SetConsoleCtrlHandler) and the window's WM_ENDSESSION, which
// Allegro's window thread hands to its hook (win_set_msg_pre_proc). Both run on threads of their
// own. For Ctrl+C and Ctrl+Break the handler returns at once and the loop ends the editor; for
// the others Windows ends the program when the handler returns, so it waits for the loop to have
// kept the edits, up to a little less than the 5 s that Windows gives.
#include "platform/quit_signals.h"

#include <allegro.h>
#include <winalleg.h>

namespace {

constexpr DWORD KEEP_WAIT_MS = 4500;

volatile LONG request = 0;
HANDLE handled = nullptr;   // set by quit_request_handled

void request_and_wait()
{
    InterlockedExchange(&request, 1);
    if (handled)
        WaitForSingleObject(handled, KEEP_WAIT_MS);
}

BOOL WINAPI console_event(DWORD type)
{
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        InterlockedExchange(&request, 1);
        return TRUE;
    }
    request_and_wait();   // the console closed, log-off, shut-down
    return TRUE;
}

// Allegro's hook: 0 when the message is answered here (with *result), 1 to let Allegro go on.
int window_message(HWND, UINT message, WPARAM wparam, LPARAM, int *result)
{
    if (message == WM_ENDSESSION && wparam) {
        request_and_wait();
        *result = 0;
        return 0;
    }
    return 1;
}

} // namespace

void install_quit_signals(void (*)())
{
    if (!handled)
        handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Ctrl+C is ignored in a program whose starter asked so for itself (children inherit that).
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(console_event, TRUE);
    win_set_msg_pre_proc(window_message);
}

bool quit_requested()
{
    return InterlockedCompareExchange(&request, 0, 0) != 0;
}

void clear_quit_request()
{
    InterlockedExchange(&request, 0);
    if (handled)
        ResetEvent(handled);
}

void quit_request_handled()
{
    if (handled)
        SetEvent(handled);
}

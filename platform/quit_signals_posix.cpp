// sigaction for the quit signals, and Xlib's handler of a fatal I/O error on the display's
// connection, which Xlib ends the program after when it returns.
#include "platform/quit_signals.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

const int quit_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t signal_flag = 0;
void (*on_lost_display)();

void quit_signal(int)
{
    signal_flag = 1;
}

int lost_display(Display *)
{
    if (on_lost_display)
        on_lost_display();
    _exit(1);
}

} // namespace

void install_quit_signals(void (*lost)())
{
    on_lost_display = lost;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : quit_signals)
        sigaction(sig, &sa, nullptr);
    XSetIOErrorHandler(lost_display);
}

bool quit_requested()
{
    return signal_flag;
}

void clear_quit_request()
{
    signal_flag = 0;
}

void quit_request_handled()
{
}

// The key is read in raw mode (termios); a quit signal during the wait puts the terminal's
// settings back before it ends the editor as it would have.
#include "platform/console.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios saved_termios;
// Read by the signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t termios_saved = 0;
const int wait_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Entry i is the action that wait_signals[i] had before the wait.
struct sigaction saved_actions[4];

void restore_terminal_on_signal(int sig)
{
    if (termios_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    for (int i = 0; i < 4; i++)
        if (wait_signals[i] == sig)
            sigaction(sig, &saved_actions[i], nullptr);
    // sig is blocked while its handler runs, so this one arrives on return and meets the action
    // just restored.
    raise(sig);
}

} // namespace

void take_console()
{
}

bool output_unseen()
{
    return false;
}

int show_output_of_failure(int status)
{
    return status;
}

bool stdin_is_terminal()
{
    return isatty(STDIN_FILENO);
}

void wait_for_terminal_key()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_termios) != 0)
        return;
    // Set before the handlers go in, when saved_termios is already filled.
    termios_saved = 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = restore_terminal_on_signal;
    sigemptyset(&sa.sa_mask);
    // Installed before the terminal leaves line mode, so that a signal in between still restores
    // it.
    for (int i = 0; i < 4; i++)
        sigaction(wait_signals[i], &sa, &saved_actions[i]);

    struct termios raw = saved_termios;
    // ISIG stays on, so Ctrl+C still raises SIGINT during the wait.
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    // Without SA_RESTART a handled signal makes read fail with EINTR; end of input (0) ends the
    // wait.
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    termios_saved = 0;
    for (int i = 0; i < 4; i++)
        sigaction(wait_signals[i], &saved_actions[i], nullptr);
}

bool stdout_shows_utf8()
{
    if (!isatty(STDOUT_FILENO))
        return false;
    char saved[256];
    // Copied, as the next setlocale may overwrite the string returned.
    snprintf(saved, sizeof saved, "%s", setlocale(LC_CTYPE, nullptr));
    const bool utf8 = setlocale(LC_CTYPE, "") && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, saved);
    return utf8;
}

// Every way the editor ends keeps unsaved work. Escape and the close button quit at once and never
// write FILE, but when the image differs from it, the image is first written to FILE.unsaved; when
// that cannot be written, the editor does not quit and says why, and Escape on that message keeps
// the edits in the state folder instead. The quit signals only set a flag that the loop reads; they
// cannot ask, so FILE.unsaved or else the state folder keeps the edits. A lost X connection cannot
// return to the loop, so its handler keeps them itself.
#include <allegro.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include "app/app.h"
#include "editors/editors.h"
#include "files/image_file.h"
#include "render/render.h"

namespace {

// The edits in a new file of $XDG_STATE_HOME/brimox/ (else ~/.local/state/brimox/), named for the
// image and the time; its path in kept.
bool write_unsaved_elsewhere(const char *path, const unsigned char *bytes, char *kept, size_t kept_size)
{
    const char *state = getenv("XDG_STATE_HOME");
    std::string folder;
    if (state && state[0] == '/') {
        folder = state;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') {
            errno = ENOENT;
            return false;
        }
        folder = std::string(home) + "/.local/state";
    }
    folder += "/brimox";
    for (size_t i = 1; i <= folder.size(); i++)
        if (i == folder.size() || folder[i] == '/')
            mkdir(folder.substr(0, i).c_str(), 0700);
    const char *slash = strrchr(path, '/');
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 1; n < 100; n++) {
        snprintf(kept, kept_size, "%s/%s-%s-%d.nes", folder.c_str(), slash ? slash + 1 : path, stamp, n);
        const int fd = open(kept, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        const bool ok = write(fd, bytes, ROM_FILE_SIZE) == ROM_FILE_SIZE && fsync(fd) == 0;
        if (close(fd) != 0 || !ok) {
            unlink(kept);
            return false;
        }
        return true;
    }
    return false;
}

const int quit_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t close_flag = 0;
volatile sig_atomic_t signal_flag = 0;

// The session whose edits a lost X connection keeps: the one place that cannot be handed it.
Session *session_of_display;

void quit_signal(int)
{
    signal_flag = 1;
}

// FILE.unsaved, or else a file of the state folder; prints where on the console.
void keep_without_asking(Session &s)
{
    if (!s.doc.differs_from_file())
        return;
    if (write_unsaved(s.doc.path, s.doc.image())) {
        printf("Unsaved edits kept in %s.unsaved.\n", s.doc.path);
    } else {
        char kept[4096];
        if (write_unsaved_elsewhere(s.doc.path, s.doc.image(), kept, sizeof kept))
            printf("Unsaved edits kept in %s (%s.unsaved could not be written).\n", kept, s.doc.path);
        else
            printf("Error: unable to keep the unsaved edits in %s.unsaved or in the state folder.\n", s.doc.path);
    }
    fflush(stdout);
}

int lost_display(Display *)
{
    if (session_of_display)
        keep_without_asking(*session_of_display);
    fflush(stdout);
    _exit(1);
}

// ---- The message when FILE.unsaved cannot be written ----------------------------------------

void keep_elsewhere_and_quit(Session &s, const Arg &);

const Key unsaved_failed_keys[] = {
    {0, KEY_ENTER, close_message, {0}, NO_WAIT},
    {0, KEY_ESC, keep_elsewhere_and_quit, {0}, NO_WAIT},
};
const Mode unsaved_failed_mode = {"message", nullptr, unsaved_failed_keys, {}, nullptr, nullptr, true};

// The message's lines, each at most 40 characters; the path keeps its end behind "...".
void path_line(char *line, size_t size, const char *before, const char *path, const char *after)
{
    const int room = 40 - static_cast<int>(strlen(before) + strlen(after));
    const int len = static_cast<int>(strlen(path));
    if (len <= room)
        snprintf(line, size, "%s%s%s", before, path, after);
    else
        snprintf(line, size, "%s...%s%s", before, path + len - (room - 3), after);
}

// Three lines over the view: what failed, the system's reason, and what to do; mode says which
// keys the message takes. Closing it puts back what was under it, the main display or an editor.
void say_why(Session &s, const char *first, int error, const char *last, const Mode *mode)
{
    char reason[41];
    snprintf(reason, sizeof reason, "%s.", strerror(error));
    const char *lines[] = {first, reason, last};
    show_message(s, lines, 3, 120, 10, nullptr, mode);
}

void keep_elsewhere_and_quit(Session &s, const Arg &a)
{
    char kept[4096];
    close_message(s, a);
    if (write_unsaved_elsewhere(s.doc.path, s.doc.image(), kept, sizeof kept)) {
        printf("Unsaved edits kept in %s.\n", kept);
        fflush(stdout);
        s.quit = QUIT_DONE;
        return;
    }
    say_why(s, "ERROR: the state folder failed too:", errno, "F5 saves them; Enter goes on.", nullptr);
}

} // namespace

void install_quit_handlers(Session &s)
{
    session_of_display = &s;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : quit_signals)
        sigaction(sig, &sa, nullptr);
    XSetIOErrorHandler(lost_display);
}

void close_button_pressed()
{
    close_flag = 1;
}

int quit_flag()
{
    return signal_flag ? 2 : close_flag ? 1 : 0;
}

void clear_quit_flags()
{
    close_flag = 0;
    signal_flag = 0;
}

bool keep_edits_before_quit(Session &s)
{
    if (s.quit == QUIT_DONE || !s.doc.differs_from_file())
        return true;
    // The close button over the message that FILE.unsaved failed does what Escape does there.
    if (top_mode(s).mode == &unsaved_failed_mode) {
        keep_elsewhere_and_quit(s, {0});
        return s.quit == QUIT_DONE;
    }
    if (write_unsaved(s.doc.path, s.doc.image())) {
        printf("Unsaved edits kept in %s.unsaved.\n", s.doc.path);
        fflush(stdout);
        return true;
    }
    const int error = errno;
    char first[64];
    path_line(first, sizeof first, "ERROR: cannot write ", s.doc.path, ".unsaved:");
    say_why(s, first, error, "Enter: go on; Esc: keep them elsewhere", &unsaved_failed_mode);
    // Only a new press of Escape answers the message: the one that asked to quit may still be down.
    hold_key(s, KEY_ESC, [](Session &s) { hold_key(s, KEY_ENTER); });
    return false;
}

void keep_edits_on_signal(Session &s)
{
    keep_without_asking(s);
}

void report_earlier_unsaved_edits(const char *path)
{
    if (unsaved_exists(path))
        printf("Unsaved edits from an earlier session are in %s.unsaved.\n", path);
}

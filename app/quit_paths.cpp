// Every way the editor ends keeps unsaved work. Escape and the close button quit at once and never
// write FILE, but when the image differs from it, the image is first written to FILE.unsaved; when
// that cannot be written, the editor does not quit and says why, and Escape on that message keeps
// the edits in the state folder instead (else in the temporary folder). The quit signals only set a
// flag that the loop reads; they cannot ask, so FILE.unsaved, else the state folder, else the
// temporary folder keeps the edits, and when none can the console says they are lost and the
// editor ends with status 1. A lost X connection cannot return to the loop, so its handler keeps
// them itself.
#include <allegro.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "app/app.h"
#include "app/test_play.h"
#include "editors/editors.h"
#include "editors/save_message.h"
#include "files/image_file.h"
#include "platform/process.h"
#include "platform/quit_signals.h"

namespace {

volatile sig_atomic_t close_flag = 0;
bool edits_lost = false;

// The session whose edits a lost X connection keeps: the one place that cannot be handed it.
Session *session_of_display;

// FILE.unsaved, else a file of the state folder, else one of the temporary folder; prints where on
// the console, or that the edits are lost and why.
void keep_without_asking(Session &s)
{
    if (!s.doc.differs_from_file())
        return;
    const char *path = s.doc.path.c_str();
    char kept[4096];
    std::string earlier;
    const int unsaved = keep_unsaved(path, s.doc.image(), ROM_FILE_SIZE, &earlier);
    if (unsaved == 0) {
        say_unsaved_kept(path, earlier);
        return;
    }
    const int elsewhere = keep_unsaved_elsewhere(path, s.doc.image(), ROM_FILE_SIZE, kept, sizeof kept);
    if (elsewhere == 0) {
        printf("Unsaved edits kept in %s (%s.unsaved could not be written).\n", kept, path);
    } else if (const int temporary = keep_unsaved_in_temp(path, s.doc.image(), ROM_FILE_SIZE, kept, sizeof kept)) {
        char folder[4096];
        printf("Unsaved edits are lost: %s.unsaved: %s; the state folder: %s; %s: %s.\n", path, strerror(unsaved),
               strerror(elsewhere), temporary_folder(folder, sizeof folder), strerror(temporary));
        edits_lost = true;
    } else {
        printf("Unsaved edits kept in %s (%s.unsaved and the state folder could not be written).\n", kept, path);
    }
    fflush(stdout);
}

void lost_display()
{
    if (session_of_display)
        keep_without_asking(*session_of_display);
    leave_test_plays();
    fflush(stdout);
}

// ---- The message when FILE.unsaved cannot be written ----------------------------------------

void keep_elsewhere_and_quit(Session &s, const Arg &);

const Key unsaved_failed_keys[] = {
    {0, K_ENTER, close_message, {0}, NO_WAIT, "go on"},
    {0, K_ESC, keep_elsewhere_and_quit, {0}, NO_WAIT, "keep the edits in the state folder, quit"},
};
const Mode unsaved_failed_mode = {"message", "message (Enter: go on; Esc: quit)", nullptr, unsaved_failed_keys, {},
                                  nullptr, nullptr, true};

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
    const char *path = s.doc.path.c_str();
    int error = keep_unsaved_elsewhere(path, s.doc.image(), ROM_FILE_SIZE, kept, sizeof kept);
    if (error != 0)
        error = keep_unsaved_in_temp(path, s.doc.image(), ROM_FILE_SIZE, kept, sizeof kept);
    if (error == 0) {
        printf("Unsaved edits kept in %s.\n", kept);
        fflush(stdout);
        s.quit = QUIT_DONE;
        return;
    }
    say_why(s, "ERROR: no folder could take them:", error, "F5 saves them; Enter goes on.", nullptr);
}

} // namespace

void install_quit_handlers(Session &s)
{
    session_of_display = &s;
    install_quit_signals(lost_display);
}

void close_button_pressed()
{
    close_flag = 1;
}

int quit_flag()
{
    return quit_requested() ? 2 : close_flag ? 1 : 0;
}

void clear_quit_flags()
{
    close_flag = 0;
    edits_lost = false;
    clear_quit_request();
}

bool unsaved_edits_lost()
{
    return edits_lost;
}

void say_unsaved_kept(const char *path, const std::string &earlier)
{
    printf("Unsaved edits kept in %s.unsaved.\n", path);
    if (!earlier.empty())
        printf("The unsaved edits it held before are in %s.\n", earlier.c_str());
    fflush(stdout);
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
    std::string earlier;
    const int error = keep_unsaved(s.doc.path.c_str(), s.doc.image(), ROM_FILE_SIZE, &earlier);
    if (error == 0) {
        say_unsaved_kept(s.doc.path.c_str(), earlier);
        return true;
    }
    char first[SAVE_LINE_CHARS + 1];
    line_with_path(first, "ERROR: cannot write ", s.doc.path.c_str(), ".unsaved:");
    // Only a new press of Escape answers it: the one that asked to quit may still be down.
    say_why(s, first, error, "Enter: go on; Esc: keep them elsewhere", &unsaved_failed_mode);
    return false;
}

void keep_edits_on_signal(Session &s)
{
    keep_without_asking(s);
    quit_request_handled();
}

// Every way the editor ends keeps unsaved work. Escape and the close button quit at once and never
// write FILE, but when the image differs from it, the image is first written to FILE.unsaved; when
// that cannot be written, the editor does not quit and says why, and Escape on that message keeps
// the edits in the state folder instead. The quit signals only set a flag that the loop reads; they
// cannot ask, so FILE.unsaved or else the state folder keeps the edits. A lost X connection cannot
// return to the loop, so its handler keeps them itself.
#include <allegro.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/save_message.h"
#include "files/image_file.h"
#include "files/kept_log.h"
#include "platform/quit_signals.h"

namespace {

volatile sig_atomic_t close_flag = 0;

// The session whose edits a lost X connection keeps: the one place that cannot be handed it.
Session *session_of_display;

// FILE.unsaved, or else a file of the state folder; prints where on the console.
void keep_without_asking(Session &s)
{
    if (!s.doc.differs_from_file())
        return;
    char kept[4096];
    if (keep_unsaved(s.doc.path.c_str(), s.doc.image(), ROM_FILE_SIZE) == 0)
        report_kept_edits(stdout, (s.doc.path + ".unsaved").c_str(), "");
    else if (keep_unsaved_elsewhere(s.doc.path.c_str(), s.doc.image(), ROM_FILE_SIZE, kept, sizeof kept) == 0)
        report_kept_edits(stdout, kept, (" (" + s.doc.path + ".unsaved could not be written)").c_str());
    else
        printf("Error: unable to keep the unsaved edits in %s.unsaved or in the state folder.\n", s.doc.path.c_str());
    fflush(stdout);
}

void lost_display()
{
    if (session_of_display)
        keep_without_asking(*session_of_display);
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
    const int error = keep_unsaved_elsewhere(s.doc.path.c_str(), s.doc.image(), ROM_FILE_SIZE, kept, sizeof kept);
    if (error == 0) {
        report_kept_edits(stdout, kept, "");
        s.quit = QUIT_DONE;
        return;
    }
    say_why(s, "ERROR: the state folder failed too:", error, "F5 saves them; Enter goes on.", nullptr);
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
    clear_quit_request();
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
    const int error = keep_unsaved(s.doc.path.c_str(), s.doc.image(), ROM_FILE_SIZE);
    if (error == 0) {
        report_kept_edits(stdout, (s.doc.path + ".unsaved").c_str(), "");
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

void report_earlier_unsaved_edits(const char *path)
{
    if (unsaved_exists(path))
        printf("Unsaved edits from an earlier session are in %s.unsaved.\n", path);
}

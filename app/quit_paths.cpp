// Every way the editor ends keeps unsaved work. Escape and the close button quit at once and never
// write FILE, but when the image in memory differs from it, the image is first written to
// FILE.unsaved. The quit signals only set the flag that the loops read, so they quit the same way;
// a lost X connection cannot return to the loops, so its handler writes FILE.unsaved itself.
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "app/app.h"
#include "app/command_line.h"
#include "rom/journal.h"
#include "rom/rom.h"
#include "files/image_file.h"

namespace {

const int quit_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void quit_signal(int)
{
    quit_requested = 1;
}

unsigned char unsaved_bytes[ROM_FILE_SIZE];

int lost_display(Display *)
{
    keep_unsaved_edits();
    fflush(stdout);
    _exit(1);
}

} // namespace

void install_quit_handlers()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : quit_signals)
        sigaction(s, &sa, nullptr);
    XSetIOErrorHandler(lost_display);
}

void keep_unsaved_edits()
{
    if (!rom_image || !image_differs_from_file())
        return;
    file_form(unsaved_bytes);
    if (write_unsaved(image_path(), unsaved_bytes))
        printf("Unsaved edits kept in %s.unsaved.\n", image_path());
    else
        printf("Error: unable to keep the unsaved edits in %s.unsaved.\n", image_path());
    fflush(stdout);
}

void report_earlier_unsaved_edits()
{
    if (unsaved_exists(image_path()))
        printf("Unsaved edits from an earlier session are in %s.unsaved.\n", image_path());
}

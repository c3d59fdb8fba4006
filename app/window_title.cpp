// The window's title tells what is edited: the file, the level and screen, and with a leading "*"
// whether the image in memory differs from the file. The document counts the bytes that differ,
// so an edit that is set back to the old value leaves no star.
#include <allegro.h>
#include <stdio.h>
#include <string.h>

#include "app/app.h"

namespace {

char title[1024];

} // namespace

const char *window_title()
{
    return title;
}

void update_window_title(const Session &s)
{
    char text[sizeof title];
    snprintf(text, sizeof text, "%sbrimox - %s - level %d screen %d", s.doc.differs_from_file() ? "*" : "",
             s.doc.path, s.view.cur_level, s.view.cur_screen);
    if (strcmp(text, title) == 0)
        return;
    memcpy(title, text, sizeof title);
    if (gfx_driver)
        set_window_identity_title(title);
}

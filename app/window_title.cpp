// The window's title tells what is edited: the file, the level and screen, and with a leading "*"
// whether the image in memory differs from the file. It compares bytes, not a flag that commands
// set, so an edit that is set back to the old value leaves no star; and it compares only after a
// command, never on idle passes.
#include <allegro.h>
#include <stdio.h>
#include <string.h>

#include "app/app.h"
#include "app/command_line.h"
#include "rom/journal.h"
#include "rom/rom.h"

volatile int quit_requested = 0;

namespace {

unsigned char file_bytes_on_disk[ROM_FILE_SIZE];
char title[1024];
// The star as last worked out, and the image's write count then: the bytes are compared again only
// when the image or the file's bytes changed since.
bool star = false;
bool star_known = false;
unsigned long star_writes = 0;

} // namespace

void remember_file_bytes(const unsigned char *file_bytes)
{
    memcpy(file_bytes_on_disk, file_bytes, ROM_FILE_SIZE);
    star_known = false;
}

int image_differs_from_file()
{
    return !file_form_equals(file_bytes_on_disk);
}

const char *window_title()
{
    return title;
}

void update_window_title()
{
    if (!star_known || star_writes != image_write_count()) {
        star = image_differs_from_file();
        star_writes = image_write_count();
        star_known = true;
    }
    char text[sizeof title];
    snprintf(text, sizeof text, "%sbrimox - %s - level %d screen %d", star ? "*" : "",
             image_path(), cur_level, cur_screen);
    if (strcmp(text, title) == 0)
        return;
    memcpy(title, text, sizeof title);
    if (gfx_driver)
        set_window_title(title);
}

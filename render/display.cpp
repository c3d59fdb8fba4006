// The main display, 320x240: the screen view on the left (x 0-255), the level and screen numbers at
// x 258, the metatile strip in its frame at x 285-318, and the preview box below it. Everything the
// commands change is drawn again by redraw_display; the frames and the preview persist between.
#include <allegro.h>
#include <stdio.h>

#include "app/app.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"

namespace {
int text_background = 13;
} // namespace

int text_mode(int colour)
{
    int old = text_background;
    text_background = colour;
    return old;
}

int current_text_mode()
{
    return text_background;
}

void textout(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int colour)
{
    textout_ex(bmp, f, s, x, y, colour, text_background);
}

void textout_centre(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int colour)
{
    textout_centre_ex(bmp, f, s, x, y, colour, text_background);
}

void draw_frames()
{
    show_mouse(nullptr);
    rect(screen, 285, 0, 318, 132, 48);
    rect(screen, 285, 139, 318, 172, 16);
    blit(strip_bmp, screen, 0, 0, 286, 140, 32, 32);
    hline(strip_bmp, 0, 32, 31, 48);
    hline(strip_bmp, 0, 65, 31, 48);
    hline(strip_bmp, 0, 98, 31, 48);
    show_mouse(screen);
}

void draw_view()
{
    wait_retrace();
    blit(screen_bmp, screen, 0, 0, 0, 0, 256, 240);
    blit(strip_bmp, screen, 0, 0, 286, 1, 32, 131);
    const int x = (cursor_cell & 0x38) * 4;
    const int y = (cursor_cell & 7) * 32;
    // Runs through a cycle of 54 values whose low six bits give 18 frame colours, three times over.
    cursor_blink = static_cast<unsigned char>(
        (cursor_blink | (((cursor_blink & 0xA5) >> 1) ^ 1)) + 1);
    rect(screen, x, y, x + 31, y + 31, cursor_blink & 63);
}

void redraw_display()
{
    show_mouse(nullptr);
    draw_view();
    draw_objects(&list256, obj_sel_list == SEL_LIST256, 0);
    draw_objects(&list64, obj_sel_list == SEL_LIST64, 1);
    text_mode(13);
    char text[8];
    snprintf(text, sizeof text, "$%02x", cur_level);
    textout(screen, font, text, 258, 8, 38);
    snprintf(text, sizeof text, "$%02x", cur_screen);
    textout(screen, font, text, 258, 18, 42);
    show_mouse(screen);
}

void show_strip_preview(int strip_row)
{
    show_mouse(nullptr);
    blit(strip_bmp, screen, 0, strip_row, 286, 140, 32, 32);
    show_mouse(screen);
}

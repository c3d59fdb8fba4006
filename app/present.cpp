// The present step: the one way out for drawing. Everything is drawn at 320x240 into back_buffer;
// present copies it to the screen, with the mouse pointer drawn over it where the pointer is, and
// scaled by the display scale. It does so only when the picture or the pointer changed since the
// last present, so an idle editor costs a comparison of the buffer and nothing more.
#include <allegro.h>
#include <string.h>

#include "app/app.h"
#include "editors/input.h"
#include "render/render.h"

namespace {

int scale = 1;
BITMAP *shown;     // the back buffer as last presented
BITMAP *frame;     // what goes to the screen: the back buffer and the pointer
int shown_x = -1, shown_y = -1;
bool presented = false;

bool same_picture()
{
    for (int y = 0; y < DISPLAY_HEIGHT; y++)
        if (memcmp(back_buffer->line[y], shown->line[y], DISPLAY_WIDTH) != 0)
            return false;
    return true;
}

} // namespace

int create_present_bitmaps()
{
    shown = create_bitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    frame = create_bitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    presented = false;
    return shown && frame;
}

void destroy_present_bitmaps()
{
    BITMAP **bitmaps[] = {&shown, &frame};
    for (BITMAP **b : bitmaps) {
        if (*b)
            destroy_bitmap(*b);
        *b = nullptr;
    }
}

void set_display_scale(int k)
{
    scale = k < 1 ? 1 : k;
    presented = false;
}

int display_scale()
{
    return scale;
}

Pointer read_pointer()
{
    return {mouse_x / scale, mouse_y / scale};
}

void present()
{
    if (!screen || screen == back_buffer || !shown || !frame)
        return;
    const Pointer at = read_pointer();
    if (presented && at.x == shown_x && at.y == shown_y && same_picture())
        return;
    blit(back_buffer, shown, 0, 0, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    blit(back_buffer, frame, 0, 0, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    if (mouse_sprite)
        draw_sprite(frame, mouse_sprite, at.x - mouse_x_focus, at.y - mouse_y_focus);
    if (scale == 1)
        blit(frame, screen, 0, 0, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    else
        stretch_blit(frame, screen, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT, 0, 0, DISPLAY_WIDTH * scale,
                     DISPLAY_HEIGHT * scale);
    shown_x = at.x;
    shown_y = at.y;
    presented = true;
}

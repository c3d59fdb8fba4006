// The present step: the one way out for drawing. Everything is drawn at 320x240 into back_buffer;
// present copies it to the screen, with the mouse pointer drawn over it where the pointer is, and
// scaled by the display scale. It does so only when the picture or the pointer changed since the
// last present, so an idle editor costs a comparison of the buffer and nothing more.
#include <allegro.h>
#include <stdint.h>
#include <string.h>

#include "app/app.h"
#include "editors/input.h"
#include "render/render.h"

#ifdef ALLEGRO_WITH_XWINDOWS
#include <xalleg.h>
#endif

namespace {

int scale = 1;
BITMAP *shown;     // the back buffer as last presented
BITMAP *frame;     // what goes to the screen: the back buffer and the pointer
int shown_x = -1, shown_y = -1;
bool presented = false;

// Sends what was drawn to the X server at once. Allegro's X driver leaves a frame's requests in
// Xlib's output buffer until its background thread flushes it, up to a tick later; a frame big
// enough to fill the buffer goes out by itself, a 320x240 one does not. _xwin is the X driver's
// state (xalleg.h), its lock the one the driver's own thread takes.
void flush_display()
{
#ifdef ALLEGRO_WITH_XWINDOWS
    if (!_xwin.display)
        return;
    XLOCK();
    XFlush(_xwin.display);
    XUNLOCK();
#endif
}

bool same_picture()
{
    for (int y = 0; y < DISPLAY_HEIGHT; y++)
        if (memcmp(back_buffer->line[y], shown->line[y], DISPLAY_WIDTH) != 0)
            return false;
    return true;
}

} // namespace

namespace {

// One row widened K times: each pixel repeated K times, as one store of K copies of its byte
// (K is at most 8, a constant for the compiler). A byte-at-a-time loop costs several times more.
template <int K> void widen_row(const unsigned char *src, unsigned char *out, int w)
{
    for (int x = 0; x < w; x++, out += K) {
        const uint64_t copies = src[x] * UINT64_C(0x0101010101010101);
        memcpy(out, &copies, K);
    }
}

void (*const widen_rows[MAX_DISPLAY_SCALE + 1])(const unsigned char *, unsigned char *, int) = {
    nullptr, widen_row<1>, widen_row<2>, widen_row<3>, widen_row<4>,
    widen_row<5>, widen_row<6>, widen_row<7>, widen_row<8>,
};

} // namespace

void scale_blit(BITMAP *from, BITMAP *to, int k)
{
    const int w = from->w, h = from->h;
    if (k < 1 || k > MAX_DISPLAY_SCALE || w > DISPLAY_WIDTH || bitmap_color_depth(from) != 8 ||
        bitmap_color_depth(to) != 8 || to->w < w * k || to->h < h * k) {
        stretch_blit(from, to, 0, 0, w, h, 0, 0, w * k, h * k);
        return;
    }
    // One row of the source widened k times, then written to its k rows of the target through
    // Allegro's line access, which a screen bitmap needs to show what was written.
    unsigned char row[DISPLAY_WIDTH * MAX_DISPLAY_SCALE];
    acquire_bitmap(to);
    for (int y = 0; y < h; y++) {
        widen_rows[k](from->line[y], row, w);
        for (int j = 0; j < k; j++)
            memcpy(reinterpret_cast<unsigned char *>(bmp_write_line(to, y * k + j)), row, w * k);
    }
    bmp_unwrite_line(to);
    release_bitmap(to);
}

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
        scale_blit(frame, screen, scale);
    flush_display();
    shown_x = at.x;
    shown_y = at.y;
    presented = true;
}

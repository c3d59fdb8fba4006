// The present step: the one way out for drawing. Everything is drawn at 320x240 into the view's back
// buffer; present copies it to the screen, with the mouse pointer drawn over it where the pointer
// is, and scaled by the display scale. The loop calls it after every pass, and it does the work only
// when the pass drew or the pointer moved, so an idle editor costs nothing here.
#include <allegro.h>
#include <stdint.h>
#include <string.h>

#include "app/app.h"
#include "platform/window.h"

namespace {

int scale = 1;
int shown_x = -1, shown_y = -1;
bool presented = false;
// The pixels of the back buffer under the pointer while it is drawn over them.
BITMAP *under_pointer;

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
    presented = false;
    const int w = mouse_sprite ? mouse_sprite->w : 16, h = mouse_sprite ? mouse_sprite->h : 16;
    under_pointer = create_bitmap(w, h);
    return under_pointer != nullptr;
}

void destroy_present_bitmaps()
{
    if (under_pointer)
        destroy_bitmap(under_pointer);
    under_pointer = nullptr;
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

void present(BITMAP *back, int x, int y, bool changed)
{
    if (!screen || screen == back || !under_pointer)
        return;
    if (presented && !changed && x == shown_x && y == shown_y)
        return;
    // The pointer goes over the back buffer for the copy and its pixels are put back afterwards.
    const bool pointer = mouse_sprite != nullptr;
    const int px = x - mouse_x_focus, py = y - mouse_y_focus;
    if (pointer) {
        blit(back, under_pointer, px, py, 0, 0, under_pointer->w, under_pointer->h);
        draw_sprite(back, mouse_sprite, px, py);
    }
    if (scale == 1)
        blit(back, screen, 0, 0, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    else
        scale_blit(back, screen, scale);
    if (pointer)
        blit(under_pointer, back, 0, 0, px, py, under_pointer->w, under_pointer->h);
    flush_display();
    shown_x = x;
    shown_y = y;
    presented = true;
}

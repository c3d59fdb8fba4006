// The drawing calls of the editors, over Allegro's, into the view's back buffer.
#include "render/draw.h"

#include <allegro.h>
#include <string.h>

namespace {

// The background of the texts that follow, as Allegro's old text_mode kept it.
int text_background = 13;

} // namespace

// The colour is an index into the display palette, and it is written over the frames and preview
// that redraw_display does not draw again.
void draw_clear(View &v, int colour)
{
    clear_to_color(v.back_buffer, colour);
}

void draw_fill(View &v, int x1, int y1, int x2, int y2, int colour)
{
    rectfill(v.back_buffer, x1, y1, x2, y2, colour);
}

void draw_frame(View &v, int x1, int y1, int x2, int y2, int colour)
{
    rect(v.back_buffer, x1, y1, x2, y2, colour);
}

void draw_hline(View &v, int x1, int y, int x2, int colour)
{
    hline(v.back_buffer, x1, y, x2, colour);
}

void draw_vline(View &v, int x, int y1, int y2, int colour)
{
    vline(v.back_buffer, x, y1, y2, colour);
}

void draw_pixel(View &v, int x, int y, int colour)
{
    putpixel(v.back_buffer, x, y, colour);
}

int display_pixel_at(const View &v, int x, int y)
{
    // The row is read straight from bitmap memory, which has no clipping, so the bounds are tested
    // first: (319, 239) is the last pixel read, and x = 320 gives -1.
    if (x < 0 || y < 0 || x >= DISPLAY_WIDTH || y >= DISPLAY_HEIGHT)
        return -1;
    return v.back_buffer->line[y][x];
}

// The setting is shared by every text call here, whatever the bitmap, and lasts until the next
// call; keep the returned value to restore it afterwards.
int text_mode(int colour)
{
    const int old = text_background;
    text_background = colour;
    return old;
}

void draw_text(View &v, const char *s, int x, int y, int colour)
{
    textout_ex(v.back_buffer, font, s, x, y, colour, text_background);
}

// Here x is the middle of the text, not its left edge.
void draw_text_centre(View &v, const char *s, int x, int y, int colour)
{
    textout_centre_ex(v.back_buffer, font, s, x, y, colour, text_background);
}

int text_width(const char *s)
{
    return text_length(font, s);
}

void draw_text_into(BITMAP *b, const char *s, int x, int y, int colour)
{
    textout_ex(b, font, s, x, y, colour, text_background);
}

void draw_bitmap(View &v, BITMAP *from, int sx, int sy, int x, int y, int w, int h)
{
    blit(from, v.back_buffer, sx, sy, x, y, w, h);
}

// Rows are packed without padding, so with w = 32 row 2 starts at out[64]. The rectangle must lie
// wholly inside the display, and out must hold w * h bytes.
void read_display(const View &v, int x, int y, int w, int h, unsigned char *out)
{
    for (int r = 0; r < h; r++)
        memcpy(out + r * w, v.back_buffer->line[y + r] + x, w);
}

// Undoes read_display when given the same rectangle and buffer; memcpy does not clip here either.
void write_display(View &v, int x, int y, int w, int h, const unsigned char *in)
{
    for (int r = 0; r < h; r++)
        memcpy(v.back_buffer->line[y + r] + x, in + r * w, w);
}

// Drawing at display pixels into the view's back buffer, the display that the window shows: the
// rectangles, frames, lines, texts and copies of the view's own bitmaps that the editors draw
// beside the renderings of render/. With the key codes of platform/input.h it is all the editors
// see of Allegro.
#pragma once

#include "render/view.h"

struct BITMAP;

// The whole display in one colour.
void draw_clear(View &v, int colour);
// The rectangle from (x1, y1) to (x2, y2), inclusive, filled; and only its edge, one pixel wide.
void draw_fill(View &v, int x1, int y1, int x2, int y2, int colour);
void draw_frame(View &v, int x1, int y1, int x2, int y2, int colour);
void draw_hline(View &v, int x1, int y, int x2, int colour);
void draw_vline(View &v, int x, int y1, int y2, int colour);
void draw_pixel(View &v, int x, int y, int colour);
int display_pixel_at(const View &v, int x, int y);   // -1 outside the display

// Texts in the display's 8x8 font, on the background that text_mode set last (a negative one draws
// none), as Allegro's old text model kept it: some texts are drawn on whatever background is in
// force. text_mode returns the background it replaces.
int text_mode(int colour);
void draw_text(View &v, const char *s, int x, int y, int colour);
void draw_text_centre(View &v, const char *s, int x, int y, int colour);
int text_width(const char *s);
// The same into another bitmap of the view (a rendering).
void draw_text_into(BITMAP *b, const char *s, int x, int y, int colour);

// Copies the w x h pixels at (sx, sy) of one of the view's bitmaps to (x, y) of the display.
void draw_bitmap(View &v, BITMAP *from, int sx, int sy, int x, int y, int w, int h);

// The pixels of the display's rectangle at (x, y), w x h, row by row into out, and back from in.
void read_display(const View &v, int x, int y, int w, int h, unsigned char *out);
void write_display(View &v, int x, int y, int w, int h, const unsigned char *in);

// The view's bitmaps and its reset to the state before the first level load.
#include <allegro.h>
#include <string.h>

#include "render/view.h"

namespace {

struct BitmapSize {
    // A pointer to member, so one table serves whichever View is passed in.
    BITMAP *View::*bitmap;
    int w, h;
};
const BitmapSize bitmap_sizes[] = {
    {&View::back_buffer, DISPLAY_WIDTH, DISPLAY_HEIGHT},
    {&View::screen_bmp, 256, 256},
    {&View::strip_bmp, 32, 131},
    {&View::picture_bmp, 256, 240},
};

} // namespace

bool create_view_bitmaps(View &v)
{
    for (const BitmapSize &b : bitmap_sizes) {
        v.*b.bitmap = create_bitmap(b.w, b.h);
        if (!(v.*b.bitmap)) {
            // In a fresh View the bitmaps not reached yet are still null, so the release skips
            // them.
            destroy_view_bitmaps(v);
            return false;
        }
        clear_to_color(v.*b.bitmap, 13);
    }
    return true;
}

void destroy_view_bitmaps(View &v)
{
    for (const BitmapSize &b : bitmap_sizes) {
        if (v.*b.bitmap)
            destroy_bitmap(v.*b.bitmap);
        v.*b.bitmap = nullptr;
    }
}

void clear_view(View &v)
{
    // Assigning View() nulls the bitmap pointers, so they are held here across it, or the bitmaps
    // would leak. The 4 must match the rows of bitmap_sizes.
    BITMAP *bitmaps[4];
    for (int i = 0; i < 4; i++)
        bitmaps[i] = v.*bitmap_sizes[i].bitmap;
    v = View();
    for (int i = 0; i < 4; i++) {
        v.*bitmap_sizes[i].bitmap = bitmaps[i];
        if (bitmaps[i])
            clear_to_color(bitmaps[i], 13);
    }
}

// The present step's integer scaler gives stretch_blit's picture, pixel for pixel, and present()
// shows the back buffer scaled on a screen of its own.
#include <allegro.h>
#include <gtest/gtest.h>

#include <random>

#include "app/app.h"
#include "render/render.h"
#include "tests/harness.h"

namespace {

BITMAP *random_bitmap(int w, int h, unsigned seed)
{
    BITMAP *b = create_bitmap_ex(8, w, h);
    std::mt19937 gen(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b->line[y][x] = static_cast<unsigned char>(gen());
    return b;
}

// Every pixel of two bitmaps of the same size; the first difference as the failure.
::testing::AssertionResult same_pixels(BITMAP *a, BITMAP *b)
{
    if (a->w != b->w || a->h != b->h)
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (a->line[y][x] != b->line[y][x])
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << int(a->line[y][x]) << ", not " << int(b->line[y][x]);
    return ::testing::AssertionSuccess();
}

struct ScaleCase {
    int w, h, k;
};
const ScaleCase scale_cases[] = {
    {320, 240, 2}, {320, 240, 3}, {320, 240, 8}, {7, 5, 3}, {1, 1, 4}, {320, 240, 1},
};

TEST(ScaleBlit, EqualsStretchBlit)
{
    start_editor_for_test(0, false);
    for (const ScaleCase &c : scale_cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.k);
        BITMAP *from = random_bitmap(c.w, c.h, c.w * 31 + c.k);
        // One pixel wider and taller than needed, filled with a colour the source may not put
        // there: nothing may be written outside the scaled picture.
        BITMAP *got = create_bitmap_ex(8, c.w * c.k + 1, c.h * c.k + 1);
        BITMAP *want = create_bitmap_ex(8, c.w * c.k + 1, c.h * c.k + 1);
        clear_to_color(got, 77);
        clear_to_color(want, 77);
        scale_blit(from, got, c.k);
        stretch_blit(from, want, 0, 0, c.w, c.h, 0, 0, c.w * c.k, c.h * c.k);
        EXPECT_TRUE(same_pixels(got, want));
        destroy_bitmap(from);
        destroy_bitmap(got);
        destroy_bitmap(want);
    }
}

TEST(ScaleBlit, TooSmallTargetIsClippedLikeStretchBlit)
{
    start_editor_for_test(0, false);
    BITMAP *from = random_bitmap(320, 240, 5);
    BITMAP *got = create_bitmap_ex(8, 500, 300);
    BITMAP *want = create_bitmap_ex(8, 500, 300);
    scale_blit(from, got, 2);
    stretch_blit(from, want, 0, 0, 320, 240, 0, 0, 640, 480);
    EXPECT_TRUE(same_pixels(got, want));
    destroy_bitmap(from);
    destroy_bitmap(got);
    destroy_bitmap(want);
}

// present() with a 960x720 screen of its own at scale 3 shows the back buffer scaled, and again
// after a change of one pixel.
TEST(Present, ShowsTheBackBufferScaled)
{
    start_editor_for_test();
    BITMAP *tests_screen = screen;
    BITMAP *window = create_bitmap_ex(8, DISPLAY_WIDTH * 3, DISPLAY_HEIGHT * 3);
    BITMAP *want = create_bitmap_ex(8, DISPLAY_WIDTH * 3, DISPLAY_HEIGHT * 3);
    BITMAP *sprite = mouse_sprite;
    mouse_sprite = nullptr;   // the picture alone, no pointer over it
    screen = window;
    set_display_scale(3);
    create_present_bitmaps();
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        if (pass == 1)
            back_buffer->line[100][200] ^= 0x3F;
        present();
        stretch_blit(back_buffer, want, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT, 0, 0, DISPLAY_WIDTH * 3,
                     DISPLAY_HEIGHT * 3);
        EXPECT_TRUE(same_pixels(window, want));
    }
    destroy_present_bitmaps();
    set_display_scale(1);
    screen = tests_screen;
    mouse_sprite = sprite;
    destroy_bitmap(window);
    destroy_bitmap(want);
}

} // namespace

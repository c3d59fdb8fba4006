// The present step: its integer scaler gives stretch_blit's picture, pixel for pixel; present()
// shows the back buffer scaled on a screen of its own with the pointer drawn over it, only when the
// pass drew or the pointer moved, and leaves the back buffer as it was; and a window pixel's
// display pixel is the one whose k x k block holds it, so clicks at the edges of the blocks land on
// the cells and the strip slot the user sees there.
#include <allegro.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "tests/checks.h"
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

// ---- present() on a window of its own ------------------------------------------------------

constexpr int K = 3;                     // the window's scale
constexpr int FOCUS_X = 2, FOCUS_Y = 3;  // the pointer's hot spot within its sprite

// A 960x720 window as the screen and a pointer sprite of 11x13 pixels whose colour 0 (Allegro's
// mask colour) is transparent, for the time of a test; the tests' own screen afterwards.
class Present : public ::testing::Test {
protected:
    BITMAP *tests_screen = nullptr, *old_sprite = nullptr;
    int old_focus_x = 0, old_focus_y = 0;
    BITMAP *window = nullptr, *sprite = nullptr;

    void SetUp() override
    {
        start_editor_for_test();
        tests_screen = screen;
        old_sprite = mouse_sprite;
        old_focus_x = mouse_x_focus;
        old_focus_y = mouse_y_focus;
        window = create_bitmap_ex(8, DISPLAY_WIDTH * K, DISPLAY_HEIGHT * K);
        clear_to_color(window, 77);
        sprite = create_bitmap_ex(8, 11, 13);
        for (int y = 0; y < sprite->h; y++)
            for (int x = 0; x < sprite->w; x++)
                sprite->line[y][x] = static_cast<unsigned char>((x + y) % 3 == 0 ? 0 : 200 + x + y);
        mouse_sprite = sprite;
        mouse_x_focus = FOCUS_X;
        mouse_y_focus = FOCUS_Y;
        screen = window;
        set_display_scale(K);
        ASSERT_TRUE(create_present_bitmaps());
    }
    void TearDown() override
    {
        destroy_present_bitmaps();
        set_display_scale(1);
        screen = tests_screen;
        mouse_sprite = old_sprite;
        mouse_x_focus = old_focus_x;
        mouse_y_focus = old_focus_y;
        destroy_bitmap(window);
        destroy_bitmap(sprite);
    }

    // The window must show the display `back` (a copy of the back buffer) scaled by K, with the
    // sprite's opaque pixels over it, its hot spot at display pixel (x, y); or without a pointer.
    ::testing::AssertionResult window_shows(const std::vector<unsigned char> &back, int x, int y,
                                            bool pointer = true)
    {
        return area_matches(window, 0, 0, DISPLAY_WIDTH * K, DISPLAY_HEIGHT * K, [&](int wx, int wy) {
            const int dx = wx / K, dy = wy / K;
            const int sx = dx - (x - FOCUS_X), sy = dy - (y - FOCUS_Y);
            if (pointer && sx >= 0 && sy >= 0 && sx < sprite->w && sy < sprite->h && sprite->line[sy][sx] != 0)
                return int(sprite->line[sy][sx]);
            return int(back[DISPLAY_WIDTH * dy + dx]);
        });
    }
};

std::vector<unsigned char> back_buffer_copy()
{
    std::vector<unsigned char> p;
    for (int y = 0; y < DISPLAY_HEIGHT; y++)
        p.insert(p.end(), view().back_buffer->line[y], view().back_buffer->line[y] + DISPLAY_WIDTH);
    return p;
}

TEST_F(Present, ShowsTheBackBufferScaledWithThePointerAndPutsThePixelsUnderItBack)
{
    BITMAP *back = view().back_buffer;
    // The pointer inside the display, and over each edge, where the sprite is clipped.
    const struct {
        int x, y;
    } pointers[] = {{100, 50}, {0, 0}, {DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1}, {DISPLAY_WIDTH - 4, 1}};
    int n = 0;
    for (const auto &p : pointers) {
        SCOPED_TRACE(testing::Message() << "pointer at (" << p.x << ", " << p.y << ")");
        back->line[(7 * n) % DISPLAY_HEIGHT][(13 * n) % DISPLAY_WIDTH] ^= 0x3F;   // something drawn
        n++;
        const std::vector<unsigned char> drawn = back_buffer_copy();
        present(back, p.x, p.y, true);
        EXPECT_TRUE(window_shows(drawn, p.x, p.y));
        EXPECT_EQ(back_buffer_copy(), drawn) << "the pointer stayed in the back buffer";
    }
}

TEST_F(Present, PresentsOnlyWhenThePassDrewOrThePointerMoved)
{
    BITMAP *back = view().back_buffer;
    const std::vector<unsigned char> first = back_buffer_copy();
    present(back, 100, 50, false);   // the first present always shows the display
    ASSERT_TRUE(window_shows(first, 100, 50));

    back->line[60][120] ^= 0x3F;
    present(back, 100, 50, false);   // nothing drawn, the pointer where it was: the window stays
    EXPECT_TRUE(window_shows(first, 100, 50));
    const std::vector<unsigned char> second = back_buffer_copy();
    present(back, 100, 50, true);
    EXPECT_TRUE(window_shows(second, 100, 50));

    back->line[61][121] ^= 0x3F;
    const std::vector<unsigned char> third = back_buffer_copy();
    present(back, 101, 50, false);   // the pointer moved
    EXPECT_TRUE(window_shows(third, 101, 50));

    // A new scale shows the display again at once.
    set_display_scale(K);
    back->line[62][122] ^= 0x3F;
    const std::vector<unsigned char> fourth = back_buffer_copy();
    present(back, 101, 50, false);
    EXPECT_TRUE(window_shows(fourth, 101, 50));
}

TEST_F(Present, WithoutAPointerSpriteTheDisplayAloneIsShown)
{
    mouse_sprite = nullptr;
    const std::vector<unsigned char> drawn = back_buffer_copy();
    present(view().back_buffer, 100, 50, true);
    EXPECT_TRUE(window_shows(drawn, 100, 50, false));
}

// ---- Pointer scaling ------------------------------------------------------------------------

TEST(DisplayPixel, EveryWindowPixelOfABlockIsItsDisplayPixel)
{
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(testing::Message() << "scale " << k);
        const struct {
            int window, display;
        } edges[] = {
            {0, 0},           {k - 1, 0},        {k, 1},        {3 * k - 1, 2},
            {3 * k, 3},       {32 * k - 1, 31},  {32 * k, 32},  {256 * k - 1, 255},
            {256 * k, 256},   {320 * k - 1, 319},
        };
        for (const auto &e : edges)
            EXPECT_EQ(display_pixel(e.window, k), e.display) << "window pixel " << e.window;
    }
}

// As the end-to-end test clicks_at_block_edges does at scale 3: strip slot 1 picked at the last
// window column of its first display column, then a placement at the last window pixel of cell 0
// (display pixel 31, 31) and one at the first of cell 9 (display pixel 32, 32).
TEST(DisplayPixel, ClicksAtBlockEdgesActOnTheCellsShownThere)
{
    start_editor_for_test();
    const int k = 3;
    auto click_window = [&](int wx, int wy, int buttons) {
        script_click(display_pixel(wx, k), display_pixel(wy, k), buttons);
        script_nothing();
        run_main_loop();
    };
    const uint32_t layout = level_table[0].layout_offset;
    const unsigned char metatile = static_cast<unsigned char>(level_table[0].strip_start + 1);
    const std::vector<unsigned char> before = image_copy();
    ASSERT_NE(doc().byte(layout + 0), metatile);
    ASSERT_NE(doc().byte(layout + 9), metatile);

    click_window(286 * k + k - 1, (1 + 33 * 1) * k, BUTTON_RIGHT);
    ASSERT_EQ(view().cur_metatile, metatile);
    click_window(32 * k - 1, 32 * k - 1, BUTTON_LEFT);
    click_window(32 * k, 32 * k, BUTTON_LEFT);
    expect_image(before, {static_cast<int>(layout + 0), static_cast<int>(layout + 9)}, metatile);
}

} // namespace

// Helpers that several unit test files share: key presses through the main loop, copies of memory
// and of the image with the check that only chosen bytes changed, text and areas on a bitmap against
// what they must show, and a decoder of metatiles pixel by pixel (through tile_pixel) that never uses
// the renderers.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "editors/editors.h"
#include "rom/document.h"
#include "rom/graphics.h"
#include "tests/harness.h"

// A fixture that starts a fresh editor on the demo image, level 0 loaded, before every test.
class FreshEditor : public ::testing::Test {
protected:
    void SetUp() override { start_editor_for_test(); }
};

// Level 0's objects of screen 0 moved to screen 5 in the image (as another program would change
// it), and level 0 loaded again: no marker covers the screen view of screen 0, however often the
// object views are built again.
inline void move_objects_off_screen_0()
{
    for (const ObjectList *list : {&view().list256, &view().list64})
        for (int i = 0; i < list->capacity; i++)
            if (list->screen[i] == 0)
                rom_for_test()[list->offset + i] = 5;
    doc().mark_saved();
    reload_level(0);
}

// Key k pressed and released, then the main loop run over it.
inline void press(int k)
{
    script_key(k);
    run_main_loop();
}

// Key k pressed and released with Ctrl held, then the main loop run over it.
inline void press_ctrl(int k)
{
    script_ctrl(1);
    script_key(k);
    script_ctrl(0);
    script_nothing();
    run_main_loop();
}

// press(k), n times.
inline void press_times(int k, int n)
{
    for (int i = 0; i < n; i++)
        press(k);
}

// An editor opened by `key` has just closed on the main display, at screen 0, with the key still
// down: the loop holds, and a press of Page Up made meanwhile runs only once the key is up.
inline void expect_held_until_up(int key)
{
    script_key(KEY_PGUP);
    script_nothing(2);
    run_main_loop();
    EXPECT_EQ(session().mode_count, 1);
    EXPECT_TRUE(holding());
    EXPECT_EQ(view().cur_screen, 0);
    script_key_up(key);
    script_nothing();
    run_main_loop();
    EXPECT_FALSE(holding());
    EXPECT_EQ(view().cur_screen, 1);
}

// The cursor frame's colour counter runs through these 54 values, from 0, one step per draw_view.
constexpr unsigned char blink_cycle[54] = {
    0,   2,   4,   8,   10,  12,  16,  18,  20,  24,  26,  28,  32,  50,  52,  56,  58,  60,
    64,  66,  68,  72,  74,  76,  80,  82,  84,  88,  90,  92,  96,  114, 116, 120, 122, 124,
    128, 194, 196, 200, 202, 204, 208, 210, 212, 216, 218, 220, 224, 242, 244, 248, 250, 252};

// The counter value after b; b must lie on the cycle.
inline unsigned char next_blink(unsigned char b)
{
    for (int i = 0; i < 54; i++)
        if (blink_cycle[i] == b)
            return blink_cycle[(i + 1) % 54];
    ADD_FAILURE() << "cursor_blink " << int(b) << " is not on its cycle";
    return 0;
}

// A copy of the n bytes at p, to compare with later.
inline std::vector<unsigned char> copy_of(const unsigned char *p, size_t n)
{
    return std::vector<unsigned char>(p, p + n);
}

// The whole image file (header included) as it is in memory now.
inline std::vector<unsigned char> image_copy()
{
    return std::vector<unsigned char>(doc().image(), doc().image() + ROM_FILE_SIZE);
}

// The image as in `before` except the listed ROM offsets, which must hold `value`; reports the
// first five wrong bytes.
inline void expect_image(const std::vector<unsigned char> &before, const std::vector<int> &changed = {},
                         int value = 0)
{
    int wrong = 0;
    for (int i = 0; i < ROM_FILE_SIZE; i++) {
        const int rom_offset = i - ROM_HEADER_SIZE;
        int want = before[i];
        for (int c : changed)
            if (c == rom_offset)
                want = value;
        if (doc().image()[i] != want && wrong++ < 5)
            ADD_FAILURE() << "ROM offset 0x" << std::hex << rom_offset << " is 0x" << int(doc().image()[i])
                          << ", expected 0x" << want;
    }
    EXPECT_EQ(wrong, 0);
}

// The image as in `before` except ROM offset `changed`, which must hold `value`.
inline void expect_image(const std::vector<unsigned char> &before, int changed, int value)
{
    expect_image(before, std::vector<int>{changed}, value);
}

// Every byte of the file at path; empty when it cannot be read.
inline std::vector<unsigned char> file_bytes(const char *path)
{
    std::vector<unsigned char> data;
    FILE *f = fopen(path, "rb");
    if (!f)
        return data;
    int c;
    while ((c = fgetc(f)) != EOF)
        data.push_back(static_cast<unsigned char>(c));
    fclose(f);
    return data;
}

// The file that the last save wrote in the current folder holds exactly the image in memory.
inline ::testing::AssertionResult saved_file_equals_memory()
{
    FILE *f = fopen(ROM_FILE_NAME, "rb");
    if (!f)
        return ::testing::AssertionFailure() << "no " << ROM_FILE_NAME << " was saved";
    std::vector<unsigned char> saved(ROM_FILE_SIZE + 1);
    const size_t n = fread(saved.data(), 1, saved.size(), f);
    fclose(f);
    if (n != static_cast<size_t>(ROM_FILE_SIZE))
        return ::testing::AssertionFailure() << "the saved file has " << n << " bytes";
    if (memcmp(saved.data(), doc().image(), ROM_FILE_SIZE) != 0)
        return ::testing::AssertionFailure() << "the saved file differs from memory";
    return ::testing::AssertionSuccess();
}

// `text` on the screen at (x, y) as Allegro's font draws it in fg on an opaque bg.
inline void expect_text(const char *text, int x, int y, int fg, int bg)
{
    const int w = 8 * static_cast<int>(strlen(text));
    BITMAP *want = create_bitmap(w, 8);
    textout_ex(want, font, text, 0, 0, fg, bg);
    int wrong = 0;
    for (int dy = 0; dy < 8; dy++)
        for (int dx = 0; dx < w; dx++)
            wrong += screen_pixel(x + dx, y + dy) != getpixel(want, dx, dy);
    destroy_bitmap(want);
    EXPECT_EQ(wrong, 0) << "\"" << text << "\" at (" << x << ", " << y << ") in " << fg << " on " << bg;
}

// The w x h area of bitmap b at (x0, y0) against the picture expected(x, y) (x, y relative to the
// area), reporting the count and the first five mismatches.
template <typename F>
::testing::AssertionResult area_matches(BITMAP *b, int x0, int y0, int w, int h, F expected)
{
    int bad = 0;
    std::string first;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int got = getpixel(b, x0 + x, y0 + y), want = expected(x, y);
            if (got != want && bad++ < 5)
                first += " (" + std::to_string(x0 + x) + "," + std::to_string(y0 + y) + "): got " +
                         std::to_string(got) + " want " + std::to_string(want) + ";";
        }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << first;
}

// The w x h area of the display at (x0, y0) shows screen_bmp's pixels there: the screen view as
// last rendered, drawn again over what was on it.
inline ::testing::AssertionResult screen_view_shown(int x0, int y0, int w, int h)
{
    return area_matches(screen, x0, y0, w, h,
                        [&](int x, int y) { return bitmap_pixel(view().screen_bmp, x0 + x, y0 + y); });
}

// Colour of pixel (px, py), both 0-31, of a metatile with the four definition bytes `def` and the
// attribute byte `attr`: quarters in column order in the definition bytes (top-left, bottom-left,
// top-right, bottom-right), attribute pairs in NES order (top-left, top-right, bottom-left,
// bottom-right), tiles 4q, 4q+1 below, 4q+2 right, 4q+3 diagonal within the quarter.
inline int metatile_pixel(const unsigned char *def, int attr, const unsigned char *chr,
                          const unsigned char *colours, int px, int py)
{
    const int qx = px / 16, qy = py / 16;
    const int q = def[2 * qx + qy];
    const int palette = (attr >> (2 * (2 * qy + qx))) & 3;
    const int tile = (4 * q + 2 * ((px / 8) & 1) + ((py / 8) & 1)) & 0xFF;
    return colours[4 * palette + tile_pixel(chr + 16 * tile, px & 7, py & 7)];
}

// The same for metatile m of the definition table `defs` (4 bytes each) and attribute table `attrs`.
inline int metatile_pixel(const unsigned char *defs, const unsigned char *attrs, const unsigned char *chr,
                          const unsigned char *colours, unsigned m, int px, int py)
{
    return metatile_pixel(defs + 4 * m, attrs[m], chr, colours, px, py);
}

// The 32x32 square of cell `cell` in view().screen_bmp, on level 0, against its metatile decoded from
// the image as it is now: the layout byte of the screen shown, the definition and attribute bytes,
// and the shared and level 0's own tiles, in the working palette.
inline ::testing::AssertionResult level0_cell_rendered(int cell)
{
    const unsigned char *rom = doc().rom();
    unsigned char chr[4096];
    memcpy(chr, rom + SHARED_TILES_OFFSET, SHARED_TILE_COUNT * 16);
    memcpy(chr + SHARED_TILE_COUNT * 16, rom + level_table[0].tiles_offset, LEVEL_TILE_COUNT * 16);
    const unsigned m = rom[level_table[0].layout_offset + 64u * view().cur_screen + cell];
    const int x0 = 32 * (cell >> 3), y0 = 32 * (cell & 7);
    auto r = area_matches(view().screen_bmp, x0, y0, 32, 32, [&](int x, int y) {
        return metatile_pixel(rom + level_table[0].metatile_offset, rom + level_table[0].attr_offset, chr,
                              view().level_palette, m, x, y);
    });
    return r ? r : r << " in cell " << cell;
}

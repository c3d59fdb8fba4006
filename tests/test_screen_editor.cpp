// The screen editor through the main loop: the cursor keys, placing with the left button, picking
// from the strip and from the screen with the right button, paging the strip with Tab and the tilde
// key, and Page Up / Page Down at the ends of a level.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A click through the main loop: move, press, release, and one idle pass after it.
void click(int x, int y, int buttons)
{
    script_click(x, y, buttons);
    script_nothing();
    run_main_loop();
}

// A pass with the buttons b down over (x, y), taken in before it.
void buttons_over(int x, int y, int b)
{
    pointer_now(x, y);
    buttons_now(b);
    main_loop_step();
}

// Key k held over one pass and `idle_passes` more, then let go; true when the loop was still held
// for it before the release. Tab and the tilde key decide their holds themselves.
bool held_over_passes(int k, int idle_passes)
{
    key_now(k, true);
    script_nothing(1 + idle_passes);
    run_main_loop();
    const bool held = holding();
    script_key_up(k);
    script_nothing();
    run_main_loop();
    return held;
}

// Pixels of the 32x32 block at (x0, y0) of b that do not show metatile m, worked out straight from
// the level's definition and attribute bytes with the tiles and colours in use.
int block_mismatches(BITMAP *b, int x0, int y0, int m)
{
    const View &v = view();
    const unsigned char *defs = doc().rom() + level_table[v.cur_level].metatile_offset;
    const unsigned char *attrs = doc().rom() + level_table[v.cur_level].attr_offset;
    int bad = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            if (getpixel(b, x0 + x, y0 + y) != metatile_pixel(defs, attrs, v.chr_tiles, v.level_palette, m, x, y))
                bad++;
    return bad;
}

const unsigned char *layout_of(int screen_number)
{
    return doc().rom() + level_table[view().cur_level].layout_offset + 64 * screen_number;
}

// Pixels of screen_bmp, all 256 rows, that do not show the current screen's layout.
int screen_bmp_mismatches()
{
    const unsigned char *layout = layout_of(view().cur_screen);
    int bad = 0;
    for (int cell = 0; cell < 64; cell++)
        bad += block_mismatches(view().screen_bmp, 32 * (cell >> 3), 32 * (cell & 7), layout[cell]);
    return bad;
}

bool on_cursor_frame(int x, int y)
{
    const int x0 = 32 * (view().cursor_cell >> 3), y0 = 32 * (view().cursor_cell & 7);
    const bool inside = x >= x0 && x <= x0 + 31 && y >= y0 && y <= y0 + 31;
    return inside && (x == x0 || x == x0 + 31 || y == y0 || y == y0 + 31);
}

bool under_a_marker(int x, int y)
{
    for (const ObjectList *l : {&view().list256, &view().list64})
        for (int k = 0; k < l->on_screen; k++) {
            const int ox = l->slots[k].x, oy = l->slots[k].y;
            const bool square = x >= ox - 8 && x <= ox + 7 && y >= oy - 8 && y <= oy + 7;
            const int tx = ox > 232 ? 232 : ox;
            const bool text = x >= tx && x < tx + 24 && y >= oy && y < oy + 8;
            if (square || text)
                return true;
        }
    return false;
}

// Pixels of the screen view (x 0-255, y 0-239) that differ from screen_bmp, away from the cursor
// frame and the object markers.
int view_mismatches()
{
    int bad = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            if (!on_cursor_frame(x, y) && !under_a_marker(x, y) &&
                screen_pixel(x, y) != bitmap_pixel(view().screen_bmp, x, y))
                bad++;
    return bad;
}

// Entries of the current level on screen s, counted straight from the image.
int entries_on_screen(int level, int s, bool big)
{
    const int row = level <= 7 ? level : level - 8;
    const unsigned char *base = doc().rom() + level_table[row].tiles_offset + (big ? 0x1600 : 0x1A00);
    const int n = big ? 256 : 64;
    int first = 0, offset = 0;
    if (level >= 8) {
        offset = static_cast<int>(level_table[row].screen_count);
        for (int i = 0; i < n; i++)
            if (base[i] < offset)
                first = i + 1;
    }
    int count = 0;
    for (int i = first; i < n; i++)
        if (base[i] - offset == s)
            count++;
    return count;
}

void fill_preview(int colour) { rectfill(screen, 286, 140, 317, 171, colour); }

int preview_mismatches(BITMAP *src, int sx, int sy)
{
    int bad = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            if (screen_pixel(286 + x, 140 + y) != getpixel(src, sx + x, sy + y))
                bad++;
    return bad;
}

int preview_pixels_of(int colour)
{
    int n = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            n += screen_pixel(286 + x, 140 + y) == colour;
    return n;
}

// A fresh editor on level 0 without any object, so that nothing covers the screen view.
class ScreenEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_editor_for_test();
        unsigned char *base = rom_for_test() + level_table[0].tiles_offset;
        memset(base + 0x1600, 0xFF, 0x400);
        memset(base + 0x1A00, 0xFF, 0x100);
        reload_level(0);
    }
};

// ---- Cursor ---------------------------------------------------------------------------------

TEST_F(ScreenEditor, CursorKeysStepColumnMajorAndStopAtTheEdges)
{
    const struct {
        int from;
        int key;
        int to;
    } cases[] = {
        {7, KEY_DOWN, 8},    {8, KEY_UP, 7},      {0, KEY_UP, 0},      {0, KEY_LEFT, 0},
        {63, KEY_DOWN, 63},  {63, KEY_RIGHT, 63}, {56, KEY_RIGHT, 56}, {55, KEY_RIGHT, 63},
        {55, KEY_DOWN, 56},  {56, KEY_UP, 55},    {62, KEY_DOWN, 63},  {7, KEY_LEFT, 7},
        {8, KEY_LEFT, 0},    {9, KEY_LEFT, 1},    {9, KEY_RIGHT, 17},  {9, KEY_UP, 8},
        {9, KEY_DOWN, 10},   {1, KEY_UP, 0},      {48, KEY_RIGHT, 56}, {63, KEY_UP, 62},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " key " + std::to_string(c.key));
        view().cursor_cell = static_cast<unsigned char>(c.from);
        const unsigned char blink = view().cursor_blink;
        press(c.key);
        EXPECT_EQ(view().cursor_cell, c.to);
        // Moved or not, the display is drawn again once, with the frame on the new cell.
        const unsigned char expected_blink = next_blink(blink);
        EXPECT_EQ(view().cursor_blink, expected_blink);
        const int x0 = 32 * (c.to >> 3), y0 = 32 * (c.to & 7);
        for (int i = 0; i < 32; i++) {
            EXPECT_EQ(screen_pixel(x0 + i, y0), expected_blink & 63);
            EXPECT_EQ(screen_pixel(x0, y0 + i < 240 ? y0 + i : y0), expected_blink & 63);
        }
        EXPECT_EQ(view_mismatches(), 0);
    }
}

TEST_F(ScreenEditor, HoldingACursorKeyMovesOnce)
{
    view().cursor_cell = 9;
    key_now(KEY_RIGHT, true);
    script_nothing(6);
    run_main_loop();
    EXPECT_EQ(view().cursor_cell, 17);
    EXPECT_TRUE(holding());
    script_key_up(KEY_RIGHT);
    script_nothing();
    run_main_loop();
    EXPECT_FALSE(holding());
    EXPECT_EQ(view().cursor_cell, 17);
}

TEST_F(ScreenEditor, ACursorRowSevenFrameIsCutOffAtTheBottom)
{
    view().cursor_cell = 15;   // column 1, row 7: y 224-255
    press(KEY_LEFT);    // to cell 7
    ASSERT_EQ(view().cursor_cell, 7);
    const int colour = view().cursor_blink & 63;
    EXPECT_EQ(screen_pixel(0, 224), colour);
    EXPECT_EQ(screen_pixel(31, 239), colour);   // the sides run to the last line
    EXPECT_EQ(screen_pixel(15, 239), bitmap_pixel(view().screen_bmp, 15, 239));
}

// ---- Placing --------------------------------------------------------------------------------

TEST_F(ScreenEditor, ALeftClickPlacesTheMetatileAtTheClickedCell)
{
    const struct {
        int x, y, cell;
    } cases[] = {
        {100, 50, 25}, {10, 230, 7}, {0, 0, 0}, {255, 239, 63}, {31, 32, 1}, {32, 31, 8}, {200, 120, 51},
    };
    press_times(KEY_PGUP, 2);
    ASSERT_EQ(view().cur_screen, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE("click at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        const unsigned char *layout = layout_of(2);
        const unsigned char m = layout[c.cell] == 2 ? 3 : 2;
        view().cur_metatile = m;
        const Bytes before = image_copy();
        const unsigned char blink = view().cursor_blink;

        click(c.x, c.y, 1);

        EXPECT_EQ(view().cursor_cell, c.cell);
        EXPECT_EQ(doc().byte(level_table[0].layout_offset + 64 * 2 + c.cell), m);
        Bytes expected = before;
        expected[ROM_HEADER_SIZE + level_table[0].layout_offset + 64 * 2 + c.cell] = m;
        EXPECT_TRUE(image_copy() == expected);
        EXPECT_EQ(view().cur_metatile, m);
        // The whole screen is rendered again, the rows below line 240 included, and shown.
        EXPECT_EQ(block_mismatches(view().screen_bmp, 32 * (c.cell >> 3), 32 * (c.cell & 7), m), 0);
        EXPECT_EQ(screen_bmp_mismatches(), 0);
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
        EXPECT_EQ(view_mismatches(), 0);
    }
}

TEST_F(ScreenEditor, ALeftClickWaitsUntilEveryButtonIsUp)
{
    view().cur_metatile = 3;
    pointer_now(100, 50);
    buttons_now(BUTTON_LEFT);
    script_buttons(BUTTON_LEFT | BUTTON_RIGHT);
    script_buttons(BUTTON_RIGHT);   // the left one up, the right one still down
    script_nothing(2);
    run_main_loop();
    EXPECT_EQ(layout_of(0)[25], 3);
    EXPECT_TRUE(holding());
    script_buttons(0);
    script_nothing();
    run_main_loop();
    EXPECT_FALSE(holding());
    EXPECT_EQ(view().obj_sel_active, 0);
    EXPECT_EQ(journal_step_count(doc()), 1u);   // one placement, no pick after it
}

TEST_F(ScreenEditor, WithBothButtonsDownTheLeftOnePlaces)
{
    const unsigned char m = layout_of(0)[25] == 2 ? 3 : 2;
    view().cur_metatile = m;
    fill_preview(0x3F);
    pointer_now(100, 50);
    buttons_now(BUTTON_LEFT | BUTTON_RIGHT);
    script_nothing();
    script_buttons(0);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(layout_of(0)[25], m);
    // No pick copied the cell into the preview: it shows the placed metatile, as the cell does now.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(screen_pixel(286 + x, 140 + y), bitmap_pixel(view().screen_bmp, 96 + x, 32 + y)) << x << "," << y;
}

TEST_F(ScreenEditor, ClicksOutsideTheScreenViewAndTheStripDoNothing)
{
    const struct {
        int x, y, b;
    } cases[] = {
        {256, 50, 1}, {270, 50, 2}, {285, 50, 2}, {300, 50, 1}, {300, 0, 2},  {300, 132, 2},
        {300, 200, 2}, {318, 50, 2}, {319, 100, 1}, {286, 135, 3}, {317, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("click at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        view().cursor_cell = 9;
        view().cur_metatile = 0x11;
        fill_preview(0x3F);
        const Bytes before = image_copy();
        const unsigned char blink = view().cursor_blink;
        buttons_over(c.x, c.y, c.b);
        EXPECT_FALSE(holding());   // no wait for the button
        EXPECT_TRUE(image_copy() == before);
        EXPECT_EQ(view().cursor_cell, 9);
        EXPECT_EQ(view().cur_metatile, 0x11);
        EXPECT_EQ(view().cursor_blink, blink);
        EXPECT_EQ(preview_pixels_of(0x3F), 32 * 32);
        set_input_idle();
    }
}

// ---- Picking from the strip -----------------------------------------------------------------

TEST_F(ScreenEditor, ARightClickOnTheStripPicksTheSlotUnderThePointer)
{
    // Two pages on: the strip shows metatiles 8-11 and strip_pos is 12.
    press_times(KEY_TAB, 2);
    ASSERT_EQ(view().strip_pos, 12);
    const struct {
        int x, y, slot;
    } cases[] = {
        {300, 1, 0},  {300, 32, 0}, {300, 33, 1}, {300, 34, 1}, {300, 64, 1}, {286, 65, 2},
        {317, 96, 2}, {300, 97, 3}, {300, 120, 3}, {300, 131, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("y " + std::to_string(c.y));
        fill_preview(0x3F);
        const unsigned char blink = view().cursor_blink;
        buttons_over(c.x, c.y, BUTTON_RIGHT);
        EXPECT_EQ(view().cur_metatile, 8 + c.slot);
        // The preview is strip rows 33k to 33k + 31, which show that metatile.
        EXPECT_EQ(preview_mismatches(view().strip_bmp, 0, 33 * c.slot), 0);
        EXPECT_EQ(block_mismatches(screen, 286, 140, 8 + c.slot), 0);
        // No redraw and no wait for the button.
        EXPECT_EQ(view().cursor_blink, blink);
        EXPECT_FALSE(holding());
        EXPECT_EQ(view().strip_pos, 12);
        set_input_idle();
    }
}

TEST_F(ScreenEditor, AStripPickLetsTheKeysOfItsPassRun)
{
    key_now(KEY_PGUP, true);
    buttons_over(300, 70, BUTTON_RIGHT);   // slot 2 of the first page
    EXPECT_EQ(view().cur_metatile, 2);
    EXPECT_EQ(view().cur_screen, 1);
    EXPECT_EQ(preview_mismatches(view().strip_bmp, 0, 66), 0);
    EXPECT_TRUE(holding());   // for Page Up
    // The button still down picks again once Page Up is up; Page Up acted once.
    script_move(300, 100);
    script_key_up(KEY_PGUP);
    script_nothing();
    run_main_loop();
    EXPECT_EQ(view().cur_metatile, 3);
    EXPECT_EQ(view().cur_screen, 1);
}

TEST_F(ScreenEditor, AClickLetGoBeforeItsPassIsTakenOnce)
{
    const auto quick_click = [](int x, int y, int b) {
        pointer_now(x, y);
        buttons_now(b);
        buttons_now(0);
        main_loop_step();
    };
    // Later passes pick nothing more: the metatile and the preview stay as set here.
    const auto expect_taken = [] {
        view().cur_metatile = 0x11;
        fill_preview(0x3F);
        script_nothing(2);
        run_main_loop();
        EXPECT_FALSE(holding());
        EXPECT_EQ(view().cur_metatile, 0x11);
        EXPECT_EQ(preview_pixels_of(0x3F), 32 * 32);
    };
    {
        SCOPED_TRACE("right button on the strip");
        quick_click(300, 70, BUTTON_RIGHT);
        EXPECT_EQ(view().cur_metatile, 2);
        EXPECT_EQ(preview_mismatches(view().strip_bmp, 0, 66), 0);
        expect_taken();
    }
    {
        SCOPED_TRACE("left button on the screen view");
        const unsigned char m = layout_of(0)[25] == 2 ? 3 : 2;
        view().cur_metatile = m;
        quick_click(100, 50, BUTTON_LEFT);
        EXPECT_EQ(layout_of(0)[25], m);
        EXPECT_EQ(view().cursor_cell, 25);
        expect_taken();
        EXPECT_EQ(layout_of(0)[25], m);
        EXPECT_EQ(journal_step_count(doc()), 1u);
    }
    {
        SCOPED_TRACE("right button on the screen view");
        quick_click(200, 120, BUTTON_RIGHT);
        EXPECT_EQ(view().cursor_cell, 51);
        EXPECT_EQ(view().cur_metatile, layout_of(0)[51]);
        EXPECT_EQ(preview_mismatches(view().screen_bmp, 192, 96), 0);
        expect_taken();
    }
}

TEST_F(ScreenEditor, APickedStripMetatileIsWhatTheNextLeftClickPlaces)
{
    buttons_over(300, 70, BUTTON_RIGHT);   // slot 2 of the first page: metatile 2
    set_input_idle();
    const unsigned char m = view().cur_metatile;
    ASSERT_EQ(m, 2);
    click(100, 50, 1);
    EXPECT_EQ(layout_of(0)[25], 2);
}

// ---- Strip paging ---------------------------------------------------------------------------

// Pixels of the strip bitmap's four slots that do not show metatiles first..first+3.
int strip_mismatches(int first)
{
    int bad = 0;
    for (int j = 0; j < 4; j++)
        bad += block_mismatches(view().strip_bmp, 0, 33 * j, first + j);
    return bad;
}

int shown_strip_mismatches()
{
    int bad = 0;
    for (int y = 0; y < 131; y++)
        for (int x = 0; x < 32; x++)
            bad += screen_pixel(286 + x, 1 + y) != bitmap_pixel(view().strip_bmp, x, y);
    return bad;
}

TEST(StripPaging, TabPagesForwardWhileBelowTheEndAndAlwaysWaits)
{
    const struct {
        int level;
        int start;
        int end;
    } levels[] = {{0, 0x00, 0x90}, {8, 0x90, 0xF8}, {7, 0x00, 0x100}};
    for (const auto &lv : levels) {
        SCOPED_TRACE("level " + std::to_string(lv.level));
        start_editor_for_test();
        reload_level(lv.level);
        ASSERT_EQ(view().strip_pos, lv.start + 4);
        const unsigned char metatile = view().cur_metatile;
        const unsigned char blink = view().cursor_blink;
        fill_preview(0x3F);
        for (int pos = lv.start + 8; pos <= lv.end; pos += 4) {
            SCOPED_TRACE("page ending at " + std::to_string(pos));
            EXPECT_TRUE(held_over_passes(KEY_TAB, 2));   // it waited for the release
            EXPECT_EQ(view().strip_pos, pos);
            EXPECT_EQ(strip_mismatches(pos - 4), 0);
            EXPECT_EQ(shown_strip_mismatches(), 0);
        }
        EXPECT_EQ(view().cur_metatile, metatile);
        EXPECT_EQ(view().cursor_blink, blink);
        EXPECT_EQ(preview_pixels_of(0x3F), 32 * 32);

        // On the last page Tab does nothing, and its release is still awaited.
        EXPECT_TRUE(held_over_passes(KEY_TAB, 2));
        EXPECT_EQ(view().strip_pos, lv.end);
        EXPECT_EQ(strip_mismatches(lv.end - 4), 0);
    }
}

TEST(StripPaging, TildePagesBackToTheFirstPageAndAlwaysWaits)
{
    for (int level : {0, 8}) {
        SCOPED_TRACE("level " + std::to_string(level));
        start_editor_for_test();
        reload_level(level);
        const int start = static_cast<int>(level_table[level].strip_start);
        press_times(KEY_TAB, 2);
        ASSERT_EQ(view().strip_pos, start + 12);
        const unsigned char metatile = view().cur_metatile;
        const unsigned char blink = view().cursor_blink;
        fill_preview(0x3F);

        EXPECT_TRUE(held_over_passes(KEY_TILDE, 1));
        EXPECT_EQ(view().strip_pos, start + 8);
        EXPECT_EQ(strip_mismatches(start + 4), 0);
        EXPECT_EQ(shown_strip_mismatches(), 0);

        EXPECT_TRUE(held_over_passes(KEY_TILDE, 1));
        EXPECT_EQ(view().strip_pos, start + 4);
        EXPECT_EQ(strip_mismatches(start), 0);
        EXPECT_EQ(shown_strip_mismatches(), 0);

        // On the first page nothing moves, but the key's release is still awaited.
        EXPECT_TRUE(held_over_passes(KEY_TILDE, 3));
        EXPECT_EQ(view().strip_pos, start + 4);
        EXPECT_EQ(strip_mismatches(start), 0);

        EXPECT_EQ(view().cur_metatile, metatile);
        EXPECT_EQ(view().cursor_blink, blink);
        EXPECT_EQ(preview_pixels_of(0x3F), 32 * 32);
    }
}

// ---- Picking from the screen ----------------------------------------------------------------

TEST_F(ScreenEditor, ARightClickOnTheScreenPicksItsMetatileAndMovesTheCursor)
{
    const struct {
        int x, y, cell;
    } cases[] = {{100, 50, 25}, {10, 230, 7}, {255, 0, 56}, {255, 239, 63}, {64, 96, 19}};
    press_times(KEY_PGUP, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE("click at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        fill_preview(0x3F);
        view().cursor_cell = 0;
        view().cur_metatile = 0xEE;
        const Bytes before = image_copy();
        const unsigned char blink = view().cursor_blink;
        click(c.x, c.y, 2);
        EXPECT_EQ(view().cursor_cell, c.cell);
        EXPECT_EQ(view().cur_metatile, layout_of(2)[c.cell]);
        EXPECT_EQ(preview_mismatches(view().screen_bmp, c.x & 0xE0, c.y & 0xE0), 0);
        EXPECT_TRUE(image_copy() == before);
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
        EXPECT_EQ(view().obj_sel_active, 0);
    }
}

// One object, in the 256-entry list at (100, 50) of screen 2, which is shown.
class ScreenPick : public ScreenEditor {
protected:
    void SetUp() override
    {
        ScreenEditor::SetUp();
        unsigned char *base = rom_for_test() + level_table[0].tiles_offset;
        const unsigned char entry[4] = {2, 100, 50, 0x42};   // screen, x, y, type
        for (int a = 0; a < 4; a++)
            base[0x1600 + 0x100 * a] = entry[a];
        reload_level(0);
        press_times(KEY_PGUP, 2);
        ASSERT_EQ(view().list256.on_screen, 1);
    }
};

TEST_F(ScreenPick, ARightClickOnAnObjectAlsoSelectsIt)
{
    const unsigned char blink = view().cursor_blink;

    click(103, 47, 2);
    EXPECT_EQ(view().cursor_cell, 25);
    EXPECT_EQ(view().cur_metatile, doc().byte(level_table[0].layout_offset + 128 + 25));
    EXPECT_EQ(view().obj_sel_active, 1);
    EXPECT_EQ(view().obj_sel_list, SEL_LIST256);
    EXPECT_EQ(view().obj_sel_slot, 0);
    EXPECT_EQ(view().cursor_blink, next_blink(blink));
    EXPECT_EQ(screen_pixel(93, 43), 51);   // drawn as the selected object
    EXPECT_EQ(view_mismatches(), 0);
}

TEST_F(ScreenPick, TheRightButtonHeldPicksOnceUntilItIsUp)
{
    buttons_over(103, 47, BUTTON_RIGHT);
    ASSERT_EQ(view().obj_sel_active, 1);
    EXPECT_TRUE(holding());
    // Dragged away with the button down: no second pick, which would move the object there.
    script_move(200, 200);
    script_nothing(2);
    run_main_loop();
    EXPECT_TRUE(holding());
    EXPECT_EQ(view().list256.slots[0].x, 100);
    EXPECT_EQ(view().list256.slots[0].y, 50);
    EXPECT_EQ(view().cursor_cell, 25);
    script_buttons(0);
    script_nothing();
    run_main_loop();
    EXPECT_FALSE(holding());
    EXPECT_EQ(view().obj_sel_active, 1);
    EXPECT_EQ(doc().byte(level_table[0].tiles_offset + 0x1700), 100);
    EXPECT_EQ(journal_step_count(doc()), 0u);
}

// ---- Page Up and Page Down at the ends --------------------------------------------------------

TEST(ScreenNavigation, PageKeysAtTheEndsStillRerenderClearTheSelectionAndRedraw)
{
    const struct {
        int level;
        int ups;   // Page Up presses to reach the end
        int key;
    } cases[] = {
        {0, 23, KEY_PGUP}, {0, 0, KEY_PGDN}, {10, 17, KEY_PGUP}, {12, 4, KEY_PGUP},
        {12, 0, KEY_PGDN}, {13, 10, KEY_PGUP}, {8, 0, KEY_PGDN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", key " + std::to_string(c.key));
        start_editor_for_test();
        reload_level(c.level);
        press_times(KEY_PGUP, c.ups);
        const int screen_number = view().cur_screen;
        EXPECT_EQ(screen_number, c.key == KEY_PGUP ? level_table[c.level].screen_count - 1 : 0);
        if (c.level == 12 && c.key == KEY_PGUP) {
            EXPECT_EQ(screen_number, 18);
        }

        // A selection, a damaged rendering and a stale view, all to be put right.
        view().obj_sel_active = 1;
        view().obj_sel_list = SEL_LIST256;
        view().obj_sel_slot = 1;
        view().list256.on_screen = 0;
        view().list64.on_screen = 0;
        clear_to_color(view().screen_bmp, 0x3F);
        rectfill(screen, 0, 0, 255, 239, 0x3F);
        const unsigned char blink = view().cursor_blink;

        press(c.key);
        EXPECT_EQ(view().cur_screen, screen_number);
        EXPECT_EQ(screen_bmp_mismatches(), 0);
        EXPECT_EQ(view().obj_sel_active, 0);
        EXPECT_EQ(view().obj_sel_list, 0);
        EXPECT_EQ(view().obj_sel_slot, 0);
        EXPECT_EQ(view().list256.on_screen, entries_on_screen(c.level, screen_number, true));
        EXPECT_EQ(view().list64.on_screen, entries_on_screen(c.level, screen_number, false));
        EXPECT_EQ(view().cursor_blink, next_blink(blink));
        EXPECT_EQ(view_mismatches(), 0);
    }
}

TEST(ScreenNavigation, EachStepComposesTheNewScreenFromItsLayout)
{
    start_editor_for_test();
    for (int s = 1; s <= 23; s++) {
        press(KEY_PGUP);
        ASSERT_EQ(view().cur_screen, s);
        EXPECT_EQ(current_layout(view()), level_table[0].layout_offset + 64u * s);
        EXPECT_EQ(screen_bmp_mismatches(), 0);
    }
    for (int s = 22; s >= 0; s--) {
        press(KEY_PGDN);
        ASSERT_EQ(view().cur_screen, s);
        EXPECT_EQ(current_layout(view()), level_table[0].layout_offset + 64u * s);
        EXPECT_EQ(screen_bmp_mismatches(), 0);
    }
}

} // namespace

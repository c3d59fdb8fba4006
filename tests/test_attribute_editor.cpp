// The metatile attribute editor: right clicks on the quarters of the cursor's cell step their 2-bit
// palette numbers in the metatile's attribute byte, with the quarter readout; only the cursor's cell
// is composed again, checked against a per-bit decoder of the metatile (tests/checks.h).
#include "tests/checks.h"
#include "tests/harness.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/attribute_editor.h"
#include "objects/objects.h"
#include "render/render.h"

namespace {

constexpr int CURSOR = 9;      // column 1, row 1: the square x 32-63, y 32-63
constexpr int OTHER = 20;      // column 2, row 4: the same metatile
constexpr int METATILE = 0x21;
constexpr int FIRST_ATTR = 0x1B;   // quarters 3, 2, 1, 0

int cell_x(int cell) { return 32 * (cell >> 3); }
int cell_y(int cell) { return 32 * (cell & 7); }

int attr_offset() { return static_cast<int>(level_table[view().cur_level].attr_offset) + METATILE; }

// Level 0 with METATILE at the cursor's cell and at OTHER on screen 0, its attribute byte
// FIRST_ATTR, and a working palette of sixteen different colours so that every palette number shows.
void set_up_fixture()
{
    start_editor_for_test();
    const int layout = static_cast<int>(level_table[0].layout_offset);
    rom_for_test()[layout + CURSOR] = METATILE;
    rom_for_test()[layout + OTHER] = METATILE;
    rom_for_test()[attr_offset()] = FIRST_ATTR;
    view().cursor_cell = CURSOR;
    reload_level(0);
    for (int i = 0; i < 16; i++)
        view().level_palette[i] = static_cast<unsigned char>(0x10 + i);
    render_screen(view());
}

// The colour of pixel (px, py) of metatile m with attribute byte a, read bit by bit from the
// level's definition bytes, the tiles and the working palette.
int expected_metatile_pixel(int m, int a, int px, int py)
{
    const unsigned char *d = doc().rom() + level_table[view().cur_level].metatile_offset + 4 * m;
    return metatile_pixel(d, a, view().chr_tiles, view().level_palette, px, py);
}

void expect_cell(int cell, int a)
{
    int wrong = 0;
    for (int py = 0; py < 32; py++)
        for (int px = 0; px < 32; px++)
            wrong += bitmap_pixel(view().screen_bmp, cell_x(cell) + px, cell_y(cell) + py) !=
                     expected_metatile_pixel(METATILE, a, px, py);
    EXPECT_EQ(wrong, 0) << "cell " << cell << " with attribute 0x" << std::hex << a;
}

int stepped(int a, int q, int times)
{
    const int shift = 2 * q;
    const int n = (((a >> shift) & 3) + times) & 3;
    return (a & ~(3 << shift)) | (n << shift);
}

// Opens the attribute editor over the main display, without what the A key does when it returns,
// plays the script queued so far in it, and closes it with Enter.
void run_attribute_editor()
{
    push_mode(session(), attribute_mode);
    script_key(KEY_ENTER);
    run_main_loop();
    EXPECT_EQ(session().mode_count, 1) << "Enter closes the editor";
    EXPECT_FALSE(holding());
}

// No marker over the cells, and the fixture's working palette again.
void hide_objects_of_screen_0()
{
    move_objects_off_screen_0();
    for (int i = 0; i < 16; i++)
        view().level_palette[i] = static_cast<unsigned char>(0x10 + i);
    render_screen(view());
}

struct QuarterCase {
    int dx, dy, q;
};
const QuarterCase quarter_cases[] = {{0, 0, 0},   {16, 0, 1},  {0, 16, 2}, {31, 31, 3},
                                     {15, 15, 0}, {16, 15, 1}, {15, 16, 2}, {16, 16, 3}};

TEST(AttributeEditor, ARightClickStepsOnlyItsQuartersBitsAndShowsTheQuarterNumber)
{
    for (const QuarterCase &c : quarter_cases) {
        SCOPED_TRACE(testing::Message() << "offset (" << c.dx << ", " << c.dy << ")");
        set_up_fixture();
        hide_objects_of_screen_0();
        const auto before = image_copy();
        script_click(cell_x(CURSOR) + c.dx, cell_y(CURSOR) + c.dy, 2);
        run_attribute_editor();
        const int a = stepped(FIRST_ATTR, c.q, 1);
        expect_image(before, attr_offset(), a);
        char text[8];
        snprintf(text, sizeof text, "$%02x", c.q);
        expect_text(text, 266, 178, 48, 13);
        // The byte belongs to the metatile: the cursor's cell and the other cell with it show it.
        expect_cell(CURSOR, a);
        expect_cell(OTHER, a);
        // The display is drawn again from the new rendering (inside the cursor frame).
        EXPECT_TRUE(screen_view_shown(cell_x(CURSOR) + 1, cell_y(CURSOR) + 1, 30, 30));
    }
}

TEST(AttributeEditor, FourRightClicksOnAQuarterRestoreTheByte)
{
    for (const QuarterCase &c : quarter_cases) {
        for (int clicks = 1; clicks <= 4; clicks++) {
            SCOPED_TRACE(testing::Message() << "quarter " << c.q << ", " << clicks << " clicks");
            set_up_fixture();
            const auto before = image_copy();
            for (int i = 0; i < clicks; i++)
                script_click(cell_x(CURSOR) + c.dx, cell_y(CURSOR) + c.dy, 2);
            run_attribute_editor();
            expect_image(before, attr_offset(), stepped(FIRST_ATTR, c.q, clicks));
            expect_cell(CURSOR, stepped(FIRST_ATTR, c.q, clicks));
        }
    }
}

TEST(AttributeEditor, ClicksOutsideTheCellLeftClicksAndOtherKeysDoNothing)
{
    set_up_fixture();
    std::vector<int> readout;
    for (int y = 178; y < 186; y++)
        for (int x = 266; x < 290; x++)
            readout.push_back(screen_pixel(x, y));
    const auto before = image_copy();
    const int x0 = cell_x(CURSOR), y0 = cell_y(CURSOR);
    script_click(x0 - 1, y0 + 5, 2);
    script_click(x0 + 32, y0 + 5, 2);
    script_click(x0 + 5, y0 - 1, 2);
    script_click(x0 + 5, y0 + 32, 2);
    script_click(x0 + 5, y0 + 5, 1);
    for (int k : {KEY_F1, KEY_F2, KEY_LEFT, KEY_DOWN, KEY_A, KEY_F9, KEY_TAB, KEY_PGUP})
        script_key(k);
    run_attribute_editor();
    expect_image(before);
    EXPECT_EQ(view().cursor_cell, CURSOR);
    EXPECT_EQ(view().cur_level, 0);
    EXPECT_EQ(view().cur_screen, 0);
    size_t i = 0;
    int changed = 0;
    for (int y = 178; y < 186; y++)
        for (int x = 266; x < 290; x++)
            changed += screen_pixel(x, y) != readout[i++];
    EXPECT_EQ(changed, 0);
}

TEST(AttributeEditor, AHeldRightButtonStepsOnceAndBothButtonsStep)
{
    set_up_fixture();
    const auto before = image_copy();
    script_move(cell_x(CURSOR) + 20, cell_y(CURSOR) + 3);
    script_buttons(2);
    script_nothing(6);
    script_buttons(0);
    script_click(cell_x(CURSOR) + 20, cell_y(CURSOR) + 3, 3);
    run_attribute_editor();
    expect_image(before, attr_offset(), stepped(FIRST_ATTR, 1, 2));
}

TEST(AttributeEditor, TheReadoutStaysAfterTheEditorReturns)
{
    set_up_fixture();
    script_click(cell_x(CURSOR) + 2, cell_y(CURSOR) + 30, 2);
    run_attribute_editor();
    redraw_display(view());
    expect_text("$02", 266, 178, 48, 13);
}

TEST(AttributeEditor, TheMetatileIsTheOneOfTheScreenShownOnLevel12sScreen16)
{
    // Level 12 jumps from screen 1 to screen 16; the metatile comes from screen 16's layout bytes.
    start_editor_for_test();
    const int layout = static_cast<int>(level_table[12].layout_offset);
    rom_for_test()[layout + 64 * 16 + 0] = METATILE;
    rom_for_test()[layout + 64 * 17 + 0] = METATILE + 1;
    rom_for_test()[layout + 64 * 1 + 0] = METATILE + 2;
    view().cursor_cell = 0;
    reload_level(12);
    change_screen(session(), {1});
    change_screen(session(), {1});
    ASSERT_EQ(view().cur_screen, 16);
    const int at = static_cast<int>(level_table[12].attr_offset) + METATILE;
    const int a = doc().byte(at);
    const auto before = image_copy();
    script_click(3, 3, 2);
    run_attribute_editor();
    expect_image(before, at, stepped(a, 0, 1));
}

TEST(AttributeEditor, TheAKeyOpensItAndTheLoopHoldsUntilAIsUpAfterEnterClosesIt)
{
    set_up_fixture();
    const auto before = image_copy();
    script_key_down(KEY_A);
    script_click(cell_x(CURSOR) + 1, cell_y(CURSOR) + 1, 2);
    script_key(KEY_ENTER);
    run_main_loop();
    expect_image(before, attr_offset(), stepped(FIRST_ATTR, 0, 1));
    expect_held_until_up(KEY_A);
}

} // namespace

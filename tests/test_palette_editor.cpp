// The palette editor: the window as drawn, the NES colour grid and Tab, picks from the grid and from
// the palette positions with their readouts, the position arithmetic and its dead spots, assignments
// with LOCK off and on, the colour-cycle frames and their lit buttons, the sprite positions, level
// 10's second section, level 12's alternate colours and the copy of its own, the picture mode, and
// that nothing outside the palette being edited is ever written.
#include "tests/checks.h"
#include "tests/harness.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <utility>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/palette_editor.h"
#include "objects/objects.h"
#include "render/render.h"

namespace {

constexpr int PICTURE_PALETTE = 0x34499;

// Screen positions of the window's parts.
struct Point {
    int x, y;
};
constexpr Point MINUS = {9, 188};
constexpr Point PLUS = {41, 188};
constexpr Point LOCK = {100, 188};

// The middle of palette position p's swatch.
Point position_point(int p)
{
    return {1 + 16 * (p % 8) + 8, 97 + 16 * (p / 8) + 8};
}

// The ROM offset of the current level's palette block as the level table places it.
int table_block()
{
    return static_cast<int>(level_table[view().cur_level].palette_offset);
}

// The block's bytes as the image holds them, for a test to set behind the journal's back.
unsigned char *table_block_for_test()
{
    return rom_for_test() + table_block();
}

std::vector<int> screen_copy()
{
    std::vector<int> pixels;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            pixels.push_back(screen_pixel(x, y));
    return pixels;
}

// A colour that none of the listed ROM offsets holds, so that writing it shows.
unsigned char fresh_colour(const std::vector<int> &offsets)
{
    for (int c = 0x3C;; c--) {
        bool used = false;
        for (int o : offsets)
            used = used || doc().byte(o) == c;
        if (!used)
            return static_cast<unsigned char>(c);
    }
}

void expect_filled(int x1, int y1, int x2, int y2, int colour)
{
    int wrong = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            wrong += screen_pixel(x, y) != colour;
    EXPECT_EQ(wrong, 0) << "(" << x1 << ", " << y1 << ")-(" << x2 << ", " << y2 << ") not all " << colour;
}

void expect_grid(int group)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            expect_filled(1 + 16 * c, 16 + 16 * r, 16 + 16 * c, 31 + 16 * r, 16 * group + 4 * r + c);
}

void expect_position(int p, int colour)
{
    expect_filled(1 + 16 * (p % 8), 97 + 16 * (p / 8), 16 + 16 * (p % 8), 112 + 16 * (p / 8), colour);
}

void expect_panel(const unsigned char *colours)
{
    for (int p = 0; p < 32; p++)
        expect_position(p, colours[p]);
}

// The readout of a pick at x 266 (grid) or 296 (positions).
void expect_readout(int x, int colour)
{
    char text[8];
    snprintf(text, sizeof text, "$%02x", colour);
    expect_text(text, x, 178, 48, 13);
    expect_filled(x, 190, x + 15, 205, colour);
}

// The working palette of level 0 (no level rules) for a frame's 16 bytes at ROM offset `frame`
// and the block's byte 0.
void expected_working(int frame, unsigned char universal, unsigned char *out)
{
    for (int i = 0; i < 16; i++)
        out[i] = i % 4 == 0 ? universal : doc().byte(frame + i);
}

// screen_bmp against a per-bit decode of the screen maps through the colours `pal`.
void expect_screen_rendered_with(const unsigned char *pal)
{
    const View &v = view();
    int wrong = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int g = 32 * (y / 8) + x / 8;
            const unsigned char *t = v.chr_tiles + 16 * v.screen_tile_map[g];
            wrong += bitmap_pixel(v.screen_bmp, x, y) != pal[v.screen_pal_map[g] + tile_pixel(t, x % 8, y % 8)];
        }
    EXPECT_EQ(wrong, 0);
}

void script_click_at(Point p, int buttons)
{
    script_click(p.x, p.y, buttons);
}

// Opens the palette editor over the main display (arg 1: the level's palette block, 0: the
// picture's palette), without what its opener does when it returns, plays the script queued so
// far in it, and closes it with Enter.
void run_palette_editor(int arg)
{
    push_mode(session(), palette_mode, {arg});
    script_key(KEY_ENTER);
    run_main_loop();
    EXPECT_EQ(session().mode_count, 1) << "Enter closes the editor";
    EXPECT_FALSE(holding());
}

// The image as in `before` except the listed ROM offsets, each holding its value.
void expect_image_with(std::vector<unsigned char> before, const std::vector<std::pair<int, int>> &changed)
{
    for (const auto &c : changed)
        before[ROM_HEADER_SIZE + c.first] = static_cast<unsigned char>(c.second);
    expect_image(before);
}

class PaletteEditor : public FreshEditor {};

// ---- The window -----------------------------------------------------------------------------

TEST_F(PaletteEditor, WindowIsDrawnAsLaidOut)
{
    palette_editor(session()).colour_group = 3;   // reset to 0 on entry
    run_palette_editor(1);
    struct Fill {
        int x1, y1, x2, y2, colour;
    };
    const Fill fills[] = {
        {1, 1, 64, 4, 1},        {1, 13, 64, 15, 1},         // title bar around "Palette"
        {1, 82, 128, 85, 10},    {1, 94, 128, 96, 10},       // title bar around "Level colors"
        {1, 163, 128, 166, 1},   {1, 175, 128, 177, 1},      // counter bar
        {0, 179, 129, 179, 29},  {0, 197, 129, 197, 29},     // button row
        {0, 180, 0, 196, 29},    {18, 180, 32, 196, 29},
        {50, 180, 64, 196, 29},  {129, 180, 129, 196, 29},
        {1, 180, 17, 184, 0},    {33, 180, 49, 184, 0},      // button faces
        {65, 180, 128, 184, 0},  {65, 193, 128, 196, 0},
        {1, 193, 17, 196, 0},    {33, 193, 49, 196, 0},
    };
    for (const Fill &f : fills)
        expect_filled(f.x1, f.y1, f.x2, f.y2, f.colour);
    // Frames: the outline pixels at corners and along the edges.
    const int frame_points[][3] = {
        {0, 0, 33},   {65, 0, 33},   {0, 80, 33},    {65, 80, 33},   {30, 0, 33},   {65, 40, 33},
        {0, 81, 42},  {129, 81, 42}, {0, 161, 42},   {129, 161, 42}, {70, 161, 42}, {129, 120, 42},
        {0, 162, 42}, {129, 162, 42}, {0, 178, 42},  {129, 178, 42},
    };
    for (const auto &p : frame_points)
        EXPECT_EQ(screen_pixel(p[0], p[1]), p[2]) << "(" << p[0] << ", " << p[1] << ")";
    expect_text("Palette", 2, 5, 48, 1);
    expect_text("Level colors", 2, 86, 48, 10);
    expect_text("Color cycle: 0", 2, 167, 48, 1);
    expect_text("-", 5, 185, 48, 29);
    expect_text("+", 37, 185, 48, 29);
    expect_text("LOCK OFF", 65, 185, 16, 29);
    expect_grid(0);
    EXPECT_EQ(palette_editor(session()).colour_group, 0);

    // The panel shows the working palette after the fix-ups: every fourth entry the universal colour.
    const int block = table_block();
    unsigned char want[32];
    expected_working(block, doc().byte(block), want);
    for (int i = 16; i < 32; i++)
        want[i] = i % 4 == 0 ? doc().byte(block) : doc().byte(block + i);
    expect_panel(want);
    // The last text background set stays in force.
    EXPECT_EQ(text_mode(29), 29);
}

TEST_F(PaletteEditor, LockOnIsShownWhenItIsKeptFromAnEarlierCall)
{
    palette_editor(session()).cycle_lock = 1;
    run_palette_editor(1);
    expect_text("LOCK ON ", 65, 185, 48, 29);
}

TEST_F(PaletteEditor, TheMainDisplaysKeysDoNothingHereNorAfterTheEditorCloses)
{
    const auto before = image_copy();
    for (int k : {KEY_F1, KEY_F2, KEY_LEFT, KEY_PGUP, KEY_A, KEY_F9})
        script_key(k);
    run_palette_editor(1);
    EXPECT_EQ(view().cur_level, 0);
    EXPECT_EQ(view().cur_screen, 0);
    EXPECT_EQ(view().cursor_cell, 0);
    expect_image(before);
}

// ---- The NES colour grid --------------------------------------------------------------------

TEST_F(PaletteEditor, TabStepsTheGroupAndFourPressesComeBackToColours0To15)
{
    for (int presses = 0; presses <= 5; presses++) {
        SCOPED_TRACE(presses);
        start_editor_for_test();
        for (int i = 0; i < presses; i++)
            script_key(KEY_TAB);
        run_palette_editor(1);
        EXPECT_EQ(palette_editor(session()).colour_group, presses % 4);
        expect_grid(presses % 4);
    }
}

TEST_F(PaletteEditor, HoldingTabStepsOnce)
{
    script_key_down(KEY_TAB);
    script_nothing(5);
    script_key_up(KEY_TAB);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).colour_group, 1);
}

TEST_F(PaletteEditor, RightClicksOnTheGridPickWithTheColumnFromXShiftedBy4)
{
    struct Case {
        int x, y, index;
    };
    const Case cases[] = {{2, 16, 0}, {63, 79, 15}, {16, 20, 1}, {15, 31, 0}, {17, 32, 5}, {40, 70, 14}};
    for (int group = 0; group < 4; group++)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "group " << group << " at (" << c.x << ", " << c.y << ")");
            start_editor_for_test();
            for (int i = 0; i < group; i++)
                script_key(KEY_TAB);
            script_click(c.x, c.y, 2);
            run_palette_editor(1);
            EXPECT_EQ(palette_editor(session()).picked_colour, 16 * group + c.index);
            expect_readout(266, 16 * group + c.index);
        }
}

TEST_F(PaletteEditor, BothButtonsOnTheGridPickAndTheLeftAloneDoesNothing)
{
    script_click(20, 40, 3);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).picked_colour, 5);

    // A left click on the grid, and right clicks just outside it, leave everything as it was.
    start_editor_for_test();
    run_palette_editor(1);
    const auto screen_before = screen_copy();
    const auto image_before = image_copy();
    start_editor_for_test();
    palette_editor(session()).picked_colour = 0;
    script_click(20, 40, 1);
    script_click(1, 40, 2);
    script_click(64, 40, 2);
    script_click(20, 15, 2);
    script_click(20, 80, 2);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).picked_colour, 0);
    EXPECT_EQ(screen_copy(), screen_before);
    expect_image(image_before);
}

// ---- Positions ------------------------------------------------------------------------------

TEST_F(PaletteEditor, PositionArithmeticForPicksAndAssignments)
{
    struct Case {
        int x, y, p;
    };
    const Case cases[] = {{2, 97, 0}, {20, 112, 9}, {127, 159, 31}, {128, 100, 8}, {17, 96 + 17, 9},
                          {128, 143, 24}, {2, 128, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") position " << c.p);
        // A right click picks the stored byte of position p.
        start_editor_for_test();
        for (int i = 0; i < 32; i++)
            table_block_for_test()[i] = static_cast<unsigned char>(0x10 + i);
        script_click(c.x, c.y, 2);
        run_palette_editor(1);
        EXPECT_EQ(palette_editor(session()).picked_colour, 0x10 + c.p);
        expect_readout(296, 0x10 + c.p);

        // A left click assigns the picked colour to it, and to nothing else.
        start_editor_for_test();
        const int at = static_cast<int>(level_table[0].palette_offset) + c.p;
        palette_editor(session()).picked_colour = fresh_colour({at});
        const auto before = image_copy();
        script_click(c.x, c.y, 1);
        run_palette_editor(1);
        expect_image(before, {at}, palette_editor(session()).picked_colour);
    }
}

TEST_F(PaletteEditor, ClicksPastThePositionsDoNothing)
{
    // x 1, y 160, x 128 in the last row, x 129.
    const Point dead[] = {{1, 100}, {1, 159}, {50, 160}, {128, 150}, {128, 159}, {129, 100}, {60, 96}};
    start_editor_for_test();
    run_palette_editor(1);
    const auto screen_before = screen_copy();
    for (const Point &d : dead)
        for (int buttons : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "(" << d.x << ", " << d.y << ") buttons " << buttons);
            start_editor_for_test();
            palette_editor(session()).picked_colour = 0x27;
            const auto before = image_copy();
            script_click_at(d, buttons);
            run_palette_editor(1);
            EXPECT_EQ(palette_editor(session()).picked_colour, 0x27);
            expect_image(before);
            EXPECT_EQ(screen_copy(), screen_before);
        }
}

TEST_F(PaletteEditor, ALeftClickBeforeAnyPickAssignsColour0)
{
    const int at = static_cast<int>(level_table[0].palette_offset) + 9;
    rom_for_test()[at] = 0x16;
    const auto before = image_copy();
    script_click_at(position_point(9), 1);
    run_palette_editor(1);
    expect_image(before, {at}, 0x00);
}

TEST_F(PaletteEditor, AnAssignmentReloadsTheWorkingPaletteAndRendersTheScreenAgain)
{
    const int at = static_cast<int>(level_table[0].palette_offset) + 6;
    palette_editor(session()).picked_colour = fresh_colour({at});
    move_objects_off_screen_0();   // no markers over the view
    script_click_at(position_point(6), 1);
    run_palette_editor(1);
    unsigned char want[16];
    expected_working(table_block(), doc().byte(table_block()), want);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(view().level_palette[i], want[i]) << i;
    EXPECT_EQ(view().level_palette[6], palette_editor(session()).picked_colour);
    expect_screen_rendered_with(want);
    // The main display was drawn again, and the window over it.
    EXPECT_TRUE(screen_view_shown(130, 0, 126, 240));
    expect_text("Palette", 2, 5, 48, 1);
}

TEST_F(PaletteEditor, ReadoutsAreNeverErased)
{
    for (int i = 0; i < 32; i++)
        table_block_for_test()[i] = static_cast<unsigned char>(0x10 + i);
    script_click(17, 33, 2);                 // grid: colour 5
    script_click_at(position_point(9), 2);   // position 9: 0x19
    script_click_at(position_point(3), 1);   // assignment: a refresh with a redraw of the display
    script_click_at(PLUS, 1);                // frame step: another refresh
    run_palette_editor(1);
    // What the main display does when the editor returns.
    redraw_display(view());
    expect_readout(266, 5);
    expect_readout(296, 0x19);
}

// ---- Colour-cycle frames --------------------------------------------------------------------

TEST_F(PaletteEditor, MinusAndPlusStepTheFrameWithAFirstStepOf32Bytes)
{
    struct Case {
        const char *steps;
        int frame;
        int offset;
    };
    // Level 0 has three colour-cycle frames.
    const Case cases[] = {{"", 0, 0},       {"-", 0, 0},       {"+", 1, 32},      {"++", 2, 48},
                          {"++-", 1, 32},   {"+-", 0, 0},      {"+++", 3, 64},    {"++++", 3, 64},
                          {"+++--", 1, 32}, {"++--", 0, 0},    {"++---+", 1, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        start_editor_for_test();
        ASSERT_EQ(view().cycle_count, 3);
        for (const char *s = c.steps; *s; s++)
            script_click_at(*s == '+' ? PLUS : MINUS, 1);
        // A pick of position 1 reads the frame shown.
        script_click_at(position_point(1), 2);
        run_palette_editor(1);
        EXPECT_EQ(palette_editor(session()).cycle_frame, c.frame);
        const int block = table_block();
        EXPECT_EQ(palette_editor(session()).picked_colour, doc().byte(block + c.offset + 1));
        char counter[24];
        snprintf(counter, sizeof counter, "Color cycle: %x", c.frame);
        expect_text(counter, 2, 167, 48, 1);
        if (*c.steps && strcmp(c.steps, "-") != 0) {
            // A step loads the frame's background colours and renders the screen with them.
            unsigned char want[16];
            expected_working(block + c.offset, doc().byte(block), want);
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(view().level_palette[i], want[i]) << i;
            expect_screen_rendered_with(want);
            expect_text("-", 5, 185, 48, 29);
            expect_text("+", 37, 185, 48, 29);
        }
    }
}

TEST_F(PaletteEditor, AStepLightsItsButtonWhileTheButtonIsHeldAndUnlightsItOnRelease)
{
    struct Case {
        const char *name;
        Point button;
        int label_x;
        int frame;   // after the press
    };
    const Case cases[] = {{"+", PLUS, 37, 1}, {"-", MINUS, 5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_editor_for_test();
        push_mode(session(), palette_mode, {1});
        if (c.frame == 0)
            script_click_at(PLUS, 1);   // to frame 1, so that "-" has a frame to go back to
        script_move(c.button.x, c.button.y);
        script_buttons(BUTTON_LEFT);
        script_nothing(3);
        run_main_loop();
        // The loop holds until the button is up; the button is lit meanwhile.
        EXPECT_TRUE(holding());
        EXPECT_EQ(palette_editor(session()).cycle_frame, c.frame);
        expect_text(c.name, c.label_x, 185, 16, 29);
        script_buttons(0);
        run_main_loop();
        EXPECT_FALSE(holding());
        EXPECT_EQ(palette_editor(session()).cycle_frame, c.frame);
        expect_text(c.name, c.label_x, 185, 48, 29);
        expect_text("-", 5, 185, 48, 29);
        expect_text("+", 37, 185, 48, 29);
        EXPECT_EQ(top_mode(session()).mode, &palette_mode);
    }
}

TEST_F(PaletteEditor, AMinusAtFrame0GivesNoFeedback)
{
    run_palette_editor(1);
    const auto screen_before = screen_copy();
    start_editor_for_test();
    script_click_at(MINUS, 1);
    run_palette_editor(1);
    EXPECT_EQ(screen_copy(), screen_before);
    EXPECT_EQ(palette_editor(session()).cycle_frame, 0);
}

TEST_F(PaletteEditor, EveryEntryStartsAtFrame0)
{
    script_click_at(PLUS, 1);
    script_click_at(PLUS, 1);
    run_palette_editor(1);
    ASSERT_EQ(palette_editor(session()).cycle_frame, 2);
    script_click_at(position_point(1), 2);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).cycle_frame, 0);
    EXPECT_EQ(palette_editor(session()).picked_colour, doc().byte(table_block() + 1));
}

// ---- Assignments with LOCK ------------------------------------------------------------------

TEST_F(PaletteEditor, LockOnWritesFrame0AndEveryFrameWhateverFrameIsShown)
{
    for (int frame = 0; frame <= 3; frame++) {
        SCOPED_TRACE(frame);
        start_editor_for_test();
        const int base = static_cast<int>(level_table[0].palette_offset);
        const std::vector<int> written = {base + 5, base + 37, base + 53, base + 69};
        palette_editor(session()).picked_colour = fresh_colour(written);
        const auto before = image_copy();
        for (int i = 0; i < frame; i++)
            script_click_at(PLUS, 1);
        script_click_at(LOCK, 1);
        script_click_at(position_point(5), 1);
        run_palette_editor(1);
        EXPECT_EQ(palette_editor(session()).cycle_lock, 1);
        expect_image(before, written, palette_editor(session()).picked_colour);
    }
}

TEST_F(PaletteEditor, LockOffAtFrame2WritesByte53Only)
{
    const int at = static_cast<int>(level_table[0].palette_offset) + 53;
    palette_editor(session()).picked_colour = fresh_colour({at});
    const auto before = image_copy();
    script_click_at(PLUS, 1);
    script_click_at(PLUS, 1);
    script_click_at(position_point(5), 1);
    run_palette_editor(1);
    expect_image(before, {at}, palette_editor(session()).picked_colour);
    EXPECT_EQ(view().level_palette[5], palette_editor(session()).picked_colour);
}

TEST_F(PaletteEditor, TheLockButtonTogglesAndDrawsOnTheTextBackgroundInForce)
{
    script_click_at(LOCK, 1);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).cycle_lock, 1);
    expect_text("LOCK ON ", 65, 185, 48, 29);

    script_click_at(LOCK, 2);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).cycle_lock, 0);
    expect_text("LOCK OFF", 65, 185, 16, 29);

    // The left edge at x 65 is not part of the button; x 128 is.
    script_click(65, 188, 1);
    script_click(128, 196, 1);
    run_palette_editor(1);
    EXPECT_EQ(palette_editor(session()).cycle_lock, 1);
}

TEST_F(PaletteEditor, ALevelWithoutFramesStaysAtFrame0AndLockWritesOneByte)
{
    for (int level : {7, 8}) {
        SCOPED_TRACE(level);
        start_editor_for_test();
        reload_level(level);
        ASSERT_EQ(view().cycle_count, 0);
        const int at = static_cast<int>(level_table[level].palette_offset) + 5;
        palette_editor(session()).picked_colour = fresh_colour({at});
        const auto before = image_copy();
        script_click_at(PLUS, 1);
        script_click_at(LOCK, 1);
        script_click_at(position_point(5), 1);
        run_palette_editor(1);
        EXPECT_EQ(palette_editor(session()).cycle_frame, 0);
        expect_text("Color cycle: 0", 2, 167, 48, 1);
        expect_image(before, {at}, palette_editor(session()).picked_colour);
    }
}

TEST_F(PaletteEditor, SpritePositionsAreTheBlocksBytes16To31InEveryFrame)
{
    struct Case {
        int frame, lock, p;
    };
    const Case cases[] = {{0, 0, 20}, {1, 0, 20}, {3, 0, 31}, {3, 1, 31}, {2, 1, 16}, {0, 1, 27},
                          {3, 0, 16}, {1, 1, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " lock " << c.lock << " p " << c.p);
        const int at = static_cast<int>(level_table[0].palette_offset) + c.p;

        // A pick reads the sprite colour whatever frame is shown.
        start_editor_for_test();
        for (int i = 0; i < c.frame; i++)
            script_click_at(PLUS, 1);
        script_click_at(position_point(c.p), 2);
        run_palette_editor(1);
        EXPECT_EQ(palette_editor(session()).picked_colour, doc().byte(at));

        // An assignment writes it, and nothing else, LOCK or not.
        start_editor_for_test();
        palette_editor(session()).cycle_lock = static_cast<unsigned char>(c.lock);
        palette_editor(session()).picked_colour = fresh_colour({at});
        const auto before = image_copy();
        for (int i = 0; i < c.frame; i++)
            script_click_at(PLUS, 1);
        script_click_at(position_point(c.p), 1);
        run_palette_editor(1);
        expect_image(before, {at}, palette_editor(session()).picked_colour);
    }
}

TEST_F(PaletteEditor, Level10SecondSectionEditsItsBlockButLockWritesTheLevelsOwnBlock)
{
    struct Case {
        int lock, frame, p;
        std::vector<int> written;   // ROM offsets
    };
    const int own = 0xBF02, second = 0xBF22;
    const Case cases[] = {
        {0, 0, 5, {second + 5}},
        {0, 1, 5, {second + 37}},
        {0, 2, 20, {second + 20}},
        {1, 0, 5, {own + 5, own + 37, own + 53}},
        {1, 2, 5, {own + 5, own + 37, own + 53}},
        {1, 1, 20, {own + 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock << " frame " << c.frame << " p " << c.p);
        start_editor_for_test();
        reload_level(10);
        for (int i = 0; i < 15; i++)
            change_screen(session(), {1});
        ASSERT_EQ(view().cur_screen, 15);
        ASSERT_EQ(view().level_rom_palette, static_cast<uint32_t>(second));
        ASSERT_EQ(view().cycle_count, 2);
        palette_editor(session()).cycle_lock = static_cast<unsigned char>(c.lock);
        palette_editor(session()).picked_colour = fresh_colour(c.written);
        const auto before = image_copy();
        for (int i = 0; i < c.frame; i++)
            script_click_at(PLUS, 1);
        script_click_at(position_point(c.p), 1);
        run_palette_editor(1);
        expect_image(before, c.written, palette_editor(session()).picked_colour);
        // The working palette comes from the second section's block.
        EXPECT_EQ(view().level_palette[1], doc().byte(second + (c.frame ? 16 * (c.frame + 1) : 0) + 1));
    }
}

// ---- Level 12's alternate colours ------------------------------------------------------------

constexpr int L12_BLOCK = 0x13F02;                                  // level 12's palette block
constexpr int L12_OWN = L12_BLOCK + 9;                              // its own colours 9-11
constexpr int L12_ALT = static_cast<int>(LEVEL12_ALT_COLOURS);      // shown on screen 1
constexpr int L12_COPY = static_cast<int>(LEVEL12_SYNC_COLOURS);    // the copy of its own
constexpr unsigned char OWN_COLOURS[3] = {0x11, 0x12, 0x13};
constexpr unsigned char ALT_COLOURS[3] = {0x21, 0x22, 0x23};
constexpr unsigned char STALE_COPY[3] = {0x31, 0x32, 0x33};

// Level 12 with its own colours, the alternate set and a stale copy of its own all different, on
// `screen` by navigation from screen 0 (0, 1, 16, 17 or 18). Navigation writes nothing.
void level12_on(int screen)
{
    start_editor_for_test();
    ASSERT_EQ(static_cast<int>(level_table[12].palette_offset), L12_BLOCK);
    for (int i = 0; i < 3; i++) {
        rom_for_test()[L12_OWN + i] = OWN_COLOURS[i];
        rom_for_test()[L12_ALT + i] = ALT_COLOURS[i];
        rom_for_test()[L12_COPY + i] = STALE_COPY[i];
    }
    reload_level(12);
    const auto loaded = image_copy();
    const int steps = screen == 0 ? 0 : screen == 1 ? 1 : screen - 14;   // 1 jumps to 16
    for (int i = 0; i < steps; i++)
        change_screen(session(), {1});
    ASSERT_EQ(view().cur_screen, screen);
    expect_image(loaded);
}

TEST_F(PaletteEditor, Level12OnScreen1ShowsAndPicksTheAlternateSetInFrame0Positions9To11)
{
    for (int screen : {1, 0, 16}) {
        SCOPED_TRACE(testing::Message() << "screen " << screen);
        level12_on(screen);
        const unsigned char *shown = screen == 1 ? ALT_COLOURS : OWN_COLOURS;
        push_mode(session(), palette_mode, {1});
        for (int i = 0; i < 3; i++)
            expect_position(9 + i, shown[i]);
        // Positions 8 and 12 around them are the universal colour.
        expect_position(8, doc().byte(L12_BLOCK));
        expect_position(12, doc().byte(L12_BLOCK));
        for (int i = 0; i < 3; i++) {
            script_click_at(position_point(9 + i), BUTTON_RIGHT);
            run_main_loop();
            EXPECT_EQ(palette_editor(session()).picked_colour, shown[i]) << "position " << 9 + i;
        }
        // Frame 1 shows its own bytes 9-11 on every screen.
        script_click_at(PLUS, BUTTON_LEFT);
        script_click_at(position_point(10), BUTTON_RIGHT);
        run_main_loop();
        EXPECT_EQ(palette_editor(session()).picked_colour, doc().byte(L12_BLOCK + 32 + 10));
        expect_position(10, doc().byte(L12_BLOCK + 32 + 10));
        // Back on frame 0, the set of the screen again.
        script_click_at(MINUS, BUTTON_LEFT);
        run_main_loop();
        expect_position(10, shown[1]);
    }
}

TEST_F(PaletteEditor, Level12AssignmentsWriteTheAlternateSetOnScreen1AndTheCopyWithTheOwnColours)
{
    constexpr int PICKED = -1;   // stands for the colour assigned
    struct Case {
        const char *name;
        int screen, frame, lock, p;
        std::vector<std::pair<int, int>> changed;   // ROM offset, value
    };
    const Case cases[] = {
        {"screen 1: the alternate set only", 1, 0, 0, 9, {{L12_ALT, PICKED}}},
        {"screen 1, position 11", 1, 0, 0, 11, {{L12_ALT + 2, PICKED}}},
        {"screen 1, position 8 is the block's", 1, 0, 0, 8, {{L12_BLOCK + 8, PICKED}}},
        {"screen 1, position 12 is the block's", 1, 0, 0, 12, {{L12_BLOCK + 12, PICKED}}},
        {"screen 1, frame 1 is the block's", 1, 1, 0, 9, {{L12_BLOCK + 32 + 9, PICKED}}},
        {"screen 1 with LOCK: the alternate set and every frame", 1, 0, 1, 10,
         {{L12_ALT + 1, PICKED},
          {L12_BLOCK + 32 + 10, PICKED},
          {L12_BLOCK + 48 + 10, PICKED},
          {L12_BLOCK + 64 + 10, PICKED},
          {L12_BLOCK + 80 + 10, PICKED}}},
        {"screen 0: the own colour and the whole copy", 0, 0, 0, 9,
         {{L12_OWN, PICKED}, {L12_COPY, PICKED}, {L12_COPY + 1, OWN_COLOURS[1]}, {L12_COPY + 2, OWN_COLOURS[2]}}},
        {"screen 16, position 11", 16, 0, 0, 11,
         {{L12_OWN + 2, PICKED}, {L12_COPY, OWN_COLOURS[0]}, {L12_COPY + 1, OWN_COLOURS[1]}, {L12_COPY + 2, PICKED}}},
        {"screen 17, position 10", 17, 0, 0, 10,
         {{L12_OWN + 1, PICKED}, {L12_COPY, OWN_COLOURS[0]}, {L12_COPY + 1, PICKED}, {L12_COPY + 2, OWN_COLOURS[2]}}},
        {"screen 0 with LOCK", 0, 0, 1, 10,
         {{L12_OWN + 1, PICKED},
          {L12_COPY, OWN_COLOURS[0]},
          {L12_COPY + 1, PICKED},
          {L12_COPY + 2, OWN_COLOURS[2]},
          {L12_BLOCK + 32 + 10, PICKED},
          {L12_BLOCK + 48 + 10, PICKED},
          {L12_BLOCK + 64 + 10, PICKED},
          {L12_BLOCK + 80 + 10, PICKED}}},
        {"screen 0, position 12 leaves the stale copy", 0, 0, 0, 12, {{L12_BLOCK + 12, PICKED}}},
        {"screen 0, frame 2 leaves the stale copy", 0, 2, 0, 9, {{L12_BLOCK + 48 + 9, PICKED}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        level12_on(c.screen);
        ASSERT_EQ(view().cycle_count, 4);
        std::vector<int> offsets = {L12_OWN, L12_OWN + 1, L12_OWN + 2, L12_ALT, L12_ALT + 1, L12_ALT + 2};
        for (const auto &w : c.changed)
            offsets.push_back(w.first);
        const unsigned char picked = fresh_colour(offsets);
        palette_editor(session()).picked_colour = picked;
        palette_editor(session()).cycle_lock = static_cast<unsigned char>(c.lock);
        const auto before = image_copy();
        const size_t steps = journal_step_count(doc());
        push_mode(session(), palette_mode, {1});
        for (int i = 0; i < c.frame; i++)
            script_click_at(PLUS, BUTTON_LEFT);
        script_click_at(position_point(c.p), BUTTON_LEFT);
        run_main_loop();
        std::vector<std::pair<int, int>> want = c.changed;
        for (auto &w : want)
            if (w.second == PICKED)
                w.second = picked;
        expect_image_with(before, want);
        EXPECT_EQ(journal_step_count(doc()), steps + 1) << "one step";
        // The working palette and the panel show the colour where it was assigned (positions 8
        // and 12 show the universal colour whatever their bytes hold).
        const bool shows = c.p % 4 != 0;
        if (shows) {
            EXPECT_EQ(view().level_palette[c.p], picked);
            expect_position(c.p, picked);
        }

        // Undo in the editor takes the whole step back, the copy with it.
        script_ctrl(1);
        script_key(KEY_Z);
        script_ctrl(0);
        run_main_loop();
        expect_image(before);
        if (shows)
            expect_position(c.p, before[ROM_HEADER_SIZE + c.changed[0].first]);
    }
}

// ---- Picture mode ---------------------------------------------------------------------------

TEST_F(PaletteEditor, PictureModeShowsThePicturePalette)
{
    run_palette_editor(0);
    expect_panel(doc().rom() + PICTURE_PALETTE);
    expect_text("Color cycle: 0", 2, 167, 48, 1);
}

TEST_F(PaletteEditor, PictureModePicksAndAssignsOnlyThePicturePalettesBytes)
{
    for (int p : {0, 5, 15, 16, 31}) {
        for (int lock : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " lock " << lock);
            start_editor_for_test();
            palette_editor(session()).cycle_lock = static_cast<unsigned char>(lock);
            script_click_at(position_point(p), 2);
            run_palette_editor(0);
            EXPECT_EQ(palette_editor(session()).picked_colour, doc().byte(PICTURE_PALETTE + p));

            start_editor_for_test();
            palette_editor(session()).cycle_lock = static_cast<unsigned char>(lock);
            palette_editor(session()).picked_colour = fresh_colour({PICTURE_PALETTE + p});
            const auto before = image_copy();
            script_click_at(position_point(p), 1);
            run_palette_editor(0);
            expect_image(before, {PICTURE_PALETTE + p}, palette_editor(session()).picked_colour);
            // The picture is rendered again (the screen right of it cleared to 250) and the panel
            // shows the picture palette.
            EXPECT_EQ(screen_pixel(300, 100), 250);
            expect_panel(doc().rom() + PICTURE_PALETTE);
        }
    }
}

TEST_F(PaletteEditor, PictureModeFrameButtonsDoNothingAndLockOnlyToggles)
{
    const auto before = image_copy();
    script_click_at(PLUS, 1);
    script_click_at(PLUS, 1);
    script_click_at(MINUS, 1);
    script_click_at(LOCK, 1);
    run_palette_editor(0);
    EXPECT_EQ(palette_editor(session()).cycle_frame, 0);
    EXPECT_EQ(palette_editor(session()).cycle_lock, 1);
    expect_text("Color cycle: 0", 2, 167, 48, 1);
    expect_text("+", 37, 185, 48, 29);
    expect_text("LOCK ON ", 65, 185, 48, 29);
    expect_image(before);
}

TEST_F(PaletteEditor, PickedColourIsKeptAcrossCallsAndModes)
{
    script_click(63, 79, 2);   // 0x0F
    run_palette_editor(0);
    const int at = static_cast<int>(level_table[0].palette_offset) + 2;
    rom_for_test()[at] = 0x21;
    const auto before = image_copy();
    script_click_at(position_point(2), 1);
    run_palette_editor(1);
    expect_image(before, {at}, 0x0F);
}

// ---- From the main loop ---------------------------------------------------------------------

TEST_F(PaletteEditor, F9InTheMainLoopOpensLevelModeAndRedrawsTheDisplayAfterwards)
{
    move_objects_off_screen_0();   // no markers over the view
    const int at = static_cast<int>(level_table[0].palette_offset) + 6;
    rom_for_test()[at] = 0x16;
    const auto before = image_copy();
    press(KEY_F9);
    ASSERT_EQ(top_mode(session()).mode, &palette_mode);
    EXPECT_EQ(top_mode(session()).arg.i, 1);
    script_click(63, 79, 2);                 // colour 0x0F
    script_click_at(position_point(6), 1);
    script_key(KEY_ENTER);
    EXPECT_EQ(run_main_loop(), 0);
    EXPECT_EQ(session().mode_count, 1);
    expect_image(before, {at}, 0x0F);
    // The main display is drawn again from the image: the window and its readouts are gone.
    EXPECT_TRUE(screen_view_shown(40, 40, 90, 158));
    EXPECT_TRUE(area_matches(screen, 256, 173, 64, 67, [](int, int) { return 13; }))
        << "a readout of the palette editor stayed";
}

} // namespace

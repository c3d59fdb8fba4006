// The cell clipboard of the main display: Shift and the left button drag a selection of cells (its
// corners in either order, framed in colour 0x21), Ctrl+A selects the screen where A alone opens the
// attribute editor, a plain click clears it; Ctrl+C and Ctrl+X copy the metatile numbers (the whole
// screen with nothing selected) and change no byte; Ctrl+V pastes them at the cursor, clipped at the
// screen's edges, on any screen of any level, as one undo step, and the title says how many cells
// it wrote, how many lie outside the level's strip range, or that nothing was copied yet.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/attribute_editor.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

struct Point {
    int x, y;
};

// The middle of cell (column c, row r) of the screen view.
Point cell(int c, int r) { return {32 * c + 16, 32 * r + 16}; }

uint32_t layout(int level, int screen)
{
    return level_table[level].layout_offset + 64u * static_cast<uint32_t>(screen);
}

// Shift and the left button pressed at the first point, dragged through the others, let go.
void select_drag(const std::vector<Point> &path)
{
    script_shift(1);
    script_move(path[0].x, path[0].y);
    script_buttons(BUTTON_LEFT);
    for (size_t k = 1; k < path.size(); k++)
        script_move(path[k].x, path[k].y);
    script_buttons(0);
    script_shift(0);
    script_nothing();
    run_main_loop();
}

// The cursor onto cell (c, r) with the arrow keys, from wherever it is.
void cursor_to(int c, int r)
{
    press_times(KEY_LEFT, 7);
    press_times(KEY_UP, 7);
    press_times(KEY_RIGHT, c);
    press_times(KEY_DOWN, r);
    ASSERT_EQ(view().cursor_cell, 8 * c + r);
}

std::string title_now()
{
    update_window_title(session());
    return window_title();
}

bool title_has(const std::string &words)
{
    return title_now().find(words) != std::string::npos;
}

// The clipboard holds columns c0..c1, rows r0..r1 of the layout bytes at `from`.
::testing::AssertionResult clipboard_holds(uint32_t from, int c0, int r0, int c1, int r1)
{
    const Session::Clipboard &clip = session().clipboard;
    if (clip.w != c1 - c0 + 1 || clip.h != r1 - r0 + 1)
        return ::testing::AssertionFailure() << "the clipboard is " << clip.w << "x" << clip.h;
    for (int c = 0; c < clip.w; c++)
        for (int r = 0; r < clip.h; r++)
            if (clip.cells[c * clip.h + r] != doc().byte(from + 8 * (c0 + c) + r0 + r))
                return ::testing::AssertionFailure() << "cell " << c << "," << r << " of the clipboard";
    return ::testing::AssertionSuccess();
}

// The selection's frame stands around columns c0..c1, rows r0..r1: its corners on the display
// (the bottom ones where the display reaches them).
::testing::AssertionResult frame_around(int c0, int r0, int c1, int r1)
{
    const int x0 = 32 * c0, y0 = 32 * r0, x1 = 32 * c1 + 31, y1 = std::min(32 * r1 + 31, 239);
    for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}, Point{x0 + 1, y0 + 1}})
        if (screen_pixel(p.x, p.y) != 0x21)
            return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") is " << screen_pixel(p.x, p.y);
    return ::testing::AssertionSuccess();
}

class CellClipboard : public FreshEditor {
protected:
    void SetUp() override
    {
        FreshEditor::SetUp();
        move_objects_off_screen_0();   // no marker over the frames
    }
};

// ---- Selecting ------------------------------------------------------------------------------

struct DragCase {
    const char *what;
    std::vector<Point> path;
    int c0, r0, c1, r1;
};
const DragCase drag_cases[] = {
    {"down and right", {cell(1, 2), cell(3, 5)}, 1, 2, 3, 5},
    {"up and left", {cell(3, 5), cell(1, 2)}, 1, 2, 3, 5},
    {"down and left", {cell(3, 2), cell(1, 5)}, 1, 2, 3, 5},
    {"up and right", {{32 + 1, 5 * 32 + 31}, {3 * 32 + 31, 2 * 32}}, 1, 2, 3, 5},
    {"one cell, no drag", {cell(4, 6)}, 4, 6, 4, 6},
    {"past the view's right and bottom edges", {cell(6, 6), {300, 239}}, 6, 6, 7, 7},
    {"out and back: the corner is where it ends", {cell(1, 1), cell(6, 6), cell(2, 3)}, 1, 1, 2, 3},
};

TEST(CellClipboardSelect, ADragSelectsTheRectangleOfItsCornersInEitherOrderAndCopiesIt)
{
    for (const DragCase &c : drag_cases) {
        SCOPED_TRACE(c.what);
        start_editor_for_test();
        move_objects_off_screen_0();
        const auto before = image_copy();
        select_drag(c.path);
        EXPECT_TRUE(frame_around(c.c0, c.r0, c.c1, c.r1));
        press_ctrl(KEY_C);
        EXPECT_TRUE(clipboard_holds(layout(0, 0), c.c0, c.r0, c.c1, c.r1));
        expect_image(before);
        EXPECT_EQ(journal_step_count(doc()), 0u);
    }
}

TEST_F(CellClipboard, CtrlASelectsTheScreenWhereAAloneOpensTheAttributeEditor)
{
    select_drag({cell(2, 2)});
    press_ctrl(KEY_A);
    EXPECT_EQ(session().mode_count, 1) << "no editor opened";
    EXPECT_TRUE(frame_around(0, 0, 7, 7));
    press_ctrl(KEY_C);
    EXPECT_TRUE(clipboard_holds(layout(0, 0), 0, 0, 7, 7));
    press(KEY_A);
    EXPECT_EQ(top_mode(session()).mode, &attribute_mode);
}

TEST(CellClipboardSelect, APlainClickOnTheScreenViewClearsTheSelection)
{
    for (const int button : {BUTTON_LEFT, BUTTON_RIGHT}) {
        SCOPED_TRACE(button == BUTTON_LEFT ? "left" : "right");
        start_editor_for_test();
        move_objects_off_screen_0();
        select_drag({cell(4, 4), cell(5, 5)});
        ASSERT_TRUE(frame_around(4, 4, 5, 5));
        script_click(cell(6, 1).x, cell(6, 1).y, button);
        run_main_loop();
        EXPECT_TRUE(screen_view_shown(4 * 32, 4 * 32, 64, 64)) << "no frame is left";
        press_ctrl(KEY_C);
        EXPECT_TRUE(clipboard_holds(layout(0, 0), 0, 0, 7, 7)) << "the whole screen is copied again";
    }
}

TEST_F(CellClipboard, EscapeStillQuitsWithASelection)
{
    select_drag({cell(1, 1), cell(2, 2)});
    script_key(KEY_ESC);
    EXPECT_EQ(run_main_loop(), 1);
}

// ---- Copying and pasting --------------------------------------------------------------------

TEST_F(CellClipboard, AWholeScreenPastedOntoAnotherMakesTheirLayoutsEqualAsOneStep)
{
    std::vector<int> screen0;   // screen 0 as rendered
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            screen0.push_back(bitmap_pixel(view().screen_bmp, x, y));
    press_ctrl(KEY_C);   // nothing selected: the whole screen
    press(KEY_PGUP);
    const auto before = image_copy();
    ASSERT_NE(copy_of(doc().rom() + layout(0, 0), 64), copy_of(doc().rom() + layout(0, 1), 64));
    press_ctrl(KEY_V);
    EXPECT_EQ(copy_of(doc().rom() + layout(0, 1), 64), copy_of(doc().rom() + layout(0, 0), 64));
    auto want = before;
    memcpy(want.data() + ROM_HEADER_SIZE + layout(0, 1), doc().rom() + layout(0, 0), 64);
    expect_image(want);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EXPECT_TRUE(title_has(" - 64 cells pasted")) << title_now();
    int differ = 0;
    for (int y = 0, i = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            differ += bitmap_pixel(view().screen_bmp, x, y) != screen0[i++];
    EXPECT_EQ(differ, 0) << "screen 1 is drawn again and looks as screen 0 did";

    press_ctrl(KEY_Z);
    expect_image(before);
    press_ctrl(KEY_Y);
    expect_image(want);
}

struct PasteCase {
    const char *what;
    int c0, r0, c1, r1;        // copied from level 0's screen 0
    int level, page_ups;       // pasted on this level after so many Page Ups
    int col, row;              // at the cursor's cell
    int written;
};
const PasteCase paste_cases[] = {
    {"the whole screen at cell (7,7): one byte", 0, 0, 7, 7, 0, 2, 7, 7, 1},
    {"the whole screen at cell (3,5)", 0, 0, 7, 7, 0, 2, 3, 5, 15},
    {"four by three at cell (6,6)", 1, 2, 4, 4, 0, 3, 6, 6, 4},
    {"four by three, unclipped", 1, 2, 4, 4, 0, 3, 0, 0, 12},
    {"onto level 12's screen 16", 0, 0, 7, 7, 12, 2, 0, 0, 64},
    {"onto level 12's screen 16 at cell (5,0)", 0, 0, 7, 7, 12, 2, 5, 0, 24},
};

TEST(CellClipboardPaste, PastesAtTheCursorClippedAtTheScreensEdgesOnAnyScreenOfAnyLevel)
{
    for (const PasteCase &c : paste_cases) {
        SCOPED_TRACE(c.what);
        start_editor_for_test();
        select_drag({cell(c.c0, c.r0), cell(c.c1, c.r1)});
        press_ctrl(KEY_C);
        const auto source = copy_of(doc().rom() + layout(0, 0), 64);
        press_times(KEY_F2, c.level);
        press_times(KEY_PGUP, c.page_ups);
        cursor_to(c.col, c.row);
        const int screen = view().cur_screen;
        const auto before = image_copy();
        auto want = before;
        int written = 0;
        for (int dc = 0; dc <= c.c1 - c.c0 && c.col + dc < 8; dc++)
            for (int dr = 0; dr <= c.r1 - c.r0 && c.row + dr < 8; dr++) {
                want[ROM_HEADER_SIZE + layout(c.level, screen) + 8 * (c.col + dc) + c.row + dr] =
                    source[8 * (c.c0 + dc) + c.r0 + dr];
                written++;
            }
        ASSERT_EQ(written, c.written);
        ASSERT_TRUE(want != before) << "the paste must change some byte";
        press_ctrl(KEY_V);
        expect_image(want);
        EXPECT_EQ(journal_step_count(doc()), 1u);
        char words[32];
        snprintf(words, sizeof words, " - %d cell%s pasted", c.written, c.written == 1 ? "" : "s");
        EXPECT_TRUE(title_has(words)) << title_now();
        press_ctrl(KEY_Z);
        expect_image(before);
    }
}

TEST_F(CellClipboard, ASelectionCopiedOnOneLevelPastesOnAnotherWithTheOutOfRangeWarning)
{
    // Cells (2,3), (3,2) and (1,3) of level 0's screen 0 hold $95, $90 and $f8: the first two lie in
    // level 8's range $90-$f7, all three beyond level 0's $00-$8f.
    rom_for_test()[layout(0, 0) + 8 * 2 + 3] = 0x95;
    rom_for_test()[layout(0, 0) + 8 * 3 + 2] = 0x90;
    rom_for_test()[layout(0, 0) + 8 * 1 + 3] = 0xF8;
    doc().mark_saved();
    reload_level(0);
    select_drag({cell(3, 3), cell(1, 2)});
    press_ctrl(KEY_C);
    for (const int other : {8 * 1 + 2, 8 * 2 + 2, 8 * 3 + 3})
        ASSERT_LT(doc().byte(layout(0, 0) + other), 0x90) << "the other cells hold level 0's metatiles";

    press_times(KEY_F2, 8);
    cursor_to(2, 1);
    auto want = image_copy();
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 2; r++)
            want[ROM_HEADER_SIZE + layout(8, 0) + 8 * (2 + c) + 1 + r] = doc().byte(layout(0, 0) + 8 * (1 + c) + 2 + r);
    press_ctrl(KEY_V);
    expect_image(want);
    EXPECT_TRUE(title_has(" - 6 cells pasted, 4 outside the strip's $90-$f7")) << title_now();

    // Back on level 0 the same six cells warn of the three that its range lacks.
    press_times(KEY_F1, 8);
    press(KEY_PGUP);
    press_ctrl(KEY_V);
    EXPECT_TRUE(title_has(" - 6 cells pasted, 3 outside the strip's $00-$8f")) << title_now();

    // Cells all in the range: no warning.
    select_drag({cell(5, 5), cell(6, 5)});
    press_ctrl(KEY_C);
    ASSERT_LT(doc().byte(layout(0, 1) + 8 * 5 + 5), 0x90);
    ASSERT_LT(doc().byte(layout(0, 1) + 8 * 6 + 5), 0x90);
    press_ctrl(KEY_V);
    const std::string title = title_now(), end = " - 2 cells pasted";
    EXPECT_EQ(title.substr(title.size() - std::min(title.size(), end.size())), end) << title;
}

TEST_F(CellClipboard, APasteWithNothingCopiedSaysSoAndChangesNothing)
{
    const auto before = image_copy();
    press_ctrl(KEY_V);
    expect_image(before);
    EXPECT_EQ(journal_step_count(doc()), 0u);
    EXPECT_TRUE(title_has(" - nothing copied yet")) << title_now();
    press(KEY_PGUP);
    EXPECT_FALSE(title_has("nothing copied")) << "the next command clears the words";
}

TEST_F(CellClipboard, CtrlXCopiesAsCtrlCDoesAndLeavesTheCells)
{
    select_drag({cell(2, 1), cell(4, 6)});
    const auto before = image_copy();
    press_ctrl(KEY_X);
    expect_image(before);
    EXPECT_EQ(journal_step_count(doc()), 0u);
    EXPECT_TRUE(clipboard_holds(layout(0, 0), 2, 1, 4, 6));
    press(KEY_PGUP);
    press_ctrl(KEY_V);
    for (int c = 0; c < 3; c++) {
        const unsigned char *from = doc().rom() + layout(0, 0) + 8 * (2 + c) + 1;
        EXPECT_EQ(copy_of(doc().rom() + layout(0, 1) + 8 * c, 6), copy_of(from, 6)) << "column " << c;
    }
}

} // namespace

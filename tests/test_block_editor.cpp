// The block editor (T): a stroke of the left button writes exactly the plane bits of the pixels it
// crosses into the tile's place in the image (a level's own tile, the shared tiles, the tiles that
// levels 9-11 share, level 10 on both sides of its swap, and nowhere for its blank tiles), as one
// undo step of the editor's own; the line between far-apart pointer positions is filled, a drag that
// leaves the block paints only where the pointer crossed it; the picks, Tab, the start, the title,
// leaving with Enter or a held Escape, and the main display drawn again from the image on return. Expected bytes come from the tile layout
// worked out here, never from the editor's own functions.
#include <allegro.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/metatile_editor.h"
#include "editors/block_editor.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

// ---- Display positions ----------------------------------------------------------------------

struct Point {
    int x, y;
};

// The middle of pixel (i, j) of the large block, and of block q on the sheet.
Point at(int i, int j) { return {160 + 6 * i + 3, 24 + 6 * j + 3}; }
Point sheet(int q) { return {8 + 16 * (q % 8) + 8, 24 + 16 * (q / 8) + 8}; }

// ---- Where the tiles are --------------------------------------------------------------------

// Tiles first.. of a level kept one after the other from ROM offset base.
struct TileRun {
    uint32_t base;
    int first;
    uint32_t place(int tile) const { return base + 16u * static_cast<uint32_t>(tile - first); }
};

const TileRun shared_tiles = {SHARED_TILES_OFFSET, 0};
const TileRun level0_own = {level_table[0].tiles_offset, 96};
const TileRun level9_to_11 = {level_table[9].tiles_offset, 96};   // levels 9, 10 and 11 read these
const TileRun level10_extra = {0xAA00, 160};                      // level 12 shows 208-223 as its 48-63
const TileRun level10_second = {LEVEL10_ALT_TILES, 16};           // screens 15 on

// Level 0's tiles: the shared ones below 96, its own from 96 on.
uint32_t level0_place(int tile)
{
    return tile < 96 ? shared_tiles.place(tile) : level0_own.place(tile);
}

// The tile of block q under pixel (i, j): top-left 4q, bottom-left 4q+1, top-right 4q+2,
// bottom-right 4q+3.
int tile_under(int q, int i, int j)
{
    return 4 * q + (i >= 8 ? 2 : 0) + (j >= 8 ? 1 : 0);
}

// Pixel (i, j) of a tile at ROM offset `place` in the image as it is now.
int image_pixel(uint32_t place, int i, int j)
{
    return tile_pixel(doc().rom() + place, i & 7, j & 7);
}

// `img` (a whole image file) with pixel (i, j) of the tile at `place` set to colour c.
void set_pixel(std::vector<unsigned char> &img, uint32_t place, int i, int j, int c)
{
    set_tile_pixel(img.data() + ROM_HEADER_SIZE + place, i & 7, j & 7, c);
}

// ---- Input ----------------------------------------------------------------------------------

// The left button pressed at the first point, dragged through the others and let go.
void stroke(const std::vector<Point> &path)
{
    script_move(path[0].x, path[0].y);
    script_buttons(BUTTON_LEFT);
    for (size_t k = 1; k < path.size(); k++)
        script_move(path[k].x, path[k].y);
    script_buttons(0);
    script_nothing();
    run_main_loop();
}

void pick_block(int q)
{
    script_click(sheet(q).x, sheet(q).y, BUTTON_RIGHT);
    run_main_loop();
}

// From level 0, screen 0: F2 to `level`, Page Up `screens` times.
void go_to(int level, int screens)
{
    press_times(KEY_F2, level);
    press_times(KEY_PGUP, screens);
}

void open_block_editor()
{
    press(KEY_T);
    ASSERT_EQ(top_mode(session()).mode, &block_mode);
}

// A fresh session on `level` after `screens` Page Ups, the block editor open on block q.
void open_on_block(int level, int screens, int q)
{
    start_editor_for_test();
    go_to(level, screens);
    open_block_editor();
    pick_block(q);
}

// Every pixel of block q of level 0 set to colour c in the image, the level loaded again: a pixel
// painted in another colour then stands out.
void fill_block(int q, int c)
{
    for (int k = 0; k < 4; k++) {
        unsigned char *tile = rom_for_test() + level0_place(4 * q + k);
        memset(tile, c & 1 ? 0xFF : 0, 8);
        memset(tile + 8, c & 2 ? 0xFF : 0, 8);
    }
    doc().mark_saved();
    reload_level(view().cur_level);
}

using Pixels = std::vector<std::pair<int, int>>;

// The pixels of block q (level 0) that hold colour c, by column.
Pixels pixels_of_colour(int q, int c)
{
    Pixels found;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            if (image_pixel(level0_place(tile_under(q, i, j)), i, j) == c)
                found.push_back({i, j});
    return found;
}

// The large block shows block q (level 0) in background palette p of the working palette.
::testing::AssertionResult large_block_shows(int q, int p)
{
    return area_matches(screen, 160, 24, 96, 96, [&](int x, int y) {
        const int i = x / 6, j = y / 6;
        return view().level_palette[4 * p + image_pixel(level0_place(tile_under(q, i, j)), i, j)];
    });
}

// A fresh session on level 0, block 30 filled with colour c, the block editor open on it.
void open_on_filled_block(int c)
{
    start_editor_for_test();
    fill_block(30, c);
    open_block_editor();
    pick_block(30);
}

// Sixteen different colours in the working palette, so that each background palette shows.
void distinct_colours()
{
    for (int k = 0; k < 16; k++)
        view().level_palette[k] = static_cast<unsigned char>(0x10 + k);
}

class BlockEditor : public FreshEditor {};

// ---- Strokes write the plane bits where the tile lives --------------------------------------

// A stroke through all four tiles, with jumps along a row and a column and to both outer columns:
// every pixel it crosses, in order.
const std::vector<Point> stroke_path = {at(6, 7), at(7, 7), at(8, 7), at(9, 8), at(8, 8), at(7, 8),
                                        at(6, 9), at(7, 9), at(0, 9), at(0, 15), at(15, 15), at(15, 0)};
Pixels stroke_pixels()
{
    Pixels p = {{6, 7}, {7, 7}, {8, 7}, {9, 8}, {8, 8}, {7, 8}, {6, 9}};
    for (int i = 7; i >= 0; i--)
        p.push_back({i, 9});
    for (int j = 10; j <= 15; j++)
        p.push_back({0, j});
    for (int i = 1; i <= 15; i++)
        p.push_back({i, 15});
    for (int j = 14; j >= 0; j--)
        p.push_back({15, j});
    return p;
}

struct PlaceCase {
    const char *what;
    int level, screens;   // Page Ups from screen 0
    int block;
    TileRun tiles;
    int colour;
    int other_level;      // a level that shows the same bytes, or -1
    int other_shift;      // its number for the tile, less ours
};

const PlaceCase place_cases[] = {
    {"a tile of level 0's own", 0, 0, 30, level0_own, 2, -1, 0},
    {"a shared tile, seen by level 13", 3, 0, 5, shared_tiles, 1, 13, 0},
    {"a tile that levels 9-11 share, seen by level 11", 9, 0, 30, level9_to_11, 3, 11, 0},
    {"level 10 before screen 15: a shared tile, seen by level 0", 10, 14, 10, shared_tiles, 2, 0, 0},
    {"level 10 from screen 15 on: its second section's tile", 10, 15, 10, level10_second, 2, -1, 0},
    {"level 10's extra tile that level 12 shows as tile 48", 10, 0, 52, level10_extra, 1, 12, -160},
};

TEST(BlockEditorStroke, WritesExactlyThePaintedBitsAtTheTilesPlaceAndUndoesAndRedoesWhole)
{
    for (const PlaceCase &c : place_cases) {
        SCOPED_TRACE(c.what);
        open_on_block(c.level, c.screens, c.block);
        press(KEY_1 + c.colour);
        const auto before = image_copy();
        auto want = before;
        for (const auto &p : stroke_pixels())
            set_pixel(want, c.tiles.place(tile_under(c.block, p.first, p.second)), p.first, p.second, c.colour);
        ASSERT_TRUE(want != before) << "the stroke must change some pixel";
        const size_t steps = journal_step_count(doc());

        stroke(stroke_path);
        expect_image(want);
        EXPECT_EQ(journal_step_count(doc()), steps + 1) << "one stroke, one step";
        // The large block shows the new pixels in its palette.
        for (const auto &p : stroke_pixels())
            EXPECT_EQ(screen_pixel(at(p.first, p.second).x, at(p.first, p.second).y),
                      view().level_palette[4 * block_editor(session()).palette + c.colour]);

        press_ctrl(KEY_Z);
        expect_image(before);
        press_ctrl(KEY_Y);
        expect_image(want);

        if (c.other_level >= 0) {
            press(KEY_ENTER);
            press_times(c.other_level > c.level ? KEY_F2 : KEY_F1, abs(c.other_level - c.level));
            ASSERT_EQ(view().cur_level, c.other_level);
            int wrong = 0;
            for (const auto &p : stroke_pixels()) {
                const int tile = tile_under(c.block, p.first, p.second) + c.other_shift;
                wrong += tile_pixel(view().chr_tiles + 16 * tile, p.first & 7, p.second & 7) != c.colour;
            }
            EXPECT_EQ(wrong, 0) << "level " << c.other_level << " shows the edit after its load";
        }
    }
}

TEST_F(BlockEditor, Level10sBlankTilesFromScreen15OnAreNotWritten)
{
    go_to(10, 15);
    open_block_editor();
    pick_block(59);   // tiles 236-239: 238 and 239 are blank in the second section
    press(KEY_3);
    const auto before = image_copy();
    auto want = before;
    for (int i = 5; i <= 7; i++)
        set_pixel(want, level10_second.place(236), i, 4, 2);
    ASSERT_TRUE(want != before);
    stroke({at(5, 4), at(11, 4)});   // 8-11 lie on tile 238
    expect_image(want);

    // A stroke over blank tiles only changes nothing and is no step.
    const size_t steps = journal_step_count(doc());
    const auto after = image_copy();
    stroke({at(8, 2), at(14, 2), at(14, 13)});
    expect_image(after);
    EXPECT_EQ(journal_step_count(doc()), steps);
}

// ---- The shape of a stroke ------------------------------------------------------------------

struct LineCase {
    const char *what;
    int i0, j0, i1, j1;
};
const LineCase line_cases[] = {
    {"a row, left to right", 0, 5, 15, 5}, {"a row, right to left", 14, 9, 1, 9},
    {"a column", 2, 0, 2, 15},             {"the diagonal", 0, 0, 15, 15},
    {"the other diagonal, upward", 0, 15, 15, 0}, {"a shallow slope", 0, 0, 15, 4},
    {"a steep slope, upward", 12, 15, 9, 1},
};

TEST(BlockEditorStroke, AFastDragFillsTheLineBetweenTwoFarApartPositions)
{
    for (const LineCase &c : line_cases) {
        SCOPED_TRACE(c.what);
        open_on_filled_block(0);
        press(KEY_4);
        stroke({at(c.i0, c.j0), at(c.i1, c.j1)});
        const auto painted = pixels_of_colour(30, 3);
        // One pixel for each step along the longer axis, within a pixel of the ideal line across
        // it (so the ends exactly): no gap and nothing beside it.
        const int di = c.i1 - c.i0, dj = c.j1 - c.j0, steps = std::max(abs(di), abs(dj));
        const bool along_i = abs(di) >= abs(dj);
        EXPECT_EQ(static_cast<int>(painted.size()), steps + 1);
        for (int n = 0; n <= steps; n++) {
            const int along = along_i ? c.i0 + n * ((di > 0) - (di < 0)) : c.j0 + n * ((dj > 0) - (dj < 0));
            const double across = along_i ? c.j0 + double(dj) * n / steps : c.i0 + double(di) * n / steps;
            int hits = 0;
            for (const auto &p : painted)
                if ((along_i ? p.first : p.second) == along) {
                    hits++;
                    EXPECT_LT(std::fabs((along_i ? p.second : p.first) - across), 1.0)
                        << "pixel (" << p.first << ", " << p.second << ") is off the line";
                }
            EXPECT_EQ(hits, 1) << "step " << n;
        }
    }
}

// Pixels (i0..i1, j) of a row, i0 <= i1.
Pixels row_of(int j, int i0, int i1)
{
    Pixels p;
    for (int i = i0; i <= i1; i++)
        p.push_back({i, j});
    return p;
}

struct ExitCase {
    const char *what;
    std::vector<Point> path;
    Pixels painted;
};
const ExitCase exit_cases[] = {
    {"out to the left and back", {at(0, 3), {155, at(0, 3).y}, {155, at(0, 12).y}, at(0, 12)}, {{0, 3}, {0, 12}}},
    {"out to the right and back", {at(15, 2), {262, at(15, 2).y}, {262, at(15, 13).y}, at(15, 13)},
     {{15, 2}, {15, 13}}},
    {"out at the top and back", {at(1, 0), {at(1, 0).x, 20}, {at(14, 0).x, 20}, at(14, 0)}, {{1, 0}, {14, 0}}},
    {"out at the bottom and back", {at(3, 15), {at(3, 15).x, 122}, {at(11, 15).x, 122}, at(11, 15)},
     {{3, 15}, {11, 15}}},
    {"out in one fast move: up to the edge", {at(8, 8), {300, at(8, 8).y}}, row_of(8, 8, 15)},
    {"out, then across in one move", {at(2, 10), {150, at(2, 10).y}, {300, at(2, 10).y}}, row_of(10, 0, 15)},
};

TEST(BlockEditorStroke, ADragThatLeavesTheBlockPaintsOnlyWhereThePointerCrossedIt)
{
    for (const ExitCase &c : exit_cases) {
        SCOPED_TRACE(c.what);
        open_on_filled_block(0);
        press(KEY_4);
        const size_t steps = journal_step_count(doc());
        stroke(c.path);
        Pixels want = c.painted;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(pixels_of_colour(30, 3), want);
        EXPECT_EQ(journal_step_count(doc()), steps + 1) << "still one stroke";
        EXPECT_EQ(block_editor(session()).block, 30) << "the button held over the sheet picks nothing";
    }
}

TEST_F(BlockEditor, AStrokeIsOneStepHoweverLongAndUndoReachesOnlyTheEditorsSteps)
{
    // A placement on the main display first: the block editor's undo must leave it.
    move_objects_off_screen_0();
    const uint32_t layout = level_table[0].layout_offset;
    script_click(5, 5, BUTTON_RIGHT);   // pick cell 0's metatile
    run_main_loop();
    ASSERT_NE(doc().byte(layout + 9), doc().byte(layout + 0));
    script_click(40, 40, BUTTON_LEFT);   // place it on cell 9
    run_main_loop();
    ASSERT_EQ(journal_step_count(doc()), 1u);
    const auto placed = image_copy();

    open_block_editor();
    pick_block(30);
    press(KEY_4);
    std::vector<Point> zigzag;
    for (int n = 0; n < 48; n++)
        zigzag.push_back(at(n % 16, (n / 16) * 5 + (n % 2)));
    stroke(zigzag);
    EXPECT_EQ(journal_step_count(doc()), 2u);
    press(KEY_2);
    stroke({at(3, 3), at(3, 12)});
    EXPECT_EQ(journal_step_count(doc()), 3u);
    const auto painted = image_copy();

    press_ctrl(KEY_Z);
    press_ctrl(KEY_Z);
    expect_image(placed);
    EXPECT_TRUE(large_block_shows(30, block_editor(session()).palette)) << "the block shows the undone image";
    press_ctrl(KEY_Z);   // the placement is not the editor's
    expect_image(placed);
    press_ctrl(KEY_Y);
    press_ctrl(KEY_Y);
    expect_image(painted);
    EXPECT_TRUE(large_block_shows(30, block_editor(session()).palette));
}

// ---- Picks, Tab and the start ---------------------------------------------------------------

TEST_F(BlockEditor, StartsOnTheCursorCellsTopLeftBlockInItsPaletteWithColour1)
{
    // Cell 19 (column 2, row 3) holds metatile m; its top-left definition byte names block 37 with
    // a high bit set, its attribute byte gives the top-left quarter palette 2 and the others 1, 2, 3.
    const uint32_t layout = level_table[0].layout_offset;
    const int m = doc().byte(layout + 19);
    rom_for_test()[level_table[0].metatile_offset + 4 * m] = 0x40 | 37;
    rom_for_test()[level_table[0].attr_offset + m] = 0xE6;
    doc().mark_saved();
    reload_level(0);
    press_times(KEY_RIGHT, 2);
    press_times(KEY_DOWN, 3);
    ASSERT_EQ(view().cursor_cell, 19);
    distinct_colours();

    open_block_editor();
    EXPECT_NE(std::string(window_title()).find("editing block $25"), std::string::npos) << window_title();
    EXPECT_TRUE(large_block_shows(37, 2));
    // Painting at once paints colour 1.
    auto want = image_copy();
    set_pixel(want, level0_place(tile_under(37, 15, 3)), 15, 3, 1);
    ASSERT_TRUE(want != image_copy()) << "pixel (15, 3) must hold another colour";
    stroke({at(15, 3)});
    expect_image(want);
}

TEST_F(BlockEditor, ARightClickInTheBlockPicksThatPixelsColourAndPaintsNothing)
{
    // Pixels 0-3 of row 0 of block 30 hold colours 0-3, and so do 4-7.
    unsigned char *tile = rom_for_test() + level0_place(120);
    tile[0] = 0x55;
    tile[8] = 0x33;
    doc().mark_saved();
    reload_level(0);
    open_block_editor();
    pick_block(30);
    for (int c : {0, 2, 3, 1}) {
        SCOPED_TRACE(c);
        ASSERT_EQ(image_pixel(level0_place(120), c, 0), c);
        const auto before = image_copy();
        script_click(at(c, 0).x, at(c, 0).y, BUTTON_RIGHT);
        run_main_loop();
        expect_image(before);
        // Pixel 4 + c + 1 holds the next colour; it is painted in the picked one.
        const int target = 4 + ((c + 1) & 3);
        auto want = before;
        set_pixel(want, level0_place(120), target, 0, c);
        stroke({at(target, 0)});
        expect_image(want);
    }
}

struct ColourPick {
    const char *what;
    int key;       // or 0: a left click at `click`
    Point click;
    int before;    // the colour picked before it
    int colour;    // the colour that then paints
};
const ColourPick colour_picks[] = {
    {"key 1", KEY_1, {0, 0}, 1, 0},
    {"key 2", KEY_2, {0, 0}, 0, 1},
    {"key 3", KEY_3, {0, 0}, 1, 2},
    {"key 4", KEY_4, {0, 0}, 1, 3},
    {"swatch 0, its top-left pixel", 0, {160, 128}, 1, 0},
    {"swatch 1, its bottom-right pixel", 0, {184 + 15, 128 + 15}, 0, 1},
    {"swatch 2", 0, {208 + 8, 136}, 1, 2},
    {"swatch 3, its top-right pixel", 0, {232 + 15, 128}, 1, 3},
    {"the gap after swatch 0 picks nothing", 0, {176, 136}, 2, 2},
    {"the gap after swatch 2 picks nothing", 0, {208 + 23, 136}, 3, 3},
};

TEST(BlockEditorPick, KeysOneToFourAndTheSwatchesPickTheColourThatPaints)
{
    for (const ColourPick &p : colour_picks) {
        SCOPED_TRACE(p.what);
        open_on_filled_block((p.colour + 2) & 3);
        press(KEY_1 + p.before);
        if (p.key) {
            press(p.key);
        } else {
            script_click(p.click.x, p.click.y, BUTTON_LEFT);
            run_main_loop();
        }
        auto want = image_copy();
        set_pixel(want, level0_place(tile_under(30, 9, 2)), 9, 2, p.colour);
        ASSERT_TRUE(want != image_copy());
        stroke({at(9, 2)});
        expect_image(want);
    }
}

TEST_F(BlockEditor, TabShowsTheBlockInTheNextPaletteAndChangesNoByte)
{
    distinct_colours();
    open_block_editor();
    pick_block(30);
    const int first = block_editor(session()).palette;
    const auto before = image_copy();
    for (int n = 1; n <= 4; n++) {
        press(KEY_TAB);
        EXPECT_TRUE(large_block_shows(30, (first + n) & 3)) << n << " Tabs";
    }
    expect_image(before);
    EXPECT_EQ(journal_step_count(doc()), 0u);
}

// ---- The title, leaving, the main display ---------------------------------------------------

struct TitleCase {
    int level, screens, block;
    const char *words;
};
const TitleCase title_cases[] = {
    {0, 0, 30, "editing block $1e, used by 1 level"},
    {0, 0, 5, "editing block $05, used by 14 levels"},
    {0, 0, 12, "editing block $0c, used by 13 levels"},   // level 12 shows other tiles as 48-63
    {9, 0, 30, "editing block $1e, used by 3 levels"},
    {10, 0, 52, "editing block $34, used by 2 levels"},   // with level 12's tiles 48-51
    {10, 15, 10, "editing block $0a, used by 1 level"},
    {10, 15, 2, "editing block $02, used by 14 levels"},
};

TEST(BlockEditorTitle, NamesTheBlockAndHowManyLevelsShowIt)
{
    for (const TitleCase &c : title_cases) {
        SCOPED_TRACE(c.words);
        open_on_block(c.level, c.screens, c.block);
        update_window_title(session());
        const std::string want = std::string(" - block editor (Enter: back) - ") + c.words + " - ";
        EXPECT_NE(std::string(window_title()).find(want), std::string::npos) << window_title();
    }
}

TEST(BlockEditorLeave, TheBlockAndMetatileEditorsGoBackOnEnterOrAHeldEscapeWithoutQuitting)
{
    for (const int editor : {KEY_T, KEY_M})
        for (const int key : {KEY_ENTER, KEY_ESC}) {
            SCOPED_TRACE(testing::Message() << (editor == KEY_T ? "T, " : "M, ")
                                            << (key == KEY_ENTER ? "Enter" : "Escape"));
            start_editor_for_test();
            press(editor);
            ASSERT_EQ(top_mode(session()).mode, editor == KEY_T ? &block_mode : &metatile_mode);
            script_key_down(key);
            script_nothing(4);
            script_key_up(key);
            script_nothing();
            EXPECT_EQ(run_main_loop(), 0);
            EXPECT_EQ(session().mode_count, 1);
            EXPECT_EQ(session().quit, QUIT_NONE);
            press(KEY_PGUP);
            EXPECT_EQ(view().cur_screen, 1) << "the main display takes keys again";
        }
}

TEST_F(BlockEditor, OnReturnTheMainDisplayShowsTheEditedTiles)
{
    move_objects_off_screen_0();
    open_block_editor();   // on cell 0's top-left block
    const int q = block_editor(session()).block;
    const auto before = image_copy();
    press(KEY_4);
    stroke({at(0, 0), at(15, 15)});
    press(KEY_1);
    stroke({at(15, 0), at(0, 15)});
    ASSERT_TRUE(image_copy() != before);
    press(KEY_ENTER);
    ASSERT_EQ(session().mode_count, 1);

    const unsigned m = doc().byte(level_table[0].layout_offset);
    ASSERT_EQ(doc().byte(level_table[0].metatile_offset + 4 * m) & 63, q) << "cell 0 shows the edited block";
    for (int cell = 0; cell < 64; cell++)
        EXPECT_TRUE(level0_cell_rendered(cell));
    EXPECT_TRUE(screen_view_shown(32, 0, 224, 240)) << "the display is drawn from it (right of the cursor)";
}

} // namespace

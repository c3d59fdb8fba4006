// The layout map: decoding of the run-length map into the 32x32 grid (also of maps that do not fit
// it), where each level finds its map, the cell colours, the drawing, and the view as a mode: the
// pointer readouts, drawn when the pointer comes to another cell, Enter that ends it, and F12 from
// the main display.
#include "tests/checks.h"
#include "tests/harness.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "editors/editors.h"
#include "editors/layout_map.h"
#include "render/render.h"

namespace {

struct Cell {
    int row, column;
    int value;
};

// Writes the map bytes into the image where the current level reads its map.
void put_map(const std::vector<unsigned char> &bytes)
{
    memcpy(rom_for_test() + view().layout_map_offset, bytes.data(), bytes.size());
}

std::vector<unsigned char> repeated(unsigned char b, int n)
{
    return std::vector<unsigned char>(static_cast<size_t>(n), b);
}

std::vector<unsigned char> joined(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The grid of the last decode(); filled with 0xEE before each, so that a cell the decoder leaves
// alone shows.
unsigned char decoded[1024];
unsigned char drawn[1024];   // what draw_layout_map decoded

// Decodes the map at ROM offset `offset` (by default where the current level reads its map).
void decode(uint32_t offset)
{
    memset(decoded, 0xEE, sizeof decoded);
    decode_layout_map(doc(), offset, decoded);
}

void decode() { decode(view().layout_map_offset); }

int grid_cell(const unsigned char *grid, int row, int column) { return grid[row * 32 + column]; }

// The whole grid must hold exactly the listed cells, every other cell 0.
void expect_grid(const std::vector<Cell> &cells, const unsigned char *grid = decoded)
{
    unsigned char expected[1024] = {};
    for (const Cell &c : cells)
        expected[c.row * 32 + c.column] = static_cast<unsigned char>(c.value);
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 32; c++)
            EXPECT_EQ(grid_cell(grid, r, c), expected[r * 32 + c]) << "cell (" << r << ", " << c << ")";
}

// The pixels of `text` drawn in the program's font at (x, y), compared with the same text drawn
// by Allegro itself on a scratch bitmap.
void expect_text_at(BITMAP *b, const char *text, int x, int y, int fg, int bg)
{
    BITMAP *want = create_bitmap(320, 240);
    ASSERT_NE(want, nullptr);
    clear_to_color(want, 99);
    textout_ex(want, font, text, x, y, fg, bg);
    const int w = text_length(font, text), h = text_height(font);
    int wrong = 0;
    for (int yy = y; yy < y + h; yy++)
        for (int xx = x; xx < x + w; xx++)
            if (getpixel(b, xx, yy) != getpixel(want, xx, yy))
                wrong++;
    destroy_bitmap(want);
    EXPECT_EQ(wrong, 0) << "text \"" << text << "\" at (" << x << ", " << y << ")";
}

// Every pixel of the rectangle x0..x1, y0..y1 has colour c.
void expect_filled(BITMAP *b, int x0, int y0, int x1, int y1, int c)
{
    int wrong = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (getpixel(b, x, y) != c)
                wrong++;
    EXPECT_EQ(wrong, 0) << "rectangle (" << x0 << ", " << y0 << ")-(" << x1 << ", " << y1
                        << ") colour " << c;
}

class LayoutMap : public FreshEditor {};

// ---- Decoding -------------------------------------------------------------------------------

struct DecodeCase {
    const char *name;
    std::vector<unsigned char> bytes;
    std::vector<Cell> cells;
};

// The screens on the path, in order: where each stands, its run, the run's end, the h-roll, and
// the boss; an upward turn on row 0 moves the screens placed before it down a row.
TEST_F(LayoutMap, APathFaultIsARunOfNothingAScreenOffTheGridOrTwoOnOneCell)
{
    const struct {
        std::vector<unsigned char> runs;
        const char *fault;   // a word of it, or null
    } cases[] = {
        {{0x41, 0x02}, nullptr},
        {{0x0F, 0x0E}, nullptr},                 // 31 screens and the boss: the grid's whole row
        {{0x0F, 0x0F}, "grid"},                  // the boss one past it
        {{0x41, 0x00, 0x02}, "0"},
        {{0x41, 0x80}, "one cell"},              // down, back up: the boss lands on screen 1
        {{0x81, 0x01}, nullptr},                 // up from row 0 moves the first run down
    };
    for (const auto &c : cases) {
        const char *fault = path_fault(c.runs.data(), static_cast<int>(c.runs.size()));
        if (!c.fault)
            EXPECT_EQ(fault, nullptr) << fault;
        else
            EXPECT_TRUE(fault && strstr(fault, c.fault)) << (fault ? fault : "no fault");
    }
}

// A new set of run bytes for a path keeps its count of runs and of screens, and what path_fault
// asks; the overview's edits keep bit 4 and never set both turns.
TEST(PathChange, KeepsTheRunsTheScreensAndTheBitsTheOverviewKeeps)
{
    using Runs = std::vector<unsigned char>;
    const Runs before = {0x42, 0x93, 0x21};   // 3 down, 4 up with bit 4, 2 h-roll
    struct Case {
        Runs after;
        const char *change_fault;   // a word of path_change_fault's, or null
        const char *bits_fault;     // of path_kept_bits_fault's
        int run;
    };
    const Case cases[] = {
        {{0x43, 0x92, 0x21}, nullptr, nullptr, -1},   // a run's end moved
        {{0x82, 0x53, 0x61}, nullptr, nullptr, -1},   // turns changed, a turn's 0x20 kept
        {{0x42, 0x93}, "number of runs", nullptr, -1},
        {{0x43, 0x93, 0x21}, "number of screens", nullptr, -1},
        {{0x44, 0x90, 0x22}, "two screens", nullptr, -1},
        {{0x42, 0x83, 0x21}, nullptr, "bit 4", 1},
        {{0x42, 0x93, 0x31}, nullptr, "bit 4", 2},
        {{0xC2, 0x93, 0x21}, nullptr, "not both", 0},
    };
    for (const Case &c : cases) {
        const char *change = path_change_fault(before, c.after);
        if (!c.change_fault)
            EXPECT_EQ(change, nullptr) << change;
        else
            EXPECT_TRUE(change && strstr(change, c.change_fault)) << (change ? change : "no fault");
        int run = -1;
        const char *bits = path_kept_bits_fault(before, c.after, &run);
        if (!c.bits_fault) {
            EXPECT_EQ(bits, nullptr) << bits;
        } else {
            EXPECT_TRUE(bits && strstr(bits, c.bits_fault)) << (bits ? bits : "no fault");
            EXPECT_EQ(run, c.run);
        }
    }
    // Both turns may stay where they were.
    int run = -1;
    EXPECT_EQ(path_kept_bits_fault({0xC2, 0x01}, {0xC1, 0x02}, &run), nullptr);
}

TEST_F(LayoutMap, ThePathListsItsScreensInOrderWithTheirRuns)
{
    put_map({0x41, 0x82, 0x81, 0x20, 0x00});   // 2 down, 3 up, 2 up (from row 0), 1 h-roll
    LevelPath path;
    decode_path(doc(), view().layout_map_offset, path);
    EXPECT_TRUE(path.closed);
    EXPECT_EQ(path.run_count, 4);
    struct Expected {
        int row, column, run;
        bool run_end, hroll;
    };
    const Expected expected[] = {
        {1, 0, 0, false, false}, {1, 1, 0, true, false},                            // row 0, moved down by the up
        {2, 1, 1, false, false}, {2, 2, 1, false, false}, {2, 3, 1, true, false},   // row 1 after the down turn
        {1, 3, 2, false, false}, {1, 4, 2, true, false},                            // row 0, then moved down
        {0, 4, 3, true, true},                                                      // row 0 after the up at row 0
        {0, 5, -1, false, false},                                                   // the boss
    };
    ASSERT_EQ(path.screens.size(), sizeof expected / sizeof expected[0]);
    for (size_t k = 0; k < path.screens.size(); k++) {
        SCOPED_TRACE("screen " + std::to_string(k));
        const PathScreen &p = path.screens[k];
        const Expected &e = expected[k];
        EXPECT_EQ(p.row, e.row);
        EXPECT_EQ(p.column, e.column);
        EXPECT_EQ(p.run, e.run);
        EXPECT_EQ(p.run_end, e.run_end);
        EXPECT_EQ(p.hroll, e.hroll);
    }
}

TEST_F(LayoutMap, DecodesRunsTurnsAndTheBossCell)
{
    const DecodeCase cases[] = {
        {"down turn", {0x42, 0x01, 0x00},
         {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 2, 4}, {1, 3, 5}, {1, 4, 0x46}}},
        {"up turn on row 0 moves the drawing down", {0x81, 0x00},
         {{1, 0, 1}, {1, 1, 2}, {0, 1, 0x43}}},
        {"h-roll on the run's last screen", {0x21, 0x00}, {{0, 0, 1}, {0, 1, 0x82}, {0, 2, 0x43}}},
        {"first byte 0", {0x00}, {{0, 0, 0x41}}},
        {"bit 4 is not used", {0x10, 0x00}, {{0, 0, 1}, {0, 1, 0x42}}},
        {"down beats up and h-roll", {0xE0, 0x00}, {{0, 0, 1}, {1, 0, 0x42}}},
        {"up beats h-roll", {0xA1, 0x00}, {{1, 0, 1}, {1, 1, 2}, {0, 1, 0x43}}},
        {"sixteen screens in one run", {0x0F, 0x00},
         {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 7}, {0, 7, 8},
          {0, 8, 9}, {0, 9, 10}, {0, 10, 11}, {0, 11, 12}, {0, 12, 13}, {0, 13, 14}, {0, 14, 15},
          {0, 15, 16}, {0, 16, 0x51}}},
        {"up turn from row 1 moves nothing", {0x41, 0x81, 0x00},
         {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 2, 4}, {0, 2, 0x45}}},
        // Down, up to row 0, then up again: both used rows move down, every column to the turn's.
        {"up turn on row 0 moves every used row", {0x41, 0x81, 0x81, 0x00},
         {{1, 0, 1}, {1, 1, 2}, {2, 1, 3}, {2, 2, 4}, {1, 2, 5}, {1, 3, 6}, {0, 3, 0x47}}},
    };
    for (const DecodeCase &t : cases) {
        SCOPED_TRACE(t.name);
        put_map(t.bytes);
        decode();   // into a grid of 0xEE: it is rebuilt, never added to
        expect_grid(t.cells);
    }
}

// ---- Where the map is -----------------------------------------------------------------------

TEST_F(LayoutMap, LevelZeroReadsItsMapAtTheTilesPlus0x1400)
{
    EXPECT_EQ(view().layout_map_offset, 0x2000u + 0x1400u);
    rom_for_test()[0x3400] = 0x21;
    rom_for_test()[0x3401] = 0x00;
    decode();
    expect_grid({{0, 0, 1}, {0, 1, 0x82}, {0, 2, 0x43}});
}

TEST_F(LayoutMap, LevelEightFindsItsMapBehindTheFirstZeroOfLevelZerosArea)
{
    const unsigned char area[] = {0x42, 0x01, 0x03, 0x00, 0x41, 0x00};
    memcpy(rom_for_test() + 0x3400, area, sizeof area);
    reload_level(8);
    EXPECT_EQ(view().layout_map_offset, 0x3404u);
    decode();
    expect_grid({{0, 0, 1}, {0, 1, 2}, {1, 1, 0x43}});
}

// ---- Maps that do not fit the grid ----------------------------------------------------------

TEST_F(LayoutMap, MapWithoutZeroEndsAtTheBufferEndAndMovedRowsPastRow31AreDropped)
{
    // 256 one-screen upward runs on row 0: each puts its screen in (0, 0) and moves column 0 down,
    // so only the last screens remain; the byte behind the 256 is never read. Cells hold the
    // counter's low 8 bits: screen 256 is 0 (an empty cell) and the boss, 257, is 0x01 | 0x40.
    put_map(joined({repeated(0x80, 256), {0x4F, 0x00}}));
    decode();
    std::vector<Cell> cells = {{0, 0, 0x41}};
    for (int r = 2; r < 32; r++)
        cells.push_back({r, 0, 257 - r});
    expect_grid(cells);
}

TEST_F(LayoutMap, MapWithoutZeroWhoseBossLiesOutsideTheGridPlacesNoBoss)
{
    put_map(repeated(0x0F, 256));   // 4096 screens to the right
    decode();
    std::vector<Cell> cells;
    for (int c = 0; c < 32; c++)
        cells.push_back({0, c, c + 1});
    expect_grid(cells);
}

// Row 0 holding screens 1-32, the rest of the grid empty.
std::vector<Cell> first_row_full()
{
    std::vector<Cell> cells;
    for (int c = 0; c < 32; c++)
        cells.push_back({0, c, c + 1});
    return cells;
}

TEST_F(LayoutMap, RunsPastColumn31AreDroppedWithoutWrappingIntoTheNextRow)
{
    std::vector<Cell> hroll_on_31 = first_row_full();
    hroll_on_31[31].value = 32 | 0x80;
    // A cell or mark at column 32 or beyond would land in row 1 if its index were not checked.
    const DecodeCase cases[] = {
        {"long runs, then down", {0x0F, 0x0F, 0x4F, 0x00}, first_row_full()},
        {"h-roll beyond column 31", {0x0F, 0x0F, 0x2F, 0x00}, first_row_full()},
        {"h-roll on column 31, boss beyond", {0x0F, 0x2F, 0x00}, hroll_on_31},
    };
    for (const DecodeCase &t : cases) {
        SCOPED_TRACE(t.name);
        put_map(t.bytes);
        decode();
        expect_grid(t.cells);
    }
}

TEST_F(LayoutMap, UpwardTurnThatPushesRowsBelowRow31DropsTheLastRow)
{
    // Down column 0 to row 31, two screens right, up column 1 to row 0, then an upward turn on
    // row 0: rows 0-30 move to 1-31 and the old row 31 (screens 32 and 33) is lost.
    put_map(joined({repeated(0x40, 31), {0x81}, repeated(0x80, 30), {0x81, 0x00}}));
    decode();
    std::vector<Cell> cells;
    for (int r = 1; r < 32; r++) {
        cells.push_back({r, 0, r});        // screens 1-31, one row lower
        cells.push_back({r, 1, 65 - r});   // screens 34-64 of the way up, one row lower
    }
    cells.push_back({1, 2, 65});
    cells.push_back({0, 2, 66 | 0x40});
    expect_grid(cells);
}

TEST_F(LayoutMap, ManyDownTurnsDropTheCellsBelowRow31)
{
    std::vector<Cell> straight, stairs;
    for (int r = 0; r < 32; r++) {
        straight.push_back({r, 0, r + 1});
        stairs.push_back({r, r, 2 * r + 1});
        if (r + 1 < 32)
            stairs.push_back({r, r + 1, 2 * r + 2});   // (31, 32) is outside: past the grid's end
    }
    const DecodeCase cases[] = {
        {"straight down", joined({repeated(0x40, 40), {0x00}}), straight},
        {"staircase past the corner", joined({repeated(0x41, 40), {0x00}}), stairs},
    };
    for (const DecodeCase &t : cases) {
        SCOPED_TRACE(t.name);
        put_map(t.bytes);
        decode();
        expect_grid(t.cells);
    }
}

TEST_F(LayoutMap, PathComingBackUpFromBelowTheGridIsDrawnAgainInside)
{
    // 34 down turns leave the grid at row 32; four two-screen upward runs come back, the last one
    // on row 31, and the boss ends on row 30.
    put_map(joined({repeated(0x40, 34), repeated(0x81, 4), {0x00}}));
    decode();
    std::vector<Cell> cells;
    for (int r = 0; r < 32; r++)
        cells.push_back({r, 0, r + 1});
    cells.push_back({31, 3, 41});
    cells.push_back({31, 4, 42});
    cells.push_back({30, 4, 43 | 0x40});
    expect_grid(cells);
}

TEST_F(LayoutMap, MapAtTheEndOfTheRomIsNotReadPastIt)
{
    // Two bytes before the end: the bytes behind the ROM read as the map's end.
    rom_for_test()[ROM_SIZE - 2] = 0x01;
    rom_for_test()[ROM_SIZE - 1] = 0x41;
    decode(ROM_SIZE - 2);
    expect_grid({{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {1, 3, 0x45}});

    decode(ROM_SIZE);
    expect_grid({{0, 0, 0x41}});
}

TEST_F(LayoutMap, RandomMapsWithoutZeroStayInsideTheGrid)
{
    // Maps of 256 non-zero bytes of every flag mix; the suite's sanitizer build catches any access
    // outside the buffer or the grid. No more cells are set than there are screens.
    uint32_t s = 12345;
    for (int round = 0; round < 300; round++) {
        std::vector<unsigned char> bytes(256);
        int screens = 1;
        for (unsigned char &b : bytes) {
            s = s * 1103515245u + 12345u;
            b = static_cast<unsigned char>(((s >> 16) % 255) + 1);
            screens += (b & 0x0F) + 1;
        }
        put_map(bytes);
        decode();
        int used = 0;
        for (unsigned char v : decoded)
            used += v != 0;
        ASSERT_LE(used, screens) << "round " << round;
    }
}

// ---- Colours and drawing --------------------------------------------------------------------

struct ColourCase {
    const char *name;
    std::vector<unsigned char> bytes;
    int cur_screen;
    int row, column;
    int colour;
};

TEST_F(LayoutMap, CellColoursFollowTheFirstMatchingRule)
{
    const ColourCase cases[] = {
        {"lone boss while on screen 0 is current", {0x00}, 0, 0, 0, 48},
        {"lone boss on another screen", {0x00}, 1, 0, 0, 22},
        {"first screen while on screen 0 is current", {0x21, 0x00}, 0, 0, 0, 48},
        {"first screen on another screen is start", {0x21, 0x00}, 1, 0, 0, 0},
        {"h-roll cell", {0x21, 0x00}, 0, 0, 1, 17},
        {"h-roll cell that is current", {0x21, 0x00}, 1, 0, 1, 48},
        {"boss cell", {0x21, 0x00}, 0, 0, 2, 22},
        {"boss cell that is current", {0x21, 0x00}, 2, 0, 2, 48},
        {"first screen with h-roll is h-roll, not start", {0x20, 0x00}, 1, 0, 0, 17},
        {"first screen with h-roll while current", {0x20, 0x00}, 0, 0, 0, 48},
        {"normal cell", {0x02, 0x00}, 0, 0, 1, 42},
        {"normal cell after a turn", {0x42, 0x01, 0x00}, 0, 1, 3, 42},
    };
    for (const ColourCase &t : cases) {
        SCOPED_TRACE(t.name);
        put_map(t.bytes);
        view().cur_screen = static_cast<unsigned char>(t.cur_screen);
        clear_to_color(screen, 5);
        draw_layout_map(doc(), view(), drawn);
        const int x = 8 * t.column, y = 8 * t.row;
        // Squares of 7x7 pixels; the grid lines at x, y run over their first column and row.
        expect_filled(screen, x + 1, y + 1, x + 6, y + 6, t.colour);
        expect_filled(screen, x + 7, y + 1, x + 7, y + 6, 13);
        expect_filled(screen, x + 1, y + 7, x + 6, y + 7, 13);
    }
}

TEST_F(LayoutMap, GridLinesAreDrawnOverTheSquaresAndTheMapFillsTheScreen)
{
    put_map({0x0F, 0x00});   // squares under the lines in row 0
    clear_to_color(screen, 5);
    draw_layout_map(doc(), view(), drawn);
    for (int y = 0; y <= 232; y += 8)
        expect_filled(screen, 0, y, 232, y, 48);
    for (int x = 0; x <= 232; x += 8)
        expect_filled(screen, x, 0, x, 232, 48);
    // Nothing right of x 232 or below y 232 on an empty part of the map: the whole display is
    // drawn, none of what was there before is left.
    expect_filled(screen, 233, 0, 319, 0, 13);
    expect_filled(screen, 233, 1, 239, 239, 13);
    expect_filled(screen, 0, 233, 319, 239, 13);
    expect_filled(screen, 1, 9, 7, 15, 13);   // row 1 is empty
    expect_filled(screen, 240, 100, 319, 239, 13);
    // What it drew is the map decoded into the view's grid.
    decode();
    EXPECT_EQ(0, memcmp(drawn, decoded, sizeof decoded));
}

TEST_F(LayoutMap, TitlesAndLegend)
{
    clear_to_color(screen, 5);
    draw_layout_map(doc(), view(), drawn);
    expect_text_at(screen, "LAYOUT", 240, 8, 48, 13);
    expect_text_at(screen, "EDITOR", 240, 16, 48, 13);
    expect_text_at(screen, "Legend:", 240, 32, 48, 13);
    const struct {
        int y, colour;
        const char *label;
    } legend[] = {
        {50, 42, "normal"}, {60, 17, "h-roll"}, {70, 22, "boss"}, {80, 48, "current"}, {90, 0, "start"},
    };
    for (const auto &e : legend) {
        SCOPED_TRACE(e.label);
        expect_filled(screen, 240, e.y, 246, e.y + 6, e.colour);
        expect_text_at(screen, e.label, 250, e.y, 48, 13);
    }
}

// ---- The view and its readouts --------------------------------------------------------------

// A path right along row 0 to column 12, then down column 12: the boss lands in (7, 12).
std::vector<unsigned char> map_to_cell_7_12() { return joined({{0x4C}, repeated(0x40, 6), {0x00}}); }

// Opens the map view over the main display, without what F12 does when it returns.
void open_map_view()
{
    push_mode(session(), layout_map_mode);
}

bool map_view_open()
{
    return top_mode(session()).mode == &layout_map_mode;
}

void expect_readout(const char *position, const char *number, const char *state)
{
    expect_text_at(screen, position, 240, 110, 33, 13);
    expect_text_at(screen, number, 240, 130, 36, 13);
    expect_text_at(screen, state, 240, 140, 36, 13);
}

// The three readout lines covered with colour 5, to see whether a pass draws them again.
void cover_readout()
{
    rectfill(screen, 240, 110, 319, 147, 5);
}

struct ReadoutCase {
    const char *name;
    std::vector<unsigned char> bytes;
    int x, y;
    const char *position, *number, *state;
};

TEST_F(LayoutMap, PointerReadouts)
{
    const ReadoutCase cases[] = {
        {"set cell (7, 12)", map_to_cell_7_12(), 100, 61, "$00c:$007", "$00d8", "SET  "},
        {"clear cell (7, 12)", {0x00}, 100, 61, "$00c:$007", "$00d8", "CLEAR"},
        {"top left", {0x00}, 0, 0, "$000:$000", "$0001", "SET  "},
        // Right of x 255 the column is 32-39 and the state is that of a cell in the next row.
        {"column 32 reads (8, 0): set", joined({repeated(0x40, 8), {0x00}}), 260, 61, "$020:$007",
         "$00ec", "SET  "},
        {"column 32 reads (8, 0): clear", joined({repeated(0x40, 7), {0x00}}), 260, 61,
         "$020:$007", "$00ec", "CLEAR"},
        {"bottom right corner", {0x00}, 319, 239, "$027:$01d", "$0371", "CLEAR"},
    };
    for (const ReadoutCase &t : cases) {
        SCOPED_TRACE(t.name);
        start_editor_for_test();
        put_map(t.bytes);
        open_map_view();
        script_move(t.x, t.y);
        run_main_loop();
        ASSERT_TRUE(map_view_open());
        expect_readout(t.position, t.number, t.state);
    }
}

TEST_F(LayoutMap, SetCoversClearWhenThePointerMoves)
{
    put_map(map_to_cell_7_12());
    open_map_view();
    script_move(0, 100);     // row 12: clear
    script_move(100, 61);    // cell (7, 12): set
    run_main_loop();
    expect_text_at(screen, "SET  ", 240, 140, 36, 13);
}

TEST_F(LayoutMap, TheReadoutIsDrawnWhenThePointerComesToAnotherCellOnly)
{
    put_map(map_to_cell_7_12());
    set_input_idle(100, 61);   // cell (7, 12)
    open_map_view();
    script_nothing();
    run_main_loop();
    // The first pass draws it for the pointer where it is.
    expect_readout("$00c:$007", "$00d8", "SET  ");

    // Moves within the cell draw nothing, ...
    cover_readout();
    script_move(96, 56);
    script_move(103, 63);
    run_main_loop();
    expect_filled(screen, 240, 110, 319, 147, 5);
    // ... a move to the next cell draws it.
    script_move(104, 63);
    run_main_loop();
    expect_readout("$00d:$007", "$00d9", "CLEAR");

    // Right of x 255 a place reads the cell of the next row: moving between the two is still a
    // move to another place, whose readout differs.
    script_move(260, 61);   // column 32, row 7: the cell of (8, 0)
    run_main_loop();
    expect_readout("$020:$007", "$00ec", "CLEAR");
    script_move(4, 69);     // column 0, row 8
    run_main_loop();
    expect_readout("$000:$008", "$00e9", "CLEAR");

    // A pointer outside the display draws nothing; back in the cell it left, nothing is drawn
    // again either: the readout for it is still there.
    cover_readout();
    script_move(-1, 10);
    script_move(5, 70);
    run_main_loop();
    expect_filled(screen, 240, 110, 319, 147, 5);

    // Opened again with the pointer where it was, the view draws the readout at once.
    press(KEY_ENTER);
    open_map_view();
    script_nothing();
    run_main_loop();
    expect_readout("$000:$008", "$00e9", "CLEAR");
}

TEST_F(LayoutMap, NoReadoutWithThePointerOutsideTheScreen)
{
    const int points[][2] = {{320, 10}, {10, 240}, {-1, 10}, {10, -8}, {-4000, -4000}};
    for (const auto &p : points) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        start_editor_for_test();
        set_input_idle(p[0], p[1]);
        open_map_view();
        script_nothing();
        run_main_loop();
        ASSERT_TRUE(map_view_open());
        expect_filled(screen, 240, 100, 319, 160, 13);
    }
}

TEST_F(LayoutMap, EnterEndsTheViewWithTheScreenClearedAndNothingElseChanged)
{
    put_map({0x42, 0x01, 0x00});
    view().cur_screen = 3;
    const auto before = image_copy();
    open_map_view();
    script_move(100, 61);
    script_move(20, 20);
    script_key(KEY_ENTER);
    run_main_loop();
    EXPECT_EQ(session().mode_count, 1);
    expect_filled(screen, 0, 0, 319, 239, 13);
    expect_image(before);
    EXPECT_EQ(journal_step_count(doc()), 0u);
    EXPECT_EQ(view().cur_screen, 3);
    // The grid keeps the last map.
    EXPECT_EQ(grid_cell(layout_map_grid(session()), 1, 4), 0x46);
}

TEST_F(LayoutMap, OnlyEnterAndEscapeEndTheView)
{
    for (const int leave : {KEY_ENTER, KEY_ESC}) {
        SCOPED_TRACE(leave == KEY_ENTER ? "Enter" : "Escape");
        open_map_view();
        script_key(KEY_F12);
        script_key(KEY_SPACE);
        script_key(KEY_F2);
        script_buttons(1);
        script_buttons(0);
        EXPECT_EQ(run_main_loop(), 0);
        EXPECT_TRUE(map_view_open());
        EXPECT_FALSE(holding());
        script_key(leave);
        EXPECT_EQ(run_main_loop(), 0) << "Escape leaves the view, it does not quit";
        EXPECT_EQ(session().mode_count, 1);
        expect_filled(screen, 0, 0, 319, 239, 13);
    }
}

TEST_F(LayoutMap, ViewRebuildsTheGridEveryTimeItOpens)
{
    put_map({0x0F, 0x0F, 0x00});
    open_map_view();
    press(KEY_ENTER);
    EXPECT_EQ(grid_cell(layout_map_grid(session()), 0, 31), 32);
    put_map({0x00});
    open_map_view();
    press(KEY_ENTER);
    expect_grid({{0, 0, 0x41}}, layout_map_grid(session()));
}

// ---- From the main display ------------------------------------------------------------------

TEST_F(LayoutMap, F12OpensTheViewAndTheMainDisplayComesBackHeldUntilF12IsUp)
{
    move_objects_off_screen_0();   // no markers over the view
    script_key_down(KEY_F12);
    run_main_loop();
    ASSERT_TRUE(map_view_open());
    expect_text_at(screen, "LAYOUT", 240, 8, 48, 13);

    script_key(KEY_ENTER);
    run_main_loop();
    EXPECT_EQ(session().mode_count, 1);
    // The main display is drawn again: the view, the strip's and the preview's frames.
    EXPECT_TRUE(screen_view_shown(40, 40, 216, 200));
    EXPECT_EQ(screen_pixel(285, 0), 48);
    EXPECT_EQ(screen_pixel(285, 139), 16);
    expect_held_until_up(KEY_F12);
}

} // namespace

// The metatile editor (M): a left click on a quarter makes the picked block that quarter's
// definition byte and changes no other byte, as one undo step of the editor's own; the picks from
// the sheet and the quarters, the start on the top-left quarter's block, the sheet in the palette of
// the quarter chosen last, Tab and ` through the level's strip range with wrapping, the title's
// count of cells, and the main display drawn again from the image on return. What the quarters and
// the sheet show is checked against a per-bit decoder of the tiles, never the editor's drawing.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/metatile_editor.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

// ---- Level 0's metatile on the cursor's cell ------------------------------------------------

// Quarters in the order of the definition bytes: top-left, bottom-left, top-right, bottom-right,
// where they stand at four times their size, and the shift of each one's palette in the attribute
// byte (NES order: top-left, top-right, bottom-left, bottom-right from bit 0 up).
struct Quarter {
    int x, y;
    int attr_shift;
};
const Quarter quarters[4] = {{8, 24, 0}, {8, 88, 4}, {72, 24, 2}, {72, 88, 6}};

constexpr unsigned char FIRST_DEFS[4] = {3, 17, 30, 45};
constexpr unsigned char ATTR = 0xE4;   // palettes 0 (top-left), 2 (bottom-left), 1 (top-right), 3

int metatile() { return doc().byte(level_table[view().cur_level].layout_offset + view().cursor_cell); }

uint32_t definition(int level, int m, int quarter)
{
    return level_table[level].metatile_offset + 4u * static_cast<uint32_t>(m) + static_cast<uint32_t>(quarter);
}

int quarter_palette(int k) { return (ATTR >> quarters[k].attr_shift) & 3; }

struct Spot {
    int x, y;
};
Spot sheet(int q) { return {168 + 16 * (q % 8) + 8, 24 + 16 * (q / 8) + 8}; }

// Pixel (i, j), 0-15, of level 0's block q as the image holds it: tiles 4q (top-left), 4q+1
// (bottom-left), 4q+2 (top-right), 4q+3 (bottom-right), the shared ones below 96.
int block_pixel_of_image(int q, int i, int j)
{
    const int tile = 4 * q + (i >= 8 ? 2 : 0) + (j >= 8 ? 1 : 0);
    const uint32_t place =
        tile < 96 ? SHARED_TILES_OFFSET + 16u * tile : level_table[0].tiles_offset + 16u * (tile - 96);
    return tile_pixel(doc().rom() + place, i & 7, j & 7);
}

// The display at (x0, y0) shows level 0's block q at `scale` times its size in palette p.
::testing::AssertionResult block_shown(int x0, int y0, int scale, int q, int p)
{
    return area_matches(screen, x0, y0, 16 * scale, 16 * scale, [&](int x, int y) {
        return view().level_palette[4 * p + block_pixel_of_image(q, x / scale, y / scale)];
    });
}

// Quarter k shows its definition byte's block in its palette.
::testing::AssertionResult quarter_shown(int k)
{
    return block_shown(quarters[k].x, quarters[k].y, 4, doc().byte(definition(0, metatile(), k)) & 63,
                       quarter_palette(k));
}

// The sheet and the pixel around it: the 64 blocks in palette p, a frame of colour 48 around the
// picked block, the background (13) elsewhere.
::testing::AssertionResult sheet_shown(int p, int picked)
{
    const int fx0 = 167 + 16 * (picked % 8), fy0 = 23 + 16 * (picked / 8), fx1 = fx0 + 17, fy1 = fy0 + 17;
    return area_matches(screen, 167, 23, 130, 130, [&](int x, int y) {
        const int X = 167 + x, Y = 23 + y;
        const bool across = X >= fx0 && X <= fx1, down = Y >= fy0 && Y <= fy1;
        if (((X == fx0 || X == fx1) && down) || ((Y == fy0 || Y == fy1) && across))
            return 48;
        if (X < 168 || X > 295 || Y < 24 || Y > 151)
            return 13;
        const int q = (X - 168) / 16 + 8 * ((Y - 24) / 16);
        return static_cast<int>(view().level_palette[4 * p + block_pixel_of_image(q, (X - 168) % 16, (Y - 24) % 16)]);
    });
}

void click(Spot s, int button)
{
    script_click(s.x, s.y, button);
    run_main_loop();
}

void open_metatile_editor()
{
    press(KEY_M);
    ASSERT_EQ(top_mode(session()).mode, &metatile_mode);
}

// Level 0 with cell 0's metatile defined by FIRST_DEFS and ATTR, sixteen different colours in the
// working palette so that each quarter's palette shows, and the metatile editor open on it.
void open_on_fixture()
{
    start_editor_for_test();
    const int m = doc().byte(level_table[0].layout_offset);
    for (int k = 0; k < 4; k++)
        rom_for_test()[definition(0, m, k)] = FIRST_DEFS[k];
    rom_for_test()[level_table[0].attr_offset + m] = ATTR;
    doc().mark_saved();
    reload_level(0);
    for (int k = 0; k < 16; k++)
        view().level_palette[k] = static_cast<unsigned char>(0x10 + k);
    open_metatile_editor();
}

// ---- A quarter set --------------------------------------------------------------------------

struct QuarterClick {
    Spot at;
    int quarter;
};
const QuarterClick quarter_clicks[] = {
    {{8, 24}, 0},  {{71, 87}, 0},  {{8, 88}, 1},   {{71, 151}, 1},
    {{72, 24}, 2}, {{135, 87}, 2}, {{72, 88}, 3}, {{135, 151}, 3},
};

TEST(MetatileEditor, ALeftClickOnAQuarterSetsExactlyItsDefinitionByteAsOneStep)
{
    for (const QuarterClick &c : quarter_clicks) {
        SCOPED_TRACE(testing::Message() << "(" << c.at.x << ", " << c.at.y << ")");
        open_on_fixture();
        click(sheet(52), BUTTON_RIGHT);
        const auto before = image_copy();
        const uint32_t changed = definition(0, metatile(), c.quarter);
        click(c.at, BUTTON_LEFT);
        expect_image(before, static_cast<int>(changed), 52);
        EXPECT_EQ(journal_step_count(doc()), 1u);
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(quarter_shown(k)) << "quarter " << k;
        const auto after = image_copy();

        press_ctrl(KEY_Z);
        expect_image(before);
        EXPECT_TRUE(quarter_shown(c.quarter)) << "the undone block shows";
        press_ctrl(KEY_Y);
        expect_image(after);
        EXPECT_TRUE(quarter_shown(c.quarter));
    }
}

TEST(MetatileEditor, StartsWithTheTopLeftBlockPickedAndARightClickOnAQuarterPicksItsBlock)
{
    open_on_fixture();
    const int m = metatile();
    auto before = image_copy();
    click({100, 120}, BUTTON_LEFT);   // the bottom-right quarter
    expect_image(before, static_cast<int>(definition(0, m, 3)), FIRST_DEFS[0]);

    before = image_copy();
    click({100, 30}, BUTTON_RIGHT);   // the top-right quarter: a pick, no edit
    expect_image(before);
    click({20, 100}, BUTTON_LEFT);    // onto the bottom-left one
    expect_image(before, static_cast<int>(definition(0, m, 1)), FIRST_DEFS[2]);
}

TEST(MetatileEditor, TheSheetShowsTheBlocksInThePaletteOfTheQuarterChosenLastAndFramesThePick)
{
    open_on_fixture();
    EXPECT_TRUE(sheet_shown(quarter_palette(0), FIRST_DEFS[0])) << "at the start: the top-left quarter's";
    for (const int k : {3, 1, 2, 0}) {
        SCOPED_TRACE(testing::Message() << "quarter " << k);
        click({quarters[k].x + 30, quarters[k].y + 30}, BUTTON_RIGHT);
        EXPECT_TRUE(sheet_shown(quarter_palette(k), FIRST_DEFS[k]));
    }
    click(sheet(63), BUTTON_RIGHT);
    EXPECT_TRUE(sheet_shown(quarter_palette(0), 63));
    click({quarters[1].x, quarters[1].y}, BUTTON_LEFT);   // a set chooses the quarter too
    EXPECT_TRUE(sheet_shown(quarter_palette(1), 63));
}

// ---- Tab and `, the title -------------------------------------------------------------------

struct StepCase {
    int level;
    int first;          // the metatile on the cursor's cell
    const char *keys;   // 't' Tab, '`' the key under Escape
    int shown;
};
const StepCase step_cases[] = {
    {8, 0xA0, "t", 0xA1},   {8, 0xA0, "`", 0x9F},  {8, 0xA0, "tt`", 0xA1},
    {8, 0xF7, "t", 0x90},   {8, 0x90, "`", 0xF7},  // the range's ends wrap
    {8, 0x10, "t", 0x90},   {8, 0x10, "`", 0xF7},  // from below the range: into it at an end
    {8, 0xFC, "t", 0x90},   {8, 0xFC, "`", 0xF7},  // from above it
    {7, 0xFF, "t", 0x00},   {7, 0x00, "`", 0xFF},  // a range of all 256
};

TEST(MetatileEditor, TabAndTheBackquoteStepThroughTheStripRangeWrappingAndTheSetGoesThere)
{
    for (const StepCase &c : step_cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " from $" << std::hex << c.first << " by " << c.keys);
        start_editor_for_test();
        rom_for_test()[level_table[c.level].layout_offset] = static_cast<unsigned char>(c.first);
        doc().mark_saved();
        press_times(KEY_F2, c.level);
        open_metatile_editor();
        for (const char *k = c.keys; *k; k++)
            press(*k == 't' ? KEY_TAB : KEY_TILDE);
        char words[40];
        snprintf(words, sizeof words, " - editing $%02x, used in ", c.shown);
        EXPECT_NE(std::string(window_title()).find(words), std::string::npos) << window_title();

        click(sheet(9), BUTTON_RIGHT);
        const auto before = image_copy();
        const uint32_t changed = definition(c.level, c.shown, 0);
        ASSERT_NE(doc().byte(changed), 9);
        click({20, 30}, BUTTON_LEFT);
        expect_image(before, static_cast<int>(changed), 9);
    }
}

TEST(MetatileEditor, TheTitleCountsTheCellsOfTheLevelsScreensThatHoldTheMetatile)
{
    start_editor_for_test();
    // A metatile that none of level 0's screens holds.
    const uint32_t layout = level_table[0].layout_offset, screens = level_table[0].screen_count;
    auto held_anywhere = [&](int m) {
        for (uint32_t i = 0; i < 64 * screens; i++)
            if (doc().byte(layout + i) == m)
                return true;
        return false;
    };
    int unused = 0;
    while (unused < 256 && held_anywhere(unused))
        unused++;
    ASSERT_LT(unused, 256);
    struct {
        std::vector<uint32_t> cells;   // ROM offsets
        const char *count;
    } cases[] = {
        {{layout}, "used in 1 cell"},
        // Screen 23 is level 0's last; the byte after it is level 8's screen 0, no screen of level 0.
        {{layout, layout + 63, layout + 64 * 23 + 5, layout + 64 * screens}, "used in 3 cells"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        start_editor_for_test();
        for (uint32_t at : c.cells)
            rom_for_test()[at] = static_cast<unsigned char>(unused);
        doc().mark_saved();
        reload_level(0);
        open_metatile_editor();
        char words[80];
        snprintf(words, sizeof words, " - metatile editor (Enter: back) - editing $%02x, %s - ", unused, c.count);
        EXPECT_NE(std::string(window_title()).find(words), std::string::npos) << window_title();
    }
}

// ---- Undo and the return --------------------------------------------------------------------

TEST(MetatileEditor, UndoReachesOnlyTheEditorsStepsAndTheMainDisplayShowsTheNewDefinition)
{
    start_editor_for_test();
    move_objects_off_screen_0();
    const uint32_t layout = level_table[0].layout_offset;
    click({5, 5}, BUTTON_RIGHT);   // pick cell 0's metatile
    ASSERT_NE(doc().byte(layout + 9), doc().byte(layout));
    click({40, 40}, BUTTON_LEFT);   // and place it on cell 9
    ASSERT_EQ(journal_step_count(doc()), 1u);
    const auto placed = image_copy();

    open_metatile_editor();
    click(sheet(61), BUTTON_RIGHT);
    click({100, 30}, BUTTON_LEFT);
    ASSERT_EQ(doc().byte(definition(0, metatile(), 2)), 61);
    press_ctrl(KEY_Z);
    press_ctrl(KEY_Z);   // the placement is not the editor's
    expect_image(placed);
    press_ctrl(KEY_Y);
    ASSERT_EQ(doc().byte(definition(0, metatile(), 2)), 61);

    press(KEY_ENTER);
    ASSERT_EQ(session().mode_count, 1);
    for (const int cell : {0, 9}) {
        EXPECT_TRUE(level0_cell_rendered(cell));
        EXPECT_TRUE(screen_view_shown(32 * (cell >> 3) + 1, 32 * (cell & 7) + 1, 30, 30))
            << "the display shows it, inside the cursor's frame";
    }
}

} // namespace

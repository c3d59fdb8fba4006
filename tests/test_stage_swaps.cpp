// The stage swaps of levels 10 and 12 as the user meets them: stepping through the screens with
// Page Up and Page Down, editing level 12's colours on screen 1 and elsewhere, loading another
// level, and saving while level 12's screen 1 is shown. The swaps change the working tiles and
// colours only: navigation never writes the image.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "rom/level.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t LEVEL12_BLOCK = 0x13F02;   // level 12's palette block
constexpr uint32_t LEVEL12_OWN = LEVEL12_BLOCK + 9;   // its own entries 9-11
constexpr uint32_t LEVEL10_BLOCK = 0xBF02;

// The working palette as a load derives it from a palette block: pixel value 0 of every palette
// draws the universal colour (byte 0).
Bytes working_palette(const Bytes &block)
{
    Bytes p(block.begin(), block.begin() + 32);
    for (int i = 0; i < 32; i += 4)
        p[i] = block[0];
    return p;
}

// Number of pixels of screen_bmp (all 256 rows) that differ from screen s of the level drawn with
// the given tiles and colours, worked out straight from the definition and attribute bytes.
int screen_bmp_mismatches(int level, int s, const Bytes &tiles, const Bytes &colours)
{
    const unsigned char *layout = doc().rom() + level_table[level].layout_offset + 64 * s;
    const unsigned char *defs = doc().rom() + level_table[level].metatile_offset;
    const unsigned char *attrs = doc().rom() + level_table[level].attr_offset;
    int bad = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int m = layout[8 * (x >> 5) + (y >> 5)];
            if (bitmap_pixel(view().screen_bmp, x, y) !=
                metatile_pixel(defs, attrs, tiles.data(), colours.data(), m, x & 31, y & 31))
                bad++;
        }
    return bad;
}

int strip_bmp_mismatches(const std::vector<int> &before)
{
    int bad = 0;
    for (int y = 0; y < 131; y++)
        for (int x = 0; x < 32; x++)
            if (bitmap_pixel(view().strip_bmp, x, y) != before[32 * y + x])
                bad++;
    return bad;
}

std::vector<int> strip_pixels(BITMAP *b, int x0, int y0)
{
    std::vector<int> px;
    for (int y = 0; y < 131; y++)
        for (int x = 0; x < 32; x++)
            px.push_back(getpixel(b, x0 + x, y0 + y));
    return px;
}

// The main display's text at (x, y) reads s in colour fg on bg.
bool shows_text(int x, int y, const char *s, int fg, int bg)
{
    const int w = 8 * static_cast<int>(strlen(s));
    BITMAP *b = create_bitmap(w, 8);
    clear_to_color(b, bg);
    textout_ex(b, font, s, 0, 0, fg, bg);
    bool same = true;
    for (int j = 0; j < 8 && same; j++)
        for (int i = 0; i < w && same; i++)
            same = getpixel(b, i, j) == screen_pixel(x + i, y + j);
    destroy_bitmap(b);
    return same;
}

std::string hex_screen(int s)
{
    char text[8];
    snprintf(text, sizeof text, "$%02x", s);
    return text;
}

// Colour c (0x00-0x0F) picked from the palette editor's grid and given to position p (0-31), as
// the user does it: F9, a right click on the grid, a left click on the position, Enter.
void assign_in_palette_editor(int p, int c)
{
    press(KEY_F9);
    script_click(16 * (c % 4) + 8, 16 * (c / 4 + 1) + 8, BUTTON_RIGHT);
    script_click(16 * (p % 8) + 8, 16 * (p / 8 + 6) + 8, BUTTON_LEFT);
    run_main_loop();
    press(KEY_ENTER);
}

void undo_with_ctrl_z()
{
    script_ctrl(1);
    script_key(KEY_Z);
    script_ctrl(0);
    run_main_loop();
}

// ---- Level 12 -------------------------------------------------------------------------------

class StageSwapLevel12 : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_editor_for_test();
        // The game's copy of the level's own colours, stale as another program could leave it,
        // so that any write of it shows.
        memcpy(rom_for_test() + LEVEL12_SYNC_COLOURS, stale, 3);
        own_block = copy_of(doc().rom() + LEVEL12_BLOCK, 32);
        own = copy_of(doc().rom() + LEVEL12_OWN, 3);
        alt = copy_of(doc().rom() + LEVEL12_ALT_COLOURS, 3);
        reload_level(12);
        tiles = copy_of(view().chr_tiles, 4096);
        image = image_copy();
        ASSERT_NE(own, alt);
        ASSERT_NE(own, Bytes(stale, stale + 3));
    }

    Bytes image_at(uint32_t offset) const { return copy_of(doc().rom() + offset, 3); }
    Bytes working9() const { return copy_of(view().level_palette + 9, 3); }

    Bytes own_palette() const { return working_palette(own_block); }
    Bytes alt_palette(const Bytes &set) const
    {
        Bytes p = own_palette();
        memcpy(p.data() + 9, set.data(), 3);
        return p;
    }
    Bytes alt_palette() const { return alt_palette(alt); }

    // Where the image keeps entries 8-12 of the block's frame 0 as the view shows them now.
    std::vector<uint32_t> places() const
    {
        std::vector<uint32_t> p;
        for (uint32_t i = 8; i <= 12; i++)
            p.push_back(palette_place(view(), LEVEL12_BLOCK + i));
        return p;
    }
    static std::vector<uint32_t> places_of(uint32_t nine)
    {
        return {LEVEL12_BLOCK + 8, nine, nine + 1, nine + 2, LEVEL12_BLOCK + 12};
    }

    const unsigned char stale[3] = {0x01, 0x02, 0x03};
    Bytes own_block, own, alt, tiles, image;
};

// Each step: the screen, the swap state, and whether the working palette was taken again from the
// image (a mark left in a sprite colour, which no swap touches, is gone).
TEST_F(StageSwapLevel12, ScreensRunZeroOneSixteenToEighteenAndBack)
{
    struct Step {
        int key;
        int screen;
        int alt_on;
        int section;
        int synced;
        bool reloaded;
    };
    const Step steps[] = {
        {KEY_PGUP, 1, 1, 0, 0, false},  {KEY_PGUP, 16, 0, 1, 0, true},  {KEY_PGUP, 17, 0, 1, 1, true},
        {KEY_PGUP, 18, 0, 1, 1, false}, {KEY_PGUP, 18, 0, 1, 1, false}, {KEY_PGDN, 17, 0, 1, 1, false},
        {KEY_PGDN, 16, 0, 1, 0, false}, {KEY_PGDN, 1, 1, 0, 0, false},  {KEY_PGDN, 0, 0, 0, 1, true},
        {KEY_PGDN, 0, 0, 0, 1, false},  {KEY_PGUP, 1, 1, 0, 1, false},  {KEY_PGUP, 16, 0, 1, 0, true},
        {KEY_PGUP, 17, 0, 1, 1, true},
    };
    const unsigned char mark = static_cast<unsigned char>(own_block[31] ^ 0x3F);
    int n = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++) + ", expected screen " + std::to_string(st.screen));
        view().level_palette[31] = mark;
        press(st.key);
        EXPECT_EQ(view().cur_screen, st.screen);
        EXPECT_EQ(view().alt_colours_on, st.alt_on);
        EXPECT_EQ(view().section_flag, st.section);
        EXPECT_EQ(view().alt_colours_synced, st.synced);
        EXPECT_EQ(current_layout(view()), level_table[12].layout_offset + 64 * st.screen);
        EXPECT_EQ(view().level_palette[31], st.reloaded ? own_block[31] : mark);
        view().level_palette[31] = own_block[31];
        const Bytes &colours = st.alt_on ? alt_palette() : own_palette();
        EXPECT_EQ(copy_of(view().level_palette, 32), colours);
        EXPECT_EQ(screen_bmp_mismatches(12, st.screen, tiles, colours), 0);
        EXPECT_TRUE(shows_text(258, 18, hex_screen(st.screen).c_str(), 42, 13));
        EXPECT_EQ(image_copy(), image);
    }
    EXPECT_EQ(journal_step_count(doc()), 0u);
    EXPECT_FALSE(doc().differs_from_file());
}

TEST_F(StageSwapLevel12, ScreenOneShowsTheAlternateSetWhileTheImageKeepsTheOwnColours)
{
    EXPECT_EQ(places(), places_of(LEVEL12_OWN));
    press(KEY_PGUP);
    ASSERT_EQ(view().cur_screen, 1);
    EXPECT_EQ(working9(), alt);
    EXPECT_EQ(places(), places_of(LEVEL12_ALT_COLOURS));   // entries 9-11, and only those
    EXPECT_EQ(palette_place(view(), LEVEL12_BLOCK + 32 + 9), LEVEL12_BLOCK + 32 + 9);   // frame 1
    EXPECT_EQ(image_copy(), image);   // the block, the alternate set and the stale copy as loaded

    press(KEY_PGDN);
    ASSERT_EQ(view().cur_screen, 0);
    EXPECT_EQ(working9(), own);
    EXPECT_EQ(places(), places_of(LEVEL12_OWN));
    EXPECT_EQ(copy_of(view().level_palette, 32), own_palette());
    EXPECT_EQ(image_copy(), image);
}

// On screen 1 the palette editor's positions 9-11 are the alternate set: an edit goes there, in one
// step, and the level's own colours and their copy are left as they are.
TEST_F(StageSwapLevel12, EditsOfTheShownAlternateSetGoToItsOwnPlace)
{
    const int colour = alt[1] == 0x0C ? 0x0B : 0x0C;
    const Bytes edited = {alt[0], static_cast<unsigned char>(colour), alt[2]};
    press(KEY_PGUP);
    assign_in_palette_editor(10, colour);
    expect_image(image, LEVEL12_ALT_COLOURS + 1, colour);
    EXPECT_EQ(journal_step_count(doc()), 1u);
    EXPECT_EQ(working9(), edited);
    EXPECT_EQ(screen_bmp_mismatches(12, 1, tiles, alt_palette(edited)), 0);

    press(KEY_PGDN);
    EXPECT_EQ(working9(), own);
    EXPECT_EQ(screen_bmp_mismatches(12, 0, tiles, own_palette()), 0);
    press(KEY_PGUP);
    EXPECT_EQ(working9(), edited);
    expect_image(image, LEVEL12_ALT_COLOURS + 1, colour);

    // The undo from screen 0 shows screen 1 again, with the alternate set as it was.
    press(KEY_PGDN);
    undo_with_ctrl_z();
    EXPECT_EQ(image_copy(), image);
    EXPECT_EQ(view().cur_screen, 1);
    EXPECT_EQ(view().alt_colours_on, 1);
    EXPECT_EQ(working9(), alt);
    EXPECT_EQ(screen_bmp_mismatches(12, 1, tiles, alt_palette()), 0);
}

// Elsewhere positions 9-11 are the level's own colours, and their edit brings the game's copy of
// them up to date in the same step: a stale copy stays stale until then, and the undo of the edit
// makes it stale again.
TEST_F(StageSwapLevel12, EditsOfTheOwnColoursWriteTheirCopyInTheSameStep)
{
    for (int screen : {0, 17}) {
        SCOPED_TRACE("screen " + std::to_string(screen));
        SetUp();
        press_times(KEY_PGUP, screen == 0 ? 0 : 3);
        ASSERT_EQ(view().cur_screen, screen);
        const int colour = own[2] == 0x0E ? 0x0D : 0x0E;
        assign_in_palette_editor(11, colour);
        const Bytes now = {own[0], own[1], static_cast<unsigned char>(colour)};
        Bytes expected = image;
        memcpy(expected.data() + ROM_HEADER_SIZE + LEVEL12_OWN, now.data(), 3);
        memcpy(expected.data() + ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS, now.data(), 3);
        EXPECT_TRUE(image_copy() == expected);
        EXPECT_EQ(image_at(LEVEL12_SYNC_COLOURS), now);
        EXPECT_EQ(journal_step_count(doc()), 1u);
        EXPECT_EQ(working9(), now);

        undo_with_ctrl_z();
        EXPECT_EQ(image_copy(), image);
        EXPECT_EQ(view().cur_screen, screen);
    }
}

TEST_F(StageSwapLevel12, BackFromSixteenSwapsTheAlternateSetInAgain)
{
    press_times(KEY_PGUP, 2);
    ASSERT_EQ(view().cur_screen, 16);
    EXPECT_EQ(working9(), own);
    EXPECT_EQ(places(), places_of(LEVEL12_OWN));
    press(KEY_PGDN);
    EXPECT_EQ(view().cur_screen, 1);
    EXPECT_EQ(working9(), alt);
    EXPECT_EQ(places(), places_of(LEVEL12_ALT_COLOURS));
    EXPECT_EQ(image_copy(), image);
}

TEST_F(StageSwapLevel12, ALevelLoadUndoesAnActiveSwap)
{
    const struct {
        int leave;
        int back;
        int other_level;
    } cases[] = {{KEY_F1, KEY_F2, 11}, {KEY_F2, KEY_F1, 13}};
    for (const auto &c : cases) {
        SCOPED_TRACE("leaving for level " + std::to_string(c.other_level));
        SetUp();
        press(KEY_PGUP);
        ASSERT_EQ(view().alt_colours_on, 1);
        const int colour = alt[0] == 0x0C ? 0x0B : 0x0C;
        assign_in_palette_editor(9, colour);   // an edit of the shown set
        const Bytes edited = image_copy();
        press(c.leave);
        EXPECT_EQ(view().cur_level, c.other_level);
        EXPECT_EQ(view().alt_colours_on, 0);
        EXPECT_EQ(view().section_flag, 0);
        EXPECT_EQ(image_copy(), edited);
        EXPECT_EQ(image_at(LEVEL12_OWN), own);
        EXPECT_EQ(image_at(LEVEL12_ALT_COLOURS), Bytes({static_cast<unsigned char>(colour), alt[1], alt[2]}));

        press(c.back);
        EXPECT_EQ(view().cur_level, 12);
        EXPECT_EQ(view().cur_screen, 0);
        EXPECT_EQ(view().alt_colours_on, 0);
        EXPECT_EQ(places(), places_of(LEVEL12_OWN));
        EXPECT_EQ(copy_of(view().level_palette, 32), own_palette());
        EXPECT_EQ(screen_bmp_mismatches(12, 0, tiles, own_palette()), 0);
        EXPECT_EQ(image_copy(), edited);
    }
}

// F5 through the main loop, with a new press of Enter for the message's wait.
void save_with_f5()
{
    script_key(KEY_F5);
    script_key(KEY_ENTER);
    run_main_loop();
}

// The image is the file's form at all times: a save on screen 1 writes it as it is, the level's
// own colours in their block, the alternate set with its edit at its place, the copy as stale as
// it was; and editing goes on with the swap in force.
TEST_F(StageSwapLevel12, SaveOnScreenOneWritesTheImageAsItIs)
{
    for (int up = 0; up <= 1; up++) {
        SCOPED_TRACE(up ? "screen 1" : "screen 0");
        SetUp();
        press_times(KEY_PGUP, up);
        const int colour = alt[2] == 0x01 ? 0x02 : 0x01;
        if (up)
            assign_in_palette_editor(11, colour);   // the shown set, edited
        const Bytes memory = image_copy();
        const Bytes working = copy_of(view().level_palette, 32);
        const int mismatches_before = screen_bmp_mismatches(12, view().cur_screen, tiles, working);

        Bytes file;
        {
            InTempFolder folder("brimox-swaps");
            save_with_f5();
            file = file_bytes(ROM_FILE_NAME);
        }
        ASSERT_EQ(file.size(), static_cast<size_t>(ROM_FILE_SIZE));
        EXPECT_TRUE(file == memory);
        EXPECT_EQ(copy_of(file.data() + ROM_HEADER_SIZE + LEVEL12_OWN, 3), own);
        EXPECT_EQ(copy_of(file.data() + ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS, 3), Bytes(stale, stale + 3));
        EXPECT_EQ(copy_of(file.data() + ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS, 3),
                  up ? Bytes({alt[0], alt[1], static_cast<unsigned char>(colour)}) : alt);
        EXPECT_FALSE(doc().differs_from_file());

        // Editing goes on as before: the image, the colours and the screen are untouched.
        EXPECT_TRUE(image_copy() == memory);
        EXPECT_EQ(copy_of(view().level_palette, 32), working);
        EXPECT_EQ(view().alt_colours_on, up);
        EXPECT_EQ(view().cur_screen, up);
        EXPECT_EQ(mismatches_before, 0);
        EXPECT_EQ(screen_bmp_mismatches(12, view().cur_screen, tiles, working), 0);

        if (up) {
            press(KEY_PGDN);
            EXPECT_EQ(working9(), own);
            EXPECT_TRUE(image_copy() == memory);
        }
    }
}

// ---- Level 10 -------------------------------------------------------------------------------

class StageSwapLevel10 : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_editor_for_test();
        reload_level(10);
        fresh_tiles = copy_of(view().chr_tiles, 4096);
        fresh_palette = copy_of(view().level_palette, 32);

        second_tiles = fresh_tiles;
        memcpy(second_tiles.data() + 0x100, doc().rom() + LEVEL10_ALT_TILES, 0xDE0);
        memset(second_tiles.data() + 0xEE0, 0, 0x20);
        second_palette = working_palette(copy_of(doc().rom() + LEVEL10_ALT_PALETTE, 32));
        ASSERT_NE(second_tiles, fresh_tiles);
        ASSERT_NE(second_palette, fresh_palette);
        image = image_copy();
    }

    Bytes fresh_tiles, fresh_palette, second_tiles, second_palette, image;
};

TEST_F(StageSwapLevel10, ScreensUpTo14KeepTheTilesAndPaletteOfTheLoad)
{
    for (int s = 1; s <= 14; s++) {
        press(KEY_PGUP);
        ASSERT_EQ(view().cur_screen, s);
        EXPECT_EQ(view().section_flag, 0);
        EXPECT_EQ(copy_of(view().chr_tiles, 4096), fresh_tiles);
        EXPECT_EQ(copy_of(view().level_palette, 32), fresh_palette);
        EXPECT_EQ(view().level_rom_palette, LEVEL10_BLOCK);
    }
    EXPECT_EQ(screen_bmp_mismatches(10, 14, fresh_tiles, fresh_palette), 0);
}

TEST_F(StageSwapLevel10, Screen15TakesTheSecondSectionsTilesAndPalette)
{
    press_times(KEY_PGUP, 15);
    ASSERT_EQ(view().cur_screen, 15);
    EXPECT_EQ(view().section_flag, 1);
    EXPECT_EQ(view().level_rom_palette, LEVEL10_ALT_PALETTE);
    EXPECT_EQ(copy_of(view().chr_tiles, 4096), second_tiles);
    EXPECT_EQ(copy_of(view().chr_tiles + 0xEE0, 0x20), Bytes(0x20, 0));
    EXPECT_EQ(copy_of(view().chr_tiles, 0x100), copy_of(fresh_tiles.data(), 0x100));   // tiles 0-15
    EXPECT_EQ(copy_of(view().chr_tiles + 0xF00, 0x100), copy_of(fresh_tiles.data() + 0xF00, 0x100));
    EXPECT_EQ(copy_of(view().level_palette, 32), second_palette);
    EXPECT_EQ(screen_bmp_mismatches(10, 15, second_tiles, second_palette), 0);
    EXPECT_EQ(image_copy(), image);
}

TEST_F(StageSwapLevel10, From15To16AndBackTo15NothingIsReloaded)
{
    press_times(KEY_PGUP, 15);
    // Marks that any reload would wipe out.
    view().chr_tiles[0x100] ^= 0xFF;
    view().chr_tiles[0xEE0] = 0x5A;
    view().level_palette[31] ^= 0x3F;
    const Bytes marked_tiles = copy_of(view().chr_tiles, 4096);
    const Bytes marked_palette = copy_of(view().level_palette, 32);
    for (int key_code : {KEY_PGUP, KEY_PGUP, KEY_PGDN, KEY_PGDN}) {
        press(key_code);
        EXPECT_EQ(view().section_flag, 1);
        EXPECT_EQ(copy_of(view().chr_tiles, 4096), marked_tiles);
        EXPECT_EQ(copy_of(view().level_palette, 32), marked_palette);
        EXPECT_EQ(view().level_rom_palette, LEVEL10_ALT_PALETTE);
    }
    EXPECT_EQ(view().cur_screen, 15);
}

TEST_F(StageSwapLevel10, BackTo14RestoresExactlyAFreshLoad)
{
    press_times(KEY_PGUP, 17);
    ASSERT_EQ(view().cur_screen, 17);
    // Whatever the second section left in the tiles, tiles 0-15 and 240-255 included, is replaced.
    view().chr_tiles[0x005] ^= 0xFF;
    view().chr_tiles[0xF10] ^= 0xFF;
    view().chr_tiles[0xEE5] = 0x77;
    press_times(KEY_PGDN, 3);
    ASSERT_EQ(view().cur_screen, 14);
    EXPECT_EQ(view().section_flag, 0);
    EXPECT_EQ(view().level_rom_palette, LEVEL10_BLOCK);
    EXPECT_EQ(copy_of(view().chr_tiles, 4096), fresh_tiles);
    EXPECT_EQ(copy_of(view().level_palette, 32), fresh_palette);
    EXPECT_EQ(screen_bmp_mismatches(10, 14, fresh_tiles, fresh_palette), 0);

    // The way forward works again.
    press(KEY_PGUP);
    EXPECT_EQ(copy_of(view().chr_tiles, 4096), second_tiles);
    EXPECT_EQ(copy_of(view().level_palette, 32), second_palette);
    EXPECT_EQ(image_copy(), image);
}

TEST_F(StageSwapLevel10, ASectionChangeLeavesTheStripAsItWasDrawn)
{
    press_times(KEY_PGUP, 14);
    const std::vector<int> strip = strip_pixels(view().strip_bmp, 0, 0);
    const std::vector<int> shown = strip_pixels(screen, 286, 1);
    ASSERT_EQ(strip, shown);
    const uint16_t pos = view().strip_pos;

    press(KEY_PGUP);   // into the second section
    ASSERT_EQ(view().section_flag, 1);
    EXPECT_EQ(strip_bmp_mismatches(strip), 0);
    EXPECT_EQ(strip_pixels(screen, 286, 1), strip);
    EXPECT_EQ(view().strip_pos, pos);

    press(KEY_PGDN);   // and back
    ASSERT_EQ(view().section_flag, 0);
    EXPECT_EQ(strip_bmp_mismatches(strip), 0);
    EXPECT_EQ(view().strip_pos, pos);

    // Paging draws with the tiles of the moment: in the second section the page differs from the
    // same page drawn after a fresh load.
    press(KEY_PGUP);
    press(KEY_TAB);
    press(KEY_TILDE);
    EXPECT_EQ(view().strip_pos, pos);
    EXPECT_NE(strip_bmp_mismatches(strip), 0);
}

TEST_F(StageSwapLevel10, ALevelLoadFromTheSecondSectionStartsFresh)
{
    press_times(KEY_PGUP, 16);
    ASSERT_EQ(view().section_flag, 1);
    press(KEY_F2);
    press(KEY_F1);
    EXPECT_EQ(view().cur_level, 10);
    EXPECT_EQ(view().section_flag, 0);
    EXPECT_EQ(view().level_rom_palette, LEVEL10_BLOCK);
    EXPECT_EQ(copy_of(view().chr_tiles, 4096), fresh_tiles);
    EXPECT_EQ(copy_of(view().level_palette, 32), fresh_palette);
    // Screen 15 swaps again on the way up.
    press_times(KEY_PGUP, 15);
    EXPECT_EQ(copy_of(view().chr_tiles, 4096), second_tiles);
}

// ---- Every level ----------------------------------------------------------------------------

// Page Up until the screen stops moving, then Page Down back to screen 0, twice over on every
// level, and F1 and F2 through the levels: the image ends as it began, with no step and no star,
// and on levels 10 and 12 it never differs in between either. Level 12's copy of its colours is
// stale here, so that a refresh of it would show.
TEST(StageSwapNavigation, WalkingEveryLevelsScreensNeverChangesTheImage)
{
    for (unsigned seed : {0u, 7u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        start_editor_for_test(seed);
        for (int i = 0; i < 3; i++)
            rom_for_test()[LEVEL12_SYNC_COLOURS + i] = static_cast<unsigned char>(doc().byte(LEVEL12_OWN + i) ^ 0x15);
        const Bytes before = image_copy();
        int steps = 0;
        for (int l = 0; l < LEVEL_COUNT; l++) {
            if (l > 0)
                press(KEY_F2);
            ASSERT_EQ(view().cur_level, l);
            const bool swaps = l == 10 || l == 12;
            for (int round = 0; round < 2; round++) {
                for (int guard = 0; guard < 256; guard++) {
                    const unsigned char last = view().cur_screen;
                    press(KEY_PGUP);
                    steps++;
                    if (swaps) {
                        ASSERT_EQ(image_copy(), before) << "level " << l << " screen " << int(view().cur_screen);
                    }
                    if (view().cur_screen == last)
                        break;
                }
                for (int guard = 0; guard < 256 && view().cur_screen != 0; guard++) {
                    press(KEY_PGDN);
                    steps++;
                    if (swaps) {
                        ASSERT_EQ(image_copy(), before) << "level " << l << " screen " << int(view().cur_screen);
                    }
                }
                ASSERT_EQ(view().cur_screen, 0);
            }
        }
        for (int l = LEVEL_COUNT - 2; l >= 0; l--)
            press(KEY_F1);
        EXPECT_EQ(view().cur_level, 0);
        EXPECT_GT(steps, 2 * 200);
        EXPECT_EQ(image_copy(), before);
        EXPECT_EQ(journal_step_count(doc()), 0u);
        EXPECT_FALSE(doc().differs_from_file());
    }
}

// stage_position puts a freshly loaded level straight on a screen with the swaps in force there:
// the tiles, the colours and the flags that Page Up's walk from screen 0 leaves, on every screen
// the walk reaches; and it leaves the image alone too.
TEST(StageSwapNavigation, StagePositionLeavesWhatTheWalkLeaves)
{
    start_editor_for_test();
    const Bytes before = image_copy();
    for (int l = 0; l < LEVEL_COUNT; l++) {
        reload_level(l);
        for (int guard = 0; guard < 256; guard++) {
            const View &v = view();
            SCOPED_TRACE("level " + std::to_string(l) + " screen " + std::to_string(v.cur_screen));
            LevelState s;
            load_level_data(doc(), s, static_cast<unsigned char>(l));
            stage_position(doc(), s, v.cur_screen);
            EXPECT_EQ(s.cur_screen, v.cur_screen);
            EXPECT_EQ(s.section_flag, v.section_flag);
            EXPECT_EQ(s.alt_colours_on, v.alt_colours_on);
            EXPECT_EQ(s.level_rom_palette, v.level_rom_palette);
            EXPECT_EQ(current_layout(s), current_layout(v));
            ASSERT_EQ(copy_of(s.chr_tiles, 4096), copy_of(v.chr_tiles, 4096));
            ASSERT_EQ(copy_of(s.level_palette, 32), copy_of(v.level_palette, 32));
            const unsigned char last = v.cur_screen;
            press(KEY_PGUP);
            if (view().cur_screen == last)
                break;
        }
    }
    EXPECT_EQ(image_copy(), before);
}

} // namespace

// The stage swaps of levels 10 and 12 as the user meets them: stepping through the screens with
// Page Up and Page Down, loading another level, and saving while level 12's screen 1 is shown.
#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t LEVEL12_BLOCK = 0x13F02;   // level 12's palette block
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
    const unsigned char *layout = rom + level_table[level].layout_offset + 64 * s;
    const unsigned char *defs = rom + level_table[level].metatile_offset;
    const unsigned char *attrs = rom + level_table[level].attr_offset;
    int bad = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int m = layout[8 * (x >> 5) + (y >> 5)];
            if (bitmap_pixel(screen_bmp, x, y) !=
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
            if (bitmap_pixel(strip_bmp, x, y) != before[32 * y + x])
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

// ---- Level 12 -------------------------------------------------------------------------------

class StageSwapLevel12 : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_editor_for_test();
        // The second alternate set gets values of its own, so that its refresh can be seen.
        const unsigned char marker[3] = {0x01, 0x02, 0x03};
        memcpy(rom + LEVEL12_SYNC_COLOURS, marker, 3);
        own_block = copy_of(rom + LEVEL12_BLOCK, 32);
        own = copy_of(rom + LEVEL12_BLOCK + 9, 3);
        alt = copy_of(rom + LEVEL12_ALT_COLOURS, 3);
        reload_level(12);
        tiles = copy_of(chr_tiles, 4096);
        ASSERT_NE(own, alt);
        ASSERT_NE(own, Bytes(marker, marker + 3));
    }

    Bytes block9() const { return copy_of(rom + LEVEL12_BLOCK + 9, 3); }
    Bytes working9() const { return copy_of(level_palette + 9, 3); }

    Bytes own_palette() const { return working_palette(own_block); }
    Bytes alt_palette() const
    {
        Bytes p = own_palette();
        memcpy(p.data() + 9, alt.data(), 3);
        return p;
    }

    Bytes own_block, own, alt, tiles;
};

TEST_F(StageSwapLevel12, ScreensRunZeroOneSixteenToEighteenAndBack)
{
    struct Step {
        int key;
        int screen;
        int alt_on;
        int section;
        int synced;
    };
    const Step steps[] = {
        {KEY_PGUP, 1, 1, 0, 0},  {KEY_PGUP, 16, 0, 1, 0}, {KEY_PGUP, 17, 0, 1, 1},
        {KEY_PGUP, 18, 0, 1, 1}, {KEY_PGUP, 18, 0, 1, 1}, {KEY_PGDN, 17, 0, 1, 1},
        {KEY_PGDN, 16, 0, 1, 0}, {KEY_PGDN, 1, 1, 0, 0},  {KEY_PGDN, 0, 0, 0, 1},
        {KEY_PGDN, 0, 0, 0, 1},
    };
    const unsigned char *layouts = rom + level_table[12].layout_offset;
    int n = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++) + ", expected screen " + std::to_string(st.screen));
        press(st.key);
        EXPECT_EQ(cur_screen, st.screen);
        EXPECT_EQ(alt_colours_on, st.alt_on);
        EXPECT_EQ(section_flag, st.section);
        EXPECT_EQ(alt_colours_synced, st.synced);
        EXPECT_EQ(layout_ptr, layouts + 64 * (st.screen + 1));
        const Bytes &colours = st.alt_on ? alt_palette() : own_palette();
        EXPECT_EQ(copy_of(level_palette, 32), colours);
        EXPECT_EQ(screen_bmp_mismatches(12, st.screen, tiles, colours), 0);
        EXPECT_TRUE(shows_text(258, 18, hex_screen(st.screen).c_str(), 42, 13));
    }
}

TEST_F(StageSwapLevel12, ScreenOneShowsTheFirstAlternateSetAndScreenZeroTheOwnColours)
{
    press(KEY_PGUP);
    ASSERT_EQ(cur_screen, 1);
    EXPECT_EQ(working9(), alt);
    EXPECT_EQ(block9(), alt);    // the palette block holds the shown set
    EXPECT_EQ(copy_of(saved_colours, 3), own);
    EXPECT_EQ(copy_of(rom + LEVEL12_SYNC_COLOURS, 3), Bytes({0x01, 0x02, 0x03}));

    press(KEY_PGDN);
    ASSERT_EQ(cur_screen, 0);
    EXPECT_EQ(working9(), own);
    EXPECT_EQ(block9(), own);
    EXPECT_EQ(copy_of(rom + LEVEL12_SYNC_COLOURS, 3), own);
    EXPECT_EQ(copy_of(rom + LEVEL12_ALT_COLOURS, 3), alt);
    EXPECT_EQ(copy_of(level_palette, 32), own_palette());
}

TEST_F(StageSwapLevel12, EditsOfTheShownAlternateSetGoToItsOwnPlace)
{
    press(KEY_PGUP);
    rom[LEVEL12_BLOCK + 10] = 0x2C;   // as the palette editor changes entry 10 on screen 1
    press(KEY_PGDN);
    EXPECT_EQ(copy_of(rom + LEVEL12_ALT_COLOURS, 3), Bytes({alt[0], 0x2C, alt[2]}));
    EXPECT_EQ(block9(), own);
    EXPECT_EQ(working9(), own);

    press(KEY_PGUP);
    EXPECT_EQ(working9(), Bytes({alt[0], 0x2C, alt[2]}));
}

TEST_F(StageSwapLevel12, BackFromSixteenSwapsTheAlternateSetInAgain)
{
    press_times(KEY_PGUP, 2);
    ASSERT_EQ(cur_screen, 16);
    EXPECT_EQ(working9(), own);
    EXPECT_EQ(block9(), own);
    press(KEY_PGDN);
    EXPECT_EQ(cur_screen, 1);
    EXPECT_EQ(working9(), alt);
    EXPECT_EQ(block9(), alt);
    EXPECT_EQ(copy_of(saved_colours, 3), own);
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
        ASSERT_EQ(alt_colours_on, 1);
        rom[LEVEL12_BLOCK + 9] = 0x3C;   // an edit of the shown set
        press(c.leave);
        EXPECT_EQ(cur_level, c.other_level);
        EXPECT_EQ(alt_colours_on, 0);
        EXPECT_EQ(section_flag, 0);
        EXPECT_EQ(copy_of(saved_colours, 3), Bytes(3, 0));
        EXPECT_EQ(block9(), own);
        EXPECT_EQ(copy_of(rom + LEVEL12_ALT_COLOURS, 3), Bytes({0x3C, alt[1], alt[2]}));

        press(c.back);
        EXPECT_EQ(cur_level, 12);
        EXPECT_EQ(cur_screen, 0);
        EXPECT_EQ(alt_colours_on, 0);
        EXPECT_EQ(copy_of(level_palette, 32), own_palette());
        EXPECT_EQ(screen_bmp_mismatches(12, 0, tiles, own_palette()), 0);
    }
}

// Runs the save in a fresh folder and returns the file it wrote.
class TempFolder {
public:
    TempFolder()
    {
        char templ[] = "/tmp/brimox_swaps_XXXXXX";
        if (!getcwd(old_, sizeof old_) || !mkdtemp(templ) || chdir(templ) != 0)
            abort();
        path_ = templ;
    }
    ~TempFolder()
    {
        unlink((path_ + "/" + ROM_FILE_NAME).c_str());
        if (chdir(old_) != 0)
            abort();
        rmdir(path_.c_str());
    }
    Bytes read_image() const { return file_bytes(ROM_FILE_NAME); }

private:
    char old_[4096];
    std::string path_;
};

// F5 through the main loop, with a new press of Enter for the message's wait.
void save_with_f5()
{
    key[KEY_F5] = 1;
    script_key_up(KEY_F5);
    script_key(KEY_ENTER);
    run_main_loop();
}

TEST_F(StageSwapLevel12, SaveOnScreenOneStoresTheOwnColoursAndTheAlternateSetAtItsPlace)
{
    for (int up = 0; up <= 1; up++) {
        SCOPED_TRACE(up ? "screen 1" : "screen 0");
        SetUp();
        press_times(KEY_PGUP, up);
        if (up)
            rom[LEVEL12_BLOCK + 11] = 0x21;   // the shown set, edited
        const Bytes memory = copy_of(rom_image, ROM_FILE_SIZE);
        const Bytes working = copy_of(level_palette, 32);
        const Bytes saved = copy_of(saved_colours, 3);
        const int mismatches_before = screen_bmp_mismatches(12, cur_screen, tiles, working);

        Bytes file;
        {
            TempFolder folder;
            save_with_f5();
            file = folder.read_image();
        }
        Bytes expected = memory;
        if (up) {
            memcpy(expected.data() + ROM_HEADER_SIZE + LEVEL12_BLOCK + 9, own.data(), 3);
            expected[ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS] = alt[0];
            expected[ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS + 1] = alt[1];
            expected[ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS + 2] = 0x21;
        }
        ASSERT_EQ(file.size(), static_cast<size_t>(ROM_FILE_SIZE));
        EXPECT_TRUE(file == expected);
        if (up) {
            EXPECT_EQ(copy_of(file.data() + ROM_HEADER_SIZE + LEVEL12_BLOCK + 9, 3), own);
            EXPECT_EQ(copy_of(file.data() + ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS, 3),
                      Bytes({alt[0], alt[1], 0x21}));
        }

        // Editing goes on as before: the image, the colours and the screen are untouched.
        EXPECT_TRUE(copy_of(rom_image, ROM_FILE_SIZE) == memory);
        EXPECT_EQ(copy_of(level_palette, 32), working);
        EXPECT_EQ(copy_of(saved_colours, 3), saved);
        EXPECT_EQ(alt_colours_on, up);
        EXPECT_EQ(cur_screen, up);
        EXPECT_EQ(mismatches_before, 0);
        EXPECT_EQ(screen_bmp_mismatches(12, cur_screen, tiles, working), 0);

        // And the swap still comes undone with the edit carried over.
        if (up) {
            press(KEY_PGDN);
            EXPECT_EQ(block9(), own);
            EXPECT_EQ(copy_of(rom + LEVEL12_ALT_COLOURS, 3), Bytes({alt[0], alt[1], 0x21}));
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
        fresh_tiles = copy_of(chr_tiles, 4096);
        fresh_palette = copy_of(level_palette, 32);

        second_tiles = fresh_tiles;
        memcpy(second_tiles.data() + 0x100, rom + LEVEL10_ALT_TILES, 0xDE0);
        memset(second_tiles.data() + 0xEE0, 0, 0x20);
        second_palette = working_palette(copy_of(rom + LEVEL10_ALT_PALETTE, 32));
        ASSERT_NE(second_tiles, fresh_tiles);
        ASSERT_NE(second_palette, fresh_palette);
    }

    Bytes fresh_tiles, fresh_palette, second_tiles, second_palette;
};

TEST_F(StageSwapLevel10, ScreensUpTo14KeepTheTilesAndPaletteOfTheLoad)
{
    for (int s = 1; s <= 14; s++) {
        press(KEY_PGUP);
        ASSERT_EQ(cur_screen, s);
        EXPECT_EQ(section_flag, 0);
        EXPECT_EQ(copy_of(chr_tiles, 4096), fresh_tiles);
        EXPECT_EQ(copy_of(level_palette, 32), fresh_palette);
        EXPECT_EQ(level_rom_palette, rom + LEVEL10_BLOCK);
    }
    EXPECT_EQ(screen_bmp_mismatches(10, 14, fresh_tiles, fresh_palette), 0);
}

TEST_F(StageSwapLevel10, Screen15TakesTheSecondSectionsTilesAndPalette)
{
    press_times(KEY_PGUP, 15);
    ASSERT_EQ(cur_screen, 15);
    EXPECT_EQ(section_flag, 1);
    EXPECT_EQ(level_rom_palette, rom + LEVEL10_ALT_PALETTE);
    EXPECT_EQ(copy_of(chr_tiles, 4096), second_tiles);
    EXPECT_EQ(copy_of(chr_tiles + 0xEE0, 0x20), Bytes(0x20, 0));
    EXPECT_EQ(copy_of(chr_tiles, 0x100), copy_of(fresh_tiles.data(), 0x100));            // tiles 0-15
    EXPECT_EQ(copy_of(chr_tiles + 0xF00, 0x100), copy_of(fresh_tiles.data() + 0xF00, 0x100));
    EXPECT_EQ(copy_of(level_palette, 32), second_palette);
    EXPECT_EQ(screen_bmp_mismatches(10, 15, second_tiles, second_palette), 0);
}

TEST_F(StageSwapLevel10, From15To16AndBackTo15NothingIsReloaded)
{
    press_times(KEY_PGUP, 15);
    // Marks that any reload would wipe out.
    chr_tiles[0x100] ^= 0xFF;
    chr_tiles[0xEE0] = 0x5A;
    level_palette[31] ^= 0x3F;
    const Bytes marked_tiles = copy_of(chr_tiles, 4096);
    const Bytes marked_palette = copy_of(level_palette, 32);
    for (int key_code : {KEY_PGUP, KEY_PGUP, KEY_PGDN, KEY_PGDN}) {
        press(key_code);
        EXPECT_EQ(section_flag, 1);
        EXPECT_EQ(copy_of(chr_tiles, 4096), marked_tiles);
        EXPECT_EQ(copy_of(level_palette, 32), marked_palette);
        EXPECT_EQ(level_rom_palette, rom + LEVEL10_ALT_PALETTE);
    }
    EXPECT_EQ(cur_screen, 15);
}

TEST_F(StageSwapLevel10, BackTo14RestoresExactlyAFreshLoad)
{
    press_times(KEY_PGUP, 17);
    ASSERT_EQ(cur_screen, 17);
    // Whatever the second section left in the tiles, tiles 0-15 and 240-255 included, is replaced.
    chr_tiles[0x005] ^= 0xFF;
    chr_tiles[0xF10] ^= 0xFF;
    chr_tiles[0xEE5] = 0x77;
    press_times(KEY_PGDN, 3);
    ASSERT_EQ(cur_screen, 14);
    EXPECT_EQ(section_flag, 0);
    EXPECT_EQ(level_rom_palette, rom + LEVEL10_BLOCK);
    EXPECT_EQ(copy_of(chr_tiles, 4096), fresh_tiles);
    EXPECT_EQ(copy_of(level_palette, 32), fresh_palette);
    EXPECT_EQ(screen_bmp_mismatches(10, 14, fresh_tiles, fresh_palette), 0);

    // The way forward works again.
    press(KEY_PGUP);
    EXPECT_EQ(copy_of(chr_tiles, 4096), second_tiles);
    EXPECT_EQ(copy_of(level_palette, 32), second_palette);
}

TEST_F(StageSwapLevel10, ASectionChangeLeavesTheStripAsItWasDrawn)
{
    press_times(KEY_PGUP, 14);
    const std::vector<int> strip = strip_pixels(strip_bmp, 0, 0);
    const std::vector<int> shown = strip_pixels(screen, 286, 1);
    ASSERT_EQ(strip, shown);
    const uint16_t pos = strip_pos;

    press(KEY_PGUP);   // into the second section
    ASSERT_EQ(section_flag, 1);
    EXPECT_EQ(strip_bmp_mismatches(strip), 0);
    EXPECT_EQ(strip_pixels(screen, 286, 1), strip);
    EXPECT_EQ(strip_pos, pos);

    press(KEY_PGDN);   // and back
    ASSERT_EQ(section_flag, 0);
    EXPECT_EQ(strip_bmp_mismatches(strip), 0);
    EXPECT_EQ(strip_pos, pos);

    // Paging draws with the tiles of the moment: in the second section the page differs from the
    // same page drawn after a fresh load.
    press(KEY_PGUP);
    key[KEY_TAB] = 1;
    script_key_up(KEY_TAB);
    main_loop_step();
    key[KEY_TILDE] = 1;
    script_key_up(KEY_TILDE);
    main_loop_step();
    EXPECT_EQ(strip_pos, pos);
    EXPECT_NE(strip_bmp_mismatches(strip), 0);
}

TEST_F(StageSwapLevel10, ALevelLoadFromTheSecondSectionStartsFresh)
{
    press_times(KEY_PGUP, 16);
    ASSERT_EQ(section_flag, 1);
    press(KEY_F2);
    press(KEY_F1);
    EXPECT_EQ(cur_level, 10);
    EXPECT_EQ(section_flag, 0);
    EXPECT_EQ(copy_of(chr_tiles, 4096), fresh_tiles);
    EXPECT_EQ(copy_of(level_palette, 32), fresh_palette);
    // Screen 15 swaps again on the way up.
    press_times(KEY_PGUP, 15);
    EXPECT_EQ(copy_of(chr_tiles, 4096), second_tiles);
}

} // namespace

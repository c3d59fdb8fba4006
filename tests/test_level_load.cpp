// Level loading: the state a load leaves, the tiles and the working palette it assembles, screen 0
// and the strip it renders, the layout-map search, and what it leaves alone (the image, the cursor
// cell, the palette editor's choices). Expected values come from the level rows written out here
// and from a bit-by-bit decoding of the image.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/palette_editor.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/level.h"
#include "tests/checks.h"
#include "tests/harness.h"

namespace {

// The level rows as the editor's documentation gives them.
struct Row {
    // Offsets count from the start of the ROM, without the file header. The end of the strip
    // stands before its start in a row, so {0x90, 0x0} means metatiles 0x00 to 0x8F.
    uint32_t layout, screens, attr, palette, tiles, metatiles, strip_end, strip_start;
    int cycles;
};
// Levels 8-13 share the metatiles and attributes of levels 0-5, and their palette block lies 0x100
// behind the partner's: 0x3E02 for level 0, 0x3F02 for level 8. The tile offset follows no such
// rule: levels 9, 10 and 11 have the same one.
const Row rows[14] = {
    {0x500, 24, 0x400, 0x3E02, 0x2000, 0x0, 0x90, 0x0, 3},
    {0x4500, 22, 0x4400, 0x7E02, 0x6000, 0x4000, 0x90, 0x0, 4},
    {0x8500, 24, 0x8400, 0xBE02, 0xA000, 0x8000, 0xA0, 0x0, 2},
    {0xC500, 22, 0xC400, 0xFE02, 0xE000, 0xC000, 0x80, 0x0, 3},
    {0x10500, 24, 0x10400, 0x13E02, 0x12000, 0x10000, 0x98, 0x0, 2},
    {0x14500, 20, 0x14400, 0x17E02, 0x16000, 0x14000, 0xEC, 0x0, 3},
    {0x18500, 22, 0x18400, 0x1BE02, 0x1A000, 0x18000, 0xEC, 0x0, 4},
    {0x1C500, 20, 0x1C400, 0x1FE02, 0x1E000, 0x1C000, 0x100, 0x0, 0},
    {0xB00, 20, 0x400, 0x3F02, 0x2A00, 0x0, 0xF8, 0x90, 0},
    {0x4A80, 18, 0x4400, 0x7F02, 0x6A00, 0x4000, 0x100, 0x90, 4},
    {0x8B00, 18, 0x8400, 0xBF02, 0x6A00, 0x8000, 0x100, 0xA0, 2},
    {0xCA80, 17, 0xC400, 0xFF02, 0x6A00, 0xC000, 0x100, 0x80, 3},
    {0x10B00, 19, 0x10400, 0x13F02, 0x12A00, 0x10000, 0x100, 0xC0, 4},
    {0x14A80, 11, 0x14400, 0x17F02, 0x24600, 0x14000, 0x98, 0x80, 4},
};

// Pairs levels 8-13 with levels 0-5 (8 gives 0, 13 gives 5). The object lists and the layout-map
// area are looked up through this number, not through the level's own row.
int bank_of(int level) { return level >= 8 ? level - 8 : level; }

// ROM offset that byte i of chr_tiles comes from after a load of the level.
uint32_t chr_source(int level, int i)
{
    // Replaces chr bytes `first` to `first + size - 1` with the ROM bytes from `from` on.
    struct Segment {
        int level, first, size;
        uint32_t from;
    };
    // Ranges of one level must not overlap unless the later one is meant to win, since chr_source
    // keeps the last match.
    static const Segment extra[] = {
        {10, 0xA00, 0x500, 0xAA00}, {10, 0xF00, 0x100, 0xAC00}, {11, 0xA00, 0x600, 0xEA00},
        {12, 0x300, 0x100, 0xAD00}, {12, 0x500, 0x100, 0x12A00}, {13, 0x800, 0x800, 0xB000},
    };
    // The first 0x600 bytes (tiles 0-95, 16 bytes each) are common to the levels; the rest follows
    // the row's tile offset. An extra segment then overrides either part: byte 0x520 of level 12
    // starts as 0x24520 and becomes 0x12A00 + 0x20 = 0x12A20.
    uint32_t src = i < 0x600 ? 0x24000 + i : rows[level].tiles + (i - 0x600);
    for (const Segment &s : extra)
        if (s.level == level && i >= s.first && i < s.first + s.size)
            src = s.from + (i - s.first);
    return src;
}

// Reads the image as it is at the call, so it must run after any change to the ROM that the load
// is meant to see. `out` needs room for 4096 bytes.
void expected_chr(int level, unsigned char *out)
{
    for (int i = 0; i < 4096; i++)
        out[i] = doc().byte(chr_source(level, i));
}

// Builds the 32 entries a load should leave: the block's first 32 bytes, then the universal
// colour, then the rule of level 1 or 3. The order is free, as the level rules touch none of the
// entries divisible by 4.
void expected_palette(int level, unsigned char *out)
{
    const unsigned char *block = doc().rom() + rows[level].palette;
    memcpy(out, block, 32);
    for (int i = 0; i < 32; i += 4)
        out[i] = block[0];
    // Palettes 2 and 3 (entries 9-11 and 13-15) both take the colours of palette 1, bytes 5-7 of
    // the block.
    if (level == 1)
        for (int i = 0; i < 3; i++)
            out[9 + i] = out[13 + i] = block[5 + i];
    // These three colours are constants and do not depend on what the block holds.
    if (level == 3) {
        out[9] = 0x20;
        out[10] = 0x15;
        out[11] = 0x0F;
    }
}

// Every ROM byte a function of its own offset, so that a byte read from a wrong place shows.
unsigned char address_hash(uint32_t a)
{
    // Mixes the top byte of a 32-bit product, which wraps, with the two low bytes of the offset.
    // Two offsets may still give the same byte, so one equal byte proves little; the tests compare
    // whole ranges.
    return static_cast<unsigned char>(((a * 2654435761u) >> 24) ^ a ^ (a >> 8));
}

// Overwrites the palettes, layouts and object lists along with the tiles. The view keeps its own
// copies of tiles and palette, so a test has to reload a level afterwards to see the new bytes.
void fill_rom_with_address_hash()
{
    unsigned char *rom = rom_for_test();
    for (uint32_t a = 0; a < static_cast<uint32_t>(ROM_SIZE); a++)
        rom[a] = address_hash(a);
}

class LevelLoad : public FreshEditor {};

// ---- The rows the loader works from -------------------------------------------------------------

TEST_F(LevelLoad, LevelTableHoldsTheDocumentedRows)
{
    // The other tests take their expected values from `rows`, so a difference found here explains
    // failures further down. The cycle counts come from a table of their own, not from
    // level_table.
    for (int l = 0; l < 14; l++) {
        const LevelInfo &li = level_table[l];
        EXPECT_EQ(li.layout_offset, rows[l].layout) << "level " << l;
        EXPECT_EQ(li.screen_count, rows[l].screens) << "level " << l;
        EXPECT_EQ(li.attr_offset, rows[l].attr) << "level " << l;
        EXPECT_EQ(li.palette_offset, rows[l].palette) << "level " << l;
        EXPECT_EQ(li.tiles_offset, rows[l].tiles) << "level " << l;
        EXPECT_EQ(li.metatile_offset, rows[l].metatiles) << "level " << l;
        EXPECT_EQ(li.strip_end, rows[l].strip_end) << "level " << l;
        EXPECT_EQ(li.strip_start, rows[l].strip_start) << "level " << l;
        EXPECT_EQ(cycle_frame_count[l], rows[l].cycles) << "level " << l;
    }
}

// ---- The state a load leaves ----------------------------------------------------------------------

TEST_F(LevelLoad, StateAfterTheLoadOfEveryLevel)
{
    // Taken once and read after each reload: the test counts on view() staying the same object
    // through a load.
    View &v = view();
    for (int l = 0; l < 14; l++) {
        // Leftovers of earlier work that the load must reset.
        v.cur_screen = 5;
        // The planted values differ from what a load leaves: 0x77 is no level's strip start, and
        // 0x55 below is no strip start plus 4. A field the load skipped would therefore show.
        v.cur_metatile = 0x77;
        palette_editor(session()).cycle_frame = 2;
        palette_editor(session()).cycle_lock = 1;
        v.section_flag = 1;
        v.alt_colours_on = 1;
        v.alt_colours_synced = 1;
        v.first_index_256 = 99;
        v.first_index_64 = 33;
        v.bank_screen_offset = 7;
        v.strip_pos = 0x55;
        v.obj_sel_active = 1;
        v.obj_sel_slot = 3;
        v.obj_sel_list = SEL_LIST64;

        // Levels 8-13 find their layout map behind the first 0 among the 32 bytes at the start of
        // their partner's map: planted here at byte 3(l - 8), so the map starts one byte after it.
        if (l >= 8) {
            // For level 10 the partner is level 2, so the area begins at 0xA000 + 0x1400 = 0xB400.
            // The 0 goes to byte 6 and the map is expected at 0xB407.
            unsigned char *head = rom_for_test() + rows[bank_of(l)].tiles + 0x1400;
            // The filler must not be 0, or the search would stop before the planted byte.
            memset(head, 0x21, 32);
            head[3 * (l - 8)] = 0;
        }
        reload_level(l);
        const Row &r = rows[l];
        SCOPED_TRACE("level " + std::to_string(l));
        EXPECT_TRUE(v.level_loaded);
        EXPECT_EQ(v.cur_level, l);
        EXPECT_EQ(v.cur_screen, 0);
        EXPECT_EQ(v.cur_metatile, r.strip_start & 0xFF);
        EXPECT_EQ(v.strip_start, r.strip_start);
        // Some levels end at 0x100, which would become 0 in a field of 8 bits.
        EXPECT_EQ(v.strip_end, r.strip_end);
        // The load draws four metatiles into the strip, so the position stands just behind the
        // last one drawn: 0x94 for level 8, whose strip starts at 0x90.
        EXPECT_EQ(v.strip_pos, r.strip_start + 4);
        EXPECT_EQ(current_layout(v), r.layout);
        EXPECT_EQ(v.level_rom_palette, r.palette);
        EXPECT_EQ(v.cycle_count, r.cycles);
        EXPECT_EQ(palette_editor(session()).cycle_frame, 0);
        EXPECT_EQ(palette_editor(session()).cycle_lock, 0);
        EXPECT_EQ(v.section_flag, 0);
        EXPECT_EQ(v.alt_colours_on, 0);
        EXPECT_EQ(v.alt_colours_synced, 0);
        EXPECT_EQ(v.obj_sel_active, 0);
        EXPECT_EQ(v.obj_sel_slot, 0);
        EXPECT_EQ(v.obj_sel_list, 0);

        // Objects belong to the pair of levels. Level 9 has its tiles at 0x6A00, yet its lists are
        // those of level 1, from 0x6000 + 0x1600 = 0x7600 on.
        const int b = bank_of(l);
        const uint32_t base = rows[b].tiles;
        EXPECT_EQ(v.list256.offset, base + 0x1600);
        EXPECT_EQ(v.list256.capacity, 256);
        // These compare addresses, not contents: the list must point into the image itself, so
        // that a change to the ROM is seen through it. The four arrays of 256 bytes lie one behind
        // the other.
        EXPECT_EQ(v.list256.screen, doc().rom() + base + 0x1600);
        EXPECT_EQ(v.list256.x, doc().rom() + base + 0x1700);
        EXPECT_EQ(v.list256.y, doc().rom() + base + 0x1800);
        EXPECT_EQ(v.list256.type, doc().rom() + base + 0x1900);
        // Starts where the list of 256 ends (0x1600 + 4 * 0x100 = 0x1A00), with the same four
        // arrays at 64 bytes each.
        EXPECT_EQ(v.list64.offset, base + 0x1A00);
        EXPECT_EQ(v.list64.capacity, 64);
        EXPECT_EQ(v.list64.screen, doc().rom() + base + 0x1A00);
        EXPECT_EQ(v.list64.x, doc().rom() + base + 0x1A40);
        EXPECT_EQ(v.list64.y, doc().rom() + base + 0x1A80);
        EXPECT_EQ(v.list64.type, doc().rom() + base + 0x1AC0);
        if (l < 8) {
            EXPECT_EQ(v.first_index_256, 0);
            EXPECT_EQ(v.first_index_64, 0);
            EXPECT_EQ(v.bank_screen_offset, 0);
            EXPECT_EQ(v.layout_map_offset, rows[l].tiles + 0x1400);
        } else {
            // The offset is the partner's screen count: 24 for level 8, as level 0 has 24 screens.
            EXPECT_EQ(v.bank_screen_offset, rows[b].screens);
            EXPECT_EQ(v.layout_map_offset, rows[b].tiles + 0x1400 + 3 * (l - 8) + 1);
        }
    }
}

// The data part of the load works on the level state it is given, whatever it held (a swap in
// force included), and leaves the view alone.
TEST_F(LevelLoad, TheDataPartFillsTheLevelStateItIsGiven)
{
    for (int l = 0; l < 14; l++) {
        SCOPED_TRACE("level " + std::to_string(l));
        // A state outside the session, filled with 0x5A and 0x3F below, so that tile or palette
        // bytes the load does not write stand out against the expected ones.
        LevelState s;
        memset(s.chr_tiles, 0x5A, sizeof s.chr_tiles);
        memset(s.level_palette, 0x3F, sizeof s.level_palette);
        s.cur_screen = 9;
        s.section_flag = 1;
        s.alt_colours_on = 1;
        s.alt_colours_synced = 1;
        s.level_rom_palette = 0x1234;
        // A copy rather than a pointer: comparing it after the load shows that the tiles went into
        // `s` and not into the view.
        const std::vector<unsigned char> tiles_before = copy_of(view().chr_tiles, 4096);
        const unsigned char level_before = view().cur_level;
        load_level_data(doc(), s, static_cast<unsigned char>(l));
        EXPECT_EQ(copy_of(view().chr_tiles, 4096), tiles_before);
        EXPECT_EQ(view().cur_level, level_before);

        unsigned char chr[4096], pal[32];
        expected_chr(l, chr);
        expected_palette(l, pal);
        EXPECT_EQ(s.cur_level, l);
        EXPECT_EQ(s.cur_screen, 0);
        EXPECT_EQ(s.section_flag, 0);
        EXPECT_EQ(s.alt_colours_on, 0);
        EXPECT_EQ(s.alt_colours_synced, 0);
        EXPECT_EQ(s.level_rom_palette, rows[l].palette);
        EXPECT_EQ(s.cycle_count, rows[l].cycles);
        EXPECT_EQ(s.strip_start, rows[l].strip_start);
        EXPECT_EQ(s.strip_end, rows[l].strip_end);
        EXPECT_EQ(memcmp(s.chr_tiles, chr, 4096), 0);
        EXPECT_EQ(copy_of(s.level_palette, 32), copy_of(pal, 32));
    }
}

TEST_F(LevelLoad, ScreenZeroStripAndPreviewAreDrawnFromTheImage)
{
    // The demo image, another generated one, and one whose every byte names its own offset.
    for (int image = 0; image < 3; image++) {
        // The image has to be in place before the levels are loaded. For the third one the editor
        // is started as for the first and its ROM then overwritten.
        start_editor_for_test(image == 1 ? 5 : 0);
        if (image == 2)
            fill_rom_with_address_hash();
        for (int l = 0; l < 14; l++) {
            reload_level(l);
            SCOPED_TRACE("image " + std::to_string(image) + " level " + std::to_string(l));
            unsigned char chr[4096], pal[32];
            expected_chr(l, chr);
            expected_palette(l, pal);
            // The layout is stored column by column, 8 bytes to a column. Pixel (70, 40) lies in
            // column 2, row 1, so its metatile number is byte 8 * 2 + 1 = 17, and the pixel inside
            // the metatile is (6, 8).
            const unsigned char *layout = doc().rom() + rows[l].layout;
            const unsigned char *defs = doc().rom() + rows[l].metatiles, *attrs = doc().rom() + rows[l].attr;
            EXPECT_TRUE(area_matches(view().screen_bmp, 0, 0, 256, 256, [&](int x, int y) {
                return metatile_pixel(defs, attrs, chr, pal, layout[8 * (x / 32) + y / 32], x & 31, y & 31);
            }));
            for (int j = 0; j < 4; j++)
                EXPECT_TRUE(area_matches(view().strip_bmp, 0, 33 * j, 32, 32, [&](int x, int y) {
                    return metatile_pixel(defs, attrs, chr, pal, rows[l].strip_start + j, x, y);
                })) << "strip metatile " << j;
            for (int sep : {32, 65, 98})
                EXPECT_TRUE(area_matches(view().strip_bmp, 0, sep, 32, 1, [](int, int) { return 48; }));
            // A load makes the strip's first metatile the current one, so this is what the preview
            // has to show.
            EXPECT_TRUE(area_matches(screen, 286, 140, 32, 32, [&](int x, int y) {
                return metatile_pixel(defs, attrs, chr, pal, rows[l].strip_start, x, y);
            })) << "preview";
        }
    }
}

TEST_F(LevelLoad, TheLoadRedrawsTheDisplayForTheNewLevel)
{
    // 0x500 bytes are exactly both object lists: 4 * 256 and 4 * 64. It has to happen before the
    // load, because the load draws the markers.
    memset(rom_for_test() + rows[5].tiles + 0x1600, 0xFF, 0x500);   // no markers over the view
    reload_level(5);
    // Three characters of the 8x8 font. The bitmap is used twice without being cleared: with
    // background 13 given, the second text repaints the whole area.
    BITMAP *text = create_bitmap(24, 8);
    textout_ex(text, font, "$05", 0, 0, 38, 13);
    EXPECT_TRUE(area_matches(screen, 258, 8, 24, 8, [&](int x, int y) { return getpixel(text, x, y); }));
    textout_ex(text, font, "$00", 0, 0, 42, 13);
    EXPECT_TRUE(area_matches(screen, 258, 18, 24, 8, [&](int x, int y) { return getpixel(text, x, y); }));
    destroy_bitmap(text);
    const int colour = view().cursor_blink & 63;
    // The bitmap is 256 lines high and the display shows its first 240. The one-pixel frame of
    // cursor cell 0 is the only expected difference, drawn in the blink colour masked to 0-63.
    EXPECT_TRUE(area_matches(screen, 0, 0, 256, 240, [&](int x, int y) {
        const bool frame = x < 32 && y < 32 && (x == 0 || y == 0 || x == 31 || y == 31);
        return frame ? colour : getpixel(view().screen_bmp, x, y);
    }));
    // The strip bitmap appears at (286, 1) in its full height of 131 lines, separators included.
    EXPECT_TRUE(area_matches(screen, 286, 1, 32, 131, [&](int x, int y) { return getpixel(view().strip_bmp, x, y); }));
}

// ---- Tiles ------------------------------------------------------------------------------------------

TEST_F(LevelLoad, ChrTilesOfEveryLevelComeFromTheirPlaces)
{
    fill_rom_with_address_hash();
    for (int l = 0; l < 14; l++) {
        reload_level(l);
        int bad = 0;
        // The count goes up only on a wrong byte, since && skips its right side otherwise. So the
        // first three wrong bytes of a level are named while `bad` still counts them all.
        for (int i = 0; i < 4096; i++)
            if (view().chr_tiles[i] != address_hash(chr_source(l, i)) && bad++ < 3)
                ADD_FAILURE() << "level " << l << " chr byte 0x" << std::hex << i;
        EXPECT_EQ(bad, 0) << "level " << l;
    }
}

TEST_F(LevelLoad, Level13TakesTiles96To127From24600AndTiles128To255FromB000)
{
    // The ranges are written out instead of going through chr_source, so that a mistake in that
    // helper cannot hide here. Tile 96 starts at byte 96 * 16 = 0x600 and tile 128 at 0x800.
    fill_rom_with_address_hash();
    reload_level(13);
    for (int i = 0; i < 0x600; i++)
        ASSERT_EQ(view().chr_tiles[i], address_hash(0x24000 + i)) << "byte " << i;
    for (int i = 0x600; i < 0x800; i++)
        ASSERT_EQ(view().chr_tiles[i], address_hash(0x24600 + (i - 0x600))) << "byte " << i;
    for (int i = 0x800; i < 0x1000; i++)
        ASSERT_EQ(view().chr_tiles[i], address_hash(0xB000 + (i - 0x800))) << "byte " << i;
}

TEST_F(LevelLoad, Levels10To12AssembleTheirExtraTilesInOrder)
{
    fill_rom_with_address_hash();
    // Per level: chr byte ranges and the ROM offset each starts from.
    const struct {
        // `end` is the first byte behind the range, unlike the size in chr_source's segments.
        int level, first, end;
        uint32_t from;
    } ranges[] = {
        {10, 0x000, 0x600, 0x24000}, {10, 0x600, 0xA00, 0x6A00}, {10, 0xA00, 0xF00, 0xAA00}, {10, 0xF00, 0x1000, 0xAC00},
        {11, 0x000, 0x600, 0x24000}, {11, 0x600, 0xA00, 0x6A00}, {11, 0xA00, 0x1000, 0xEA00},
        {12, 0x000, 0x300, 0x24000}, {12, 0x300, 0x400, 0xAD00}, {12, 0x400, 0x500, 0x24400},
        {12, 0x500, 0x600, 0x12A00}, {12, 0x600, 0x1000, 0x12A00},
        {9, 0x000, 0x600, 0x24000},  {9, 0x600, 0x1000, 0x6A00},
    };
    // The level is loaded anew for each range, so the rows of the table may stand in any order.
    for (const auto &r : ranges) {
        reload_level(r.level);
        for (int i = r.first; i < r.end; i++)
            ASSERT_EQ(view().chr_tiles[i], address_hash(r.from + (i - r.first)))
                << "level " << r.level << " byte 0x" << std::hex << i;
    }
    // Level 10's tiles 240-255 repeat the part of its 0xAA00 block that lies at 0xAC00.
    reload_level(10);
    // Byte 0xC00 lies 0x200 into the block that starts at 0xA00, so it comes from 0xAA00 + 0x200 =
    // 0xAC00, the same place byte 0xF00 is read from.
    EXPECT_EQ(memcmp(view().chr_tiles + 0xF00, view().chr_tiles + 0xC00, 0x100), 0);
}

// ---- The working palette ------------------------------------------------------------------------------

TEST_F(LevelLoad, WorkingPaletteOfEveryLevel)
{
    // The second image puts hash bytes into the palette blocks. These can exceed 0x3F, and the
    // load is expected to copy them unmasked.
    for (int image = 0; image < 2; image++) {
        if (image == 1)
            fill_rom_with_address_hash();
        for (int l = 0; l < 14; l++) {
            reload_level(l);
            unsigned char want[32];
            expected_palette(l, want);
            for (int i = 0; i < 32; i++)
                EXPECT_EQ(view().level_palette[i], want[i]) << "image " << image << " level " << l << " entry " << i;
            // Checks the universal colour straight against the image, without relying on
            // expected_palette.
            for (int i = 0; i < 32; i += 4)
                EXPECT_EQ(view().level_palette[i], doc().byte(rows[l].palette)) << "universal colour, level " << l;
        }
    }
}

TEST_F(LevelLoad, Level1And3Rules)
{
    // The palette blocks of levels 1 and 3. Both get the same bytes, so the two results differ by
    // the level's rule alone.
    unsigned char *p1 = rom_for_test() + 0x7E02, *p3 = rom_for_test() + 0xFE02;
    // Every fourth byte is already 0x0D, so the universal colour changes nothing here, and
    // palettes 2 and 3 differ from palette 1, so that level 1's copying shows.
    const unsigned char own1[16] = {0x0D, 0x11, 0x21, 0x31, 0x0D, 0x16, 0x27, 0x38,
                                    0x0D, 0x01, 0x02, 0x03, 0x0D, 0x04, 0x05, 0x06};
    memcpy(p1, own1, 16);
    memcpy(p3, own1, 16);
    reload_level(1);
    const unsigned char want1[16] = {0x0D, 0x11, 0x21, 0x31, 0x0D, 0x16, 0x27, 0x38,
                                     0x0D, 0x16, 0x27, 0x38, 0x0D, 0x16, 0x27, 0x38};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(view().level_palette[i], want1[i]) << "level 1 entry " << i;
    reload_level(3);
    // Only palette 2 is replaced; palette 3 keeps 0x04, 0x05, 0x06, where level 1 would have
    // repeated palette 1.
    const unsigned char want3[16] = {0x0D, 0x11, 0x21, 0x31, 0x0D, 0x16, 0x27, 0x38,
                                     0x0D, 0x20, 0x15, 0x0F, 0x0D, 0x04, 0x05, 0x06};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(view().level_palette[i], want3[i]) << "level 3 entry " << i;
    // The image keeps what it held.
    EXPECT_EQ(memcmp(p1, own1, 16), 0);
    EXPECT_EQ(memcmp(p3, own1, 16), 0);
}

TEST_F(LevelLoad, FixLevelPaletteChangesOnlyWhatItsRulesName)
{
    // A block of distinct colours at an offset of the test's choosing: the rules read from wherever
    // the state's palette block is, never from the level's own row.
    constexpr uint32_t BLOCK = 0x30000;
    // The bytes the rules read are 0x20 (byte 0) and 0x25-0x27 (bytes 5-7). None equals the 0x3F
    // the palette is filled with, so an entry that was written can be told from one left alone.
    for (int i = 0; i < 32; i++)
        rom_for_test()[BLOCK + i] = static_cast<unsigned char>(0x20 + i);
    const std::vector<unsigned char> image = image_copy();
    const struct {
        int level;
        std::vector<int> changed;   // entries that take another value than the caller left
    } cases[] = {
        {0, {0, 4, 8, 12, 16, 20, 24, 28}},
        {1, {0, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 24, 28}},
        {3, {0, 4, 8, 9, 10, 11, 12, 16, 20, 24, 28}},
        {12, {0, 4, 8, 12, 16, 20, 24, 28}},
    };
    for (const auto &c : cases) {
        // The rules need just the level number and the block's offset from the state; no load
        // comes before the call.
        LevelState s;
        s.cur_level = static_cast<unsigned char>(c.level);
        s.level_rom_palette = BLOCK;
        memset(s.level_palette, 0x3F, 32);
        fix_level_palette(doc(), s);
        unsigned char want[32];
        memset(want, 0x3F, 32);
        for (int i = 0; i < 32; i += 4)
            want[i] = 0x20;
        if (c.level == 1)
            for (int i = 0; i < 3; i++)
                want[9 + i] = want[13 + i] = static_cast<unsigned char>(0x25 + i);
        if (c.level == 3) {
            want[9] = 0x20;
            want[10] = 0x15;
            want[11] = 0x0F;
        }
        // Counts the entries of `want` that a rule names: 8 for levels 0 and 12, 8 + 6 = 14 for
        // level 1, 8 + 3 = 11 for level 3. Together with the loop over `changed` this ties the
        // written list to the expected palette.
        int differing = 0;
        for (int i = 0; i < 32; i++) {
            EXPECT_EQ(s.level_palette[i], want[i]) << "level " << c.level << " entry " << i;
            differing += want[i] != 0x3F;
        }
        EXPECT_EQ(differing, static_cast<int>(c.changed.size())) << "level " << c.level;
        for (int i : c.changed)
            EXPECT_NE(want[i], 0x3F);
    }
    expect_image(image);   // the block is only read
}

// reload_level_palette takes n bytes from offset `from` of the palette block into the first n
// entries, leaves the others, and applies the rules.
TEST_F(LevelLoad, ReloadLevelPaletteTakesTheBytesAskedFor)
{
    reload_level(1);
    View &v = view();
    unsigned char *block = rom_for_test() + rows[1].palette;
    // Fills the 32-byte block and the 16 bytes of each of level 1's 4 cycle frames, 96 bytes in
    // all. Written after the load, so the new bytes reach the palette through reload_level_palette
    // alone.
    for (int i = 0; i < 32 + 16 * rows[1].cycles; i++)
        block[i] = static_cast<unsigned char>(i & 0x3F);
    const struct {
        int from, n;
    } cases[] = {{0, 32}, {32, 16}, {48, 16}, {0, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " n " + std::to_string(c.n));
        // 0x3E marks the entries behind the first n, which must keep the caller's value unless a
        // rule sets them.
        memset(v.level_palette, 0x3E, 32);
        reload_level_palette(doc(), v, c.from, c.n);
        for (int i = 0; i < 32; i++) {
            // With from 32 and n 16, entry 1 is 33 and entry 17 stays 0x3E. The rules then win
            // over the bytes taken and read the start of the block whatever `from` is: entry 9 is
            // 5, not 41, and entry 15 is block[5 + 6 % 4] = 7.
            int want = i < c.n ? (c.from + i) & 0x3F : 0x3E;
            if (i % 4 == 0)
                want = block[0];               // the universal colour, from the block's byte 0
            else if (i >= 9 && i <= 15 && i != 12)
                want = block[5 + (i - 9) % 4];   // level 1: palettes 2 and 3 draw with palette 1
            EXPECT_EQ(v.level_palette[i], want) << "entry " << i;
        }
    }
}

TEST_F(LevelLoad, TheLoadWritesNothingIntoTheImage)
{
    const std::vector<unsigned char> before = image_copy();
    for (int l = 0; l < 14; l++) {
        reload_level(l);
        EXPECT_EQ(image_copy(), before) << "level " << l;
    }
    // Going down as well loads the levels in the opposite order, so that a write depending on the
    // level left behind would show too.
    for (int l = 13; l >= 0; l--) {
        reload_level(l);
        EXPECT_EQ(image_copy(), before) << "level " << l;
    }
    // Equal bytes alone would not rule out an edit that was recorded and undone, so the journal
    // and the comparison with the file are asked as well.
    EXPECT_EQ(journal_step_count(doc()), 0u);
    EXPECT_FALSE(doc().differs_from_file());
}

// ---- What the load leaves alone -------------------------------------------------------------------

TEST_F(LevelLoad, CursorCellSurvivesALevelChange)
{
    const struct {
        int key;
        int level;
    } steps[] = {{KEY_F2, 1}, {KEY_F2, 2}, {KEY_F1, 1}, {KEY_F1, 0}};
    // Eight cells to a row: 5 * 8 + 5 = 45 = 0x2D. At 32 pixels a cell, its corner lies at (160,
    // 160).
    view().cursor_cell = 0x2D;   // column 5, row 5
    for (const auto &s : steps) {
        press(s.key);
        EXPECT_EQ(view().cur_level, s.level);
        EXPECT_EQ(view().cursor_cell, 0x2D);
        EXPECT_EQ(view().cur_screen, 0);
        EXPECT_EQ(view().cur_metatile, rows[s.level].strip_start & 0xFF);
        // The frame is drawn there: corners of the cell at x 160-191, y 160-191.
        const int colour = view().cursor_blink & 63;
        EXPECT_EQ(screen_pixel(160, 160), colour);
        EXPECT_EQ(screen_pixel(191, 191), colour);
        EXPECT_EQ(screen_pixel(160, 191), colour);
        EXPECT_EQ(screen_pixel(191, 160), colour);
    }
}

TEST_F(LevelLoad, PaletteEditorChoicesSurviveALoad)
{
    // The palette editor's cycle_frame and cycle_lock are reset by a load; these two fields of the
    // same editor must not be.
    palette_editor(session()).colour_group = 2;
    palette_editor(session()).picked_colour = 0x21;
    reload_level(4);
    EXPECT_EQ(palette_editor(session()).colour_group, 2);
    EXPECT_EQ(palette_editor(session()).picked_colour, 0x21);
}

// Leaving level 12 on screen 1, where its alternate colours are shown and were edited: the load
// ends the swap, the image keeps the edit where it was made, and level 12 comes back with its own
// colours.
TEST_F(LevelLoad, LeavingLevel12WithItsAlternateColoursInPlaceEndsTheSwap)
{
    // Entries 9-11 of level 12's own block, the three colours the swap replaces on screen 1.
    const uint32_t own_at = rows[12].palette + 9;
    reload_level(12);
    // Copies, so that they still hold the old colours after the edit below.
    const std::vector<unsigned char> own = copy_of(doc().rom() + own_at, 3);
    const std::vector<unsigned char> alt = copy_of(doc().rom() + LEVEL12_ALT_COLOURS, 3);
    // If the two sets were equal, the swap could not be seen and the checks below would prove
    // nothing.
    ASSERT_NE(own, alt);
    press(KEY_PGUP);
    ASSERT_EQ(view().cur_screen, 1);
    ASSERT_EQ(view().alt_colours_on, 1);
    {
        // Entry 10 edited as the palette editor edits it on screen 1.
        Step step(doc(), edit_place(session()));
        // The address given is that of the level's own entry 10. While the swap is on,
        // palette_place turns it into the matching byte of the alternate colours, as the check on
        // `edited` shows.
        write_palette_byte(step, palette_place(view(), own_at + 1), 0x2B);
    }
    const std::vector<unsigned char> edited = image_copy();
    // image_copy includes the file header, so a ROM offset has to be moved by ROM_HEADER_SIZE.
    EXPECT_EQ(edited[ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS + 1], 0x2B);
    reload_level(11);
    EXPECT_EQ(image_copy(), edited);
    EXPECT_EQ(view().alt_colours_on, 0);
    // The edit went to the alternate colours, so the level's own three bytes must be as they were.
    EXPECT_EQ(copy_of(doc().rom() + own_at, 3), own);
    // The load returns to screen 0, where the swap is off: the palette shows the own colours, not
    // the edited alternate ones.
    reload_level(12);
    EXPECT_EQ(view().alt_colours_on, 0);
    EXPECT_EQ(copy_of(view().level_palette + 9, 3), own);
    EXPECT_EQ(image_copy(), edited);
}

// ---- The layout-map search --------------------------------------------------------------------------

TEST_F(LevelLoad, LayoutMapOfLevels8To13StartsBehindTheFirstZero)
{
    const struct {
        // 31 is the last byte searched and 32 the first one beyond, so these two cases fix the
        // limit from both sides. With no 0 found, the map starts at the area itself.
        int first_zero;   // -1: none in the first 32 bytes
        uint32_t skip;    // expected offset from the map area
    } cases[] = {{0, 1}, {5, 6}, {31, 32}, {32, 0}, {-1, 0}};
    unsigned char *rom = rom_for_test();
    for (const auto &c : cases)
        for (int k = 0; k < 6; k++) {
            const uint32_t a = rows[k].tiles + 0x1400;
            // 40 bytes cover the 32 searched and the zeros planted at 32 and 35 behind them.
            memset(rom + a, 0x21, 40);
            if (c.first_zero >= 0)
                rom[a + c.first_zero] = 0;
            rom[a + 35] = 0;   // past the 32 bytes searched
            LevelState s;
            // Takes the partner's row 0-5, not the level number. The same result is then checked
            // through a full load of level k + 8.
            locate_layout_map(doc(), s, k);
            EXPECT_EQ(s.layout_map_offset, a + c.skip) << "row " << k << " zero at " << c.first_zero;
            reload_level(k + 8);
            EXPECT_EQ(view().layout_map_offset, a + c.skip) << "level " << k + 8;
        }
}

} // namespace

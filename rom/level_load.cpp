// Level loading, its data part: resets the per-level state, assembles the 256 tiles and the working
// palette from the level's rows of the level table, and finds the strip range and the layout map.
// Composing, rendering and the objects follow in the editors.
#include <string.h>

#include "rom/level.h"

// Builds the working copy of a level from the image: its 256 tiles, its 32 colours, its strip
// range and the place of its layout map. Loading sets the level and clears the swap flags first,
// because the tile and palette steps read them from the shared state. The same layering of tiles
// is also given as ROM offsets, which tell where each tile shown is stored.
const ExtraTiles extra_tiles[EXTRA_TILE_ROWS] = {
    {10, 0xA00, 0xAA00, 0x500},
    {10, 0xF00, 0xAC00, 0x100},
    {11, 0xA00, 0xEA00, 0x600},
    {12, 0x300, 0xAD00, 0x100},
    {12, 0x500, 0x12A00, 0x100},
    {13, 0x800, 0xB000, 0x800},
};

void tile_sources(int level, int section, uint32_t src[256])
{
    for (int t = 0; t < SHARED_TILE_COUNT; t++)
        src[t] = SHARED_TILES_OFFSET + 16u * t;
    for (int t = 0; t < LEVEL_TILE_COUNT; t++)
        src[SHARED_TILE_COUNT + t] = level_table[level].tiles_offset + 16u * t;
    for (const ExtraTiles &e : extra_tiles)
        if (e.level == level)
            for (uint32_t i = 0; i < e.size / 16; i++)
                src[e.chr_offset / 16 + i] = e.rom_offset + 16 * i;
    // Comes last, so it also covers level 10's extra tiles up to 239: 16 + 222 = 238, so tiles
    // 16-237 are replaced, 238 and 239 go blank, and 240-255 keep their extra source.
    if (section == 1) {
        for (int i = 0; i < LEVEL10_ALT_TILE_COUNT; i++)
            src[LEVEL10_ALT_FIRST_TILE + i] = LEVEL10_ALT_TILES + 16u * i;
        src[LEVEL10_ALT_FIRST_TILE + LEVEL10_ALT_TILE_COUNT] = NO_TILE;
        src[LEVEL10_ALT_FIRST_TILE + LEVEL10_ALT_TILE_COUNT + 1] = NO_TILE;
    }
}

int section_count(int level)
{
    return level == 10 ? 2 : 1;
}

void tile_sources(const LevelState &s, uint32_t src[256])
{
    // The level test is needed because level 12 uses section_flag too, for its jump to screen 16.
    tile_sources(s.cur_level, s.cur_level == 10 && s.section_flag ? 1 : 0, src);
}

void assemble_chr_tiles(const Document &doc, LevelState &s)
{
    const LevelInfo &row = doc.levels[s.cur_level];
    memcpy(s.chr_tiles, doc.rom() + SHARED_TILES_OFFSET, SHARED_TILE_COUNT * 16);
    memcpy(s.chr_tiles + SHARED_TILE_COUNT * 16, doc.rom() + row.tiles_offset, LEVEL_TILE_COUNT * 16);
    // Must follow both base copies, since rows overwrite them; level 12's land at tiles 48-63 and
    // 80-95, among the shared ones.
    for (const ExtraTiles &e : extra_tiles)
        if (e.level == s.cur_level)
            memcpy(s.chr_tiles + e.chr_offset, doc.rom() + e.rom_offset, e.size);
}

void fix_level_palette(const Document &doc, LevelState &s)
{
    const uint32_t block = s.level_rom_palette;
    // Reads the image, not level_palette, so the result does not depend on which entries were
    // filled or already fixed.
    auto colour = [&](int i) { return doc.byte(palette_place(s, block + i)); };
    // Pixel value 0 of every palette draws the universal background colour, as on the NES.
    for (int i = 0; i < 32; i += 4)
        s.level_palette[i] = colour(0);
    if (s.cur_level == 1) {
        // Background palettes 2 and 3 draw with the colours of palette 1.
        for (int i = 0; i < 3; i++)
            s.level_palette[9 + i] = colour(5 + i);
        memcpy(s.level_palette + 13, s.level_palette + 9, 3);
    } else if (s.cur_level == 3) {
        // Fixed colours: for level 3, the image's bytes for entries 9-11 do not show.
        static const unsigned char level3_colours[3] = {0x20, 0x15, 0x0F};
        memcpy(s.level_palette + 9, level3_colours, 3);
    }
}

void reload_level_palette(const Document &doc, LevelState &s, int from, int n)
{
    for (int i = 0; i < n; i++)
        s.level_palette[i] = doc.byte(palette_place(s, s.level_rom_palette + from + i));
    fix_level_palette(doc, s);
}

uint32_t layout_map_area(int k)
{
    return level_table[k].tiles_offset + 0x1400;
}

uint32_t layout_map_offset(const Document &doc, int level)
{
    const uint32_t a = layout_map_area(bank_row(level));
    if (level < 8)
        return a;
    // The partner's map ends at its first 0: with that at j = 5, this level's map starts at a + 6.
    for (uint32_t j = 0; j < 32; j++)
        if (doc.byte(a + j) == 0)
            return a + j + 1;
    return a;
}

void locate_layout_map(const Document &doc, LevelState &s, int k)
{
    s.layout_map_offset = layout_map_offset(doc, k + 8);
}

void load_level_data(const Document &doc, LevelState &s, unsigned char level)
{
    const LevelInfo &row = doc.levels[level];
    s.cur_level = level;
    s.cur_screen = 0;
    // The flags must be cleared before the palette is read, as palette_place depends on the swap
    // state.
    s.section_flag = 0;
    s.alt_colours_on = 0;
    s.alt_colours_synced = 0;
    s.cycle_count = cycle_frame_count[level];
    s.level_rom_palette = row.palette_offset;
    assemble_chr_tiles(doc, s);
    reload_level_palette(doc, s, 0, 32);
    s.strip_start = static_cast<uint16_t>(row.strip_start);
    s.strip_end = row.strip_end;

    s.layout_map_offset = layout_map_offset(doc, level);
}

uint32_t current_layout(const LevelState &s)
{
    return level_table[s.cur_level].layout_offset + 64u * s.cur_screen;
}

// Level loading, its data part: resets the per-level state, points the working pointers into the
// image by the level's row of the level table, assembles the 256 tiles and the working palette, and
// finds the strip range and the layout map. Composing, rendering and the objects follow above.
#include <string.h>

#include "rom/rom.h"

namespace {

// Tiles a level takes over the shared and level tiles, in this order (later rows win).
struct ExtraTiles {
    int level;
    uint32_t chr_offset;   // byte offset in chr_tiles
    uint32_t rom_offset;
    uint32_t size;
};
const ExtraTiles extra_tiles[] = {
    {10, 0xA00, 0xAA00, 0x500},
    {10, 0xF00, 0xAC00, 0x100},
    {11, 0xA00, 0xEA00, 0x600},
    {12, 0x300, 0xAD00, 0x100},
    {12, 0x500, 0x12A00, 0x100},
    {13, 0x800, 0xB000, 0x800},
};

} // namespace

void assemble_chr_tiles()
{
    const LevelInfo &row = level_table[cur_level];
    memcpy(chr_tiles, rom + SHARED_TILES_OFFSET, 0x600);
    memcpy(chr_tiles + 0x600, rom + row.tiles_offset, 0xA00);
    for (const ExtraTiles &e : extra_tiles)
        if (e.level == cur_level)
            memcpy(chr_tiles + e.chr_offset, rom + e.rom_offset, e.size);
}

void fix_level_palette()
{
    // Pixel value 0 of every palette draws the universal background colour, as on the NES.
    for (int i = 0; i < 32; i += 4)
        level_palette[i] = level_rom_palette[0];
    if (cur_level == 1) {
        // Background palettes 2 and 3 draw with the colours of palette 1.
        memcpy(level_palette + 9, level_rom_palette + 5, 3);
        memcpy(level_palette + 13, level_palette + 9, 3);
    } else if (cur_level == 3) {
        static const unsigned char level3_colours[3] = {0x20, 0x15, 0x0F};
        memcpy(level_palette + 9, level3_colours, 3);
    }
}

void locate_layout_map(int k)
{
    const uint32_t a = level_table[k].tiles_offset + 0x1400;
    layout_map_offset = a;
    for (uint32_t j = 0; j < 32; j++) {
        if (rom[a + j] == 0) {
            layout_map_offset = a + j + 1;
            return;
        }
    }
}

void load_level_data()
{
    const LevelInfo &row = level_table[cur_level];

    if (alt_colours_on)
        swap_out_alt_colours();
    cycle_lock = 0;
    section_flag = 0;
    alt_colours_on = 0;
    alt_colours_synced = 0;
    cycle_frame = 0;
    cycle_count = cycle_frame_count[cur_level];
    memset(saved_colours, 0, sizeof saved_colours);
    cur_screen = 0;

    layout_ptr = rom + row.layout_offset;
    metatile_attrs = rom + row.attr_offset;
    metatile_defs = rom + row.metatile_offset;
    level_rom_palette = rom + row.palette_offset;
    memcpy(level_palette, level_rom_palette, 32);
    assemble_chr_tiles();
    fix_level_palette();

    strip_pos = static_cast<uint16_t>(row.strip_start);
    strip_start = static_cast<uint16_t>(row.strip_start);
    strip_end = row.strip_end;
    cur_metatile = static_cast<unsigned char>(row.strip_start);

    const int k = bank_row(cur_level);
    if (cur_level >= 8)
        locate_layout_map(k);
    else
        layout_map_offset = level_table[k].tiles_offset + 0x1400;
}

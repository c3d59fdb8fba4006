// Two levels that one set of tiles and one palette per level does not fit. Level 10 takes other
// tiles and another palette block from screen 15 on. Level 12 shows three other colours on its
// screen 1, keeps a second copy of its own three colours up to date, and skips screens 2-15.
#include <string.h>

#include "rom/journal.h"
#include "rom/rom.h"

namespace {

void reload_level_palette()
{
    memcpy(level_palette, level_rom_palette, 32);
    fix_level_palette();
}

void level12_hook(unsigned char s)
{
    if (s == 1) {
        swap_in_alt_colours();
        return;
    }
    if (alt_colours_on)
        swap_out_alt_colours();
    if (s == 2 && section_flag == 0) {
        section_flag = 1;
        cur_screen = 16;
        layout_ptr += 0x380;   // 14 screens of 64 bytes: from screen 2's data to screen 16's
    } else if (s == 15 && section_flag == 1) {
        section_flag = 0;
        cur_screen = 1;
        layout_ptr -= 0x380;
        swap_in_alt_colours();
    }
    if (cur_screen != 1 && cur_screen != 16) {
        if (alt_colours_synced == 0)
            sync_alt_colours();
    } else {
        alt_colours_synced = 0;
    }
}

void level10_hook(unsigned char s)
{
    const LevelInfo &row = level_table[10];
    if (s >= 15 && section_flag == 0) {
        section_flag = 1;
        memcpy(chr_tiles + 0x100, rom + LEVEL10_ALT_TILES, 0xDE0);   // tiles 16-237
        memset(chr_tiles + 0xEE0, 0, 0x20);                          // tiles 238-239 blank
        level_rom_palette = rom + LEVEL10_ALT_PALETTE;
        reload_level_palette();
    } else if (s <= 14 && section_flag == 1) {
        section_flag = 0;
        assemble_chr_tiles();
        level_rom_palette = rom + row.palette_offset;
        reload_level_palette();
    }
}

} // namespace

void stage_screen_hook(unsigned char s)
{
    if (cur_level == 12)
        level12_hook(s);
    else if (cur_level == 10)
        level10_hook(s);
}

void swap_in_alt_colours()
{
    if (alt_colours_on)
        return;
    alt_colours_on = 1;
    memcpy(level_palette + 9, rom + LEVEL12_ALT_COLOURS, 3);
    memcpy(saved_colours, level_rom_palette + 9, 3);
    memcpy(level_rom_palette + 9, rom + LEVEL12_ALT_COLOURS, 3);
}

// Carries edits made to the swapped-in set back to its own place and restores the level's colours.
void swap_out_alt_colours()
{
    alt_colours_on = 0;
    memcpy(rom + LEVEL12_ALT_COLOURS, level_rom_palette + 9, 3);
    memcpy(level_rom_palette + 9, saved_colours, 3);
    reload_level_palette();
}

// The game keeps a second copy of the level's own three colours. Navigation refreshes it, so this is
// no edit of its own; the journal keeps it with the edit that changed the colours it copies.
void sync_alt_colours()
{
    alt_colours_synced = 1;
    for (int i = 0; i < 3; i++)
        rom_write_derived(rom + LEVEL12_SYNC_COLOURS + i, level_rom_palette[9 + i]);
    reload_level_palette();
}

void stage_position(unsigned char s)
{
    cur_screen = s;
    layout_ptr = rom + level_table[cur_level].layout_offset + 64 * s;
    if (cur_level == 10) {
        level10_hook(s);
    } else if (cur_level == 12) {
        // Screens 16 on are reached by the jump from screen 2; the copy of the colours is refreshed
        // by the next arrival through navigation, not here.
        if (s >= 16)
            section_flag = 1;
        if (s == 1)
            swap_in_alt_colours();
    }
}

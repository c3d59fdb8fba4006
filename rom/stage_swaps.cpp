// Two levels that one set of tiles and one palette per level does not fit. Level 10 takes other
// tiles and another palette block from screen 15 on. Level 12 shows three other colours on its
// screen 1 and skips screens 2-15; the game keeps a second copy of its own three colours, which
// every edit of those colours keeps equal to them. The swaps change the working copies only.
#include <string.h>

#include "rom/level.h"

namespace {

// Level 12's navigation jumps over screens 2-15: from screen 1 to 16, and back.
constexpr int LEVEL12_FIRST_SKIPPED = 2;
constexpr int LEVEL12_AFTER_SKIP = 16;

uint32_t level12_own_colours()
{
    return level_table[12].palette_offset + 9;
}

void swap_in_alt_colours(const Document &doc, LevelState &s)
{
    if (s.alt_colours_on)
        return;
    s.alt_colours_on = 1;
    memcpy(s.level_palette + 9, doc.rom() + LEVEL12_ALT_COLOURS, 3);
}

void swap_out_alt_colours(const Document &doc, LevelState &s)
{
    s.alt_colours_on = 0;
    reload_level_palette(doc, s, 0, 32);
}

void level12_hook(const Document &doc, LevelState &s, unsigned char screen)
{
    if (screen == 1) {
        swap_in_alt_colours(doc, s);
        return;
    }
    if (s.alt_colours_on)
        swap_out_alt_colours(doc, s);
    if (screen == LEVEL12_FIRST_SKIPPED && s.section_flag == 0) {
        s.section_flag = 1;
        s.cur_screen = LEVEL12_AFTER_SKIP;
    } else if (screen == LEVEL12_AFTER_SKIP - 1 && s.section_flag == 1) {
        s.section_flag = 0;
        s.cur_screen = 1;
        swap_in_alt_colours(doc, s);
    }
    if (s.cur_screen != 1 && s.cur_screen != LEVEL12_AFTER_SKIP) {
        // Arriving on screen 0, 17 or 18: the working palette is taken again from the image.
        if (s.alt_colours_synced == 0) {
            s.alt_colours_synced = 1;
            reload_level_palette(doc, s, 0, 32);
        }
    } else {
        s.alt_colours_synced = 0;
    }
}

// Level 10's second section: tiles 16-237 of their own, 238-239 blank.
void level10_alt_tiles(const Document &doc, LevelState &s)
{
    const int end = (LEVEL10_ALT_FIRST_TILE + LEVEL10_ALT_TILE_COUNT) * 16;
    memcpy(s.chr_tiles + LEVEL10_ALT_FIRST_TILE * 16, doc.rom() + LEVEL10_ALT_TILES, LEVEL10_ALT_TILE_COUNT * 16);
    memset(s.chr_tiles + end, 0, 0x20);
}

void level10_hook(const Document &doc, LevelState &s, unsigned char screen)
{
    if (screen >= LEVEL10_ALT_SCREEN && s.section_flag == 0) {
        s.section_flag = 1;
        level10_alt_tiles(doc, s);
        s.level_rom_palette = LEVEL10_ALT_PALETTE;
        reload_level_palette(doc, s, 0, 32);
    } else if (screen < LEVEL10_ALT_SCREEN && s.section_flag == 1) {
        s.section_flag = 0;
        assemble_chr_tiles(doc, s);
        s.level_rom_palette = doc.levels[10].palette_offset;
        reload_level_palette(doc, s, 0, 32);
    }
}

} // namespace

void stage_screen_hook(const Document &doc, LevelState &s, unsigned char screen)
{
    if (s.cur_level == 12)
        level12_hook(doc, s, screen);
    else if (s.cur_level == 10)
        level10_hook(doc, s, screen);
}

void stage_position(const Document &doc, LevelState &s, unsigned char screen)
{
    s.cur_screen = screen;
    if (s.cur_level == 10) {
        level10_hook(doc, s, screen);
    } else if (s.cur_level == 12) {
        // Screens 16 on are reached by the jump from screen 2.
        if (screen >= LEVEL12_AFTER_SKIP)
            s.section_flag = 1;
        if (screen == 1)
            swap_in_alt_colours(doc, s);
    }
}

void refresh_level_copies(const Document &doc, LevelState &s)
{
    assemble_chr_tiles(doc, s);
    if (s.cur_level == 10 && s.section_flag)
        level10_alt_tiles(doc, s);
    reload_level_palette(doc, s, 0, 32);   // level 12's screen 1 shows its alternate set through palette_place
}

uint32_t palette_place(const LevelState &s, uint32_t offset)
{
    const uint32_t own = level12_own_colours();
    if (s.alt_colours_on && offset >= own && offset < own + 3)
        return LEVEL12_ALT_COLOURS + (offset - own);
    return offset;
}

void write_palette_byte(Step &step, uint32_t offset, unsigned char value)
{
    step.write(offset, value);
    const uint32_t own = level12_own_colours();
    if (offset >= own && offset < own + 3)
        for (uint32_t i = 0; i < 3; i++)
            step.write(LEVEL12_SYNC_COLOURS + i, step.doc().byte(own + i));
}

bool is_editor_screen(const Document &doc, int level, int screen)
{
    const int count = static_cast<unsigned char>(doc.levels[level].screen_count);
    const bool skipped = level == 12 && screen >= LEVEL12_FIRST_SKIPPED && screen < LEVEL12_AFTER_SKIP;
    return screen >= 0 && screen < count && !skipped;
}

std::vector<int> editor_screens(const Document &doc, int level)
{
    std::vector<int> screens;
    for (int k = 0; k < 256; k++)
        if (is_editor_screen(doc, level, k))
            screens.push_back(k);
    return screens;
}

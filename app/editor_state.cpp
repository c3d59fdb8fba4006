// Every piece of program-wide state, in one block, and the one function that clears it.
// The subsystem headers declare what each part may use; the definitions all live here so that
// start-up (and every test) can return the whole editor to its state before the first level load.
#include <string.h>

#include "app/app.h"
#include "editors/editors.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/journal.h"
#include "rom/rom.h"

// Buffers and bitmaps, created by start-up and released by shutdown_editor.
unsigned char *rom_image;
unsigned char *rom;
unsigned char *chr_tiles;
unsigned char *level_palette;
BITMAP *screen_bmp;
BITMAP *strip_bmp;
BITMAP *picture_bmp;
BITMAP *map_bmp;
BITMAP *back_buffer;

// Level state (load_level).
unsigned char cur_level;
unsigned char cur_screen;
unsigned char *layout_ptr;
unsigned char *metatile_defs;
unsigned char *metatile_attrs;
unsigned char *level_rom_palette;
unsigned char cycle_count;
unsigned char cycle_frame;
unsigned char cycle_lock;
uint16_t strip_pos;
uint16_t strip_start;
uint32_t strip_end;
unsigned char cur_metatile;
uint32_t layout_map_offset;

// Stage swaps of levels 10 and 12.
unsigned char section_flag;
unsigned char alt_colours_on;
unsigned char alt_colours_synced;
unsigned char saved_colours[3];

// Screen and strip tile maps, cursor.
unsigned char screen_tile_map[1024];
unsigned char screen_pal_map[1024];
unsigned char strip_tile_map[64];
unsigned char strip_pal_map[64];
unsigned char cursor_cell;
unsigned char cursor_blink;

// Objects.
ObjectList list256;
ObjectList list64;
unsigned char obj_sel_active;
unsigned char obj_sel_slot;
unsigned char obj_sel_list;
int first_index_256;
int first_index_64;
unsigned char bank_screen_offset;

// Palette editor and layout map.
unsigned char colour_group;
unsigned char picked_colour;
unsigned char layout_grid[1024];

void clear_editor_state()
{
    cur_level = 0;
    cur_screen = 0;
    layout_ptr = metatile_defs = metatile_attrs = level_rom_palette = nullptr;
    cycle_count = cycle_frame = cycle_lock = 0;
    strip_pos = strip_start = 0;
    strip_end = 0;
    cur_metatile = 0;
    layout_map_offset = 0;

    section_flag = alt_colours_on = alt_colours_synced = 0;
    memset(saved_colours, 0, sizeof saved_colours);

    memset(screen_tile_map, 0, sizeof screen_tile_map);
    memset(screen_pal_map, 0, sizeof screen_pal_map);
    memset(strip_tile_map, 0, sizeof strip_tile_map);
    memset(strip_pal_map, 0, sizeof strip_pal_map);
    cursor_cell = 0;
    cursor_blink = 0;

    memset(&list256, 0, sizeof list256);
    memset(&list64, 0, sizeof list64);
    obj_sel_active = obj_sel_slot = obj_sel_list = 0;
    first_index_256 = first_index_64 = 0;
    bank_screen_offset = 0;

    colour_group = 0;
    picked_colour = 0;
    memset(layout_grid, 0, sizeof layout_grid);
    journal_clear();
}

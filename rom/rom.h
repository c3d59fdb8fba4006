// ROM image and level data: the image in memory, its save, the built-in tables that locate each
// level's data, level loading and the stage swaps of levels 10 and 12.
// No Allegro header here: this subsystem works on bytes only.
#pragma once

#include <stdint.h>

#include "files/image_file.h"

// ---- The image file -------------------------------------------------------------------------

constexpr int ROM_FILE_SIZE = IMAGE_FILE_SIZE;   // 16-byte iNES header + 256 KiB of program ROM
constexpr int ROM_HEADER_SIZE = 16;
constexpr int ROM_SIZE = 0x40000;
constexpr const char *ROM_FILE_NAME = "megaman2.nes";

extern unsigned char *rom_image;        // the whole file, ROM_FILE_SIZE bytes (created at start-up)
extern unsigned char *rom;              // rom_image + 16: the base of every ROM offset

// ---- Built-in tables ------------------------------------------------------------------------

constexpr int LEVEL_COUNT = 14;

struct LevelInfo {
    uint32_t layout_offset;     // screen layouts, 64 bytes per screen
    uint32_t screen_count;      // read as an unsigned 8-bit count
    uint32_t attr_offset;       // 256 metatile attribute bytes
    uint32_t palette_offset;    // 32 colours, then the colour-cycle frames of 16 colours each
    uint32_t tiles_offset;      // 160 level tiles; rows 0-7: base of object lists and layout map
    uint32_t metatile_offset;   // 4 definition bytes per metatile
    uint32_t strip_end;         // one past the last metatile of the level's set
    uint32_t strip_start;       // first metatile of the level's set (16-bit)
};

struct PictureInfo {
    uint32_t name_table_offset; // 960 tile numbers
    uint32_t attr_table_offset; // 64 attribute bytes, right behind the name table
    uint32_t palette_offset;    // 32 colours
    uint32_t tiles_offset;      // 256 pattern tiles
};

extern const LevelInfo level_table[LEVEL_COUNT];
extern const unsigned char cycle_frame_count[LEVEL_COUNT];
extern const PictureInfo picture_info;

// Fixed ROM offsets of the data that the level table does not locate.
constexpr uint32_t SHARED_TILES_OFFSET = 0x24000;    // 96 tiles of every level
constexpr uint32_t LEVEL10_ALT_TILES = 0x2F200;      // 0xDE0 bytes: tiles 16-237, screens 15 on
constexpr uint32_t LEVEL10_ALT_PALETTE = 0xBF22;     // palette block of screens 15 on
constexpr uint32_t LEVEL12_ALT_COLOURS = 0x3849D;    // 3 colours shown on screen 1
constexpr uint32_t LEVEL12_SYNC_COLOURS = 0x384A0;   // 3 colours kept equal to the level's own

// The bank row of a level: levels 8-13 keep their object lists and layout map in the region of L - 8.
inline int bank_row(int level) { return level <= 7 ? level : (level & 7); }

// ---- Level state (set by load_level) --------------------------------------------------------

extern unsigned char cur_level;          // 0-13, changed only by F1 and F2
extern unsigned char cur_screen;
extern unsigned char *layout_ptr;        // one past the 64 layout bytes of the current screen
extern unsigned char *metatile_defs;     // rom + metatile_offset
extern unsigned char *metatile_attrs;    // rom + attr_offset
extern unsigned char *level_rom_palette; // the palette block the working palette comes from
extern unsigned char cycle_count;        // colour-cycle frames of the level
extern unsigned char cycle_frame;        // frame shown in the palette editor
extern unsigned char cycle_lock;         // the palette editor's LOCK
extern uint16_t strip_pos;               // metatile number just after the four shown in the strip
extern uint16_t strip_start;
extern uint32_t strip_end;
extern unsigned char cur_metatile;       // what a left click places
extern uint32_t layout_map_offset;       // ROM offset of the level's layout map

// Stage swaps.
extern unsigned char section_flag;       // level 10: second section in place; level 12: jumped to 16
extern unsigned char alt_colours_on;     // level 12: first alternate colour set swapped in
extern unsigned char alt_colours_synced; // level 12: second set refreshed since screen 1 or 16
extern unsigned char saved_colours[3];   // level 12: own entries 9-11 while swapped

// The level's tiles and working palette, filled by level loading and the stage swaps.
extern unsigned char *chr_tiles;      // 4096 bytes: the 256 tiles of the current level
extern unsigned char *level_palette;  // 32 NES colour numbers: the working palette

// The data steps of making cur_level the level being edited: the per-level state, the pointers into
// the image, the tiles, the working palette, the strip range and the layout map. The caller
// composes, renders and sets up the objects after it (load_level in the editors).
void load_level_data();
// Fills chr_tiles with the tiles of a fresh load of cur_level.
void assemble_chr_tiles();
// Derives level_palette (already filled by the caller) with the universal colour and level rules.
void fix_level_palette();
// For a level 8-13 with bank row k: finds its layout map behind the first 0 of level k's map.
void locate_layout_map(int k);

// Called by change_screen after cur_screen has stepped by one; may move cur_screen and layout_ptr
// (level 12) and reload chr_tiles and the palettes (levels 10 and 12). Draws nothing.
void stage_screen_hook(unsigned char s);
// Right after load_level_data: puts the current level straight on screen s (which navigation can
// reach), with the stage swaps in force there, as navigation would but without writing the image.
// Sets cur_screen and points layout_ptr at the first layout byte of screen s.
void stage_position(unsigned char s);
void swap_in_alt_colours();
void swap_out_alt_colours();
void sync_alt_colours();

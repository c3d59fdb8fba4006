// The game data's directory: the size of the image, the built-in tables that locate each level's
// data in it, and the fixed offsets of the data that the tables do not locate. Constants only.
// Nothing in rom/ draws, waits or includes Allegro: this layer works on bytes.
#pragma once

#include <stdint.h>

// ---- The image file -------------------------------------------------------------------------

constexpr int ROM_HEADER_SIZE = 16;                     // the iNES header
constexpr int ROM_SIZE = 0x40000;                       // 256 KiB of program ROM
constexpr int ROM_FILE_SIZE = ROM_HEADER_SIZE + ROM_SIZE;   // the whole file: 262160 bytes
constexpr const char *ROM_FILE_NAME = "megaman2.nes";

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
constexpr int SHARED_TILE_COUNT = 96;                // tiles 0-95; the level's own 96-255 follow
constexpr int LEVEL_TILE_COUNT = 160;
constexpr uint32_t LEVEL10_ALT_TILES = 0x2F200;      // tiles 16-237, screens 15 on
constexpr int LEVEL10_ALT_FIRST_TILE = 16;
constexpr int LEVEL10_ALT_TILE_COUNT = 222;          // then tiles 238-239 are blank
constexpr int LEVEL10_ALT_SCREEN = 15;               // the first screen of the second section
constexpr uint32_t LEVEL10_ALT_PALETTE = 0xBF22;     // palette block of screens 15 on
constexpr uint32_t LEVEL12_ALT_COLOURS = 0x3849D;    // 3 colours shown on screen 1
constexpr uint32_t LEVEL12_SYNC_COLOURS = 0x384A0;   // 3 colours kept equal to the level's own

// The bank row of a level: levels 8-13 keep their object lists and layout map in the region of L - 8,
// and use its metatile table.
inline int bank_row(int level) { return level <= 7 ? level : (level & 7); }
// The level that shares bank row k with level k (k + 8), or -1.
inline int partner_level(int k) { return k <= 5 ? k + 8 : -1; }

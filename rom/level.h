// The level being edited, as the editor works on it: the level and the screen shown, the 256 tiles
// and the working palette gathered from the image, the level's strip range and layout map, and the
// state of the stage swaps of levels 10 and 12. All of it is a working copy: nothing here writes
// the image. The view holds one (render/view.h).
#pragma once

#include <stdint.h>

#include <vector>

#include "rom/document.h"

struct LevelState {
    unsigned char cur_level = 0;        // 0-13, changed only by F1 and F2
    unsigned char cur_screen = 0;
    uint32_t level_rom_palette = 0;     // ROM offset of the palette block the working palette comes from
    unsigned char cycle_count = 0;      // colour-cycle frames of the level
    uint16_t strip_start = 0;           // the level's metatile range
    uint32_t strip_end = 0;
    uint32_t layout_map_offset = 0;     // ROM offset of the level's layout map

    // Stage swaps.
    unsigned char section_flag = 0;     // level 10: second section in place; level 12: jumped to 16
    unsigned char alt_colours_on = 0;   // level 12: screen 1's colours shown in entries 9-11
    unsigned char alt_colours_synced = 0;   // level 12: palette reloaded since screen 1 or 16

    unsigned char chr_tiles[4096] = {};     // the 256 tiles of the level
    unsigned char level_palette[32] = {};   // the working palette: 32 NES colour numbers
};

// Tiles a level takes over the shared and level tiles, in this order (later rows win).
struct ExtraTiles {
    int level;
    uint32_t chr_offset;   // byte offset in chr_tiles
    uint32_t rom_offset;
    uint32_t size;
};
constexpr int EXTRA_TILE_ROWS = 6;
extern const ExtraTiles extra_tiles[EXTRA_TILE_ROWS];

// The data steps of making `level` the level being edited: the per-level state, the tiles, the
// working palette, the strip range and the layout map. The caller composes, renders and sets up
// the objects after it (load_level in the editors).
void load_level_data(const Document &doc, LevelState &s, unsigned char level);
// Fills chr_tiles with the tiles of a fresh load of cur_level.
void assemble_chr_tiles(const Document &doc, LevelState &s);
// Derives level_palette (already filled by the caller) with the universal colour and level rules.
void fix_level_palette(const Document &doc, LevelState &s);
// Bytes 0 to n-1 of level_palette from the shown palette block at offset `from` within it, as the
// image holds them where they are shown from (palette_place), then fix_level_palette.
void reload_level_palette(const Document &doc, LevelState &s, int from, int n);
// For a level 8-13 with bank row k: finds its layout map behind the first 0 of level k's map.
void locate_layout_map(const Document &doc, LevelState &s, int k);
// Bank row k's layout-map area: LAYOUT_MAP_AREA_SIZE bytes from its tiles_offset + 0x1400, right
// before its object lists. Level k's map starts it; a level 8-13's follows its partner's.
constexpr uint32_t LAYOUT_MAP_AREA_SIZE = 0x200;
uint32_t layout_map_area(int k);
// ROM offset of a level's layout map: its row's area; for a level 8-13, right behind the first 0
// among the area's first 32 bytes (the area itself when there is none).
uint32_t layout_map_offset(const Document &doc, int level);

// Called by change_screen after cur_screen has stepped by one; may move cur_screen (level 12) and
// reload chr_tiles and the working palette (levels 10 and 12). Draws nothing.
void stage_screen_hook(const Document &doc, LevelState &s, unsigned char screen);
// Right after load_level_data: puts the level straight on screen s (which navigation can reach),
// with the stage swaps in force there, as navigation would.
void stage_position(const Document &doc, LevelState &s, unsigned char screen);

// The editor screens of a level: those that navigation reaches, in the order Page Up reaches them.
// Every screen below the level's count, but on level 12 only 0, 1 and 16 on (it jumps from 1 to 16).
std::vector<int> editor_screens(const Document &doc, int level);
bool is_editor_screen(const Document &doc, int level, int screen);

// The tiles and the working palette (frame 0) of the screen shown, taken again from the image as it
// is, with the stage swaps in force there: what a fresh load put on that screen would give.
void refresh_level_copies(const Document &doc, LevelState &s);

// ROM offset of the 64 layout bytes of the screen shown.
uint32_t current_layout(const LevelState &s);
// Where the image keeps the byte at ROM offset `offset` of the shown palette block: the offset
// itself, but while level 12 shows screen 1, entries 9-11 of its frame 0 are the alternate set.
uint32_t palette_place(const LevelState &s, uint32_t offset);
// A colour edit at ROM offset `offset` (already mapped by palette_place). The game keeps a copy of
// level 12's own entries 9-11; an edit of those writes the copy too, in the same step.
void write_palette_byte(Step &step, uint32_t offset, unsigned char value);
// Colours are NES colour numbers below NES_COLOUR_COUNT: the editors write no other. Colour 0x0D is
// "blacker than black", below the signal's black level, which upsets some televisions.
constexpr int NES_COLOUR_COUNT = 0x40;
constexpr unsigned char BLACKER_THAN_BLACK = 0x0D;
// Whether metatile m lies in the level's strip range, the metatiles its strip offers.
inline bool metatile_in_strip(int level, int m)
{
    return m >= static_cast<int>(level_table[level].strip_start) && m < static_cast<int>(level_table[level].strip_end);
}

// ---- Where the tiles live -------------------------------------------------------------------

constexpr uint32_t NO_TILE = 0xFFFFFFFFu;   // a blank tile
// The tiles a level shows in two sections: level 10 has other tiles from screen 15 on.
int section_count(int level);
// The ROM offset of each of the 256 tiles that `level` shows in `section`, or NO_TILE.
void tile_sources(int level, int section, uint32_t src[256]);
// The same for the level and section shown.
void tile_sources(const LevelState &s, uint32_t src[256]);

// ---- Layout map ----------------------------------------------------------------------------

constexpr int LAYOUT_GRID_SIZE = 32;      // rows and columns of a layout grid
constexpr unsigned char CELL_BOSS = 0x40;
constexpr unsigned char CELL_HROLL = 0x80;

// The screens on a level's path, as its layout map lays them out: the screens of each run byte in
// order, then the boss screen where a next run would start. Screen k of the path is screen k of
// the level. A map is at most 256 bytes, ended by a 0 (one that has none ends there); each byte is
// a run of (b & 0x0F) + 1 screens to the right, after which the path turns down (0x40) or else up
// (0x80), or else the run's last screen is an h-roll screen (0x20). An upward turn on row 0 moves
// every screen placed so far one row down.
struct PathScreen {
    int row, column;   // where it stands on the 32 x 32 grid; a screen outside it is on no cell
    int run;           // the map byte of its run, counted from 0; -1 for the boss screen
    bool run_end;      // the last screen of its run
    bool hroll;        // the last screen of a run without a turn, with bit 0x20
};
struct LevelPath {
    uint32_t offset = 0;              // ROM offset of the map
    std::vector<PathScreen> screens;  // in path order, the boss screen last
    int run_count = 0;                // run bytes before the closing 0
    bool closed = false;              // a 0 ends the map within its 256 bytes
};
void decode_path(const Document &doc, uint32_t offset, LevelPath &path);
// The same for map bytes of the given size (a 0 ends them sooner); offset stays 0.
void decode_path_bytes(const unsigned char *map, int size, LevelPath &path);
// Why these run bytes (a map without its closing 0) cannot be a level's path, in words for a
// notice: a run byte of 0, a screen off the grid, two screens on one cell; null when they can.
// The edits of a path (in the overview, and by brimox build) are refused for these.
const char *path_fault(const unsigned char *runs, int count);
// Why `after` cannot be made from `before` by the overview's edits, which keep bit 4 of every run
// byte and never set both turn bits: which run, in words; null when they can. A run that holds both
// in `before` may keep them.
const char *path_kept_bits_fault(const std::vector<unsigned char> &before, const std::vector<unsigned char> &after,
                                 int *run);

// The edits of a path that keep its byte count and its number of screens, so that nothing behind
// the map moves. Each acts on one screen of the path (its place on it, the boss screen last).
enum PathEdit {
    PATH_DOWN,          // the run that the screen ends turns down: 0x40 set, 0x80 cleared
    PATH_UP,            // turns up: 0x80 set, 0x40 cleared
    PATH_RIGHT,         // runs on to the right: 0x40, 0x80 and 0x20 cleared
    PATH_HROLL,         // on a run end without a turn: 0x20 toggled
    PATH_END_EARLIER,   // the run that the screen ends one screen shorter, the next one longer
    PATH_END_LATER,     // one screen longer, the next one shorter
};
// The run bytes after `edit` at path screen `screen`, into `after` (the same count of bytes, every bit
// the edit does not name kept); or, when the edit is refused, the reason in words for a notice, and
// `after` as `runs`. Refused: inside a run or on the boss screen, a turn's h-roll, a run end moved
// on the last run or past 1 to 16 screens, and whatever path_fault refuses.
const char *edit_path(const std::vector<unsigned char> &runs, int screen, PathEdit edit,
                      std::vector<unsigned char> &after);
// Why `after` cannot replace the run bytes `before`, as an edit of a path that keeps its bytes and
// screens: another count of runs or of screens, or path_fault's reason; null when it can.
const char *path_change_fault(const std::vector<unsigned char> &before, const std::vector<unsigned char> &after);
// A level's run bytes: its map from `offset` up to its closing 0 (or its 256 bytes); with closed,
// whether a 0 ends them there.
std::vector<unsigned char> path_runs(const Document &doc, uint32_t offset, bool *closed = nullptr);

// Decodes the run-length layout map at ROM offset `offset` into grid (32 x 32 cells, row-major):
// a screen's path position counted from 1 (in 8 bits), 0x40 for the boss cell, 0x80 for an h-roll
// cell. Where two screens meet on one cell the later one shows.
void decode_layout_map(const Document &doc, uint32_t offset, unsigned char grid[1024]);

// The edits of the image's values, one function for each kind of value, each a write of the open
// step: the editors and `brimox build` put every value in through these, so that each rule of how
// the image keeps a value is written once. A colour is written by write_palette_byte
// (rom/level.h), which keeps the game's copy of level 12's colours; an object list by the object
// commands and write_object_entry (objects/objects.h).
#pragma once

#include <stdint.h>

#include <vector>

#include "rom/document.h"

// The layout byte `index` (64 x screen + 8 x column + row) of the level's screens := metatile.
void set_layout_cell(Step &step, int level, int index, unsigned char metatile);

// A metatile's four quarters stand in its definition bytes top-left, bottom-left, top-right,
// bottom-right: this is the definition byte of the quarter that an attribute byte names q.
constexpr int definition_quarter(int q) { return (q & 1) << 1 | q >> 1; }
// Definition byte `quarter` (0-3) of metatile m of the level's table := block.
void set_metatile_quarter(Step &step, int level, int metatile, int quarter, unsigned char block);

// Quarter q of the attribute byte at ROM offset `offset` (a metatile's or one of the picture's)
// := palette (0-3); rom/graphics.h says which quarter is which.
void set_attribute_quarter(Step &step, uint32_t offset, int q, int palette);

// Pixel (x, y) of the tile at ROM offset `tile` := value (0-3).
void set_tile_pixel(Step &step, uint32_t tile, int x, int y, int value);

// The run bytes of the layout map at ROM offset `map` := runs, and with `closing` the 0 behind them.
void set_path_runs(Step &step, uint32_t map, const std::vector<unsigned char> &runs, bool closing);

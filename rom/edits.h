// The edits of the image's values, one function for each kind of value, each a write of the open
// step, so that each rule of how the image keeps a value is written once.
#pragma once

#include <stdint.h>

#include "rom/document.h"

// Pixel (x, y) of the tile at ROM offset `tile` := value (0-3).
void set_tile_pixel(Step &step, uint32_t tile, int x, int y, int value);

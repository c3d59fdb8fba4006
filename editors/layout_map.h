// The layout map view (F12) of the level.
#pragma once

#include "editors/session.h"

extern const Mode layout_map_mode;

// The level's layout map decoded into grid (LAYOUT_GRID_SIZE squared cells) and drawn over the
// whole display with its legend; for the map view and its tests.
void draw_layout_map(const Document &doc, View &v, unsigned char grid[1024]);
// The map as the view decoded it when it last opened.
const unsigned char *layout_map_grid(const Session &s);

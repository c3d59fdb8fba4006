// The overview of the level (O): each of its screens as a 32x32 thumbnail where its path puts it, a
// click to go to one, whole screens copied and pasted, and its path edited in place.
#pragma once

#include <vector>

#include "editors/session.h"

extern const Mode overview_mode;

constexpr int OVERVIEW_TOP = 16;       // the band with the mode's name above the cells
constexpr int OVERVIEW_COLUMNS = 10;   // cells of the grid in view
constexpr int OVERVIEW_ROWS = 7;
constexpr int OVERVIEW_CELL = 32;

// The path as last decoded, the thumbnails of the level's screens, and the view's top-left cell.
struct Overview : ModeState {
    LevelPath path;
    std::vector<int> screen_at;             // per grid cell (32 row + column): its path screen, or -1
    std::vector<unsigned char> thumbnails;  // per screen below the level's count, THUMBNAIL_PIXELS each
    int c0 = 0, r0 = 0;
};
Overview &overview(Session &s);
const Overview &overview(const Session &s);
// The path screen under the display pixel (x, y), or -1.
int overview_screen_at(const Overview &o, int x, int y);

// The view: what is shown of the level and what is picked on the main display. The level and
// screen shown with their working copies (rom/level.h), the object lists' views and the selection
// (objects/objects.h), the composed tile maps of the screen and of the strip, the strip's page, the
// picked metatile, the cursor, the selected cells, the grid and the frames of the picked metatile's
// cells, and the bitmaps everything is drawn into. What an editor picks or shows of its own is its mode's (editors/). Start-up (and each test)
// makes one.
#pragma once

#include <stdint.h>

#include "objects/objects.h"
#include "rom/level.h"

struct BITMAP;

struct View : LevelState, ObjectState {
    unsigned char screen_tile_map[1024] = {};  // 32 rows of 32 tile numbers
    unsigned char screen_pal_map[1024] = {};   // palette offsets, same layout
    unsigned char screen_cells[64] = {};       // the metatile of each cell, as composed
    unsigned char strip_tile_map[64] = {};     // 16 rows of 4 tile numbers
    unsigned char strip_pal_map[64] = {};
    uint16_t strip_pos = 0;           // metatile number just after the four shown in the strip
    unsigned char cur_metatile = 0;   // what a left click places
    unsigned char cursor_cell = 0;    // 0-63: row = bits 2-0, column = bits 5-3
    unsigned char cursor_blink = 0;   // cursor frame colour counter, stepped once per draw_view
    bool level_loaded = false;        // a level has been loaded (the preview has something to show)
    bool grid = false;                // the cells' grid is drawn over the screen view
    bool uses = false;                // the cells holding the picked metatile are framed
    // A rectangle of cells selected for copying: columns c0..c1, rows r0..r1, in either order.
    bool selection = false;
    int sel_c0 = 0, sel_r0 = 0, sel_c1 = 0, sel_r1 = 0;

    BITMAP *back_buffer = nullptr;    // 320x240, the display: every draw goes here
    BITMAP *screen_bmp = nullptr;     // 256x256, the current screen
    BITMAP *strip_bmp = nullptr;      // 32x131, four metatiles with separator rows 32, 65, 98
    BITMAP *picture_bmp = nullptr;    // 256x240, the full-screen picture
};

constexpr int DISPLAY_WIDTH = 320;
constexpr int DISPLAY_HEIGHT = 240;

// The view's bitmaps, each cleared to colour 13. Returns false when one could not be made (those
// made are released again).
bool create_view_bitmaps(View &v);
void destroy_view_bitmaps(View &v);
// Every piece of the view as before the first level load, the bitmaps kept and cleared to 13.
void clear_view(View &v);

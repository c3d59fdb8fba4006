// NES graphics rendering: tile decoding through a colour table, metatiles composed into the tile maps
// of a screen and of the metatile strip, and the main editor display with the object markers.
// Every drawing of the program goes to back_buffer; the app presents it on the screen.
#pragma once

#include "objects/objects.h"
#include "rom/rom.h"

struct BITMAP;
struct FONT;
struct RGB;

// ---- Colour and tiles -----------------------------------------------------------------------

// The display palette: entries 0-63 the NES master palette in 6-bit levels, 64-255 black, so an
// NES colour number is directly a drawing colour.
extern const RGB nes_palette[256];

// Decodes pixel row r (0-7) of tile t of the 16-byte tiles at `tiles` into the eight bytes at dest:
// dest[x] = colours[p | value(x)], p being the palette offset 0, 4, 8 or 12.
void decode_tile_row(unsigned char *dest, const unsigned char *tiles, int t, int r, int p,
                     const unsigned char *colours);

// ---- Metatiles, screen and strip ------------------------------------------------------------

extern unsigned char screen_tile_map[1024];  // 32 rows of 32 tile numbers
extern unsigned char screen_pal_map[1024];   // palette offsets, same layout
extern unsigned char strip_tile_map[64];     // 16 rows of 4 tile numbers
extern unsigned char strip_pal_map[64];

extern BITMAP *screen_bmp;    // 256x256, the current screen
extern BITMAP *strip_bmp;     // 32x131, four metatiles with separator rows 32, 65, 98
extern BITMAP *picture_bmp;   // 256x240, the full-screen picture
extern BITMAP *map_bmp;       // 320x240, the layout map
extern BITMAP *back_buffer;   // 320x240, the display: every draw goes here

// Writes metatile m into the screen maps at cell k (row = k & 7, column = k >> 3). Draws nothing.
void compose_metatile(unsigned char cell, unsigned char metatile);
// Renders the whole screen maps into screen_bmp with level_palette (render/screen_render.cpp).
void render_screen();

// The ways render_screen can decode, slowest first; all of them draw the same pixels. The fastest
// one that the processor has is used unless set_render_path picks another (tests, benchmarks).
enum RenderPath { RENDER_PORTABLE, RENDER_AVX2, RENDER_PATH_COUNT };
bool render_path_available(RenderPath path);
// Returns false, and keeps the path in use, when the processor lacks `path`.
bool set_render_path(RenderPath path);
RenderPath current_render_path();
// Composes metatiles strip_pos..strip_pos+3 into the strip, advances strip_pos by 4, renders them.
void render_strip();

// ---- Main display ---------------------------------------------------------------------------

extern unsigned char cursor_cell;    // 0-63: row = bits 2-0, column = bits 5-3
extern unsigned char cursor_blink;   // cursor frame colour counter, stepped once per draw_view

// The fixed frames, the preview box with cur_metatile (what a left click places) and the strip
// separators. Called at start-up and when the picture screen or the layout map returns.
void draw_frames();
// The screen view, the strip and the cursor frame.
void draw_view();
// The whole variable part of the display: view, object markers, level and screen numbers.
void redraw_display();
// Draws cur_metatile into the preview box from the current tiles and working palette.
void draw_metatile_preview();
// Copies the 32x32 strip metatile at strip_bmp row `strip_row` into the preview box.
void show_strip_preview(int strip_row);
// Draws the markers of one list's view; kind 0 for list256, 1 for list64.
void draw_objects(ObjectList *list, int holds_selection, int kind);

// Allegro 4.4 deprecates its stateful text calls, so the program keeps that model itself: text_mode
// sets the opaque background that the next texts are drawn on (a negative one draws none).
int text_mode(int colour);                // returns the previous background
void textout(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int colour);
void textout_centre(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int colour);

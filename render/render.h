// NES graphics rendering: tile decoding through a colour table, metatiles composed into the tile maps
// of a screen and of the metatile strip, the main editor display with the object markers, and the
// full-screen picture. Every drawing of the program goes to the view's back buffer; the app presents
// it on the screen.
#pragma once

#include "render/draw.h"
#include "render/view.h"
#include "rom/document.h"

struct BITMAP;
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

// Writes metatile m of the view's level into the screen maps at cell k (row = k & 7, column =
// k >> 3). Draws nothing.
void compose_metatile(const Document &doc, View &v, unsigned char cell, unsigned char metatile);
// All 64 cells of the screen shown, from its layout bytes.
void compose_screen(const Document &doc, View &v);
// Renders the whole screen maps into screen_bmp with the working palette (render/screen_render.cpp).
void render_screen(View &v);

// The ways render_screen can decode, slowest first; all of them draw the same pixels. The fastest
// one that the processor has is used unless set_render_path picks another (tests, benchmarks).
enum RenderPath { RENDER_PORTABLE, RENDER_AVX2, RENDER_PATH_COUNT };
bool render_path_available(RenderPath path);
// Returns false, and keeps the path in use, when the processor lacks `path`.
bool set_render_path(RenderPath path);
RenderPath current_render_path();
// Composes metatiles strip_pos..strip_pos+3 into the strip, advances strip_pos by 4, renders them.
void render_strip(const Document &doc, View &v);

// ---- Thumbnails -----------------------------------------------------------------------------

constexpr int THUMBNAIL_SIZE = 32;
constexpr int THUMBNAIL_PIXELS = THUMBNAIL_SIZE * THUMBNAIL_SIZE;
// Screen `screen` of `level` rendered alone, as export writes it (frame 0, no markers, the stage
// swaps in force on that screen), sampled: out[32 j + i] is its pixel (8i + 4, 8j + 4). Leaves the
// document and every view as they were. False when there was no memory for the rendering.
bool render_thumbnail(const Document &doc, int level, int screen, unsigned char out[THUMBNAIL_PIXELS]);

// ---- Blocks ---------------------------------------------------------------------------------

// Block q is the 16x16 pixels of tiles 4q (top-left), 4q+1 (bottom-left), 4q+2 (top-right) and
// 4q+3 (bottom-right) of chr_tiles. The tile that holds pixel (i, j), 0-15, of block q:
int block_tile(int q, int i, int j);
// That pixel's value, 0-3.
int block_pixel(const View &v, int q, int i, int j);
// Block q in background palette p (0-3) of the working palette, each pixel a scale x scale square,
// with its top-left corner at (x, y) of the back buffer.
void draw_block(View &v, int q, int p, int x, int y, int scale);

// ---- Main display ---------------------------------------------------------------------------

// The fixed frames, the preview box with cur_metatile (what a left click places) and the strip
// separators. Called at start-up and when the picture screen or the layout map returns.
void draw_frames(const Document &doc, View &v);
// The screen view, the strip and the cursor frame.
void draw_view(View &v);
// The whole variable part of the display: view, object markers, level and screen numbers.
void redraw_display(View &v);
// Draws cur_metatile into the preview box from the current tiles and working palette.
void draw_metatile_preview(const Document &doc, View &v);
// Copies the 32x32 strip metatile at strip_bmp row `strip_row` into the preview box.
void show_strip_preview(View &v, int strip_row);
// Draws the markers of one list's view into bmp; kind 0 for list256, 1 for list64.
void draw_objects(BITMAP *bmp, const ObjectState &o, const ObjectList &list, int holds_selection, int kind);
// Both lists' markers, as the main display draws them.
void draw_all_objects(BITMAP *bmp, const ObjectState &o);

// ---- Full-screen picture --------------------------------------------------------------------

// Renders the picture from the image into picture_bmp and shows it on a display cleared to 250.
void render_picture(const Document &doc, View &v);
// Shows picture_bmp with the frame of area s (0-63).
void show_picture(View &v, unsigned char s);

// brimox export: PNG pictures of the screens of each level, as the screen view shows them, and of
// each level's map, its screens placed as the layout map places them. Works on the image in memory
// with the editor's own level loading, screen navigation and renderers, without a display.
#pragma once

#include <stddef.h>

struct Session;

// Writes the pictures of level `level` (0-13; -1 for all) into the existing folder outdir:
// level-NN-screen-SS.png for every screen that Page Up reaches from screen 0, and level-NN-map.png.
// With objects, the object markers are drawn over the screens as the main display draws them.
// Works on the session's document and view, whose bitmaps must exist. Returns 1, or 0 with a
// one-line message in err (no partial file is left behind).
int export_levels(Session &s, const char *outdir, int level, bool objects, char *err, size_t err_size);

// Writes an 8-bit palette PNG of width x height pixels, rows[y] the row y, each pixel an NES colour
// number shown with the display palette. Through a temporary file in the same folder, renamed to
// path when complete. Returns 1, or 0 with a message in err and nothing left at path or beside it.
int write_palette_png(const char *path, int width, int height, const unsigned char *const *rows,
                      char *err, size_t err_size);

// Writes into the existing folder outdir, for each screen that Page Up reaches whose picture differs
// between the images a and b (ROM_FILE_SIZE bytes each), level-NN-screen-SS.png: a's picture on the
// left, b's on the right, 512x256, the object markers drawn. Starts Allegro without a display when
// no display is there. Returns 1, or 0 with a one-line message in err.
int export_screen_pairs(const unsigned char *a, const unsigned char *b, const char *outdir, char *err,
                        size_t err_size);

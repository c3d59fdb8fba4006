// The block editor: the level's 64 blocks of 16x16 pixels (block q is tiles 4q to 4q+3: top-left,
// bottom-left, top-right, bottom-right) on a sheet, the selected one at six times its size, and
// the four colours of the background palette it is shown in. The left button held in the large
// block paints the pixels that the pointer crosses, one undo step a stroke, into the two bit planes
// of each tile row where that tile lives in the image: every level that shows the tile shows it.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "editors/block_editor.h"
#include "editors/editors.h"
#include "render/render.h"
#include "platform/printf_format.h"
#include "rom/edits.h"

namespace {

constexpr int SHEET_X = 8, SHEET_Y = 24;   // block q at (SHEET_X + 16 (q % 8), SHEET_Y + 16 (q / 8))
constexpr int EDIT_X = 160, EDIT_Y = 24, EDIT_SCALE = 6;
constexpr int SWATCH_X = 160, SWATCH_Y = 128, SWATCH_STEP = 24;

void draw_block_editor(Session &s)
{
    View &v = s.view;
    const BlockEditor &e = block_editor(s);
    draw_clear(v, 13);
    text_mode(13);
    char text[48];
    snprintf(text, sizeof text, "BLOCK EDITOR  block $%02x  palette %d", e.block, e.palette);
    draw_text(v, text, 8, 8, 48);
    for (int q = 0; q < 64; q++)
        draw_block(v, q, e.palette, SHEET_X + 16 * (q % 8), SHEET_Y + 16 * (q / 8), 1);
    const int sx = SHEET_X + 16 * (e.block % 8), sy = SHEET_Y + 16 * (e.block / 8);
    draw_frame(v, sx - 1, sy - 1, sx + 16, sy + 16, 48);
    draw_block(v, e.block, e.palette, EDIT_X, EDIT_Y, EDIT_SCALE);
    for (int k = 0; k < 4; k++) {
        const int x = SWATCH_X + SWATCH_STEP * k;
        draw_fill(v, x, SWATCH_Y, x + 15, SWATCH_Y + 15, v.level_palette[4 * e.palette + k]);
        draw_frame(v, x - 2, SWATCH_Y - 2, x + 17, SWATCH_Y + 17, k == e.colour ? 48 : 13);
    }
}

void open_block_editor(Session &s)
{
    const View &v = s.view;
    BlockEditor &e = block_editor(s);
    // The block and palette of the top-left quarter of the cursor's cell, colour 1.
    const LevelInfo &row = s.doc.levels[v.cur_level];
    const unsigned char m = s.doc.byte(current_layout(v) + v.cursor_cell);
    e.block = static_cast<unsigned char>(s.doc.byte(row.metatile_offset + 4u * m) & 63);
    e.palette = static_cast<unsigned char>(s.doc.byte(row.attr_offset + m) & 3);
    e.colour = 1;
    draw_block_editor(s);
}

void select_block(Session &s, const Arg &)
{
    block_editor(s).block = static_cast<unsigned char>((s.input.x - SHEET_X) / 16 + 8 * ((s.input.y - SHEET_Y) / 16));
    draw_block_editor(s);
}

// The pixel of the large block under the pointer, counted on past the block's edges.
void edit_pixel(const Session &s, int *i, int *j)
{
    const int dx = s.input.x - EDIT_X, dy = s.input.y - EDIT_Y;
    *i = (dx >= 0 ? dx : dx - EDIT_SCALE + 1) / EDIT_SCALE;
    *j = (dy >= 0 ? dy : dy - EDIT_SCALE + 1) / EDIT_SCALE;
}

void pick_pixel_colour(Session &s, const Arg &)
{
    int i, j;
    edit_pixel(s, &i, &j);
    BlockEditor &e = block_editor(s);
    e.colour = static_cast<unsigned char>(block_pixel(s.view, e.block, i, j));
    draw_block_editor(s);
}

void pick_colour(Session &s, const Arg &a)
{
    block_editor(s).colour = static_cast<unsigned char>(a.i);
    draw_block_editor(s);
}

void pick_swatch(Session &s, const Arg &)
{
    const int k = (s.input.x - SWATCH_X) / SWATCH_STEP;
    if (s.input.x - SWATCH_X - SWATCH_STEP * k < 16)
        pick_colour(s, {k});
}

void next_palette(Session &s, const Arg &)
{
    BlockEditor &e = block_editor(s);
    e.palette = static_cast<unsigned char>((e.palette + 1) & 3);
    draw_block_editor(s);
}

// Pixel (i, j) of the selected block := the picked colour, in the stroke's step.
void paint_pixel(Session &s, int i, int j)
{
    const BlockEditor &e = block_editor(s);
    uint32_t places[256];
    tile_sources(s.view, places);
    const uint32_t place = places[block_tile(e.block, i, j)];
    if (place == NO_TILE)
        return;   // level 10's blank tiles 238 and 239 live nowhere in the image
    set_tile_pixel(*s.stroke, place, i & 7, j & 7, e.colour);
}

// The pixels of the block on the line from the pointer's pixel at the last step to the one under
// it now, so that a fast stroke leaves no gaps and one that leaves the block and comes back paints
// only where it crossed it; then the block shown again from the image.
void paint_line_to_pointer(Session &s, bool first)
{
    BlockEditor &e = block_editor(s);
    int i, j;
    edit_pixel(s, &i, &j);
    if (!first && i == e.last_i && j == e.last_j)
        return;
    const int i0 = first ? i : e.last_i, j0 = first ? j : e.last_j;
    const int steps = std::max(abs(i - i0), abs(j - j0));
    bool painted = false;
    for (int n = 0; n <= steps; n++) {
        const int pi = steps ? i0 + (i - i0) * n / steps : i, pj = steps ? j0 + (j - j0) * n / steps : j;
        if (pi >= 0 && pi < 16 && pj >= 0 && pj < 16) {
            paint_pixel(s, pi, pj);
            painted = true;
        }
    }
    e.last_i = i;
    e.last_j = j;
    if (!painted)
        return;
    refresh_level_copies(s.doc, s.view);
    draw_block_editor(s);
    s.drew = true;
}

void paint_to_pointer(Session &s)
{
    paint_line_to_pointer(s, false);
}

void end_block_stroke(Session &s)
{
    s.stroke.reset();
    block_editor(s).last_i = block_editor(s).last_j = -1;
}

void start_block_stroke(Session &s, const Arg &)
{
    s.stroke.reset(new Step(s.doc, edit_place(s), string_printf("stroke on block $%02X", block_editor(s).block)));
    paint_line_to_pointer(s, true);
    hold_buttons(s, end_block_stroke, paint_to_pointer);
}

void block_after_undo(Session &s, const EditPlace &)
{
    refresh_level_copies(s.doc, s.view);
    draw_block_editor(s);
}

// How many levels show at least one of the block's four tiles.
int levels_using_block(const View &v, int block)
{
    uint32_t mine[256], theirs[256];
    tile_sources(v, mine);
    int users = 0;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        bool uses = false;
        for (int section = 0; section < section_count(level) && !uses; section++) {
            tile_sources(level, section, theirs);
            for (int t = 0; t < 256 && !uses; t++)
                for (int k = 0; k < 4; k++)
                    if (mine[4 * block + k] != NO_TILE && theirs[t] == mine[4 * block + k])
                        uses = true;
        }
        users += uses;
    }
    return users;
}

void describe_block(const Session &s, char *out, size_t size)
{
    const int block = block_editor(s).block;
    const int users = levels_using_block(s.view, block);
    snprintf(out, size, "editing block $%02x, used by %d level%s", block, users, users == 1 ? "" : "s");
}

const Click block_clicks[] = {
    {SHEET_X, SHEET_Y, SHEET_X + 127, SHEET_Y + 127, BUTTON_RIGHT, select_block, {0}, WAIT_RELEASE,
     "Right-click\tsheet: edit that block"},
    {EDIT_X, EDIT_Y, EDIT_X + 16 * EDIT_SCALE - 1, EDIT_Y + 16 * EDIT_SCALE - 1, BUTTON_LEFT, start_block_stroke, {0},
     WAIT_RELEASE, "Left-click\tblock: paint in the colour"},
    {EDIT_X, EDIT_Y, EDIT_X + 16 * EDIT_SCALE - 1, EDIT_Y + 16 * EDIT_SCALE - 1, BUTTON_RIGHT, pick_pixel_colour, {0},
     WAIT_RELEASE, "Right-click\tblock: pick its colour"},
    {SWATCH_X, SWATCH_Y, SWATCH_X + 3 * SWATCH_STEP + 15, SWATCH_Y + 15, BUTTON_LEFT, pick_swatch, {0}, WAIT_RELEASE,
     "Left-click\tcolour: pick it"},
};

const Key block_keys[] = {
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {0, K_1, pick_colour, {0}, WAIT_RELEASE, "pick colour 0-3"},
    {0, K_2, pick_colour, {1}, WAIT_RELEASE, "pick colour 0-3"},
    {0, K_3, pick_colour, {2}, WAIT_RELEASE, "pick colour 0-3"},
    {0, K_4, pick_colour, {3}, WAIT_RELEASE, "pick colour 0-3"},
    {0, K_TAB, next_palette, {0}, WAIT_RELEASE, "show it in the next palette"},
};

} // namespace

const Mode block_mode = {
    "block editor", "block editor (Enter: back)", open_block_editor, block_keys, block_clicks, nullptr,
    block_after_undo, true, describe_block, pop_mode,
};

BlockEditor &block_editor(Session &s)
{
    return mode_state<BlockEditor>(s, block_mode);
}

const BlockEditor &block_editor(const Session &s)
{
    return mode_state<BlockEditor>(s, block_mode);
}

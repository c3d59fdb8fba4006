// The layout map view: the level's layout map decoded into a 32x32 grid of cells, one per screen,
// drawn full-screen with a legend, and a readout of the cell under the pointer, until Enter. It
// only reads the image.
#include <stdio.h>
#include <string.h>

#include "editors/editors.h"
#include "editors/layout_map.h"
#include "render/render.h"

namespace {

constexpr int GRID = LAYOUT_GRID_SIZE;

// The map as decoded on entry, and the place (40 x row + column) whose readout is shown.
struct LayoutMap : ModeState {
    unsigned char grid[GRID * GRID] = {};
    int readout = -1;
};

LayoutMap &layout_map(Session &s)
{
    return mode_state<LayoutMap>(s, layout_map_mode);
}

// The first matching rule wins: current screen, h-roll, boss, start, normal.
int cell_colour(const View &v, unsigned char value)
{
    if ((value & 0x3F) == v.cur_screen + 1)
        return 48;
    if (value & CELL_HROLL)
        return 17;
    if (value & CELL_BOSS)
        return 22;
    if (value == 1)
        return 0;
    return 42;
}

struct LegendEntry {
    int y;
    int colour;
    const char *label;
};

const LegendEntry legend[] = {
    {50, 42, "normal"}, {60, 17, "h-roll"}, {70, 22, "boss"}, {80, 48, "current"}, {90, 0, "start"},
};

// The three lines about the cell under the pointer, drawn again when the pointer moves.
bool show_pointer_readout(Session &s)
{
    LayoutMap &map = layout_map(s);
    const int x = s.input.x, y = s.input.y;
    // The pointer is kept inside the display; a position left of or above it has no cell.
    if (x < 0 || y < 0 || x > 319 || y > 239)
        return false;
    const int column = x >> 3, row = y >> 3;   // column 32-39 right of x 255: read into the next row
    const int cell = row * GRID + column;
    // Kept by place, not by cell: right of x 255 two places read the same cell, with other lines.
    const int place = row * 40 + column;
    if (place == map.readout)
        return false;
    map.readout = place;
    View &v = s.view;
    char text[16];
    text_mode(13);
    snprintf(text, sizeof text, "$%03x:$%03x", column, row);
    draw_text(v, text, 240, 110, 33);
    snprintf(text, sizeof text, "$%04x", (column + 1) + 29 * row);
    draw_text(v, text, 240, 130, 36);
    // Two blanks behind SET cover the last letters of CLEAR.
    draw_text(v, map.grid[cell] ? "SET  " : "CLEAR", 240, 140, 36);
    return true;
}

void open_layout_map(Session &s)
{
    LayoutMap &map = layout_map(s);
    draw_layout_map(s.doc, s.view, map.grid);
    map.readout = -1;
}

void close_layout_map(Session &s, const Arg &a)
{
    draw_clear(s.view, 13);
    pop_mode(s, a);
}

} // namespace

const Mode layout_map_mode = {
    "layout map", "layout map (Enter: back)", open_layout_map, {}, {}, show_pointer_readout, nullptr, true, nullptr,
    close_layout_map,
};

const unsigned char *layout_map_grid(const Session &s)
{
    return mode_state<LayoutMap>(s, layout_map_mode).grid;
}

void draw_layout_map(const Document &doc, View &v, unsigned char grid[1024])
{
    decode_layout_map(doc, v.layout_map_offset, grid);
    draw_clear(v, 13);
    text_mode(13);
    for (int r = 0; r < GRID; r++) {
        for (int c = 0; c < GRID; c++) {
            const unsigned char cell = grid[r * GRID + c];
            if (cell)
                draw_fill(v, 8 * c, 8 * r, 8 * c + 6, 8 * r + 6, cell_colour(v, cell));
        }
    }
    // The grid lines go over the squares they cross.
    for (int y = 0; y <= 248; y += 8)
        draw_hline(v, 0, y, 232, 48);
    for (int x = 0; x <= 232; x += 8)
        draw_vline(v, x, 0, 232, 48);

    draw_text(v, "LAYOUT", 240, 8, 48);
    draw_text(v, "EDITOR", 240, 16, 48);
    draw_text(v, "Legend:", 240, 32, 48);
    for (const LegendEntry &e : legend) {
        draw_fill(v, 240, e.y, 246, e.y + 6, e.colour);
        draw_text(v, e.label, 250, e.y, 48);
    }
}

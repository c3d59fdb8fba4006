// The layout map view: decodes the current level's run-length layout map into a 32x32 grid of
// cells, one per screen, draws it full-screen with a legend and reports the cell under the mouse
// pointer until Enter. It only reads the image; the grid and map_bmp are all it changes.
#include <allegro.h>
#include <stdio.h>
#include <string.h>

#include "editors/input.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/rom.h"

namespace {

constexpr int GRID_SIZE = 32;        // rows and columns of layout_grid
constexpr int MAP_BUFFER_SIZE = 256; // the most map bytes read

constexpr unsigned char CELL_BOSS = 0x40;
constexpr unsigned char CELL_HROLL = 0x80;

constexpr unsigned char RUN_LENGTH = 0x0F;   // screens in the run, minus 1
constexpr unsigned char RUN_HROLL = 0x20;
constexpr unsigned char RUN_DOWN = 0x40;
constexpr unsigned char RUN_UP = 0x80;

bool inside_grid(int row, int column)
{
    return row >= 0 && row < GRID_SIZE && column >= 0 && column < GRID_SIZE;
}

// Cells outside the grid are dropped: long runs and many down turns can leave it.
void set_cell(int row, int column, unsigned char value)
{
    if (inside_grid(row, column))
        layout_grid[row * GRID_SIZE + column] = value;
}

void mark_hroll(int row, int column)
{
    if (inside_grid(row, column))
        layout_grid[row * GRID_SIZE + column] |= CELL_HROLL;
}

// An upward turn on row 0: every used row, 0 to lowest, moves down by one, for the columns up to
// `column` (no cell of the path lies right of it). Rows pushed past the grid's last row are lost.
void move_rows_down(int lowest, int column)
{
    const int last_row = lowest < GRID_SIZE ? lowest : GRID_SIZE - 1;
    const int last_column = column < GRID_SIZE ? column : GRID_SIZE - 1;
    for (int r = last_row; r >= 1; r--) {
        for (int c = 0; c <= last_column; c++) {
            layout_grid[r * GRID_SIZE + c] = layout_grid[(r - 1) * GRID_SIZE + c];
            layout_grid[(r - 1) * GRID_SIZE + c] = 0;
        }
    }
}

// The first matching rule wins: current screen, h-roll, boss, start, normal.
int cell_colour(unsigned char value)
{
    if ((value & 0x3F) == cur_screen + 1)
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
    {50, 42, "normal"},
    {60, 17, "h-roll"},
    {70, 22, "boss"},
    {80, 48, "current"},
    {90, 0, "start"},
};

// The three lines about the cell under the pointer; the pointer stays visible while they are drawn.
void show_pointer_readout()
{
    const Pointer at = read_pointer();
    const int x = at.x, y = at.y;
    // Allegro keeps the pointer inside the screen; a position left of or above it has no cell.
    if (x < 0 || y < 0 || x > 319 || y > 239)
        return;
    const int column = x >> 3, row = y >> 3;   // column 32-39 right of x 255: read into the next row
    char text[16];
    text_mode(13);
    snprintf(text, sizeof text, "$%03x:$%03x", column, row);
    textout(back_buffer, font, text, 240, 110, 33);
    snprintf(text, sizeof text, "$%04x", (column + 1) + 29 * row);
    textout(back_buffer, font, text, 240, 130, 36);
    // Two blanks behind SET cover the last letters of CLEAR.
    textout(back_buffer, font, layout_grid[row * GRID_SIZE + column] ? "SET  " : "CLEAR", 240, 140, 36);
}

} // namespace

void decode_layout_map()
{
    // The map bytes, never read past the end of the ROM; bytes beyond it read as 0, ending the map.
    unsigned char map[MAP_BUFFER_SIZE];
    memset(map, 0, sizeof map);
    if (layout_map_offset < static_cast<uint32_t>(ROM_SIZE)) {
        uint32_t n = ROM_SIZE - layout_map_offset;
        if (n > sizeof map)
            n = sizeof map;
        memcpy(map, rom + layout_map_offset, n);
    }
    memset(layout_grid, 0, sizeof layout_grid);

    int row = 0, column = 0, lowest = 0;
    unsigned counter = 1;
    for (int i = 0; i < MAP_BUFFER_SIZE && map[i] != 0; i++) {
        const unsigned char b = map[i];
        for (int k = 0; k <= (b & RUN_LENGTH); k++) {
            set_cell(row, column, static_cast<unsigned char>(counter));
            column++;
            counter++;
        }
        if (b & RUN_DOWN) {
            column--;
            row++;
            if (row > lowest)
                lowest = row;
        } else if (b & RUN_UP) {
            column--;
            if (row == 0) {
                lowest++;
                move_rows_down(lowest, column);
            } else {
                row--;
            }
        } else if (b & RUN_HROLL) {
            mark_hroll(row, column - 1);
        }
    }
    // The boss screen stands where a next run would start; also after a map with no closing 0.
    set_cell(row, column, static_cast<unsigned char>(counter | CELL_BOSS));
}

void draw_layout_map()
{
    decode_layout_map();
    clear_to_color(map_bmp, 13);

    text_mode(13);
    for (int r = 0; r < GRID_SIZE; r++) {
        for (int c = 0; c < GRID_SIZE; c++) {
            const unsigned char v = layout_grid[r * GRID_SIZE + c];
            if (v)
                rectfill(map_bmp, 8 * c, 8 * r, 8 * c + 6, 8 * r + 6, cell_colour(v));
        }
    }
    // The grid lines go over the squares they cross.
    for (int y = 0; y <= 248; y += 8)
        hline(map_bmp, 0, y, 232, 48);
    for (int x = 0; x <= 232; x += 8)
        vline(map_bmp, x, 0, 232, 48);
    blit(map_bmp, back_buffer, 0, 0, 0, 0, 320, 240);

    textout(back_buffer, font, "LAYOUT", 240, 8, 48);
    textout(back_buffer, font, "EDITOR", 240, 16, 48);
    textout(back_buffer, font, "Legend:", 240, 32, 48);
    for (const LegendEntry &e : legend) {
        rectfill(back_buffer, 240, e.y, 246, e.y + 6, e.colour);
        textout(back_buffer, font, e.label, 250, e.y, 48);
    }
}

void layout_map_view()
{
    draw_layout_map();
    clear_keybuf();
    for (;;) {
        if (key[KEY_ENTER]) {
            clear_to_color(back_buffer, 13);
            return;
        }
        show_pointer_readout();
        poll_input();
    }
}

// The layout map: a short run-length description of how a level's screens follow one another, to
// the right, up and down, decoded into a 32x32 grid of cells, one per screen.
#include <string.h>

#include "rom/level.h"

namespace {

constexpr int GRID = LAYOUT_GRID_SIZE;
constexpr int MAP_BUFFER_SIZE = 256;   // the most map bytes read

constexpr unsigned char RUN_LENGTH = 0x0F;   // screens in the run, minus 1
constexpr unsigned char RUN_HROLL = 0x20;
constexpr unsigned char RUN_DOWN = 0x40;
constexpr unsigned char RUN_UP = 0x80;

bool inside_grid(int row, int column)
{
    return row >= 0 && row < GRID && column >= 0 && column < GRID;
}

// Cells outside the grid are dropped: long runs and many down turns can leave it.
void set_cell(unsigned char *grid, int row, int column, unsigned char value)
{
    if (inside_grid(row, column))
        grid[row * GRID + column] = value;
}

void mark_hroll(unsigned char *grid, int row, int column)
{
    if (inside_grid(row, column))
        grid[row * GRID + column] |= CELL_HROLL;
}

// An upward turn on row 0: every used row, 0 to lowest, moves down by one, for the columns up to
// `column` (no cell of the path lies right of it). Rows pushed past the grid's last row are lost.
void move_rows_down(unsigned char *grid, int lowest, int column)
{
    const int last_row = lowest < GRID ? lowest : GRID - 1;
    const int last_column = column < GRID ? column : GRID - 1;
    for (int r = last_row; r >= 1; r--) {
        for (int c = 0; c <= last_column; c++) {
            grid[r * GRID + c] = grid[(r - 1) * GRID + c];
            grid[(r - 1) * GRID + c] = 0;
        }
    }
}

} // namespace

void decode_layout_map(const Document &doc, uint32_t offset, unsigned char grid[1024])
{
    // The map bytes, never read past the end of the ROM; bytes beyond it read as 0, ending the map.
    unsigned char map[MAP_BUFFER_SIZE];
    memset(map, 0, sizeof map);
    if (offset < static_cast<uint32_t>(ROM_SIZE)) {
        uint32_t n = ROM_SIZE - offset;
        if (n > sizeof map)
            n = sizeof map;
        memcpy(map, doc.rom() + offset, n);
    }
    memset(grid, 0, GRID * GRID);

    int row = 0, column = 0, lowest = 0;
    unsigned counter = 1;
    for (int i = 0; i < MAP_BUFFER_SIZE && map[i] != 0; i++) {
        const unsigned char b = map[i];
        for (int k = 0; k <= (b & RUN_LENGTH); k++) {
            set_cell(grid, row, column, static_cast<unsigned char>(counter));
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
                move_rows_down(grid, lowest, column);
            } else {
                row--;
            }
        } else if (b & RUN_HROLL) {
            mark_hroll(grid, row, column - 1);
        }
    }
    // The boss screen stands where a next run would start; also after a map with no closing 0.
    set_cell(grid, row, column, static_cast<unsigned char>(counter | CELL_BOSS));
}

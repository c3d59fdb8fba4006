// The layout map: a short run-length description of how a level's screens follow one another, to
// the right, up and down, decoded into a 32x32 grid of cells, one per screen.
#include <string.h>

#include <algorithm>

#include <vector>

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

} // namespace

void decode_path(const Document &doc, uint32_t offset, LevelPath &path)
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
    decode_path_bytes(map, MAP_BUFFER_SIZE, path);
    path.offset = offset;
}

void decode_path_bytes(const unsigned char *map, int size, LevelPath &path)
{
    path = LevelPath();
    // Screens are placed where the path stands when they come; an upward turn on row 0 moves every
    // screen placed so far one row down instead, which `shifts` counts for them all at the end.
    int row = 0, column = 0, lowest = 0, shifts = 0;
    std::vector<int> shifted_before;   // per screen, the shifts made before it was placed
    size_t screens = 1;   // the boss
    for (int k = 0; k < size && map[k] != 0; k++)
        screens += (map[k] & RUN_LENGTH) + 1;
    path.screens.reserve(screens);
    shifted_before.reserve(screens);
    int i = 0;
    for (; i < size && map[i] != 0; i++) {
        const unsigned char b = map[i];
        for (int k = 0; k <= (b & RUN_LENGTH); k++) {
            path.screens.push_back({row, column, i, k == (b & RUN_LENGTH), false});
            shifted_before.push_back(shifts);
            column++;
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
                shifts++;
            } else {
                row--;
            }
        } else if (b & RUN_HROLL) {
            path.screens.back().hroll = true;
        }
    }
    path.run_count = i;
    path.closed = i < size;
    // The boss screen stands where a next run would start; also after a map with no closing 0.
    path.screens.push_back({row, column, -1, false, false});
    shifted_before.push_back(shifts);
    for (size_t k = 0; k < path.screens.size(); k++)
        path.screens[k].row += shifts - shifted_before[k];
}

void decode_layout_map(const Document &doc, uint32_t offset, unsigned char grid[1024])
{
    LevelPath path;
    decode_path(doc, offset, path);
    memset(grid, 0, GRID * GRID);
    for (size_t k = 0; k < path.screens.size(); k++) {
        const PathScreen &p = path.screens[k];
        if (!inside_grid(p.row, p.column))
            continue;   // long runs and many turns can leave the grid
        unsigned char &cell = grid[p.row * GRID + p.column];
        cell = static_cast<unsigned char>(k + 1);   // the position on the path, in 8 bits
        if (p.run < 0)
            cell |= CELL_BOSS;
        if (p.hroll)
            cell |= CELL_HROLL;
    }
}

const char *path_fault(const unsigned char *runs, int count)
{
    for (int i = 0; i < count; i++)
        if (runs[i] == 0)
            return "a run byte of 0 would end the map there";
    LevelPath path;
    decode_path_bytes(runs, count, path);
    std::vector<unsigned char> taken(GRID * GRID, 0);
    for (const PathScreen &p : path.screens) {
        if (!inside_grid(p.row, p.column))
            return "a screen would leave the map's 32 x 32 grid";
        if (taken[p.row * GRID + p.column]++)
            return "two screens would stand on one cell";
    }
    return nullptr;
}

std::vector<unsigned char> path_runs(const Document &doc, uint32_t offset, bool *closed)
{
    // As decode_path reads a map: at most its buffer's bytes, and bytes past the ROM's end read as 0.
    const uint32_t room = offset < static_cast<uint32_t>(ROM_SIZE)
                              ? std::min<uint32_t>(MAP_BUFFER_SIZE, ROM_SIZE - offset) : 0;
    const unsigned char *map = doc.rom() + offset;
    uint32_t n = 0;
    while (n < room && map[n] != 0)
        n++;
    if (closed)
        *closed = n < static_cast<uint32_t>(MAP_BUFFER_SIZE);
    return std::vector<unsigned char>(map, map + n);
}

namespace {

int run_screens(unsigned char b)
{
    return (b & RUN_LENGTH) + 1;
}

void set_run_screens(unsigned char &b, int screens)
{
    b = static_cast<unsigned char>((b & ~RUN_LENGTH) | (screens - 1));
}

// The refusals that do not depend on where the screens land.
const char *change_run_bytes(const std::vector<unsigned char> &runs, const PathScreen &p, PathEdit edit,
                             std::vector<unsigned char> &after)
{
    const bool moves_end = edit == PATH_END_EARLIER || edit == PATH_END_LATER;
    if (p.run < 0)
        return moves_end ? "the boss screen ends no run" : "the boss screen ends the path: it has no run to turn";
    if (!p.run_end)
        return moves_end ? "this screen ends no run: Shift+arrows move the end of the run that a screen ends"
                         : "the path can turn only where a run ends: Shift+arrows move a run's end";
    unsigned char &b = after[p.run];
    switch (edit) {
    case PATH_DOWN:
        b = static_cast<unsigned char>((b | RUN_DOWN) & ~RUN_UP);
        return nullptr;
    case PATH_UP:
        b = static_cast<unsigned char>((b | RUN_UP) & ~RUN_DOWN);
        return nullptr;
    case PATH_RIGHT:
        b = static_cast<unsigned char>(b & ~(RUN_DOWN | RUN_UP | RUN_HROLL));
        return nullptr;
    case PATH_HROLL:
        if (b & (RUN_DOWN | RUN_UP))
            return "h-roll is for a run end without a turn: R first";
        b ^= RUN_HROLL;
        return nullptr;
    case PATH_END_EARLIER:
    case PATH_END_LATER: {
        if (p.run + 1 >= static_cast<int>(runs.size()))
            return "the last run has no next run to give a screen to or take one from";
        const int step = edit == PATH_END_LATER ? 1 : -1;
        const int screens = run_screens(b) + step, next = run_screens(after[p.run + 1]) - step;
        if (screens < 1 || next < 1)
            return "a run has at least 1 screen";
        if (screens > 16 || next > 16)
            return "a run has at most 16 screens";
        set_run_screens(b, screens);
        set_run_screens(after[p.run + 1], next);
        return nullptr;
    }
    }
    return "no such edit of a path";
}

} // namespace

const char *edit_path(const std::vector<unsigned char> &runs, int screen, PathEdit edit,
                      std::vector<unsigned char> &after)
{
    after = runs;
    LevelPath path;
    decode_path_bytes(runs.data(), static_cast<int>(runs.size()), path);
    if (screen < 0 || screen >= static_cast<int>(path.screens.size()))
        return "no screen of the path there";
    const char *fault = change_run_bytes(runs, path.screens[screen], edit, after);
    if (!fault)
        fault = path_fault(after.data(), static_cast<int>(after.size()));
    if (fault)
        after = runs;
    return fault;
}

const char *path_change_fault(const std::vector<unsigned char> &before, const std::vector<unsigned char> &after)
{
    if (after.size() != before.size())
        return "the path must keep its number of runs, so that nothing behind the map moves";
    int screens_before = 0, screens_after = 0;
    for (size_t i = 0; i < before.size(); i++) {
        screens_before += run_screens(before[i]);
        screens_after += run_screens(after[i]);
    }
    if (screens_after != screens_before)
        return "the path must keep its number of screens";
    return path_fault(after.data(), static_cast<int>(after.size()));
}

const char *path_kept_bits_fault(const std::vector<unsigned char> &before, const std::vector<unsigned char> &after,
                                 int *run)
{
    constexpr unsigned char RUN_BIT4 = 0x10, TURNS = RUN_DOWN | RUN_UP;
    for (size_t i = 0; i < before.size() && i < after.size(); i++) {
        *run = static_cast<int>(i);
        if ((before[i] ^ after[i]) & RUN_BIT4)
            return "bit 4 of a run byte is kept as it is";
        if ((after[i] & TURNS) == TURNS && (before[i] & TURNS) != TURNS)
            return "a run turns down or up, not both";
    }
    return nullptr;
}

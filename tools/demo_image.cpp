// The demo image generator. Every area that the editor reads is filled with content made here: 16x16
// blocks of hex digits and geometric patterns stored as NES tiles, metatiles built from them, screens
// with ground, walls, platforms and a label showing the level and screen number, palettes with their
// colour-cycle frames, object lists, layout maps and a full-screen picture. Bytes outside those areas
// stay 0xFF.
//
// Some areas share bytes because the level table places them so: levels 9, 10 and 11 use the same
// level tiles; level 10's extra tiles at 0xAC00 and level 12's at 0xAD00 lie inside level 10's block
// at 0xAA00; level 12's extra tiles at 0x12A00 are the first 16 of its level tiles; level 10's
// alternate palette at 0xBF22 is its colour-cycle frames 1 and 2 (its own frames follow them); the
// upper half of level 13's extra tiles at 0xB000 is the layout map and object lists of bank row 2.
// Each such area is written once, and the metatiles never use the tiles that hold other data.
#include "tools/demo_image.h"

#include <stdint.h>
#include <string.h>

#include "objects/objects.h"
#include "rom/graphics.h"
#include "rom/rom.h"

namespace {

unsigned char *rom_base;   // image + 16: the base of every ROM offset
unsigned demo_seed;
uint32_t rng_state;

// A xorshift generator; each part of the image draws from its own stream so that the parts do not
// depend on one another's draws.
void rng_start(unsigned stream)
{
    uint32_t s = demo_seed * 0x9E3779B9u ^ (stream + 1) * 0x85EBCA6Bu;
    s ^= s >> 15;
    s *= 0x2C1B3C6Du;
    s ^= s >> 12;
    rng_state = s ? s : 0x12345678u;
}

unsigned rng_below(unsigned n)
{
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state % n;
}

// ---- Blocks of 16x16 pixels -----------------------------------------------------------------

// Hex digits 0-F, 3x5 pixels, one row per byte, bit 2 leftmost.
const unsigned char hex_font[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4},
};

enum Pattern {
    PAT_DIGIT, PAT_SOLID, PAT_BOX, PAT_CHECKER, PAT_RAMP, PAT_DIAGONAL, PAT_BRICKS, PAT_DIAMOND,
    PAT_RING, PAT_GRID, PAT_CROSS, PAT_NESTED, PAT_WAVES, PAT_GROUND, PAT_STARS,
};

// The patterns that level tiles and the picture cycle through.
const unsigned char cycled_patterns[] = {
    PAT_BOX, PAT_CHECKER, PAT_RAMP, PAT_DIAGONAL, PAT_BRICKS, PAT_DIAMOND, PAT_RING,
    PAT_GRID, PAT_CROSS, PAT_NESTED, PAT_WAVES, PAT_GROUND, PAT_STARS,
};
constexpr unsigned CYCLED_COUNT = sizeof(cycled_patterns);

typedef unsigned char Block[16][16];   // pixel values 0-3, [y][x]

int iabs(int v) { return v < 0 ? -v : v; }

// Pixel (x, y) of a pattern; v varies its size, phase or colours. For PAT_DIGIT v is the digit, plus
// 16 for the second colour style.
int pattern_pixel(int kind, int v, int x, int y)
{
    int edge = x < y ? x : y;
    if (15 - x < edge) edge = 15 - x;
    if (15 - y < edge) edge = 15 - y;
    int cx = iabs(2 * x - 15), cy = iabs(2 * y - 15);
    switch (kind) {
    case PAT_DIGIT: {
        int gx = x - 5, gy = y - 3;
        int on = gx >= 0 && gx < 6 && gy >= 0 && gy < 10 && ((hex_font[v & 15][gy / 2] >> (2 - gx / 2)) & 1);
        if (v & 16) return on ? 1 : edge == 0 ? 3 : 2;
        return on ? 3 : edge == 0 ? 2 : 1;
    }
    case PAT_SOLID: return v & 3;
    case PAT_BOX: return edge == 0 ? 3 : edge == 1 ? 2 : ((v & 1) && edge >= 5) ? 3 : 1;
    case PAT_CHECKER: {
        int s = 2 << (v % 3);
        return ((x / s + y / s) & 1) ? 3 : 1 + ((v >> 2) & 1);
    }
    case PAT_RAMP: return (v & 1) ? x / 4 : y / 4;
    case PAT_DIAGONAL: return ((x + ((v & 1) ? 15 - y : y)) / 4 + v / 2) & 3;
    case PAT_BRICKS: {
        int off = ((y / 4) & 1) * 4 + (v & 3);
        if (y % 4 == 3 || (x + off) % 8 == 0) return 2;
        return y % 4 == 0 ? 3 : 1;
    }
    case PAT_DIAMOND: {
        int t = 8 + (v & 7), d = cx + cy;
        return d < t ? 3 : d < t + 8 ? 2 : d < t + 16 ? 1 : 0;
    }
    case PAT_RING: {
        int r = cx * cx + cy * cy;
        return r < 40 ? 3 : r < 120 ? 1 + (v & 1) : r < 200 ? 3 : 0;
    }
    case PAT_GRID: {
        int s = (v & 1) ? 8 : 4;
        return (x % s == 0 || y % s == 0) ? 2 + ((v >> 1) & 1) : 0;
    }
    case PAT_CROSS:
        if (cx < 5 || cy < 5) return 3;
        return cx + cy > 24 ? 2 : 1;
    case PAT_NESTED: return (edge / 2 + v) & 3;
    case PAT_WAVES: {
        int w = x % 8;
        if (w >= 4) w = 7 - w;
        return ((y + w + v) / 3) & 3;
    }
    case PAT_GROUND:
        if (y < 3) return (x + y + v) % 4 == 0 ? 2 : 3;
        if (y == 3) return 2;
        return ((x / 2 + y / 2 + v) & 1) ? 1 : 2;
    case PAT_STARS:
        if (x % 8 == v % 8 && y % 8 == (v / 8 + 3) % 8) return 3;
        return (x * 5 + y * 3 + v) % 29 == 0 ? 1 : 0;
    }
    return 0;
}

void draw_block(Block b, int kind, int v)
{
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            b[y][x] = (unsigned char)pattern_pixel(kind, v, x, y);
}

// The 8x8 pixels of b at (x0, y0) as one NES tile.
void put_tile(unsigned char *dst, const Block b, int x0, int y0)
{
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            set_tile_pixel(dst, c, r, b[y0 + r][x0 + c]);
}

// A block as four tiles in the order in which a metatile quarter names them: top-left, bottom-left,
// top-right, bottom-right. The picture uses the same order.
void put_block(unsigned char *dst, const Block b)
{
    put_tile(dst, b, 0, 0);
    put_tile(dst + 16, b, 0, 8);
    put_tile(dst + 32, b, 8, 0);
    put_tile(dst + 48, b, 8, 8);
}

void write_pattern_block(uint32_t offset, int kind, int v)
{
    Block b;
    draw_block(b, kind, v);
    put_block(rom_base + offset, b);
}

// ---- Tiles ----------------------------------------------------------------------------------

// Quarter numbers (a quarter q names tiles 4q to 4q+3) of the shared tiles.
constexpr int Q_SKY = 16, Q_BRICK = 17, Q_GROUND = 18, Q_BOX = 19;
constexpr int Q_LEVEL = 24;   // first quarter of the level tiles

// count blocks of cycled patterns at offset; set tells blocks of different areas apart, first is the
// index of the first block within the set.
void write_pattern_blocks(uint32_t offset, int count, int set, int first)
{
    for (int i = 0; i < count; i++) {
        unsigned n = (unsigned)(first + i);
        int kind = cycled_patterns[(n + 3u * (unsigned)set + demo_seed % CYCLED_COUNT) % CYCLED_COUNT];
        int v = (int)((n * 5u + (unsigned)set * 7u + demo_seed * 3u) & 0xFF);
        write_pattern_block(offset + 64u * (uint32_t)i, kind, v);
    }
}

void write_tiles()
{
    // Shared tiles: quarters 0-15 the hex digits, 16-23 sky, bricks, ground, box and four patterns.
    for (int d = 0; d < 16; d++) write_pattern_block(SHARED_TILES_OFFSET + 64u * (uint32_t)d, PAT_DIGIT, d);
    const unsigned char shared_kinds[8] = {PAT_STARS, PAT_BRICKS, PAT_GROUND, PAT_BOX,
                                           PAT_CHECKER, PAT_DIAGONAL, PAT_RING, PAT_GRID};
    for (int i = 0; i < 8; i++)
        write_pattern_block(SHARED_TILES_OFFSET + 64u * (uint32_t)(16 + i), shared_kinds[i],
                            (int)((demo_seed + (unsigned)i) & 0xFF));

    // Level tiles, once per distinct tiles_offset (levels 9-11 share theirs).
    for (int level = 0; level < LEVEL_COUNT; level++) {
        int first_user = level;
        for (int k = 0; k < level; k++)
            if (level_table[k].tiles_offset == level_table[level].tiles_offset) first_user = k;
        if (first_user == level) write_pattern_blocks(level_table[level].tiles_offset, 40, level, 0);
    }

    // Level 10's extra tiles (quarters 40-59; 0xAC00 gives 60-63). Its blocks 12-15, at 0xAD00, are
    // level 12's quarters 12-15 and so hold the digits C-F in the second colour style.
    write_pattern_blocks(0xAA00, 12, 20, 16);
    for (int d = 12; d < 16; d++) write_pattern_block(0xAD00 + 64u * (uint32_t)(d - 12), PAT_DIGIT, d | 16);
    write_pattern_blocks(0xAE00, 4, 20, 32);
    write_pattern_blocks(0xEA00, 24, 21, 16);   // level 11, quarters 40-63
    write_pattern_blocks(0xB000, 16, 22, 8);    // level 13, quarters 32-47; 0xB400 on is bank row 2's data
}

// Level 10's second section: tiles 16-237 as a fresh load of level 10 assembles them, with the two bit
// planes exchanged, so the same shapes show in other colours.
void write_level10_alt_tiles()
{
    unsigned char chr[4096];
    memcpy(chr, rom_base + SHARED_TILES_OFFSET, 0x600);
    memcpy(chr + 0x600, rom_base + level_table[10].tiles_offset, 0xA00);
    memcpy(chr + 0xA00, rom_base + 0xAA00, 0x500);
    memcpy(chr + 0xF00, rom_base + 0xAC00, 0x100);
    unsigned char *dst = rom_base + LEVEL10_ALT_TILES;
    for (int t = 16; t < 238; t++)
        for (int r = 0; r < 8; r++) {
            dst[16 * (t - 16) + r] = chr[16 * t + r + 8];
            dst[16 * (t - 16) + r + 8] = chr[16 * t + r];
        }
}

// ---- Metatiles and screens ------------------------------------------------------------------

struct Metatile {
    unsigned char q[4];   // quarters in definition order: top-left, bottom-left, top-right, bottom-right
    unsigned char attr;   // palettes: bits 0-1 top-left, 2-3 top-right, 4-5 bottom-left, 6-7 bottom-right
};

// The level quarters that assorted metatiles use, k counted from 0: level 13's quarters 48-63 come
// from 0xB400-0xB7FF, which holds other data, and level 10's 52-55 hold level 12's digits C-F.
unsigned char level_quarter(int level, unsigned k)
{
    unsigned q = Q_LEVEL + k % (level == 13 ? 24u : level == 10 ? 36u : 40u);
    if (level == 10 && q >= 52) q += 4;
    return (unsigned char)q;
}

// Metatile m of a level's set: from strip_start on, sky, ground, wall, platform, then a label per
// screen (level digit top-left, screen number in the bottom row), then assorted blocks.
Metatile level_metatile(int level, int m)
{
    const LevelInfo &li = level_table[level];
    int i = m - (int)li.strip_start;
    int screens = (int)li.screen_count;
    Metatile t;
    if (i == 0) {
        t = {{Q_SKY, Q_SKY, Q_SKY, Q_SKY}, 0x00};
    } else if (i == 1) {
        t = {{Q_GROUND, Q_BRICK, Q_GROUND, Q_BRICK}, 0x55};
    } else if (i == 2) {
        t = {{Q_BRICK, Q_BRICK, Q_BRICK, Q_BRICK}, 0xAA};
    } else if (i == 3) {
        t = {{Q_BOX, Q_SKY, Q_BOX, Q_SKY}, 0x0F};
    } else if (i < 4 + screens) {
        int s = i - 4;
        t = {{(unsigned char)level, (unsigned char)(s >> 4), Q_BOX, (unsigned char)(s & 15)}, 0xA7};
    } else {
        unsigned j = (unsigned)(i - 4 - screens);
        unsigned char a = level_quarter(level, j * 3 + demo_seed);
        unsigned char b = level_quarter(level, j * 3 + 1 + demo_seed);
        unsigned char c = level_quarter(level, j * 3 + 2 + demo_seed);
        unsigned char attr = (unsigned char)((j * 0x1B + (unsigned)level * 0x35 + demo_seed * 0x4D) & 0xFF);
        switch (j % 4) {
        case 0: t = {{a, a, a, a}, (unsigned char)(((j / 4) & 3) * 0x55)}; break;
        case 1: t = {{a, b, a, b}, attr}; break;
        case 2: t = {{a, a, b, b}, attr}; break;
        default: t = {{a, c, c, a}, attr}; break;
        }
    }
    return t;
}

bool in_strip(int level, int m)
{
    return m >= (int)level_table[level].strip_start && m < (int)level_table[level].strip_end;
}

// All 256 definitions and attributes of bank row r: a level 8-13's range belongs to it (on row 5 it
// lies inside level 5's), everything else to level r.
void write_metatiles(int r)
{
    unsigned char *defs = rom_base + level_table[r].metatile_offset;
    unsigned char *attrs = rom_base + level_table[r].attr_offset;
    for (int m = 0; m < 256; m++) {
        int owner = (r <= 5 && in_strip(r + 8, m)) ? r + 8 : r;
        Metatile t = level_metatile(owner, m);
        memcpy(defs + 4 * m, t.q, 4);
        attrs[m] = t.attr;
    }
}

// Every screen of a level: ground of varying height with walls below, a platform, a few assorted
// blocks in the sky and the screen's label in the top-left cell.
void write_layouts(int level)
{
    const LevelInfo &li = level_table[level];
    rng_start(100 + (unsigned)level);
    int start = (int)li.strip_start, screens = (int)li.screen_count;
    int sky = start, ground = start + 1, wall = start + 2, platform = start + 3;
    int assorted = start + 4 + screens;
    int assorted_count = (int)li.strip_end - assorted;
    if (assorted_count > 16) assorted_count = 16;   // keeps level 5 clear of level 13's range
    for (int s = 0; s < screens; s++) {
        unsigned char cell[8][8];   // [column][row]
        memset(cell, sky, sizeof cell);
        int height = 1 + (int)rng_below(2);
        for (int c = 0; c < 8; c++) {
            if (rng_below(4) == 0) height = 1 + (int)rng_below(3);
            cell[c][8 - height] = (unsigned char)ground;
            for (int row = 9 - height; row < 8; row++) cell[c][row] = (unsigned char)wall;
        }
        int prow = 2 + (int)rng_below(2), pcol = 1 + (int)rng_below(5), plen = 2 + (int)rng_below(2);
        for (int c = pcol; c < pcol + plen && c < 8; c++) cell[c][prow] = (unsigned char)platform;
        int extras = 2 + (int)rng_below(2);
        for (int e = 0; e < extras; e++) {
            int c = 1 + (int)rng_below(7), row = 1 + (int)rng_below(4);
            if (cell[c][row] == sky) cell[c][row] = (unsigned char)(assorted + (int)rng_below((unsigned)assorted_count));
        }
        cell[0][0] = (unsigned char)(start + 4 + s);
        unsigned char *dst = rom_base + li.layout_offset + 64u * (uint32_t)s;
        for (int c = 0; c < 8; c++)
            for (int row = 0; row < 8; row++) dst[8 * c + row] = cell[c][row];
    }
}

// ---- Palettes -------------------------------------------------------------------------------

unsigned char hue(unsigned h) { return (unsigned char)(h % 12 + 1); }   // NES hues 1-12, no greys

// Background colours of a level, its hues turned by rotate steps: a dark universal colour, then per
// palette a hue in two brightnesses and a light colour, white except in palette 0 (the sky's), so that
// the digits of the labels stand out.
void level_colours(int level, unsigned rotate, unsigned char out[16])
{
    unsigned h = (5u * (unsigned)level + demo_seed % 12) % 12, step = 1 + (unsigned)level % 5;
    for (unsigned p = 0; p < 4; p++) {
        unsigned hp = h + p * step + rotate;
        out[4 * p] = hue(h);
        out[4 * p + 1] = (unsigned char)(0x10 + hue(hp));
        out[4 * p + 2] = (unsigned char)(0x20 + hue(hp));
        out[4 * p + 3] = p != 0 ? 0x30 : (unsigned char)(0x30 + hue(hp + 6));
    }
}

// The block at palette_offset: frame 0, the sprite colours, then frame k with hues turned 2k steps.
// Level 10's frames 1 and 2 are also its second section's palette block (0xBF22), so frame 1 carries
// a universal colour of its own for that section.
void write_level_palette(int level)
{
    unsigned char *block = rom_base + level_table[level].palette_offset;
    level_colours(level, 0, block);
    unsigned h = (5u * (unsigned)level + demo_seed % 12) % 12;
    for (unsigned p = 0; p < 4; p++) {
        block[16 + 4 * p] = hue(h);
        block[16 + 4 * p + 1] = 0x0F;
        block[16 + 4 * p + 2] = (unsigned char)(0x10 + hue(h + 3 * p + 4));
        block[16 + 4 * p + 3] = (unsigned char)(0x30 + hue(h + 3 * p + 4));
    }
    for (int k = 1; k <= cycle_frame_count[level]; k++)
        level_colours(level, 2u * (unsigned)k, block + 16 + 16 * k);
    if (level == 10) {
        for (int p = 0; p < 4; p++) block[32 + 4 * p] = hue(h + 6);
        // The second section's own colour-cycle frames, right behind its palette block.
        for (int k = 1; k <= cycle_frame_count[10]; k++) {
            unsigned char *frame = rom_base + LEVEL10_ALT_PALETTE + 16u * (unsigned)(k + 1);
            level_colours(10, 2u * (unsigned)k + 1, frame);
            for (int p = 0; p < 4; p++) frame[4 * p] = hue(h + 6);
        }
    }
    if (level == 12) {
        unsigned char turned[16];
        level_colours(12, 6, turned);
        memcpy(rom_base + LEVEL12_ALT_COLOURS, turned + 9, 3);
        memcpy(rom_base + LEVEL12_SYNC_COLOURS, block + 9, 3);
    }
}

// ---- Object lists and layout maps -----------------------------------------------------------

// Both object lists of bank row r: a few objects per screen, level r's entries first, then those of
// level r + 8 with screen numbers from screen_count(r) on; unused entries 0xFF behind them. Every
// level has an entry on its screen 0 in the 64-entry list, so the split is found in both lists.
void write_objects(int r)
{
    unsigned char *list256 = rom_base + object_list_offset(r, 0);
    unsigned char *list64 = rom_base + object_list_offset(r, 1);
    memset(rom_base + object_area_offset(r), OBJECT_UNUSED, OBJECT_AREA_SIZE);
    auto put = [](unsigned char *list, int capacity, int i, int screen, int x, int y, int type) {
        const int values[OBJECT_ARRAYS] = {screen, x, y, type};
        for (int a = 0; a < OBJECT_ARRAYS; a++)
            list[object_field(capacity, a, i)] = (unsigned char)values[a];
    };
    int n256 = 0, n64 = 0;
    for (int level = r; level < LEVEL_COUNT; level += 8) {   // rows 6 and 7 have no partner
        int first_screen = level == r ? 0 : (int)level_table[r].screen_count;
        rng_start(200 + (unsigned)level);
        for (int s = 0; s < (int)level_table[level].screen_count; s++) {
            int n = 2 + (int)rng_below(3);
            for (int j = 0; j < n && n256 < 256; j++, n256++) {
                int x = 24 + j * (200 / n) + (int)rng_below(16);
                int y = 32 + (int)rng_below(160);
                put(list256, 256, n256, first_screen + s, x, y, (level * 16 + s * 5 + j * 3 + (int)rng_below(8)) % 0xFF);
            }
            if ((s == 0 || rng_below(3) != 0) && n64 < 64) {
                int x = 40 + (int)rng_below(176);
                int y = 24 + (int)rng_below(176);
                put(list64, 64, n64, first_screen + s, x, y, (0x80 + level * 8 + s) % 0xFF);
                n64++;
            }
        }
    }
}

// A layout map of runs covering exactly `screens` screens (the last one the boss cell). A run of one
// screen always carries a flag, since a plain one would be the byte 0 that ends the map, and never
// turns back the way the run before it came, which would put two screens in one cell.
// Returns the number of bytes written, the closing 0 included.
int write_map(unsigned char *dst, int screens)
{
    int n = 0, left = screens - 1, previous = 0;
    while (left > 0) {
        int len = 1 + (int)rng_below(5);
        if (len > left) len = left;
        static const unsigned char flags[4] = {0x00, 0x40, 0x80, 0x20};
        int flag = flags[rng_below(4)];
        if (len == 1) {
            if ((flag == 0x40 && previous == 0x80) || (flag == 0x80 && previous == 0x40)) flag = previous;
            if (flag == 0) flag = 0x20;
        }
        dst[n++] = (unsigned char)((len - 1) | flag);
        if (flag == 0x40 || flag == 0x80) previous = flag;
        left -= len;
    }
    dst[n++] = 0;
    return n;
}

// Bank row r's map area (0x200 bytes at tiles_offset + 0x1400): level r's map, then directly behind its
// closing 0 the map of level r + 8, the rest 0.
void write_maps(int r)
{
    unsigned char *area = rom_base + level_table[r].tiles_offset + 0x1400;
    memset(area, 0, 0x200);
    rng_start(400 + (unsigned)r);
    int n = write_map(area, (int)level_table[r].screen_count);
    if (r <= 5) write_map(area + n, (int)level_table[r + 8].screen_count);
}

// ---- The full-screen picture ----------------------------------------------------------------

// 64 blocks of four tiles: the digits 0-F, a blank block, a box, then cycled patterns. The picture is
// a grid of 16x15 blocks: a border of boxes, the digits in two rows, a sampler of patterns and the
// seed in hex digits.
void write_picture()
{
    for (int b = 0; b < 64; b++) {
        Block blk;
        if (b < 16) draw_block(blk, PAT_DIGIT, b);
        else if (b == 16) draw_block(blk, PAT_SOLID, 0);
        else if (b == 17) draw_block(blk, PAT_BOX, 1);
        else draw_block(blk, cycled_patterns[((unsigned)b + demo_seed) % CYCLED_COUNT], (int)((b * 11 + demo_seed * 5) & 0xFF));
        put_block(rom_base + picture_info.tiles_offset + 64u * (uint32_t)b, blk);
    }

    unsigned char blocks[16][16];   // [block row][block column]; row 15 lies below the picture
    unsigned char pals[16][16];
    memset(blocks, 16, sizeof blocks);
    memset(pals, 0, sizeof pals);
    for (int by = 0; by < 15; by++)
        for (int bx = 0; bx < 16; bx++) {
            if (by == 0 || by == 14 || bx == 0 || bx == 15) {
                blocks[by][bx] = 17;
                pals[by][bx] = 1;
            } else if ((by == 2 || by == 3) && bx >= 4 && bx < 12) {
                blocks[by][bx] = (unsigned char)((by - 2) * 8 + bx - 4);
                pals[by][bx] = 3;
            } else if (by >= 5 && by <= 10 && bx >= 2 && bx < 14) {
                blocks[by][bx] = (unsigned char)(18 + ((by - 5) * 12 + bx - 2) % 46);
                pals[by][bx] = (unsigned char)((bx + by) & 3);
            } else if (by == 12 && bx >= 4 && bx < 12) {
                blocks[by][bx] = (unsigned char)((demo_seed >> (4 * (11 - bx))) & 15);
                pals[by][bx] = 2;
            }
        }

    unsigned char *names = rom_base + picture_info.name_table_offset;
    for (int by = 0; by < 15; by++)
        for (int bx = 0; bx < 16; bx++) {
            int t = 4 * blocks[by][bx], g = 64 * by + 2 * bx;
            names[g] = (unsigned char)t;
            names[g + 32] = (unsigned char)(t + 1);
            names[g + 1] = (unsigned char)(t + 2);
            names[g + 33] = (unsigned char)(t + 3);
        }
    unsigned char *attrs = rom_base + picture_info.attr_table_offset;
    for (int i = 0; i < 64; i++) {
        int by = 2 * (i >> 3), bx = 2 * (i & 7);
        attrs[i] = (unsigned char)(pals[by][bx] | pals[by][bx + 1] << 2 | pals[by + 1][bx] << 4 | pals[by + 1][bx + 1] << 6);
    }

    // Four background palettes with different colours for pixel value 0, then the sprite palettes.
    unsigned char *pal = rom_base + picture_info.palette_offset;
    for (unsigned p = 0; p < 8; p++) {
        unsigned hp = demo_seed % 12 + 3 * p + (p >= 4 ? 1 : 0);
        pal[4 * p] = hue(hp);
        pal[4 * p + 1] = (unsigned char)(0x10 + hue(hp));
        pal[4 * p + 2] = (unsigned char)(0x20 + hue(hp + 2));
        pal[4 * p + 3] = 0x30;
    }
}

}   // namespace

void make_demo_image(unsigned char *image, unsigned seed)
{
    demo_seed = seed;
    rom_base = image + ROM_HEADER_SIZE;
    memset(image, 0xFF, ROM_FILE_SIZE);
    // iNES header: 16 banks of 16 KiB program ROM, no character ROM, mapper 1.
    static const unsigned char header[ROM_HEADER_SIZE] = {'N', 'E', 'S', 0x1A, 16, 0, 0x10, 0};
    memcpy(image, header, ROM_HEADER_SIZE);

    write_tiles();
    write_level10_alt_tiles();
    for (int r = 0; r < 8; r++) {
        write_metatiles(r);
        write_objects(r);
        write_maps(r);
    }
    for (int level = 0; level < LEVEL_COUNT; level++) {
        write_layouts(level);
        write_level_palette(level);
    }
    write_picture();
}

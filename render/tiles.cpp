// The colour convention and the NES tile format. The display palette holds the NES master palette
// in entries 0-63, so a palette byte of the game is directly a drawing colour, and a decoded pixel is
// the colour table entry that its palette offset and 2-bit value select.
#include <allegro.h>

#include "render/render.h"

// Red, green, blue in 6-bit levels; entries 64-255 stay black.
const RGB nes_palette[256] = {
    {32, 32, 32, 0}, {0, 15, 41, 0},  {0, 4, 44, 0},   {17, 0, 37, 0},   // 0x00
    {40, 0, 23, 0},  {49, 0, 10, 0},  {46, 1, 0, 0},   {35, 5, 0, 0},
    {23, 11, 0, 0},  {4, 17, 0, 0},   {1, 18, 0, 0},   {0, 17, 11, 0},
    {0, 16, 25, 0},  {0, 0, 0, 0},    {1, 1, 1, 0},    {1, 1, 1, 0},
    {49, 49, 49, 0}, {0, 29, 63, 0},  {8, 21, 63, 0},  {32, 13, 62, 0},  // 0x10
    {58, 11, 45, 0}, {63, 10, 20, 0}, {63, 8, 0, 0},   {53, 12, 0, 0},
    {49, 24, 0, 0},  {13, 32, 0, 0},  {1, 35, 0, 0},   {0, 34, 21, 0},
    {0, 38, 51, 0},  {8, 8, 8, 0},    {2, 2, 2, 0},    {2, 2, 2, 0},
    {63, 63, 63, 0}, {3, 53, 63, 0},  {26, 40, 63, 0}, {53, 32, 63, 0},  // 0x20
    {63, 17, 60, 0}, {63, 24, 34, 0}, {63, 34, 12, 0}, {63, 39, 4, 0},
    {62, 47, 8, 0},  {39, 56, 3, 0},  {10, 60, 13, 0}, {3, 60, 41, 0},
    {1, 62, 63, 0},  {23, 23, 23, 0}, {3, 3, 3, 0},    {3, 3, 3, 0},
    {63, 63, 63, 0}, {41, 63, 63, 0}, {44, 59, 63, 0}, {54, 42, 58, 0},  // 0x30
    {63, 42, 62, 0}, {63, 42, 44, 0}, {63, 52, 44, 0}, {63, 59, 41, 0},
    {63, 61, 39, 0}, {53, 58, 37, 0}, {41, 59, 43, 0}, {40, 60, 54, 0},
    {38, 63, 63, 0}, {55, 55, 55, 0}, {4, 4, 4, 0},    {4, 4, 4, 0},
};

// Each row byte pair is split into the 2-bit values of the even columns (E) and the odd columns (O),
// so that four columns come out of each shift.
void decode_tile_row(unsigned char *dest, const unsigned char *tiles, int t, int r, int p,
                     const unsigned char *colours)
{
    const unsigned lo = tiles[16 * t + r];
    const unsigned hi = tiles[16 * t + r + 8];
    const unsigned e = (hi & 0xAA) | ((lo >> 1) & 0x55);
    const unsigned o = (((hi & 0x55) << 1) | (lo & 0x55)) & 0xFF;
    dest[0] = colours[p | ((e >> 6) & 3)];
    dest[1] = colours[p | ((o >> 6) & 3)];
    dest[2] = colours[p | ((e >> 4) & 3)];
    dest[3] = colours[p | ((o >> 4) & 3)];
    dest[4] = colours[p | ((e >> 2) & 3)];
    dest[5] = colours[p | ((o >> 2) & 3)];
    dest[6] = colours[p | (e & 3)];
    dest[7] = colours[p | (o & 3)];
}

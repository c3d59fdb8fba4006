// Metatiles: a 32x32 block of four 16x16 quarters of four tiles each. A screen is kept as two 32x32
// maps (tile numbers and palette offsets) filled metatile by metatile, then rendered whole; the strip
// is the same arrangement with rows of 4 tiles, for four metatiles one below the other.
#include <allegro.h>

#include "render/render.h"
#include "rom/graphics.h"

namespace {

// The quarters in the order of the definition bytes (top-left, bottom-left, top-right,
// bottom-right): where the quarter starts in a map of row length 32, in rows and columns, and the
// attribute bits that give its palette number.
struct Quarter {
    int row;
    int col;
    int attr_shift;
};
const Quarter quarters[4] = {{0, 0, 0}, {2, 0, 4}, {0, 2, 2}, {2, 2, 6}};

// Writes metatile m with its top-left tile at map index b of maps with `stride` tiles per row.
// Within a quarter, tile 4q is top-left, 4q+1 below it, 4q+2 right of it, 4q+3 diagonal.
void place_metatile(const Document &doc, const View &v, unsigned char *tiles, unsigned char *pals, int stride,
                    int b, unsigned m)
{
    const LevelInfo &row = doc.levels[v.cur_level];
    const unsigned char *d = doc.rom() + row.metatile_offset + 4 * m;
    const unsigned a = doc.byte(row.attr_offset + m);
    for (int i = 0; i < 4; i++) {
        const Quarter &qu = quarters[i];
        const int base = b + stride * qu.row + qu.col;
        const unsigned q = d[i];
        const unsigned char pal = static_cast<unsigned char>(((a >> qu.attr_shift) & 3) * 4);
        const int at[4] = {base, base + stride, base + 1, base + stride + 1};
        for (int n = 0; n < 4; n++) {
            tiles[at[n]] = static_cast<unsigned char>(4 * q + n);
            pals[at[n]] = pal;
        }
    }
}

} // namespace

void compose_metatile(const Document &doc, View &v, unsigned char cell, unsigned char metatile)
{
    const int b = 128 * (cell & 7) + 4 * ((cell >> 3) & 7);
    v.screen_cells[cell & 63] = metatile;
    place_metatile(doc, v, v.screen_tile_map, v.screen_pal_map, 32, b, metatile);
}

void compose_screen(const Document &doc, View &v)
{
    const unsigned char *layout = doc.rom() + current_layout(v);
    for (int cell = 0; cell < 64; cell++)
        compose_metatile(doc, v, static_cast<unsigned char>(cell), layout[cell]);
}

void render_strip(const Document &doc, View &v)
{
    // The metatile number indexes the level tables as a 16-bit value: level 7's strip reaches 255.
    for (int j = 0; j < 4; j++) {
        place_metatile(doc, v, v.strip_tile_map, v.strip_pal_map, 4, 16 * j, v.strip_pos);
        v.strip_pos++;
    }
    // 128 pixel rows at bitmap rows 0-31, 33-64, 66-97 and 99-130, stepping over the separators.
    int y = 0, n = 0, t = 0;
    while (y <= 130) {
        unsigned char *row = v.strip_bmp->line[y];
        for (int c = 0; c < 4; c++)
            decode_tile_row(row + 8 * c, v.chr_tiles, v.strip_tile_map[t + c], n & 7, v.strip_pal_map[t + c],
                            v.level_palette);
        n++;
        y++;
        if ((n & 7) == 0)
            t += 4;
        if ((n & 31) == 0)
            y++;
    }
}

int block_tile(int q, int i, int j)
{
    return (4 * q + (i >= 8 ? 2 : 0) + (j >= 8 ? 1 : 0)) & 0xFF;
}

int block_pixel(const View &v, int q, int i, int j)
{
    return tile_pixel(v.chr_tiles + TILE_BYTES * block_tile(q, i, j), i & 7, j & 7);
}

void draw_block(View &v, int q, int p, int x, int y, int scale)
{
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            const int colour = v.level_palette[4 * p + block_pixel(v, q, i, j)];
            rectfill(v.back_buffer, x + scale * i, y + scale * j, x + scale * i + scale - 1, y + scale * j + scale - 1,
                     colour);
        }
}

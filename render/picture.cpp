// The full-screen picture: a nametable of 32 x 30 tiles with its attribute table, drawn from the
// image with the picture's own 256 tiles and its palette as stored (no working-palette fix-ups).
#include <allegro.h>

#include "render/render.h"

namespace {

// Palette offsets of a 32 x 32-tile grid from the 64 attribute bytes, each byte covering 4 x 4
// tiles: bits 0-1 top left, 2-3 top right, 4-5 bottom left, 6-7 bottom right.
void fill_picture_pal_map(const unsigned char *attrs, unsigned char *pal_map)
{
    for (int i = 0; i < 64; i++) {
        const int t = 128 * (i >> 3) + 4 * (i & 7);
        const unsigned a = attrs[i];
        const unsigned char quarter_pal[4] = {
            static_cast<unsigned char>(4 * (a & 3)), static_cast<unsigned char>(a & 0x0C),
            static_cast<unsigned char>((a & 0x30) >> 2), static_cast<unsigned char>((a & 0xC0) >> 4)};
        const int quarter_base[4] = {t, t + 2, t + 64, t + 66};
        for (int q = 0; q < 4; q++) {
            const int b = quarter_base[q];
            pal_map[b] = pal_map[b + 1] = pal_map[b + 32] = pal_map[b + 33] = quarter_pal[q];
        }
    }
}

} // namespace

void render_picture(const Document &doc, View &v)
{
    unsigned char pal_map[1024];
    fill_picture_pal_map(doc.rom() + picture_info.attr_table_offset, pal_map);
    const unsigned char *names = doc.rom() + picture_info.name_table_offset;
    const unsigned char *tiles = doc.rom() + picture_info.tiles_offset;
    const unsigned char *colours = doc.rom() + picture_info.palette_offset;
    for (int y = 0; y < 240; y++) {
        unsigned char *row = v.picture_bmp->line[y];
        for (int x = 0; x < 32; x++) {
            const int g = 32 * (y >> 3) + x;
            decode_tile_row(row + 8 * x, tiles, names[g], y & 7, pal_map[g], colours);
        }
    }
    clear_to_color(v.back_buffer, 250);
    blit(v.picture_bmp, v.back_buffer, 0, 0, 0, 0, 256, 240);
}

void show_picture(View &v, unsigned char s)
{
    blit(v.picture_bmp, v.back_buffer, 0, 0, 0, 0, 256, 240);
    const int x = 32 * (s & 7), y = 32 * ((s >> 3) & 7);
    rect(v.back_buffer, x, y, x + 31, y + 31, 48);
}

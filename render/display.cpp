// The main display, 320x240: the screen view on the left (x 0-255), the level and screen numbers at
// x 258, the metatile strip in its frame at x 285-318, and the preview box below it. Everything the
// commands change is drawn again by redraw_display; the frames and the preview persist between.
#include <allegro.h>
#include <stdio.h>

#include <algorithm>

#include "render/draw.h"
#include "render/render.h"

// The preview box with cur_metatile, drawn from the level's tiles and working palette as they are
// now. Its definition bytes name the quarters top-left, bottom-left, top-right, bottom-right; its
// attribute pairs run top-left, top-right, bottom-left, bottom-right. Before the first level load
// there is nothing to show.
void draw_metatile_preview(const Document &doc, View &v)
{
    if (!v.level_loaded)
        return;
    const LevelInfo &level = doc.levels[v.cur_level];
    const unsigned char *d = doc.rom() + level.metatile_offset + 4 * v.cur_metatile;
    const unsigned a = doc.byte(level.attr_offset + v.cur_metatile);
    for (int y = 0; y < 32; y++) {
        unsigned char *row = v.back_buffer->line[140 + y] + 286;
        const int qy = y >> 4;
        for (int c = 0; c < 4; c++) {
            const int qx = c >> 1;
            const int tile = (4 * d[2 * qx + qy] + 2 * (c & 1) + ((y >> 3) & 1)) & 0xFF;
            const int pal = 4 * ((a >> (2 * (2 * qy + qx))) & 3);
            decode_tile_row(row + 8 * c, v.chr_tiles, tile, y & 7, pal, v.level_palette);
        }
    }
}

void draw_frames(const Document &doc, View &v)
{
    rect(v.back_buffer, 285, 0, 318, 132, 48);
    rect(v.back_buffer, 285, 139, 318, 172, 16);
    draw_metatile_preview(doc, v);
    hline(v.strip_bmp, 0, 32, 31, 48);
    hline(v.strip_bmp, 0, 65, 31, 48);
    hline(v.strip_bmp, 0, 98, 31, 48);
}

// Dotted lines on the cells' edges, every other pixel, so that the tiles show between the dots.
void draw_grid(BITMAP *b)
{
    for (int k = 1; k < 8; k++) {
        for (int y = 0; y < 240; y += 2)
            putpixel(b, 32 * k, y, 0x2D);
        for (int x = 0; x < 256; x += 2)
            putpixel(b, x, 32 * k, 0x2D);
    }
}

void draw_view(View &v)
{
    blit(v.screen_bmp, v.back_buffer, 0, 0, 0, 0, 256, 240);
    if (v.grid)
        draw_grid(v.back_buffer);
    if (v.uses)
        for (int cell = 0; cell < 64; cell++)
            if (v.screen_cells[cell] == v.cur_metatile)
                rect(v.back_buffer, 4 * (cell & 0x38), 32 * (cell & 7), 4 * (cell & 0x38) + 31, 32 * (cell & 7) + 31, 0x28);
    blit(v.strip_bmp, v.back_buffer, 0, 0, 286, 1, 32, 131);
    const int x = (v.cursor_cell & 0x38) * 4;
    const int y = (v.cursor_cell & 7) * 32;
    // Runs through a cycle of 54 values whose low six bits give 18 frame colours, three times over.
    v.cursor_blink = static_cast<unsigned char>((v.cursor_blink | (((v.cursor_blink & 0xA5) >> 1) ^ 1)) + 1);
    rect(v.back_buffer, x, y, x + 31, y + 31, v.cursor_blink & 63);
    if (v.selection) {
        const int c0 = std::min(v.sel_c0, v.sel_c1), c1 = std::max(v.sel_c0, v.sel_c1);
        const int r0 = std::min(v.sel_r0, v.sel_r1), r1 = std::max(v.sel_r0, v.sel_r1);
        rect(v.back_buffer, 32 * c0, 32 * r0, 32 * c1 + 31, 32 * r1 + 31, 0x21);
        rect(v.back_buffer, 32 * c0 + 1, 32 * r0 + 1, 32 * c1 + 30, 32 * r1 + 30, 0x21);
    }
}

void redraw_display(View &v)
{
    draw_view(v);
    draw_all_objects(v.back_buffer, v);
    text_mode(13);
    char text[8];
    snprintf(text, sizeof text, "$%02x", v.cur_level);
    draw_text(v, text, 258, 8, 38);
    snprintf(text, sizeof text, "$%02x", v.cur_screen);
    draw_text(v, text, 258, 18, 42);
}

void show_strip_preview(View &v, int strip_row)
{
    blit(v.strip_bmp, v.back_buffer, 0, strip_row, 286, 140, 32, 32);
}

void draw_objects(BITMAP *bmp, const ObjectState &o, const ObjectList &list, int holds_selection, int kind)
{
    text_mode(0);
    for (int k = 0; k < list.on_screen; k++) {
        const ObjectSlot &slot = list.slots[k];
        const int x = slot.x, y = slot.y;
        int x1 = x - 8, x2 = x + 7, y1 = y - 8, y2 = y + 7;
        if (x2 > 255)
            x2 = 255;
        else if (x1 < 0)
            x1 = 0;
        if (y2 > 239)
            y2 = 239;
        else if (y1 < 0)
            y1 = 0;
        const int tx = x > 232 ? 232 : x;
        char text[8];
        snprintf(text, sizeof text, "$%02x", slot.type);
        if (k == o.obj_sel_slot && o.obj_sel_active == 1 && holds_selection) {
            rectfill(bmp, x1, y1, x2, y2, 51);
            draw_text_into(bmp, text, tx, y, 48);
        } else {
            rectfill(bmp, x1, y1, x2, y2, kind == 1 ? 17 : 3);
            draw_text_into(bmp, text, tx, y, 16);
        }
    }
}

void draw_all_objects(BITMAP *bmp, const ObjectState &o)
{
    draw_objects(bmp, o, o.list256, o.obj_sel_list == SEL_LIST256, 0);
    draw_objects(bmp, o, o.list64, o.obj_sel_list == SEL_LIST64, 1);
}

// The main display, 320x240: the screen view on the left (x 0-255), the level and screen numbers at
// x 258, the metatile strip in its frame at x 285-318, and the preview box below it. Everything the
// commands change is drawn again by redraw_display; the frames and the preview persist between.
#include <allegro.h>
#include <stdio.h>

#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"

namespace {

int text_background = 13;

} // namespace

// The preview box with cur_metatile, drawn from the level's tiles and working palette as they are
// now. Its definition bytes name the quarters top-left, bottom-left, top-right, bottom-right; its
// attribute pairs run top-left, top-right, bottom-left, bottom-right. Before the first level load
// there is nothing to show.
void draw_metatile_preview()
{
    if (!metatile_defs)
        return;
    const unsigned char *d = metatile_defs + 4 * cur_metatile;
    const unsigned a = metatile_attrs[cur_metatile];
    for (int y = 0; y < 32; y++) {
        unsigned char *row = back_buffer->line[140 + y] + 286;
        const int qy = y >> 4;
        for (int c = 0; c < 4; c++) {
            const int qx = c >> 1;
            const int tile = (4 * d[2 * qx + qy] + 2 * (c & 1) + ((y >> 3) & 1)) & 0xFF;
            const int pal = 4 * ((a >> (2 * (2 * qy + qx))) & 3);
            decode_tile_row(row + 8 * c, chr_tiles, tile, y & 7, pal, level_palette);
        }
    }
}

int text_mode(int colour)
{
    int old = text_background;
    text_background = colour;
    return old;
}

void textout(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int colour)
{
    textout_ex(bmp, f, s, x, y, colour, text_background);
}

void textout_centre(BITMAP *bmp, const FONT *f, const char *s, int x, int y, int colour)
{
    textout_centre_ex(bmp, f, s, x, y, colour, text_background);
}

void draw_frames()
{
    rect(back_buffer, 285, 0, 318, 132, 48);
    rect(back_buffer, 285, 139, 318, 172, 16);
    draw_metatile_preview();
    hline(strip_bmp, 0, 32, 31, 48);
    hline(strip_bmp, 0, 65, 31, 48);
    hline(strip_bmp, 0, 98, 31, 48);
}

void draw_view()
{
    blit(screen_bmp, back_buffer, 0, 0, 0, 0, 256, 240);
    blit(strip_bmp, back_buffer, 0, 0, 286, 1, 32, 131);
    const int x = (cursor_cell & 0x38) * 4;
    const int y = (cursor_cell & 7) * 32;
    // Runs through a cycle of 54 values whose low six bits give 18 frame colours, three times over.
    cursor_blink = static_cast<unsigned char>(
        (cursor_blink | (((cursor_blink & 0xA5) >> 1) ^ 1)) + 1);
    rect(back_buffer, x, y, x + 31, y + 31, cursor_blink & 63);
}

void redraw_display()
{
    draw_view();
    draw_objects(&list256, obj_sel_list == SEL_LIST256, 0);
    draw_objects(&list64, obj_sel_list == SEL_LIST64, 1);
    text_mode(13);
    char text[8];
    snprintf(text, sizeof text, "$%02x", cur_level);
    textout(back_buffer, font, text, 258, 8, 38);
    snprintf(text, sizeof text, "$%02x", cur_screen);
    textout(back_buffer, font, text, 258, 18, 42);
}

void show_strip_preview(int strip_row)
{
    blit(strip_bmp, back_buffer, 0, strip_row, 286, 140, 32, 32);
}

void draw_objects(ObjectList *list, int holds_selection, int kind)
{
    text_mode(0);
    for (int k = 0; k < list->on_screen; k++) {
        const ObjectSlot &slot = list->slots[k];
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
        if (k == obj_sel_slot && obj_sel_active == 1 && holds_selection) {
            rectfill(back_buffer, x1, y1, x2, y2, 51);
            textout(back_buffer, font, text, tx, y, 48);
        } else {
            rectfill(back_buffer, x1, y1, x2, y2, kind == 1 ? 17 : 3);
            textout(back_buffer, font, text, tx, y, 16);
        }
    }
}

// The full-screen picture: a nametable of 32 x 30 tiles with its attribute table, drawn from the
// image with the picture's own 256 tiles and its palette as stored, and the editor of its attribute
// table, from which F9 opens the palette editor on the picture's palette and F5 saves.
#include <allegro.h>

#include "editors/input.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/journal.h"
#include "rom/rom.h"

namespace {

unsigned char *picture_attrs()
{
    return rom + picture_info.attr_table_offset;
}

// Palette offsets of a 32 x 32-tile grid from the 64 attribute bytes, each byte covering 4 x 4
// tiles: bits 0-1 top left, 2-3 top right, 4-5 bottom left, 6-7 bottom right.
void fill_picture_pal_map(unsigned char *pal_map)
{
    const unsigned char *attrs = picture_attrs();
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

// Steps the 2-bit palette number of quarter q (0-3) of attribute byte a; 3 wraps to 0.
unsigned char step_quarter(unsigned char a, int q)
{
    const int shift = 2 * q;
    const unsigned n = (((a >> shift) & 3) + 1) & 3;
    return static_cast<unsigned char>((a & ~(3u << shift)) | (n << shift));
}

void show_picture_without_frame()
{
    blit(picture_bmp, back_buffer, 0, 0, 0, 0, 256, 240);
}

// A press of the mouse: the left button steps the quarter under the pointer when it lies within
// the selected area, the right button selects the area under the pointer.
void picture_mouse(unsigned char &sel)
{
    const Pointer at = read_pointer();
    const int x = at.x, y = at.y;
    if (mouse_b & 1) {
        const int x0 = 32 * (sel & 7), y0 = 32 * (sel >> 3);
        if (x >= x0 && x < x0 + 32 && y >= y0 && y < y0 + 32) {
            const int q = ((x & 16) >> 4) | ((y & 16) >> 3);
            rom_write(&picture_attrs()[sel], step_quarter(picture_attrs()[sel], q));
            render_picture();
        }
    } else if ((mouse_b & 2) && x <= 255) {
        sel = static_cast<unsigned char>((x >> 5) + 8 * (y >> 5));
    }
    show_picture(sel);
    wait_mouse_release();
}

// The first key held of the arrows, F5, F9 and the undo keys, which reach the steps made since
// `mark`.
void picture_keys(unsigned char &sel, uint32_t mark)
{
    if (key[KEY_LEFT]) {
        if (sel > 0) {
            sel--;
            show_picture(sel);
        }
        wait_key_release(KEY_LEFT);
    } else if (key[KEY_RIGHT]) {
        if (sel < 63) {
            sel++;
            show_picture(sel);
        }
        wait_key_release(KEY_RIGHT);
    } else if (key[KEY_UP]) {
        if (sel >= 8) {
            sel -= 8;
            show_picture(sel);
        }
        wait_key_release(KEY_UP);
    } else if (key[KEY_DOWN]) {
        if (sel <= 55) {
            sel += 8;
            show_picture(sel);
        }
        wait_key_release(KEY_DOWN);
    } else if (key[KEY_F5]) {
        save_rom_image();
        wait_key_release(KEY_ENTER);
        show_picture_without_frame();
    } else if (key[KEY_F9]) {
        palette_editor(0);
        render_picture();
        show_picture(sel);
        wait_key_release(KEY_ENTER);
    } else if (editor_undo_keys(mark)) {
        render_picture();
        show_picture(sel);
    }
}

} // namespace

void render_picture()
{
    unsigned char pal_map[1024];
    fill_picture_pal_map(pal_map);
    const unsigned char *names = rom + picture_info.name_table_offset;
    const unsigned char *tiles = rom + picture_info.tiles_offset;
    const unsigned char *colours = rom + picture_info.palette_offset;
    for (int y = 0; y < 240; y++) {
        unsigned char *row = picture_bmp->line[y];
        for (int x = 0; x < 32; x++) {
            const int g = 32 * (y >> 3) + x;
            decode_tile_row(row + 8 * x, tiles, names[g], y & 7, pal_map[g], colours);
        }
    }
    clear_to_color(back_buffer, 250);
    blit(picture_bmp, back_buffer, 0, 0, 0, 0, 256, 240);
}

void show_picture(unsigned char s)
{
    blit(picture_bmp, back_buffer, 0, 0, 0, 0, 256, 240);
    const int x = 32 * (s & 7), y = 32 * ((s >> 3) & 7);
    rect(back_buffer, x, y, x + 31, y + 31, 48);
}

void picture_editor()
{
    unsigned char sel = 0;
    show_picture(sel);
    const uint32_t mark = journal_mark();
    for (;;) {
        poll_input();
        if (mouse_b & 3)
            picture_mouse(sel);
        else
            picture_keys(sel, mark);
        if (key[KEY_ENTER])
            return;
    }
}

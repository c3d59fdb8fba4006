// The screen editor, the default mode: the cursor over the 8x8 cells of the current screen,
// choosing a metatile from the strip or the screen, placing it with the left button, paging the
// strip and stepping between screens. Placing writes straight into the layout bytes of the image.
#include <allegro.h>

#include "editors/input.h"
#include "editors/editors.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/journal.h"
#include "rom/rom.h"

namespace {

void move_cursor(unsigned char action)
{
    // Cells run column by column, so up and down wrap into the neighbouring columns.
    switch (action) {
    case 0: if (cursor_cell > 7) cursor_cell -= 8; break;
    case 1: if (cursor_cell <= 55) cursor_cell += 8; break;
    case 2: if (cursor_cell != 0) cursor_cell -= 1; break;
    case 3: if (cursor_cell <= 62) cursor_cell += 1; break;
    }
    redraw_display();
}

unsigned char *current_layout()
{
    return rom + level_table[cur_level].layout_offset + 64 * cur_screen;
}

void mouse_action()
{
    const Pointer at = read_pointer();
    const int x = at.x, y = at.y, b = mouse_b;
    if (x >= 286 && x <= 317 && y >= 1 && y <= 131) {
        if (b & 2) {
            int k = (y - 1) >> 5;
            if (k > 3)
                k = 3;
            show_strip_preview(33 * k);
            cur_metatile = static_cast<unsigned char>(strip_pos - 4 + k);
        }
        return;
    }
    if (x < 0 || x > 255 || y < 0 || y > 239)
        return;
    if (b & 1) {
        const unsigned char cell = static_cast<unsigned char>(8 * (x >> 5) + (y >> 5));
        cursor_cell = cell;
        compose_metatile(cell, cur_metatile);
        set_layout_cell(64 * cur_screen + cell, cur_metatile);
        render_screen();
        redraw_display();
        wait_mouse_release();
    } else if (b & 2) {
        blit(screen_bmp, back_buffer, x & 0xE0, y & 0xE0, 286, 140, 32, 32);
        cursor_cell = static_cast<unsigned char>(8 * (x >> 5) + ((y >> 5) & 7));
        cur_metatile = current_layout()[cursor_cell];
        edit_begin();   // a move writes x and y: one step
        pick_object(&list256, &list64, x, y);
        edit_end();
        build_object_views(&list256, &list64, cur_screen);
        redraw_display();
        wait_mouse_release();
    }
}

} // namespace

void set_layout_cell(int index, unsigned char metatile)
{
    rom_write(rom + level_table[cur_level].layout_offset + index, metatile);
}

void load_level()
{
    load_level_data();
    for (int cell = 0; cell < 64; cell++)
        compose_metatile(static_cast<unsigned char>(cell), *layout_ptr++);
    setup_object_lists();
    render_strip();
    render_screen();
    reset_object_view();
    redraw_display();
    show_strip_preview(0);   // the first strip metatile, cur_metatile, in the preview box
}

void show_edit_place(unsigned char level, unsigned char screen)
{
    // On the level being edited the strip stays on its page and the metatile picked stays picked:
    // an undo takes back an edit, not the user's place in the strip.
    const bool same_level = level == cur_level;
    const uint16_t page = strip_pos;
    const unsigned char picked = cur_metatile;
    cur_level = level;
    load_level();
    if (same_level) {
        strip_pos = static_cast<uint16_t>(page - 4);
        render_strip();
        cur_metatile = picked;
        draw_metatile_preview();
    }
    if (screen != 0) {
        stage_position(screen);
        for (int cell = 0; cell < 64; cell++)
            compose_metatile(static_cast<unsigned char>(cell), *layout_ptr++);
        render_screen();
        reset_object_view();
    }
    redraw_display();
}

void screen_editor_input(unsigned char action)
{
    if (action <= 3)
        move_cursor(action);
    else if (action == 4)
        mouse_action();
}

void change_screen(unsigned char direction)
{
    const int count = static_cast<unsigned char>(level_table[cur_level].screen_count);
    if (direction == 0 && cur_screen != 0) {
        cur_screen--;
        layout_ptr -= 65;   // byte 63 of the previous screen
        stage_screen_hook(cur_screen);
        for (int n = 63; n >= 0; n--)
            compose_metatile(static_cast<unsigned char>(n), *layout_ptr--);
        layout_ptr += 65;
    } else if (direction == 1 && cur_screen < count - 1) {
        cur_screen++;
        stage_screen_hook(cur_screen);
        for (int n = 0; n < 64; n++)
            compose_metatile(static_cast<unsigned char>(n), *layout_ptr++);
    } else if (direction > 1) {
        return;
    }
    render_screen();
    reset_object_view();
    redraw_display();
}

void strip_page_forward()
{
    if (strip_pos >= strip_end)
        return;
    render_strip();
    blit(strip_bmp, back_buffer, 0, 0, 286, 1, 32, 131);
    wait_key_release(KEY_TAB);
}

void strip_page_back()
{
    if (strip_pos > strip_start + 7) {
        strip_pos = static_cast<uint16_t>(strip_pos - 8);
        render_strip();
        blit(strip_bmp, back_buffer, 0, 0, 286, 1, 32, 131);
    }
    wait_key_release(KEY_TILDE);
}

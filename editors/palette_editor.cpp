// The palette editor: a 130 x 198 window over the top-left corner of the screen with a 4x4 grid of
// NES colours, the 32 palette positions being edited and the colour-cycle counter with its "-", "+"
// and LOCK buttons. A right click picks a colour (from the grid or from a position), a left click
// on a position assigns the picked colour to it. Level mode edits the current level's palette
// block in the image, picture mode the picture's 32-byte palette; every edit goes into the image
// and the view behind the window is rendered again from it.
#include <allegro.h>
#include <stdio.h>
#include <string.h>

#include "editors/input.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/journal.h"
#include "rom/rom.h"

namespace {

// Where frame k of the level palette block starts: the 16 sprite colours lie between frame 0 and
// frame 1, so frame k >= 1 starts at 16(k + 1).
int frame_offset(int k)
{
    return k == 0 ? 0 : 16 * (k + 1);
}

unsigned char *picture_palette()
{
    return rom + picture_info.palette_offset;
}

// The first byte of the frame shown (level mode), or the picture palette.
unsigned char *shown_frame(int level_mode)
{
    return level_mode ? level_rom_palette + frame_offset(cycle_frame) : picture_palette();
}

// The byte that position p (0-31) names. A colour-cycle frame holds background colours only, so in
// level mode the sprite positions 16-31 are bytes 16-31 of the block whatever frame is shown.
unsigned char *position_byte(int level_mode, int p)
{
    if (level_mode && p >= 16)
        return level_rom_palette + p;
    return shown_frame(level_mode) + p;
}

// Writes picked_colour to position p. With LOCK in level mode a background colour goes into
// frame 0 and every colour-cycle frame of the level's block as the level table locates it; a
// sprite colour has one place only. The picture palette has no frames: one byte.
void assign_colour(int level_mode, int p)
{
    if (!level_mode || !cycle_lock) {
        rom_write(position_byte(level_mode, p), picked_colour);
        return;
    }
    unsigned char *base = rom + level_table[cur_level].palette_offset;
    edit_begin();
    rom_write(&base[p], picked_colour);
    if (p < 16)
        for (int i = 0; i < cycle_count; i++)
            rom_write(&base[32 + 16 * i + p], picked_colour);
    edit_end();
}

// The readout of a pick: the number at (x, 178) and a swatch below it. Never erased.
void show_pick(int x)
{
    char text[8];
    snprintf(text, sizeof text, "$%02x", picked_colour);
    text_mode(13);
    textout(back_buffer, font, text, x, 178, 48);
    rectfill(back_buffer, x, 190, x + 15, 205, picked_colour);
}

void draw_label(const char *label, int x, int colour)
{
    textout(back_buffer, font, label, x, 185, colour);
}

// "-" (up 0) or "+" (up 1): shows the neighbouring frame, the button lit while it is held.
void step_frame(int up)
{
    if (up)
        cycle_frame++;
    else
        cycle_frame--;
    refresh_palette_view(1);
    const char *label = up ? "+" : "-";
    const int x = up ? 37 : 5;
    draw_label(label, x, 16);
    wait_mouse_release();
    draw_label(label, x, 48);
}

void toggle_lock()
{
    cycle_lock = !cycle_lock;
    // Drawn on the text background in force.
    if (cycle_lock)
        textout(back_buffer, font, "LOCK ON ", 65, 185, 48);
    else
        textout(back_buffer, font, "LOCK OFF", 65, 185, 16);
}

bool inside(int x, int y, int x1, int y1, int x2, int y2)
{
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// One press of a mouse button. The areas don't overlap, so a click does at most one thing. The
// picture palette has no colour-cycle frames: "-" and "+" do nothing there.
void palette_click(int level_mode)
{
    const Pointer at = read_pointer();
    const int x = at.x, y = at.y, b = mouse_b;
    if (inside(x, y, 1, 180, 17, 196)) {
        if (level_mode && cycle_frame > 0)
            step_frame(0);
    } else if (inside(x, y, 33, 180, 49, 196)) {
        if (level_mode && cycle_frame < cycle_count)
            step_frame(1);
    } else if (inside(x, y, 66, 180, 128, 196)) {
        toggle_lock();
    } else if (inside(x, y, 2, 16, 63, 79)) {
        if (b & 2) {
            picked_colour = static_cast<unsigned char>(16 * colour_group + 4 * ((y >> 4) - 1) + (x >> 4));
            show_pick(266);
        }
    } else if (inside(x, y, 2, 97, 128, 160)) {
        // At x 128 the position is the first of the next row; past the last row there is none.
        const int p = 8 * ((y >> 4) - 6) + (x >> 4);
        if (p >= 32)
            return;
        if (b & 2) {
            picked_colour = *position_byte(level_mode, p);
            show_pick(296);
        } else if (b & 1) {
            assign_colour(level_mode, p);
            refresh_palette_view(level_mode);
        }
    }
}

} // namespace

void draw_palette_window()
{
    rect(back_buffer, 0, 0, 65, 80, 33);
    rectfill(back_buffer, 1, 1, 64, 15, 1);
    text_mode(1);
    textout(back_buffer, font, "Palette", 2, 5, 48);

    rect(back_buffer, 0, 81, 129, 161, 42);
    rectfill(back_buffer, 1, 82, 128, 96, 10);
    text_mode(10);
    textout(back_buffer, font, "Level colors", 2, 86, 48);

    rect(back_buffer, 0, 162, 129, 178, 42);
    rectfill(back_buffer, 1, 163, 128, 177, 1);
    char text[24];
    snprintf(text, sizeof text, "Color cycle: %01x", cycle_frame);
    text_mode(1);
    textout(back_buffer, font, text, 2, 167, 48);

    rectfill(back_buffer, 0, 179, 129, 197, 29);
    rectfill(back_buffer, 1, 180, 17, 196, 0);
    rectfill(back_buffer, 33, 180, 49, 196, 0);
    rectfill(back_buffer, 65, 180, 81, 196, 0);
    rectfill(back_buffer, 81, 180, 128, 196, 0);
    // 29 stays the text background after the window.
    text_mode(29);
    textout(back_buffer, font, "-", 5, 185, 48);
    textout(back_buffer, font, "+", 37, 185, 48);
    if (cycle_lock)
        textout(back_buffer, font, "LOCK ON ", 65, 185, 48);
    else
        textout(back_buffer, font, "LOCK OFF", 65, 185, 16);
}

void draw_nes_colours(int group)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            rectfill(back_buffer, 1 + 16 * c, 16 + 16 * r, 16 + 16 * c, 31 + 16 * r, 16 * group + 4 * r + c);
}

void draw_level_colours(const unsigned char *colours)
{
    if (!colours)
        colours = level_palette;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 8; c++)
            rectfill(back_buffer, 1 + 16 * c, 97 + 16 * r, 16 + 16 * c, 112 + 16 * r, colours[8 * r + c]);
}

void refresh_palette_view(int level_mode)
{
    if (level_mode) {
        memcpy(level_palette, level_rom_palette + frame_offset(cycle_frame), 16);
        fix_level_palette();
        render_screen();
        redraw_display();
    } else {
        render_picture();
    }
    draw_palette_window();
    draw_nes_colours(colour_group);
    draw_level_colours(level_mode ? level_palette : picture_palette());
}

void palette_editor(int level_mode)
{
    cycle_frame = 0;
    draw_palette_window();
    colour_group = 0;
    draw_nes_colours(colour_group);
    if (level_mode) {
        fix_level_palette();
        draw_level_colours(level_palette);
    } else {
        draw_level_colours(picture_palette());
    }

    const uint32_t mark = journal_mark();
    for (;;) {
        poll_input();
        if (key[KEY_TAB]) {
            colour_group = static_cast<unsigned char>((colour_group + 1) % 4);
            draw_nes_colours(colour_group);
            wait_key_release(KEY_TAB);
        } else if (mouse_b & 3) {
            palette_click(level_mode);
            wait_mouse_release();
        } else if (editor_undo_keys(mark)) {
            refresh_palette_view(level_mode);
        }
        if (key[KEY_ENTER])
            return;
    }
}

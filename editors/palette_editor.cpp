// The palette editor: a 130 x 198 window over the top-left corner of the display with a 4x4 grid of
// NES colours, the 32 palette positions being edited and the colour-cycle counter with its "-", "+"
// and LOCK buttons. A right click picks a colour (from the grid or from a position), a left click
// on a position assigns the picked colour to it. Level mode (Arg 1) edits the level's palette block
// in the image, picture mode (Arg 0) the picture's 32-byte palette; after every edit the view
// behind the window is rendered again from the image.
#include <allegro.h>
#include <stdio.h>

#include "editors/editors.h"
#include "render/render.h"

namespace {

bool level_mode(const Session &s)
{
    return top_mode(s).arg.i != 0;
}

// Where frame k of the level palette block starts: the 16 sprite colours lie between frame 0 and
// frame 1, so frame k >= 1 starts at 16(k + 1).
int frame_offset(int k)
{
    return k == 0 ? 0 : 16 * (k + 1);
}

// The ROM offset of the byte that position p (0-31) names. A colour-cycle frame holds background
// colours only, so in level mode the sprite positions 16-31 are bytes 16-31 of the block whatever
// frame is shown.
uint32_t position_byte(const Session &s, int p)
{
    const View &v = s.view;
    if (!level_mode(s))
        return picture_info.palette_offset + p;
    const uint32_t block = v.level_rom_palette;
    return palette_place(v, p >= 16 ? block + p : block + frame_offset(v.cycle_frame) + p);
}

// Writes picked_colour to position p. With LOCK in level mode a background colour goes into
// frame 0 and every colour-cycle frame of the level's block as the level table locates it; a
// sprite colour has one place only. The picture palette has no frames: one byte.
void assign_colour(Session &s, int p)
{
    View &v = s.view;
    Step step(s.doc, edit_place(s));
    if (!level_mode(s) || !v.cycle_lock) {
        write_palette_byte(step, position_byte(s, p), v.picked_colour);
        return;
    }
    const uint32_t base = s.doc.levels[v.cur_level].palette_offset;
    write_palette_byte(step, palette_place(v, base + p), v.picked_colour);
    if (p < 16)
        for (int i = 0; i < v.cycle_count; i++)
            write_palette_byte(step, base + 32 + 16 * i + p, v.picked_colour);
}

// The readout of a pick: the number at (x, 178) and a swatch below it. Never erased.
void show_pick(View &v, int x)
{
    char text[8];
    snprintf(text, sizeof text, "$%02x", v.picked_colour);
    text_mode(13);
    textout(v.back_buffer, font, text, x, 178, 48);
    rectfill(v.back_buffer, x, 190, x + 15, 205, v.picked_colour);
}

void draw_label(View &v, const char *label, int x, int colour)
{
    textout(v.back_buffer, font, label, x, 185, colour);
}

void unlight_minus(Session &s) { draw_label(s.view, "-", 5, 48); }
void unlight_plus(Session &s) { draw_label(s.view, "+", 37, 48); }

// "-" and "+" show the neighbouring frame, the button lit while it is held. The picture palette
// has no colour-cycle frames: they do nothing there.
void frame_back(Session &s, const Arg &)
{
    View &v = s.view;
    if (!level_mode(s) || v.cycle_frame == 0)
        return;
    v.cycle_frame--;
    refresh_palette_view(s, 1);
    draw_label(v, "-", 5, 16);
    hold_buttons(s, unlight_minus);
}

void frame_forward(Session &s, const Arg &)
{
    View &v = s.view;
    if (!level_mode(s) || v.cycle_frame >= v.cycle_count)
        return;
    v.cycle_frame++;
    refresh_palette_view(s, 1);
    draw_label(v, "+", 37, 16);
    hold_buttons(s, unlight_plus);
}

void toggle_lock(Session &s, const Arg &)
{
    View &v = s.view;
    v.cycle_lock = !v.cycle_lock;
    // Drawn on the text background in force.
    if (v.cycle_lock)
        textout(v.back_buffer, font, "LOCK ON ", 65, 185, 48);
    else
        textout(v.back_buffer, font, "LOCK OFF", 65, 185, 16);
}

void pick_from_grid(Session &s, const Arg &)
{
    View &v = s.view;
    v.picked_colour = static_cast<unsigned char>(16 * v.colour_group + 4 * ((s.input.y >> 4) - 1) + (s.input.x >> 4));
    show_pick(v, 266);
}

// The panel position under the pointer: at x 128 it is the first of the next row; past the last
// row there is none (-1).
int panel_position(const Session &s)
{
    const int p = 8 * ((s.input.y >> 4) - 6) + (s.input.x >> 4);
    return p < 32 ? p : -1;
}

void pick_from_panel(Session &s, const Arg &)
{
    const int p = panel_position(s);
    if (p < 0)
        return;
    s.view.picked_colour = s.doc.byte(position_byte(s, p));
    show_pick(s.view, 296);
}

void assign_to_panel(Session &s, const Arg &)
{
    const int p = panel_position(s);
    if (p < 0)
        return;
    assign_colour(s, p);
    refresh_palette_view(s, level_mode(s));
}

void next_colour_group(Session &s, const Arg &)
{
    View &v = s.view;
    v.colour_group = static_cast<unsigned char>((v.colour_group + 1) % 4);
    draw_nes_colours(v, v.colour_group);
}

void open_palette_editor(Session &s)
{
    View &v = s.view;
    v.cycle_frame = 0;
    draw_palette_window(v);
    v.colour_group = 0;
    draw_nes_colours(v, v.colour_group);
    if (level_mode(s)) {
        fix_level_palette(s.doc, v);
        draw_level_colours(v, v.level_palette);
    } else {
        draw_level_colours(v, s.doc.rom() + picture_info.palette_offset);
    }
}

void palette_after_undo(Session &s, const EditPlace &)
{
    refresh_palette_view(s, level_mode(s));
}

// The areas don't overlap, so a click does at most one thing; every click then waits until no
// button is down.
const Click palette_clicks[] = {
    {1, 180, 17, 196, BUTTON_LEFT | BUTTON_RIGHT, frame_back, {0}, WAIT_RELEASE, "- button\tprevious colour-cycle frame"},
    {33, 180, 49, 196, BUTTON_LEFT | BUTTON_RIGHT, frame_forward, {0}, WAIT_RELEASE, "+ button\tnext colour-cycle frame"},
    {66, 180, 128, 196, BUTTON_LEFT | BUTTON_RIGHT, toggle_lock, {0}, WAIT_RELEASE, "LOCK\tedits go into every frame"},
    {2, 16, 63, 79, BUTTON_RIGHT, pick_from_grid, {0}, WAIT_RELEASE, "R grid\tpick that colour"},
    {2, 97, 128, 160, BUTTON_RIGHT, pick_from_panel, {0}, WAIT_RELEASE, "R colour\tpick the level's colour"},
    {2, 97, 128, 160, BUTTON_LEFT, assign_to_panel, {0}, WAIT_RELEASE, "L colour\tset it to the picked one"},
    {0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1, BUTTON_LEFT | BUTTON_RIGHT, nullptr, {0}, WAIT_RELEASE, nullptr},
};

const Key palette_keys[] = {
    {0, KEY_TAB, next_colour_group, {0}, WAIT_RELEASE, "the next 16 colours"},
    {0, KEY_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {0, KEY_UNDO, nullptr, {0}, NO_WAIT, nullptr},
    {0, KEY_ENTER, pop_mode, {0}, NO_WAIT, "back"},
    {0, KEY_ESC, pop_mode, {0}, NO_WAIT, "back"},
    {0, KEY_HELP, nullptr, {0}, NO_WAIT, nullptr},
};

} // namespace

const Mode palette_mode = {
    "palette editor", "palette editor (Enter: back)", open_palette_editor, palette_keys, palette_clicks, nullptr,
    palette_after_undo, true,
};

void draw_palette_window(View &v)
{
    BITMAP *b = v.back_buffer;
    rect(b, 0, 0, 65, 80, 33);
    rectfill(b, 1, 1, 64, 15, 1);
    text_mode(1);
    textout(b, font, "Palette", 2, 5, 48);

    rect(b, 0, 81, 129, 161, 42);
    rectfill(b, 1, 82, 128, 96, 10);
    text_mode(10);
    textout(b, font, "Level colors", 2, 86, 48);

    rect(b, 0, 162, 129, 178, 42);
    rectfill(b, 1, 163, 128, 177, 1);
    char text[24];
    snprintf(text, sizeof text, "Color cycle: %01x", v.cycle_frame);
    text_mode(1);
    textout(b, font, text, 2, 167, 48);

    rectfill(b, 0, 179, 129, 197, 29);
    rectfill(b, 1, 180, 17, 196, 0);
    rectfill(b, 33, 180, 49, 196, 0);
    rectfill(b, 65, 180, 81, 196, 0);
    rectfill(b, 81, 180, 128, 196, 0);
    // 29 stays the text background after the window.
    text_mode(29);
    textout(b, font, "-", 5, 185, 48);
    textout(b, font, "+", 37, 185, 48);
    if (v.cycle_lock)
        textout(b, font, "LOCK ON ", 65, 185, 48);
    else
        textout(b, font, "LOCK OFF", 65, 185, 16);
}

void draw_nes_colours(View &v, int group)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            rectfill(v.back_buffer, 1 + 16 * c, 16 + 16 * r, 16 + 16 * c, 31 + 16 * r, 16 * group + 4 * r + c);
}

void draw_level_colours(View &v, const unsigned char *colours)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 8; c++)
            rectfill(v.back_buffer, 1 + 16 * c, 97 + 16 * r, 16 + 16 * c, 112 + 16 * r, colours[8 * r + c]);
}

void refresh_palette_view(Session &s, int level)
{
    View &v = s.view;
    if (level) {
        reload_level_palette(s.doc, v, frame_offset(v.cycle_frame), 16);
        redraw_from_image(s);
    } else {
        render_picture(s.doc, v);
    }
    draw_palette_window(v);
    draw_nes_colours(v, v.colour_group);
    draw_level_colours(v, level ? v.level_palette : s.doc.rom() + picture_info.palette_offset);
}

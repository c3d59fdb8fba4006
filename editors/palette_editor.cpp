// The palette editor: a 130 x 198 window over the top-left corner of the display with a 4x4 grid of
// NES colours, the 32 palette positions being edited and the colour-cycle counter with its "-", "+"
// and LOCK buttons. A right click picks a colour (from the grid or from a position), a left click
// on a position assigns the picked colour to it. Level mode (Arg 1) edits the level's palette block
// in the image, picture mode (Arg 0) the picture's 32-byte palette; after every edit the view
// behind the window is rendered again from the image.
#include <stdio.h>

#include "editors/editors.h"
#include "editors/palette_editor.h"
#include "platform/printf_format.h"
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
uint32_t position_byte(Session &s, int p)
{
    const View &v = s.view;
    if (!level_mode(s))
        return picture_info.palette_offset + p;
    const uint32_t block = v.level_rom_palette;
    return palette_place(v, p >= 16 ? block + p : block + frame_offset(palette_editor(s).cycle_frame) + p);
}

// Writes the picked colour to position p. With LOCK in level mode a background colour goes into
// frame 0 and every colour-cycle frame of the level's block as the level table locates it; a
// sprite colour has one place only. The picture palette has no frames: one byte.
void assign_colour(Session &s, int p)
{
    const View &v = s.view;
    const PaletteEditor &e = palette_editor(s);
    Step step(s.doc, edit_place(s),
              level_mode(s) ? string_printf("colour %d = $%02X", p, e.picked_colour) : std::string("picture colour"));
    if (!level_mode(s) || !e.cycle_lock) {
        write_palette_byte(step, position_byte(s, p), e.picked_colour);
        return;
    }
    const uint32_t base = s.doc.levels[v.cur_level].palette_offset;
    write_palette_byte(step, palette_place(v, base + p), e.picked_colour);
    if (p < 16)
        for (int i = 0; i < v.cycle_count; i++)
            write_palette_byte(step, base + 32 + 16 * i + p, e.picked_colour);
}

// The readout of a pick: the number at (x, 178) and a swatch below it. Never erased.
void show_pick(Session &s, int x)
{
    const int colour = palette_editor(s).picked_colour;
    char text[8];
    snprintf(text, sizeof text, "$%02x", colour);
    text_mode(13);
    draw_text(s.view, text, x, 178, 48);
    draw_fill(s.view, x, 190, x + 15, 205, colour);
}

void draw_label(View &v, const char *label, int x, int colour)
{
    draw_text(v, label, x, 185, colour);
}

void unlight_minus(Session &s) { draw_label(s.view, "-", 5, 48); }
void unlight_plus(Session &s) { draw_label(s.view, "+", 37, 48); }

// "-" and "+" show the neighbouring frame, the button lit while it is held. The picture palette
// has no colour-cycle frames: they do nothing there.
void frame_back(Session &s, const Arg &)
{
    PaletteEditor &e = palette_editor(s);
    if (!level_mode(s) || e.cycle_frame == 0)
        return;
    e.cycle_frame--;
    refresh_palette_view(s, 1);
    draw_label(s.view, "-", 5, 16);
    hold_buttons(s, unlight_minus);
}

void frame_forward(Session &s, const Arg &)
{
    PaletteEditor &e = palette_editor(s);
    if (!level_mode(s) || e.cycle_frame >= s.view.cycle_count)
        return;
    e.cycle_frame++;
    refresh_palette_view(s, 1);
    draw_label(s.view, "+", 37, 16);
    hold_buttons(s, unlight_plus);
}

// LOCK, drawn on the text background in force.
void draw_lock(Session &s)
{
    if (palette_editor(s).cycle_lock)
        draw_text(s.view, "LOCK ON ", 65, 185, 48);
    else
        draw_text(s.view, "LOCK OFF", 65, 185, 16);
}

void toggle_lock(Session &s, const Arg &)
{
    PaletteEditor &e = palette_editor(s);
    e.cycle_lock = !e.cycle_lock;
    draw_lock(s);
}

void pick_from_grid(Session &s, const Arg &)
{
    PaletteEditor &e = palette_editor(s);
    e.picked_colour = static_cast<unsigned char>(16 * e.colour_group + 4 * ((s.input.y >> 4) - 1) + (s.input.x >> 4));
    show_pick(s, 266);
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
    palette_editor(s).picked_colour = s.doc.byte(position_byte(s, p));
    show_pick(s, 296);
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
    PaletteEditor &e = palette_editor(s);
    e.colour_group = static_cast<unsigned char>((e.colour_group + 1) % 4);
    draw_nes_colours(s.view, e.colour_group);
}

void open_palette_editor(Session &s)
{
    View &v = s.view;
    PaletteEditor &e = palette_editor(s);
    e.cycle_frame = 0;
    draw_palette_window(s);
    e.colour_group = 0;
    draw_nes_colours(v, e.colour_group);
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
    {2, 16, 63, 79, BUTTON_RIGHT, pick_from_grid, {0}, WAIT_RELEASE, "Right-click\tgrid: pick that colour"},
    {2, 97, 128, 160, BUTTON_RIGHT, pick_from_panel, {0}, WAIT_RELEASE, "Right-click\tcolour: pick it"},
    {2, 97, 128, 160, BUTTON_LEFT, assign_to_panel, {0}, WAIT_RELEASE, "Left-click\tcolour: set the picked one"},
    {0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1, BUTTON_LEFT | BUTTON_RIGHT, nullptr, {0}, WAIT_RELEASE, nullptr},
};

const Key palette_keys[] = {
    {0, K_TAB, next_colour_group, {0}, WAIT_RELEASE, "the next 16 colours"},
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
};

} // namespace

const Mode palette_mode = {
    "palette editor", "palette editor (Enter: back)", open_palette_editor, palette_keys, palette_clicks, nullptr,
    palette_after_undo, true, nullptr, pop_mode,
};

PaletteEditor &palette_editor(Session &s)
{
    return mode_state<PaletteEditor>(s, palette_mode);
}

void draw_palette_window(Session &s)
{
    View &v = s.view;
    draw_frame(v, 0, 0, 65, 80, 33);
    draw_fill(v, 1, 1, 64, 15, 1);
    text_mode(1);
    draw_text(v, "Palette", 2, 5, 48);

    draw_frame(v, 0, 81, 129, 161, 42);
    draw_fill(v, 1, 82, 128, 96, 10);
    text_mode(10);
    draw_text(v, "Level colors", 2, 86, 48);

    draw_frame(v, 0, 162, 129, 178, 42);
    draw_fill(v, 1, 163, 128, 177, 1);
    char text[24];
    snprintf(text, sizeof text, "Color cycle: %01x", palette_editor(s).cycle_frame);
    text_mode(1);
    draw_text(v, text, 2, 167, 48);

    draw_fill(v, 0, 179, 129, 197, 29);
    draw_fill(v, 1, 180, 17, 196, 0);
    draw_fill(v, 33, 180, 49, 196, 0);
    draw_fill(v, 65, 180, 81, 196, 0);
    draw_fill(v, 81, 180, 128, 196, 0);
    // 29 stays the text background after the window.
    text_mode(29);
    draw_text(v, "-", 5, 185, 48);
    draw_text(v, "+", 37, 185, 48);
    draw_lock(s);
}

void draw_nes_colours(View &v, int group)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            draw_fill(v, 1 + 16 * c, 16 + 16 * r, 16 + 16 * c, 31 + 16 * r, 16 * group + 4 * r + c);
}

void draw_level_colours(View &v, const unsigned char *colours)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 8; c++)
            draw_fill(v, 1 + 16 * c, 97 + 16 * r, 16 + 16 * c, 112 + 16 * r, colours[8 * r + c]);
}

void refresh_palette_view(Session &s, int level)
{
    View &v = s.view;
    const PaletteEditor &e = palette_editor(s);
    if (level) {
        reload_level_palette(s.doc, v, frame_offset(e.cycle_frame), 16);
        redraw_from_image(s);
    } else {
        render_picture(s.doc, v);
    }
    draw_palette_window(s);
    draw_nes_colours(v, e.colour_group);
    draw_level_colours(v, level ? v.level_palette : s.doc.rom() + picture_info.palette_offset);
}

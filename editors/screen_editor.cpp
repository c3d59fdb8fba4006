// The screen editor, the main display's commands: the cursor over the 8x8 cells of the current
// screen, choosing a metatile from the strip or the screen, placing it with the left button (and
// painting every cell a drag enters), paging the strip, stepping between screens and levels, the
// grid, and the object commands. Placing writes straight into the layout bytes of the image.
#include "editors/editors.h"
#include "platform/printf_format.h"
#include "render/render.h"

void redraw_from_image(Session &s)
{
    View &v = s.view;
    compose_screen(s.doc, v);
    render_screen(v);
    v.strip_pos = static_cast<uint16_t>(v.strip_pos - 4);   // the same page, drawn again
    render_strip(s.doc, v);
    build_object_views(v, v.cur_screen);
    draw_metatile_preview(s.doc, v);
    redraw_display(v);
}

void show_main_display(Session &s)
{
    View &v = s.view;
    draw_clear(v, 13);
    refresh_level_copies(s.doc, v);
    draw_frames(s.doc, v);
    redraw_from_image(s);
}

void toggle_grid(Session &s, const Arg &)
{
    s.view.grid = !s.view.grid;
    redraw_display(s.view);
}

void load_level(Session &s, unsigned char level)
{
    View &v = s.view;
    load_level_data(s.doc, v, level);
    level_loaded(s);
    clear_selection(v);
    v.strip_pos = v.strip_start;
    v.cur_metatile = static_cast<unsigned char>(v.strip_start);
    v.level_loaded = true;
    compose_screen(s.doc, v);
    setup_object_lists(s.doc, v, level);
    render_strip(s.doc, v);
    render_screen(v);
    reset_object_view(v, v.cur_screen);
    redraw_display(v);
    show_strip_preview(v, 0);   // the first strip metatile, cur_metatile, in the preview box
}

void show_edit_place(Session &s, const EditPlace &place)
{
    // On the level being edited the strip stays on its page and the metatile picked stays picked:
    // an undo takes back an edit, not the user's place in the strip.
    View &v = s.view;
    const bool same_level = place.level == v.cur_level;
    const uint16_t page = v.strip_pos;
    const unsigned char picked = v.cur_metatile;
    load_level(s, place.level);
    if (same_level) {
        v.strip_pos = static_cast<uint16_t>(page - 4);
        render_strip(s.doc, v);
        v.cur_metatile = picked;
        draw_metatile_preview(s.doc, v);
    }
    if (place.screen != 0) {
        stage_position(s.doc, v, place.screen);
        compose_screen(s.doc, v);
        render_screen(v);
        reset_object_view(v, v.cur_screen);
    }
    redraw_display(v);
}

void step_level(Session &s, const Arg &a)
{
    const int level = s.view.cur_level + a.i;
    if (level >= 0 && level < LEVEL_COUNT)
        load_level(s, static_cast<unsigned char>(level));
}

void change_screen(Session &s, const Arg &a)
{
    View &v = s.view;
    const int count = static_cast<unsigned char>(s.doc.levels[v.cur_level].screen_count);
    if (a.i != 0 && a.i != 1)
        return;
    if (a.i == 0 ? v.cur_screen != 0 : v.cur_screen < count - 1) {
        v.cur_screen = static_cast<unsigned char>(v.cur_screen + (a.i == 0 ? -1 : 1));
        stage_screen_hook(s.doc, v, v.cur_screen);
        clear_selection(v);   // the selected cells were those of the screen left
    }
    compose_screen(s.doc, v);
    render_screen(v);
    reset_object_view(v, v.cur_screen);
    redraw_display(v);
}

void move_cursor(Session &s, const Arg &a)
{
    // Cells run column by column, so up and down wrap into the neighbouring columns.
    unsigned char &c = s.view.cursor_cell;
    switch (a.i) {
    case 0: if (c > 7) c -= 8; break;
    case 1: if (c <= 55) c += 8; break;
    case 2: if (c != 0) c -= 1; break;
    case 3: if (c <= 62) c += 1; break;
    }
    redraw_display(s.view);
}

void strip_page_forward(Session &s, const Arg &)
{
    View &v = s.view;
    if (v.strip_pos >= v.strip_end)
        return;
    render_strip(s.doc, v);
    draw_bitmap(v, v.strip_bmp, 0, 0, 286, 1, 32, 131);
}

void strip_page_back(Session &s, const Arg &)
{
    View &v = s.view;
    if (v.strip_pos > v.strip_start + 7) {
        v.strip_pos = static_cast<uint16_t>(v.strip_pos - 8);
        render_strip(s.doc, v);
        draw_bitmap(v, v.strip_bmp, 0, 0, 286, 1, 32, 131);
    }
}

void pick_from_strip(Session &s, const Arg &)
{
    View &v = s.view;
    int k = (s.input.y - 1) >> 5;
    if (k > 3)
        k = 3;
    show_strip_preview(v, 33 * k);
    v.cur_metatile = static_cast<unsigned char>(v.strip_pos - 4 + k);
    if (v.uses)
        redraw_display(v);   // the frames follow the pick
}

namespace {

// Paints the cell under the pointer with the picked metatile, within the stroke's step, and draws
// the display again from the image: on level 10's second section the strip and the preview then
// show its tiles too.
void paint_cell(Session &s, unsigned char cell)
{
    View &v = s.view;
    v.cursor_cell = cell;
    set_layout_cell(*s.stroke, v.cur_level, 64 * v.cur_screen + cell, v.cur_metatile);
    s.stroke_cells |= uint64_t(1) << cell;
    redraw_from_image(s);
}

unsigned char cell_at(int x, int y)
{
    return static_cast<unsigned char>(8 * (x >> 5) + (y >> 5));
}

// While the left button stays down: each cell of the screen view that the pointer enters, once.
void paint_stroke(Session &s)
{
    const int x = s.input.x, y = s.input.y;
    if (x < 0 || x > 255 || y < 0 || y > 239 || !s.stroke)
        return;
    const unsigned char cell = cell_at(x, y);
    if (!(s.stroke_cells & (uint64_t(1) << cell))) {
        paint_cell(s, cell);
        s.drew = true;
    }
}

// The button is up: the stroke's cells are one step, named for what it did.
void end_stroke(Session &s)
{
    const View &v = s.view;
    const int cells = __builtin_popcountll(s.stroke_cells);
    if (cells > 1)
        s.stroke->rename(string_printf("paint %d cells", cells));
    else
        s.stroke->rename(string_printf("place $%02X at %d,%d", v.cur_metatile, v.cursor_cell >> 3, v.cursor_cell & 7));
    s.stroke.reset();
    s.stroke_cells = 0;
}

} // namespace

void place_metatile(Session &s, const Arg &)
{
    clear_selection(s.view);
    s.stroke.reset(new Step(s.doc, edit_place(s)));
    s.stroke_cells = 0;
    paint_cell(s, cell_at(s.input.x, s.input.y));
    hold_buttons(s, end_stroke, paint_stroke);
}

void pick_on_screen(Session &s, const Arg &)
{
    View &v = s.view;
    clear_selection(v);
    const int x = s.input.x, y = s.input.y;
    draw_bitmap(v, v.screen_bmp, x & 0xE0, y & 0xE0, 286, 140, 32, 32);
    v.cursor_cell = static_cast<unsigned char>(8 * (x >> 5) + ((y >> 5) & 7));
    v.cur_metatile = s.doc.byte(current_layout(v) + v.cursor_cell);
    {
        Step step(s.doc, edit_place(s), "move object");   // a move writes x and y: one step
        pick_object(step, v, x, y);
    }
    build_object_views(v, v.cur_screen);
    redraw_display(v);
}

// With Shift held at the press of Insert the 64-entry list, without it the 256-entry list, each
// while it has room. The display is redrawn either way.
void insert_object_command(Session &s, const Arg &)
{
    View &v = s.view;
    {
        Step step(s.doc, edit_place(s), "insert object");
        ObjectList &list = (s.input.command_mods & MOD_SHIFT) ? v.list64 : v.list256;
        if (list.used <= list.capacity - 1) {
            insert_object(step, v, list, v.cur_screen);
            build_object_views(v, v.cur_screen);
        }
    }
    redraw_display(v);
}

void delete_object_command(Session &s, const Arg &)
{
    View &v = s.view;
    if (v.obj_sel_active != 1)
        return;
    {
        Step step(s.doc, edit_place(s), "delete object");
        delete_object(step, v, selected_list(v));
    }
    build_object_views(v, v.cur_screen);
    redraw_display(v);
}

void step_type_command(Session &s, const Arg &a)
{
    View &v = s.view;
    if (v.obj_sel_active != 1)
        return;
    {
        Step step(s.doc, edit_place(s));
        step_object_type(step, v, selected_list(v), a.i);
        build_object_views(v, v.cur_screen);
        step.rename(string_printf("object type $%02X", selected_list(v).slots[v.obj_sel_slot].type));
    }
    redraw_display(v);
}

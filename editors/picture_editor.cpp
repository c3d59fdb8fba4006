// The picture attribute editor: the full-screen picture with one of its 32x32 areas selected; a
// left click in the selected area steps the palette of the 16x16 quarter under the pointer, F9
// opens the palette editor on the picture's palette and F5 saves.
#include "editors/editors.h"
#include "editors/palette_editor.h"
#include "editors/picture_editor.h"
#include "render/render.h"
#include "platform/printf_format.h"
#include "rom/graphics.h"

namespace {

// The area selected, 0-63: set to the first on every entry, kept while the palette editor is open
// over it.
struct PictureEditor : ModeState {
    unsigned char area = 0;
};

unsigned char &selected(Session &s)
{
    return mode_state<PictureEditor>(s, picture_mode).area;
}

void show_selection(Session &s)
{
    show_picture(s.view, selected(s));
}

// A press of the mouse: the left button steps the quarter under the pointer when it lies within
// the selected area, the right button selects the area under the pointer.
void picture_click(Session &s, const Arg &)
{
    View &v = s.view;
    const int x = s.input.x, y = s.input.y, b = buttons_down(s.input);
    if (b & BUTTON_LEFT) {
        const int x0 = 32 * (selected(s) & 7), y0 = 32 * (selected(s) >> 3);
        if (x >= x0 && x < x0 + 32 && y >= y0 && y < y0 + 32) {
            const int q = ((x & 16) >> 4) | ((y & 16) >> 3);
            const uint32_t at = picture_info.attr_table_offset + selected(s);
            {
                Step step(s.doc, edit_place(s), "picture attribute");
                set_attribute_quarter(step, at, q, attribute_quarter(s.doc.byte(at), q) + 1);   // 3 wraps to 0
            }
            render_picture(s.doc, v);
        }
    } else if ((b & BUTTON_RIGHT) && x <= 255) {
        selected(s) = static_cast<unsigned char>((x >> 5) + 8 * (y >> 5));
    }
    show_selection(s);
}

// The arrows move through the areas in index order (left and right pass from the end of one row
// to the start of the next); up and down move by a row and stop at the top and bottom rows.
void move_selection(Session &s, const Arg &a)
{
    unsigned char &sel = selected(s);
    const int to = sel + a.i;
    const bool ok = a.i == -8 ? sel >= 8 : a.i == 8 ? sel <= 55 : to >= 0 && to <= 63;
    if (!ok)
        return;
    sel = static_cast<unsigned char>(to);
    show_selection(s);
}

void after_save(Session &s)
{
    // Shown without the selection frame until the next move, click or F9.
    hold_key(s, K_ENTER, [](Session &s) { draw_bitmap(s.view, s.view.picture_bmp, 0, 0, 0, 0, 256, 240); });
}

void save_picture(Session &s, const Arg &)
{
    save_command(s, after_save);
}

void after_picture_palette(Session &s)
{
    render_picture(s.doc, s.view);
    show_selection(s);
    hold_key(s, K_ENTER);
}

void open_picture_palette(Session &s, const Arg &)
{
    push_mode(s, palette_mode, {0}, after_picture_palette);
}

void open_picture_editor(Session &s)
{
    selected(s) = 0;
    show_selection(s);
}

void picture_after_undo(Session &s, const EditPlace &)
{
    render_picture(s.doc, s.view);
    show_selection(s);
}

const Click picture_clicks[] = {
    {0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1, BUTTON_LEFT | BUTTON_RIGHT, picture_click, {0}, WAIT_RELEASE,
     "Left-click\tframe: next palette there\nRight-click\tframe that area"},
};

const Key picture_keys[] = {
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {0, K_LEFT, move_selection, {-1}, REPEAT, "frame another area"},
    {0, K_RIGHT, move_selection, {1}, REPEAT, "frame another area"},
    {0, K_UP, move_selection, {-8}, REPEAT, "frame another area"},
    {0, K_DOWN, move_selection, {8}, REPEAT, "frame another area"},
    {0, K_F5, save_picture, {0}, NO_WAIT, "save"},
    {MOD_CTRL, K_S, save_picture, {0}, NO_WAIT, "save"},
    {0, K_F9, open_picture_palette, {0}, NO_WAIT, "palette editor: its colours"},
};

} // namespace

const Mode picture_mode = {
    "picture attributes", "picture attributes (Enter: back)", open_picture_editor, picture_keys, picture_clicks,
    nullptr, picture_after_undo, true, nullptr, pop_mode,
};

// The metatile attribute editor: each right click on a quarter of the cursor's cell steps that
// quarter's 2-bit palette number in the attribute byte of the metatile shown there. The byte
// belongs to the metatile number, so the edit reaches every place the level uses that metatile,
// and all of them show it at once. The editor draws on the main display itself.
#include <stdio.h>

#include "editors/attribute_editor.h"
#include "editors/editors.h"
#include "render/render.h"
#include "platform/printf_format.h"
#include "rom/graphics.h"

namespace {

// The metatile shown in the cursor's cell, whose attribute byte the editor steps.
unsigned char cursor_metatile(const Session &s)
{
    return s.doc.byte(current_layout(s.view) + s.view.cursor_cell);
}

// A right button inside the cursor's cell (which does not move while the editor runs).
void step_cell_quarter(Session &s, const Arg &)
{
    View &v = s.view;
    const int x = s.input.x, y = s.input.y;
    const int x0 = 32 * ((v.cursor_cell >> 3) & 7), y0 = 32 * (v.cursor_cell & 7);
    if (x < x0 || x >= x0 + 32 || y < y0 || y >= y0 + 32)
        return;
    const int q = ((x & 16) >> 4) | ((y & 16) >> 3);

    // The readout is the quarter number, drawn on the text background in force.
    char text[8];
    snprintf(text, sizeof text, "$%02x", q);
    draw_text(v, text, 266, 178, 48);

    const unsigned char m = cursor_metatile(s);
    const uint32_t at = s.doc.levels[v.cur_level].attr_offset + m;
    {
        Step step(s.doc, edit_place(s), string_printf("attributes of $%02X", m));
        set_attribute_quarter(step, at, q, attribute_quarter(s.doc.byte(at), q) + 1);   // 3 wraps to 0
    }
    // The byte belongs to the metatile: every cell, the strip and the preview show it at once.
    redraw_from_image(s);
    hold_buttons(s);
}

void attribute_after_undo(Session &s, const EditPlace &)
{
    redraw_from_image(s);
}

const Click attribute_clicks[] = {
    {0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1, BUTTON_RIGHT, step_cell_quarter, {0}, NO_WAIT,
     "Right-click\tquarter: next palette"},
};

const Key attribute_keys[] = {
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
};

} // namespace

const Mode attribute_mode = {
    "metatile attributes", "metatile attributes (Enter: back)", nullptr, attribute_keys, attribute_clicks, nullptr,
    attribute_after_undo, true, nullptr, pop_mode,
};

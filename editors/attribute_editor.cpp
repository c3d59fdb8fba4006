// The metatile attribute editor: each right click on a quarter of the cursor's cell steps that
// quarter's 2-bit palette number in the attribute byte of the metatile shown there. The byte
// belongs to the metatile number, so the edit reaches every place the level uses that metatile;
// only the cursor's cell is composed again at once.
#include <allegro.h>
#include <stdio.h>

#include "editors/input.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/journal.h"
#include "rom/rom.h"

namespace {

// The metatile shown in the cursor's cell, whose attribute byte the editor steps.
unsigned char cursor_metatile()
{
    return rom[level_table[cur_level].layout_offset + 64 * cur_screen + cursor_cell];
}

// One right-button press at (x, y) inside the cursor's cell.
void step_cell_quarter(int x, int y)
{
    const int q = ((x & 16) >> 4) | ((y & 16) >> 3);

    // The readout is the quarter number, drawn on the text background in force.
    char text[8];
    snprintf(text, sizeof text, "$%02x", q);
    textout(back_buffer, font, text, 266, 178, 48);

    const unsigned char m = cursor_metatile();
    const unsigned a = metatile_attrs[m];
    const int shift = 2 * q;
    const unsigned n = (((a >> shift) & 3) + 1) & 3;
    rom_write(&metatile_attrs[m], static_cast<unsigned char>((a & ~(3u << shift)) | (n << shift)));

    compose_metatile(cursor_cell, m);
    render_screen();
    redraw_display();
    wait_mouse_release();
}

} // namespace

void attribute_editor()
{
    // The cursor does not move while the editor runs, so its square is fixed for the call.
    const int x0 = 32 * ((cursor_cell >> 3) & 7);
    const int y0 = 32 * (cursor_cell & 7);
    const uint32_t mark = journal_mark();
    for (;;) {
        poll_input();
        const Pointer at = read_pointer();
        const int x = at.x, y = at.y;
        if ((mouse_b & 2) && x >= x0 && x < x0 + 32 && y >= y0 && y < y0 + 32) {
            step_cell_quarter(x, y);
        } else if (editor_undo_keys(mark)) {
            compose_metatile(cursor_cell, cursor_metatile());
            render_screen();
            redraw_display();
        }
        if (key[KEY_ENTER])
            return;
    }
}

// The metatile editor: a metatile of the level at four times its size, its quarters top-left,
// bottom-left, top-right and bottom-right, and the level's 64 blocks beside it in the palette of the
// quarter chosen last. A left click on a quarter makes the picked block its definition byte, one
// undo step; Tab and ` step through the metatiles of the level's strip (with Shift, through those
// that no cell uses).
#include <stdio.h>

#include "editors/editors.h"
#include "editors/metatile_editor.h"
#include "editors/metatile_uses.h"
#include "platform/printf_format.h"
#include "render/render.h"

namespace {

constexpr int META_X = 8, META_Y = 24, META_SCALE = 4;   // quarters of 64x64 at (8|72, 24|88)
constexpr int SHEET_X = 168, SHEET_Y = 24;               // block q at (SHEET_X + 16 (q % 8), SHEET_Y + 16 (q / 8))

// Quarters in the order of the definition bytes: where each stands (in 16-pixel steps) and the
// shift of its palette in the attribute byte.
struct Quarter {
    int qx, qy;
    int attr_shift;
};
const Quarter quarters[4] = {{0, 0, 0}, {0, 1, 4}, {1, 0, 2}, {1, 1, 6}};

uint32_t definition(const Session &s, int quarter)
{
    return s.doc.levels[s.view.cur_level].metatile_offset + 4u * metatile_editor(s).metatile + quarter;
}

int quarter_palette(const Session &s, int quarter)
{
    const unsigned a = s.doc.byte(s.doc.levels[s.view.cur_level].attr_offset + metatile_editor(s).metatile);
    return (a >> quarters[quarter].attr_shift) & 3;
}

void draw_metatile_editor(Session &s)
{
    View &v = s.view;
    const MetatileEditor &e = metatile_editor(s);
    draw_clear(v, 13);
    text_mode(13);
    char text[48];
    snprintf(text, sizeof text, "METATILE EDITOR  metatile $%02x", e.metatile);
    draw_text(v, text, 8, 8, 48);
    for (int k = 0; k < 4; k++) {
        const Quarter &q = quarters[k];
        draw_block(v, s.doc.byte(definition(s, k)), quarter_palette(s, k), META_X + 64 * q.qx, META_Y + 64 * q.qy,
                   META_SCALE);
    }
    const int palette = quarter_palette(s, e.quarter);
    for (int q = 0; q < 64; q++)
        draw_block(v, q, palette, SHEET_X + 16 * (q % 8), SHEET_Y + 16 * (q / 8), 1);
    const int sx = SHEET_X + 16 * (e.block % 8), sy = SHEET_Y + 16 * (e.block / 8);
    draw_frame(v, sx - 1, sy - 1, sx + 16, sy + 16, 48);
}

void show_metatile(Session &s, unsigned char m)
{
    metatile_editor(s).metatile = m;
    draw_metatile_editor(s);
}

void open_metatile_editor(Session &s)
{
    MetatileEditor &e = metatile_editor(s);
    e.metatile = s.doc.byte(current_layout(s.view) + s.view.cursor_cell);
    e.quarter = 0;
    e.block = static_cast<unsigned char>(s.doc.byte(definition(s, 0)) & 63);
    draw_metatile_editor(s);
}

// The quarter under the pointer, in definition order.
int quarter_at(const Session &s)
{
    const int qx = (s.input.x - META_X) / 64, qy = (s.input.y - META_Y) / 64;
    return qx * 2 + qy;
}

void set_quarter(Session &s, const Arg &)
{
    MetatileEditor &e = metatile_editor(s);
    const int k = quarter_at(s);
    e.quarter = static_cast<unsigned char>(k);
    {
        Step step(s.doc, edit_place(s), string_printf("quarter of $%02X = block $%02X", e.metatile, e.block));
        set_metatile_quarter(step, s.view.cur_level, e.metatile, k, e.block);
    }
    draw_metatile_editor(s);
}

void pick_quarter(Session &s, const Arg &)
{
    MetatileEditor &e = metatile_editor(s);
    const int k = quarter_at(s);
    e.quarter = static_cast<unsigned char>(k);
    e.block = static_cast<unsigned char>(s.doc.byte(definition(s, k)) & 63);
    draw_metatile_editor(s);
}

void pick_block(Session &s, const Arg &)
{
    metatile_editor(s).block = static_cast<unsigned char>((s.input.x - SHEET_X) / 16 + 8 * ((s.input.y - SHEET_Y) / 16));
    draw_metatile_editor(s);
}

// The next (a.i = 1) or previous (-1) metatile of the level's strip range, wrapping at its ends;
// with a.i = 2 or -2, the next or previous one that no cell uses in any level sharing the
// definitions.
void step_metatile(Session &s, const Arg &a)
{
    const View &v = s.view;
    const int first = v.strip_start, count = static_cast<int>(v.strip_end) - first;
    const int way = a.i > 0 ? 1 : -1;
    const bool unused_only = a.i == 2 || a.i == -2;
    int m = metatile_editor(s).metatile - first;
    if (m < 0 || m >= count)
        m = way > 0 ? -1 : 0;   // shown from outside the range: into it at its start or end
    for (int tries = 0; tries < count; tries++) {
        m = ((m + way) % count + count) % count;
        if (!unused_only || shared_uses(s.doc, v.cur_level, static_cast<unsigned char>(first + m)) == 0) {
            show_metatile(s, static_cast<unsigned char>(first + m));
            return;
        }
    }
    snprintf(s.notice, sizeof s.notice, "every metatile of the range is used");
}

void metatile_after_undo(Session &s, const EditPlace &)
{
    draw_metatile_editor(s);
}

// How many cells of the level's screens show the metatile.
void describe_metatile(const Session &s, char *out, size_t size)
{
    const int cells = level_uses(s.doc, s.view.cur_level, metatile_editor(s).metatile);
    snprintf(out, size, "editing $%02x, used in %d cell%s", metatile_editor(s).metatile, cells, cells == 1 ? "" : "s");
}

const Click metatile_clicks[] = {
    {META_X, META_Y, META_X + 127, META_Y + 127, BUTTON_LEFT, set_quarter, {0}, WAIT_RELEASE,
     "Left-click\tquarter: put block there"},
    {META_X, META_Y, META_X + 127, META_Y + 127, BUTTON_RIGHT, pick_quarter, {0}, WAIT_RELEASE,
     "Right-click\tquarter: pick its block"},
    {SHEET_X, SHEET_Y, SHEET_X + 127, SHEET_Y + 127, BUTTON_RIGHT, pick_block, {0}, WAIT_RELEASE,
     "Right-click\tsheet: pick that block"},
};

const Key metatile_keys[] = {
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {0, K_TAB, step_metatile, {1}, REPEAT, "next / previous metatile"},
    {0, K_TILDE, step_metatile, {-1}, REPEAT, "next / previous metatile"},
    {MOD_SHIFT, K_TAB, step_metatile, {2}, REPEAT, "next / previous unused one"},
    {MOD_SHIFT, K_TILDE, step_metatile, {-2}, REPEAT, "next / previous unused one"},
};

} // namespace

const Mode metatile_mode = {
    "metatile editor", "metatile editor (Enter: back)", open_metatile_editor, metatile_keys, metatile_clicks, nullptr,
    metatile_after_undo, true, describe_metatile, pop_mode,
};

MetatileEditor &metatile_editor(Session &s)
{
    return mode_state<MetatileEditor>(s, metatile_mode);
}

const MetatileEditor &metatile_editor(const Session &s)
{
    return mode_state<MetatileEditor>(s, metatile_mode);
}

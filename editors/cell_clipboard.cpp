// Copy and paste of cells: a rectangle of the screen view selected with Shift and the left button
// (or the whole screen with Ctrl+A), its metatile numbers copied with Ctrl+C or Ctrl+X, and pasted
// with Ctrl+V at the cursor's cell on any screen of any level, clipped at the screen's edges. Only
// layout bytes travel: objects stay where they are, and a cut leaves the cells as they were, since
// there is no metatile that means "empty".
#include <stdio.h>

#include <algorithm>

#include "editors/editors.h"
#include "platform/printf_format.h"
#include "render/render.h"

namespace {

int clamp_cell(int pixels)
{
    return std::min(std::max(pixels, 0), 255) >> 5;
}

// The selection's corner follows the pointer while the button stays down.
void extend_selection(Session &s)
{
    View &v = s.view;
    const int c = clamp_cell(s.input.x), r = clamp_cell(s.input.y);
    if (c == v.sel_c1 && r == v.sel_r1)
        return;
    v.sel_c1 = c;
    v.sel_r1 = r;
    redraw_display(v);
    s.drew = true;
}

struct CellRect {
    int c0, r0, w, h;
};

// The selection, or the whole screen when there is none.
CellRect copied_cells(const View &v)
{
    if (!v.selection)
        return {0, 0, 8, 8};
    const int c0 = std::min(v.sel_c0, v.sel_c1), r0 = std::min(v.sel_r0, v.sel_r1);
    return {c0, r0, std::max(v.sel_c0, v.sel_c1) - c0 + 1, std::max(v.sel_r0, v.sel_r1) - r0 + 1};
}

} // namespace

void clear_selection(View &v)
{
    v.selection = false;
}

void select_cells(Session &s, const Arg &)
{
    View &v = s.view;
    v.selection = true;
    v.sel_c0 = v.sel_c1 = clamp_cell(s.input.x);
    v.sel_r0 = v.sel_r1 = clamp_cell(s.input.y);
    redraw_display(v);
    hold_buttons(s, nullptr, extend_selection);
}

void select_screen(Session &s, const Arg &)
{
    View &v = s.view;
    v.selection = true;
    v.sel_c0 = v.sel_r0 = 0;
    v.sel_c1 = v.sel_r1 = 7;
    redraw_display(v);
}

void copy_cells(Session &s, const Arg &a)
{
    const View &v = s.view;
    const CellRect r = copied_cells(v);
    copy_screen_cells(s, v.cur_screen, r.c0, r.r0, r.w, r.h);
    snprintf(s.notice, sizeof s.notice, "%dx%d cells copied%s", r.w, r.h,
             a.i ? " (a cut leaves them: no metatile is empty)" : "");
}

void copy_screen_cells(Session &s, int screen, int c0, int r0, int w, int h)
{
    Session::Clipboard &clip = s.clipboard;
    const uint32_t layout = s.doc.levels[s.view.cur_level].layout_offset + 64u * screen;
    clip.w = w;
    clip.h = h;
    for (int c = 0; c < w; c++)
        for (int row = 0; row < h; row++)
            clip.cells[c * h + row] = s.doc.byte(layout + 8u * (c0 + c) + r0 + row);
}

bool paste_clipboard(Session &s, int screen, unsigned char cell)
{
    const View &v = s.view;
    const Session::Clipboard &clip = s.clipboard;
    if (clip.w == 0) {
        snprintf(s.notice, sizeof s.notice, "nothing copied yet");
        return false;
    }
    const int col = cell >> 3, row = cell & 7;
    int written = 0, outside = 0;
    {
        Step step(s.doc, {v.cur_level, static_cast<unsigned char>(screen)});
        for (int c = 0; c < clip.w && col + c < 8; c++)
            for (int r = 0; r < clip.h && row + r < 8; r++) {
                const unsigned char m = clip.cells[c * clip.h + r];
                set_layout_cell(step, v.cur_level, 64 * screen + 8 * (col + c) + row + r, m);
                written++;
                outside += m < v.strip_start || m >= v.strip_end;
            }
        step.rename(string_printf("paste %d cell%s", written, written == 1 ? "" : "s"));
    }
    const int n = snprintf(s.notice, sizeof s.notice, "%d cell%s pasted", written, written == 1 ? "" : "s");
    if (outside)
        snprintf(s.notice + n, sizeof s.notice - n, ", %d outside the strip's $%02x-$%02x", outside, v.strip_start,
                 static_cast<unsigned>(v.strip_end) - 1);
    return true;
}

void paste_cells(Session &s, const Arg &)
{
    if (paste_clipboard(s, s.view.cur_screen, s.view.cursor_cell))
        redraw_from_image(s);
}

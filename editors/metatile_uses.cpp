// Where a metatile is used. The counts read the layout bytes of the image; N and Shift+N go through
// the level's editor screens as navigation reaches them, and a replace is one step over the cells it
// changes.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editors/editors.h"
#include "editors/metatile_uses.h"
#include "render/render.h"
#include "platform/printf_format.h"

// A screen is 64 consecutive layout bytes, one a cell, so screen 2 starts 128 bytes past the
// level's layout offset. The caller passes a screen that the level has; the number is not checked
// here.
int screen_uses(const Document &doc, int level, int screen, unsigned char m)
{
    const uint32_t at = doc.levels[level].layout_offset + 64u * screen;
    int cells = 0;
    for (int cell = 0; cell < 64; cell++)
        cells += doc.byte(at + cell) == m;
    return cells;
}

int level_uses(const Document &doc, int level, unsigned char m)
{
    // Taken as an unsigned byte, so the count runs from 0 to 255 and can't turn negative.
    const int screens = static_cast<unsigned char>(doc.levels[level].screen_count);
    int cells = 0;
    for (int k = 0; k < screens; k++)
        cells += screen_uses(doc, level, k, m);
    return cells;
}

namespace {

// A level shares with itself, so the counts and lists built on this include the level asked about.
bool shares_definitions(const Document &doc, int a, int b)
{
    return doc.levels[a].metatile_offset == doc.levels[b].metatile_offset;
}

} // namespace

// The metatile editor takes a result of 0 as "unused", so the count has to go over every level
// with the same definitions, not just the one being edited.
int shared_uses(const Document &doc, int level, unsigned char m)
{
    int cells = 0;
    for (int other = 0; other < LEVEL_COUNT; other++)
        if (shares_definitions(doc, level, other))
            cells += level_uses(doc, other, m);
    return cells;
}

std::string sharing_levels(const Document &doc, int level)
{
    std::string levels;
    for (int other = 0; other < LEVEL_COUNT; other++)
        if (shares_definitions(doc, level, other))
            levels += (levels.empty() ? "" : ", ") + std::to_string(other);
    return levels;
}

void toggle_uses(Session &s, const Arg &)
{
    s.view.uses = !s.view.uses;
    redraw_display(s.view);
}

namespace {

// Cells are numbered down the columns (8 * column + row), so the lowest is the topmost match in
// the leftmost column that has one: cell 9 (column 1, row 1) comes before cell 16 (column 2, row
// 0).
int lowest_cell_using(const Document &doc, int level, int screen, unsigned char m)
{
    const uint32_t at = doc.levels[level].layout_offset + 64u * screen;
    for (int cell = 0; cell < 64; cell++)
        if (doc.byte(at + cell) == m)
            return cell;
    return -1;
}

} // namespace

void next_use(Session &s, const Arg &a)
{
    View &v = s.view;
    const unsigned char m = v.cur_metatile;
    const std::vector<int> screens = editor_screens(s.doc, v.cur_level);
    const int n = static_cast<int>(screens.size());
    const int here = static_cast<int>(std::find(screens.begin(), screens.end(), v.cur_screen) - screens.begin());
    // Steps 1 to n try each place in the list once; the last step comes back to `here` and is
    // skipped. With an empty list n is 0 and the body never runs, so nothing is divided by zero.
    for (int step = 1; step < n + 1; step++) {
        // The second remainder brings a negative one back into range: with n = 5, here = 0 and a.i
        // = -1, the first step gives -1, then 4, the last screen.
        const int at = ((here + a.i * step) % n + n) % n;
        const int screen = screens[at];
        if (at == here || screen_uses(s.doc, v.cur_level, screen, m) == 0)
            continue;
        const bool wrapped = a.i > 0 ? at < here : at > here;
        show_edit_place(s, {v.cur_level, static_cast<unsigned char>(screen)});
        // The test above found m on this screen, so a cell is found and -1 never reaches the cast.
        // The display is drawn again because the cursor has moved since the screen was shown.
        v.cursor_cell = static_cast<unsigned char>(lowest_cell_using(s.doc, v.cur_level, screen, m));
        redraw_display(v);
        if (wrapped)
            snprintf(s.notice, sizeof s.notice, "wrapped to the %s screen using $%02x", a.i > 0 ? "first" : "last", m);
        return;
    }
    snprintf(s.notice, sizeof s.notice, "no other screen of the level uses $%02x", m);
}

namespace {

// Every cell of `screen` within columns c0..c1 and rows r0..r1 that holds `from` becomes `to`.
void replace_on_screen(Step &step, const View &v, int screen, int c0, int c1, int r0, int r1, unsigned char from,
                       unsigned char to, int &cells)
{
    const uint32_t at = step.doc().levels[v.cur_level].layout_offset + 64u * screen;
    for (int c = c0; c <= c1; c++)
        for (int r = r0; r <= r1; r++)
            if (step.doc().byte(at + 8 * c + r) == from) {
                // The cell index counts from the start of the level's layout, not of the screen:
                // screen 1, column 2, row 3 is 64 + 16 + 3 = 83.
                set_layout_cell(step, v.cur_level, 64 * screen + 8 * c + r, to);
                cells++;
            }
}

} // namespace

void replace_cells(Session &s, const Arg &a)
{
    View &v = s.view;
    // Both values are copied before anything is written: the cursor's cell is usually among those
    // replaced, and the search must go on for its old value.
    const unsigned char from = s.doc.byte(current_layout(v) + v.cursor_cell), to = v.cur_metatile;
    // Returns before a step is opened, so replacing a metatile by itself leaves nothing to undo.
    if (from == to) {
        snprintf(s.notice, sizeof s.notice, "the cursor's cell holds $%02X already: nothing to replace", to);
        return;
    }
    int cells = 0;
    {
        // The inner block ends the step before the display is redrawn from the image.
        Step step(s.doc, edit_place(s));
        if (a.i) {
            for (int screen : editor_screens(s.doc, v.cur_level))
                replace_on_screen(step, v, screen, 0, 7, 0, 7, from, to, cells);
        } else if (v.selection) {
            // The two corners may have been set in either order, while replace_on_screen needs the
            // lower bound first.
            replace_on_screen(step, v, v.cur_screen, std::min(v.sel_c0, v.sel_c1), std::max(v.sel_c0, v.sel_c1),
                              std::min(v.sel_r0, v.sel_r1), std::max(v.sel_r0, v.sel_r1), from, to, cells);
        } else {
            replace_on_screen(step, v, v.cur_screen, 0, 7, 0, 7, from, to, cells);
        }
        // The step is opened without a name, since the number of cells is known only once they
        // have been replaced.
        step.rename(string_printf("replace $%02X by $%02X in %d cell%s", from, to, cells, cells == 1 ? "" : "s"));
    }
    snprintf(s.notice, sizeof s.notice, "%d cell%s: $%02X \xe2\x86\x92 $%02X", cells, cells == 1 ? "" : "s",
             from, to);
    redraw_from_image(s);
}

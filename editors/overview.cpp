// The overview: the level's path drawn as a view of 10 x 7 cells of its 32 x 32 grid, under a band
// with the mode's name, each path cell showing its screen's thumbnail. The path keys act on the
// screen under the pointer and write the map's bytes through one step each; no edit changes the
// map's byte count or its number of screens (rom/level.h, edit_path).
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "editors/editors.h"
#include "editors/overview.h"
#include "platform/printf_format.h"
#include "render/render.h"
#include "rom/edits.h"

namespace {

constexpr int GRID = LAYOUT_GRID_SIZE;
// The furthest the view's top-left cell may go: 32 - 10 = 22 columns and 32 - 7 = 25 rows. While
// c0 and r0 stay within these, each cell of the view has an entry in the grid.
constexpr int MAX_C0 = GRID - OVERVIEW_COLUMNS, MAX_R0 = GRID - OVERVIEW_ROWS;
constexpr int BACKGROUND = 13, CURRENT = 0x30, BOSS = 0x16;

int screen_count(const Session &s)
{
    return static_cast<unsigned char>(s.doc.levels[s.view.cur_level].screen_count);
}

// Rebuilds the path and its reverse lookup, from grid cell to screen number, -1 where the path
// doesn't pass: a screen at row 2, column 5 goes to entry 69. A screen outside the grid stays in
// the path but gets no cell, and where two share a cell the later one is found. It must run again
// after each change of the map's bytes, before anything is drawn.
void decode(Session &s)
{
    Overview &o = overview(s);
    decode_path(s.doc, s.view.layout_map_offset, o.path);
    o.screen_at.assign(GRID * GRID, -1);
    for (size_t k = 0; k < o.path.screens.size(); k++) {
        const PathScreen &p = o.path.screens[k];
        if (p.row >= 0 && p.row < GRID && p.column >= 0 && p.column < GRID)
            o.screen_at[p.row * GRID + p.column] = static_cast<int>(k);
    }
}

// The thumbnails lie one after another by screen number, not by place on the path, so scrolling or
// editing the path needs no new rendering. Only screens within the level's count have one.
void render_thumbnails(Session &s)
{
    Overview &o = overview(s);
    const int count = screen_count(s);
    o.thumbnails.assign(static_cast<size_t>(count) * THUMBNAIL_PIXELS, BACKGROUND);
    for (int k = 0; k < count; k++)
        render_thumbnail(s.doc, s.view.cur_level, k, &o.thumbnails[static_cast<size_t>(k) * THUMBNAIL_PIXELS]);
}

// Draws from what decode and render_thumbnails left in the state, so both must have run for the
// current level.
void draw_overview(Session &s)
{
    View &v = s.view;
    const Overview &o = overview(s);
    const int count = screen_count(s);
    draw_clear(v, BACKGROUND);
    text_mode(BACKGROUND);
    char text[48];
    snprintf(text, sizeof text, "OVERVIEW  level %d, %d screens", v.cur_level, count);
    draw_text(v, text, 4, 4, 48);
    for (int r = 0; r < OVERVIEW_ROWS; r++) {
        for (int c = 0; c < OVERVIEW_COLUMNS; c++) {
            const int k = o.screen_at[(o.r0 + r) * GRID + o.c0 + c];
            if (k < 0)
                continue;
            const int x = OVERVIEW_CELL * c, y = OVERVIEW_TOP + OVERVIEW_CELL * r;
            const int last = OVERVIEW_CELL - 1;
            // The path can hold more screens than the level has; for those there is no thumbnail,
            // and an index into the buffer would run past its end.
            if (k < count)
                write_display(v, x, y, THUMBNAIL_SIZE, THUMBNAIL_SIZE, &o.thumbnails[static_cast<size_t>(k) * THUMBNAIL_PIXELS]);
            // The current screen's double frame takes precedence over the single one, which marks
            // the boss cell and path screens past the level's count. Frames are drawn after the
            // thumbnail so that they stay on top.
            if (k == v.cur_screen) {
                draw_frame(v, x, y, x + last, y + last, CURRENT);
                draw_frame(v, x + 1, y + 1, x + last - 1, y + last - 1, CURRENT);
            } else if (k >= count || o.path.screens[k].run < 0) {
                draw_frame(v, x, y, x + last, y + last, BOSS);
            }
        }
    }
}

void open_overview(Session &s)
{
    Overview &o = overview(s);
    decode(s);
    render_thumbnails(s);
    const View &v = s.view;
    int r = 0, c = 0;
    // When the path doesn't reach the current screen, the view opens at the grid's top-left
    // corner.
    if (v.cur_screen < o.path.screens.size()) {
        r = o.path.screens[v.cur_screen].row;
        c = o.path.screens[v.cur_screen].column;
    }
    // Puts the current screen near the middle, four columns and three rows in, unless the grid's
    // edge is too close: column 20 gives c0 = 16, while column 30 would give 26 and is held at 22.
    o.c0 = std::max(0, std::min(MAX_C0, c - 4));
    o.r0 = std::max(0, std::min(MAX_R0, r - 3));
    draw_overview(s);
}

// The view one cell on: a.i 0 left, 1 right, 2 up, 3 down.
void scroll(Session &s, const Arg &a)
{
    Overview &o = overview(s);
    static const int dc[4] = {-1, 1, 0, 0}, dr[4] = {0, 0, -1, 1};
    if (a.i < 0 || a.i > 3)
        return;
    // At an edge of the grid the view stays where it is.
    o.c0 = std::max(0, std::min(MAX_C0, o.c0 + dc[a.i]));
    o.r0 = std::max(0, std::min(MAX_R0, o.r0 + dr[a.i]));
    draw_overview(s);
}

// The screen under the pointer that has a thumbnail, or -1 with a notice.
int thumbnail_under_pointer(Session &s)
{
    const int k = overview_screen_at(overview(s), s.input.x, s.input.y);
    // Off the path there is no notice; only a screen past the level's count gets one.
    if (k < 0)
        return -1;
    if (k >= screen_count(s)) {
        snprintf(s.notice, sizeof s.notice, "screen %d is past the level's %d screens", k, screen_count(s));
        return -1;
    }
    return k;
}

// The same, when it is also a screen that the editor shows.
int editor_screen_under_pointer(Session &s)
{
    const int k = thumbnail_under_pointer(s);
    // Testing k first keeps -1 from is_editor_screen and leaves the notice already set by
    // thumbnail_under_pointer in place.
    if (k >= 0 && !is_editor_screen(s.doc, s.view.cur_level, k)) {
        snprintf(s.notice, sizeof s.notice, "the editor never shows screen %d of level %d", k, s.view.cur_level);
        return -1;
    }
    return k;
}

void go_to_screen(Session &s, const Arg &a)
{
    const int k = editor_screen_under_pointer(s);
    if (k < 0)
        return;
    // k is below the level's screen count, which is at most 255, so the cast loses nothing.
    show_edit_place(s, {s.view.cur_level, static_cast<unsigned char>(k)});
    pop_mode(s, a);
}

void copy_screen(Session &s, const Arg &)
{
    const int k = thumbnail_under_pointer(s);
    if (k < 0)
        return;
    // Starts at column 0, row 0 and takes 8 by 8 cells, the whole screen. Copying works even for a
    // screen that the editor never shows; pasting does not.
    copy_screen_cells(s, k, 0, 0, 8, 8);
    snprintf(s.notice, sizeof s.notice, "screen %d copied", k);
}

void paste_screen(Session &s, const Arg &)
{
    const int k = editor_screen_under_pointer(s);
    if (k < 0 || !paste_clipboard(s, k, 0))
        return;
    // Only the screen pasted into is rendered again; the other thumbnails still hold.
    render_thumbnail(s.doc, s.view.cur_level, k, &overview(s).thumbnails[static_cast<size_t>(k) * THUMBNAIL_PIXELS]);
    draw_overview(s);
}

// What each path key's step is called.
const char *const edit_names[] = {"turn down", "turn up", "run on right", "h-roll", "run end earlier", "run end later"};
// Names are looked up by the PathEdit value, so their order must follow the enum. This checks only
// how many there are, not their order.
static_assert(sizeof edit_names / sizeof edit_names[0] == PATH_END_LATER + 1, "one name per path edit");

void edit_path_here(Session &s, const Arg &a)
{
    Overview &o = overview(s);
    const int k = overview_screen_at(o, s.input.x, s.input.y);
    if (k < 0) {
        snprintf(s.notice, sizeof s.notice, "no screen of the path under the pointer");
        return;
    }
    const std::vector<unsigned char> runs = path_runs(s.doc, o.path.offset);
    std::vector<unsigned char> after;
    // The edit is worked out on a copy of the runs, and a fault returns before a step is opened,
    // so a refused edit leaves the image and the undo history alone.
    const char *fault = edit_path(runs, k, static_cast<PathEdit>(a.i), after);
    if (fault) {
        snprintf(s.notice, sizeof s.notice, "%s", fault);
        return;
    }
    {
        Step step(s.doc, edit_place(s), string_printf("%s at screen %d", edit_names[a.i], k));
        set_path_runs(step, o.path.offset, after, false);
    }
    snprintf(s.notice, sizeof s.notice, "%s at screen %d", edit_names[a.i], k);
    // Screens may have moved to other cells, so the lookup is rebuilt before drawing. The
    // thumbnails go by screen number and are kept.
    decode(s);
    draw_overview(s);
}

// The step undone may have been a path edit or a paste, so both the path and the thumbnails are
// made anew.
void overview_after_undo(Session &s, const EditPlace &)
{
    decode(s);
    render_thumbnails(s);
    draw_overview(s);
}

// The screen under the pointer, its place on the path and its objects.
void describe_overview(const Session &s, char *out, size_t size)
{
    const Overview &o = overview(s);
    const int k = overview_screen_at(o, s.input.x, s.input.y);
    if (k < 0)
        return;
    // The lookup holds only indexes into path.screens, so k is valid here even when it is past the
    // level's count.
    const PathScreen &p = o.path.screens[k];
    const int count = static_cast<unsigned char>(s.doc.levels[s.view.cur_level].screen_count);
    char place[48];
    if (p.run < 0)
        snprintf(place, sizeof place, "the boss cell");
    else
        snprintf(place, sizeof place, "run %d of %d%s%s", p.run + 1, o.path.run_count, p.run_end ? ", its end" : "",
                 p.hroll ? ", h-roll" : "");
    if (k >= count) {
        snprintf(out, size, "path screen %d, %s: past the level's %d screens", k, place, count);
        return;
    }
    // The object lists are built in a local copy, because the view's own belong to the screen
    // being edited.
    ObjectState objects = s.view;
    build_object_views(objects, k);
    snprintf(out, size, "screen %d, %s, objects %d/%d, %d/%d", k, place, objects.list256.on_screen,
             objects.list256.capacity, objects.list64.on_screen, objects.list64.capacity);
}

// The last pixel row of the thumbnails, as click areas include their far edge.
const int OVERVIEW_BOTTOM = OVERVIEW_TOP + OVERVIEW_CELL * OVERVIEW_ROWS - 1;

// Clicks count only below the title band, while the wheel scrolls from anywhere on the display. A
// wheel step has no release to wait for, hence NO_WAIT.
const Click overview_clicks[] = {
    {0, OVERVIEW_TOP, DISPLAY_WIDTH - 1, OVERVIEW_BOTTOM, BUTTON_LEFT, go_to_screen, {0}, WAIT_RELEASE,
     "Left-click\tthumbnail: go there"},
    {0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1, WHEEL_UP, scroll, {2}, NO_WAIT, "wheel\tscroll up / down"},
    {0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1, WHEEL_DOWN, scroll, {3}, NO_WAIT, nullptr},
};

// An arrow row without modifiers also answers with Shift held unless the table has a row for
// exactly that, so without the two Shift rows Shift+Left and Shift+Right would scroll. Rows with
// the same words must stay next to each other for the key help to join them, and the four arrows
// in this order for it to label them "arrows".
const Key overview_keys[] = {
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {MOD_SHIFT, K_LEFT, edit_path_here, {PATH_END_EARLIER}, WAIT_RELEASE, "move its run's end"},
    {MOD_SHIFT, K_RIGHT, edit_path_here, {PATH_END_LATER}, WAIT_RELEASE, "move its run's end"},
    {0, K_LEFT, scroll, {0}, REPEAT, "scroll the view"},
    {0, K_RIGHT, scroll, {1}, REPEAT, "scroll the view"},
    {0, K_UP, scroll, {2}, REPEAT, "scroll the view"},
    {0, K_DOWN, scroll, {3}, REPEAT, "scroll the view"},
    {0, K_D, edit_path_here, {PATH_DOWN}, WAIT_RELEASE, "path turns down/up/right"},
    {0, K_U, edit_path_here, {PATH_UP}, WAIT_RELEASE, "path turns down/up/right"},
    {0, K_R, edit_path_here, {PATH_RIGHT}, WAIT_RELEASE, "path turns down/up/right"},
    {0, K_L, edit_path_here, {PATH_HROLL}, WAIT_RELEASE, "h-roll on / off"},
    {MOD_CTRL, K_C, copy_screen, {0}, WAIT_RELEASE, "copy the screen"},
    {MOD_CTRL, K_V, paste_screen, {0}, WAIT_RELEASE, "paste at its top left"},
};

} // namespace

const Mode overview_mode = {
    "overview", "overview (Enter: back)", open_overview, overview_keys, overview_clicks, nullptr, overview_after_undo,
    true, describe_overview, pop_mode,
};

Overview &overview(Session &s)
{
    return mode_state<Overview>(s, overview_mode);
}

const Overview &overview(const Session &s)
{
    return mode_state<Overview>(s, overview_mode);
}

int overview_screen_at(const Overview &o, int x, int y)
{
    // Positions left of or above the cells are refused before the division, which rounds toward
    // zero and would place them in the first column or row. The lookup is empty until decode has
    // run.
    if (x < 0 || x >= DISPLAY_WIDTH || y < OVERVIEW_TOP || y >= DISPLAY_HEIGHT || o.screen_at.empty())
        return -1;
    // The cell within the view is added to the view's corner: with c0 = 5, an x of 2 *
    // OVERVIEW_CELL is grid column 7.
    const int c = o.c0 + x / OVERVIEW_CELL, r = o.r0 + (y - OVERVIEW_TOP) / OVERVIEW_CELL;
    return o.screen_at[r * GRID + c];
}

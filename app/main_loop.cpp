// The one loop. The editor has no menus: every command is a key or a mouse button of the mode on
// top of the session's stack (editors/session.h), tested in the order of that mode's table. A pass
// takes in one input event (poll_input), then either waits on a hold (a command's key, or the
// buttons, still down: a navigation key repeats meanwhile, a drag paints) or runs the first row of
// the table whose key is down; a row marked WAIT_RELEASE or REPEAT then holds the loop until its
// key is up, so that one press makes one step. Undo and redo, and the key help, are handled here
// once, for whichever mode is on top. The main display is a mode like the editors: its table is
// main_keys below. Start reading loop_pass().
#include <allegro.h>

#include "app/app.h"
#include "app/test_play.h"
#include "editors/editors.h"
#include "render/render.h"

namespace {

// ---- The main display's commands that open the editors --------------------------------------

void quit_command(Session &s, const Arg &) { s.quit = QUIT_ASKED; }

void save(Session &s, const Arg &) { save_command(s, [](Session &s) { redraw_display(s.view); }); }

// Every return to the main display draws it again from the image; A and F12 then wait for their
// key's release.
void back_to_main(Session &s) { show_main_display(s); }

void open_level_palette(Session &s, const Arg &) { push_mode(s, palette_mode, {1}, back_to_main); }

// F10 renders the picture first; F11 shows the picture as last rendered.
void open_rendered_picture(Session &s, const Arg &)
{
    render_picture(s.doc, s.view);
    push_mode(s, picture_mode, {0}, back_to_main);
}

void open_picture(Session &s, const Arg &) { push_mode(s, picture_mode, {0}, back_to_main); }

void open_attributes(Session &s, const Arg &)
{
    push_mode(s, attribute_mode, {0}, [](Session &s) {
        show_main_display(s);
        hold_key(s, KEY_A);
    });
}

void open_block_editor(Session &s, const Arg &) { push_mode(s, block_mode, {0}, back_to_main); }

void open_metatile_editor(Session &s, const Arg &) { push_mode(s, metatile_mode, {0}, back_to_main); }

void open_layout_map(Session &s, const Arg &)
{
    push_mode(s, layout_map_mode, {0}, [](Session &s) {
        show_main_display(s);
        hold_key(s, KEY_F12);
    });
}

// An undo or redo in the main display shows the level and screen where the step was made.
void main_after_undo(Session &s, const EditPlace &at) { show_edit_place(s, at); }

const Click main_clicks[] = {
    {286, 1, 317, 131, BUTTON_RIGHT, pick_from_strip, {0}, NO_WAIT, "R strip\tpick that metatile"},
    {0, 0, 255, 239, BUTTON_LEFT, select_cells, {0}, WAIT_RELEASE, "Shift+L\tdrag on the screen: select",
     MOD_SHIFT},
    {0, 0, 255, 239, BUTTON_LEFT, place_metatile, {0}, WAIT_RELEASE,   // left wins when both are down
     "L screen\tplace it; drag: paint"},
    {0, 0, 255, 239, BUTTON_RIGHT, pick_on_screen, {0}, WAIT_RELEASE,
     "R screen\tpick it; select, move object"},
    {286, 1, 317, 131, WHEEL_DOWN, strip_page_forward, {0}, NO_WAIT, "wheel\tstrip: pages, screen: screens"},
    {286, 1, 317, 131, WHEEL_UP, strip_page_back, {0}, NO_WAIT, nullptr},
    {0, 0, 255, 239, WHEEL_UP, change_screen, {1}, NO_WAIT, nullptr},
    {0, 0, 255, 239, WHEEL_DOWN, change_screen, {0}, NO_WAIT, nullptr},
};

// In the order of the tests: the first key down wins.
const Key main_keys[] = {
    {0, KEY_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {0, KEY_ESC, quit_command, {0}, NO_WAIT, "quit (keeping unsaved edits)"},
    {0, KEY_F1, step_level, {-1}, REPEAT, "previous / next level"},
    {0, KEY_F2, step_level, {1}, REPEAT, "previous / next level"},
    {0, KEY_PGUP, change_screen, {1}, REPEAT, "next / previous screen"},
    {0, KEY_PGDN, change_screen, {0}, REPEAT, "next / previous screen"},
    {0, KEY_INSERT, insert_object_command, {0}, WAIT_RELEASE, "new object (Shift: 64-list)"},
    {0, KEY_DEL, delete_object_command, {0}, WAIT_RELEASE, "delete the selected object"},
    {0, KEY_HOME, step_type_command, {1}, WAIT_RELEASE, "raise / lower its type"},
    {0, KEY_END, step_type_command, {0}, WAIT_RELEASE, "raise / lower its type"},
    {0, KEY_LEFT, move_cursor, {0}, REPEAT, "move the cursor"},
    {0, KEY_RIGHT, move_cursor, {1}, REPEAT, "move the cursor"},
    {0, KEY_UP, move_cursor, {2}, REPEAT, "move the cursor"},
    {0, KEY_DOWN, move_cursor, {3}, REPEAT, "move the cursor"},
    {0, KEY_F5, save, {0}, NO_WAIT, "save"},
    {MOD_CTRL, KEY_S, save, {0}, NO_WAIT, "save"},
    {0, KEY_TAB, strip_page_forward, {0}, REPEAT, "next / previous strip page"},
    {0, KEY_TILDE, strip_page_back, {0}, REPEAT, "next / previous strip page"},
    {0, KEY_F9, open_level_palette, {0}, NO_WAIT, "palette editor"},
    {0, KEY_F10, open_rendered_picture, {0}, NO_WAIT, "picture editor (F11: as last)"},
    {0, KEY_F11, open_picture, {0}, NO_WAIT, "picture editor (F11: as last)"},
    {MOD_CTRL, KEY_A, select_screen, {0}, WAIT_RELEASE, "select the whole screen"},
    {MOD_CTRL, KEY_C, copy_cells, {0}, WAIT_RELEASE, "copy the selection (or all)"},
    {MOD_CTRL, KEY_X, copy_cells, {1}, WAIT_RELEASE, "copy the selection (or all)"},
    {MOD_CTRL, KEY_V, paste_cells, {0}, WAIT_RELEASE, "paste at the cursor"},
    {0, KEY_A, open_attributes, {0}, NO_WAIT, "metatile attributes"},
    {0, KEY_T, open_block_editor, {0}, NO_WAIT, "tile block / metatile editor"},
    {0, KEY_M, open_metatile_editor, {0}, NO_WAIT, "tile block / metatile editor"},
    {0, KEY_F12, open_layout_map, {0}, NO_WAIT, "layout map"},
    {0, KEY_F6, test_play, {0}, WAIT_RELEASE, "play it in an emulator"},
    {0, KEY_G, toggle_grid, {0}, WAIT_RELEASE, "grid on / off"},
    {MOD_CTRL, KEY_O, open_other_image, {0}, WAIT_RELEASE, "open another image"},
    {0, KEY_UNDO, nullptr, {0}, NO_WAIT, nullptr},
    {0, KEY_HELP, nullptr, {0}, NO_WAIT, nullptr},
};

// ---- Dispatch -------------------------------------------------------------------------------

// The press of `key` is acted on. Any other key held in this pass lost to it, as it would without
// the presses kept: it counts again only while it is still held.
void take_press(InputState &in, int key)
{
    if (in.pressed[key] > 0)
        in.pressed[key]--;
    for (int k = 0; k < INPUT_KEYS; k++)
        if (k != key && in.held[k])
            in.pressed[k] = 0;
}

// Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo one step, for the mode on top: in an editor only the
// steps made since it opened. Each waits for its key's release. False when none of them is down.
bool undo_keys(Session &s)
{
    const unsigned mods = held_mods(s.input);
    if (!(mods & MOD_CTRL))
        return false;
    int k;
    bool redo;
    if (key_down(s.input, KEY_Z)) {
        k = KEY_Z;
        redo = (mods & MOD_SHIFT) != 0;
    } else if (key_down(s.input, KEY_Y)) {
        k = KEY_Y;
        redo = true;
    } else {
        return false;
    }
    take_press(s.input, k);
    const Frame &f = top_mode(s);
    const uint32_t mark = f.mode->own_steps_only ? f.mark : 0;
    EditPlace at;
    const int changed = redo ? redo_step(s.doc, mark, &at) : undo_step(s.doc, mark, &at);
    if (changed && f.mode->after_undo)
        f.mode->after_undo(s, at);
    hold_key(s, k);
    return true;
}

enum Outcome { NOTHING, RAN, RAN_AND_STOP };

// The click rows of mode m, when a button is down or the wheel has turned: the first row under the
// pointer that answers to it runs. A wheel step is taken one at a time. The pass stops there when
// the row left a hold or opened or closed a mode.
Outcome clicks(Session &s, const Mode &m)
{
    const int b = buttons_down(s.input);
    if (!b)
        return NOTHING;
    const int x = s.input.x, y = s.input.y, depth = s.mode_count;
    for (const Click &c : m.clicks) {
        const int match = b & c.buttons;
        if (!match || x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2 || (held_mods(s.input) & c.mods) != c.mods)
            continue;
        if (match & (BUTTON_LEFT | BUTTON_RIGHT))
            s.input.buttons_pressed = 0;
        else
            s.input.wheel += s.input.wheel > 0 ? -1 : 1;
        s.notice[0] = '\0';
        if (c.func)
            c.func(s, c.arg);
        if (c.wait != NO_WAIT && s.hold.kind == Hold::NONE)
            hold_buttons(s);
        return s.hold.kind != Hold::NONE || s.mode_count != depth ? RAN_AND_STOP : RAN;
    }
    // A wheel step where no row takes it is dropped, not kept for later.
    s.input.wheel = 0;
    return NOTHING;
}

// ? (Shift with the slash key) and H: the key help of the mode on top.
bool help_keys(Session &s)
{
    const bool question = key_down(s.input, KEY_SLASH) && (held_mods(s.input) & MOD_SHIFT);
    const int k = question ? KEY_SLASH : key_down(s.input, KEY_H) ? KEY_H : -1;
    if (k < 0)
        return false;
    take_press(s.input, k);
    show_key_help(s);
    hold_key(s, k);
    return true;
}

// Any key or button, for the modes that any of them closes.
bool any_key(Session &s, const Key &row)
{
    int k = 0;
    while (k < INPUT_KEYS && !key_down(s.input, k))
        k++;
    if (k == INPUT_KEYS && !buttons_down(s.input))
        return false;
    if (k < INPUT_KEYS)
        take_press(s.input, k);
    forget_presses(s.input);
    row.func(s, row.arg);
    if (k < INPUT_KEYS)
        hold_key(s, k);
    else if (s.input.buttons)
        hold_buttons(s);
    return true;
}

// Runs row r for its key; REPEAT and WAIT_RELEASE then hold until the key is up, REPEAT running the
// row again while it stays down.
void run_key_row(Session &s, const Key &r)
{
    take_press(s.input, r.key);
    s.notice[0] = '\0';
    const int depth = s.mode_count;
    if (r.func)
        r.func(s, r.arg);
    // A key that closed a mode is no command of the mode below while it stays down: an Escape held
    // a moment longer would quit the main display.
    if (s.mode_count < depth && s.input.held[r.key])
        hold_also(s, r.key);
    if (r.wait == NO_WAIT || s.hold.kind != Hold::NONE)
        return;
    hold_key(s, r.key);
    if (r.wait == REPEAT) {
        s.hold.repeat = &r;
        s.hold.next_ms = s.input.now_ms + REPEAT_DELAY_MS;
    }
}

// The top mode's table, in its order. Returns whether anything ran.
bool dispatch(Session &s)
{
    const Mode &m = *top_mode(s).mode;
    bool ran = false;
    for (const Key &k : m.keys) {
        switch (k.key) {
        case KEY_CLICKS: {
            const Outcome o = clicks(s, m);
            if (o == RAN_AND_STOP)
                return true;
            ran = ran || o == RAN;
            continue;
        }
        case KEY_UNDO:
            if (undo_keys(s))
                return true;
            continue;
        case KEY_HELP:
            if (help_keys(s))
                return true;
            continue;
        case KEY_ANY:
            if (any_key(s, k))
                return true;
            continue;
        }
        if (!key_down(s.input, k.key) || (held_mods(s.input) & k.mods) != k.mods)
            continue;
        run_key_row(s, k);
        return true;
    }
    return ran;
}

// A pass while a hold lasts: the repeat of its row when due, the drag's step.
bool holding_pass(Session &s)
{
    Hold &h = s.hold;
    bool ran = false;
    if (h.repeat && s.input.now_ms >= h.next_ms) {
        const Key &r = *h.repeat;
        h.next_ms = s.input.now_ms - h.next_ms > REPEAT_EVERY_MS ? s.input.now_ms + REPEAT_EVERY_MS
                                                                  : h.next_ms + REPEAT_EVERY_MS;
        r.func(s, r.arg);
        ran = true;
    }
    if (h.each)
        h.each(s);
    return ran;
}

bool hold_over(const Session &s)
{
    switch (s.hold.kind) {
    case Hold::FOR_KEY: return !s.input.held[s.hold.key] && (s.hold.also_key < 0 || !s.input.held[s.hold.also_key]);
    case Hold::FOR_BUTTONS: return s.input.buttons == 0;
    case Hold::NONE: break;
    }
    return true;
}

// Ends the session when asked and allowed: 1 when it is over.
int quit_check(Session &s)
{
    switch (quit_flag()) {
    case 2:
        keep_edits_on_signal(s);
        return 1;
    case 1:
        clear_quit_flags();
        s.quit = QUIT_ASKED;
        break;
    }
    if (s.quit == QUIT_DONE)
        return 1;
    if (s.quit != QUIT_ASKED)
        return 0;
    s.quit = QUIT_NONE;
    if (keep_edits_before_quit(s))
        return 1;
    s.drew = true;
    return 0;
}

} // namespace

const Mode main_mode = {"main display", nullptr, nullptr, main_keys, main_clicks, nullptr, main_after_undo, false};

void open_main_display(Session &s)
{
    s.mode_count = 0;
    s.hold = Hold();
    push_mode(s, main_mode);
    draw_frames(s.doc, s.view);
    load_level(s, 0);
    update_window_title(s);
}

int loop_pass(Session &s)
{
    poll_input(s);
    s.drew = false;
    bool ran = false;
    if (s.hold.kind != Hold::NONE) {
        if (hold_over(s)) {
            const Hold ended = s.hold;
            s.hold = Hold();
            if (ended.then) {
                ended.then(s);
                ran = true;
            }
        } else {
            ran = holding_pass(s);
        }
    }
    if (s.hold.kind == Hold::NONE) {
        const int depth = s.mode_count;
        ran = dispatch(s) || ran;
        const Mode &m = *top_mode(s).mode;
        if (depth == s.mode_count && m.each_pass && s.hold.kind == Hold::NONE)
            s.drew = m.each_pass(s) || s.drew;
    }
    const int over = quit_check(s);
    update_window_title(s);   // also the pointer's part of it, which follows the pointer
    present(s.view.back_buffer, s.input.x, s.input.y, ran || s.drew);
    return over;
}

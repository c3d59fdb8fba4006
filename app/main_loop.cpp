// The one loop. The editor has no menus: every command is a key or a mouse button of the mode on
// top of the session's stack (editors/session.h), tested in the order of that mode's table. A pass
// takes in one input event (poll_input), then either waits on a hold (a command's key, or the
// buttons, still down) or runs the first row of the table whose key is down; a row marked
// WAIT_RELEASE then holds the loop until its key is up, so that one press makes one step. Undo and
// redo are handled here once, for whichever mode is on top. The main display is a mode like the
// editors: its table is main_keys below. Start reading loop_pass().
#include <allegro.h>

#include "app/app.h"
#include "app/test_play.h"
#include "editors/editors.h"
#include "render/render.h"

namespace {

// ---- The main display's commands that open the editors --------------------------------------

void redraw(Session &s) { redraw_display(s.view); }

void quit_command(Session &s, const Arg &) { s.quit = QUIT_ASKED; }

void save(Session &s, const Arg &) { save_command(s, redraw); }

void open_level_palette(Session &s, const Arg &) { push_mode(s, palette_mode, {1}, redraw); }

// F10 renders the picture first and restores the main display afterwards; F11 shows the picture as
// last rendered and leaves it on the screen until a later command draws over it.
void open_rendered_picture(Session &s, const Arg &)
{
    render_picture(s.doc, s.view);
    push_mode(s, picture_mode, {0}, [](Session &s) {
        redraw_display(s.view);
        draw_frames(s.doc, s.view);
    });
}

void open_picture(Session &s, const Arg &) { push_mode(s, picture_mode); }

// A and F12 wait for their key's release once their editor has returned.
void open_attributes(Session &s, const Arg &)
{
    push_mode(s, attribute_mode, {0}, [](Session &s) { hold_key(s, KEY_A); });
}

void open_layout_map(Session &s, const Arg &)
{
    push_mode(s, layout_map_mode, {0}, [](Session &s) {
        draw_frames(s.doc, s.view);
        redraw_display(s.view);
        hold_key(s, KEY_F12);
    });
}

// An undo or redo in the main display shows the level and screen where the step was made.
void main_after_undo(Session &s, const EditPlace &at) { show_edit_place(s, at); }

const Click main_clicks[] = {
    {286, 1, 317, 131, BUTTON_RIGHT, pick_from_strip, {0}, NO_WAIT},
    {0, 0, 255, 239, BUTTON_LEFT, place_metatile, {0}, WAIT_RELEASE},   // left wins when both are down
    {0, 0, 255, 239, BUTTON_RIGHT, pick_on_screen, {0}, WAIT_RELEASE},
};

// In the order of the tests: the first key down wins.
const Key main_keys[] = {
    {0, KEY_CLICKS, nullptr, {0}, NO_WAIT},
    {0, KEY_ESC, quit_command, {0}, NO_WAIT},
    {0, KEY_F1, step_level, {-1}, WAIT_RELEASE},
    {0, KEY_F2, step_level, {1}, WAIT_RELEASE},
    {0, KEY_PGUP, change_screen, {1}, WAIT_RELEASE},
    {0, KEY_PGDN, change_screen, {0}, WAIT_RELEASE},
    {0, KEY_INSERT, insert_object_command, {0}, WAIT_RELEASE},   // with Shift: the 64-entry list
    {0, KEY_DEL, delete_object_command, {0}, WAIT_RELEASE},
    {0, KEY_HOME, step_type_command, {1}, WAIT_RELEASE},
    {0, KEY_END, step_type_command, {0}, WAIT_RELEASE},
    {0, KEY_LEFT, move_cursor, {0}, WAIT_RELEASE},
    {0, KEY_RIGHT, move_cursor, {1}, WAIT_RELEASE},
    {0, KEY_UP, move_cursor, {2}, WAIT_RELEASE},
    {0, KEY_DOWN, move_cursor, {3}, WAIT_RELEASE},
    {0, KEY_F5, save, {0}, NO_WAIT},
    {0, KEY_TAB, strip_page_forward, {0}, NO_WAIT},   // waits only when the strip moved
    {0, KEY_TILDE, strip_page_back, {0}, WAIT_RELEASE},
    {0, KEY_F9, open_level_palette, {0}, NO_WAIT},
    {0, KEY_F10, open_rendered_picture, {0}, NO_WAIT},
    {0, KEY_F11, open_picture, {0}, NO_WAIT},
    {0, KEY_A, open_attributes, {0}, NO_WAIT},
    {0, KEY_F12, open_layout_map, {0}, NO_WAIT},
    {0, KEY_F6, test_play, {0}, WAIT_RELEASE},
    {0, KEY_UNDO, nullptr, {0}, NO_WAIT},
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

// The click rows of mode m, when a button is down: the first row under the pointer that answers to
// a button down runs. The pass stops there when the row left a hold or opened or closed a mode.
Outcome clicks(Session &s, const Mode &m)
{
    const int b = buttons_down(s.input);
    if (!(b & (BUTTON_LEFT | BUTTON_RIGHT)))
        return NOTHING;
    const int x = s.input.x, y = s.input.y, depth = s.mode_count;
    for (const Click &c : m.clicks) {
        if (!(b & c.buttons) || x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2)
            continue;
        s.input.buttons_pressed = 0;
        if (c.func)
            c.func(s, c.arg);
        if (c.wait == WAIT_RELEASE && s.hold.kind == Hold::NONE)
            hold_buttons(s);
        return s.hold.kind != Hold::NONE || s.mode_count != depth ? RAN_AND_STOP : RAN;
    }
    return NOTHING;
}

// The top mode's table, in its order. Returns whether anything ran.
bool dispatch(Session &s)
{
    const Mode &m = *top_mode(s).mode;
    bool ran = false;
    for (const Key &k : m.keys) {
        if (k.key == KEY_CLICKS) {
            const Outcome o = clicks(s, m);
            if (o == RAN_AND_STOP)
                return true;
            ran = ran || o == RAN;
            continue;
        }
        if (k.key == KEY_UNDO) {
            if (undo_keys(s))
                return true;
            continue;
        }
        if (!key_down(s.input, k.key) || (held_mods(s.input) & k.mods) != k.mods)
            continue;
        take_press(s.input, k.key);
        if (k.func)
            k.func(s, k.arg);
        if (k.wait == WAIT_RELEASE && s.hold.kind == Hold::NONE)
            hold_key(s, k.key);
        return true;
    }
    return ran;
}

bool hold_over(const Session &s)
{
    switch (s.hold.kind) {
    case Hold::FOR_KEY: return !s.input.held[s.hold.key];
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

const Mode main_mode = {"main display", nullptr, main_keys, main_clicks, nullptr, main_after_undo, false};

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
    if (ran)
        update_window_title(s);
    present(s.view.back_buffer, s.input.x, s.input.y, ran || s.drew);
    return over;
}

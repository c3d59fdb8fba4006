// The one loop. The editor has no menus: every command is a key or a mouse button of the mode on
// top of the session's stack (editors/session.h), tested in the order of that mode's table. A pass
// takes in one input event (poll_input), then runs the pass's commands (editors/input.h): the end
// or a step of a hold (a command's key, or the buttons, still down: a navigation key repeats
// meanwhile, a drag paints), or the first row of the table whose key is down with its modifiers.
// Then the quit flags, the window's title and the present. The main display is a mode like the
// editors: its table is main_keys below. Start reading loop_pass().
#include "app/app.h"
#include "app/test_play.h"
#include "editors/attribute_editor.h"
#include "editors/block_editor.h"
#include "editors/editors.h"
#include "editors/layout_map.h"
#include "editors/metatile_editor.h"
#include "editors/metatile_uses.h"
#include "editors/overview.h"
#include "editors/palette_editor.h"
#include "editors/picture_editor.h"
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
        hold_key(s, K_A);
    });
}

void open_block_editor(Session &s, const Arg &) { push_mode(s, block_mode, {0}, back_to_main); }

void open_metatile_editor(Session &s, const Arg &) { push_mode(s, metatile_mode, {0}, back_to_main); }

void open_overview(Session &s, const Arg &) { push_mode(s, overview_mode, {0}, back_to_main); }

void open_layout_map(Session &s, const Arg &)
{
    push_mode(s, layout_map_mode, {0}, [](Session &s) {
        show_main_display(s);
        hold_key(s, K_F12);
    });
}

// An undo or redo in the main display shows the level and screen where the step was made.
void main_after_undo(Session &s, const EditPlace &at) { show_edit_place(s, at); }

const Click main_clicks[] = {
    {286, 1, 317, 131, BUTTON_RIGHT, pick_from_strip, {0}, NO_WAIT, "Right-click\tstrip: pick that metatile"},
    {0, 0, 255, 239, BUTTON_LEFT, select_cells, {0}, WAIT_RELEASE, "Shift+Left-click\tdrag: select",
     MOD_SHIFT},
    {0, 0, 255, 239, BUTTON_LEFT, place_metatile, {0}, WAIT_RELEASE,   // left wins when both are down
     "Left-click\tscreen: place; drag: paint"},
    {0, 0, 255, 239, BUTTON_RIGHT, pick_on_screen, {0}, WAIT_RELEASE,
     "Right-click\tpick; select or move object"},
    {286, 1, 317, 131, WHEEL_DOWN, strip_page_forward, {0}, NO_WAIT, "wheel\tstrip pages / screens"},
    {286, 1, 317, 131, WHEEL_UP, strip_page_back, {0}, NO_WAIT, nullptr},
    {0, 0, 255, 239, WHEEL_UP, change_screen, {1}, NO_WAIT, nullptr},
    {0, 0, 255, 239, WHEEL_DOWN, change_screen, {0}, NO_WAIT, nullptr},
};

// In the order of the tests: the first key down wins.
const Key main_keys[] = {
    {0, K_CLICKS, nullptr, {0}, NO_WAIT, nullptr},
    {0, K_ESC, quit_command, {0}, NO_WAIT, "quit, keeping unsaved edits"},
    {0, K_F1, step_level, {-1}, REPEAT, "previous / next level"},
    {0, K_F2, step_level, {1}, REPEAT, "previous / next level"},
    {0, K_PGUP, change_screen, {1}, REPEAT, "next / previous screen"},
    {0, K_PGDN, change_screen, {0}, REPEAT, "next / previous screen"},
    {0, K_INSERT, insert_object_command, {0}, WAIT_RELEASE, "new object / in 64-list"},
    {MOD_SHIFT, K_INSERT, insert_object_command, {0}, WAIT_RELEASE, "new object / in 64-list"},
    {0, K_DEL, delete_object_command, {0}, WAIT_RELEASE, "delete, raise / lower type"},
    {0, K_HOME, step_type_command, {1}, WAIT_RELEASE, "delete, raise / lower type"},
    {0, K_END, step_type_command, {0}, WAIT_RELEASE, "delete, raise / lower type"},
    {0, K_LEFT, move_cursor, {0}, REPEAT, "move the cursor"},
    {0, K_RIGHT, move_cursor, {1}, REPEAT, "move the cursor"},
    {0, K_UP, move_cursor, {2}, REPEAT, "move the cursor"},
    {0, K_DOWN, move_cursor, {3}, REPEAT, "move the cursor"},
    {0, K_F5, save, {0}, NO_WAIT, "save"},
    {MOD_CTRL, K_S, save, {0}, NO_WAIT, "save"},
    {0, K_TAB, strip_page_forward, {0}, REPEAT, "next / previous strip page"},
    {0, K_TILDE, strip_page_back, {0}, REPEAT, "next / previous strip page"},
    {0, K_F9, open_level_palette, {0}, NO_WAIT, "palette editor"},
    {0, K_F10, open_rendered_picture, {0}, NO_WAIT, "picture editor, F11 as last"},
    {0, K_F11, open_picture, {0}, NO_WAIT, "picture editor, F11 as last"},
    {MOD_CTRL, K_A, select_screen, {0}, WAIT_RELEASE, "select all / copy / paste"},
    {MOD_CTRL, K_C, copy_cells, {0}, WAIT_RELEASE, "select all / copy / paste"},
    {MOD_CTRL, K_X, copy_cells, {1}, WAIT_RELEASE, "select all / copy / paste"},
    {MOD_CTRL, K_V, paste_cells, {0}, WAIT_RELEASE, "select all / copy / paste"},
    {0, K_A, open_attributes, {0}, NO_WAIT, "attributes/block/metatile"},
    {0, K_T, open_block_editor, {0}, NO_WAIT, "attributes/block/metatile"},
    {0, K_M, open_metatile_editor, {0}, NO_WAIT, "attributes/block/metatile"},
    {0, K_F12, open_layout_map, {0}, NO_WAIT, "layout map / overview"},
    {0, K_O, open_overview, {0}, NO_WAIT, "layout map / overview"},
    {0, K_U, toggle_uses, {0}, WAIT_RELEASE, "frame cells using the pick"},
    {0, K_N, next_use, {1}, WAIT_RELEASE, "next / previous use"},
    {MOD_SHIFT, K_N, next_use, {-1}, WAIT_RELEASE, "next / previous use"},
    {MOD_CTRL, K_R, replace_cells, {0}, WAIT_RELEASE, "replace: screen/all"},
    {MOD_CTRL | MOD_SHIFT, K_R, replace_cells, {1}, WAIT_RELEASE, "replace: screen/all"},
    {0, K_F6, test_play, {0}, WAIT_RELEASE, "play it in an emulator"},
    {0, K_G, toggle_grid, {0}, WAIT_RELEASE, "grid on / off"},
    {MOD_CTRL, K_O, open_other_image, {0}, WAIT_RELEASE, "open another image"},
    {0, K_UNDO, nullptr, {0}, NO_WAIT, nullptr},
    {0, K_HELP, nullptr, {0}, NO_WAIT, nullptr},
};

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
    const bool ran = run_commands(s);
    const int over = quit_check(s);
    update_window_title(s);   // also the pointer's part of it, which follows the pointer
    present(s.view.back_buffer, s.input.x, s.input.y, ran || s.drew);
    return over;
}

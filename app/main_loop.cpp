// The main loop: no menus, every command is a key or a mouse button, polled in one fixed order.
// A pass first hands a pressed mouse button to the screen editor, then runs the command of the
// first key of key_table that is held; a command marked WAIT_RELEASE then polls until its key is up,
// so that one press makes one step. Commands that run a modal loop of their own (ending on Enter)
// or decide their wait themselves are marked OWN_WAIT. Undo and redo count only with Ctrl held.
#include <allegro.h>

#include "app/app.h"
#include "app/test_play.h"
#include "editors/editors.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/journal.h"
#include "rom/rom.h"

namespace {

enum Wait { OWN_WAIT, WAIT_RELEASE };

struct KeyCommand {
    int key;
    void (*run)();   // null: quit
    Wait wait;
    int shifts = 0;  // key_shifts flags that must be held with the key
};

void previous_level()
{
    if (cur_level > 0) {
        cur_level--;
        load_level();
    }
}

void next_level()
{
    if (cur_level <= 12) {
        cur_level++;
        load_level();
    }
}

void next_screen() { change_screen(1); }
void previous_screen() { change_screen(0); }

// Shift is read at the moment Insert is tested: with it the 64-entry list, without it the 256-entry
// list, each while it has room. The display is redrawn either way.
void insert_object_command()
{
    edit_begin();
    if (key_shifts & KB_SHIFT_FLAG) {
        if (list64.used <= 63) {
            insert_object(&list64, cur_screen);
            build_object_views(&list256, &list64, cur_screen);
        }
    } else if (list256.used <= 255) {
        insert_object(&list256, cur_screen);
        build_object_views(&list256, &list64, cur_screen);
    }
    edit_end();
    redraw_display();
}

ObjectList *selected_list()
{
    return obj_sel_list == SEL_LIST64 ? &list64 : &list256;
}

void delete_object_command()
{
    if (obj_sel_active != 1)
        return;
    edit_begin();
    delete_object(selected_list());
    edit_end();
    build_object_views(&list256, &list64, cur_screen);
    redraw_display();
}

void step_type(int up)
{
    if (obj_sel_active != 1)
        return;
    step_object_type(selected_list(), up);   // one write: a step of its own
    build_object_views(&list256, &list64, cur_screen);
    redraw_display();
}

void raise_type() { step_type(1); }
void lower_type() { step_type(0); }

void cursor_left() { screen_editor_input(0); }
void cursor_right() { screen_editor_input(1); }
void cursor_up() { screen_editor_input(2); }
void cursor_down() { screen_editor_input(3); }

void save()
{
    save_rom_image();
    redraw_display();
}

void level_palette_editor()
{
    palette_editor(1);
    redraw_display();
}

// F10 renders the picture first and restores the main display afterwards; F11 shows the picture as
// last rendered and leaves it on the screen until a later command draws over it.
void rendered_picture_editor()
{
    render_picture();
    picture_editor();
    redraw_display();
    draw_frames();
}

void layout_map()
{
    layout_map_view();
    draw_frames();
    redraw_display();
}

// Undo and redo: the main display then shows the level and screen where the step was made.
void undo_key()
{
    EditPlace at;
    if ((key_shifts & KB_SHIFT_FLAG) ? redo_step(&at) : undo_step(&at))
        show_edit_place(at.level, at.screen);
}

void redo_key()
{
    EditPlace at;
    if (redo_step(&at))
        show_edit_place(at.level, at.screen);
}

// In the order of the tests: the first held key wins.
const KeyCommand key_table[] = {
    {KEY_ESC, nullptr, OWN_WAIT},
    {KEY_F1, previous_level, WAIT_RELEASE},
    {KEY_F2, next_level, WAIT_RELEASE},
    {KEY_PGUP, next_screen, WAIT_RELEASE},
    {KEY_PGDN, previous_screen, WAIT_RELEASE},
    {KEY_INSERT, insert_object_command, WAIT_RELEASE},
    {KEY_DEL, delete_object_command, WAIT_RELEASE},
    {KEY_HOME, raise_type, WAIT_RELEASE},
    {KEY_END, lower_type, WAIT_RELEASE},
    {KEY_LEFT, cursor_left, WAIT_RELEASE},
    {KEY_RIGHT, cursor_right, WAIT_RELEASE},
    {KEY_UP, cursor_up, WAIT_RELEASE},
    {KEY_DOWN, cursor_down, WAIT_RELEASE},
    {KEY_F5, save, OWN_WAIT},
    {KEY_TAB, strip_page_forward, OWN_WAIT},     // waits only when the strip moved
    {KEY_TILDE, strip_page_back, OWN_WAIT},
    {KEY_F9, level_palette_editor, OWN_WAIT},
    {KEY_F10, rendered_picture_editor, OWN_WAIT},
    {KEY_F11, picture_editor, OWN_WAIT},
    {KEY_A, attribute_editor, WAIT_RELEASE},
    {KEY_F12, layout_map, WAIT_RELEASE},
    {KEY_F6, test_play, WAIT_RELEASE},
    {KEY_Z, undo_key, WAIT_RELEASE, KB_CTRL_FLAG},   // with Shift: redo
    {KEY_Y, redo_key, WAIT_RELEASE, KB_CTRL_FLAG},
};

} // namespace

int main_loop_step()
{
    if (quit_requested)
        return 1;
    if (mouse_b & 3) {
        screen_editor_input(4);
        update_window_title();
    }

    for (const KeyCommand &c : key_table) {
        if (!key[c.key] || (key_shifts & c.shifts) != c.shifts)
            continue;
        if (!c.run)
            return 1;
        c.run();
        if (c.wait == WAIT_RELEASE)
            wait_key_release(c.key);
        update_window_title();
        present();
        return 0;
    }
    poll_input();   // nothing held: give the processor away for this pass
    return 0;
}

// Each wait presents at its end, so what its command drew shows before the next command runs.
void wait_key_release(int k)
{
    while (key[k])
        poll_input();
    present();
}

void wait_key_press(int k)
{
    while (!key[k])
        poll_input();
    present();
}

void wait_mouse_release()
{
    while (mouse_b)
        poll_input();
    present();
}

// The test version of the one input poll, and the editor's start-up without a display.
#include "tests/harness.h"

#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>

#include "app/app.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tools/demo_image.h"

namespace {

std::deque<InputEvent> script;
long polls = 0;

void apply(const InputEvent &e)
{
    switch (e.kind) {
    case InputEvent::PRESS: key[e.a] = 1; break;
    case InputEvent::RELEASE: key[e.a] = 0; break;
    case InputEvent::SHIFT:
        key_shifts = e.a ? (key_shifts | KB_SHIFT_FLAG) : (key_shifts & ~KB_SHIFT_FLAG);
        break;
    case InputEvent::MOVE: mouse_x = e.a; mouse_y = e.b; break;
    case InputEvent::BUTTONS: mouse_b = e.a; break;
    case InputEvent::NOTHING: break;
    case InputEvent::CTRL:
        key_shifts = e.a ? (key_shifts | KB_CTRL_FLAG) : (key_shifts & ~KB_CTRL_FLAG);
        break;
    }
}

void start_allegro_once()
{
    static bool started = false;
    if (started)
        return;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "cannot start Allegro without a display\n");
        abort();
    }
    set_color_depth(8);
    if (!allocate_buffers() || !create_bitmaps()) {
        fprintf(stderr, "cannot create the test bitmaps\n");
        abort();
    }
    screen = back_buffer;   // what the editor draws is what the tests look at
    started = true;
}

} // namespace

void poll_input()
{
    polls++;
    if (script.empty())
        throw ScriptExhausted();
    InputEvent e = script.front();
    script.pop_front();
    apply(e);
}

void script_clear() { script.clear(); }
void script_add(InputEvent e) { script.push_back(e); }
void script_key_down(int k) { script_add({InputEvent::PRESS, k, 0}); }
void script_key_up(int k) { script_add({InputEvent::RELEASE, k, 0}); }
void script_key(int k)
{
    script_key_down(k);
    script_key_up(k);
}
void script_shift(int on) { script_add({InputEvent::SHIFT, on, 0}); }
void script_ctrl(int on) { script_add({InputEvent::CTRL, on, 0}); }
void script_move(int x, int y) { script_add({InputEvent::MOVE, x, y}); }
void script_buttons(int b) { script_add({InputEvent::BUTTONS, b, 0}); }
void script_click(int x, int y, int b)
{
    script_move(x, y);
    script_buttons(b);
    script_buttons(0);
}
void script_nothing(int passes)
{
    for (int i = 0; i < passes; i++)
        script_add({InputEvent::NOTHING, 0, 0});
}
int script_left() { return static_cast<int>(script.size()); }
long poll_count() { return polls; }

void set_input_idle(int x, int y)
{
    memset(const_cast<char *>(key), 0, KEY_MAX);
    key_shifts = 0;
    mouse_x = x;
    mouse_y = y;
    mouse_b = 0;
}

void start_editor_for_test(unsigned seed, bool load)
{
    start_allegro_once();
    script_clear();
    polls = 0;
    set_input_idle();
    clear_editor_state();
    make_demo_image(rom_image, seed);
    rom = rom_image + ROM_HEADER_SIZE;
    remember_file_bytes(rom_image);   // as start-up does after reading the file
    text_mode(13);
    clear_to_color(screen, 13);
    BITMAP *bitmaps[] = {screen_bmp, strip_bmp, picture_bmp, map_bmp};   // the back buffer is screen
    for (BITMAP *b : bitmaps)
        clear_to_color(b, 13);
    draw_frames();
    if (load)
        load_level();
}

void reload_level(int level)
{
    cur_level = static_cast<unsigned char>(level);
    load_level();
}

int run_main_loop()
{
    while (!script.empty())
        if (main_loop_step())
            return 1;
    return 0;
}

int screen_pixel(int x, int y) { return getpixel(screen, x, y); }
int bitmap_pixel(BITMAP *b, int x, int y) { return getpixel(b, x, y); }

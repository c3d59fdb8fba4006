// The in-process test bed: Allegro without a display (SYSTEM_NONE), `screen` a 320x240 memory
// bitmap, the image made in memory by the demo generator, and poll_input playing a script of input
// events into key[], key_shifts, mouse_x, mouse_y and mouse_b. When the script runs out while the
// code under test still polls, poll_input throws ScriptExhausted: the test fails, it never hangs.
#pragma once

#include <stdexcept>
#include <vector>

struct InputEvent {
    enum Kind { PRESS, RELEASE, SHIFT, MOVE, BUTTONS, NOTHING, CTRL } kind;
    int a;   // key code, shift or ctrl flag (0/1), x, or button bits
    int b;   // y for MOVE
};

struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the input script ran out while the editor still waits for input") {}
};

// Script building. Each poll_input call plays one event.
void script_clear();
void script_add(InputEvent e);
void script_key_down(int k);
void script_key_up(int k);
void script_key(int k);                    // down, then up
void script_shift(int on);
void script_ctrl(int on);
void script_move(int x, int y);
void script_buttons(int b);
void script_click(int x, int y, int b);    // move, press, release
void script_nothing(int passes = 1);       // passes in which nothing changes
int script_left();
long poll_count();                         // poll_input calls since start_editor_for_test

// Releases every key and button and sets the pointer to (x, y) without polling.
void set_input_idle(int x = 300, int y = 200);

// Starts a fresh editor on the image of `seed` (0: the demo image): all state cleared, buffers and
// bitmaps ready, the frames drawn and level 0 loaded, exactly as after start-up. With load false the
// image is in place but no level is loaded yet.
void start_editor_for_test(unsigned seed = 0, bool load = true);
// Reloads cur_level after the test has changed the image in memory.
void reload_level(int level);

// Calls main_loop_step while the script has events; returns 1 if Escape ended it.
int run_main_loop();
// Pixel helpers.
int screen_pixel(int x, int y);
int bitmap_pixel(struct BITMAP *b, int x, int y);

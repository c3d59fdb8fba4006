// The in-process test bed: Allegro without a display (SYSTEM_NONE), a session whose back buffer is
// also `screen`, the image made in memory by the demo generator, and the one input poll playing a
// script of input events into the session, one event per pass of the loop, as the platform's queue
// would hand them over.
#pragma once

#include <stdexcept>
#include <vector>

#include "editors/session.h"

struct InputScript {
    enum Kind { PRESS, RELEASE, SHIFT, MOVE, BUTTONS, NOTHING, CTRL, WAIT, WHEEL } kind;
    int a;   // key code, shift or ctrl flag (0/1), x, button bits, milliseconds, or wheel steps
    int b;   // y for MOVE
};

// The session under test, and its document and view.
Session &session();
Document &doc();
View &view();
// The image bytes for a test to change as another program would, behind the journal's back.
unsigned char *rom_for_test();
unsigned char *image_for_test();   // with the header

// Script building. Each poll_input call plays one event.
void script_clear();
void script_add(InputScript e);
void script_key_down(int k);
void script_key_up(int k);
void script_key(int k);                    // down, then up
void script_shift(int on);
void script_ctrl(int on);
void script_move(int x, int y);
void script_buttons(int b);
void script_click(int x, int y, int b);    // move, press, release
void script_nothing(int passes = 1);       // passes in which nothing changes
void script_wait(int ms);                  // a pass in which the clock moves on by ms
void script_wheel(int steps);              // the wheel turns (up positive)
int script_left();
long poll_count();                         // poll_input calls since start_editor_for_test

// The file that the next file selector chooses (null: it is cancelled).
void choose_file_next(const char *path);

// Input taken in at once, without a pass: a key held, let go, the buttons, the pointer.
void key_now(int k, bool down);
void buttons_now(int b);
void pointer_now(int x, int y);
// Releases every key and button, forgets every press and sets the pointer to (x, y).
void set_input_idle(int x = 300, int y = 200);

// Starts a fresh session on the image of `seed` (0: the demo image): all state cleared, the main
// display open with the frames drawn and level 0 loaded, exactly as after start-up. With load false
// the image is in place but no level is loaded yet (the main display not open either).
void start_editor_for_test(unsigned seed = 0, bool load = true);
// Loads `level` again after the test has changed the image in memory.
void reload_level(int level);

// One pass of the loop (loop_pass on the session).
int main_loop_step();
// Passes of the loop while the script has events; returns 1 if the session ended.
int run_main_loop();
// The last pass left the loop waiting for a key's release (or the buttons').
bool holding();

// Pixel helpers.
int screen_pixel(int x, int y);
int bitmap_pixel(struct BITMAP *b, int x, int y);

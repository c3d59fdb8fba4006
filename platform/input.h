// The keyboard and the mouse as the system reports them: brimox's names for the key codes, one
// change at a time as an event, and the live feed of those events from Allegro's keyboard and mouse
// callbacks (platform/input_allegro.cpp, the same on every system).
#pragma once

constexpr int INPUT_KEYS = 128;   // every key code is below this

// The key codes, as the platform reports them (Allegro's values: a static_assert in the back-end
// holds each to its KEY_ code).
enum KeyCode : int {
    K_A = 1, K_B, K_C, K_D, K_E, K_F, K_G, K_H, K_I, K_J, K_K, K_L, K_M,
    K_N, K_O, K_P, K_Q, K_R, K_S, K_T, K_U, K_V, K_W, K_X, K_Y, K_Z,
    K_0 = 27, K_1, K_2, K_3, K_4, K_5, K_6, K_7, K_8, K_9,
    K_F1 = 47, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
    K_ESC = 59,
    K_TILDE = 60,        // the backquote, left of 1
    K_TAB = 64,
    K_ENTER = 67,
    K_SLASH = 74,        // with Shift: ?
    K_INSERT = 76, K_DEL, K_HOME, K_END, K_PGUP, K_PGDN,
    K_LEFT = 82, K_RIGHT, K_UP, K_DOWN,
    K_LSHIFT = 115, K_RSHIFT, K_LCONTROL, K_RCONTROL,
};

// Mouse buttons and wheel steps, as bits.
constexpr int BUTTON_LEFT = 1;
constexpr int BUTTON_RIGHT = 2;
constexpr int WHEEL_UP = 4;     // a step of the wheel away from the user
constexpr int WHEEL_DOWN = 8;

// One change of the keyboard or the mouse.
struct InputEvent {
    enum Kind : unsigned char { PRESS, RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOVE, WHEEL } kind;
    int a;   // the key code; the button bits; x; wheel steps (up positive)
    int b;   // y (display pixels)
};

// A window pixel's display pixel at scale k.
inline int display_pixel(int window_pixel, int k) { return window_pixel / (k < 1 ? 1 : k); }

// Starts the feed: from Allegro's input handler (its own thread, or on X the loop's wait for
// input), every change goes to put, with pointer positions in display pixels of a window scaled by
// `scale`. Called by start-up once the window is open.
void start_platform_input(void (*put)(const InputEvent &), int scale);
void stop_platform_input();
// What the system holds now, to mend a release that was lost (focus changes): the key, the buttons.
bool platform_key_held(int key);
int platform_buttons();

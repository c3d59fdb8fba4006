// What the editors need of the input: the one poll that every polling or waiting loop calls once a
// pass, the waits built on it, and the one reader of the pointer. The app provides them (the tests
// provide a scripted poll).
#pragma once

// Called once per pass by every polling or waiting loop. It presents the display when it changed and
// gives the processor away for a moment; the tests link a version that plays a script of events.
void poll_input();

// Busy waits built on poll_input.
void wait_key_release(int k);   // until key[k] is up
void wait_key_press(int k);     // until key[k] is down
void wait_mouse_release();      // until no mouse button is down

// The pointer in display pixels (0-319, 0-239 inside the display), whatever the window's scale.
struct Pointer {
    int x;
    int y;
};
Pointer read_pointer();

// F5, the app's save command: writes the image, shows the outcome and waits for a new Enter.
// The picture attribute editor calls it too.
void save_rom_image();

// The editor's input poll. The platform's input feed (platform/input.h) queues every key and
// button change from Allegro's own thread (on X also from the loop's, one at a time, while it
// waits), and each pass of the loop takes the next change out (editors/input.h), so no press is
// missed however short it is. When the queue is empty the pass waits for input (platform/window.h)
// for 5 ms at most: a change is taken as soon as it comes, the holds and repeats keep their clock,
// and an idle editor costs no more than Allegro's background threads. The poll also reaps the
// test-play emulators that have exited.
#include <allegro.h>

#include <time.h>

#include "app/app.h"
#include "app/test_play.h"
#include "platform/window.h"

namespace {

// With every change taken in, a key or button that the system no longer holds is let go here too:
// a release lost while the window had no focus, or dropped from a full queue, never leaves a key
// held for ever.
void mend_state(InputState &in)
{
    for (int k = 0; k < INPUT_KEYS; k++)
        if (in.held[k] && !platform_key_held(k))
            in.held[k] = 0;
    in.buttons &= platform_buttons();
}

long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

void start_live_input()
{
    start_platform_input(queue_input, display_scale());
}

void stop_live_input()
{
    stop_platform_input();
}

bool choose_image_file(Session &s, char *path, size_t size)
{
    // Allegro's GUI draws on the window itself, at its own size, with the system pointer; the keys
    // it reads come from the keyboard buffer, which the editor otherwise leaves alone.
    const int k = display_scale() > 1 ? 2 : 1;
    gui_fg_color = 48;
    gui_bg_color = 13;
    gui_mg_color = 0x2D;
    clear_keybuf();
    show_mouse(screen);
    const int chosen = file_select_ex("Open an image (262160 bytes)", path, "nes;unsaved", static_cast<int>(size),
                                      304 * k, 200 * k);
    show_mouse(nullptr);
    // What the selector was given is no command: every change queued meanwhile is dropped.
    drop_queued_input();
    s.input = InputState();
    s.input.x = display_pixel(mouse_x, display_scale());
    s.input.y = display_pixel(mouse_y, display_scale());
    // A key or button still down from the selector (the Escape or Enter, the double click that
    // closed it) counts only once it is pressed again; the modifiers count as they are held.
    for (int key_code = KEY_MODIFIERS; key_code < KEY_MAX; key_code++)
        s.input.held[key_code] = key[key_code] ? 1 : 0;
    return chosen != 0;
}

void poll_input(Session &s)
{
    reap_test_plays();
    s.input.now_ms = now_ms();
    InputEvent e;
    if (!next_input(&e)) {
        mend_state(s.input);
        wait_for_input(5);
        if (!next_input(&e))
            return;
    }
    apply_event(s.input, e);
}

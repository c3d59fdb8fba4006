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

} // namespace

long loop_clock_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void start_live_input()
{
    start_platform_input(queue_input, display_scale());
    start_dialog_hooks();
}

void stop_live_input()
{
    stop_platform_input();
    stop_dialog_hooks();
}

void poll_input(Session &s)
{
    reap_test_plays();
    s.input.now_ms = loop_clock_ms();
    InputEvent e;
    if (!next_input(&e)) {
        mend_state(s.input);
        wait_for_input(5);
        if (!next_input(&e))
            return;
    }
    apply_event(s.input, e);
}

// The editor's input poll: Allegro's own threads keep key[] and the mouse state up to date, so a
// pass presents what was drawn since the last one and gives the processor away for a moment. 5 ms
// is short enough that no press is missed or felt, and keeps an idle editor near the cost of
// Allegro's background threads. It also reaps the test-play emulators that have exited.
#include <allegro.h>

#include "app/app.h"
#include "app/test_play.h"

void poll_input()
{
    if (quit_requested)
        throw QuitRequested();
    reap_test_plays();
    present();
    rest(5);
}

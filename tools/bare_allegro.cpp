// The cheapest Allegro 4 program that looks like the editor from the outside: the same drivers
// (keyboard, timer, mouse), the same 8-bit windowed mode (320x240 times SCALE, 1 by default), a
// first frame that shows where the editor shows its level and screen numbers, in their colours,
// sent to the X server at once, and a loop that rests 5 ms a pass until Escape and answers any
// key but Escape by drawing the level number's rectangle anew in the other of the two colours.
// tools/idle_cpu.sh and tools/latency.py run it next to the editor to tell the editor's own cost
// from the cost of Allegro itself.
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef ALLEGRO_WITH_XWINDOWS
#include <xalleg.h>
#endif

int main(int argc, char **argv)
{
    const int k = argc > 1 ? atoi(argv[1]) : 1;
    if (k < 1 || k > 8) {
        puts("usage: bare_allegro [SCALE]");
        return 2;
    }
    if (allegro_init() != 0) {
        puts("bare_allegro: allegro_init failed");
        return 1;
    }
    install_keyboard();
    install_timer();
    install_mouse();
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320 * k, 240 * k, 0, 0) != 0) {
        printf("bare_allegro: %s\n", allegro_error);
        return 1;
    }
    // The editor's colours 0x26 and 0x2A, as its display palette has them.
    RGB colours[2] = {{63, 34, 12, 0}, {10, 60, 13, 0}};
    set_color(0x26, &colours[0]);
    set_color(0x2A, &colours[1]);
    int level_colour = 0x26;
    rectfill(screen, 258 * k, 8 * k, 282 * k - 1, 16 * k - 1, level_colour);
    rectfill(screen, 258 * k, 18 * k, 282 * k - 1, 26 * k - 1, 0x2A);
    for (;;) {
#ifdef ALLEGRO_WITH_XWINDOWS
        // Sent at once, as the editor sends its frames, not when Allegro's thread next flushes.
        XLOCK();
        XFlush(_xwin.display);
        XUNLOCK();
#endif
        while (!key[KEY_ESC] && !keypressed())
            rest(5);
        if (key[KEY_ESC])
            break;
        readkey();
        level_colour = level_colour == 0x26 ? 0x2A : 0x26;
        rectfill(screen, 258 * k, 8 * k, 282 * k - 1, 16 * k - 1, level_colour);
    }
    allegro_exit();
    return 0;
}
END_OF_MAIN()

// The cheapest Allegro 4 program that looks like the editor from the outside: the same drivers
// (keyboard, timer, mouse), the same 320x240 8-bit mode, and a loop that does nothing but rest(5)
// until Escape. tools/idle_cpu.sh runs it next to the editor to tell the editor's own idle cost
// from the cost of Allegro's background threads.
#include <allegro.h>
#include <stdio.h>

int main()
{
    if (allegro_init() != 0) {
        puts("bare_allegro: allegro_init failed");
        return 1;
    }
    install_keyboard();
    install_timer();
    install_mouse();
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT, 320, 240, 0, 0) != 0) {
        printf("bare_allegro: %s\n", allegro_error);
        return 1;
    }
    while (!key[KEY_ESC])
        rest(5);
    allegro_exit();
    return 0;
}
END_OF_MAIN()

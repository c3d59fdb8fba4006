// brimox: a level editor for the NES game Mega Man II, on Allegro 4.
//
// How it works: run_editor (app/startup.cpp) loads "megaman2.nes" whole into memory and calls
// main_loop_step (app/main_loop.cpp) until Escape. Each pass hands a mouse button to the screen
// editor, then runs the command of the first held key of one table. Commands change the image in
// memory, re-render what they changed into off-screen bitmaps (render/) and redraw the display.
// Nothing reaches the file until F5 (rom/rom_file.cpp). Start reading run_editor().
#include <allegro.h>

#include "app/app.h"

int main()
{
    return run_editor();
}
END_OF_MAIN()

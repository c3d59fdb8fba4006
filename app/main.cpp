// brimox: a level editor for the NES game Mega Man II, on Allegro 4.
//
// How it works: brimox_main (app/command_line.cpp) reads the command line; run_editor
// (app/startup.cpp) loads the image (megaman2.nes by default) whole into memory and calls
// main_loop_step (app/main_loop.cpp) until Escape. Each pass hands a mouse button to the screen
// editor, then runs the command of the first held key of one table. Commands change the image in
// memory, re-render what they changed into off-screen bitmaps (render/) and redraw the display.
// Nothing reaches the file until F5 (rom/rom_file.cpp). Start reading run_editor().
#include <allegro.h>

#include "app/command_line.h"
#include "platform/arguments.h"
#include "platform/console.h"

int main(int argc, char **argv)
{
    take_console();
    utf8_arguments(&argc, &argv);
    return show_output_of_failure(brimox_main(argc, argv));
}
END_OF_MAIN()

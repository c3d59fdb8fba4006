// Application shell: start-up and shutdown, the main loop's key table, and the one input poll that
// every polling or waiting loop of the program calls once a pass.
#pragma once

// The whole run: banner, Allegro, the image, graphics, level 0, the main loop, shutdown, farewell.
// Returns 0 after Escape, -1 after a start-up failure.
int run_editor();

// Releases the bitmaps and buffers that exist, then shuts Allegro down.
void shutdown_editor();

// One pass of the main loop: the mouse, then the first held key of the key table.
// Returns 1 when Escape is held, else 0.
int main_loop_step();

// Called once per pass by every polling or waiting loop. The editor's version yields the processor
// for a few milliseconds; the tests link a version that plays a script of input events.
void poll_input();

// F5 (app/save_command.cpp): writes the image to image_path() (rom/image_file.h does the file work),
// shows the outcome over the screen view and waits for a new press of Enter.
// Called by the main loop and the picture attribute editor.
void save_rom_image();

// The image file being edited.
const char *image_path();

// What the file was when start-up read it (read_image_file fills it) and after each save.
extern struct FileIdentity image_identity;

// The lines of the message that save_rom_image shows for a save's outcome: returns their count
// (1 or 2), each at most SAVE_LINE_CHARS characters.
constexpr int SAVE_LINE_CHARS = 40;
int save_message(const struct SaveResult &result, const char *path, char lines[2][SAVE_LINE_CHARS + 1]);

// Busy waits built on poll_input.
void wait_key_release(int k);   // until key[k] is up
void wait_key_press(int k);     // until key[k] is down
void wait_mouse_release();      // until no mouse button is down

// vsync, skipped when no graphics driver is installed (the tests).
void wait_retrace();

// Sets every piece of editor state to zero, as before the first level load.
void clear_editor_state();

// Start-up's allocations: rom_image, chr_tiles and level_palette (all three tried before any
// result is tested), and the four bitmaps cleared to colour 13. Each returns 1 when all succeeded.
int allocate_buffers();
int create_bitmaps();

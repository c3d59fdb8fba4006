// Application shell: start-up and shutdown, the main loop's key table, the one input poll that
// every polling or waiting loop of the program calls once a pass, and the present step.
#pragma once

#include "editors/input.h"

constexpr int DISPLAY_WIDTH = 320;
constexpr int DISPLAY_HEIGHT = 240;

struct EditorOptions;

// The whole run: banner, Allegro, the image, graphics, level 0, the main loop, shutdown, farewell.
// Returns 0 after Escape, -1 after a start-up failure.
int run_editor(const EditorOptions &options);

// The window's title: "brimox - FILE - level N screen S", with a leading "*" while the image in
// memory differs from the file as last read or saved. Called after every command.
void update_window_title();
const char *window_title();   // as last set
// After a read or a save: the file's bytes are now these (ROM_FILE_SIZE of them).
void remember_file_bytes(const unsigned char *file_bytes);
// 1 when the image in memory, in its file form, differs from the file as last read or saved.
int image_differs_from_file();

// Set by the window's close button (and the quit signals): the main loop quits as on Escape, and
// the editor's poll throws QuitRequested out of any other loop, which run_editor catches.
extern volatile int quit_requested;
struct QuitRequested {};

// --clean (app/clean_patch.cpp): reads the clean image at start-up (null: none; 0 with the
// message printed when it cannot be read or has the wrong size), and after each successful save
// writes FILE.bps from it to the saved bytes (1 when done or not asked for).
int load_clean_image(const char *path);
int write_clean_patch(const unsigned char *file_bytes);

// The quit paths (app/quit_paths.cpp). install_quit_handlers: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// set quit_requested; a lost X connection keeps the unsaved edits and ends the program.
void install_quit_handlers();
// Writes FILE.unsaved when the image in memory differs from FILE, and says so on the console.
void keep_unsaved_edits();
// Says on the console when an earlier session left FILE.unsaved.
void report_earlier_unsaved_edits();

// Releases the bitmaps and buffers that exist, then shuts Allegro down.
void shutdown_editor();

// One pass of the main loop: the mouse, then the first held key of the key table.
// Returns 1 when Escape is held, else 0.
int main_loop_step();

// F5 is save_rom_image (editors/input.h, app/save_command.cpp): rom/image_file.h does the file work.

// What the file was when start-up read it (read_image_file fills it) and after each save.
extern struct FileIdentity image_identity;

// The lines of the message that save_rom_image shows for a save's outcome: returns their count
// (1 or 2), each at most SAVE_LINE_CHARS characters.
constexpr int SAVE_LINE_CHARS = 40;
int save_message(const struct SaveResult &result, const char *path, char lines[2][SAVE_LINE_CHARS + 1]);

// Sets every piece of editor state to zero, as before the first level load.
void clear_editor_state();

// Start-up's allocations: rom_image, chr_tiles and level_palette (all three tried before any
// result is tested), and the bitmaps, back_buffer included, cleared to colour 13. Each returns 1
// when all succeeded.
int allocate_buffers();
int create_bitmaps();

// The present step (app/present.cpp): copies back_buffer to the screen with the pointer over it,
// scaled by the display scale, when anything changed since the last present. Does nothing while
// the screen is the back buffer itself (the tests) or there is no screen.
void present();
int create_present_bitmaps();
void destroy_present_bitmaps();
void set_display_scale(int k);   // 1-8
constexpr int MAX_DISPLAY_SCALE = 8;
// Copies `from` (8-bit, at most 320 wide) to the top-left of `to` with every pixel a k x k block:
// stretch_blit's result for an integer scale, without its per-pixel stepping. Other bitmaps go
// through stretch_blit itself.
void scale_blit(struct BITMAP *from, struct BITMAP *to, int k);

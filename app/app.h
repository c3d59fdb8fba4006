// Application shell: start-up and shutdown, the one loop with the main display's key table, the one
// input poll that every pass of the loop calls, the present step, the window's title and the quit
// paths.
#pragma once

#include <string>

#include "editors/session.h"

struct EditorOptions;

// The whole run: banner, Allegro, the image, graphics, level 0, the loop, shutdown, farewell.
// Returns 0 after Escape, -1 after a start-up failure.
int run_editor(const EditorOptions &options);

// ---- The loop (app/main_loop.cpp) -----------------------------------------------------------

// The main display: the screen editor's keys and buttons, and the keys that open the editors.
extern const Mode main_mode;
// Opens the session on the main display: the frames drawn, level 0 loaded. Called by start-up.
void open_main_display(Session &s);
// One pass of the loop: an input event taken in, then one command of the top mode, or the end of a
// hold. Returns 1 when the session is over.
int loop_pass(Session &s);

// The one input poll, called once at the start of every pass: takes in the next input event, and
// when there is none gives the processor away for a moment. The editor links the live version
// (app/poll_live.cpp), the tests a scripted one.
void poll_input(Session &s);
// The live version's feed: Allegro's keyboard and mouse callbacks (app/poll_live.cpp).
void start_live_input();
void stop_live_input();

// ---- Present (app/present.cpp) --------------------------------------------------------------

// Copies the back buffer to the screen with the mouse pointer drawn over it at (x, y), scaled by the
// display scale, when `changed` or the pointer moved since the last present. Does nothing while the
// screen is the back buffer itself (the tests) or there is no screen.
void present(BITMAP *back_buffer, int x, int y, bool changed);
int create_present_bitmaps();
void destroy_present_bitmaps();
void set_display_scale(int k);   // 1-8
int display_scale();
constexpr int MAX_DISPLAY_SCALE = 8;
// Copies `from` (8-bit, at most 320 wide) to the top-left of `to` with every pixel a k x k block:
// stretch_blit's result for an integer scale, without its per-pixel stepping. Other bitmaps go
// through stretch_blit itself.
void scale_blit(BITMAP *from, BITMAP *to, int k);

// ---- The window's title (app/window_title.cpp) ----------------------------------------------

// "brimox - FILE - level N screen S", with a leading "*" while the image differs from the file as
// last read or saved. Called after every pass that ran a command.
void update_window_title(const Session &s);
const char *window_title();   // as last set

// ---- Quit paths (app/quit_paths.cpp) --------------------------------------------------------

// SIGINT, SIGTERM, SIGHUP and SIGQUIT and the window's close button only set flags that the loop
// reads; a lost X connection keeps the unsaved edits and ends the program.
void install_quit_handlers(Session &s);
void close_button_pressed();
// What the quit flags ask for: 0 nothing, 1 the close button (as Escape), 2 a quit signal.
int quit_flag();
void clear_quit_flags();
// Escape and the close button: with unsaved edits, writes FILE.unsaved and says so on the console;
// true when the session may end. When FILE.unsaved cannot be written the session goes on and a
// message over the view says why.
bool keep_edits_before_quit(Session &s);
// A quit signal: FILE.unsaved, else a file in the state folder, else one in the temporary folder,
// and says which on the console, or that the edits are lost.
void keep_edits_on_signal(Session &s);
// True when a quit found no place for the unsaved edits: the editor then ends with status 1.
bool unsaved_edits_lost();
// "Unsaved edits kept in FILE.unsaved." on the console, and where the kept edits it held before
// went (earlier, when not empty).
void say_unsaved_kept(const char *path, const std::string &earlier);

// ---- What a start finds beside FILE (app/kept_edits.cpp) ------------------------------------

// Whether another running editor holds FILE, and what is at FILE.unsaved.
struct StartFindings {
    long holder;      // its process id, or 0
    bool kept_edits;  // FILE.unsaved holds other bytes than FILE
    long long kept_written;
};
// For the document just read: looks for another editor that holds its file and then holds it
// itself, tidies up after interrupted saves, removes a FILE.unsaved equal to it, and says on the
// console what it found. Called by start-up and by every open of an image.
StartFindings look_beside_file(Session &s);
// The messages of what it found, over the main display, before the first command: "FILE is open
// in brimox PID." (Enter or Esc goes on), and the kept edits with their date, which R restores as
// one undo step and Enter or Esc moves into FILE.bak/ as a restore point of kept edits.
void show_start_findings(Session &s, const StartFindings &f);
// The kept edits' message, for its tests.
extern const Mode kept_edits_mode;

// ---- Opening another image (app/open_image.cpp) ---------------------------------------------

// Makes the image at path the document, the main display opened on it. False with the reason in
// why when it cannot be read as an image; the document is then as it was.
bool open_image(Session &s, const char *path, std::string *why);
// Ctrl+O: keeps the unsaved edits in FILE.unsaved (and says so), then opens the image chosen in the
// file selector.
void open_other_image(Session &s, const Arg &);
// A message over the view that Enter or Esc closes: BEFORE + PATH + AFTER in a line, the path cut
// to fit, and the reason (when not empty) in a second.
void say_about_file(Session &s, const char *before, const char *path, const char *after, const std::string &reason);
// A start with no FILE and no terminal: the selector until an image opens; false when cancelled.
bool open_first_image(Session &s);
// The file selector: path (size bytes) starts as the suggestion and ends as the choice; false when
// the user cancels. The editor's own is Allegro's file_select_ex (app/poll_live.cpp).
bool choose_image_file(Session &s, char *path, size_t size);

// --clean (app/startup.cpp): reads the clean image into the session. False with the message printed
// when it cannot be read or has the wrong size.
bool load_clean_image(Session &s, const char *path);

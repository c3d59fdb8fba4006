// The screen editor, the main display's commands (cursor, placing and picking, strip paging, screen
// and level steps, the object commands, copy and paste of cells) and the save with its message.
// The main display's key table is in app/main_loop.cpp; each mode it opens has a header of its own
// (editors/palette_editor.h, ...).
#pragma once

#include <string>
#include <vector>

#include "editors/session.h"
#include "rom/edits.h"

// ---- Screen editor --------------------------------------------------------------------------

// Makes `level` the level being edited: its data, screen 0 composed and rendered, the strip, the
// objects and the display. Called by start-up and by F1/F2.
void load_level(Session &s, unsigned char level);
// Shows the screen of place.level as navigation would reach it, freshly loaded and rendered with
// the selection cleared: where an undone or redone step was made.
void show_edit_place(Session &s, const EditPlace &place);
// The main display drawn again from the image as it is: the screen, the strip at its page, the
// preview, the markers and the readouts, in the working palette as it stands. After an edit.
void redraw_from_image(Session &s);
// The same from a cleared display, the tiles and the working palette (frame 0) taken again from
// the image: nothing of an editor that has closed is left. On every return to the main display.
void show_main_display(Session &s);

// Key and click rows of the main display. The Arg says which way where there is a choice.
void step_level(Session &s, const Arg &a);          // a.i: -1 previous, +1 next
void change_screen(Session &s, const Arg &a);       // a.i: 0 previous, 1 next
void move_cursor(Session &s, const Arg &a);         // a.i: 0 left, 1 right, 2 up, 3 down
void strip_page_forward(Session &s, const Arg &);   // Tab
void strip_page_back(Session &s, const Arg &);      // the tilde key
void pick_from_strip(Session &s, const Arg &);      // right button on the strip
void place_metatile(Session &s, const Arg &);       // left button on the screen view; a drag paints
void pick_on_screen(Session &s, const Arg &);       // right button on the screen view
void insert_object_command(Session &s, const Arg &);   // Insert; with Shift the 64-entry list
void delete_object_command(Session &s, const Arg &);
void step_type_command(Session &s, const Arg &a);   // a.i: 1 Home, 0 End
void toggle_grid(Session &s, const Arg &);          // G: the cells' grid over the screen view

// ---- Copy and paste of cells ----------------------------------------------------------------

void select_cells(Session &s, const Arg &);         // Shift and the left button: a drag selects
void select_screen(Session &s, const Arg &);        // Ctrl+A: all 64 cells
void clear_selection(View &v);                      // a plain click on the screen view
void copy_cells(Session &s, const Arg &a);          // the selection or the whole screen; a.i 1 for a cut
void paste_cells(Session &s, const Arg &);          // at the cursor's cell, clipped, one step
// Columns c0.. c0 + w - 1, rows r0.. r0 + h - 1 of the level's screen `screen` into the clipboard.
void copy_screen_cells(Session &s, int screen, int c0, int r0, int w, int h);
// The clipboard at `cell` of the level's screen `screen`, clipped at its edges, as one step made
// there; the notice says how it went. False when nothing has been copied yet.
bool paste_clipboard(Session &s, int screen, unsigned char cell);

// ---- Key help -------------------------------------------------------------------------------

// The lines the key help shows for mode m: its name, then a line for each key or button, read from
// the rows the loop dispatches.
std::vector<std::string> key_help_text(const Mode &m);

// ---- Saving ---------------------------------------------------------------------------------

// F5: writes the image to the file (and FILE.bps with --clean), shows how it went over the screen
// view and waits for a new press of Enter; on_return runs after it.
void save_command(Session &s, void (*on_return)(Session &));

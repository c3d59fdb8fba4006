// The editors: the screen editor with screen navigation and strip paging, the palette editor, the
// metatile attribute editor, the full-screen picture with its attribute editor, and the layout map view.
// The modal ones run their own polling loop and return when Enter is held.
#pragma once

#include <stdint.h>

// ---- Screen editor --------------------------------------------------------------------------

// Makes cur_level the level being edited: its data, screen 0 composed and rendered, the strip, the
// objects and the display. Called by start-up and by F1/F2.
void load_level();
// Shows screen `screen` of level `level` as navigation would reach it, freshly loaded and rendered
// with the selection cleared: where an undone or redone step was made.
void show_edit_place(unsigned char level, unsigned char screen);

// rom[layout_offset of cur_level + index] = metatile; callers pass 64 x cur_screen + cell.
void set_layout_cell(int index, unsigned char metatile);
// 0-3 move the cursor left, right, up, down; 4 handles the mouse; other values do nothing.
void screen_editor_input(unsigned char action);
// 0 the previous screen, 1 the next; re-renders, clears the selection and redraws either way.
void change_screen(unsigned char direction);
// Tab and tilde: page the strip by four metatiles, with their own release waits.
void strip_page_forward();
void strip_page_back();

// ---- Undo and redo in the modal editors ----------------------------------------------------

// Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo one step, of those made after `mark` (the
// journal_mark taken as the editor started); then waits for the key's release. Returns 1 when a
// step was undone or redone, so that the editor shows its view again; 0 when no step was (none
// of the keys held, or nothing of this editor's left to undo or redo).
int editor_undo_keys(uint32_t mark);

// ---- Palette editor -------------------------------------------------------------------------

extern unsigned char colour_group;   // the NES grid shows colours 16 x group .. + 15
extern unsigned char picked_colour;  // what a left click on a palette position assigns

// level_mode 1: the current level's palette block; 0: the picture's palette.
void palette_editor(int level_mode);
void draw_palette_window();
void draw_nes_colours(int group);
void draw_level_colours(const unsigned char *colours);   // null: level_palette
void refresh_palette_view(int level_mode);

// ---- Metatile attribute editor --------------------------------------------------------------

void attribute_editor();

// ---- Full-screen picture --------------------------------------------------------------------

// Renders the picture from the image into picture_bmp and shows it on a screen cleared to 250.
void render_picture();
// Shows picture_bmp with the frame of area s (0-63).
void show_picture(unsigned char s);
void picture_editor();

// ---- Layout map view ------------------------------------------------------------------------

extern unsigned char layout_grid[1024];   // 32 x 32 cells: path position, 0x40 boss, 0x80 h-roll
void decode_layout_map();                 // fills layout_grid from the map at layout_map_offset
void draw_layout_map();
void layout_map_view();

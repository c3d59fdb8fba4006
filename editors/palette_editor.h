// The palette editor (F9 on the level's colours, F9 in the picture editor on the picture's).
#pragma once

#include "editors/session.h"

// Arg 1 on the level's palette block, 0 on the picture's palette.
extern const Mode palette_mode;

// What the palette editor keeps: the frame and colour group shown, reset on every entry; LOCK,
// kept from one entry to the next until a level is loaded; the picked colour, kept for the session
// and across both palettes.
struct PaletteEditor : ModeState {
    unsigned char cycle_frame = 0;    // colour-cycle frame shown
    unsigned char cycle_lock = 0;     // LOCK: an assignment goes into every frame
    unsigned char colour_group = 0;   // the NES grid shows colours 16 x group .. + 15
    unsigned char picked_colour = 0;  // what a left click on a palette position assigns
    void level_loaded() override
    {
        cycle_lock = 0;
        cycle_frame = 0;
    }
};
PaletteEditor &palette_editor(Session &s);

// Its drawing, for its tests.
void draw_palette_window(Session &s);
void draw_nes_colours(View &v, int group);
void draw_level_colours(View &v, const unsigned char *colours);
void refresh_palette_view(Session &s, int level_mode);

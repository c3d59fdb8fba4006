// The metatile editor (M): a metatile of the level large, its four quarters set from the blocks.
#pragma once

#include "editors/session.h"

extern const Mode metatile_mode;

// What it shows and what is picked, set again on every entry from the cursor's cell.
struct MetatileEditor : ModeState {
    unsigned char metatile = 0;   // the metatile shown
    unsigned char block = 0;      // the block that a left click on a quarter puts there
    unsigned char quarter = 0;    // the quarter chosen last (definition order), whose palette the sheet shows
};
MetatileEditor &metatile_editor(Session &s);
const MetatileEditor &metatile_editor(const Session &s);

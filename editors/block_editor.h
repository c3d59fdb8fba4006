// The block editor (T): the level's 64 blocks, one of them large, painted pixel by pixel.
#pragma once

#include "editors/session.h"

extern const Mode block_mode;

// What it shows and what is picked, set again on every entry from the cursor's cell.
struct BlockEditor : ModeState {
    unsigned char block = 0;     // the block edited, 0-63: tiles 4q..4q+3
    unsigned char palette = 0;   // the background palette it is shown in, 0-3
    unsigned char colour = 1;    // what the left button paints, 0-3
    int last_i = -1, last_j = -1;   // the pointer's pixel at the stroke's last step, past the edges too
};
BlockEditor &block_editor(Session &s);
const BlockEditor &block_editor(const Session &s);

// Where a metatile is used, and the main display's commands about it: U frames the cells of the
// screen view that hold the picked metatile, N and Shift+N go to the next and the previous editor
// screen that uses it, Ctrl+R and Ctrl+Shift+R replace the cursor's cell's metatile by it.
#pragma once

#include "editors/session.h"

// Cells holding metatile m: on one screen of a level; on all of the level's screens; on all the
// screens of every level that shares the level's metatile definitions (levels 8-13 those of 0-5).
int screen_uses(const Document &doc, int level, int screen, unsigned char m);
int level_uses(const Document &doc, int level, unsigned char m);
int shared_uses(const Document &doc, int level, unsigned char m);
// The levels that share the definitions of `level`, itself among them, in order: "0, 8".
std::string sharing_levels(const Document &doc, int level);

void toggle_uses(Session &s, const Arg &);     // U
void next_use(Session &s, const Arg &a);       // a.i: 1 N, -1 Shift+N
void replace_cells(Session &s, const Arg &a);  // a.i: 0 the selection or the screen, 1 every editor screen

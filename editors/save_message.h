// The lines of the save's message, for the save command and its tests.
#pragma once

#include "files/image_file.h"

constexpr int SAVE_LINE_CHARS = 40;
constexpr int SAVE_LINES = 3;

// The lines that the save shows for its outcome: returns their count (1 or 2), each at most
// SAVE_LINE_CHARS characters. A failed FILE.bps adds a line after them.
int save_message(const SaveResult &result, const char *path, char lines[SAVE_LINES][SAVE_LINE_CHARS + 1]);

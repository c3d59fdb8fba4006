// The lines of the messages over the screen view: the save's, for the save command and its tests,
// and the way a long path is cut to fit a line.
#pragma once

#include "files/image_file.h"

constexpr int SAVE_LINE_CHARS = 40;
constexpr int SAVE_LINES = 4;

// before + path + after in line; a path too long for the line keeps its end behind "...".
void line_with_path(char line[SAVE_LINE_CHARS + 1], const char *before, const char *path, const char *after);

// The lines that the save shows for its outcome, with the system's reason for a failure: returns
// their count (1 to 4), each at most SAVE_LINE_CHARS characters. A failed FILE.bps or dump adds
// lines after them as room allows.
int save_message(const SaveResult &result, const char *path, char lines[SAVE_LINES][SAVE_LINE_CHARS + 1]);

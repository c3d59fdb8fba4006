// Where unsaved edits were kept, said on the console and, where the editor mostly runs with no
// console to say it on (Windows), in a log beside the state folder's kept edits.
#pragma once

#include <stdio.h>

// The lines that brimox.log keeps, the newest last.
constexpr int KEPT_LOG_LINES = 200;

// Prints "Unsaved edits kept in KEPT NOTE." on out (NOTE is "" or " (why)"). Where the platform
// logs kept edits, the same line, with the local date and time before it and KEPT as a full path,
// is added to brimox.log in the state folder (%LOCALAPPDATA%\brimox\brimox.log), written as every
// file is; a log that cannot be written changes nothing else.
void report_kept_edits(FILE *out, const char *kept, const char *note);

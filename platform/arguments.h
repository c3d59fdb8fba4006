// The program's arguments in UTF-8, as the rest of brimox reads every text and path.
#pragma once

// On Linux argv as it is. On Windows the C runtime (and Allegro's WinMain) hand main the words
// in the ANSI code page, which loses any other character: they are taken again from the wide
// command line. Call once, at the start of main.
void utf8_arguments(int *argc, char ***argv);

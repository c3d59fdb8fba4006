// FILE.unsaved: where the image goes when it cannot or may not go to FILE.
#pragma once

// Writes the ROM_FILE_SIZE bytes atomically to PATH.unsaved, never through a link found there.
// Returns true on success.
bool write_unsaved(const char *path, const unsigned char *bytes);

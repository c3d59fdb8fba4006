// An 8-bit palette PNG, encoded in memory.
#pragma once

#include <string>
#include <vector>

struct PngColour {
    unsigned char r, g, b;
};

// Encodes width x height pixels, rows[y] the row y and each pixel an index into palette (256
// entries). The file's palette holds the entries up to the highest index used, so that it carries
// none that no pixel needs. Returns false with a one-line message in error.
bool encode_palette_png(int width, int height, const unsigned char *const *rows, const PngColour palette[256],
                        std::vector<unsigned char> &out, std::string &error);

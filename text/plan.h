// The shape of each file of a hack's text form: the lines in the order they stand, and for each the
// bytes of the image it stands for. The dump writes the lines of this plan with the image's values,
// and the build reads a file against the same plan, so the two can never disagree about where a
// value lives. The plan depends on the built-in tables alone, never on an image.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/printf_format.h"
#include "rom/document.h"

// The files: level-00.txt to level-13.txt, shared.txt and picture.txt.
constexpr int TEXT_SHARED_FILE = 14;
constexpr int TEXT_PICTURE_FILE = 15;
constexpr int TEXT_FILE_COUNT = 16;
const char *text_file_name(int file);

enum LineKind : unsigned char {
    LINE_NOTE,             // a comment, "# words" (written only: the build skips comments)
    LINE_GAP,              // a blank line (written only)
    LINE_HEADING,          // the words alone
    LINE_COLOURS,          // the words, then `count` colours from offset on
    LINE_LAYOUT_ROW,       // row `count` of screen `number` of `level`, whose layout is at offset: the
                           // metatiles at offset + 8c + row
    LINE_METATILE,         // metatile `number` of `level`'s table, the words: the 4 quarters at offset,
                           // the attribute at second
    LINE_TILE_ROW,         // row `count` of the tile at offset, tile `number` of the file: its two
                           // plane bytes
    LINE_PICTURE_ROW,      // quarter row `count` (0-15) of the attribute table at offset
    LINE_OBJECTS,          // the object lines of screen `count` of the file's level
    LINE_STORED_OBJECTS,   // the file's level's objects that are not in screen order, when there are
    LINE_PATH,             // the path of `level`: the run bytes of its layout map, wherever the image
                           // puts the map (layout_map_offset), and its closing 0
};

struct PlanLine {
    LineKind kind;
    std::string words;     // a heading's or label's words, a metatile's number, a note's text
    uint32_t offset = 0;   // ROM offsets
    uint32_t second = 0;
    int count = 0;
    int level = 0;
    int number = 0;
};

// The lines of a file.
const std::vector<PlanLine> &file_plan(int file);

// A byte of the image, or some of its bits, that a line stands for.
struct ByteField {
    uint32_t offset;
    unsigned char mask;
};
constexpr int MAX_LINE_FIELDS = 16;
// The bytes of a line; returns their count (0 for notes, headings and object lines).
int line_fields(const PlanLine &line, ByteField fields[MAX_LINE_FIELDS]);

// The bytes of the document's image that its dump stands for, as masks over the ROM: every line's
// fields, each level's path (its run bytes and closing 0) and the object areas. Not the game's copy
// of level 12's colours 9-11, which follows them.
void dump_coverage(const Document &doc, std::vector<unsigned char> &mask);
// A level's path as its dump line stands for it: the run bytes at `offset`, and whether a closing
// 0 follows them within the map's 256 bytes.
struct PathBytes {
    uint32_t offset = 0;
    std::vector<unsigned char> runs;
    bool closed = false;
};
void path_bytes(const Document &doc, int level, PathBytes &out);

// Calls fn(file, field) for every byte field of every line of every file.
template <typename Fn> void for_each_field(Fn fn)
{
    for (int f = 0; f < TEXT_FILE_COUNT; f++) {
        for (const PlanLine &l : file_plan(f)) {
            ByteField fields[MAX_LINE_FIELDS];
            const int n = line_fields(l, fields);
            for (int i = 0; i < n; i++)
                fn(f, fields[i]);
        }
    }
}

// A file of the dump line by line, as diff, merge and check read it: each line of the file's plan
// with the lines of text it was written as. The text of the file follows from it alone, so that a
// merge can put lines of three dumps together and write the file they make.
#pragma once

#include <string>
#include <vector>

#include "rom/document.h"
#include "text/plan.h"

struct DumpFile {
    int file = 0;
    const std::vector<PlanLine> *plan = nullptr;   // file_plan(file)
    // Per plan line: a note's words (unwrapped), a heading's words, a value line's text, the object
    // lines of a screen or those as stored (without their heading); nothing for a gap.
    std::vector<std::vector<std::string>> lines;
};

// With `only`, the lines of the plan lines it marks alone; the others are left empty.
void dump_file(const Document &doc, int file, DumpFile &out, const std::vector<bool> *only = nullptr);
// The text of the file, as dump_texts writes it. With slots, the plan line of each line of the text
// (-1 for a blank line).
std::string file_text(const DumpFile &f, std::vector<int> *slots = nullptr);

// ---- The words of diff, merge and check -----------------------------------------------------------

// Where each plan line's values stand, in words: "level 3 screen 2 row 5", "level 0 cycle 1",
// "levels 0 and 8 metatile $12", "tiles at 0x24000 tile $05 row 1", "level 4 path",
// "level 1 screen 4 objects"; empty for notes, gaps and headings.
void line_places(const DumpFile &f, std::vector<std::string> &places);
// Colour i of a colour line at `place`: "level 0 colour 5", "level 0 cycle 1 colour 5"; plural,
// "level 0 colours" for a list to follow.
std::string colour_place(const std::string &place, const PlanLine &p, int i, bool plural);
// A value line's values without the words that name it ("3 down, 4, boss" of a path line).
std::string line_values(const PlanLine &p, const std::string &text);
// One line of the diff for a value line that changed: its place, then what it was and is
// ("level 3 screen 2 cell 4,5: metatile $12 -> $34").
std::string changed_line(const std::string &place, const PlanLine &p, const std::string &before,
                         const std::string &after);
// The same for the object lines of a screen (or those as stored), matched as lines: one diff line
// for each object changed, added or removed.
void changed_objects(const std::string &place, const std::vector<std::string> &before,
                     const std::vector<std::string> &after, std::vector<std::string> &out);

// Where two sequences of lines differ: base lines [base_begin, base_end) became the other's
// [other_begin, other_end), hunks in order, none empty on both sides, from a longest common
// subsequence.
struct Hunk {
    int base_begin, base_end, other_begin, other_end;
};
void line_hunks(const std::vector<std::string> &base, const std::vector<std::string> &other, std::vector<Hunk> &out);

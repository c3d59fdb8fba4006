// A hack as text: `brimox dump` writes the editable data of every level, the picture and what levels
// share into text files (text/plan.h says which file holds what), and `brimox build` puts the values
// of such files back over an image. Readable, one value or one row a line, in a fixed order, so that
// dumps diff and merge line by line; dump then build gives every image back byte for byte.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objects/objects.h"
#include "rom/document.h"
#include "text/plan.h"

// The text of every file of the document's image, TEXT_FILE_COUNT of them in the order of
// text_file_name.
void dump_texts(const Document &doc, std::vector<std::string> &texts);

struct TextFile {
    std::string name;   // how errors name it: its path
    std::string text;
};

// What builds over one base keep between them, for a caller that builds many variants of a dump (the
// fuzzer): a file that a build read without changing a byte of the base is not read again by a
// later build with the same memo, base and text; its object lines are those read then.
class TextBuildMemo {
public:
    TextBuildMemo();
    ~TextBuildMemo();
    struct Kept;
    std::unique_ptr<Kept> kept;
};

// Writes into out (ROM_FILE_SIZE bytes) the image base with every value of the files (one per
// text_file_name, in that order) put in, by the editors' own edits (rom/edits.h, objects/) in one
// step on a document of base. A value the editors could never write (a colour of 0x40 or more, an
// object list out of screen order or bounds, a used object of type 0xFF or below the screen) is
// refused, unless base holds that same value at that place. Returns false with one line,
// "NAME:LINE:COLUMN: expected ...", in error; out is then unspecified.
bool build_texts(const unsigned char *base, const std::vector<TextFile> &files, unsigned char *out,
                 std::string &error, TextBuildMemo *memo = nullptr);

// The files of the dump into the folder dir (made when missing; its parent must exist), each
// replaced only once complete, with a picture of each level's tiles beside them. Returns false with
// a one-line message in error.
bool write_dump(const Document &doc, const char *dir, std::string &error);
// Reads the files of a dump from dir; their names are their paths. Returns false with a one-line
// message in error.
bool read_dump(const char *dir, std::vector<TextFile> &files, std::string &error);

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
// The same, where such a value passes also where one of the images `holders` (ROM_FILE_SIZE bytes
// each) holds it at that place, and so does a path that one of them holds where it has its map: the
// two sides of a merge, whose values are those of real images.
bool build_texts_held(const unsigned char *base, const std::vector<const unsigned char *> &holders,
                      const std::vector<TextFile> &files, unsigned char *out, std::string &error,
                      TextBuildMemo *memo = nullptr);

// The files of the dump into the folder dir (made when missing; its parent must exist), with a
// picture of each level's tiles beside them, as one: none is replaced until all are complete on
// disk, so that a failure leaves dir as it was. dir's other files are never touched. Returns false
// with a one-line message in error.
bool write_dump(const Document &doc, const char *dir, std::string &error);
// Reads the files of a dump from dir; their names are their paths. Returns false with a one-line
// message in error.
bool read_dump(const char *dir, std::vector<TextFile> &files, std::string &error);

// ---- Working together ---------------------------------------------------------------------------

// What differs from a to b, in the words of the editor, a line each: each line of the dump that
// changed, one per object changed, added or removed, then each run of bytes that no line stands for.
// Empty when the images are equal.
void diff_images(const Document &a, const Document &b, std::vector<std::string> &out);
// The dump of the image as one text: each file under a line "==== NAME".
std::string dump_stream(const Document &doc);

// A three-way merge of images (ROM_FILE_SIZE bytes each) into out: the dumps merged line by line,
// the object lines of a screen as lines of text, built onto base (where either side's values pass as
// base's do), and the bytes that no line stands for merged byte by byte. Each conflict is a line in
// the diff's words, "level 3 screen 2 row 5: base ..., ours ..., theirs ...", a refusal of the build
// among them. With a winner, its side is taken at each conflict.
enum MergeWinner { MERGE_NO_WINNER, MERGE_OURS, MERGE_THEIRS };
enum MergeOutcome {
    MERGE_CLEAN,       // out holds the merge
    MERGE_RESOLVED,    // out holds the merge, the winner taken at each conflict
    MERGE_CONFLICTS,   // no winner: out is unspecified
    MERGE_FAILED,      // error says why
};
MergeOutcome merge_images(const unsigned char *base, const unsigned char *ours, const unsigned char *theirs,
                          MergeWinner winner, unsigned char *out, std::vector<std::string> &conflicts,
                          std::string &error);

// What the game may not take, found in an image: errors for the values no editor writes (which
// brimox build refuses: colours of 0x40 or more, objects off the level's screens or out of screen
// order, below the screen view, of type 0xFF, or behind an unused entry), warnings for the rest
// (colour 0x0D, metatiles outside the level's strip, a layout map without its closing 0 in its area
// or whose path holds more screens than the level has), and with `unused` notes of the metatiles
// and blocks that no screen uses. In the order of the image's data.
enum FindingKind { FINDING_ERROR, FINDING_WARNING, FINDING_NOTE };
struct Finding {
    FindingKind kind;
    std::string place;   // "level 3 screen 2 cell 4,5"
    std::string text;
};
void check_image(const Document &doc, bool unused, std::vector<Finding> &out);
// "level 3 screen 2 cell 4,5: warning: metatile $A0 is outside the level's strip ($00-$8F)"
std::string finding_line(const Finding &f);

// The document: the image being edited, always in the form a save writes, with the journal of its
// edits, the file it came from and the file's identity, and the level table it is read by.
//
// One way in for edits: every change of the image is a write of a Step, a scoped object that one
// action of the user (a placement, an object command, a colour assignment, a quarter step) opens
// and that closes when it goes out of scope, also when the action is left early. A closed step is
// one undo step: the journal keeps the old and new value of each byte it changed, in runs of
// neighbouring bytes, so that a long session costs about one byte per changed byte and no copy of
// the image. Nothing else writes the image once editing has started, apart from undo and redo.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"
#include "rom/rom.h"

// Where a step was made: the level and the screen shown.
struct EditPlace {
    unsigned char level;
    unsigned char screen;
};

// The journal's record of the steps; the document owns it, Step and undo work on it.
struct Journal {
    struct Change {           // one byte change as the open step gathers it
        uint32_t offset;
        unsigned char old_value;
        unsigned char new_value;
    };
    struct Run {              // bytes offset .. offset + length - 1 of a packed step
        uint32_t offset;
        uint32_t length;
    };
    struct Entry {
        uint32_t first_run;
        uint32_t run_count;
        uint32_t first_value; // index in values of the step's first byte
        uint32_t serial;      // tells the steps made after a mark from older ones
        EditPlace place;
    };
    std::vector<Run> runs;
    std::vector<unsigned char> values;   // per byte of a run, the value the image does not hold
    std::vector<Entry> steps;
    std::vector<std::string> names;      // per step, what it did in the user's words
    std::vector<Change> open_changes;
    size_t done = 0;                     // steps[0, done) are applied; the rest can be redone
    bool open = false;
    EditPlace open_place = {0, 0};
    std::string open_name;
    uint32_t next_serial = 0;
};

class Document {
public:
    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    ~Document();

    // Allocates the image buffer (ROM_FILE_SIZE bytes); false when out of memory.
    bool allocate();

    // The image, header included: exactly the bytes a save writes.
    const unsigned char *image() const { return image_; }
    // The base of every ROM offset: the image behind its 16-byte header.
    const unsigned char *rom() const { return image_ + ROM_HEADER_SIZE; }
    unsigned char byte(uint32_t offset) const { return image_[ROM_HEADER_SIZE + offset]; }

    // The image to fill before editing starts: the load, the demo images, the tests. Every edit
    // goes through a Step. The journal is emptied, and the filled image counts as the file's.
    unsigned char *fill();
    // After a save: the file holds the image as it is now.
    void mark_saved();
    // True when the image differs from the file as last read or saved, in any byte.
    bool differs_from_file() const { return differing_ > 0; }

    std::string path = ROM_FILE_NAME;    // the file, as the command line or the file selector named it
    FileIdentity identity = {};          // what the file was when read or last saved
    const LevelInfo *levels = level_table;
    Journal journal;

private:
    friend class Step;
    friend struct JournalAccess;   // undo and redo (rom/journal.cpp)
    // Every change of an image byte, so that the difference from the file is always known.
    void set_byte(uint32_t offset, unsigned char value);

    unsigned char *image_ = nullptr;
    // The bytes the file holds where the image was written since it was read or saved, and how
    // many of those differ from the image now.
    std::unordered_map<uint32_t, unsigned char> file_values_;
    size_t differing_ = 0;
};

// One step of edits. Opened by the command that makes it, one at a time; closed by its destructor,
// which packs its changes into one undo step (none when every byte ends as it began) and drops the
// steps that were undone before it. Its name says what it did, as undo and redo tell it ("place $1a
// at 3,4", "paint 7 cells").
class Step {
public:
    Step(Document &doc, EditPlace place, std::string name = std::string());
    ~Step();
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;

    // The edit of the byte at ROM offset `offset`.
    void write(uint32_t offset, unsigned char value);
    // Names the step anew, once it is known what it did (a stroke, when it ends).
    void rename(std::string name);
    const Document &doc() const { return doc_; }

private:
    Document &doc_;
};

// Undo and redo: restore the bytes of the last step (or apply again the next undone one) and tell
// where it was made and, with name, what it was. Only the steps made after `mark` count (0: every
// step). Return 0 when there is none.
int undo_step(Document &doc, uint32_t mark, EditPlace *place, std::string *name = nullptr);
int redo_step(Document &doc, uint32_t mark, EditPlace *place, std::string *name = nullptr);
// A mark of the journal as it stands: an editor takes one when it opens, so that its undo keys
// reach only the steps made in it.
uint32_t journal_mark(const Document &doc);
bool undo_available(const Document &doc);
bool redo_available(const Document &doc);

// Observation for tests and benchmarks.
size_t journal_step_count(const Document &doc);   // steps undo can reach plus those redo can reach
size_t journal_memory(const Document &doc);       // bytes the journal holds
// Calls fn for every byte change that the steps undo can reach hold, oldest first.
void journal_each_change(const Document &doc,
                         void (*fn)(uint32_t offset, unsigned char old_value, unsigned char new_value,
                                    void *context),
                         void *context);

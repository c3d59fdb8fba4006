// The edit journal: steps of byte changes in the image's file form. A step is gathered while it is
// open and packed when it closes: its changes are sorted by offset, a byte written twice keeps its
// first old value, and neighbouring bytes form runs that share one header. Each byte of a run keeps
// one value, the one the image does not hold: the old value while the step is applied, the new one
// while it is undone. Undo and redo both swap it with the image. So a long session costs about one
// byte per changed byte and no copy of the image.
#include "rom/journal.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "rom/rom.h"

namespace {

// One byte change as the open step gathers it.
struct Change {
    uint32_t offset;         // ROM offset in the file form
    unsigned char old_value;
    unsigned char new_value;
};

// Bytes offset .. offset + length - 1 of a packed step; their other values stand in `values`, in
// offset order.
struct Run {
    uint32_t offset;
    uint32_t length;
};

struct Step {
    uint32_t first_run;
    uint32_t run_count;
    uint32_t first_value;    // index in values of the step's first byte
    uint32_t serial;         // tells the steps made after a journal_mark from older ones
    EditPlace place;
};

// Unchanged bytes of up to this many between two changed ones join their runs: a run header costs
// as much as four value pairs.
constexpr uint32_t RUN_GAP = 4;

std::vector<Run> runs;
std::vector<unsigned char> values;   // the values the image does not hold, run by run
std::vector<Step> steps;
std::vector<Change> open_changes;
size_t done = 0;                     // steps[0, done) are applied; the rest can be redone
int open_depth = 0;
uint32_t next_serial = 0;
EditPlace open_place;

// While level 12's first alternate colour set is swapped in, the three bytes at entries 9-11 of its
// palette block hold that set, whose file place is LEVEL12_ALT_COLOURS, and the level's own entries
// live in saved_colours. Maps a ROM offset of the file form to where that byte is now.
unsigned char *current_place(uint32_t offset)
{
    if (alt_colours_on) {
        const uint32_t block = static_cast<uint32_t>(level_rom_palette - rom) + 9;
        if (offset >= block && offset < block + 3)
            return saved_colours + (offset - block);
        if (offset >= LEVEL12_ALT_COLOURS && offset < LEVEL12_ALT_COLOURS + 3)
            return rom + block + (offset - LEVEL12_ALT_COLOURS);
    }
    return rom + offset;
}

// The inverse: the file form offset of the image byte at `at`.
uint32_t file_offset(const unsigned char *at)
{
    const uint32_t offset = static_cast<uint32_t>(at - rom);
    if (alt_colours_on) {
        const uint32_t block = static_cast<uint32_t>(level_rom_palette - rom) + 9;
        if (offset >= block && offset < block + 3)
            return LEVEL12_ALT_COLOURS + (offset - block);
    }
    return offset;
}

void drop_redo()
{
    if (done < steps.size()) {
        runs.resize(steps[done].first_run);
        values.resize(steps[done].first_value);
        steps.resize(done);
    }
}

// Appends the change of the byte at `offset`, whose old value it was, to the runs of the last
// step, which must be the last in the arrays.
void append_change(uint32_t offset, unsigned char old_value)
{
    Step &s = steps.back();
    if (s.run_count > 0) {
        Run &r = runs.back();
        const uint32_t end = r.offset + r.length;
        if (offset >= end && offset - end <= RUN_GAP) {
            for (uint32_t o = end; o < offset; o++)   // the bytes between, unchanged
                values.push_back(file_byte(o));
            r.length = offset + 1 - r.offset;
            values.push_back(old_value);
            return;
        }
    }
    runs.push_back({offset, 1});
    s.run_count++;
    values.push_back(old_value);
}

// Packs the open step's changes into a step of its own. A byte written more than once counts with
// its first old and its last new value; a step whose bytes all end as they were is no step, and
// leaves the redo steps alone.
void close_step()
{
    std::stable_sort(open_changes.begin(), open_changes.end(),
                     [](const Change &a, const Change &b) { return a.offset < b.offset; });
    size_t kept = 0;
    for (size_t i = 0; i < open_changes.size();) {
        Change c = open_changes[i];
        for (i++; i < open_changes.size() && open_changes[i].offset == c.offset; i++)
            c.new_value = open_changes[i].new_value;
        if (c.old_value != c.new_value)
            open_changes[kept++] = c;
    }
    open_changes.resize(kept);
    if (kept == 0)
        return;
    drop_redo();
    steps.push_back({static_cast<uint32_t>(runs.size()), 0, static_cast<uint32_t>(values.size()), next_serial++,
                     open_place});
    for (const Change &c : open_changes)
        append_change(c.offset, c.old_value);
    open_changes.clear();
    done = steps.size();
}

// Changes of the image through this file: a reader of the file form can tell that nothing was
// written since it last looked.
unsigned long write_count = 0;

// Swaps the values of step s with the image, which undoes an applied step and redoes an undone
// one. Undo goes through the runs from the last, redo from the first, so that a byte that a
// derived write added to a step again ends right either way.
void swap_step(const Step &s, bool undo)
{
    write_count++;
    uint32_t v = s.first_value;
    if (undo)
        for (uint32_t i = 0; i < s.run_count; i++)
            v += runs[s.first_run + i].length;
    for (uint32_t n = 0; n < s.run_count; n++) {
        const Run &r = runs[s.first_run + (undo ? s.run_count - 1 - n : n)];
        if (undo)
            v -= r.length;
        for (uint32_t k = 0; k < r.length; k++) {
            unsigned char *at = current_place(r.offset + k);
            const unsigned char b = *at;
            *at = values[v + k];
            values[v + k] = b;
        }
        if (!undo)
            v += r.length;
    }
}

} // namespace

void edit_begin()
{
    if (open_depth++ == 0) {
        open_changes.clear();
        open_place = {cur_level, cur_screen};
    }
}

void edit_end()
{
    if (open_depth > 0 && --open_depth == 0)
        close_step();
}

void rom_write(unsigned char *at, unsigned char value)
{
    const bool own_step = open_depth == 0;
    if (own_step)
        edit_begin();
    if (*at != value) {
        open_changes.push_back({file_offset(at), *at, value});
        write_count++;
    }
    *at = value;
    if (own_step)
        edit_end();
}

void rom_write_derived(unsigned char *at, unsigned char value)
{
    // A derived write belongs to the step that made the bytes it copies. With steps undone it would
    // make the redo steps' old values wrong, so they go; with no step before it there is nothing to
    // undo it with, and it stays as navigation made it.
    if (*at != value && done > 0 && open_depth == 0) {
        drop_redo();
        append_change(file_offset(at), *at);
    }
    if (*at != value)
        write_count++;
    *at = value;
}

unsigned char file_byte(uint32_t offset)
{
    return *current_place(offset);
}

void file_form(unsigned char *out)
{
    memcpy(out, rom_image, ROM_FILE_SIZE);
    if (alt_colours_on) {
        const uint32_t block = static_cast<uint32_t>(level_rom_palette - rom) + 9;
        const uint32_t moved[] = {block, block + 1, block + 2, LEVEL12_ALT_COLOURS, LEVEL12_ALT_COLOURS + 1,
                                  LEVEL12_ALT_COLOURS + 2};
        for (uint32_t offset : moved)
            out[ROM_HEADER_SIZE + offset] = file_byte(offset);
    }
}

int file_form_equals(const unsigned char *file_bytes)
{
    if (!alt_colours_on)
        return memcmp(rom_image, file_bytes, ROM_FILE_SIZE) == 0;
    static unsigned char form[ROM_FILE_SIZE];
    file_form(form);
    return memcmp(form, file_bytes, ROM_FILE_SIZE) == 0;
}

unsigned long image_write_count()
{
    return write_count;
}

int undo_step(EditPlace *place)
{
    return undo_step_since(0, place);
}

int redo_step(EditPlace *place)
{
    return redo_step_since(0, place);
}

uint32_t journal_mark()
{
    return next_serial;
}

int undo_step_since(uint32_t mark, EditPlace *place)
{
    if (done == 0 || open_depth > 0 || steps[done - 1].serial < mark)
        return 0;
    const Step &s = steps[--done];
    swap_step(s, true);
    *place = s.place;
    return 1;
}

int redo_step_since(uint32_t mark, EditPlace *place)
{
    if (done == steps.size() || open_depth > 0 || steps[done].serial < mark)
        return 0;
    const Step &s = steps[done++];
    swap_step(s, false);
    *place = s.place;
    return 1;
}

int undo_available() { return done > 0; }
int redo_available() { return done < steps.size(); }

void journal_clear()
{
    std::vector<Run>().swap(runs);
    std::vector<unsigned char>().swap(values);
    std::vector<Step>().swap(steps);
    std::vector<Change>().swap(open_changes);
    done = 0;
    open_depth = 0;
}

size_t journal_step_count() { return steps.size(); }

size_t journal_memory()
{
    return runs.capacity() * sizeof(Run) + values.capacity() + steps.capacity() * sizeof(Step) +
           open_changes.capacity() * sizeof(Change);
}

void journal_each_change(void (*fn)(uint32_t, unsigned char, unsigned char, void *), void *context)
{
    // The applied steps hold their old values; each new value is what the next step touching the
    // byte found there, or the image holds now. So the steps are walked back from the last.
    std::vector<unsigned char> now(ROM_FILE_SIZE);
    file_form(now.data());
    const unsigned char *image = now.data() + ROM_HEADER_SIZE;
    struct Seen {
        uint32_t offset;
        unsigned char old_value, new_value;
    };
    std::vector<Seen> seen;
    for (size_t n = done; n-- > 0;) {
        const Step &s = steps[n];
        uint32_t v = s.first_value;
        for (uint32_t i = 0; i < s.run_count; i++)
            v += runs[s.first_run + i].length;
        for (uint32_t i = s.run_count; i-- > 0;) {
            const Run &r = runs[s.first_run + i];
            v -= r.length;
            for (uint32_t k = 0; k < r.length; k++) {
                const uint32_t o = r.offset + k;
                if (values[v + k] != image[o])
                    seen.push_back({o, values[v + k], image[o]});
                now[ROM_HEADER_SIZE + o] = values[v + k];
            }
        }
    }
    for (size_t i = seen.size(); i-- > 0;)
        fn(seen[i].offset, seen[i].old_value, seen[i].new_value, context);
}

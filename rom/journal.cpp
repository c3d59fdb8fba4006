// The edit journal: steps of byte changes, kept in two flat arrays so that a long session costs a
// few bytes per change and no copy of the image.
#include "rom/journal.h"

#include <string.h>

#include <vector>

#include "rom/rom.h"

namespace {

struct Change {
    uint32_t offset;         // ROM offset in the file form
    unsigned char old_value;
    unsigned char new_value;
};

struct Step {
    uint32_t first;          // index of its first change
    uint32_t count;
    EditPlace place;
};

std::vector<Change> changes;
std::vector<Step> steps;
size_t done = 0;             // steps[0, done) are applied; the rest can be redone
int open_depth = 0;
bool open_changed = false;   // the open step has recorded a change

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
        changes.resize(steps[done].first);
        steps.resize(done);
    }
}

void record(const unsigned char *at, unsigned char value)
{
    const unsigned char old = *at;
    if (old == value)
        return;
    if (!open_changed) {
        drop_redo();
        steps.push_back({static_cast<uint32_t>(changes.size()), 0, {cur_level, cur_screen}});
        done = steps.size();
        open_changed = true;
    }
    changes.push_back({file_offset(at), old, value});
    steps.back().count++;
}

} // namespace

void edit_begin()
{
    if (open_depth++ == 0)
        open_changed = false;
}

void edit_end()
{
    if (open_depth > 0 && --open_depth == 0)
        open_changed = false;
}

void rom_write(unsigned char *at, unsigned char value)
{
    const bool own_step = open_depth == 0;
    if (own_step)
        edit_begin();
    record(at, value);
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
        changes.push_back({file_offset(at), *at, value});
        steps.back().count++;
    }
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
    for (uint32_t i = 0; i < static_cast<uint32_t>(ROM_FILE_SIZE); i++) {
        const unsigned char b = i < ROM_HEADER_SIZE ? rom_image[i] : file_byte(i - ROM_HEADER_SIZE);
        if (b != file_bytes[i])
            return 0;
    }
    return 1;
}

int undo_step(EditPlace *place)
{
    if (done == 0 || open_depth > 0)
        return 0;
    const Step &s = steps[--done];
    for (uint32_t i = s.count; i-- > 0;) {
        const Change &c = changes[s.first + i];
        *current_place(c.offset) = c.old_value;
    }
    *place = s.place;
    return 1;
}

int redo_step(EditPlace *place)
{
    if (done == steps.size() || open_depth > 0)
        return 0;
    const Step &s = steps[done++];
    for (uint32_t i = 0; i < s.count; i++) {
        const Change &c = changes[s.first + i];
        *current_place(c.offset) = c.new_value;
    }
    *place = s.place;
    return 1;
}

int undo_available() { return done > 0; }
int redo_available() { return done < steps.size(); }

void journal_clear()
{
    changes.clear();
    changes.shrink_to_fit();
    steps.clear();
    steps.shrink_to_fit();
    done = 0;
    open_depth = 0;
    open_changed = false;
}

size_t journal_step_count() { return steps.size(); }

size_t journal_memory()
{
    return changes.capacity() * sizeof(Change) + steps.capacity() * sizeof(Step);
}

void journal_each_change(void (*fn)(uint32_t, unsigned char, unsigned char, void *), void *context)
{
    const size_t end = done == 0 ? 0 : steps[done - 1].first + steps[done - 1].count;
    for (size_t i = 0; i < end; i++)
        fn(changes[i].offset, changes[i].old_value, changes[i].new_value, context);
}

// The one way in for edits of the image, and the journal that keeps them for undo and redo.
//
// Every edit writes the image through rom_write, inside a step that its caller opens with
// edit_begin and closes with edit_end: one step is what the user sees as one action (a placement,
// an object command, a colour assignment, a quarter step). The journal keeps the old and new value
// of each byte a step changed, in runs of neighbouring bytes, in the image's file form: level 12's
// swapped-in colours are recorded at the place a save writes them to, so a step undoes right
// whether or not the swap is in force.
// Writes that are not edits (the stage swaps' moves, the save's staging copy) go around it; the one
// navigation write that changes the file form, level 12's colour copy, is recorded as part of the
// step before it (rom_write_derived).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Where a step was made: the level and the screen shown.
struct EditPlace {
    unsigned char level;
    unsigned char screen;
};

// Opens a step at cur_level, cur_screen. Steps do not nest: an inner begin/end pair is part of
// the outer step.
void edit_begin();
// Closes the step. A step whose bytes all end as they were is dropped; a step that changed any
// drops the steps that were undone before it.
void edit_end();

// The edit of one byte of the image, at `at` (within rom). Writes it and records it in the open
// step; outside a step it is recorded as a step of its own.
void rom_write(unsigned char *at, unsigned char value);
// A write that navigation makes to the image (level 12's colour copy): recorded with the last step
// so that undoing it undoes the copy too; not a step of its own.
void rom_write_derived(unsigned char *at, unsigned char value);

// The file form of one image byte (ROM offset): what a save would write there.
unsigned char file_byte(uint32_t offset);
// The whole file form, ROM_FILE_SIZE bytes with the header: what a save writes.
void file_form(unsigned char *out);
// 1 when the image's file form equals the ROM_FILE_SIZE bytes of a file (header included).
int file_form_equals(const unsigned char *file_bytes);

// Counts the writes that changed the image through rom_write, rom_write_derived, undo and redo.
unsigned long image_write_count();

// Undo and redo: restore the bytes of the last step (or re-apply the next undone one), in file form,
// and tell where it was made. Return 0 when there is nothing to undo or redo, or a step is open.
int undo_step(EditPlace *place);
int redo_step(EditPlace *place);

// A mark of the journal as it stands: the steps made after it are told from the older ones. An
// editor takes one when it starts, so that its undo keys reach only the steps made in it.
uint32_t journal_mark();
// undo_step and redo_step on the steps made after `mark` only: 0 when the step is older.
int undo_step_since(uint32_t mark, EditPlace *place);
int redo_step_since(uint32_t mark, EditPlace *place);

int undo_available();
int redo_available();
void journal_clear();

// Observation for tests and benchmarks.
size_t journal_step_count();     // steps that undo can reach plus those redo can reach
size_t journal_memory();         // bytes the journal holds
// Calls fn for every byte change that the steps undo can reach hold, oldest first.
void journal_each_change(void (*fn)(uint32_t offset, unsigned char old_value, unsigned char new_value,
                                    void *context),
                         void *context);

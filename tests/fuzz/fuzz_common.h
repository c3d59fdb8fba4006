// What the fuzz targets share: the editor's start-up without a display, the base images, the
// patches that an input lays over a base image, and the scripted input poll.
//
// Patch records. A target reads them from its input; each is
//   byte 0      the region (modulo the region count, see fuzz_common.cpp), for "anywhere" also
//               the high part of the offset;
//   byte 1      the level whose region it is (modulo 14);
//   bytes 2-3   the offset within the region, little endian, modulo its size;
//   byte 4      the length minus one (1-256 bytes);
//   bytes 5-... the bytes, laid over the image from there (an input that ends early gives fewer).
// So a few bytes reach the tables that level loading, rendering and the editors read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "editors/session.h"

// Starts Allegro without a display with a session whose back buffer is `screen`; makes the base
// images. Once per process; aborts when that fails. The session's file cannot be written, nor its
// state folder, so no target ever writes a file.
void fuzz_start();
Session &fuzz_session();

enum FuzzBase { BASE_ZERO, BASE_FF, BASE_DEMO, BASE_SEED7, BASE_COUNT };

// The editor as after start-up, before any level is loaded, on a copy of base image `base`:
// every state cleared, the main display open with its frames drawn, no key or button held, no
// script.
void fuzz_fresh_editor(int base);
// The end of a run: frees what the run allocated (the journal), so that libFuzzer sees as many
// frees as allocations and has no leak to look for.
void fuzz_end_run();

// Reads up to max_records patch records from data and lays them over the image, which then counts
// as the file's.
// Returns the number of bytes they took.
size_t fuzz_patch_image(const uint8_t *data, size_t size, int max_records);
// The same over an image of ROM_FILE_SIZE bytes of the target's own.
size_t fuzz_patch_bytes(unsigned char *image, const uint8_t *data, size_t size, int max_records);
// An image of ROM_FILE_SIZE bytes: base `which` (FuzzBase), or random bytes from BASE_COUNT on.
const std::vector<unsigned char> &fuzz_image(int which);

// The scripted input: poll_input plays the next event into the session, one a pass.
enum FuzzEventKind { EV_KEY_DOWN, EV_KEY_UP, EV_MOVE, EV_BUTTONS, EV_SHIFTS, EV_NOTHING };
void fuzz_script_clear();
void fuzz_script_add(FuzzEventKind kind, int a, int b = 0);
size_t fuzz_script_left();

// Appends the events that data spells, two bytes each (see fuzz_common.cpp), up to max_events.
// Every key of the main loop and the editors but F5 (the fuzzers write no image file), with Shift
// and Ctrl, pointer moves over the whole display, buttons and clicks.
void fuzz_script_from(const uint8_t *data, size_t size, size_t max_events);
// Passes of the loop until the script is played; the end of the session (Escape) ends nothing
// here, the next events go on.
void fuzz_run_script();

// libFuzzer target: a session of scripted input events through the main loop and every modal
// editor it opens, on the generated image of seed 7 patched in a few places, from level 0.
//
// Input: byte 0 gives the number of patch records (modulo 4); the records follow
// (tests/fuzz/fuzz_common.h), then input events, two bytes each, thousands of them.
//
// Checked besides the sanitizers: every change the session made to the image is in the journal.
// Undoing every step gives back the image as loaded, and redoing as many the image as the session
// left it (steps it undid itself stay undone), both in file form; only the second copy of level
// 12's colours, which navigation keeps up to date without a step to record it in, is left out of
// the first comparison.
#include <allegro.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "rom/journal.h"
#include "rom/rom.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t MAX_EVENTS = 8192;

std::vector<unsigned char> loaded(ROM_FILE_SIZE), ended(ROM_FILE_SIZE), now(ROM_FILE_SIZE);

// The file form now equals `image`, the second copy of level 12's colours left out.
bool file_form_is(const std::vector<unsigned char> &image)
{
    file_form(now.data());
    memcpy(&now[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS], &image[ROM_HEADER_SIZE + LEVEL12_SYNC_COLOURS], 3);
    return now == image;
}

void run_session()
{
    try {
        for (;;) {
            const size_t left = fuzz_script_left();
            main_loop_step();   // Escape ends nothing here: the session goes on with the next event
            if (fuzz_script_left() == left)
                poll_input();   // a pass that polled nothing (Escape, a command that did nothing)
        }
    } catch (const FuzzInputEnd &) {
        // The script ran out in the main loop, an editor or a wait.
    }
    // A step left open by the unwinding is closed as the command would have closed it.
    for (int i = 0; i < 8; i++)
        edit_end();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return -1;
    fuzz_fresh_editor(BASE_SEED7);
    const size_t patched = 1 + fuzz_patch_image(data + 1, size - 1, data[0] % 4);
    cur_level = 0;
    load_level();
    file_form(loaded.data());
    remember_file_bytes(loaded.data());

    fuzz_script_from(data + patched, size - patched, MAX_EVENTS);
    run_session();

    file_form(ended.data());
    EditPlace place;
    int undone = 0;
    while (undo_step(&place))
        undone++;
    if (!file_form_is(loaded))
        abort();   // a change that undo does not take back
    for (int i = 0; i < undone; i++)
        if (!redo_step(&place))
            abort();   // a step undone that redo cannot take up again
    file_form(now.data());
    if (now != ended)
        abort();   // redo does not give back what the session made
    fuzz_end_run();
    return 0;
}

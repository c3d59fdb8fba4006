// libFuzzer target: a session of scripted input events through the main loop and every modal
// editor it opens, on the generated image of seed 7 patched in a few places, from level 0.
//
// Input: byte 0 gives the number of patch records (modulo 4); the records follow
// (tests/fuzz/fuzz_common.h), then input events, two bytes each, thousands of them.
//
// Checked besides the sanitizers: every change the session made to the image is in the journal.
// Undoing every step gives back the image as loaded, byte for byte, and redoing as many the image
// as the session left it (steps it undid itself stay undone).
#include <allegro.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t MAX_EVENTS = 8192;

std::vector<unsigned char> loaded(ROM_FILE_SIZE), ended(ROM_FILE_SIZE);

bool image_is(const Document &doc, const std::vector<unsigned char> &image)
{
    return memcmp(doc.image(), image.data(), ROM_FILE_SIZE) == 0;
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
    Session &s = fuzz_session();
    load_level(s, 0);
    memcpy(loaded.data(), s.doc.image(), ROM_FILE_SIZE);

    fuzz_script_from(data + patched, size - patched, MAX_EVENTS);
    fuzz_run_script();

    memcpy(ended.data(), s.doc.image(), ROM_FILE_SIZE);
    EditPlace place;
    int undone = 0;
    while (undo_step(s.doc, 0, &place))
        undone++;
    if (!image_is(s.doc, loaded) || s.doc.differs_from_file())
        abort();   // a change that undo does not take back
    for (int i = 0; i < undone; i++)
        if (!redo_step(s.doc, 0, &place))
            abort();   // a step undone that redo cannot take up again
    if (!image_is(s.doc, ended))
        abort();   // redo does not give back what the session made
    fuzz_end_run();
    return 0;
}

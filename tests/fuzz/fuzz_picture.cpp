// libFuzzer target: the full-screen picture of a patched image, rendered and then edited with
// scripted input in its attribute editor and, from there, the palette editor on its colours.
//
// Input: byte 0 chooses the base image (modulo 4) and the number of patch records (byte 0 / 4,
// modulo 5); the records follow (tests/fuzz/fuzz_common.h), then input events, two bytes each.
//
// Checked besides the sanitizers: the editors changed no byte of the image outside the picture's
// attribute table and its palette.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/picture_editor.h"
#include "render/render.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

std::vector<unsigned char> before(ROM_SIZE);

// The image equals `before` outside the picture's attribute table and palette.
bool only_picture_changed(const Document &doc)
{
    const uint32_t editable[][2] = {{picture_info.attr_table_offset, 64}, {picture_info.palette_offset, 32}};
    for (const auto &e : editable)
        memcpy(&before[e[0]], doc.rom() + e[0], e[1]);
    return memcmp(before.data(), doc.rom(), ROM_SIZE) == 0;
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
    fuzz_fresh_editor(data[0] % BASE_COUNT);
    const size_t patched = 1 + fuzz_patch_image(data + 1, size - 1, (data[0] / BASE_COUNT) % 5);
    Session &s = fuzz_session();
    load_level(s, 0);
    memcpy(before.data(), s.doc.rom(), ROM_SIZE);

    fuzz_script_from(data + patched, size - patched, 4096);
    render_picture(s.doc, s.view);
    push_mode(s, picture_mode);
    // Enter leaves the picture editor for the main display, whose keys are not this target's: the
    // script goes on in the picture editor again.
    while (fuzz_script_left() > 0) {
        if (top_mode(s).mode == &main_mode)
            push_mode(s, picture_mode);
        loop_pass(s);
    }
    if (!only_picture_changed(s.doc))
        abort();   // an edit outside the picture's attributes and colours
    fuzz_end_run();
    return 0;
}

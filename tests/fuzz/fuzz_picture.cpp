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

#include "editors/editors.h"
#include "rom/rom.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

std::vector<unsigned char> before(ROM_SIZE);

// The image equals `before` outside the picture's attribute table and palette.
bool only_picture_changed()
{
    const uint32_t editable[][2] = {{picture_info.attr_table_offset, 64}, {picture_info.palette_offset, 32}};
    for (const auto &e : editable)
        memcpy(&before[e[0]], rom + e[0], e[1]);
    return memcmp(before.data(), rom, ROM_SIZE) == 0;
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
    cur_level = 0;
    load_level();
    memcpy(before.data(), rom, ROM_SIZE);

    fuzz_script_from(data + patched, size - patched, 4096);
    try {
        render_picture();
        picture_editor();
    } catch (const FuzzInputEnd &) {
        // The script ran out inside an editor.
    }
    if (!only_picture_changed())
        abort();   // an edit outside the picture's attributes and colours
    fuzz_end_run();
    return 0;
}

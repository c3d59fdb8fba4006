// libFuzzer target: one level of a patched image through level loading, navigation over every
// screen forward and back with the stage swaps, the object views and markers of every screen it
// reaches, the jump to a screen that undo and redo make, and the decoding of the layout map.
//
// Input: byte 0 chooses the level (modulo 14) and the base image (byte 0 / 14, modulo 4); byte 1
// a screen at which navigation is compared with the direct jump, besides the last one; then up to
// eight patch records (tests/fuzz/fuzz_common.h).
//
// Checked besides the sanitizers: the screens that navigation reaches are shown the same way by the
// direct jump (show_edit_place): the same screen, layout bytes, tiles, colours and tile maps.
#include <allegro.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "editors/editors.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// What makes the screen the editor shows: its place in the level and what it is drawn from.
struct ShownScreen {
    unsigned char screen;
    const unsigned char *layout;
    unsigned char tiles[4096];
    unsigned char palette[32];
    unsigned char tile_map[1024];
    unsigned char pal_map[1024];
    unsigned char alt_colours_on;
};

void take(ShownScreen *s)
{
    s->screen = cur_screen;
    s->layout = layout_ptr;
    memcpy(s->tiles, chr_tiles, sizeof s->tiles);
    memcpy(s->palette, level_palette, sizeof s->palette);
    memcpy(s->tile_map, screen_tile_map, sizeof s->tile_map);
    memcpy(s->pal_map, screen_pal_map, sizeof s->pal_map);
    s->alt_colours_on = alt_colours_on;
}

bool same(const ShownScreen &a, const ShownScreen &b)
{
    return a.screen == b.screen && a.layout == b.layout && a.alt_colours_on == b.alt_colours_on &&
           memcmp(a.tiles, b.tiles, sizeof a.tiles) == 0 && memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
           memcmp(a.tile_map, b.tile_map, sizeof a.tile_map) == 0 &&
           memcmp(a.pal_map, b.pal_map, sizeof a.pal_map) == 0;
}

ShownScreen navigated[2], jumped;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return -1;
    const int level = data[0] % LEVEL_COUNT;
    fuzz_fresh_editor(data[0] / LEVEL_COUNT);
    fuzz_patch_image(data + 2, size - 2, 8);

    cur_level = static_cast<unsigned char>(level);
    load_level();
    const int screens = static_cast<unsigned char>(level_table[level].screen_count);

    // Every screen forward, then back to the first. Each step builds the object views of the
    // screen it reaches and draws their markers. The screen at step data[1] and the last one are
    // taken to compare with the jump.
    const int compare_at = data[1] % screens;
    for (int s = 0; s < screens; s++) {
        if (s == compare_at)
            take(&navigated[0]);
        change_screen(1);
    }
    take(&navigated[1]);
    for (int s = 0; s < screens; s++)
        change_screen(0);

    decode_layout_map();   // the view that draws it is the session target's (F12)

    for (const ShownScreen &n : navigated) {
        show_edit_place(static_cast<unsigned char>(level), n.screen);
        take(&jumped);
        if (!same(n, jumped))
            abort();   // the jump shows another screen than navigation did
    }
    fuzz_end_run();
    return 0;
}

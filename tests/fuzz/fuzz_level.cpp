// libFuzzer target: one level of a patched image through level loading, navigation over every
// screen forward and back with the stage swaps, the object views and markers of every screen it
// reaches, the jump to a screen that undo and redo make, and the decoding of the layout map.
//
// Input: byte 0 chooses the level (modulo 14) and the base image (byte 0 / 14, modulo 4); byte 1
// a screen at which navigation is compared with the direct jump, besides the last one; then up to
// eight patch records (tests/fuzz/fuzz_common.h).
//
// Checked besides the sanitizers: the screens that navigation reaches are shown the same way by the
// direct jump (show_edit_place): the same screen, layout bytes, tiles, colours and tile maps; and
// no byte of the image changes.
#include <allegro.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "editors/editors.h"
#include "render/render.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// What makes the screen the editor shows: its place in the level and what it is drawn from.
struct ShownScreen {
    unsigned char screen;
    uint32_t layout;
    unsigned char tiles[4096];
    unsigned char palette[32];
    unsigned char tile_map[1024];
    unsigned char pal_map[1024];
    unsigned char alt_colours_on;
};

void take(const View &v, ShownScreen *s)
{
    s->screen = v.cur_screen;
    s->layout = current_layout(v);
    memcpy(s->tiles, v.chr_tiles, sizeof s->tiles);
    memcpy(s->palette, v.level_palette, sizeof s->palette);
    memcpy(s->tile_map, v.screen_tile_map, sizeof s->tile_map);
    memcpy(s->pal_map, v.screen_pal_map, sizeof s->pal_map);
    s->alt_colours_on = v.alt_colours_on;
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
    Session &session = fuzz_session();
    View &v = session.view;
    std::vector<unsigned char> loaded(session.doc.image(), session.doc.image() + ROM_FILE_SIZE);

    load_level(session, static_cast<unsigned char>(level));
    const int screens = static_cast<unsigned char>(level_table[level].screen_count);

    // Every screen forward, then back to the first. Each step builds the object views of the
    // screen it reaches and draws their markers. The screen at step data[1] and the last one are
    // taken to compare with the jump.
    const int compare_at = data[1] % screens;
    for (int s = 0; s < screens; s++) {
        if (s == compare_at)
            take(v, &navigated[0]);
        change_screen(session, {1});
    }
    take(v, &navigated[1]);
    for (int s = 0; s < screens; s++)
        change_screen(session, {0});

    unsigned char grid[LAYOUT_GRID_SIZE * LAYOUT_GRID_SIZE];   // drawn by the session target (F12)
    decode_layout_map(session.doc, v.layout_map_offset, grid);

    for (const ShownScreen &n : navigated) {
        show_edit_place(session, {static_cast<unsigned char>(level), n.screen});
        take(v, &jumped);
        if (!same(n, jumped))
            abort();   // the jump shows another screen than navigation did
    }
    if (memcmp(loaded.data(), session.doc.image(), ROM_FILE_SIZE) != 0)
        abort();   // navigation wrote the image
    fuzz_end_run();
    return 0;
}

// libFuzzer target: arbitrary cartridge images through level loading, rendering, the object
// markers, screen navigation with the stage swaps and the layout map of every level, the picture,
// and then a session of input events made from the same bytes, through the main loop and every
// editor it opens.
//
// Input format. An input of at least 262160 bytes is the image itself (its first 262160 bytes).
// A shorter one is a patch over a base image:
//   byte 0       base image: 0 all zero, 1 all 0xFF, 2 the demo image, 3 the generated image of seed 7
//                (taken modulo 4);
//   bytes 1-3    file offset of the patch, little endian, modulo 262160;
//   bytes 4-...  the patch, laid over the base from that offset on, wrapping at the end of the file.
// So a few bytes can reach any table of the image, and whole images can be fuzzed too.
//
// The input bytes are read a second time as a script of input events (see script_from). poll_input,
// which every polling loop calls, plays it and throws when it runs out, so a loop that still waits
// unwinds back here instead of hanging the fuzzer. F5 is left out: the fuzzer writes no files.
#include <allegro.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "objects/objects.h"
#include "render/render.h"
#include "rom/rom.h"
#include "tools/demo_image.h"

namespace {

struct WaitedForInput {};

constexpr int BASE_COUNT = 4;
std::vector<unsigned char> bases[BASE_COUNT];

void start_once()
{
    static bool started = false;
    if (started)
        return;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        abort();
    set_color_depth(8);
    if (!allocate_buffers() || !create_bitmaps())
        abort();
    screen = back_buffer;   // no display: what the editor draws stays in the back buffer
    for (auto &b : bases)
        b.resize(ROM_FILE_SIZE);
    memset(bases[0].data(), 0x00, ROM_FILE_SIZE);
    memset(bases[1].data(), 0xFF, ROM_FILE_SIZE);
    make_demo_image(bases[2].data(), DEMO_SEED);
    make_demo_image(bases[3].data(), 7);
    started = true;
}

void form_image(const uint8_t *data, size_t size)
{
    if (size >= static_cast<size_t>(ROM_FILE_SIZE)) {
        memcpy(rom_image, data, ROM_FILE_SIZE);
        return;
    }
    const int base = size > 0 ? data[0] % BASE_COUNT : 0;
    memcpy(rom_image, bases[base].data(), ROM_FILE_SIZE);
    if (size < 4)
        return;
    size_t at = (data[1] | data[2] << 8 | data[3] << 16) % ROM_FILE_SIZE;
    for (size_t i = 4; i < size; i++) {
        rom_image[at] = data[i];
        at = (at + 1) % ROM_FILE_SIZE;
    }
}

struct Event {
    int kind;   // 0 key down, 1 key up, 2 pointer, 3 buttons, 4 Shift and Ctrl
    int a, b;
};
std::vector<Event> script;
size_t script_at = 0;

const int fuzz_keys[] = {KEY_ESC,   KEY_F1,    KEY_F2,   KEY_PGUP, KEY_PGDN,  KEY_INSERT, KEY_DEL,
                         KEY_HOME,  KEY_END,   KEY_LEFT, KEY_RIGHT, KEY_UP,   KEY_DOWN,   KEY_TAB,
                         KEY_TILDE, KEY_F9,    KEY_F10,  KEY_F11,  KEY_A,     KEY_F12,    KEY_ENTER,
                         KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_Z,   KEY_Y};
constexpr int FUZZ_KEY_COUNT = sizeof fuzz_keys / sizeof fuzz_keys[0];

// Two bytes make one event: the first chooses its kind, the second its key, position or buttons.
void script_from(const uint8_t *data, size_t size)
{
    script.clear();
    script_at = 0;
    for (size_t i = 0; i + 1 < size && script.size() < 4096; i += 2) {
        const int v = data[i + 1];
        switch (data[i] % 5) {
        case 0: script.push_back({0, fuzz_keys[v % FUZZ_KEY_COUNT], 0}); break;
        case 1: script.push_back({1, fuzz_keys[v % FUZZ_KEY_COUNT], 0}); break;
        case 2: script.push_back({2, (v * 5) / 4, ((data[i] >> 3) * 240) / 32 + v % 8}); break;
        case 3: script.push_back({3, v & 3, 0}); break;
        case 4: script.push_back({4, v & 3, 0}); break;   // Shift, Ctrl
        }
    }
}

void release_everything()
{
    memset(const_cast<char *>(key), 0, KEY_MAX);
    key_shifts = 0;
    mouse_x = 300;
    mouse_y = 200;
    mouse_b = 0;
}

// Every screen of the level forward, then back to screen 0, with the stage swaps on the way.
void walk_screens()
{
    const int screens = static_cast<unsigned char>(level_table[cur_level].screen_count);
    for (int s = 0; s < screens; s++)
        change_screen(1);
    for (int s = 0; s < screens; s++)
        change_screen(0);
}

// The steps run on every level of the image, in this order.
void exercise_level(int level)
{
    cur_level = static_cast<unsigned char>(level);
    load_level();                       // state, tiles, palette, screen 0, strip, objects, redraw
    render_screen();
    render_strip();                     // the strip's next page
    const int screens = static_cast<unsigned char>(level_table[level].screen_count);
    for (int s = 0; s < screens; s++) { // the object views and markers of every screen
        build_object_views(&list256, &list64, s);
        draw_objects(&list256, 0, 0);
        draw_objects(&list64, 0, 1);
    }
    build_object_views(&list256, &list64, cur_screen);
    redraw_display();
    draw_layout_map();
}

} // namespace

// Plays the next event of the script; when there is none, the waiting loop ends here.
void poll_input()
{
    if (script_at >= script.size())
        throw WaitedForInput();
    const Event &e = script[script_at++];
    switch (e.kind) {
    case 0: key[e.a] = 1; break;
    case 1: key[e.a] = 0; break;
    case 2: mouse_x = e.a; mouse_y = e.b; break;
    case 3: mouse_b = e.a; break;
    case 4: key_shifts = (e.a & 1 ? KB_SHIFT_FLAG : 0) | (e.a & 2 ? KB_CTRL_FLAG : 0); break;
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    start_once();
    clear_editor_state();
    form_image(data, size);
    rom = rom_image + ROM_HEADER_SIZE;
    text_mode(13);
    clear_to_color(back_buffer, 13);
    draw_frames();
    release_everything();
    script.clear();
    script_at = 0;
    try {
        for (int level = 0; level < LEVEL_COUNT; level++)
            exercise_level(level);
        // Walking every screen is the slow step: one level per input, chosen by its last byte.
        cur_level = static_cast<unsigned char>(size > 0 ? data[size - 1] % LEVEL_COUNT : 12);
        load_level();
        walk_screens();
        render_picture();
        show_picture(63);
    } catch (const WaitedForInput &) {
        // Nothing above waits for input; should a step start to, the run goes on below.
    }

    // A session: the same bytes as input events, through the main loop from level 0.
    release_everything();
    cur_level = 0;
    load_level();
    script_from(data, size);
    try {
        for (int pass = 0; pass < 20000 && script_at < script.size(); pass++)
            if (main_loop_step())
                break;
    } catch (const WaitedForInput &) {
        // The script ran out inside an editor or a release wait.
    }
    return 0;
}

// The start-up, base images, patch records and input script that the fuzz targets share.
#include "tests/fuzz/fuzz_common.h"

#include <allegro.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "render/render.h"
#include "tools/demo_image.h"

namespace {

std::vector<unsigned char> bases[BASE_COUNT];

struct Event {
    FuzzEventKind kind;
    int a, b;
};
std::vector<Event> script;
size_t script_at = 0;
Session *session;

// The regions a patch record can name: where a level's tables begin and how far they reach.
enum Region {
    R_LAYOUT, R_ATTRS, R_PALETTE, R_LEVEL_TILES, R_OBJECTS, R_METATILES, R_LAYOUT_MAP, R_SHARED_TILES,
    R_STAGE_SWAPS, R_PICTURE, R_PICTURE_TILES, R_ANYWHERE, REGION_COUNT
};

struct Span {
    uint32_t start;
    uint32_t size;
};

Span region_span(int region, int level)
{
    const LevelInfo &row = level_table[level];
    const uint32_t bank_tiles = level_table[bank_row(level)].tiles_offset;
    switch (region) {
    case R_LAYOUT: return {row.layout_offset, 64 * 32};
    case R_ATTRS: return {row.attr_offset, 256};
    case R_PALETTE: return {row.palette_offset, 32 + 16 * 4};
    case R_LEVEL_TILES: return {row.tiles_offset, 0xA00};
    case R_OBJECTS: return {bank_tiles + 0x1600, 0x500};
    case R_METATILES: return {row.metatile_offset, 0x400};
    case R_LAYOUT_MAP: return {bank_tiles + 0x1400, 0x200};
    case R_SHARED_TILES: return {SHARED_TILES_OFFSET, 0x600};
    case R_STAGE_SWAPS: return {LEVEL10_ALT_PALETTE, 64};   // the alternate palette block
    case R_PICTURE: return {picture_info.name_table_offset, 1024};
    case R_PICTURE_TILES: return {picture_info.tiles_offset, 0x1000};
    default: return {0, ROM_SIZE};
    }
}

} // namespace

void fuzz_start()
{
    static bool started = false;
    if (started)
        return;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        abort();
    set_color_depth(8);
    session = new Session;
    if (!session->doc.allocate() || !create_view_bitmaps(session->view))
        abort();
    screen = session->view.back_buffer;   // no display: what is drawn stays in the back buffer
    // Escape with edits keeps them in FILE.unsaved, else in the state folder, else in the temporary
    // folder: none can be made, since /dev/null is no folder, for root either.
    session->doc.path = "/dev/null/brimox-fuzz/megaman2.nes";
    setenv("XDG_STATE_HOME", "/dev/null/brimox-fuzz", 1);
    setenv("TMPDIR", "/dev/null/brimox-fuzz", 1);
    for (auto &b : bases)
        b.resize(ROM_FILE_SIZE);
    memset(bases[BASE_ZERO].data(), 0x00, ROM_FILE_SIZE);
    memset(bases[BASE_FF].data(), 0xFF, ROM_FILE_SIZE);
    make_demo_image(bases[BASE_DEMO].data(), DEMO_SEED);
    make_demo_image(bases[BASE_SEED7].data(), 7);
    script.reserve(16384);   // no allocation within a run that outlives it
    started = true;
}

Session &fuzz_session()
{
    return *session;
}

void fuzz_fresh_editor(int base)
{
    fuzz_start();
    Session &s = *session;
    s.stroke.reset();
    clear_view(s.view);
    s.mode_states.clear();
    s.input = InputState();
    s.input.x = 300;
    s.input.y = 200;
    s.hold = Hold();
    s.quit = QUIT_NONE;
    memcpy(s.doc.fill(), bases[base % BASE_COUNT].data(), ROM_FILE_SIZE);
    text_mode(13);
    s.mode_count = 0;
    push_mode(s, main_mode);
    draw_frames(s.doc, s.view);
    fuzz_script_clear();
}

void fuzz_end_run()
{
    session->doc.journal = Journal();
    for (Session::Under &u : session->message_under)
        u.pixels = std::vector<unsigned char>();
    fuzz_script_clear();
}

size_t fuzz_patch_bytes(unsigned char *image, const uint8_t *data, size_t size, int max_records)
{
    size_t at = 0;
    for (int r = 0; r < max_records && at + 5 <= size; r++) {
        const int region = data[at] % REGION_COUNT;
        const Span span = region_span(region, data[at + 1] % LEVEL_COUNT);
        uint32_t offset = data[at + 2] | data[at + 3] << 8;
        if (region == R_ANYWHERE)
            offset |= static_cast<uint32_t>(data[at] / REGION_COUNT) << 16;
        offset %= span.size;
        size_t length = data[at + 4] + 1u;
        at += 5;
        if (length > size - at)
            length = size - at;
        for (size_t i = 0; i < length; i++) {
            const uint32_t place = span.start + (offset + i) % span.size;
            image[ROM_HEADER_SIZE + place % ROM_SIZE] = data[at + i];
        }
        at += length;
    }
    return at;
}

size_t fuzz_patch_image(const uint8_t *data, size_t size, int max_records)
{
    // Laid over the image behind the journal's back, as another program would change the file.
    const size_t at = fuzz_patch_bytes(const_cast<unsigned char *>(session->doc.image()), data, size, max_records);
    session->doc.mark_saved();   // the patched image is the file's
    return at;
}

const std::vector<unsigned char> &fuzz_image(int which)
{
    static std::vector<unsigned char> random;
    fuzz_start();
    if (which < BASE_COUNT)
        return bases[which];
    if (random.empty()) {
        random.resize(ROM_FILE_SIZE);
        std::mt19937 rng(5);
        for (unsigned char &x : random)
            x = static_cast<unsigned char>(rng());
    }
    return random;
}

void fuzz_script_clear()
{
    script.clear();
    script_at = 0;
}

void fuzz_script_add(FuzzEventKind kind, int a, int b)
{
    script.push_back({kind, a, b});
}

size_t fuzz_script_left()
{
    return script.size() - script_at;
}

namespace {

const int script_keys[] = {KEY_ESC,  KEY_F1,  KEY_F2,    KEY_PGUP,  KEY_PGDN, KEY_INSERT, KEY_DEL,   KEY_HOME,
                           KEY_END,  KEY_LEFT, KEY_RIGHT, KEY_UP,    KEY_DOWN, KEY_TAB,    KEY_TILDE, KEY_F9,
                           KEY_F10,  KEY_F11, KEY_A,     KEY_F12,   KEY_Z,    KEY_Y,      KEY_ENTER, KEY_ENTER,
                           KEY_T,    KEY_M,   KEY_C,     KEY_V,     KEY_X,    KEY_G,      KEY_1,     KEY_4,
                           KEY_H,    KEY_SLASH, KEY_S,   KEY_O};
constexpr int SCRIPT_KEY_COUNT = sizeof script_keys / sizeof script_keys[0];

} // namespace

// Event pair (a, b), by a & 7: 0 a key pressed and let go, 1 a key pressed, 2 a key let go (key
// b modulo the key list), 3 the pointer to x from b and y from a >> 3, 4 a click of buttons b & 3
// where the pointer is, 5 buttons b & 3 held, 6 Shift (b & 1) and Ctrl (b & 2), 7 1-4 idle polls.
void fuzz_script_from(const uint8_t *data, size_t size, size_t max_events)
{
    for (size_t i = 0; i + 1 < size && script.size() < max_events; i += 2) {
        const int a = data[i], b = data[i + 1];
        const int k = script_keys[b % SCRIPT_KEY_COUNT];
        switch (a & 7) {
        case 0:
            fuzz_script_add(EV_KEY_DOWN, k);
            fuzz_script_add(EV_KEY_UP, k);
            break;
        case 1: fuzz_script_add(EV_KEY_DOWN, k); break;
        case 2: fuzz_script_add(EV_KEY_UP, k); break;
        case 3: fuzz_script_add(EV_MOVE, (b * 5) / 4, ((a >> 3) * 240) / 32 + (b & 7)); break;
        case 4:
            fuzz_script_add(EV_BUTTONS, b & 3);
            fuzz_script_add(EV_BUTTONS, 0);
            break;
        case 5: fuzz_script_add(EV_BUTTONS, b & 3); break;
        case 6: fuzz_script_add(EV_SHIFTS, ((b & 1) ? MOD_SHIFT : 0) | ((b & 2) ? MOD_CTRL : 0)); break;
        case 7:
            for (int n = 0; n <= (b & 3); n++)
                fuzz_script_add(EV_NOTHING, 0);
            break;
        }
    }
}

void fuzz_run_script()
{
    while (script_at < script.size())
        loop_pass(*session);
    // Every key and button let go, nothing pressed left to act on, and passes to take it in: the
    // holds end (a stroke of the left button with them), as when the user lets go.
    InputState &in = session->input;
    for (int k = 0; k < INPUT_KEYS; k++)
        apply_event(in, {InputEvent::RELEASE, k, 0});
    apply_event(in, {InputEvent::BUTTON_RELEASE, in.buttons, 0});
    forget_presses(in);
    for (int pass = 0; pass < 4 && session->hold.kind != Hold::NONE; pass++)
        loop_pass(*session);
}

// The one input poll, playing the script.
void poll_input(Session &s)
{
    if (script_at >= script.size())
        return;
    const Event &e = script[script_at++];
    InputState &in = s.input;
    switch (e.kind) {
    case EV_KEY_DOWN: apply_event(in, {InputEvent::PRESS, e.a, 0}); break;
    case EV_KEY_UP: apply_event(in, {InputEvent::RELEASE, e.a, 0}); break;
    case EV_MOVE: apply_event(in, {InputEvent::MOVE, e.a, e.b}); break;
    case EV_BUTTONS:
        apply_event(in, {InputEvent::BUTTON_RELEASE, in.buttons & ~e.a, 0});
        apply_event(in, {InputEvent::BUTTON_PRESS, e.a & ~in.buttons, 0});
        break;
    case EV_SHIFTS:
        apply_event(in, {e.a & MOD_SHIFT ? InputEvent::PRESS : InputEvent::RELEASE, KEY_LSHIFT, 0});
        apply_event(in, {e.a & MOD_CTRL ? InputEvent::PRESS : InputEvent::RELEASE, KEY_LCONTROL, 0});
        break;
    case EV_NOTHING: break;
    }
}

void start_live_input() {}
bool choose_image_file(Session &, const char *, char *, size_t) { return false; }   // no file is chosen here
int display_alert(Session &, const char *, const char *) { return 1; }
void stop_live_input() {}

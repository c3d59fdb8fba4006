// The live feed of the keyboard and the mouse: Allegro's low-level callbacks, which run in
// Allegro's own input thread (on X also in the loop's, while it waits for input), hand every key and
// button change, with the pointer where it was, to the editor's queue.
#include <allegro.h>

#include "platform/input.h"

static_assert(KEY_MAX <= INPUT_KEYS, "every Allegro key code has a place");

// brimox's names are Allegro's codes.
struct SameCode {
    int ours, allegros;
};
constexpr SameCode same_codes[] = {
    {K_A, KEY_A},         {K_Z, KEY_Z},         {K_0, KEY_0},         {K_9, KEY_9},
    {K_F1, KEY_F1},       {K_F12, KEY_F12},     {K_ESC, KEY_ESC},     {K_TILDE, KEY_TILDE},
    {K_TAB, KEY_TAB},     {K_ENTER, KEY_ENTER}, {K_SLASH, KEY_SLASH}, {K_INSERT, KEY_INSERT},
    {K_DEL, KEY_DEL},     {K_HOME, KEY_HOME},   {K_END, KEY_END},     {K_PGUP, KEY_PGUP},
    {K_PGDN, KEY_PGDN},   {K_LEFT, KEY_LEFT},   {K_RIGHT, KEY_RIGHT}, {K_UP, KEY_UP},
    {K_DOWN, KEY_DOWN},   {K_LSHIFT, KEY_LSHIFT}, {K_RSHIFT, KEY_RSHIFT}, {K_LCONTROL, KEY_LCONTROL},
    {K_RCONTROL, KEY_RCONTROL},
};
constexpr bool all_same(int i = 0)
{
    return i == sizeof same_codes / sizeof same_codes[0] ||
           (same_codes[i].ours == same_codes[i].allegros && all_same(i + 1));
}
static_assert(all_same(), "a key code differs from Allegro's");

namespace {

void (*feed)(const InputEvent &) = nullptr;
int scale = 1;
int wheel_at = 0;   // mouse_z as last reported

void key_changed(int scancode)
{
    const int k = scancode & 0x7F;
    feed({scancode & 0x80 ? InputEvent::RELEASE : InputEvent::PRESS, k, 0});
}
END_OF_FUNCTION(key_changed)

void mouse_changed(int flags)
{
    feed({InputEvent::MOVE, display_pixel(mouse_x, scale), display_pixel(mouse_y, scale)});
    if (flags & MOUSE_FLAG_MOVE_Z) {
        feed({InputEvent::WHEEL, mouse_z - wheel_at, 0});
        wheel_at = mouse_z;
    }
    struct Change {
        int flag;
        InputEvent::Kind kind;
        int button;
    };
    static const Change changes[] = {
        {MOUSE_FLAG_LEFT_DOWN, InputEvent::BUTTON_PRESS, BUTTON_LEFT},
        {MOUSE_FLAG_LEFT_UP, InputEvent::BUTTON_RELEASE, BUTTON_LEFT},
        {MOUSE_FLAG_RIGHT_DOWN, InputEvent::BUTTON_PRESS, BUTTON_RIGHT},
        {MOUSE_FLAG_RIGHT_UP, InputEvent::BUTTON_RELEASE, BUTTON_RIGHT},
    };
    for (const Change &c : changes)
        if (flags & c.flag)
            feed({c.kind, c.button, 0});
}
END_OF_FUNCTION(mouse_changed)

} // namespace

void start_platform_input(void (*put)(const InputEvent &), int k)
{
    feed = put;
    scale = k;
    wheel_at = mouse_z;
    LOCK_FUNCTION(key_changed);
    LOCK_FUNCTION(mouse_changed);
    keyboard_lowlevel_callback = key_changed;
    mouse_callback = mouse_changed;
}

void stop_platform_input()
{
    keyboard_lowlevel_callback = nullptr;
    mouse_callback = nullptr;
}

bool platform_key_held(int k)
{
    return k >= 0 && k < KEY_MAX && key[k];
}

int platform_buttons()
{
    return mouse_b & (BUTTON_LEFT | BUTTON_RIGHT);
}

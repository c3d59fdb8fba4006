// The session's input state, its stack of modes, the holds, and the message mode.
#include "editors/session.h"

#include <allegro.h>
#include <string.h>

#include "render/render.h"
#include "rom/check.h"

// held_mods indexes the held array with key codes without a range test and relies on this.
static_assert(KEY_MAX <= INPUT_KEYS, "every Allegro key code has a place");

// Keeps two views of the input: held and buttons follow the present state, while pressed,
// buttons_pressed and wheel collect until forget_presses. A key tapped and released between two
// looks at the state is therefore not lost.
void apply_event(InputState &in, const InputEvent &e)
{
    switch (e.kind) {
    case InputEvent::PRESS:
        // A repeated press of a key already held is dropped, so pressed counts real presses only.
        if (e.a < 0 || e.a >= INPUT_KEYS || in.held[e.a])
            return;
        in.held[e.a] = 1;
        if (in.pressed[e.a] < 255)
            in.pressed[e.a]++;
        return;
    case InputEvent::RELEASE:
        if (e.a >= 0 && e.a < INPUT_KEYS)
            in.held[e.a] = 0;
        return;
    case InputEvent::BUTTON_PRESS:
        // Must run before buttons is updated, or no bit would look new. With buttons 1 and an
        // event of 3, only bit 2 is added.
        in.buttons_pressed |= e.a & ~in.buttons;
        in.buttons |= e.a;
        return;
    case InputEvent::BUTTON_RELEASE:
        in.buttons &= ~e.a;
        return;
    case InputEvent::MOVE:
        in.x = e.a;
        in.y = e.b;
        return;
    case InputEvent::WHEEL:
        in.wheel += e.a;
        return;
    }
}

bool key_down(const InputState &in, int key)
{
    return key >= 0 && key < INPUT_KEYS && (in.held[key] || in.pressed[key]);
}

// Reads held alone, so a modifier already released no longer applies, unlike a tapped key in
// key_down.
unsigned held_mods(const InputState &in)
{
    unsigned mods = 0;
    if (in.held[KEY_LSHIFT] || in.held[KEY_RSHIFT])
        mods |= MOD_SHIFT;
    if (in.held[KEY_LCONTROL] || in.held[KEY_RCONTROL])
        mods |= MOD_CTRL;
    return mods;
}

int buttons_down(const InputState &in)
{
    // The wheel's net movement becomes a button bit; equal turns up and down cancel out and give
    // neither.
    return in.buttons | in.buttons_pressed | (in.wheel > 0 ? WHEEL_UP : 0) | (in.wheel < 0 ? WHEEL_DOWN : 0);
}

// Leaves held and buttons as they are, so a key still down goes on reading as down afterwards.
void forget_presses(InputState &in)
{
    memset(in.pressed, 0, sizeof in.pressed);
    in.buttons_pressed = 0;
    in.wheel = 0;
}

const Frame &top_mode(const Session &s)
{
    return s.modes[s.mode_count - 1];
}

// The frame goes on the stack before enter runs, so enter already sees its own mode on top. With a
// full stack nothing opens and on_return is not called.
void push_mode(Session &s, const Mode &m, Arg arg, void (*on_return)(Session &))
{
    BRIMOX_CHECK(s.mode_count < MAX_MODES);
    if (s.mode_count >= MAX_MODES)
        return;
    s.modes[s.mode_count++] = {&m, arg, journal_mark(s.doc), on_return};
    forget_presses(s.input);
    s.drew = true;
    if (m.enter)
        m.enter(s);
}

// The bottom mode stays, which keeps top_mode's index valid.
void pop_mode(Session &s, const Arg &)
{
    if (s.mode_count <= 1)
        return;
    // Copied, because on_return may push a mode into the slot just freed.
    const Frame closed = s.modes[--s.mode_count];
    forget_presses(s.input);
    s.drew = true;
    if (closed.on_return)
        closed.on_return(s);
}

// Replaces any earlier hold outright, including its pending callback.
void hold_key(Session &s, int key, void (*then)(Session &), int also_key)
{
    s.hold = Hold();
    s.hold.kind = Hold::FOR_KEY;
    s.hold.key = key;
    s.hold.also_key = also_key;
    s.hold.then = then;
}

// Fills the second key slot if it is free (negative); a hold for buttons, or one with both keys
// taken, stays unchanged.
void hold_also(Session &s, int key)
{
    Hold &h = s.hold;
    if (h.kind == Hold::NONE)
        hold_key(s, key);
    else if (h.kind == Hold::FOR_KEY && h.key != key && h.also_key < 0)
        h.also_key = key;
}

void hold_buttons(Session &s, void (*then)(Session &), void (*each)(Session &))
{
    s.hold = Hold();
    s.hold.kind = Hold::FOR_BUTTONS;
    s.hold.then = then;
    s.hold.each = each;
}

EditPlace edit_place(const Session &s)
{
    return {s.view.cur_level, s.view.cur_screen};
}

// ---- Messages -------------------------------------------------------------------------------

namespace {

// The message mode: Enter (a new press: an Enter held from before the message does not count)
// closes it.
const Key message_keys[] = {
    {0, KEY_ENTER, close_message, {0}, NO_WAIT, "go on"},
    {0, KEY_ESC, close_message, {0}, NO_WAIT, "go on"},
};

const Mode message_mode = {"message", "message (Enter: go on)", nullptr, message_keys, {}, nullptr, nullptr, true};

} // namespace

// Copies the inclusive rectangle from the back buffer. Call it before drawing the message and
// before push_mode: the slot is the index the new mode is about to take, which close_message finds
// as mode_count - 1.
void keep_message_under(Session &s, int x1, int y1, int x2, int y2)
{
    if (s.mode_count >= MAX_MODES)
        return;   // no room for the message's mode either
    Session::Under &u = s.message_under[s.mode_count];   // where its mode goes
    u.x = x1 < 0 ? 0 : x1;
    u.y = y1 < 0 ? 0 : y1;
    // The width is counted from the clamped left edge: x1 = -5 and x2 = 20 give x 0 and width 21.
    u.w = (x2 > DISPLAY_WIDTH - 1 ? DISPLAY_WIDTH - 1 : x2) - u.x + 1;
    u.h = (y2 > DISPLAY_HEIGHT - 1 ? DISPLAY_HEIGHT - 1 : y2) - u.y + 1;
    // A rectangle wholly off the display comes out negative; zero makes both copy loops do
    // nothing.
    if (u.w < 0 || u.h < 0)
        u.w = u.h = 0;
    u.pixels.resize(static_cast<size_t>(u.w) * u.h);
    for (int y = 0; y < u.h; y++)
        memcpy(u.pixels.data() + y * u.w, s.view.back_buffer->line[u.y + y] + u.x, u.w);
}

namespace {

// One line wider than 256 pixels moves the centre of the whole message, so its lines stay aligned.
int message_centre(const char *const *lines, int count)
{
    for (int i = 0; i < count; i++)
        if (text_length(font, lines[i]) > 256)
            return 160;
    return 128;
}

} // namespace

// Restores the pixels before popping, while mode_count - 1 is still this message's slot and before
// on_return can draw.
void close_message(Session &s, const Arg &a)
{
    const Session::Under &u = s.message_under[s.mode_count - 1];
    for (int y = 0; y < u.h; y++)
        memcpy(s.view.back_buffer->line[u.y + y] + u.x, u.pixels.data() + y * u.w, u.w);
    pop_mode(s, a);
}

// Draws without keeping what lies beneath; returns true when a wide line moved the centre from
// 128.
bool draw_message(View &v, const char *const *lines, int count, int top, int spacing)
{
    const int x = message_centre(lines, count);
    // The text background is global in Allegro, so the old one is put back after drawing.
    const int old = text_mode(48);
    for (int i = 0; i < count; i++)
        if (lines[i][0])
            textout_centre(v.back_buffer, font, lines[i], x, top + spacing * i, 15);
    text_mode(old);
    return x != 128;
}

// A mode passed in place of message_mode must also close through close_message, or the pixels kept
// here are not put back.
void show_message(Session &s, const char *const *lines, int count, int top, int spacing,
                  void (*on_return)(Session &), const Mode *mode)
{
    const int x = message_centre(lines, count);
    int half = 0;
    for (int i = 0; i < count; i++) {
        const int w = text_length(font, lines[i]);
        // Half the widest line, rounded up: 101 pixels give 51, so an odd width is still covered.
        if ((w + 1) / 2 > half)
            half = (w + 1) / 2;
    }
    keep_message_under(s, x - half - 1, top, x + half + 1, top + spacing * (count - 1) + 8);
    const int old = text_mode(48);
    for (int i = 0; i < count; i++)
        textout_centre(s.view.back_buffer, font, lines[i], x, top + spacing * i, 15);
    text_mode(old);
    push_mode(s, mode ? *mode : message_mode, {0}, on_return);
    // Only a new press closes it: an Enter or Escape held from before does not count.
    hold_key(s, KEY_ENTER, nullptr, KEY_ESC);
}

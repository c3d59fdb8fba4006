// The session's stack of modes, the modes' own states, and the message mode.
#include "editors/session.h"

#include <string.h>

#include "render/render.h"
#include "rom/check.h"

// Keeps the session's open modes as a stack in which the last frame is the one on top. Pushing
// records a frame and then draws the mode; popping removes the frame and then runs its on_return
// for the mode below. A message is one more mode on that stack: its pixels are saved, its text
// drawn and its mode pushed, in that order, and closing goes the other way. The saved pixels are
// found by stack position, so no other mode may be pushed between the save and the message's own
// push.
const Frame &top_mode(const Session &s)
{
    return s.modes[s.mode_count - 1];
}

void push_mode(Session &s, const Mode &m, Arg arg, void (*on_return)(Session &))
{
    BRIMOX_CHECK(s.mode_count < MAX_MODES);
    if (s.mode_count >= MAX_MODES)
        return;
    // The frame is in place before enter runs, so enter already finds its mode on top and may use
    // top_mode.
    s.modes[s.mode_count++] = {&m, arg, journal_mark(s.doc), on_return};
    forget_presses(s.input);
    s.drew = true;
    if (m.enter)
        m.enter(s);
}

void pop_mode(Session &s, const Arg &)
{
    // The bottom mode stays open, so top_mode has a frame to return after a pop.
    if (s.mode_count <= 1)
        return;
    // A copy, because on_return may push a mode, which overwrites this slot.
    const Frame closed = s.modes[--s.mode_count];
    forget_presses(s.input);
    s.drew = true;
    if (closed.on_return)
        closed.on_return(s);
}

void level_loaded(Session &s)
{
    for (auto &state : s.mode_states)
        state.second->level_loaded();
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
    {0, K_ENTER, close_message, {0}, NO_WAIT, "go on"},
    {0, K_ESC, close_message, {0}, NO_WAIT, "go on"},
};

// It has no enter function, since show_message has drawn the text before the push.
const Mode message_mode = {"message", "message (Enter: go on)", nullptr, message_keys, {}, nullptr, nullptr, true};

} // namespace

void keep_message_under(Session &s, int x1, int y1, int x2, int y2)
{
    if (s.mode_count >= MAX_MODES)
        return;   // no room for the message's mode either
    Session::Under &u = s.message_under[s.mode_count];   // where its mode goes
    u.x = x1 < 0 ? 0 : x1;
    u.y = y1 < 0 ? 0 : y1;
    // Both corners are inclusive, hence the + 1: x1 = -1 and x2 = 10 give x 0 and width 11.
    u.w = (x2 > DISPLAY_WIDTH - 1 ? DISPLAY_WIDTH - 1 : x2) - u.x + 1;
    u.h = (y2 > DISPLAY_HEIGHT - 1 ? DISPLAY_HEIGHT - 1 : y2) - u.y + 1;
    // A rectangle wholly off the display comes out negative, which the cast to size_t below would
    // turn into a huge size.
    if (u.w < 0 || u.h < 0)
        u.w = u.h = 0;
    u.pixels.resize(static_cast<size_t>(u.w) * u.h);
    read_display(s.view, u.x, u.y, u.w, u.h, u.pixels.data());
}

namespace {

int message_centre(const char *const *lines, int count)
{
    for (int i = 0; i < count; i++)
        if (text_width(lines[i]) > 256)
            return 160;
    return 128;
}

} // namespace

void close_message(Session &s, const Arg &a)
{
    // The pixels go back before the pop, as on_return may draw or open another message that reuses
    // this slot.
    const Session::Under &u = s.message_under[s.mode_count - 1];
    write_display(s.view, u.x, u.y, u.w, u.h, u.pixels.data());
    pop_mode(s, a);
}

bool draw_message(View &v, const char *const *lines, int count, int top, int spacing)
{
    const int x = message_centre(lines, count);
    const int old = text_mode(48);
    for (int i = 0; i < count; i++)
        if (lines[i][0])
            draw_text_centre(v, lines[i], x, top + spacing * i, 15);
    text_mode(old);
    return x != 128;
}

void show_message(Session &s, const char *const *lines, int count, int top, int spacing,
                  void (*on_return)(Session &), const Mode *mode)
{
    const int x = message_centre(lines, count);
    int half = 0;
    for (int i = 0; i < count; i++) {
        const int w = text_width(lines[i]);
        if ((w + 1) / 2 > half)
            half = (w + 1) / 2;
    }
    // This must come before the text is drawn, or the text itself would be saved. With top 100,
    // spacing 12 and two lines, rows 100 to 120 are kept.
    keep_message_under(s, x - half - 1, top, x + half + 1, top + spacing * (count - 1) + 8);
    const int old = text_mode(48);
    for (int i = 0; i < count; i++)
        draw_text_centre(s.view, lines[i], x, top + spacing * i, 15);
    text_mode(old);
    push_mode(s, mode ? *mode : message_mode, {0}, on_return);
    // Only a new press closes it: an Enter or Escape held from before does not count.
    hold_key(s, K_ENTER, nullptr, K_ESC);
}

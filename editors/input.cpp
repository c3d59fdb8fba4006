// The input of a pass: the queue from the platform's input handler, the state it is taken into, the
// rows that answer, the holds and the repeat. editors/input.h says how it behaves.
#include "editors/input.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "editors/editors.h"

// ---- The state --------------------------------------------------------------------------------

void apply_event(InputState &in, const InputEvent &e)
{
    switch (e.kind) {
    case InputEvent::PRESS:
        if (e.a < 0 || e.a >= INPUT_KEYS || in.held[e.a])
            return;
        if (in.pressed[e.a] == 0)
            in.press_mods[e.a] = static_cast<unsigned char>(held_mods(in));
        in.held[e.a] = 1;
        if (in.pressed[e.a] < 255)
            in.pressed[e.a]++;
        return;
    case InputEvent::RELEASE:
        if (e.a >= 0 && e.a < INPUT_KEYS)
            in.held[e.a] = 0;
        return;
    case InputEvent::BUTTON_PRESS:
        if (!in.buttons_pressed)
            in.button_mods = held_mods(in);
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

unsigned held_mods(const InputState &in)
{
    unsigned mods = 0;
    if (in.held[K_LSHIFT] || in.held[K_RSHIFT])
        mods |= MOD_SHIFT;
    if (in.held[K_LCONTROL] || in.held[K_RCONTROL])
        mods |= MOD_CTRL;
    return mods;
}

unsigned key_mods(const InputState &in, int key)
{
    return key >= 0 && key < INPUT_KEYS && (in.held[key] || in.pressed[key]) ? in.press_mods[key] : held_mods(in);
}

int buttons_down(const InputState &in)
{
    return in.buttons | in.buttons_pressed | (in.wheel > 0 ? WHEEL_UP : 0) | (in.wheel < 0 ? WHEEL_DOWN : 0);
}

unsigned button_mods(const InputState &in)
{
    return in.buttons_pressed ? in.button_mods : held_mods(in);
}

void take_press(InputState &in, int key)
{
    if (in.pressed[key] > 0)
        in.pressed[key]--;
    for (int k = 0; k < INPUT_KEYS; k++)
        if (k != key && in.held[k])
            in.pressed[k] = 0;
}

void forget_presses(InputState &in)
{
    memset(in.pressed, 0, sizeof in.pressed);
    in.buttons_pressed = 0;
    in.wheel = 0;
}

// ---- The queue --------------------------------------------------------------------------------

namespace {

// A queue of one writer at a time (Allegro's input handler: in its own thread, or on X in the loop's
// while it waits, under Allegro's X lock) and one reader (the loop).
constexpr unsigned QUEUE_SIZE = 1024;   // seconds of input: the loop takes hundreds a second
InputEvent queue[QUEUE_SIZE];
std::atomic<unsigned> queue_head{0};   // next to write
std::atomic<unsigned> queue_tail{0};   // next to read

bool take_queued(InputEvent *e)
{
    const unsigned tail = queue_tail.load(std::memory_order_relaxed);
    if (tail == queue_head.load(std::memory_order_acquire))
        return false;
    *e = queue[tail % QUEUE_SIZE];
    queue_tail.store(tail + 1, std::memory_order_release);
    return true;
}

bool next_is_move()
{
    const unsigned tail = queue_tail.load(std::memory_order_relaxed);
    return tail != queue_head.load(std::memory_order_acquire) && queue[tail % QUEUE_SIZE].kind == InputEvent::MOVE;
}

} // namespace

void queue_input(const InputEvent &e)
{
    const unsigned head = queue_head.load(std::memory_order_relaxed);
    if (head - queue_tail.load(std::memory_order_acquire) >= QUEUE_SIZE)
        return;
    queue[head % QUEUE_SIZE] = e;
    queue_head.store(head + 1, std::memory_order_release);
}

bool next_input(InputEvent *e)
{
    if (!take_queued(e))
        return false;
    while (e->kind == InputEvent::MOVE && next_is_move())
        take_queued(e);
    return true;
}

void drop_queued_input()
{
    InputEvent e;
    while (take_queued(&e)) {
    }
}

// ---- Holds ------------------------------------------------------------------------------------

void hold_key(Session &s, int key, void (*then)(Session &), int also_key)
{
    s.hold = Hold();
    s.hold.kind = Hold::FOR_KEY;
    s.hold.key = key;
    s.hold.also_key = also_key;
    s.hold.then = then;
}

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

namespace {

bool hold_over(const Session &s)
{
    switch (s.hold.kind) {
    case Hold::FOR_KEY: return !s.input.held[s.hold.key] && (s.hold.also_key < 0 || !s.input.held[s.hold.also_key]);
    case Hold::FOR_BUTTONS: return s.input.buttons == 0;
    case Hold::NONE: break;
    }
    return true;
}

// A pass while a hold lasts: the repeat of its row when due (the next one counted from when this
// one was due, not from the pass, so passes late by a few milliseconds do not slow it), the drag's
// step.
bool holding_pass(Session &s)
{
    Hold &h = s.hold;
    bool ran = false;
    if (h.repeat && held_mods(s.input) != h.repeat_mods)
        h.repeat = nullptr;   // Shift or Ctrl came or went: that is another command
    if (h.repeat && s.input.now_ms >= h.next_ms) {
        const Key &r = *h.repeat;
        h.next_ms = s.input.now_ms - h.next_ms > REPEAT_EVERY_MS ? s.input.now_ms + REPEAT_EVERY_MS
                                                                  : h.next_ms + REPEAT_EVERY_MS;
        r.func(s, r.arg);
        ran = true;
    }
    if (h.each)
        h.each(s);
    return ran;
}

// ---- Which row answers ------------------------------------------------------------------------

// The keys of the game's own that answer whatever modifiers are held.
bool loose_key(int key)
{
    switch (key) {
    case K_ESC: case K_ENTER: case K_TAB: case K_TILDE: case K_INSERT: case K_DEL: case K_HOME: case K_END:
    case K_PGUP: case K_PGDN: case K_LEFT: case K_RIGHT: case K_UP: case K_DOWN:
        return true;
    }
    return key >= K_F1 && key <= K_F12;
}

// The rows a mode answers with: its own, then the shared rows of the editors.
void back(Session &s, const Arg &a)
{
    top_mode(s).mode->back(s, a);
}

const Key editor_rows[] = {
    {0, K_ENTER, back, {0}, WAIT_RELEASE, "back"},
    {0, K_ESC, back, {0}, WAIT_RELEASE, "back"},
    {0, K_UNDO, nullptr, {0}, NO_WAIT, nullptr},
    {0, K_HELP, nullptr, {0}, NO_WAIT, nullptr},
};

struct Table {
    Rows<Key> own, shared;
};

Table table_of(const Mode &m)
{
    return {m.keys, shared_rows(m)};
}

bool has_row(const Table &t, int key, unsigned mods)
{
    for (const Rows<Key> &rows : {t.own, t.shared})
        for (const Key &k : rows)
            if (k.key == key && k.mods == mods)
                return true;
    return false;
}

// Row r answers when its key is down with these modifiers.
bool answers(const Table &t, const Key &r, unsigned mods)
{
    if (r.mods == mods)
        return true;
    return r.mods == 0 && loose_key(r.key) && !has_row(t, r.key, mods);
}

// The same for click rows: a row without modifiers answers whatever is held, unless a row of that
// button under the pointer has exactly the modifiers held.
bool click_answers(const Mode &m, const Click &r, int buttons, unsigned mods, int x, int y)
{
    if (r.mods == mods)
        return true;
    if (r.mods != 0)
        return false;
    for (const Click &c : m.clicks)
        if (c.mods == mods && (c.buttons & buttons) && x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2)
            return false;
    return true;
}

// ---- The rows that stand for more than one key --------------------------------------------------

// Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo one step, for the mode on top: in an editor only the
// steps made since it opened. Each waits for its key's release. False when none of them is down.
bool undo_keys(Session &s)
{
    struct UndoKey {
        int key;
        unsigned mods;
        bool redo;
    };
    static const UndoKey undo_keys[] = {
        {K_Z, MOD_CTRL, false}, {K_Z, MOD_CTRL | MOD_SHIFT, true}, {K_Y, MOD_CTRL, true}};
    for (const UndoKey &u : undo_keys) {
        if (!key_down(s.input, u.key) || key_mods(s.input, u.key) != u.mods)
            continue;
        take_press(s.input, u.key);
        const Frame &f = top_mode(s);
        const uint32_t mark = f.mode->own_steps_only ? f.mark : 0;
        EditPlace at;
        std::string name;
        const int changed = u.redo ? redo_step(s.doc, mark, &at, &name) : undo_step(s.doc, mark, &at, &name);
        if (changed && f.mode->after_undo)
            f.mode->after_undo(s, at);
        if (changed)
            snprintf(s.notice, sizeof s.notice, "%s: %s", u.redo ? "redid" : "undid", name.c_str());
        hold_key(s, u.key);
        return true;
    }
    return false;
}

// ? (Shift with the slash key) and H: the key help of the mode on top.
bool help_keys(Session &s)
{
    struct HelpKey {
        int key;
        unsigned mods;
    };
    static const HelpKey help_keys[] = {{K_SLASH, MOD_SHIFT}, {K_H, 0}};
    for (const HelpKey &h : help_keys) {
        if (!key_down(s.input, h.key) || key_mods(s.input, h.key) != h.mods)
            continue;
        take_press(s.input, h.key);
        show_key_help(s);
        hold_key(s, h.key);
        return true;
    }
    return false;
}

// A new press of any key or button, for the modes that any of them closes. A key held from before
// the mode opened (the Shift of a ?) does not count.
bool any_key(Session &s, const Key &row)
{
    int k = 0;
    while (k < INPUT_KEYS && !s.input.pressed[k])
        k++;
    if (k == INPUT_KEYS && !s.input.buttons_pressed && !s.input.wheel)
        return false;
    if (k < INPUT_KEYS)
        take_press(s.input, k);
    forget_presses(s.input);
    row.func(s, row.arg);
    if (k < INPUT_KEYS)
        hold_key(s, k);
    else if (s.input.buttons)
        hold_buttons(s);
    return true;
}

// ---- Dispatch -----------------------------------------------------------------------------------

enum Outcome { NOTHING, RAN, RAN_AND_STOP };

// The click rows of mode m, when a button is down or the wheel has turned: the first row under the
// pointer that answers runs. A wheel step is taken one at a time. The pass stops there when the
// row left a hold or opened or closed a mode.
Outcome clicks(Session &s, const Mode &m)
{
    const int b = buttons_down(s.input);
    if (!b)
        return NOTHING;
    const int x = s.input.x, y = s.input.y, depth = s.mode_count;
    const unsigned mods = button_mods(s.input);
    for (const Click &c : m.clicks) {
        const int match = b & c.buttons;
        if (!match || x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2 || !click_answers(m, c, match, mods, x, y))
            continue;
        s.input.command_mods = mods;
        if (match & (BUTTON_LEFT | BUTTON_RIGHT))
            s.input.buttons_pressed = 0;
        else
            s.input.wheel += s.input.wheel > 0 ? -1 : 1;
        s.notice[0] = '\0';
        if (c.func)
            c.func(s, c.arg);
        if (c.wait != NO_WAIT && s.hold.kind == Hold::NONE)
            hold_buttons(s);
        return s.hold.kind != Hold::NONE || s.mode_count != depth ? RAN_AND_STOP : RAN;
    }
    // A press or a wheel step that no row takes is dropped, not kept for later.
    s.input.buttons_pressed = 0;
    s.input.wheel = 0;
    return NOTHING;
}

// Runs row r for its key; REPEAT and WAIT_RELEASE then hold until the key is up, REPEAT running the
// row again while it stays down.
void run_key_row(Session &s, const Key &r)
{
    const unsigned mods = key_mods(s.input, r.key);
    s.input.command_mods = mods;
    take_press(s.input, r.key);
    s.notice[0] = '\0';
    const int depth = s.mode_count;
    if (r.func)
        r.func(s, r.arg);
    // A key that closed a mode is no command of the mode below while it stays down: an Escape held
    // a moment longer would quit the main display.
    if (s.mode_count < depth && s.input.held[r.key])
        hold_also(s, r.key);
    if (r.wait == NO_WAIT || s.hold.kind != Hold::NONE)
        return;
    hold_key(s, r.key);
    if (r.wait == REPEAT) {
        s.hold.repeat = &r;
        s.hold.repeat_mods = mods;
        s.hold.next_ms = s.input.now_ms + REPEAT_DELAY_MS;
    }
}

// The top mode's table, in its order. Returns whether anything ran.
bool dispatch(Session &s)
{
    const Mode &m = *top_mode(s).mode;
    const Table t = table_of(m);
    bool ran = false;
    for (const Rows<Key> &rows : {t.own, t.shared})
        for (const Key &k : rows) {
            switch (k.key) {
            case K_CLICKS: {
                const Outcome o = clicks(s, m);
                if (o == RAN_AND_STOP)
                    return true;
                ran = ran || o == RAN;
                continue;
            }
            case K_UNDO:
                if (undo_keys(s))
                    return true;
                continue;
            case K_HELP:
                if (help_keys(s))
                    return true;
                continue;
            case K_ANY:
                if (any_key(s, k))
                    return true;
                continue;
            }
            if (!key_down(s.input, k.key) || !answers(t, k, key_mods(s.input, k.key)))
                continue;
            run_key_row(s, k);
            return true;
        }
    // Every press was offered to every row: those that none took are dropped.
    if (!ran)
        forget_presses(s.input);
    return ran;
}

} // namespace

Rows<Key> shared_rows(const Mode &m)
{
    return m.back ? Rows<Key>(editor_rows) : Rows<Key>();
}

bool run_commands(Session &s)
{
    bool ran = false;
    if (s.hold.kind != Hold::NONE) {
        if (hold_over(s)) {
            const Hold ended = s.hold;
            s.hold = Hold();
            if (ended.then) {
                ended.then(s);
                ran = true;
            }
        } else {
            ran = holding_pass(s);
        }
    }
    if (s.hold.kind == Hold::NONE) {
        const int depth = s.mode_count;
        ran = dispatch(s) || ran;
        const Mode &m = *top_mode(s).mode;
        if (depth == s.mode_count && m.each_pass && s.hold.kind == Hold::NONE)
            s.drew = m.each_pass(s) || s.drew;
    }
    return ran;
}

// The editor's input poll. Allegro's keyboard and mouse handlers run in Allegro's own thread; their
// callbacks put every key and button change, with the pointer where it was, into a queue, and each
// pass of the loop takes the next change out, so no press is missed however short it is. When the
// queue is empty the pass gives the processor away for 5 ms: short enough that no press is felt,
// and an idle editor costs about what Allegro's background threads cost. The poll also reaps the
// test-play emulators that have exited.
#include <allegro.h>

#include <time.h>

#include <atomic>

#include "app/app.h"
#include "app/test_play.h"

namespace {

// A queue of one writer (Allegro's input thread) and one reader (the loop).
constexpr unsigned QUEUE_SIZE = 1024;   // seconds of input: the loop takes hundreds a second
InputEvent queue[QUEUE_SIZE];
std::atomic<unsigned> queue_head{0};   // next to write
std::atomic<unsigned> queue_tail{0};   // next to read

void put(InputEvent e)
{
    const unsigned head = queue_head.load(std::memory_order_relaxed);
    if (head - queue_tail.load(std::memory_order_acquire) >= QUEUE_SIZE)
        return;   // the loop is far behind: a change is dropped, and the key state is mended below
    queue[head % QUEUE_SIZE] = e;
    queue_head.store(head + 1, std::memory_order_release);
}

bool take(InputEvent *e)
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

void key_changed(int scancode)
{
    const int k = scancode & 0x7F;
    put({scancode & 0x80 ? InputEvent::RELEASE : InputEvent::PRESS, k, 0});
}
END_OF_FUNCTION(key_changed)

int wheel_at = 0;   // mouse_z as last reported

void mouse_changed(int flags)
{
    const int k = display_scale();
    put({InputEvent::MOVE, display_pixel(mouse_x, k), display_pixel(mouse_y, k)});
    if (flags & MOUSE_FLAG_MOVE_Z) {
        put({InputEvent::WHEEL, mouse_z - wheel_at, 0});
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
            put({c.kind, c.button, 0});
}
END_OF_FUNCTION(mouse_changed)

// With every change taken in, a key or button that Allegro no longer holds is let go here too:
// a release lost while the window had no focus, or dropped from a full queue, never leaves a key
// held for ever.
void mend_state(InputState &in)
{
    for (int k = 0; k < KEY_MAX; k++)
        if (in.held[k] && !key[k])
            in.held[k] = 0;
    in.buttons &= mouse_b;
}

// Allegro's dialogs (the file selector, an alert) run loops of their own, which read the buttons
// through this hook on every pass: while a quit is asked for (a quit signal, the close button)
// each dialog gets an Escape and closes as cancelled, and the loop then acts on the quit.
int (*dialog_buttons)(void);

int buttons_or_quit()
{
    if (quit_flag() && !keypressed())
        simulate_keypress(KEY_ESC << 8 | 27);
    return dialog_buttons();
}

long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

void start_live_input()
{
    wheel_at = mouse_z;
    LOCK_FUNCTION(key_changed);
    LOCK_FUNCTION(mouse_changed);
    LOCK_VARIABLE(queue);
    keyboard_lowlevel_callback = key_changed;
    mouse_callback = mouse_changed;
    dialog_buttons = gui_mouse_b;
    gui_mouse_b = buttons_or_quit;
}

void stop_live_input()
{
    keyboard_lowlevel_callback = nullptr;
    mouse_callback = nullptr;
    if (dialog_buttons)
        gui_mouse_b = dialog_buttons;
}

bool choose_image_file(Session &s, char *path, size_t size)
{
    // Allegro's GUI draws on the window itself, at its own size, with the system pointer; the keys
    // it reads come from the keyboard buffer, which the editor otherwise leaves alone.
    const int k = display_scale() > 1 ? 2 : 1;
    gui_fg_color = 48;
    gui_bg_color = 13;
    gui_mg_color = 0x2D;
    clear_keybuf();
    show_mouse(screen);
    const int chosen = file_select_ex("Open an image (262160 bytes)", path, "nes;unsaved", static_cast<int>(size),
                                      304 * k, 200 * k);
    show_mouse(nullptr);
    // What the selector was given is no command: every change queued meanwhile is dropped.
    InputEvent e;
    while (take(&e)) {
    }
    s.input = InputState();
    s.input.x = display_pixel(mouse_x, display_scale());
    s.input.y = display_pixel(mouse_y, display_scale());
    // A key or button still down from the selector (the Escape or Enter, the double click that
    // closed it) counts only once it is pressed again; the modifiers count as they are held.
    for (int key_code = KEY_MODIFIERS; key_code < KEY_MAX; key_code++)
        s.input.held[key_code] = key[key_code] ? 1 : 0;
    return chosen != 0;
}

void poll_input(Session &s)
{
    reap_test_plays();
    s.input.now_ms = now_ms();
    InputEvent e;
    if (!take(&e)) {
        mend_state(s.input);
        rest(5);
        if (!take(&e))
            return;
    }
    while (e.kind == InputEvent::MOVE && next_is_move())
        take(&e);
    apply_event(s.input, e);
}

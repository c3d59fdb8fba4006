// The test version of the one input poll, and the editor's start-up without a display.
#include "tests/harness.h"

#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <memory>

#include "app/app.h"
#include "editors/editors.h"
#include "render/render.h"
#include "tools/demo_image.h"

namespace {

// Events wait here in the order script_add queued them, and poll_input takes them from the front.
std::deque<InputScript> script;
long polls = 0;
// Null until the first start_editor_for_test. The accessors, the input functions and the loop
// helpers dereference it unchecked, so that call has to come first.
std::unique_ptr<Session> the_session;

void take(const InputEvent &e)
{
    apply_event(the_session->input, e);
}

// Differences and flags are worked out when the event is played, not when it is queued: BUTTONS is
// compared with the buttons held at that moment, and any nonzero flag for SHIFT or CTRL presses
// the left key.
void play(const InputScript &e)
{
    switch (e.kind) {
    case InputScript::PRESS: take({InputEvent::PRESS, e.a, 0}); break;
    case InputScript::RELEASE: take({InputEvent::RELEASE, e.a, 0}); break;
    case InputScript::SHIFT: take({e.a ? InputEvent::PRESS : InputEvent::RELEASE, KEY_LSHIFT, 0}); break;
    case InputScript::CTRL: take({e.a ? InputEvent::PRESS : InputEvent::RELEASE, KEY_LCONTROL, 0}); break;
    case InputScript::MOVE: take({InputEvent::MOVE, e.a, e.b}); break;
    case InputScript::BUTTONS: buttons_now(e.a); break;
    case InputScript::NOTHING: break;
    case InputScript::WAIT: the_session->input.now_ms += e.a; break;
    case InputScript::WHEEL: take({InputEvent::WHEEL, e.a, 0}); break;
    }
}

// At exit, before Allegro's own exit (registered earlier, so it runs later): the session goes, and
// its bitmaps with it.
void end_session()
{
    if (!the_session)
        return;
    // Both names point at one bitmap, so screen is cleared before that bitmap is freed and never
    // dangles during Allegro's own exit.
    if (screen == the_session->view.back_buffer)
        screen = nullptr;
    destroy_view_bitmaps(the_session->view);
    the_session.reset();
}

void start_allegro_once()
{
    static bool started = false;
    if (started)
        return;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "cannot start Allegro without a display\n");
        abort();
    }
    // Allegro gives new bitmaps the current depth by default, so this is set before the view's
    // bitmaps are created.
    set_color_depth(8);
    started = true;
}

} // namespace

void poll_input(Session &)
{
    // Counted before the check for an empty script, so passes without an event count too.
    polls++;
    if (script.empty())
        return;
    // A copy, since pop_front destroys the queued element.
    InputScript e = script.front();
    script.pop_front();
    play(e);
}

// Nothing to start or stop here: input comes from the script or from the functions that take it at
// once.
void start_live_input() {}

namespace {
// Only the pointer is kept, so the caller's string must live until the selector asks for it.
const char *file_to_choose = nullptr;
}

void choose_file_next(const char *path)
{
    file_to_choose = path;
}

bool choose_image_file(Session &, char *path, size_t size)
{
    // The choice serves one selector: it is cleared as it is read, so the next selector is
    // cancelled unless choose_file_next is called again.
    const char *chosen = file_to_choose;
    file_to_choose = nullptr;
    if (!chosen)
        return false;
    snprintf(path, size, "%s", chosen);
    return true;
}
void stop_live_input() {}

Session &session() { return *the_session; }
Document &doc() { return the_session->doc; }
View &view() { return the_session->view; }
unsigned char *rom_for_test() { return const_cast<unsigned char *>(doc().rom()); }
unsigned char *image_for_test() { return const_cast<unsigned char *>(doc().image()); }

void script_clear() { script.clear(); }
void script_add(InputScript e) { script.push_back(e); }
void script_key_down(int k) { script_add({InputScript::PRESS, k, 0}); }
void script_key_up(int k) { script_add({InputScript::RELEASE, k, 0}); }
void script_key(int k)
{
    script_key_down(k);
    script_key_up(k);
}
void script_shift(int on) { script_add({InputScript::SHIFT, on, 0}); }
void script_ctrl(int on) { script_add({InputScript::CTRL, on, 0}); }
void script_move(int x, int y) { script_add({InputScript::MOVE, x, y}); }
void script_buttons(int b) { script_add({InputScript::BUTTONS, b, 0}); }
void script_click(int x, int y, int b)
{
    script_move(x, y);
    script_buttons(b);
    script_buttons(0);
}
void script_nothing(int passes)
{
    for (int i = 0; i < passes; i++)
        script_add({InputScript::NOTHING, 0, 0});
}
void script_wait(int ms) { script_add({InputScript::WAIT, ms, 0}); }
void script_wheel(int steps) { script_add({InputScript::WHEEL, steps, 0}); }
int script_left() { return static_cast<int>(script.size()); }
long poll_count() { return polls; }

void key_now(int k, bool down)
{
    take({down ? InputEvent::PRESS : InputEvent::RELEASE, k, 0});
}

void buttons_now(int b)
{
    InputState &in = the_session->input;
    // Both masks are computed before either event is taken in. Going from buttons 1 to 2 gives
    // released 1 and pressed 2, sent in that order; an unchanged value sends nothing.
    const int pressed = b & ~in.buttons, released = in.buttons & ~b;
    if (released)
        take({InputEvent::BUTTON_RELEASE, released, 0});
    if (pressed)
        take({InputEvent::BUTTON_PRESS, pressed, 0});
}

void pointer_now(int x, int y)
{
    take({InputEvent::MOVE, x, y});
}

void set_input_idle(int x, int y)
{
    // Replacing the whole state also resets now_ms, so time added by earlier waits is lost.
    InputState &in = the_session->input;
    in = InputState();
    in.x = x;
    in.y = y;
}

// The Session and its bitmaps are created once per process and reused, so state that a test can
// leave behind has to be reset by hand below.
void start_editor_for_test(unsigned seed, bool load)
{
    start_allegro_once();
    if (!the_session) {
        the_session.reset(new Session);
        if (!the_session->doc.allocate() || !create_view_bitmaps(the_session->view)) {
            fprintf(stderr, "cannot create the test session\n");
            abort();
        }
        screen = the_session->view.back_buffer;   // what the editor draws is what the tests look at
        atexit(end_session);
    }
    Session &s = *the_session;
    s.stroke.reset();   // a test that ended with the left button down
    s.clipboard = Session::Clipboard();   // copied cells and the title's words live for a session only
    s.notice[0] = '\0';
    script_clear();
    polls = 0;
    clear_view(s.view);
    s.mode_states.clear();
    s.input = InputState();
    set_input_idle();
    s.hold = Hold();
    s.mode_count = 0;
    s.quit = QUIT_NONE;
    s.emulator = nullptr;
    s.clean_image.clear();
    s.dump_dir = nullptr;
    s.doc.path = ROM_FILE_NAME;
    s.doc.identity = FileIdentity();
    make_demo_image(s.doc.fill(), seed);   // the file as start-up reads it
    text_mode(13);
    if (load) {
        open_main_display(s);
    } else {
        // The main mode is entered by hand, so that the loop has a mode though nothing was opened.
        s.modes[0] = {&main_mode, {0}, 0, nullptr};
        s.mode_count = 1;
    }
}

void reload_level(int level)
{
    // The cast keeps the low 8 bits: 256 would load level 0.
    load_level(session(), static_cast<unsigned char>(level));
}

int main_loop_step()
{
    return loop_pass(session());
}

int run_main_loop()
{
    // Stops right after the pass that empties the script, so effects that need later passes want
    // script_nothing at the end. If the session ends early, the remaining events stay queued.
    while (!script.empty())
        if (loop_pass(session()))
            return 1;
    return 0;
}

bool holding()
{
    return the_session->hold.kind != Hold::NONE;
}

// Allegro's getpixel gives -1 for a point outside the bitmap.
int screen_pixel(int x, int y) { return getpixel(screen, x, y); }
int bitmap_pixel(BITMAP *b, int x, int y) { return getpixel(b, x, y); }

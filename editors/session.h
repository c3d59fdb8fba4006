// A session: the document, the view, the input as the loop has taken it in, and the stack of modes
// that the one loop (app/main_loop.cpp) runs. The main display, each editor, the layout map and every
// message that waits for Enter is a mode: a draw on entry, a key table and click rows. A new editor
// is a new mode file here and a row in a table of the mode that opens it.
//
// A pass of the loop runs one command: the first row of the top mode's key table whose key is down,
// in the table's order (so with several keys held the first in the table wins). A row marked
// WAIT_RELEASE then holds the loop until its key is up, so that one press makes one step, and while
// a hold lasts no other key is acted on. A press that is let go again before the next pass still
// counts, once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "render/view.h"
#include "rom/document.h"

// ---- Input ----------------------------------------------------------------------------------

constexpr int INPUT_KEYS = 128;      // Allegro's key codes
constexpr unsigned MOD_SHIFT = 1;    // either Shift key held
constexpr unsigned MOD_CTRL = 2;     // either Ctrl key held
constexpr int BUTTON_LEFT = 1;
constexpr int BUTTON_RIGHT = 2;
constexpr int WHEEL_UP = 4;          // in click rows: a step of the wheel away from the user
constexpr int WHEEL_DOWN = 8;

// One change of the keyboard or the mouse, as the platform (or a test) reports it.
struct InputEvent {
    enum Kind : unsigned char { PRESS, RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOVE, WHEEL } kind;
    int a;   // the key code; the button bits; x; wheel steps (up positive)
    int b;   // y (display pixels)
};

struct InputState {
    unsigned char held[INPUT_KEYS] = {};      // keys down now
    unsigned char pressed[INPUT_KEYS] = {};   // presses not acted on yet
    int buttons = 0;                          // buttons down now
    int buttons_pressed = 0;                  // buttons pressed since the mouse was last acted on
    int wheel = 0;                            // wheel steps not acted on yet (up positive)
    int x = 0, y = 0;                         // the pointer, in display pixels
    long now_ms = 0;                          // the time of the pass, in milliseconds
};

// Takes one event into the state. A key already down that is reported down again (the keyboard's
// own repeat) is no new press.
void apply_event(InputState &in, const InputEvent &e);
// The key is down for this pass: held, or pressed and let go since it was last acted on.
bool key_down(const InputState &in, int key);
unsigned held_mods(const InputState &in);
// The buttons down for this pass: held, or pressed and let go since the mouse was last acted on,
// and WHEEL_UP or WHEEL_DOWN for a wheel step not acted on yet.
int buttons_down(const InputState &in);
// Drops every press not acted on yet: the keys meant for a mode that is gone.
void forget_presses(InputState &in);

// ---- Modes ----------------------------------------------------------------------------------

struct Session;
struct Mode;

struct Arg {
    int i;
};

// What the loop does after a row has run: nothing; hold until its key (or every button) is up;
// hold, and while the key stays down past REPEAT_DELAY_MS run the row again every REPEAT_EVERY_MS.
enum Wait { NO_WAIT, WAIT_RELEASE, REPEAT };
constexpr long REPEAT_DELAY_MS = 500;
constexpr long REPEAT_EVERY_MS = 50;

// Key codes of rows that stand for more than one key.
constexpr int KEY_CLICKS = -1;   // here the mode's click rows are tested, when a button is down
constexpr int KEY_UNDO = -2;     // here Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z undo and redo
constexpr int KEY_HELP = -3;     // here ? and H show the mode's keys and buttons
constexpr int KEY_ANY = -4;      // any key or button

// A row of a key table (dwm's Key): the modifiers that must be held with the key, the key, the
// function and its argument, whether the loop then holds until the key is up, and what the row
// does in the words of the key help (rows next to each other with the same words share a line).
struct Key {
    unsigned mods;
    int key;
    void (*func)(Session &, const Arg &);
    Arg arg;
    Wait wait;
    const char *help;
};

// A row of click rows: a rectangle of the display (inclusive), the buttons it answers to, and the
// function, which reads the pointer from the session's input. The first row that matches runs; a
// function may set a hold of its own, else WAIT_RELEASE holds until every button is up. When no row
// matches, or the row sets no hold, the pass goes on with the keys after the KEY_CLICKS row.
struct Click {
    int x1, y1, x2, y2;
    int buttons;
    void (*func)(Session &, const Arg &);
    Arg arg;
    Wait wait;
    const char *help;   // its lines of the key help: "BUTTON AND PLACE\tWORDS", '\n' between lines
    unsigned mods = 0;  // the modifiers that must be held with the button
};

// The rows of a table: an array and its length.
template <typename T> struct Rows {
    const T *rows = nullptr;
    size_t count = 0;
    constexpr Rows() = default;
    template <size_t N> constexpr Rows(const T (&a)[N]) : rows(a), count(N) {}
    const T *begin() const { return rows; }
    const T *end() const { return rows + count; }
};

struct Mode {
    const char *name;
    const char *title;                                 // in the window's title, with how to leave it
    void (*enter)(Session &);                          // draws the mode when it is opened
    Rows<Key> keys;                                    // in the order of the tests
    Rows<Click> clicks;
    bool (*each_pass)(Session &);                      // drawing that follows the pointer; true when it drew
    void (*after_undo)(Session &, const EditPlace &);  // shows what an undo or redo changed
    bool own_steps_only;                               // undo reaches only the steps made in the mode
    // Words of the window's title after the mode's own: what the mode shows now.
    void (*describe)(const Session &, char *out, size_t size) = nullptr;
};

// One open mode. on_return runs when it closes, for the mode it returns to.
struct Frame {
    const Mode *mode;
    Arg arg;
    uint32_t mark;   // the journal when it opened
    void (*on_return)(Session &);
};

// What the loop waits for before it takes the next command.
struct Hold {
    enum Kind { NONE, FOR_KEY, FOR_BUTTONS } kind = NONE;   // until the key, or every button, is up
    int key = 0;
    int also_key = -1;                   // a second key that must be up too, or -1
    void (*then)(Session &) = nullptr;   // runs when the hold ends
    void (*each)(Session &) = nullptr;   // runs every pass while it lasts (a drag)
    const Key *repeat = nullptr;         // the row that repeats while its key stays down
    long next_ms = 0;                    // when it runs again
};

// How the user asked to quit: the loop reads it after each pass.
enum QuitRequest { QUIT_NONE, QUIT_ASKED, QUIT_DONE };   // DONE: the edits are kept, end now

constexpr int MAX_MODES = 8;

struct Session {
    Document doc;
    View view;
    InputState input;
    Hold hold;
    Frame modes[MAX_MODES] = {};
    int mode_count = 0;
    QuitRequest quit = QUIT_NONE;
    bool drew = false;   // something was drawn this pass: the display must be presented

    // The pixels under each message that waits for Enter, by its place on the stack (a quit's
    // message can come over the save's), put back when it closes.
    struct Under {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<unsigned char> pixels;
    } message_under[MAX_MODES];

    // A stroke of the left button over the screen view: its one step, open until the button is up,
    // and the cells it has painted (bit n: cell n).
    std::unique_ptr<Step> stroke;
    uint64_t stroke_cells = 0;

    // Metatile numbers copied from a screen, for pasting onto any screen of any level: w columns of
    // h rows, cells[c * h + r].
    struct Clipboard {
        int w = 0, h = 0;
        unsigned char cells[64] = {};
    } clipboard;

    // Words for the window's title about what the last command did; the next command clears them.
    char notice[96] = "";

    // Options of this run.
    const char *emulator = nullptr;              // --emulator
    std::vector<unsigned char> clean_image;      // --clean: every save also writes FILE.bps
    const char *dump_dir = nullptr;              // --dump: every save also writes the text form there
};

const Frame &top_mode(const Session &s);
// Opens a mode over the current one, with its argument; on_return runs when it closes.
void push_mode(Session &s, const Mode &m, Arg arg = {0}, void (*on_return)(Session &) = nullptr);
// Closes the top mode and runs its on_return. Bound to Enter in the editors.
void pop_mode(Session &s, const Arg & = {0});
// The loop takes no command until `key` (and `also_key`, when not -1) is up, then runs `then`.
void hold_key(Session &s, int key, void (*then)(Session &) = nullptr, int also_key = -1);
// The loop holds while key is down too: a hold of no key becomes one for key, a hold for one other
// key waits for both.
void hold_also(Session &s, int key);
// The loop takes no command until every button is up, then runs `then`; `each` runs every pass
// meanwhile.
void hold_buttons(Session &s, void (*then)(Session &) = nullptr, void (*each)(Session &) = nullptr);
// The place of a step made now: the level and screen shown.
EditPlace edit_place(const Session &s);

// ---- Messages -------------------------------------------------------------------------------

// A message over the screen view that waits for a new press of Enter: up to two lines, centred at
// x 128 (at 160 when a line is wider than the 256-pixel view), from y `top`, lines `spacing` apart,
// black on white. on_return runs when Enter has closed it.
// A mode of its own (whose Enter row is close_message) can stand for the plain one.
void show_message(Session &s, const char *const *lines, int count, int top, int spacing,
                  void (*on_return)(Session &), const Mode *mode = nullptr);
// Closes the message on top and puts back what was under it.
void close_message(Session &s, const Arg &a);
// Keeps the display's pixels in the rectangle, for the next mode pushed to put back when it closes
// by close_message.
void keep_message_under(Session &s, int x1, int y1, int x2, int y2);
// ? and H: the keys and buttons of the mode on top, over the display until the next key or button
// (editors/key_help.cpp).
void show_key_help(Session &s);
// Draws such lines without waiting (the message stays until something draws over it). Returns
// true when a line was wider than the view.
bool draw_message(View &v, const char *const *lines, int count, int top, int spacing);

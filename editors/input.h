// The input as the loop takes it in, and how a pass turns it into commands. The platform's input
// thread queues every change of the keyboard and the mouse; each pass of the loop takes one change
// into the InputState, then either waits on a hold or runs the first row of the top mode's table
// whose key (or button) is down with exactly that row's modifiers.
//
// Presses are kept: a key or button pressed and let go again before the pass that takes it still
// counts, once, with the modifiers held when it was pressed. A press that no row takes is dropped.
// A row marked WAIT_RELEASE then holds the loop until its key is up, so that one press makes one
// step; while a hold lasts no other key is acted on, and presses made meanwhile act after it. A
// REPEAT row runs again while its key stays down, on the loop's clock.
//
// The modifiers are Shift and Ctrl; Alt, AltGr, Super and the lock keys count for nothing. A row
// answers only to exactly its modifiers, except that the game's own keys (Esc, Enter, the F keys,
// the arrows, Page Up and Down, Tab, `, Insert, Delete, Home, End) and the mouse buttons answer a
// row without modifiers whatever is held, unless the table has a row of that key with exactly the
// modifiers held (Shift+Insert; Shift with the left button).
#pragma once

#include <stddef.h>

#include "platform/input.h"

constexpr unsigned MOD_SHIFT = 1;    // either Shift key held
constexpr unsigned MOD_CTRL = 2;     // either Ctrl key held

struct InputState {
    unsigned char held[INPUT_KEYS] = {};        // keys down now
    unsigned char pressed[INPUT_KEYS] = {};     // presses not acted on yet
    unsigned char press_mods[INPUT_KEYS] = {};  // the modifiers held when the key went down
    int buttons = 0;                            // buttons down now
    int buttons_pressed = 0;                    // buttons pressed since the mouse was last acted on
    unsigned button_mods = 0;                   // the modifiers held when the first of those was pressed
    int wheel = 0;                              // wheel steps not acted on yet (up positive)
    int x = 0, y = 0;                           // the pointer, in display pixels
    long now_ms = 0;                            // the time of the pass, in milliseconds
    unsigned command_mods = 0;                  // the modifiers the running command was taken with
};

// Takes one event into the state. A key already down that is reported down again (the keyboard's
// own repeat) is no new press.
void apply_event(InputState &in, const InputEvent &e);
// The key is down for this pass: held, or pressed and let go since it was last acted on.
bool key_down(const InputState &in, int key);
// The modifiers held now.
unsigned held_mods(const InputState &in);
// The modifiers a key down is taken with: those held when it went down (the first press of those
// not acted on yet), however they change while it is held.
unsigned key_mods(const InputState &in, int key);
// The buttons down for this pass: held, or pressed and let go since the mouse was last acted on,
// and WHEEL_UP or WHEEL_DOWN for a wheel step not acted on yet.
int buttons_down(const InputState &in);
// The modifiers the buttons down for this pass are taken with.
unsigned button_mods(const InputState &in);
// The press of `key` is acted on. Any other key held in this pass lost to it: it counts again only
// while it is still held.
void take_press(InputState &in, int key);
// Drops every press not acted on yet: the keys meant for a mode that is gone.
void forget_presses(InputState &in);

// ---- The queue between the platform's input handler and the loop -----------------------------

// From the input handler: one change, dropped when the loop is far behind (a lost release is mended
// from the platform's own state).
void queue_input(const InputEvent &e);
// The next change for the loop; a run of pointer moves comes as the last of them. False when the
// queue is empty.
bool next_input(InputEvent *e);
// Empties the queue: what a file selector was given is no command.
void drop_queued_input();

// ---- Rows, holds and commands -----------------------------------------------------------------

struct Session;
struct Key;

// What the loop does after a row has run: nothing; hold until its key (or every button) is up;
// hold, and while the key stays down past REPEAT_DELAY_MS run the row again every REPEAT_EVERY_MS,
// until it is up or the modifiers held change.
enum Wait { NO_WAIT, WAIT_RELEASE, REPEAT };
constexpr long REPEAT_DELAY_MS = 500;
constexpr long REPEAT_EVERY_MS = 50;

// Key codes of rows that stand for more than one key.
constexpr int K_CLICKS = -1;   // here the mode's click rows are tested, when a button is down
constexpr int K_UNDO = -2;     // here Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z undo and redo
constexpr int K_HELP = -3;     // here ? and H show the mode's keys and buttons
constexpr int K_ANY = -4;      // any key or button

// What the loop waits for before it takes the next command.
struct Hold {
    enum Kind { NONE, FOR_KEY, FOR_BUTTONS } kind = NONE;   // until the key, or every button, is up
    int key = 0;
    int also_key = -1;                   // a second key that must be up too, or -1
    void (*then)(Session &) = nullptr;   // runs when the hold ends
    void (*each)(Session &) = nullptr;   // runs every pass while it lasts (a drag)
    const Key *repeat = nullptr;         // the row that repeats while its key stays down
    unsigned repeat_mods = 0;            // with these modifiers held
    long next_ms = 0;                    // when it runs again
};

// The loop takes no command until `key` (and `also_key`, when not -1) is up, then runs `then`.
void hold_key(Session &s, int key, void (*then)(Session &) = nullptr, int also_key = -1);
// The loop holds while key is down too: a hold of no key becomes one for key, a hold for one other
// key waits for both.
void hold_also(Session &s, int key);
// The loop takes no command until every button is up, then runs `then`; `each` runs every pass
// meanwhile.
void hold_buttons(Session &s, void (*then)(Session &) = nullptr, void (*each)(Session &) = nullptr);

// The commands of one pass, the input already taken in: the end of a hold or a pass of it, else
// the first row of the top mode that answers. Returns whether anything ran.
bool run_commands(Session &s);

// A session: the document, the view, the input as the loop has taken it in, and the stack of modes
// that the one loop (app/main_loop.cpp) runs. The main display, each editor, the layout map and every
// message that waits for Enter is a mode: a draw on entry, a key table and click rows. A new editor
// is a new mode file here and a row in a table of the mode that opens it.
//
// A pass of the loop runs one command: the first row of the top mode's key table whose key is down
// with its modifiers (editors/input.h says how presses, modifiers and holds are taken). An editor's
// own state is a struct in its own file, kept for the session by its mode (mode_state below).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "editors/input.h"
#include "render/view.h"
#include "rom/document.h"

// ---- Modes ----------------------------------------------------------------------------------

struct Session;
struct Mode;

struct Arg {
    int i;
};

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
// matches, or the row sets no hold, the pass goes on with the keys after the K_CLICKS row.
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
    // How an editor is left. With it, the editors' shared rows follow the mode's own: Enter and
    // Escape back (each waiting for its release), undo and redo, the key help.
    void (*back)(Session &, const Arg &) = nullptr;
};

// The rows a mode answers with after its own: the editors' shared rows when it has a way back.
Rows<Key> shared_rows(const Mode &m);

// The state of a mode that is its own (an editor's picks, what it shows), declared in the mode's
// file. The session keeps one of each for as long as it runs, made on first use.
struct ModeState {
    virtual ~ModeState() = default;
    // A level has been loaded: what belongs to the level shown is reset.
    virtual void level_loaded() {}
};

// One open mode. on_return runs when it closes, for the mode it returns to.
struct Frame {
    const Mode *mode;
    Arg arg;
    uint32_t mark;   // the journal when it opened
    void (*on_return)(Session &);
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

    // Each mode's own state (mode_state).
    std::unordered_map<const Mode *, std::unique_ptr<ModeState>> mode_states;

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
// The state of mode m, of type T (a ModeState of m's file).
template <typename T> T &mode_state(Session &s, const Mode &m)
{
    std::unique_ptr<ModeState> &p = s.mode_states[&m];
    if (!p)
        p.reset(new T());
    return static_cast<T &>(*p);
}
// The same where nothing may change: as first made when it is not made yet.
template <typename T> const T &mode_state(const Session &s, const Mode &m)
{
    static const T unmade{};
    const auto it = s.mode_states.find(&m);
    return it == s.mode_states.end() || !it->second ? unmade : static_cast<const T &>(*it->second);
}
// Tells every mode's state that a level has been loaded.
void level_loaded(Session &s);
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

// Object placement: the two object lists of a level region, their per-screen views, the object
// selection and the object commands. The lists live in the image; the views and the selection are
// the view's (render/view.h holds an ObjectState).
#pragma once

#include <stdint.h>

#include "rom/document.h"

// One entry of a per-screen view.
struct ObjectSlot {
    unsigned char index;   // position of the entry in its list
    unsigned char x;       // copies taken at the build
    unsigned char y;
    unsigned char type;
};

// One list: four parallel arrays in the image, and the view of the current screen.
struct ObjectList {
    uint32_t offset = 0;            // ROM offset of the screen array; x, y, type follow at + capacity
    int capacity = 0;               // 256 or 64
    const unsigned char *screen = nullptr;   // the arrays as the image holds them, for reading
    const unsigned char *x = nullptr;
    const unsigned char *y = nullptr;
    const unsigned char *type = nullptr;     // 0xFF marks an unused entry
    int32_t on_screen = 0;          // slots filled by the last build
    int32_t used = 0;               // first index + entries from there on whose type is not 0xFF
    ObjectSlot slots[256] = {};     // slots past on_screen keep what earlier builds left
};

constexpr unsigned char SEL_LIST256 = 0x81;
constexpr unsigned char SEL_LIST64 = 0x01;

// The level's lists with their views, and the selection.
struct ObjectState {
    ObjectList list256;                    // the 256-entry list (T + 0x1600 ...)
    ObjectList list64;                     // the 64-entry list (T + 0x1A00 ...)
    unsigned char obj_sel_active = 0;      // 1 while an object is selected
    unsigned char obj_sel_slot = 0;        // its slot in its list's view
    unsigned char obj_sel_list = 0;        // SEL_LIST256, SEL_LIST64 or 0
    int first_index_256 = 0;               // 0-256: the level's first entry in list256
    int first_index_64 = 0;                // 0-64
    unsigned char bank_screen_offset = 0;  // subtracted from stored screen numbers of levels 8-13
};

// Points both lists into the region of `level` and finds where its entries begin; no view built.
// Called by load_level after the level's data is loaded.
void setup_object_lists(const Document &doc, ObjectState &o, int level);
// For a level 8-13 whose bank row is b: where its entries begin in the shared lists.
void find_object_split(const Document &doc, ObjectState &o, int b);
// Rebuilds on_screen, used and the slots of both lists for screen s.
void build_object_views(ObjectState &o, int s);
// Clears the selection and builds the views for screen s. Called by load_level and change_screen.
void reset_object_view(ObjectState &o, int s);
// The list that holds the selection.
ObjectList &selected_list(ObjectState &o);

// 1 when the point (px, py) lies within the 16x16 object square around (x, y).
int pointer_over(int x, int y, int px, int py);
// The object step of a right click at (px, py) on the screen view: select, deselect, switch, or move.
void pick_object(Step &step, ObjectState &o, int px, int py);
// Adds an entry for screen s; the caller has checked that the list has room.
void insert_object(Step &step, ObjectState &o, ObjectList &list, int s);
void delete_object(Step &step, ObjectState &o, ObjectList &list);
void step_object_type(Step &step, ObjectState &o, ObjectList &list, int up);

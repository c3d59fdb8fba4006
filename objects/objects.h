// Object placement: the two object lists of a level region, their per-screen views, the object
// selection, the markers over the screen view and the object commands.
#pragma once

#include <stdint.h>

// One entry of a per-screen view.
struct ObjectSlot {
    unsigned char index;   // position of the entry in its list
    unsigned char x;       // copies taken at the build
    unsigned char y;
    unsigned char type;
};

// One list: four parallel arrays in the ROM image, and the view of the current screen.
struct ObjectList {
    unsigned char *screen;   // stored screen numbers
    unsigned char *x;
    unsigned char *y;
    unsigned char *type;     // 0xFF marks an unused entry
    int32_t on_screen;       // slots filled by the last build
    int32_t used;            // first index + entries from there on whose type is not 0xFF
    ObjectSlot slots[256];   // slots past on_screen keep what earlier builds left
};

extern ObjectList list256;   // the 256-entry list (T + 0x1600 ...)
extern ObjectList list64;    // the 64-entry list (T + 0x1A00 ...)

constexpr unsigned char SEL_LIST256 = 0x81;
constexpr unsigned char SEL_LIST64 = 0x01;

extern unsigned char obj_sel_active;   // 1 while an object is selected
extern unsigned char obj_sel_slot;     // its slot in its list's view
extern unsigned char obj_sel_list;     // SEL_LIST256, SEL_LIST64 or 0

extern int first_index_256;            // 0-256: the current level's first entry in list256
extern int first_index_64;             // 0-64
extern unsigned char bank_screen_offset;  // subtracted from stored screen numbers of levels 8-13

// For a level 8-13 whose bank row is b: where its entries begin in the shared lists.
// Called by load_level only.
void find_object_split(int b);
// Rebuilds on_screen, used and the slots of both lists for screen s.
void build_object_views(ObjectList *l256, ObjectList *l64, int s);
// Clears the selection and builds the views for cur_screen. Called by load_level and change_screen.
void reset_object_view();
// Points both lists into the current level's region and finds where its entries begin.
// Called by load_level after the level's data is loaded.
void setup_object_lists();

// 1 when the point (px, py) lies within the 16x16 object square around (x, y).
int pointer_over(int x, int y, int px, int py);
// The object step of a right click at (px, py) on the screen view: select, deselect, switch, or move.
void pick_object(ObjectList *l256, ObjectList *l64, int px, int py);
// Adds an entry for screen s; the caller has checked that the list has room.
void insert_object(ObjectList *list, int s);
void delete_object(ObjectList *list);
void step_object_type(ObjectList *list, int up);

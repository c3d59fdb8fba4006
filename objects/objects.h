// Object placement: the two object lists of a level region, where they lie and how an entry is
// kept, their per-screen views, the object selection and the object commands. The lists live in
// the image; the views and the selection are the view's (render/view.h holds an ObjectState).
#pragma once

#include <stdint.h>

#include "rom/document.h"

// ---- Where the lists lie --------------------------------------------------------------------

// Bank row k (0-7) holds the object area of level k and of its partner level (rom/rom.h): a list of
// 256 entries, then one of 64, each four arrays of `capacity` bytes one after another, of the
// entries' screen numbers, x, y and types. An entry of type 0xFF is unused; each list is sorted by
// screen number and packed, the unused entries behind. A partner's entries stand behind the
// level's own, its screen numbers raised by the level's screen count.
constexpr int OBJECT_LISTS = 2;                       // the 256-entry list, then the 64-entry list
constexpr int object_capacity[OBJECT_LISTS] = {256, 64};
enum ObjectArray { OBJECT_SCREEN, OBJECT_X, OBJECT_Y, OBJECT_TYPE, OBJECT_ARRAYS };
constexpr uint32_t OBJECT_AREA_SIZE = OBJECT_ARRAYS * (object_capacity[0] + object_capacity[1]);
constexpr unsigned char OBJECT_UNUSED = 0xFF;         // every byte of an unused entry
constexpr int OBJECT_MAX_Y = 239;   // the screen view's last row: the editors place no object lower

uint32_t object_area_offset(int k);
// ROM offset of the screen array of list `list` (0 or 1) of bank row k.
uint32_t object_list_offset(int k, int list);
// Where a list of `capacity` entries keeps the byte of `array` of entry i, from its start.
constexpr uint32_t object_field(int capacity, int array, int i)
{
    return static_cast<uint32_t>(array * capacity + i);
}

// One entry of a per-screen view.
struct ObjectSlot {
    unsigned char index;   // position of the entry in its list
    unsigned char x;       // copies taken at the build
    unsigned char y;
    unsigned char type;
};

// One list: four parallel arrays in the image, and the view of the current screen.
struct ObjectList {
    uint32_t offset = 0;            // ROM offset of the screen array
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
    ObjectList list256;                    // the 256-entry list
    ObjectList list64;                     // the 64-entry list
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
// The lists of bank row k as its partner level sees them, with the split found, or as level k does
// when it has none.
void setup_bank_row_lists(const Document &doc, ObjectState &o, int k);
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
// Entry i of the list := the values given, or unused.
void write_object_entry(Step &step, const ObjectList &list, int i, unsigned char screen, unsigned char x,
                        unsigned char y, unsigned char type);
void clear_object_entry(Step &step, const ObjectList &list, int i);
// Adds an entry for screen s; the caller has checked that the list has room.
void insert_object(Step &step, ObjectState &o, ObjectList &list, int s);
void delete_object(Step &step, ObjectState &o, ObjectList &list);
void step_object_type(Step &step, ObjectState &o, ObjectList &list, int up);

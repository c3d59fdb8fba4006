// Object editing: the right button selects, deselects or moves an object; Insert adds one to the
// current screen, Delete removes the selected one, Home and End step its type. Every change goes
// into the list arrays in the image through the step, and keeps each list sorted and packed.
#include "objects/objects.h"

namespace {

void clear_selection(ObjectState &o)
{
    o.obj_sel_active = 0;
    o.obj_sel_slot = 0;
    o.obj_sel_list = 0;
}

int first_hit(const ObjectList &list, int px, int py)
{
    for (int k = 0; k < list.on_screen; k++)
        if (pointer_over(list.slots[k].x, list.slots[k].y, px, py))
            return k;
    return -1;
}

// Array a of the list, entry i: its ROM offset.
uint32_t at(const ObjectList &list, int a, int i)
{
    return list.offset + object_field(list.capacity, a, i);
}

void copy_entry(Step &step, const ObjectList &list, int to, int from)
{
    write_object_entry(step, list, to, list.screen[from], list.x[from], list.y[from], list.type[from]);
}

} // namespace

void write_object_entry(Step &step, const ObjectList &list, int i, unsigned char screen, unsigned char x,
                        unsigned char y, unsigned char type)
{
    const unsigned char values[OBJECT_ARRAYS] = {screen, x, y, type};
    for (int a = OBJECT_SCREEN; a <= OBJECT_TYPE; a++)
        step.write(at(list, a, i), values[a]);
}

void clear_object_entry(Step &step, const ObjectList &list, int i)
{
    write_object_entry(step, list, i, OBJECT_UNUSED, OBJECT_UNUSED, OBJECT_UNUSED, OBJECT_UNUSED);
}

int pointer_over(int x, int y, int px, int py)
{
    return x - 8 <= px && px <= x + 7 && y - 8 <= py && py <= y + 7;
}

void pick_object(Step &step, ObjectState &o, int px, int py)
{
    const unsigned char old_slot = o.obj_sel_slot;
    const unsigned char old_list = o.obj_sel_list;
    o.obj_sel_list = 0;

    // The 256-entry list is searched first, although its markers lie under the 64-entry list's.
    int k = first_hit(o.list256, px, py);
    if (k >= 0) {
        o.obj_sel_slot = static_cast<unsigned char>(k);
        o.obj_sel_list = SEL_LIST256;
    } else if ((k = first_hit(o.list64, px, py)) >= 0) {
        o.obj_sel_slot = static_cast<unsigned char>(k);
        o.obj_sel_list = SEL_LIST64;
    }

    if (o.obj_sel_active == 1) {
        if (k >= 0 && o.obj_sel_list == old_list && o.obj_sel_slot == old_slot) {
            clear_selection(o);
        } else if (k < 0) {
            // No hit: the selected object moves to the pointer's 8-pixel cell, keeping its low bits.
            o.obj_sel_list = old_list;
            const ObjectList &list = old_list == SEL_LIST64 ? o.list64 : o.list256;
            const int i = list.slots[o.obj_sel_slot].index;
            step.write(at(list, OBJECT_X, i), static_cast<unsigned char>((list.x[i] & 7) | (px & 0xF8)));
            step.write(at(list, OBJECT_Y, i), static_cast<unsigned char>((list.y[i] & 7) | (py & 0xF8)));
        }
    } else if (k >= 0) {
        o.obj_sel_active = 1;
    }
}

void insert_object(Step &step, ObjectState &o, ObjectList &list, int s)
{
    // Stored behind the partner level's screens on levels 8-13 (the offset is 0 on levels 0-7).
    const unsigned char n = static_cast<unsigned char>(s + o.bank_screen_offset);
    int j = 0;
    while (j < list.used && list.screen[j] <= n)
        j++;
    for (int i = list.used; i > j; i--)
        copy_entry(step, list, i, i - 1);
    write_object_entry(step, list, j, n, 8, 8, list.slots[o.obj_sel_slot].type);
    clear_selection(o);
}

void delete_object(Step &step, ObjectState &o, ObjectList &list)
{
    if (list.used == 0)
        return;
    const int e = list.used - 1;
    const int p = list.slots[o.obj_sel_slot].index;
    for (int i = p; i < e; i++)
        copy_entry(step, list, i, i + 1);
    clear_object_entry(step, list, e);
    clear_selection(o);
}

void step_object_type(Step &step, ObjectState &o, ObjectList &list, int up)
{
    // 0xFF marks an unused entry, so a type in use stops at 0xFE.
    const int i = list.slots[o.obj_sel_slot].index;
    const unsigned char type = list.type[i];
    if (up && type < 0xFE)
        step.write(at(list, OBJECT_TYPE, i), static_cast<unsigned char>(type + 1));
    else if (!up && type != 0)
        step.write(at(list, OBJECT_TYPE, i), static_cast<unsigned char>(type - 1));
}

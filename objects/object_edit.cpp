// Object editing: the right button selects, deselects or moves an object; Insert adds one to the
// current screen, Delete removes the selected one, Home and End step its type. Every change goes
// into the list arrays in the image through rom_write, and keeps each list sorted and packed.
#include "objects/objects.h"
#include "rom/journal.h"
#include "rom/rom.h"

namespace {

void clear_selection()
{
    obj_sel_active = 0;
    obj_sel_slot = 0;
    obj_sel_list = 0;
}

int first_hit(const ObjectList *list, int px, int py)
{
    for (int k = 0; k < list->on_screen; k++)
        if (pointer_over(list->slots[k].x, list->slots[k].y, px, py))
            return k;
    return -1;
}

void copy_entry(ObjectList *list, int to, int from)
{
    rom_write(&list->screen[to], list->screen[from]);
    rom_write(&list->x[to], list->x[from]);
    rom_write(&list->y[to], list->y[from]);
    rom_write(&list->type[to], list->type[from]);
}

} // namespace

int pointer_over(int x, int y, int px, int py)
{
    return x - 8 <= px && px <= x + 7 && y - 8 <= py && py <= y + 7;
}

void pick_object(ObjectList *l256, ObjectList *l64, int px, int py)
{
    const unsigned char old_slot = obj_sel_slot;
    const unsigned char old_list = obj_sel_list;
    obj_sel_list = 0;

    // The 256-entry list is searched first, although its markers lie under the 64-entry list's.
    int k = first_hit(l256, px, py);
    if (k >= 0) {
        obj_sel_slot = static_cast<unsigned char>(k);
        obj_sel_list = SEL_LIST256;
    } else if ((k = first_hit(l64, px, py)) >= 0) {
        obj_sel_slot = static_cast<unsigned char>(k);
        obj_sel_list = SEL_LIST64;
    }

    if (obj_sel_active == 1) {
        if (k >= 0 && obj_sel_list == old_list && obj_sel_slot == old_slot) {
            clear_selection();
        } else if (k < 0) {
            // No hit: the selected object moves to the pointer's 8-pixel cell, keeping its low bits.
            obj_sel_list = old_list;
            ObjectList *list = old_list == SEL_LIST64 ? l64 : l256;
            const int i = list->slots[obj_sel_slot].index;
            rom_write(&list->x[i], static_cast<unsigned char>((list->x[i] & 7) | (px & 0xF8)));
            rom_write(&list->y[i], static_cast<unsigned char>((list->y[i] & 7) | (py & 0xF8)));
        }
    } else if (k >= 0) {
        obj_sel_active = 1;
    }
}

void insert_object(ObjectList *list, int s)
{
    // Stored behind the partner level's screens on levels 8-13 (the offset is 0 on levels 0-7).
    const unsigned char n = static_cast<unsigned char>(s + bank_screen_offset);
    int j = 0;
    while (j < list->used && list->screen[j] <= n)
        j++;
    for (int i = list->used; i > j; i--)
        copy_entry(list, i, i - 1);
    rom_write(&list->screen[j], n);
    rom_write(&list->x[j], 8);
    rom_write(&list->y[j], 8);
    rom_write(&list->type[j], list->slots[obj_sel_slot].type);
    clear_selection();
}

void delete_object(ObjectList *list)
{
    if (list->used == 0)
        return;
    const int e = list->used - 1;
    const int p = list->slots[obj_sel_slot].index;
    for (int i = p; i < e; i++)
        copy_entry(list, i, i + 1);
    rom_write(&list->screen[e], 0xFF);
    rom_write(&list->x[e], 0xFF);
    rom_write(&list->y[e], 0xFF);
    rom_write(&list->type[e], 0xFF);
    clear_selection();
}

void step_object_type(ObjectList *list, int up)
{
    // 0xFF marks an unused entry, so a type in use stops at 0xFE.
    unsigned char *type = &list->type[list->slots[obj_sel_slot].index];
    if (up && *type < 0xFE)
        rom_write(type, static_cast<unsigned char>(*type + 1));
    else if (!up && *type != 0)
        rom_write(type, static_cast<unsigned char>(*type - 1));
}

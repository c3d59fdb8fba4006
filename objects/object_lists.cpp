// Object lists: each level region holds a 256-entry and a 64-entry list of four parallel byte arrays
// (screen number, x, y, type), sorted by screen number and packed with 0xFF behind. Levels 8-13
// share the regions of levels 0-5 and stand behind them, with their screen numbers raised by the
// partner's screen count. The per-screen views gather the current screen's entries for the markers
// and the object commands.
#include <string.h>

#include "objects/objects.h"
#include "rom/rom.h"

namespace {

// Scanning from the end passes over unused entries (0xFF) and the level's own entries, and stops
// just behind the partner level's last entry.
int split_index(const unsigned char *screens, int n)
{
    for (int i = n - 1; i >= 0; i--)
        if (screens[i] < bank_screen_offset)
            return i + 1;
    return 0;
}

void build_view(ObjectList *list, int first, int n, int s)
{
    list->on_screen = 0;
    list->used = first;
    for (int i = first; i < n; i++) {
        // Levels 8-13 store their screens behind the partner's, whether or not the partner has
        // entries in this list; for levels 0-7 the offset is 0.
        const int v = list->screen[i] - bank_screen_offset;
        if (list->type[i] != 0xFF)
            list->used++;
        if (v == s) {
            ObjectSlot &slot = list->slots[list->on_screen++];
            slot.index = static_cast<unsigned char>(i);
            slot.x = list->x[i];
            slot.y = list->y[i];
            slot.type = list->type[i];
        }
    }
}

} // namespace

void find_object_split(int b)
{
    bank_screen_offset = static_cast<unsigned char>(level_table[b].screen_count);
    const unsigned char *base = rom + level_table[b].tiles_offset;
    first_index_256 = split_index(base + 0x1600, 256);
    first_index_64 = split_index(base + 0x1A00, 64);
}

void build_object_views(ObjectList *l256, ObjectList *l64, int s)
{
    build_view(l256, first_index_256, 256, s);
    build_view(l64, first_index_64, 64, s);
}

void reset_object_view()
{
    obj_sel_active = 0;
    obj_sel_slot = 0;
    obj_sel_list = 0;
    build_object_views(&list256, &list64, cur_screen);
}

void setup_object_lists()
{
    memset(&list256, 0, sizeof list256);
    memset(&list64, 0, sizeof list64);
    first_index_256 = 0;
    first_index_64 = 0;
    bank_screen_offset = 0;
    const int k = bank_row(cur_level);
    if (cur_level >= 8)
        find_object_split(k);

    unsigned char *base = rom + level_table[k].tiles_offset;
    list256.screen = base + 0x1600;
    list256.x = base + 0x1700;
    list256.y = base + 0x1800;
    list256.type = base + 0x1900;
    list64.screen = base + 0x1A00;
    list64.x = base + 0x1A40;
    list64.y = base + 0x1A80;
    list64.type = base + 0x1AC0;
}

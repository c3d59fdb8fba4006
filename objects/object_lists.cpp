// Object lists: each level region holds a 256-entry and a 64-entry list of four parallel byte arrays
// (screen number, x, y, type), sorted by screen number and packed with 0xFF behind. Levels 8-13
// share the regions of levels 0-5 and stand behind them, with their screen numbers raised by the
// partner's screen count. The per-screen views gather the current screen's entries for the markers
// and the object commands.
#include "objects/objects.h"

namespace {

// Scanning from the end passes over unused entries (0xFF) and the level's own entries, and stops
// just behind the partner level's last entry.
int split_index(const unsigned char *screens, int n, unsigned char bank_screen_offset)
{
    for (int i = n - 1; i >= 0; i--)
        if (screens[i] < bank_screen_offset)
            return i + 1;
    return 0;
}

void build_view(ObjectList &list, int first, unsigned char bank_screen_offset, int s)
{
    list.on_screen = 0;
    list.used = first;
    for (int i = first; i < list.capacity; i++) {
        // Levels 8-13 store their screens behind the partner's, whether or not the partner has
        // entries in this list; for levels 0-7 the offset is 0.
        const int v = list.screen[i] - bank_screen_offset;
        if (list.type[i] != OBJECT_UNUSED)
            list.used++;
        if (v == s) {
            ObjectSlot &slot = list.slots[list.on_screen++];
            slot.index = static_cast<unsigned char>(i);
            slot.x = list.x[i];
            slot.y = list.y[i];
            slot.type = list.type[i];
        }
    }
}

void point_list(const Document &doc, ObjectList &list, int k, int li)
{
    list = ObjectList();
    list.offset = object_list_offset(k, li);
    list.capacity = object_capacity[li];
    const unsigned char *start = doc.rom() + list.offset;
    list.screen = start + object_field(list.capacity, OBJECT_SCREEN, 0);
    list.x = start + object_field(list.capacity, OBJECT_X, 0);
    list.y = start + object_field(list.capacity, OBJECT_Y, 0);
    list.type = start + object_field(list.capacity, OBJECT_TYPE, 0);
}

} // namespace

uint32_t object_area_offset(int k)
{
    return level_table[k].tiles_offset + 0x1600;
}

uint32_t object_list_offset(int k, int list)
{
    return object_area_offset(k) + (list == 0 ? 0 : OBJECT_ARRAYS * object_capacity[0]);
}

void find_object_split(const Document &doc, ObjectState &o, int b)
{
    o.bank_screen_offset = static_cast<unsigned char>(doc.levels[b].screen_count);
    const unsigned char *rom = doc.rom();
    o.first_index_256 = split_index(rom + object_list_offset(b, 0), object_capacity[0], o.bank_screen_offset);
    o.first_index_64 = split_index(rom + object_list_offset(b, 1), object_capacity[1], o.bank_screen_offset);
}

void build_object_views(ObjectState &o, int s)
{
    build_view(o.list256, o.first_index_256, o.bank_screen_offset, s);
    build_view(o.list64, o.first_index_64, o.bank_screen_offset, s);
}

void reset_object_view(ObjectState &o, int s)
{
    o.obj_sel_active = 0;
    o.obj_sel_slot = 0;
    o.obj_sel_list = 0;
    build_object_views(o, s);
}

ObjectList &selected_list(ObjectState &o)
{
    return o.obj_sel_list == SEL_LIST64 ? o.list64 : o.list256;
}

void setup_object_lists(const Document &doc, ObjectState &o, int level)
{
    o.first_index_256 = 0;
    o.first_index_64 = 0;
    o.bank_screen_offset = 0;
    const int k = bank_row(level);
    if (level >= 8)
        find_object_split(doc, o, k);
    point_list(doc, o.list256, k, 0);
    point_list(doc, o.list64, k, 1);
}

void setup_bank_row_lists(const Document &doc, ObjectState &o, int k)
{
    setup_object_lists(doc, o, partner_level(k) >= 0 ? partner_level(k) : k);
}

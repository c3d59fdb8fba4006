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
        if (list.type[i] != 0xFF)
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

void point_list(const Document &doc, ObjectList &list, uint32_t offset, int capacity)
{
    list = ObjectList();
    list.offset = offset;
    list.capacity = capacity;
    list.screen = doc.rom() + offset;
    list.x = list.screen + capacity;
    list.y = list.x + capacity;
    list.type = list.y + capacity;
}

} // namespace

void find_object_split(const Document &doc, ObjectState &o, int b)
{
    o.bank_screen_offset = static_cast<unsigned char>(doc.levels[b].screen_count);
    const unsigned char *base = doc.rom() + doc.levels[b].tiles_offset;
    o.first_index_256 = split_index(base + 0x1600, 256, o.bank_screen_offset);
    o.first_index_64 = split_index(base + 0x1A00, 64, o.bank_screen_offset);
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
    const uint32_t base = doc.levels[k].tiles_offset;
    point_list(doc, o.list256, base + 0x1600, 256);
    point_list(doc, o.list64, base + 0x1A00, 64);
}

// The window's title tells what is edited and where the user is: the file, with a leading "*"
// while the image differs from it (the document counts the bytes that differ, so an edit set back
// by hand leaves no star), the level and screen, the mode with how to leave it, the picked metatile
// and the strip's page; in the main display the counts of objects that the game can hold, where the
// picked metatile is used while U frames it, and over the screen view the cell under the pointer,
// its metatile and the object there, over the strip the metatile there and its uses.
#include <allegro.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "editors/metatile_uses.h"
#include "platform/printf_format.h"
#include "platform/window.h"

namespace {

char title[4096 + 256];

// The type of the object whose square is under the pointer, as a right click would find it (the
// 256-entry list first); -1 when there is none.
int object_under(const View &v, int x, int y)
{
    for (const ObjectList *list : {&v.list256, &v.list64})
        for (int k = 0; k < list->on_screen; k++)
            if (pointer_over(list->slots[k].x, list->slots[k].y, x, y))
                return list->slots[k].type;
    return -1;
}

} // namespace

const char *window_title()
{
    return title;
}

namespace {

// Text added at the end of a buffer, cut off where it is full.
struct TitleText {
    char text[sizeof title];
    size_t n = 0;

    void add(const char *format, ...) PRINTF_FORMAT(2, 3)
    {
        va_list args;
        va_start(args, format);
        const int wrote = vsnprintf(text + n, sizeof text - n, format, args);
        va_end(args);
        if (wrote > 0)
            n = std::min(sizeof text - 1, n + static_cast<size_t>(wrote));
    }
};

constexpr int STRIP_X0 = 286, STRIP_X1 = 317, STRIP_Y0 = 1, STRIP_Y1 = 131;

// What the game can hold: the screen's objects, and each list's entries used (the partner level's
// too) against its capacity; then, while U frames them, where the picked metatile is used.
void add_main_counts(const Session &s, TitleText &t)
{
    const View &v = s.view;
    t.add(" - objects %d here, %d/%d, %d/%d", v.list256.on_screen + v.list64.on_screen, v.list256.used,
          v.list256.capacity, v.list64.used, v.list64.capacity);
    if (!v.uses)
        return;
    const std::string sharing = sharing_levels(s.doc, v.cur_level);
    t.add(" - $%02x used %d here, %d in the level, %d in level%s %s", v.cur_metatile,
          screen_uses(s.doc, v.cur_level, v.cur_screen, v.cur_metatile), level_uses(s.doc, v.cur_level, v.cur_metatile),
          shared_uses(s.doc, v.cur_level, v.cur_metatile), sharing.find(',') == std::string::npos ? "" : "s",
          sharing.c_str());
}

} // namespace

void update_window_title(const Session &s)
{
    const View &v = s.view;
    const Mode &m = *top_mode(s).mode;
    TitleText t;
    t.text[0] = '\0';
    t.add("%sbrimox - %s - level %d screen %d", s.doc.differs_from_file() ? "*" : "", s.doc.path.c_str(), v.cur_level,
          v.cur_screen);
    if (m.title)
        t.add(" - %s", m.title);
    if (m.describe) {
        char words[256] = "";
        m.describe(s, words, sizeof words);
        if (words[0])
            t.add(" - %s", words);
    }
    if (v.level_loaded) {
        const int page = (v.strip_pos - v.strip_start) / 4, pages = (static_cast<int>(v.strip_end) - v.strip_start + 3) / 4;
        t.add(" - metatile $%02x, strip page %d/%d", v.cur_metatile, page, pages);
        if (&m == &main_mode) {
            add_main_counts(s, t);
            // Where Ctrl+V pastes and the editors open: the cursor's cell.
            t.add(" - cursor %d,%d $%02x", v.cursor_cell >> 3, v.cursor_cell & 7,
                  s.doc.byte(current_layout(v) + v.cursor_cell));
        }
        const int x = s.input.x, y = s.input.y;
        if (&m == &main_mode && x >= 0 && x <= 255 && y >= 0 && y <= 239) {
            const int cell = 8 * (x >> 5) + (y >> 5);
            t.add(" - cell %d,%d $%02x", cell >> 3, cell & 7, s.doc.byte(current_layout(v) + cell));
            const int type = object_under(v, x, y);
            if (type >= 0)
                t.add(", object $%02x", type);
        } else if (&m == &main_mode && x >= STRIP_X0 && x <= STRIP_X1 && y >= STRIP_Y0 && y <= STRIP_Y1) {
            // The strip's slot under the pointer, as a right click there picks it.
            const int slot = std::min((y - STRIP_Y0) >> 5, 3);
            const unsigned char metatile = static_cast<unsigned char>(v.strip_pos - 4 + slot);
            const int cells = level_uses(s.doc, v.cur_level, metatile);
            t.add(" - strip $%02x, used in %d cell%s of the level", metatile, cells, cells == 1 ? "" : "s");
        }
    }
    if (s.notice[0])
        t.add(" - %s", s.notice);
    const char *text = t.text;
    if (strcmp(text, title) == 0)
        return;
    memcpy(title, text, sizeof title);
    if (gfx_driver)
        set_window_identity_title(title);
}

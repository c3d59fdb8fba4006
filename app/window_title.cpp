// The window's title tells what is edited and where the user is: the file, with a leading "*"
// while the image differs from it (the document counts the bytes that differ, so an edit set back
// by hand leaves no star), the level and screen, the mode with how to leave it, the picked metatile
// and the strip's page, and over the screen view the cell under the pointer, its metatile and the
// object there.
#include <allegro.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "app/app.h"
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
        const int x = s.input.x, y = s.input.y;
        if (&m == &main_mode && x >= 0 && x <= 255 && y >= 0 && y <= 239) {
            const int cell = 8 * (x >> 5) + (y >> 5);
            t.add(" - cell %d,%d $%02x", cell >> 3, cell & 7, s.doc.byte(current_layout(v) + cell));
            const int type = object_under(v, x, y);
            if (type >= 0)
                t.add(", object $%02x", type);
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

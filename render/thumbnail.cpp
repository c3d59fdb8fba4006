// Thumbnails of a level's screens: each screen rendered alone, as export writes it, and sampled at
// the middle of each of its 32 x 32 tiles.
#include <allegro.h>

#include <memory>

#include "render/render.h"

bool render_thumbnail(const Document &doc, int level, int screen, unsigned char out[THUMBNAIL_PIXELS])
{
    // A view of its own, so that the level shown and its stage swaps stay as they are.
    std::unique_ptr<View> v(new View());
    v->screen_bmp = create_bitmap(256, 256);
    if (!v->screen_bmp)
        return false;
    load_level_data(doc, *v, static_cast<unsigned char>(level));
    stage_position(doc, *v, static_cast<unsigned char>(screen));
    compose_screen(doc, *v);
    render_screen(*v);
    for (int j = 0; j < THUMBNAIL_SIZE; j++)
        for (int i = 0; i < THUMBNAIL_SIZE; i++)
            out[THUMBNAIL_SIZE * j + i] = v->screen_bmp->line[8 * j + 4][8 * i + 4];
    destroy_bitmap(v->screen_bmp);
    return true;
}

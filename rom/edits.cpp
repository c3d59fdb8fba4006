#include "rom/edits.h"

#include "rom/graphics.h"

void set_tile_pixel(Step &step, uint32_t tile, int x, int y, int value)
{
    for (int plane = 0; plane < 2; plane++) {
        const uint32_t at = tile + tile_plane_byte(y, plane);
        step.write(at, plane_byte_with(step.doc().byte(at), x, plane, value));
    }
}

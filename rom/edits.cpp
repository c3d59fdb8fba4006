/*
 * Turns each edit of a value into byte writes of the caller's open step, so one undo takes back
 * all that the step gathered.
 */
#include "rom/edits.h"

#include "rom/graphics.h"

void set_layout_cell(Step &step, int level, int index, unsigned char metatile)
{
    step.write(step.doc().levels[level].layout_offset + index, metatile);
}

void set_metatile_quarter(Step &step, int level, int metatile, int quarter, unsigned char block)
{
    // Metatile 3, quarter 2 is byte 4 * 3 + 2 = 14 of the table.
    step.write(step.doc().levels[level].metatile_offset + 4u * metatile + quarter, block);
}

void set_attribute_quarter(Step &step, uint32_t offset, int q, int palette)
{
    // Reads the image as earlier writes of this step left it, so setting two quarters of one byte
    // keeps both.
    step.write(offset, attribute_with(step.doc().byte(offset), q, palette));
}

void set_tile_pixel(Step &step, uint32_t tile, int x, int y, int value)
{
    for (int plane = 0; plane < 2; plane++) {
        const uint32_t at = tile + tile_plane_byte(y, plane);
        // Value 2 clears x's bit in plane 0 and sets it in plane 1.
        step.write(at, plane_byte_with(step.doc().byte(at), x, plane, value));
    }
}

void set_path_runs(Step &step, uint32_t map, const std::vector<unsigned char> &runs, bool closing)
{
    for (size_t i = 0; i < runs.size(); i++)
        step.write(map + static_cast<uint32_t>(i), runs[i]);
    // With no runs the 0 lands at map itself.
    if (closing)
        step.write(map + static_cast<uint32_t>(runs.size()), 0);
}

// The bytes that a save writes. While level 12's first alternate colour set is swapped in, the image
// in memory holds it at entries 9-11 of the level's palette block; the file gets the level's own
// colours there and the alternate set at its own place. The image in memory is never changed.
#include <string.h>

#include "rom/rom.h"

void file_image(unsigned char *out)
{
    memcpy(out, rom_image, ROM_FILE_SIZE);
    if (alt_colours_on) {
        unsigned char *block = out + ROM_HEADER_SIZE + (level_rom_palette - rom);
        memcpy(out + ROM_HEADER_SIZE + LEVEL12_ALT_COLOURS, level_rom_palette + 9, 3);
        memcpy(block + 9, saved_colours, 3);
    }
}

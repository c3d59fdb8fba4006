// The 16-byte iNES header in front of the program ROM, looked at as the game's own image has it:
// "NES" and 0x1A, 16 program banks of 16 KiB, no character ROM, mapper 1. The editor never writes it.
#include <string>
#include <vector>

#include "platform/printf_format.h"
#include "rom/rom.h"

std::vector<std::string> header_faults(const unsigned char *header)
{
    if (header[0] != 'N' || header[1] != 'E' || header[2] != 'S' || header[3] != 0x1A)
        return {"no iNES mark (\"NES\" and $1A)"};
    std::vector<std::string> faults;
    if (header[4] != 16)
        faults.push_back(string_printf("%d program banks, not 16", header[4]));
    if (header[5] != 0)
        faults.push_back(string_printf("%d character banks, not 0", header[5]));
    const int mapper = (header[6] >> 4) | (header[7] & 0xF0);
    if (mapper != 1)
        faults.push_back(string_printf("mapper %d, not 1", mapper));
    return faults;
}

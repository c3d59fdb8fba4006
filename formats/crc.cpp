#include "formats/crc.h"

#include <zlib.h>

uint32_t crc32_of(const unsigned char *data, size_t n)
{
    // crc32_z takes a size_t: no cut at 4 GiB as the uInt of crc32 would make.
    return static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), data, n));
}

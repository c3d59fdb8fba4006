// CRC-32 (the zlib, PNG and BPS polynomial) of a block of bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

uint32_t crc32_of(const unsigned char *data, size_t n);

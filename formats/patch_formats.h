// The two patch formats behind formats/patch.h, and what they share. Only the patch files include it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "formats/patch.h"
#include "platform/printf_format.h"

const unsigned char IPS_MAGIC[5] = {'P', 'A', 'T', 'C', 'H'};
const unsigned char BPS_MAGIC[4] = {'B', 'P', 'S', '1'};

// BPS actions, the low two bits of each action's first number.
enum BpsAction { SOURCE_READ, TARGET_READ, SOURCE_COPY, TARGET_COPY };

// Sizes are checked by the caller: each image at most PATCH_MAX_IMAGE, IPS's two of one size.
bool ips_create(const unsigned char *clean, const unsigned char *edited, size_t n, std::vector<unsigned char> &out);
bool bps_create(const unsigned char *clean, size_t clean_n, const unsigned char *edited, size_t edited_n,
                std::vector<unsigned char> &out);

// p starts with the format's magic.
bool ips_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error);
bool bps_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error);
bool ips_info(const unsigned char *p, size_t n, PatchInfo &info, std::string &error);
bool bps_info(const unsigned char *p, size_t n, PatchInfo &info, std::string &error);

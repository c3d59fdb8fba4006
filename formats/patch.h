// Patches: IPS and BPS files that carry the edits from a clean image to an edited one, made and
// applied in memory. Bytes only: no file I/O and no Allegro here.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

enum PatchFormat { PATCH_IPS, PATCH_BPS };

// The largest image a patch is made from or applied to, and the largest output an applied patch
// may produce: 16 MiB, all that IPS's 3-byte offsets can address.
constexpr size_t PATCH_MAX_IMAGE = 0x1000000;

// Makes the patch that turns clean into edited. IPS needs both of the same size; BPS takes any
// sizes. Returns false with a one-line message in error when the format cannot carry the change.
// Called by the patch command.
bool patch_create(PatchFormat format, const unsigned char *clean, size_t clean_n, const unsigned char *edited,
                  size_t edited_n, std::vector<unsigned char> &out, std::string &error);

// Applies an IPS or BPS patch (told apart by its first bytes) to source. Every read is checked
// against the patch's end, and a BPS patch's checksums are verified. Returns false with a one-line
// message in error for any patch that is not valid for this source; out is then empty.
// Called by the patch command.
bool patch_apply(const unsigned char *patch, size_t patch_n, const unsigned char *source, size_t source_n,
                 std::vector<unsigned char> &out, std::string &error);

// The format named by a file name's extension, ".ips" or ".bps" in any case. Returns false for
// any other name.
bool patch_format_for_name(const char *name, PatchFormat *format);

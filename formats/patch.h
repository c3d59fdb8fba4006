// Patches: IPS and BPS files that carry the edits from a clean image to an edited one, made and
// applied in memory. Bytes only: no file I/O and no Allegro here.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

// What a patch holds, as `brimox patch info` shows it: the sizes, and the records or actions of
// each kind with the bytes they write.
struct PatchInfo {
    PatchFormat format = PATCH_IPS;
    size_t patch_size = 0;
    // BPS: the sizes and checksums of the header and the end, and per action kind (SourceRead,
    // TargetRead, SourceCopy, TargetCopy) the actions and the bytes they write.
    uint64_t source_size = 0, target_size = 0, metadata_size = 0;
    uint32_t source_crc = 0, target_crc = 0, patch_crc = 0;
    uint64_t actions[4] = {}, action_bytes[4] = {};
    // IPS: data and run records, the bytes they write, the end of the last byte written, and the
    // size the result is cut to (-1 for none).
    uint64_t data_records = 0, data_bytes = 0, run_records = 0, run_bytes = 0;
    uint64_t written_end = 0;
    int64_t truncated_to = -1;
};

// Reads a patch through, checking it as patch_apply does as far as that can be done without the
// source. Returns false with a one-line message in error for a patch that could apply to nothing.
// Called by the patch command.
bool patch_info(const unsigned char *patch, size_t patch_n, PatchInfo &info, std::string &error);

// The format named by a file name's extension, ".ips" or ".bps" in any case. Returns false for
// any other name.
bool patch_format_for_name(const char *name, PatchFormat *format);

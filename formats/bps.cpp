// BPS patches in memory: application and the reading of a patch's contents (creation is in
// bps_create.cpp).
//
// Application checks the three checksums, every read against the end of the patch, and every
// cursor against the source and the output. Reading the contents walks the same actions against
// the sizes alone.
#include <stdint.h>

#include "formats/crc.h"
#include "formats/patch.h"
#include "formats/patch_formats.h"

namespace {

uint32_t get_le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t BPS_CHECKSUMS = 12;             // source, target, patch CRC32
constexpr uint64_t BPS_NUMBER_LIMIT = 1ull << 40; // far past any size or offset that can be valid

// The patch bytes before the checksums, read front to back.
struct Reader {
    const unsigned char *p;
    size_t at, end;
};

bool read_number(Reader &r, uint64_t &v, std::string &error)
{
    v = 0;
    uint64_t shift = 1;
    for (;;) {
        if (r.at >= r.end) {
            error = "patch is corrupt: a number runs into the checksums";
            return false;
        }
        const unsigned char b = r.p[r.at++];
        v += (b & 0x7F) * shift;
        if (b & 0x80)
            break;
        shift <<= 7;
        v += shift;
        if (shift > BPS_NUMBER_LIMIT)
            break;
    }
    if (v > BPS_NUMBER_LIMIT) {
        error = "patch is corrupt: a number is too large";
        return false;
    }
    return true;
}

// Moves a copy cursor by the signed offset that d encodes; false when it leaves [0, limit].
bool move_cursor(uint64_t &cursor, uint64_t d, uint64_t limit)
{
    const uint64_t distance = d >> 1;
    if (d & 1) {
        if (distance > cursor)
            return false;
        cursor -= distance;
    } else {
        if (distance > limit - cursor)
            return false;
        cursor += distance;
    }
    return true;
}

// Runs the actions from r to its end against a source of source_n bytes and a target of
// target_n. With out, they write the target from source; without, only the bytes they would
// write are counted. counts gets the actions and the bytes of each kind.
bool bps_actions(Reader &r, const unsigned char *source, uint64_t source_n, uint64_t target_n,
                 std::vector<unsigned char> *out, PatchInfo *counts, std::string &error)
{
    uint64_t source_cursor = 0, target_cursor = 0, at = 0;
    while (r.at < r.end) {
        uint64_t c;
        if (!read_number(r, c, error))
            return false;
        const int kind = c & 3;
        const uint64_t length = (c >> 2) + 1;
        if (length > target_n - at) {
            error = "patch is corrupt: its actions write past the end of the target";
            return false;
        }
        switch (kind) {
        case SOURCE_READ:
            if (at + length > source_n) {
                error = "patch is corrupt: a source read past the end of the source";
                return false;
            }
            if (out)
                out->insert(out->end(), source + at, source + at + length);
            break;
        case TARGET_READ:
            if (length > r.end - r.at) {
                error = "patch is corrupt: literal bytes run into the checksums";
                return false;
            }
            if (out)
                out->insert(out->end(), r.p + r.at, r.p + r.at + length);
            r.at += length;
            break;
        case SOURCE_COPY:
        case TARGET_COPY: {
            uint64_t d;
            if (!read_number(r, d, error))
                return false;
            if (kind == SOURCE_COPY) {
                if (!move_cursor(source_cursor, d, source_n) || length > source_n - source_cursor) {
                    error = "patch is corrupt: a source copy outside the source";
                    return false;
                }
                if (out)
                    out->insert(out->end(), source + source_cursor, source + source_cursor + length);
                source_cursor += length;
            } else {
                if (!move_cursor(target_cursor, d, at) || target_cursor >= at) {
                    error = "patch is corrupt: a target copy outside the output written so far";
                    return false;
                }
                // Byte by byte: the copy may read what it has just written, so a run repeats.
                if (out)
                    for (uint64_t k = 0; k < length; k++)
                        out->push_back((*out)[target_cursor + k]);
                target_cursor += length;
            }
            break;
        }
        }
        at += length;
        if (counts) {
            counts->actions[kind]++;
            counts->action_bytes[kind] += length;
        }
    }
    if (at != target_n) {
        error = string_printf("patch is corrupt: its actions make %llu bytes, the target has %llu",
                              static_cast<unsigned long long>(at), static_cast<unsigned long long>(target_n));
        return false;
    }
    return true;
}

// A patch's header and checksums.
struct BpsHeader {
    uint64_t source_size, target_size, metadata_size;
    uint32_t source_crc, target_crc, patch_crc;
};

// Reads the checksums and the three numbers, and checks the patch's length and its own CRC32.
// r is left behind the numbers.
bool read_bps_numbers(const unsigned char *p, size_t n, BpsHeader &h, Reader &r, std::string &error)
{
    // The magic, three one-byte numbers at least, the checksums.
    if (n < sizeof BPS_MAGIC + 3 + BPS_CHECKSUMS) {
        error = "patch is truncated";
        return false;
    }
    h.source_crc = get_le32(p + n - 12);
    h.target_crc = get_le32(p + n - 8);
    h.patch_crc = get_le32(p + n - 4);
    const uint32_t patch_found = crc32_of(p, n - 4);
    if (h.patch_crc != patch_found) {
        error = string_printf("patch is corrupt or truncated: CRC32 0x%08x expected, 0x%08x found", h.patch_crc,
                              patch_found);
        return false;
    }
    r = {p, sizeof BPS_MAGIC, n - BPS_CHECKSUMS};
    return read_number(r, h.source_size, error) && read_number(r, h.target_size, error) &&
           read_number(r, h.metadata_size, error);
}

// Checks the target's size and steps r over the metadata to the first action.
bool skip_bps_metadata(const BpsHeader &h, Reader &r, std::string &error)
{
    if (h.target_size > PATCH_MAX_IMAGE) {
        error = string_printf("patch makes a file of %llu bytes, over the limit of 16 MiB",
                              static_cast<unsigned long long>(h.target_size));
        return false;
    }
    if (h.metadata_size > r.end - r.at) {
        error = "patch is corrupt: its metadata runs into the checksums";
        return false;
    }
    r.at += h.metadata_size;
    return true;
}

} // namespace

bool bps_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error)
{
    BpsHeader h;
    Reader r;
    if (!read_bps_numbers(p, n, h, r, error))
        return false;
    // A patch for another image says so before anything else it may have wrong.
    if (h.source_size != source_n) {
        error = string_printf("patch is for another image: %llu bytes expected, %zu found",
                              static_cast<unsigned long long>(h.source_size), source_n);
        return false;
    }
    const uint32_t source_found = crc32_of(source, source_n);
    if (h.source_crc != source_found) {
        error = string_printf("patch is for another image: CRC32 0x%08x expected, 0x%08x found", h.source_crc,
                              source_found);
        return false;
    }
    if (!skip_bps_metadata(h, r, error))
        return false;

    out.clear();
    out.reserve(h.target_size);
    if (!bps_actions(r, source, source_n, h.target_size, &out, nullptr, error))
        return false;
    const uint32_t target_found = crc32_of(out.data(), out.size());
    if (h.target_crc != target_found) {
        error = string_printf("patch is corrupt: result CRC32 0x%08x expected, 0x%08x found", h.target_crc,
                              target_found);
        return false;
    }
    return true;
}

bool bps_info(const unsigned char *p, size_t n, PatchInfo &info, std::string &error)
{
    BpsHeader h;
    Reader r;
    if (!read_bps_numbers(p, n, h, r, error) || !skip_bps_metadata(h, r, error))
        return false;
    if (h.source_size > PATCH_MAX_IMAGE) {
        error = string_printf("patch is for a file of %llu bytes, over the limit of 16 MiB",
                              static_cast<unsigned long long>(h.source_size));
        return false;
    }
    info.source_size = h.source_size;
    info.target_size = h.target_size;
    info.metadata_size = h.metadata_size;
    info.source_crc = h.source_crc;
    info.target_crc = h.target_crc;
    info.patch_crc = h.patch_crc;
    return bps_actions(r, nullptr, h.source_size, h.target_size, nullptr, &info, error);
}

// BPS patches in memory.
//
// Creation copies unchanged runs from the source and carries changed ones as literals, merging a
// short gap into the literals where that is not larger. Application checks the three checksums,
// every read against the end of the patch, and every cursor against the source and the output.
#include <stdint.h>

#include "formats/crc.h"
#include "formats/patch.h"
#include "formats/patch_formats.h"

namespace {

void put_le32(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t get_le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

enum BpsAction { SOURCE_READ, TARGET_READ, SOURCE_COPY, TARGET_COPY };
constexpr size_t BPS_CHECKSUMS = 12;             // source, target, patch CRC32
constexpr uint64_t BPS_NUMBER_LIMIT = 1ull << 40; // far past any size or offset that can be valid

void put_number(std::vector<unsigned char> &out, uint64_t v)
{
    for (;;) {
        const unsigned char low = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | low);
            return;
        }
        out.push_back(low);
        v--;
    }
}

size_t number_size(uint64_t v)
{
    size_t bytes = 1;
    for (v >>= 7; v != 0; v = (v - 1) >> 7)
        bytes++;
    return bytes;
}

// Bytes of an action's header.
size_t action_size(int kind, uint64_t length)
{
    return number_size((length - 1) << 2 | kind);
}

void put_action(std::vector<unsigned char> &out, int kind, uint64_t length)
{
    put_number(out, (length - 1) << 2 | kind);
}

} // namespace

bool bps_create(const unsigned char *clean, size_t clean_n, const unsigned char *edited, size_t edited_n,
                std::vector<unsigned char> &out)
{
    out.assign(BPS_MAGIC, BPS_MAGIC + sizeof BPS_MAGIC);
    put_number(out, clean_n);
    put_number(out, edited_n);
    put_number(out, 0);

    // The literal spans [start, end): each changed run, or several merged over short gaps. A byte
    // past the clean image's end counts as changed.
    struct Span {
        size_t start, end;
    };
    std::vector<Span> spans;
    auto differs = [&](size_t i) { return i >= clean_n || clean[i] != edited[i]; };
    for (size_t i = 0; i < edited_n;) {
        if (!differs(i)) {
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < edited_n && differs(end))
            end++;
        if (!spans.empty()) {
            Span &last = spans.back();
            const size_t gap = i - last.end;
            const size_t apart = action_size(TARGET_READ, last.end - last.start) + action_size(SOURCE_READ, gap) +
                                 action_size(TARGET_READ, end - i);
            const size_t merged = action_size(TARGET_READ, end - last.start) + gap;
            if (merged <= apart) {
                last.end = end;
                i = end;
                continue;
            }
        }
        spans.push_back({i, end});
        i = end;
    }

    size_t at = 0;
    for (const Span &s : spans) {
        if (s.start > at)
            put_action(out, SOURCE_READ, s.start - at);
        put_action(out, TARGET_READ, s.end - s.start);
        out.insert(out.end(), edited + s.start, edited + s.end);
        at = s.end;
    }
    if (at < edited_n)
        put_action(out, SOURCE_READ, edited_n - at);

    put_le32(out, crc32_of(clean, clean_n));
    put_le32(out, crc32_of(edited, edited_n));
    put_le32(out, crc32_of(out.data(), out.size()));
    return true;
}

namespace {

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

bool bps_actions(Reader &r, const unsigned char *source, size_t source_n, size_t target_n,
                 std::vector<unsigned char> &out, std::string &error)
{
    uint64_t source_cursor = 0, target_cursor = 0;
    while (r.at < r.end) {
        uint64_t c;
        if (!read_number(r, c, error))
            return false;
        const int kind = c & 3;
        const uint64_t length = (c >> 2) + 1;
        if (length > target_n - out.size()) {
            error = "patch is corrupt: its actions write past the end of the target";
            return false;
        }
        const size_t at = out.size();
        switch (kind) {
        case SOURCE_READ:
            if (at + length > source_n) {
                error = "patch is corrupt: a source read past the end of the source";
                return false;
            }
            out.insert(out.end(), source + at, source + at + length);
            break;
        case TARGET_READ:
            if (length > r.end - r.at) {
                error = "patch is corrupt: literal bytes run into the checksums";
                return false;
            }
            out.insert(out.end(), r.p + r.at, r.p + r.at + length);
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
                out.insert(out.end(), source + source_cursor, source + source_cursor + length);
                source_cursor += length;
            } else {
                if (!move_cursor(target_cursor, d, at) || target_cursor >= at) {
                    error = "patch is corrupt: a target copy outside the output written so far";
                    return false;
                }
                // Byte by byte: the copy may read what it has just written, so a run repeats.
                for (uint64_t k = 0; k < length; k++)
                    out.push_back(out[target_cursor++]);
            }
            break;
        }
        }
    }
    if (out.size() != target_n) {
        error = patch_message("patch is corrupt: its actions make %zu bytes, the target has %zu", out.size(), target_n);
        return false;
    }
    return true;
}

} // namespace

bool bps_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error)
{
    // The magic, three one-byte numbers at least, the checksums.
    if (n < sizeof BPS_MAGIC + 3 + BPS_CHECKSUMS) {
        error = "patch is truncated";
        return false;
    }
    const uint32_t patch_crc = get_le32(p + n - 4);
    const uint32_t patch_found = crc32_of(p, n - 4);
    if (patch_crc != patch_found) {
        error = patch_message("patch is corrupt or truncated: CRC32 0x%08x expected, 0x%08x found", patch_crc,
                        patch_found);
        return false;
    }
    Reader r = {p, sizeof BPS_MAGIC, n - BPS_CHECKSUMS};
    uint64_t source_size, target_size, metadata_size;
    if (!read_number(r, source_size, error) || !read_number(r, target_size, error) ||
        !read_number(r, metadata_size, error))
        return false;
    if (source_size != source_n) {
        error = patch_message("patch is for another image: %llu bytes expected, %zu found",
                        static_cast<unsigned long long>(source_size), source_n);
        return false;
    }
    const uint32_t source_crc = get_le32(p + n - 12);
    const uint32_t source_found = crc32_of(source, source_n);
    if (source_crc != source_found) {
        error = patch_message("patch is for another image: CRC32 0x%08x expected, 0x%08x found", source_crc,
                        source_found);
        return false;
    }
    if (target_size > PATCH_MAX_IMAGE) {
        error = patch_message("patch makes a file of %llu bytes, over the limit of 16 MiB",
                        static_cast<unsigned long long>(target_size));
        return false;
    }
    if (metadata_size > r.end - r.at) {
        error = "patch is corrupt: its metadata runs into the checksums";
        return false;
    }
    r.at += metadata_size;

    out.clear();
    out.reserve(target_size);
    if (!bps_actions(r, source, source_n, target_size, out, error))
        return false;
    const uint32_t target_crc = get_le32(p + n - 8);
    const uint32_t target_found = crc32_of(out.data(), out.size());
    if (target_crc != target_found) {
        error = patch_message("patch is corrupt: result CRC32 0x%08x expected, 0x%08x found", target_crc, target_found);
        return false;
    }
    return true;
}

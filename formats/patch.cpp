// IPS and BPS patches in memory.
//
// IPS creation picks the cheapest set of records by a dynamic programme over the image's bytes:
// each byte is left alone (only if unchanged), inside a plain record (1 byte of data), or inside a
// run record (free once the record's 8 bytes are paid, while the edited bytes repeat). That merges
// changed runs across short unchanged gaps and uses run records exactly when they make the patch
// smaller. BPS creation copies unchanged runs from the source and carries changed ones as literals,
// merging a short gap into the literals where that is not larger. Application checks every read
// against the end of the patch, and every offset against the source and the output.
#include "formats/patch.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <zlib.h>

namespace {

// ---- Common ---------------------------------------------------------------------------------

const unsigned char IPS_MAGIC[5] = {'P', 'A', 'T', 'C', 'H'};
const unsigned char IPS_END[3] = {'E', 'O', 'F'};
const unsigned char BPS_MAGIC[4] = {'B', 'P', 'S', '1'};

std::string message(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string message(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

uint32_t crc_of(const unsigned char *p, size_t n)
{
    return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

void put_be(std::vector<unsigned char> &out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t get_be(const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | p[i];
    return v;
}

void put_le32(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t get_le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// ---- IPS ------------------------------------------------------------------------------------

constexpr size_t IPS_EOF_OFFSET = 0x454F46;   // "EOF" read as an offset: no record may start there
constexpr size_t IPS_MAX_RUN = 0xFFFF;        // bytes of one record, data or run
constexpr uint64_t IPS_PLAIN_HEADER = 5;      // offset, size
constexpr uint64_t IPS_RUN_RECORD = 8;        // offset, size 0, count, value
// Records may overwrite each other, but no real patch writes its 16 MiB many times over: this
// bounds the work a hostile patch can ask for.
constexpr uint64_t IPS_MAX_WRITTEN = 16 * PATCH_MAX_IMAGE;

// What covers a byte in the chosen records: the states of the programme.
enum Cover { LEFT, PLAIN, RUN };
constexpr int CONTINUED = 3;   // predecessor code: the same record goes on over this byte

void put_ips_records(std::vector<unsigned char> &out, int kind, size_t from, size_t to, unsigned char value,
                     const unsigned char *edited)
{
    while (from < to) {
        size_t n = to - from < IPS_MAX_RUN ? to - from : IPS_MAX_RUN;
        if (from + n < to && from + n == IPS_EOF_OFFSET)
            n--;   // the next record would start at "EOF"
        put_be(out, static_cast<uint32_t>(from), 3);
        if (kind == PLAIN) {
            put_be(out, static_cast<uint32_t>(n), 2);
            out.insert(out.end(), edited + from, edited + from + n);
        } else {
            put_be(out, 0, 2);
            put_be(out, static_cast<uint32_t>(n), 2);
            out.push_back(value);
        }
        from += n;
    }
}

bool ips_create(const unsigned char *clean, const unsigned char *edited, size_t n, std::vector<unsigned char> &out)
{
    const uint64_t NEVER = UINT64_MAX / 4;
    // cost[s]: the cheapest records for bytes 0..i-1 that leave byte i-1 in state s.
    uint64_t cost[3] = {0, NEVER, NEVER};
    // Per byte, the predecessor state of each state, two bits each (CONTINUED: the same record).
    std::vector<unsigned char> from(n);
    for (size_t i = 0; i < n; i++) {
        const bool changed = clean[i] != edited[i];
        const bool may_start = i != IPS_EOF_OFFSET;
        int cheapest = LEFT;
        for (int s = PLAIN; s <= RUN; s++)
            if (cost[s] < cost[cheapest])
                cheapest = s;
        const uint64_t base = cost[cheapest];

        uint64_t next[3] = {changed ? NEVER : base, cost[PLAIN] + 1, NEVER};
        int pred[3] = {cheapest, CONTINUED, LEFT};
        if (may_start && base + IPS_PLAIN_HEADER + 1 < next[PLAIN]) {
            next[PLAIN] = base + IPS_PLAIN_HEADER + 1;
            pred[PLAIN] = cheapest;
        }
        if (i > 0 && edited[i] == edited[i - 1] && cost[RUN] < NEVER) {
            next[RUN] = cost[RUN];
            pred[RUN] = CONTINUED;
        }
        if (may_start && base + IPS_RUN_RECORD < next[RUN]) {
            next[RUN] = base + IPS_RUN_RECORD;
            pred[RUN] = cheapest;
        }
        from[i] = static_cast<unsigned char>(pred[LEFT] | pred[PLAIN] << 2 | pred[RUN] << 4);
        memcpy(cost, next, sizeof cost);
    }

    // Back from the cheapest end: mark where each record starts (starts[i] = its kind) or goes on.
    std::vector<unsigned char> starts(n, LEFT);
    std::vector<unsigned char> covered(n, LEFT);
    int s = LEFT;
    for (int k = PLAIN; k <= RUN; k++)
        if (cost[k] < cost[s])
            s = k;
    for (size_t i = n; i-- > 0;) {
        const int p = from[i] >> (2 * s) & 3;
        covered[i] = static_cast<unsigned char>(s);
        if (s != LEFT && p != CONTINUED)
            starts[i] = static_cast<unsigned char>(s);
        if (p != CONTINUED)
            s = p;
    }

    out.assign(IPS_MAGIC, IPS_MAGIC + sizeof IPS_MAGIC);
    for (size_t i = 0; i < n;) {
        if (starts[i] == LEFT) {
            i++;
            continue;
        }
        const int kind = starts[i];
        size_t end = i + 1;
        while (end < n && covered[end] == kind && starts[end] == LEFT)
            end++;
        put_ips_records(out, kind, i, end, edited[i], edited);
        i = end;
    }
    out.insert(out.end(), IPS_END, IPS_END + sizeof IPS_END);
    return true;
}

bool ips_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error)
{
    out.assign(source, source + source_n);
    size_t at = sizeof IPS_MAGIC;
    uint64_t written = 0;
    for (;;) {
        if (n - at < 3) {
            error = "patch is truncated: no EOF mark";
            return false;
        }
        if (memcmp(p + at, IPS_END, sizeof IPS_END) == 0) {
            at += 3;
            break;
        }
        const size_t offset = get_be(p + at, 3);
        if (n - at < 5) {
            error = "patch is truncated";
            return false;
        }
        size_t size = get_be(p + at + 3, 2);
        at += 5;
        const unsigned char *data = p + at;
        bool run = size == 0;
        if (run) {
            if (n - at < 3) {
                error = "patch is truncated";
                return false;
            }
            size = get_be(p + at, 2);
            at += 3;
        } else {
            if (n - at < size) {
                error = "patch is truncated";
                return false;
            }
            at += size;
        }
        if (offset + size > PATCH_MAX_IMAGE) {
            error = message("patch is corrupt: record at 0x%06zx runs past the end of 16 MiB", offset);
            return false;
        }
        written += size;
        if (written > IPS_MAX_WRITTEN) {
            error = "patch is corrupt: its records write more than 256 MiB";
            return false;
        }
        // A record past the source's end makes the output longer, as IPS tools do: any bytes
        // between the two ends are zero.
        if (offset + size > out.size())
            out.resize(offset + size);
        if (run)
            memset(out.data() + offset, data[2], size);
        else
            memcpy(out.data() + offset, data, size);
    }
    // Some writers add the size to truncate the output to.
    if (n - at == 3) {
        const size_t size = get_be(p + at, 3);
        if (size > out.size()) {
            error = message("patch is corrupt: it truncates to %zu bytes, past the end of the %zu-byte result",
                            size, out.size());
            return false;
        }
        out.resize(size);
    } else if (n - at != 0) {
        error = "patch is corrupt: unknown bytes after EOF";
        return false;
    }
    return true;
}

// ---- BPS ------------------------------------------------------------------------------------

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

    put_le32(out, crc_of(clean, clean_n));
    put_le32(out, crc_of(edited, edited_n));
    put_le32(out, crc_of(out.data(), out.size()));
    return true;
}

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
        error = message("patch is corrupt: its actions make %zu bytes, the target has %zu", out.size(), target_n);
        return false;
    }
    return true;
}

bool bps_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error)
{
    // The magic, three one-byte numbers at least, the checksums.
    if (n < sizeof BPS_MAGIC + 3 + BPS_CHECKSUMS) {
        error = "patch is truncated";
        return false;
    }
    const uint32_t patch_crc = get_le32(p + n - 4);
    const uint32_t patch_found = crc_of(p, n - 4);
    if (patch_crc != patch_found) {
        error = message("patch is corrupt or truncated: CRC32 0x%08x expected, 0x%08x found", patch_crc,
                        patch_found);
        return false;
    }
    Reader r = {p, sizeof BPS_MAGIC, n - BPS_CHECKSUMS};
    uint64_t source_size, target_size, metadata_size;
    if (!read_number(r, source_size, error) || !read_number(r, target_size, error) ||
        !read_number(r, metadata_size, error))
        return false;
    if (source_size != source_n) {
        error = message("patch is for another image: %llu bytes expected, %zu found",
                        static_cast<unsigned long long>(source_size), source_n);
        return false;
    }
    const uint32_t source_crc = get_le32(p + n - 12);
    const uint32_t source_found = crc_of(source, source_n);
    if (source_crc != source_found) {
        error = message("patch is for another image: CRC32 0x%08x expected, 0x%08x found", source_crc,
                        source_found);
        return false;
    }
    if (target_size > PATCH_MAX_IMAGE) {
        error = message("patch makes a file of %llu bytes, over the limit of 16 MiB",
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
    const uint32_t target_found = crc_of(out.data(), out.size());
    if (target_crc != target_found) {
        error = message("patch is corrupt: result CRC32 0x%08x expected, 0x%08x found", target_crc, target_found);
        return false;
    }
    return true;
}

// True when the n bytes at p are the start of magic (or all of it).
bool starts_like(const unsigned char *p, size_t n, const unsigned char *magic, size_t magic_n)
{
    return memcmp(p, magic, n < magic_n ? n : magic_n) == 0;
}

} // namespace

bool patch_create(PatchFormat format, const unsigned char *clean, size_t clean_n, const unsigned char *edited,
                  size_t edited_n, std::vector<unsigned char> &out, std::string &error)
{
    out.clear();
    if (clean_n > PATCH_MAX_IMAGE || edited_n > PATCH_MAX_IMAGE) {
        error = "images over 16 MiB cannot be patched";
        return false;
    }
    if (format == PATCH_BPS)
        return bps_create(clean, clean_n, edited, edited_n, out);
    if (clean_n != edited_n) {
        error = message("IPS cannot change a file's size (%zu bytes to %zu): use a .bps patch", clean_n, edited_n);
        return false;
    }
    return ips_create(clean, edited, clean_n, out);
}

bool patch_apply(const unsigned char *patch, size_t patch_n, const unsigned char *source, size_t source_n,
                 std::vector<unsigned char> &out, std::string &error)
{
    out.clear();
    bool ok;
    if (source_n > PATCH_MAX_IMAGE) {
        error = "images over 16 MiB cannot be patched";
        ok = false;
    } else if (patch_n >= sizeof IPS_MAGIC && memcmp(patch, IPS_MAGIC, sizeof IPS_MAGIC) == 0) {
        ok = ips_apply(patch, patch_n, source, source_n, out, error);
    } else if (patch_n >= sizeof BPS_MAGIC && memcmp(patch, BPS_MAGIC, sizeof BPS_MAGIC) == 0) {
        ok = bps_apply(patch, patch_n, source, source_n, out, error);
    } else if (patch_n == 0) {
        error = "patch is empty";
        ok = false;
    } else if (starts_like(patch, patch_n, IPS_MAGIC, sizeof IPS_MAGIC) ||
               starts_like(patch, patch_n, BPS_MAGIC, sizeof BPS_MAGIC)) {
        error = "patch is truncated";
        ok = false;
    } else {
        error = "not an IPS or BPS patch";
        ok = false;
    }
    if (!ok)
        out.clear();
    return ok;
}

bool patch_format_for_name(const char *name, PatchFormat *format)
{
    static const struct {
        const char *extension;
        PatchFormat format;
    } extensions[] = {{".ips", PATCH_IPS}, {".bps", PATCH_BPS}};
    const size_t n = strlen(name);
    for (const auto &e : extensions) {
        const size_t k = strlen(e.extension);
        if (n > k && strcasecmp(name + n - k, e.extension) == 0) {
            *format = e.format;
            return true;
        }
    }
    return false;
}

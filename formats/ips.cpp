// IPS patches in memory.
//
// Creation picks the cheapest set of records by a dynamic programme over the image's bytes: each
// byte is left alone (only if unchanged), inside a plain record (1 byte of data), or inside a run
// record (free once the record's 8 bytes are paid, while the edited bytes repeat). That merges
// changed runs across short unchanged gaps and uses run records exactly when they make the patch
// smaller. Application checks every read against the end of the patch, and every offset against
// 16 MiB.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "formats/patch.h"
#include "formats/patch_formats.h"

namespace {

const unsigned char IPS_END[3] = {'E', 'O', 'F'};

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

} // namespace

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

namespace {

// One record of a patch: `size` bytes at `offset`, the data from `data` or, for a run, data[0]
// repeated.
struct IpsRecord {
    size_t offset, size;
    bool run;
    const unsigned char *data;
};

// Reads the records of the patch p (which starts with the magic) in order, calling record on
// each, and the size the result is cut to after EOF (-1 for none). Every read is checked against
// the patch's end, every record against 16 MiB, and all of them together against the bytes that
// IPS_MAX_WRITTEN allows.
template <typename OnRecord>
bool ips_records(const unsigned char *p, size_t n, OnRecord record, int64_t &truncated_to, std::string &error)
{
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
        const bool run = size == 0;
        if (run) {
            if (n - at < 3) {
                error = "patch is truncated";
                return false;
            }
            size = get_be(p + at, 2);
            data += 2;
            at += 3;
        } else {
            if (n - at < size) {
                error = "patch is truncated";
                return false;
            }
            at += size;
        }
        if (offset + size > PATCH_MAX_IMAGE) {
            error = string_printf("patch is corrupt: record at 0x%06zx runs past the end of 16 MiB", offset);
            return false;
        }
        written += size;
        if (written > IPS_MAX_WRITTEN) {
            error = "patch is corrupt: its records write more than 256 MiB";
            return false;
        }
        record(IpsRecord{offset, size, run, data});
    }
    // Some writers add the size to truncate the output to.
    truncated_to = -1;
    if (n - at == 3) {
        truncated_to = get_be(p + at, 3);
    } else if (n - at != 0) {
        error = "patch is corrupt: unknown bytes after EOF";
        return false;
    }
    return true;
}

} // namespace

bool ips_apply(const unsigned char *p, size_t n, const unsigned char *source, size_t source_n,
               std::vector<unsigned char> &out, std::string &error)
{
    out.assign(source, source + source_n);
    int64_t truncated_to;
    auto write = [&out](const IpsRecord &r) {
        // A record past the source's end makes the output longer, as IPS tools do: any bytes
        // between the two ends are zero.
        if (r.offset + r.size > out.size())
            out.resize(r.offset + r.size);
        // Not memset: a run of no bytes on an empty source has no buffer to point at.
        if (r.run)
            std::fill_n(out.begin() + r.offset, r.size, r.data[0]);
        else
            std::copy(r.data, r.data + r.size, out.begin() + r.offset);
    };
    if (!ips_records(p, n, write, truncated_to, error))
        return false;
    if (truncated_to >= 0) {
        const size_t size = static_cast<size_t>(truncated_to);
        if (size > out.size()) {
            error = string_printf("patch is corrupt: it truncates to %zu bytes, past the end of the %zu-byte result",
                                  size, out.size());
            return false;
        }
        out.resize(size);
    }
    return true;
}

bool ips_info(const unsigned char *p, size_t n, PatchInfo &info, std::string &error)
{
    auto count = [&info](const IpsRecord &r) {
        (r.run ? info.run_records : info.data_records)++;
        (r.run ? info.run_bytes : info.data_bytes) += r.size;
        info.written_end = std::max<uint64_t>(info.written_end, r.offset + r.size);
    };
    return ips_records(p, n, count, info.truncated_to, error);
}

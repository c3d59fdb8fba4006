// libFuzzer target: arbitrary patch files through patch_apply and patch_info, IPS and BPS alike,
// and pairs of images through patch_create and back.
//
// Input format. Byte 0 chooses how the rest is taken:
//   bit 3   a pair of images (see make_pair below): a patch is made from the first to the second,
//           in both formats where they can carry it, and each must give the second back from the
//           first. The other bits count for nothing then.
// Otherwise the rest is a patch, applied as bits 0-2 say:
//   bit 0   the source: 0 a 64-byte text (small_source below), 1 a 262160-byte image (large_source);
//   bit 1   a patch that starts "BPS1" gets its source CRC32 and its own CRC32 set right first, so
//           that changed bytes reach the header and the actions instead of stopping at a checksum;
//   bit 2   the source is empty (bit 0 then counts for nothing): a patch that makes a file from none.
// A refused patch must leave no output and a one-line message. A patch that applies must give at
// most 16 MiB, and patch_info must read it and count the bytes it gave; a small result is then
// made into a patch again, in both formats where they can carry it, and each must give the result
// back from the same source.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/patch.h"

namespace {

constexpr size_t LARGE_SIZE = 262160;
constexpr size_t ROUND_TRIP_LIMIT = 1 << 16;   // bytes of source and result together
const char small_source[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof small_source == 65, "64 bytes and the terminator");

const std::vector<unsigned char> &large_source()
{
    static std::vector<unsigned char> image;
    if (image.empty()) {
        image.resize(LARGE_SIZE);
        for (size_t i = 0; i < LARGE_SIZE; i++)
            image[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
    }
    return image;
}

void put_le32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Aborts unless patch_info reads the patch that made result (from a source of source_n bytes)
// and counts what it makes.
void check_info(const unsigned char *patch, size_t n, size_t source_n, const std::vector<unsigned char> &result)
{
    PatchInfo info;
    std::string error;
    if (!patch_info(patch, n, info, error) || info.patch_size != n)
        abort();
    if (info.format == PATCH_BPS) {
        uint64_t made = 0;
        for (uint64_t bytes : info.action_bytes)
            made += bytes;
        if (info.source_size != source_n || info.target_size != result.size() || made != result.size())
            abort();
    } else if (info.written_end > PATCH_MAX_IMAGE) {
        abort();
    }
}

// Creates a patch from source to result in the format and applies it; aborts unless that gives
// the result back.
void round_trip(PatchFormat format, const unsigned char *source, size_t source_n,
                const std::vector<unsigned char> &result)
{
    std::vector<unsigned char> patch, again;
    std::string error;
    if (!patch_create(format, source, source_n, result.data(), result.size(), patch, error))
        abort();
    if (!patch_apply(patch.data(), patch.size(), source, source_n, again, error) || again != result)
        abort();
    check_info(patch.data(), patch.size(), source_n, result);
}

// A pair of images from data: two bytes give the first's length (at most what follows), its bytes
// follow, and the rest is a script that writes the second, so that it holds what an edit leaves:
// copies from the first, repeats of itself, runs and literals. Each step is a byte whose low two
// bits choose it and whose other six give a length n:
//   0  n + 1 literal bytes follow;
//   1  n + 1 bytes copied from the first at the offset of the next two bytes (modulo its length);
//   2  n + 1 bytes repeated from the second itself, starting the next byte's value + 1 back (the
//      copy may overlap what it writes);
//   3  4n + 1 bytes of the value of the next byte.
// The script stops once the second has ROUND_TRIP_LIMIT bytes.
void make_pair(const uint8_t *data, size_t size, std::vector<unsigned char> &a, std::vector<unsigned char> &b)
{
    if (size < 2)
        return;
    size_t at = 2;
    const size_t length = std::min<size_t>(data[0] | data[1] << 8, size - at);
    a.assign(data + at, data + at + length);
    at += length;
    while (at < size && b.size() < ROUND_TRIP_LIMIT) {
        const unsigned step = data[at] & 3, n = data[at] >> 2;
        at++;
        if (step == 0) {
            const size_t k = std::min<size_t>(n + 1, size - at);
            b.insert(b.end(), data + at, data + at + k);
            at += k;
        } else if (step == 1 && at + 2 <= size && !a.empty()) {
            const size_t from = (data[at] | data[at + 1] << 8) % a.size();
            at += 2;
            b.insert(b.end(), a.begin() + from, a.begin() + std::min(a.size(), from + n + 1));
        } else if (step == 2 && at < size && !b.empty()) {
            const size_t back = std::min<size_t>(data[at++] + 1u, b.size());
            for (unsigned k = 0; k <= n; k++)
                b.push_back(b[b.size() - back]);
        } else if (step == 3 && at < size) {
            b.insert(b.end(), 4 * n + 1, data[at++]);
        } else {
            at++;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 8) {
        std::vector<unsigned char> a, b;
        make_pair(data + 1, size - 1, a, b);
        round_trip(PATCH_BPS, a.data(), a.size(), b);
        if (a.size() == b.size())
            round_trip(PATCH_IPS, a.data(), a.size(), b);
        return 0;
    }
    const unsigned char *source = reinterpret_cast<const unsigned char *>(small_source);
    size_t source_n = sizeof small_source - 1;
    if (data[0] & 1) {
        source = large_source().data();
        source_n = LARGE_SIZE;
    }
    if (data[0] & 4) {
        source = nullptr;   // as an empty vector's data() may be
        source_n = 0;
    }
    std::vector<unsigned char> patch(data + 1, data + size);
    const size_t n = patch.size();
    if ((data[0] & 2) && n >= 16 && memcmp(patch.data(), "BPS1", 4) == 0) {
        put_le32(&patch[n - 12], crc32_of(source, source_n));
        put_le32(&patch[n - 4], crc32_of(patch.data(), n - 4));
    }

    std::vector<unsigned char> result;
    std::string error;
    if (!patch_apply(patch.data(), n, source, source_n, result, error)) {
        if (error.empty() || error.find('\n') != std::string::npos || !result.empty())
            abort();
        return 0;
    }
    if (result.size() > PATCH_MAX_IMAGE)
        abort();
    check_info(patch.data(), n, source_n, result);
    // The round trip over the large image costs a thousand times more, and the unit tests make it
    // many times: here it runs on small results only, which keeps the fuzzer fast.
    if (source_n + result.size() > ROUND_TRIP_LIMIT)
        return 0;
    round_trip(PATCH_BPS, source, source_n, result);
    if (result.size() == source_n)
        round_trip(PATCH_IPS, source, source_n, result);
    return 0;
}

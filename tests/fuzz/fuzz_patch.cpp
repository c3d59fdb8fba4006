// libFuzzer target: arbitrary patch files through patch_apply, IPS and BPS alike.
//
// Input format. Byte 0 chooses how the rest, the patch, is applied:
//   bit 0   the source: 0 a 64-byte text (small_source below), 1 a 262160-byte image (large_source);
//   bit 1   a patch that starts "BPS1" gets its source CRC32 and its own CRC32 set right first, so
//           that changed bytes reach the header and the actions instead of stopping at a checksum;
//   bit 2   the source is empty (bit 0 then counts for nothing): a patch that makes a file from none.
// A refused patch must leave no output and a one-line message. A patch that applies must give at
// most 16 MiB; a small result is then made into a patch again, in both formats where they can
// carry it, and each must give the result back from the same source.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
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
    // The round trip over the large image costs a thousand times more, and the unit tests make it
    // many times: here it runs on small results only, which keeps the fuzzer fast.
    if (source_n + result.size() > ROUND_TRIP_LIMIT)
        return 0;
    round_trip(PATCH_BPS, source, source_n, result);
    if (result.size() == source_n)
        round_trip(PATCH_IPS, source, source_n, result);
    return 0;
}

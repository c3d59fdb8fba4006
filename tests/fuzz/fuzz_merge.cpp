// libFuzzer target: `brimox merge` of a base and two sides, each the base with patch records laid
// over it.
//
// Input format. Byte 0 chooses the base (bits 0-2: the bases of fuzz_common.h, random bytes from 4
// on) and the side that wins (bit 3: theirs); bytes 1 and 2 are the numbers of patch records
// (fuzz_common.h) laid over ours, then over theirs, which follow. The merge must never crash or read
// out of bounds, nor fail; with one side unchanged it gives the other side, byte for byte and
// without a conflict; with a side to win it always writes its image; each conflict is one line.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_common.h"
#include "text/text.h"

namespace {

using Bytes = std::vector<unsigned char>;

MergeOutcome merged(const Bytes &base, const Bytes &ours, const Bytes &theirs, MergeWinner winner, Bytes &out)
{
    out.assign(ROM_FILE_SIZE, 0);
    std::vector<std::string> conflicts;
    std::string error;
    const MergeOutcome m = merge_images(base.data(), ours.data(), theirs.data(), winner, out.data(), conflicts, error);
    if (m == MERGE_FAILED)
        abort();
    for (const std::string &c : conflicts)
        if (c.empty() || c.find('\n') != std::string::npos)
            abort();
    if ((m == MERGE_CLEAN) != conflicts.empty())
        abort();
    return m;
}

void expect_clean(const Bytes &base, const Bytes &ours, const Bytes &theirs, const Bytes &expected)
{
    Bytes out;
    if (merged(base, ours, theirs, MERGE_NO_WINNER, out) != MERGE_CLEAN || out != expected)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const Bytes &base = fuzz_image(data[0] & 7);
    Bytes ours = base, theirs = base;
    const size_t used = fuzz_patch_bytes(ours.data(), data + 3, size - 3, data[1]);
    fuzz_patch_bytes(theirs.data(), data + 3 + used, size - 3 - used, data[2]);

    expect_clean(base, base, theirs, theirs);
    expect_clean(base, ours, base, ours);
    Bytes out;
    if (merged(base, ours, theirs, MERGE_NO_WINNER, out) == MERGE_CONFLICTS &&
        merged(base, ours, theirs, data[0] & 8 ? MERGE_THEIRS : MERGE_OURS, out) == MERGE_CONFLICTS)
        abort();
    return 0;
}

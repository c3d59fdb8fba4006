// libFuzzer target: `brimox diff` of two images, one a base and the other that base, or another,
// with patch records laid over it.
//
// Input format. Byte 0 chooses the first image (bits 0-2: the bases of fuzz_common.h, random bytes
// from 4 on) and whether the second starts from the same image (bit 3) or from the base that
// bits 4-6 choose; byte 1 is the number of patch records (fuzz_common.h) laid over the second, which
// follow. The diff must never crash or read out of bounds; it is empty exactly when the images are
// equal, and an image with itself has none; each line is one line of words.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_common.h"
#include "text/text.h"

namespace {

struct Image {
    Document doc;
    explicit Image(const std::vector<unsigned char> &bytes)
    {
        if (!doc.allocate())
            abort();
        memcpy(doc.fill(), bytes.data(), ROM_FILE_SIZE);
    }
};

void expect_lines(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines)
        if (l.empty() || l.find('\n') != std::string::npos)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const std::vector<unsigned char> &first = fuzz_image(data[0] & 7);
    std::vector<unsigned char> second = data[0] & 8 ? first : fuzz_image(data[0] >> 4 & 7);
    fuzz_patch_bytes(second.data(), data + 2, size - 2, data[1]);
    Image a(first), b(second);
    std::vector<std::string> lines;
    diff_images(a.doc, b.doc, lines);
    expect_lines(lines);
    if (lines.empty() != (first == second))
        abort();
    diff_images(b.doc, b.doc, lines);
    if (!lines.empty())
        abort();
    return 0;
}

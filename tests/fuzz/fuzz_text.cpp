// libFuzzer target: the text reader of `brimox build`, on the files of a dump changed in any way.
//
// Input format. Byte 0 chooses the base image (bits 0-1: the demo image, another demo seed, random
// bytes, all 0xFF), whose dump gives the files, and the file changed (bits 2-5, modulo 16). With
// bit 6 the rest of the input replaces that file whole. Otherwise the rest is splices laid over it
// one after another, each
//   bytes 0-1   where, little endian, modulo the file's length + 1;
//   byte 2      how many bytes from there are dropped (0-255);
//   byte 3      how many bytes follow to be put in their place (an input that ends early gives fewer).
// The build must never crash or read or write out of bounds, must fail with one line that starts
// with a file's name (an object list that overflows is told at its partner level's line), and may
// change no byte of the image that no line stands for (apart from the game's copy of level 12's
// colours, which follows them; a path line stands for its map's run bytes and closing 0). With no
// splice, it must give the base back. The builds of one base share a memo (text/text.h), so that
// an input costs the reading of its file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "text/text.h"
#include "tools/demo_image.h"

namespace {

constexpr int BASES = 4;

// A base image with its dump, as files to change one at a time (and put back), and the memo that
// spares the builds over it from reading the 15 files an input leaves alone.
struct Base {
    std::vector<unsigned char> image;
    std::vector<std::string> texts;
    std::vector<TextFile> files;
    TextBuildMemo memo;
};

Base &base(int which)
{
    static Base bases[BASES];
    Base &b = bases[which];
    if (b.image.empty()) {
        b.image.resize(ROM_FILE_SIZE);
        if (which < 2) {
            make_demo_image(b.image.data(), which == 0 ? DEMO_SEED : 7);
        } else if (which == 2) {
            std::mt19937 rng(11);
            for (unsigned char &x : b.image)
                x = static_cast<unsigned char>(rng());
        } else {
            memset(b.image.data(), 0xFF, b.image.size());
        }
        Document doc;
        if (!doc.allocate())
            abort();
        memcpy(doc.fill(), b.image.data(), ROM_FILE_SIZE);
        dump_texts(doc, b.texts);
        for (int f = 0; f < TEXT_FILE_COUNT; f++)
            b.files.push_back({text_file_name(f), b.texts[f]});
    }
    return b;
}

// The bits no line of the base's dump stands for, 64 at a time: those must stay the base's.
const std::vector<uint64_t> &free_bits(int which)
{
    static std::vector<uint64_t> words[BASES];
    if (words[which].empty()) {
        Document doc;
        if (!doc.allocate())
            abort();
        memcpy(doc.fill(), base(which).image.data(), ROM_FILE_SIZE);
        std::vector<unsigned char> mask;
        dump_coverage(doc, mask);
        for (unsigned char &m : mask)
            m = static_cast<unsigned char>(~m);
        memset(mask.data() + LEVEL12_SYNC_COLOURS, 0, 3);
        words[which].resize(ROM_SIZE / 8);
        memcpy(words[which].data(), mask.data(), ROM_SIZE);
    }
    return words[which];
}

// Whether any bit that mask marks differs between a and b, of ROM_SIZE bytes each.
bool differs_in(const unsigned char *a, const unsigned char *b, const std::vector<uint64_t> &mask)
{
    for (size_t w = 0; w < mask.size(); w++) {
        uint64_t x, y;
        memcpy(&x, a + 8 * w, 8);
        memcpy(&y, b + 8 * w, 8);
        if ((x ^ y) & mask[w])
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Base &b = base(data[0] & 3);
    const int file = (data[0] >> 2 & 15) % TEXT_FILE_COUNT;
    std::string &text = b.files[file].text;
    bool changed = false;
    if (data[0] & 0x40) {
        text.assign(reinterpret_cast<const char *>(data + 1), size - 1);
        changed = true;
    } else {
        for (size_t i = 1; i + 4 <= size;) {
            const size_t at = (data[i] | data[i + 1] << 8) % (text.size() + 1);
            const size_t drop = data[i + 2];
            size_t put = data[i + 3];
            i += 4;
            if (put > size - i)
                put = size - i;
            text.replace(at, drop, reinterpret_cast<const char *>(data + i), put);
            i += put;
            changed = true;
        }
    }

    static std::vector<unsigned char> out(ROM_FILE_SIZE);
    std::string error;
    const bool built = build_texts(b.image.data(), b.files, out.data(), error, &b.memo);
    text = b.texts[file];
    if (!built) {
        bool named = false;
        for (const TextFile &f : b.files)
            named = named || error.compare(0, f.name.size() + 1, f.name + ":") == 0;
        if (!named || error.find('\n') != std::string::npos)
            abort();
        return 0;
    }
    if (!changed && out != b.image)
        abort();
    if (memcmp(out.data(), b.image.data(), ROM_HEADER_SIZE) != 0 ||
        differs_in(out.data() + ROM_HEADER_SIZE, b.image.data() + ROM_HEADER_SIZE, free_bits(data[0] & 3)))
        abort();
    return 0;
}

// The palette PNG and the CRC-32 of formats/: a picture decoded again by libpng gives back its
// pixels and a palette of the highest colour used + 1 entries; the CRC has the standard check value.
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>

#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/png.h"

namespace {

TEST(Crc32, TheStandardCheckValueAndNoBytes)
{
    // The second check passes a null pointer with length 0, so the function has to finish without
    // reading a byte. The CRC of no bytes is 0 because the all-ones start value is inverted again
    // at the end.
    const char *check = "123456789";
    EXPECT_EQ(crc32_of(reinterpret_cast<const unsigned char *>(check), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_of(nullptr, 0), 0u);
}

struct Decoded {
    png_uint_32 width = 0, height = 0;
    int colour_type = -1, bit_depth = 0, entries = 0;
    std::vector<png_color> palette;
    std::vector<unsigned char> pixels;   // one index a pixel
};

// A read position over the encoded bytes, handed to libpng as its io pointer. The vector is
// borrowed and has to outlive the decoding; at stays within 0 and its size.
struct Reading {
    const std::vector<unsigned char> *bytes;
    size_t at;
};

void read_from(png_structp png, png_bytep out, png_size_t n)
{
    Reading *r = static_cast<Reading *>(png_get_io_ptr(png));
    // Compared by subtraction, which cannot wrap since at never passes the size. png_error does
    // not return: it jumps to the setjmp in decode, so the copy below is not reached.
    if (n > r->bytes->size() - r->at)
        png_error(png, "read past the end");
    memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
}

// Decodes the PNG with libpng's own reader; false when libpng refuses it.
bool decode(const std::vector<unsigned char> &bytes, Decoded &d)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in one of the later libpng calls comes back here with a non-zero value. The structs
    // are freed on this path too, and d may then be partly filled.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    Reading r = {&bytes, 0};
    png_set_read_fn(png, &r, read_from);
    png_read_info(png, info);
    int interlace, compression, filter;
    png_get_IHDR(png, info, &d.width, &d.height, &d.bit_depth, &d.colour_type, &interlace, &compression, &filter);
    png_colorp palette = nullptr;
    png_get_PLTE(png, info, &palette, &d.entries);
    // The palette pointer belongs to info, so the entries are copied before
    // png_destroy_read_struct frees them.
    d.palette.assign(palette, palette + d.entries);
    d.pixels.resize(static_cast<size_t>(d.width) * d.height);
    for (png_uint_32 y = 0; y < d.height; y++)
        png_read_row(png, d.pixels.data() + y * d.width, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

TEST(PalettePng, DecodesToItsPixelsWithThePaletteUpToTheHighestColour)
{
    PngColour palette[256];
    // The channels run differently, so swapped ones show up: entry 2 is 2, 253, 14. The third
    // wraps at 256.
    for (int i = 0; i < 256; i++)
        palette[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                      static_cast<unsigned char>(i * 7)};
    const struct {
        int width, height;
        int highest;   // the largest index in the picture
    } cases[] = {{1, 1, 0}, {3, 2, 5}, {17, 9, 0x3F}, {256, 4, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<unsigned char> pixels(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<unsigned char>((i * 37) % (c.highest + 1));
        // Puts the highest index in the picture whatever the formula gave, because the expected
        // palette length, highest + 1, depends on it.
        pixels.back() = static_cast<unsigned char>(c.highest);
        std::vector<const unsigned char *> rows;
        for (int y = 0; y < c.height; y++)
            rows.push_back(pixels.data() + y * c.width);
        std::vector<unsigned char> out;
        std::string error;
        ASSERT_TRUE(encode_palette_png(c.width, c.height, rows.data(), palette, out, error)) << error;
        Decoded d;
        ASSERT_TRUE(decode(out, d));
        EXPECT_EQ(d.width, static_cast<png_uint_32>(c.width));
        EXPECT_EQ(d.height, static_cast<png_uint_32>(c.height));
        EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(d.bit_depth, 8);
        // Fatal on a mismatch, since the loop below indexes both palettes up to this count.
        ASSERT_EQ(d.entries, c.highest + 1);
        for (int i = 0; i < d.entries; i++) {
            EXPECT_EQ(d.palette[i].red, palette[i].r) << i;
            EXPECT_EQ(d.palette[i].green, palette[i].g) << i;
            EXPECT_EQ(d.palette[i].blue, palette[i].b) << i;
        }
        EXPECT_EQ(d.pixels, pixels);
    }
}

TEST(PalettePng, APictureOfNoPixelsIsAOneLineError)
{
    PngColour palette[256] = {};
    // Filled beforehand, so that the empty check at the end proves the refusal clears old output.
    std::vector<unsigned char> out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(encode_palette_png(0, 4, nullptr, palette, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(out.empty());
}

} // namespace

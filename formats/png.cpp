// libpng writes through a callback into a vector; its errors come back by longjmp, so everything
// that must be freed lives outside the jump's reach.
#include "formats/png.h"

#include <png.h>
#include <stdio.h>

namespace {

// One Sink serves as both the error pointer and the write pointer of libpng. It only borrows the
// vector, and must live as long as the png struct.
struct Sink {
    std::vector<unsigned char> *out;
    char error[200];
};

// libpng does not allow an error handler to return, so this one jumps to the setjmp in
// encode_palette_png. The message is copied first, cut to 199 characters.
void png_failed(png_structp png, png_const_charp message)
{
    Sink *s = static_cast<Sink *>(png_get_error_ptr(png));
    snprintf(s->error, sizeof s->error, "%s", message);
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to stderr.
void png_warned(png_structp, png_const_charp) {}

void png_wrote(png_structp png, png_bytep data, png_size_t n)
{
    Sink *s = static_cast<Sink *>(png_get_io_ptr(png));
    s->out->insert(s->out->end(), data, data + n);
}

// Nothing is buffered here, but the function is needed: given none, libpng would flush the Sink as
// if it were a FILE.
void png_flushed(png_structp) {}

} // namespace

bool encode_palette_png(int width, int height, const unsigned char *const *rows, const PngColour palette[256],
                        std::vector<unsigned char> &out, std::string &error)
{
    out.clear();
    if (width <= 0 || height <= 0) {
        error = "a picture needs at least one pixel";
        return false;
    }
    // Starting at 1 gives even an all-zero picture one palette entry. A highest index of 17 gives
    // 18 entries, and 255 gives 256, which just fills the array below.
    int colours = 1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (rows[y][x] >= colours)
                colours = rows[y][x] + 1;
    png_color entries[256];
    for (int i = 0; i < colours; i++)
        entries[i] = {palette[i].r, palette[i].g, palette[i].b};

    Sink sink = {&out, ""};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null too when png is, so one test covers both failures.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // Later libpng errors land here as a second, nonzero return. png and info are set before the
    // setjmp and not changed until they are destroyed, so they are still valid after the jump. The
    // bytes written so far are dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        error = sink.error[0] ? sink.error : "PNG error";
        return false;
    }
    png_set_write_fn(png, &sink, png_wrote, png_flushed);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, entries, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, rows[y]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// How the NES keeps graphics in bytes: a tile's 8x8 pixels of 2 bits in two bit planes, and the
// attribute byte that gives each quarter of a square its background palette. Every reader and
// writer of a single pixel goes through tile_pixel and set_tile_pixel; the decoders that draw whole
// rows at once (render/) are held equal to tile_pixel by the tests.
#pragma once

constexpr int TILE_BYTES = 16;

// The byte of a tile that holds row y (0-7) of bit plane `plane`: plane 0 holds bit 0 of each
// pixel, plane 1 bit 1.
constexpr int tile_plane_byte(int y, int plane) { return 8 * plane + y; }
// The bit of a plane byte that holds pixel x (0-7) of its row: the leftmost pixel is bit 7.
constexpr int pixel_shift(int x) { return 7 - x; }
constexpr unsigned pixel_bit(int x) { return 1u << pixel_shift(x); }

// Pixel (x, y) of the tile, 0-3.
inline int tile_pixel(const unsigned char *tile, int x, int y)
{
    const int shift = pixel_shift(x);
    return (tile[tile_plane_byte(y, 0)] >> shift & 1) | (tile[tile_plane_byte(y, 1)] >> shift & 1) << 1;
}

// Plane byte b of `plane` with pixel x's bit taken from value (0-3).
inline unsigned char plane_byte_with(unsigned char b, int x, int plane, int value)
{
    return static_cast<unsigned char>(value >> plane & 1 ? b | pixel_bit(x) : b & ~pixel_bit(x));
}

// Pixel (x, y) of the tile := value (0-3).
inline void set_tile_pixel(unsigned char *tile, int x, int y, int value)
{
    for (int plane = 0; plane < 2; plane++) {
        unsigned char &b = tile[tile_plane_byte(y, plane)];
        b = plane_byte_with(b, x, plane, value);
    }
}

// The quarters of a square that an attribute byte colours, in the order of its bit pairs: 0
// top-left (bits 0-1), 1 top-right, 2 bottom-left, 3 bottom-right (bits 6-7).
inline int attribute_quarter(unsigned a, int q)
{
    return a >> (2 * q) & 3;
}

// Attribute byte a with quarter q's palette := palette (0-3).
inline unsigned char attribute_with(unsigned a, int q, int palette)
{
    return static_cast<unsigned char>((a & ~(3u << (2 * q))) | (palette & 3u) << (2 * q));
}

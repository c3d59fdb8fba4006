// render_screen: the 32x32 tile maps of a screen decoded into screen_bmp, by one of two paths that
// draw the same pixels. The portable path looks up four pixels at a time in a table built from the
// 16 background colours; the AVX2 path decodes four tiles side by side, one 32-byte bitmap row per
// step. Neither keeps decoded tiles, so an edit of chr_tiles needs nothing; the portable table is
// keyed by the colours themselves and compared with level_palette on every call.
//
// The palette map holds the offsets 0, 4, 8 and 12 (compose_metatile); both paths keep only those
// two bits, so no map byte can make them read past the 16 background colours.
#include <allegro.h>
#include <string.h>

#include "render/render.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMOX_X86 1
#endif

namespace {

// ---- Portable: four pixels per table entry --------------------------------------------------

// quad_colours[pal][n]: the colours of four pixels whose low-plane bits are bits 3-0 of n and whose
// high-plane bits are bits 7-4, leftmost pixel first, in palette pal (0-3) of quad_key.
unsigned char quad_colours[4][256][4];
unsigned char quad_key[16];
bool quad_built = false;

void build_quad_colours(const unsigned char *level_palette)
{
    memcpy(quad_key, level_palette, sizeof quad_key);
    for (int n = 0; n < 256; n++)
        for (int x = 0; x < 4; x++) {
            const int value = ((n >> (7 - x)) & 1) << 1 | ((n >> (3 - x)) & 1);
            for (int pal = 0; pal < 4; pal++)
                quad_colours[pal][n][x] = quad_key[4 * pal + value];
        }
    quad_built = true;
}

void render_portable(View &v)
{
    if (!quad_built || memcmp(quad_key, v.level_palette, sizeof quad_key) != 0)
        build_quad_colours(v.level_palette);
    for (int i = 0; i < 32; i++) {
        unsigned char **rows = v.screen_bmp->line + 8 * i;
        for (int j = 0; j < 32; j++) {
            const unsigned char *tile = v.chr_tiles + 16 * v.screen_tile_map[32 * i + j];
            const unsigned char (*quads)[4] = quad_colours[(v.screen_pal_map[32 * i + j] >> 2) & 3];
            for (int r = 0; r < 8; r++) {
                const unsigned lo = tile[r], hi = tile[r + 8];
                unsigned char *dest = rows[r] + 8 * j;
                memcpy(dest, quads[(lo >> 4) | (hi & 0xF0)], 4);
                memcpy(dest + 4, quads[(lo & 0x0F) | ((hi << 4) & 0xF0)], 4);
            }
        }
    }
}

// ---- AVX2: four tiles per step --------------------------------------------------------------

#ifdef BRIMOX_X86

// One group of four tiles (32 pixels) of tile row i, tile columns 4g to 4g+3, all eight pixel rows.
// The two planes of the four tiles are interleaved so that one byte shuffle spreads a pixel row of
// two tiles over one 128-bit lane; each pixel then tests its bit, and its palette offset plus the
// two bits pick its colour out of the 16 background colours in a second shuffle.
__attribute__((target("avx2"))) void render_avx2(View &v)
{
    const __m256i colours =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v.level_palette)));
    const __m256i bits = _mm256_set1_epi64x(0x0102040810204080);   // bytes 0x80, 0x40, ... 0x01
    const __m256i first_row = _mm256_setr_epi64x(0, 0x0101010101010101, 0, 0x0101010101010101);
    const __m256i two = _mm256_set1_epi8(2);
    const long long spread = 0x0101010101010101;
    for (int i = 0; i < 32; i++) {
        unsigned char **rows = v.screen_bmp->line + 8 * i;
        for (int g = 0; g < 8; g++) {
            const unsigned char *t = v.screen_tile_map + 32 * i + 4 * g;
            const unsigned char *p = v.screen_pal_map + 32 * i + 4 * g;
            auto tile = [&](int k) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.chr_tiles + 16 * t[k]));
            };
            // Lane 0 holds tiles 0 and 1 of the group, lane 1 tiles 2 and 3.
            const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(tile(0)), tile(2), 1);
            const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(tile(1)), tile(3), 1);
            const __m256i lo = _mm256_unpacklo_epi8(a, b);   // row r of the low plane: bytes 2r, 2r+1
            const __m256i hi = _mm256_unpackhi_epi8(a, b);
            const __m256i pal = _mm256_setr_epi64x((p[0] & 12) * spread, (p[1] & 12) * spread,
                                                   (p[2] & 12) * spread, (p[3] & 12) * spread);
            __m256i select = first_row;
            for (int r = 0; r < 8; r++) {
                const __m256i l = _mm256_shuffle_epi8(lo, select);
                const __m256i h = _mm256_shuffle_epi8(hi, select);
                const __m256i l_set = _mm256_cmpeq_epi8(_mm256_and_si256(l, bits), bits);   // -1 or 0
                const __m256i h_set = _mm256_cmpeq_epi8(_mm256_and_si256(h, bits), bits);
                const __m256i index = _mm256_sub_epi8(_mm256_sub_epi8(pal, l_set), _mm256_add_epi8(h_set, h_set));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(rows[r] + 32 * g),
                                    _mm256_shuffle_epi8(colours, index));
                select = _mm256_add_epi8(select, two);
            }
        }
    }
}

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

void render_avx2(View &) {}
bool cpu_has_avx2() { return false; }

#endif

// ---- Path selection -------------------------------------------------------------------------

struct PathInfo {
    void (*render)(View &);
    bool (*available)();
};

bool always() { return true; }

const PathInfo paths[] = {
    {render_portable, always},   // RENDER_PORTABLE
    {render_avx2, cpu_has_avx2}, // RENDER_AVX2
};
static_assert(sizeof paths / sizeof paths[0] == RENDER_PATH_COUNT, "one entry per RenderPath");

int chosen = -1;   // the path in use; chosen on first use, the fastest available

int chosen_path()
{
    if (chosen < 0) {
        chosen = RENDER_PORTABLE;
        for (int p = RENDER_PATH_COUNT - 1; p > RENDER_PORTABLE; p--)
            if (paths[p].available()) {
                chosen = p;
                break;
            }
    }
    return chosen;
}

} // namespace

bool render_path_available(RenderPath path)
{
    return path >= 0 && path < RENDER_PATH_COUNT && paths[path].available();
}

bool set_render_path(RenderPath path)
{
    if (!render_path_available(path))
        return false;
    chosen = path;
    return true;
}

RenderPath current_render_path()
{
    return static_cast<RenderPath>(chosen_path());
}

void render_screen(View &v)
{
    paths[chosen_path()].render(v);
}

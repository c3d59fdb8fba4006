// Rendering speed: the screen renderer (the path in use and each path on its own), the strip, a
// whole level load with its redraw into the memory screen, and the yardsticks: two plain per-pixel
// decoders of the same screen and a memcpy of as many bytes into the same bitmap. Run: build/brimox_bench [--benchmark_filter=...]
#include <allegro.h>
#include <benchmark/benchmark.h>
#include <string.h>

#include "app/app.h"
#include "editors/editors.h"
#include "render/render.h"
#include "rom/graphics.h"
#include "tests/harness.h"

namespace {

void start_once()
{
    static bool started = false;
    if (!started) {
        start_editor_for_test();
        started = true;
    }
}

// Each pixel on its own: its tile from the map, its value (tile_pixel), its colour, one store
// through the row pointer.
void reference_render_line_pointer()
{
    const View &v = view();
    for (int y = 0; y < 256; y++) {
        unsigned char *row = v.screen_bmp->line[y];
        for (int x = 0; x < 256; x++) {
            const int i = 32 * (y >> 3) + (x >> 3);
            const int value = tile_pixel(v.chr_tiles + 16 * v.screen_tile_map[i], x & 7, y & 7);
            row[x] = v.level_palette[v.screen_pal_map[i] + value];
        }
    }
}

// The same, through Allegro's putpixel.
void reference_render_putpixel()
{
    const View &v = view();
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int i = 32 * (y >> 3) + (x >> 3);
            const int value = tile_pixel(v.chr_tiles + 16 * v.screen_tile_map[i], x & 7, y & 7);
            putpixel(v.screen_bmp, x, y, v.level_palette[v.screen_pal_map[i] + value]);
        }
}

void bm_render_screen(benchmark::State &state)
{
    start_once();
    reload_level(0);
    for (auto _ : state) {
        render_screen(view());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);   // pixels
}
BENCHMARK(bm_render_screen)->Unit(benchmark::kMicrosecond);

// render_screen by one chosen path; the path in use before is restored afterwards.
void bm_render_path(benchmark::State &state, RenderPath path)
{
    start_once();
    reload_level(0);
    const RenderPath before = current_render_path();
    if (!set_render_path(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    for (auto _ : state) {
        render_screen(view());
        benchmark::ClobberMemory();
    }
    set_render_path(before);
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK_CAPTURE(bm_render_path, portable, RENDER_PORTABLE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bm_render_path, avx2, RENDER_AVX2)->Unit(benchmark::kMicrosecond);

// The portable path with its colour table rebuilt on every call: a colour changes each time.
void bm_render_portable_cold(benchmark::State &state)
{
    start_once();
    reload_level(0);
    const RenderPath before = current_render_path();
    set_render_path(RENDER_PORTABLE);
    const unsigned char colour = view().level_palette[1];
    unsigned n = 0;
    for (auto _ : state) {
        view().level_palette[1] = static_cast<unsigned char>(n++ & 0x3F);
        render_screen(view());
        benchmark::ClobberMemory();
    }
    view().level_palette[1] = colour;
    set_render_path(before);
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(bm_render_portable_cold)->Unit(benchmark::kMicrosecond);

// The floor: 64 KiB copied into screen_bmp in one memcpy (a memory bitmap's rows are contiguous).
void bm_memcpy_screen(benchmark::State &state)
{
    start_once();
    unsigned char *first = view().screen_bmp->line[0];
    if (view().screen_bmp->line[255] != first + 255 * 256) {
        state.SkipWithError("screen_bmp rows are not contiguous");
        return;
    }
    static unsigned char source[256 * 256];
    memset(source, 0x21, sizeof source);
    for (auto _ : state) {
        memcpy(first, source, sizeof source);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(bm_memcpy_screen)->Unit(benchmark::kMicrosecond);

void bm_reference_line_pointer(benchmark::State &state)
{
    start_once();
    reload_level(0);
    for (auto _ : state) {
        reference_render_line_pointer();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(bm_reference_line_pointer)->Unit(benchmark::kMicrosecond);

void bm_reference_putpixel(benchmark::State &state)
{
    start_once();
    reload_level(0);
    for (auto _ : state) {
        reference_render_putpixel();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(bm_reference_putpixel)->Unit(benchmark::kMicrosecond);

void bm_render_strip(benchmark::State &state)
{
    start_once();
    reload_level(0);
    for (auto _ : state) {
        view().strip_pos = view().strip_start;
        render_strip(doc(), view());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_render_strip)->Unit(benchmark::kMicrosecond);

// One level (the argument), or with -1 every level in turn, each iteration one load_level with its
// compose, both renders, the object views and the redraw into the memory screen.
void bm_load_level(benchmark::State &state)
{
    start_once();
    const int level = static_cast<int>(state.range(0));
    int next = 0;
    for (auto _ : state) {
        if (level >= 0) {
            reload_level(level);
        } else {
            reload_level(next);
            next = (next + 1) % LEVEL_COUNT;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_load_level)->Arg(-1)->Arg(0)->Arg(10)->Arg(13)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The present step's cost at scales 1, 2 and 3, next to a plain 320x240 blit of the back buffer and
// to Allegro's stretch_blit at the same scales.
// A memory bitmap of 320k x 240k stands in for the screen; each pass changes one pixel of the
// back buffer, so present really copies and scales, as after any redraw.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "render/render.h"
#include "tests/harness.h"

namespace {

void start_present_bench()
{
    static bool started = false;
    if (!started) {
        start_editor_for_test();
        started = true;
    }
}

void bm_plain_blit(benchmark::State &state)
{
    start_present_bench();
    BITMAP *target = create_bitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    for (auto _ : state) {
        view().back_buffer->line[0][0] ^= 1;
        blit(view().back_buffer, target, 0, 0, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT);
        benchmark::ClobberMemory();
    }
    view().back_buffer->line[0][0] ^= state.iterations() & 1;
    destroy_bitmap(target);
    state.SetItemsProcessed(state.iterations() * DISPLAY_WIDTH * DISPLAY_HEIGHT);   // display pixels
}
BENCHMARK(bm_plain_blit)->Unit(benchmark::kMicrosecond);

// present() does nothing while the screen is the back buffer (as the tests have it): while one of
// these lives, present has a 320k x 240k memory screen of its own at scale k; the tests' screen
// comes back afterwards, for the other benchmarks.
struct ScaledScreen {
    BITMAP *saved = screen;
    BITMAP *window;
    explicit ScaledScreen(int k) : window(create_bitmap(DISPLAY_WIDTH * k, DISPLAY_HEIGHT * k))
    {
        screen = window;
        set_display_scale(k);
        create_present_bitmaps();
    }
    ~ScaledScreen()
    {
        destroy_present_bitmaps();
        set_display_scale(1);
        screen = saved;
        destroy_bitmap(window);
    }
};

void bm_present(benchmark::State &state)
{
    start_present_bench();
    ScaledScreen scaled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        view().back_buffer->line[0][0] ^= 1;
        present(view().back_buffer, 100, 100, true);
        benchmark::ClobberMemory();
    }
    view().back_buffer->line[0][0] ^= state.iterations() & 1;
    state.SetItemsProcessed(state.iterations() * DISPLAY_WIDTH * DISPLAY_HEIGHT);
}
BENCHMARK(bm_present)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// Allegro's stretch_blit to the same 320k x 240k target: what present did before scale_blit.
void bm_stretch_blit(benchmark::State &state)
{
    start_present_bench();
    const int k = static_cast<int>(state.range(0));
    BITMAP *target = create_bitmap(DISPLAY_WIDTH * k, DISPLAY_HEIGHT * k);
    for (auto _ : state) {
        stretch_blit(view().back_buffer, target, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT, 0, 0, DISPLAY_WIDTH * k,
                     DISPLAY_HEIGHT * k);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(target);
    state.SetItemsProcessed(state.iterations() * DISPLAY_WIDTH * DISPLAY_HEIGHT);
}
BENCHMARK(bm_stretch_blit)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// present() after a pass that drew nothing, the pointer still: what an idle pass costs.
void bm_present_unchanged(benchmark::State &state)
{
    start_present_bench();
    ScaledScreen scaled(2);
    present(view().back_buffer, 100, 100, true);
    for (auto _ : state) {
        present(view().back_buffer, 100, 100, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_present_unchanged)->Unit(benchmark::kMicrosecond);

} // namespace
